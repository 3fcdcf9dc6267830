// Catches the repaints a component and its visible children ask for: a component with a cached image
// asks it first. Each request is counted and its area kept; none goes further, so a test serves them
// by painting itself.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tessmar_test
{

struct RepaintCounter : public juce::CachedComponentImage
{
    explicit RepaintCounter(juce::Component& c)
        : owner(c)
    {
    }
    void paint(juce::Graphics&) override {}
    bool invalidateAll() override
    {
        ++count;
        areas.add(owner.getLocalBounds());
        return false;
    }
    bool invalidate(const juce::Rectangle<int>& area) override
    {
        ++count;
        areas.add(area);
        return false;
    }
    void releaseResources() override {}

    juce::Component& owner;
    int count = 0;
    juce::RectangleList<int> areas;
};

} // namespace tessmar_test
