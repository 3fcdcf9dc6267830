// The editor window's own size constrainer: JUCE's fixed-aspect constrainer, except that a window
// at its minimum is exactly trunc(200 a) x 200. JUCE rounds the aspect from the other side at the
// minimum and would stop one pixel wider.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tessmar::editor
{

class EditorConstrainer : public juce::ComponentBoundsConstrainer
{
public:
    void checkBounds(juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previous,
                     const juce::Rectangle<int>& limits, bool top, bool left, bool bottom, bool right) override
    {
        juce::ComponentBoundsConstrainer::checkBounds(bounds, previous, limits, top, left, bottom, right);
        if (getFixedAspectRatio() <= 0.0)
            return;
        if (bounds.getWidth() > getMinimumWidth() && bounds.getHeight() > getMinimumHeight())
            return;
        // At the minimum: the anchored edges stay where they were.
        const int w = getMinimumWidth();
        const int h = getMinimumHeight();
        const int x = left ? bounds.getRight() - w : bounds.getX();
        const int y = top ? bounds.getBottom() - h : bounds.getY();
        bounds = { x, y, w, h };
    }
};

} // namespace tessmar::editor
