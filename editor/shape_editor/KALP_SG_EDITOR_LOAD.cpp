/*
 * Paints the shape browser's plain background and stretches one strip of previews over its full
 * area; binding another generator swaps the unowned pointer and repeats that layout, while a
 * reselection repaints the strip's tiles where they are.
 */
#include "KALP_SG_EDITOR_LOAD.h"

KALP_SG_EDITOR_LOAD::KALP_SG_EDITOR_LOAD(SG* sg_, fast_Bezier* curves_)
    : sg(sg_)
    , curves(curves_)
{
    addAndMakeVisible(preview_strip);
}

KALP_SG_EDITOR_LOAD::~KALP_SG_EDITOR_LOAD() = default;

void KALP_SG_EDITOR_LOAD::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xff16191e));
}

void KALP_SG_EDITOR_LOAD::resized()
{
    preview_strip.setBounds(getLocalBounds());
}

void KALP_SG_EDITOR_LOAD::update_SG_Current(SG* sg_)
{
    sg = sg_;
    resized();
}

void KALP_SG_EDITOR_LOAD::reselect()
{
    for (auto* preview : preview_strip.getChildren())
        preview->repaint();
    preview_strip.repaint();
    preview_strip.resized();
}

void KALP_SG_EDITOR_LOAD::mode_changed()
{
    resized();
    repaint();
}
