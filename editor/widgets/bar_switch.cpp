/*
 * Turns pointer events into hover and on/off state, repaints, and posts the matching command id,
 * which the parent handles only after the mouse handler has returned.
 */
#include "bar_switch.h"

namespace tessmar::gui
{

BarSwitch::BarSwitch(Ids ids)
    : _ids(ids)
{
}

BarSwitch::~BarSwitch()
{
    stopTimer();
}

void BarSwitch::post_to_parent(int id)
{
    if (auto* parent = getParentComponent())
        parent->postCommandMessage(id);
}

void BarSwitch::mouseEnter(const juce::MouseEvent&)
{
    hovered = 1;
    post_to_parent(_ids.enter);
    repaint();
    startTimer(timer_ms);
}

void BarSwitch::mouseExit(const juce::MouseEvent&)
{
    hovered = 0;
    repaint();
    stopTimer();
    post_to_parent(_ids.leave);
}

void BarSwitch::mouseDown(const juce::MouseEvent&)
{
    const bool was_on = on != 0;
    on = was_on ? 0 : 1;
    // Drops the hover shade, so the symbol takes the new state's darker colour until the pointer
    // enters again.
    hovered = 0;
    post_to_parent(was_on ? _ids.off : _ids.on);
    repaint();
}

juce::Colour BarSwitch::paint_background(juce::Graphics& g) const
{
    g.fillAll(juce::Colours::black);
    if (on != 0)
        g.fillAll(juce::Colours::grey);
    g.setColour(juce::Colour(0xff303030));
    // With x and y at -1 and these sizes, only the right edge falls inside the component, at x =
    // width - 1.
    g.drawRect(-1, -1, getWidth() + 1, getHeight() + 2, 1);
    if (on == 0)
        return hovered == 0 ? juce::Colours::darkgrey : juce::Colours::grey;
    return hovered == 0 ? juce::Colours::lightgrey : juce::Colour(0xfff8f8f8);
}

} // namespace tessmar::gui
