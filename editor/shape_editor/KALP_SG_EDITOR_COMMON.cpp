#include "KALP_SG_EDITOR_COMMON.h"

#include "SG.h"

#include <cmath>

KALP_SG_EDITOR_COMMON::KALP_SG_EDITOR_COMMON()
    : KALP_SG_EDITOR_COMMON(nullptr, 0, 0, 0, 0, nullptr)
{
}

KALP_SG_EDITOR_COMMON::KALP_SG_EDITOR_COMMON(SG* sg, int rk, int lv, int fx, int sgn, fast_Bezier* curves)
    : curve_view(std::make_unique<KALP_SG_EDITOR_CURVE_GL>(sg, curves))
    , tool_panel(std::make_unique<KALP_SG_EDITOR_PROPS>(sg, curves))
    , browser(std::make_unique<KALP_SG_EDITOR_LOAD>(sg, curves))
    , edited_SG(sg)
    , identity { rk, lv, fx, sgn }
{
    setOpaque(true);
    addAndMakeVisible(curve_view.get());
    addAndMakeVisible(tool_panel.get());
    addChildComponent(browser.get());
}

KALP_SG_EDITOR_COMMON::~KALP_SG_EDITOR_COMMON() = default;

void KALP_SG_EDITOR_COMMON::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xff1b1e23));
}

void KALP_SG_EDITOR_COMMON::resized()
{
    ++layouts;
    auto area = getLocalBounds();
    const int curve_width =
        juce::roundToInt(static_cast<float>(area.getWidth()) *
                         juce::jlimit(0.0f, 1.0f, std::isfinite(curve_view_fraction) ? curve_view_fraction : 0.5f));
    if (curve_view != nullptr)
        curve_view->setBounds(area.removeFromLeft(curve_width));
    if (tool_panel != nullptr)
        tool_panel->setBounds(area);
    if (browser != nullptr)
    {
        browser->setVisible(browser_shown);
        browser->setEnabled(browser_shown);
    }
}

void KALP_SG_EDITOR_COMMON::handleCommandMessage(int id)
{
    commands_received.push_back(id);
}

void KALP_SG_EDITOR_COMMON::take_preference(int index, bool on)
{
    switch (index)
    {
        case 0:
        case 1:
        case 7:
        case 10:
        case 12:
        case 13:
        case 14:
            if (tool_panel != nullptr)
                tool_panel->set_Preference(index, on);
            break;
        case 16:
            if (curve_view != nullptr)
                curve_view->pref_invert_wheel = on;
            break;
        case 22:
            if (curve_view != nullptr)
                curve_view->pref_wheel_opens = on;
            break;
        default:
            break;
    }
}
