// What the curve view keeps of the selection beside the points' own selected flags (the shape holds
// those): the rubber band and the block edges a drag reselects with, the range remembered for
// selecting again, whether the selection shows, and the points the pointer hovers or holds.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdint>

namespace tessmar::editor
{

struct CurveSelection
{
    // A press armed the rubber band, or a drag of the block's left or right edge.
    bool rubber_band = false, reselect_left = false, reselect_right = false;
    juce::Rectangle<float> rubber_band_area; // curve coordinates, y from the top
    bool rubber_band_shown = false;
    bool shown = true;
    // Set whenever a selection or hover index changes; the timer moves the highlights until they rest.
    bool animation = false;
    // The range a reselect (and the operations on the selected range) takes, in curve x.
    std::array<float, 2> remembered { 0.0f, 0.0f };
    // Two indices each for the start point, the end point and the handle: [0] under the pointer,
    // [1] held by a drag.
    std::array<int32_t, 2> hover_start { -1, -1 }, hover_end { -1, -1 }, hover_handle { -1, -1 };

    // A drag step draws the rubber band or moves a block edge.
    bool ranging() const noexcept { return rubber_band || reselect_left || reselect_right; }

    static bool hovered(const std::array<int32_t, 2>& h, int i) noexcept { return h[0] == i || h[1] == i; }

    // The pointer is over the start point (which 0), the end point (1), the handle (2) of a segment,
    // or over none of them (-1).
    void hover(int which, int index) noexcept
    {
        const std::array<int32_t, 3> next { which == 0 ? index : -1, which == 1 ? index : -1, which == 2 ? index : -1 };
        if (next[0] == hover_start[0] && next[1] == hover_end[0] && next[2] == hover_handle[0])
            return;
        hover_start[0] = next[0];
        hover_end[0] = next[1];
        hover_handle[0] = next[2];
        animation = true;
    }
    // A drag holds the start point (0), the end point (1) or the handle (2) of a segment.
    void hold(int which, int index) noexcept
    {
        hover_start = { -1, which == 0 ? index : -1 };
        hover_end = { -1, which == 1 ? index : -1 };
        hover_handle = { -1, which == 2 ? index : -1 };
        animation = true;
    }
    void forget_hover() noexcept
    {
        hover_start = hover_end = hover_handle = { -1, -1 };
        animation = true;
    }
};

} // namespace tessmar::editor
