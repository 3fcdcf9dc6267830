#include "KALP_SG_EDITOR_COMMON.h"

KALP_SG_EDITOR_COMMON::KALP_SG_EDITOR_COMMON()
    : curve_view(std::make_unique<CoveredPart>())
    , tool_panel(std::make_unique<CoveredPart>())
{
    setOpaque(true);
}

KALP_SG_EDITOR_COMMON::~KALP_SG_EDITOR_COMMON() = default;

void KALP_SG_EDITOR_COMMON::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xff1b1e23));
}
