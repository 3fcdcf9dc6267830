// What the curve view keeps of the selection beside the points' own selected flags (the shape holds
// those): the rubber band and the block edges a drag reselects with, the range remembered for
// selecting again, whether the selection shows, and the points the pointer hovers or holds.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdint>

class KALP_SHAPE;
struct CurveViewAccess;

namespace tessmar::editor
{

class CurveSelection
{
public:
    using Range = std::array<float, 2>;
    using Indices = std::array<int32_t, 2>; // [0] under the pointer, [1] held by a drag

    // ---- the rubber band and the block edges ----
    // A press armed the rubber band.
    bool rubber_band() const noexcept { return _state.rubber_band; }
    void arm_rubber_band() noexcept { _state.rubber_band = true; }
    void disarm_rubber_band() noexcept { _state.rubber_band = false; }
    // The band is drawn (a drag went far enough).
    bool rubber_band_shown() const noexcept { return _state.rubber_band_shown; }
    void show_rubber_band() noexcept { _state.rubber_band_shown = true; }
    void hide_rubber_band() noexcept { _state.rubber_band_shown = false; }
    // Both the armed band and the drawn one end.
    void stop_rubber_band() noexcept { _state.rubber_band = _state.rubber_band_shown = false; }
    // Curve coordinates, y from the top.
    const juce::Rectangle<float>& rubber_band_area() const noexcept { return _state.rubber_band_area; }
    void set_rubber_band_area(juce::Rectangle<float> area) noexcept { _state.rubber_band_area = area; }
    // A press on the block's left or right edge: the drag moves that edge.
    void grab_left_edge() noexcept { _state.reselect_left = true; }
    void grab_right_edge() noexcept { _state.reselect_right = true; }
    bool left_edge_grabbed() const noexcept { return _state.reselect_left; }
    bool right_edge_grabbed() const noexcept { return _state.reselect_right; }
    void release_edges() noexcept { _state.reselect_left = _state.reselect_right = false; }
    // A drag step draws the rubber band or moves a block edge.
    bool ranging() const noexcept { return _state.rubber_band || _state.reselect_left || _state.reselect_right; }

    // ---- what shows and what is remembered ----
    bool shown() const noexcept { return _state.shown; }
    void set_shown(bool on) noexcept { _state.shown = on; }
    // The range a reselect (and the operations on the selected range) takes, in curve x.
    const Range& remembered() const noexcept { return _state.remembered; }
    void remember(Range range) noexcept { _state.remembered = range; }
    // Drops every point's selection in the shape; the highlights fade out.
    void clear(KALP_SHAPE& shape);

    // ---- hovered and held points ----
    // Set whenever a selection or hover index changes; the timer moves the highlights until they rest.
    bool animating() const noexcept { return _state.animation; }
    void animate() noexcept { _state.animation = true; }
    void settle() noexcept { _state.animation = false; }
    const Indices& hover_start() const noexcept { return _state.hover_start; }
    const Indices& hover_end() const noexcept { return _state.hover_end; }
    const Indices& hover_handle() const noexcept { return _state.hover_handle; }
    static bool hovered(const Indices& h, int i) noexcept { return h[0] == i || h[1] == i; }
    // What of a segment the pointer is over or a drag holds.
    enum class Part
    {
        none,
        start_point,
        end_point,
        handle,
    };
    // The pointer is over a part of segment `index`, or over none.
    void hover(Part part, int index) noexcept;
    // A drag holds a part of segment `index`.
    void hold(Part part, int index) noexcept;
    void forget_hover() noexcept;
    // The handle under the pointer is no longer hovered (a pencil hovers columns, not handles).
    void unhover_handle() noexcept { _state.hover_handle[0] = -1; }

private:
    friend struct ::CurveViewAccess; // tests arm bands, hovers and remembered ranges directly
    struct State
    {
        bool rubber_band = false, reselect_left = false, reselect_right = false;
        juce::Rectangle<float> rubber_band_area;
        bool rubber_band_shown = false;
        bool shown = true;
        bool animation = false;
        Range remembered { 0.0f, 0.0f };
        Indices hover_start { -1, -1 }, hover_end { -1, -1 }, hover_handle { -1, -1 };
    } _state;
};

} // namespace tessmar::editor
