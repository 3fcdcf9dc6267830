// The curve view's point drag: a pressed point (or a segment's end) holds still at its start until
// the pointer has moved 8 pixels, or until a fast left-right shake releases it (a second shake more
// than 2 s later holds it again). The press also makes the grid steps a snapped drag falls on,
// with the pressed position among them. The point tool arms it on a press and applies the movement
// it gives to the shape on every drag step.
#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cmath>
#include <cstdint>

struct CurveViewAccess;

namespace tessmar::editor
{

class CurvePointDrag
{
public:
    // A press on a segment's start point (curve units, y up) with the pointer at press (drawing
    // pixels, y from the top), in an area of width x height with a grid of columns x rows.
    void press_point(uint32_t now_ms, std::array<float, 2> point, std::array<float, 2> press, float width, float height,
                     int columns, int rows);
    // A press on the end point: the hold and the shake start again, the snap lists and the pressed
    // point stay as the last press on a point left them.
    void press_end(uint32_t now_ms, float press_x) noexcept;
    // Any press: the shake starts from the pointer's x, with no direction yet.
    void pointer_pressed(float x) noexcept
    {
        _state.shake.last_x = x;
        _state.shake.last_direction = 0;
    }

    // The pointer's x (drawing pixels) in a drag step; a fast reversal of a left-right shake
    // toggles the hold.
    void follow_shake(float x, uint32_t now_ms) noexcept;
    // The movement a held drag applies: each axis stays 0 within 8 pixels of the press (the
    // horizontal one scaled by the zoom span; the vertical one only with several points selected).
    std::array<float, 2> held_movement(float dx, float dy, float span, bool several_points) const noexcept
    {
        return { std::abs(dx) < 8.0f * span ? 0.0f : dx, several_points && std::abs(dy) < 8.0f ? 0.0f : dy };
    }

    bool held() const noexcept { return _state.snap_hold == 3; }
    // The gesture ended: nothing holds.
    void release_hold() noexcept { _state.snap_hold = 0; }

    // The pressed point in drawing pixels, y from the top.
    const std::array<float, 2>& pressed_point() const noexcept { return _state.pressed_point; }
    // The grid steps a snapped drag falls on (x across, y up), with the pressed position.
    const juce::Array<float>& x_snap() const noexcept { return _state.x_snap; }
    const juce::Array<float>& y_snap() const noexcept { return _state.y_snap; }

private:
    friend struct ::CurveViewAccess; // tests put the shake and the hold where a gesture left them
    // The left-right shake that toggles the hold: x in drawing pixels, times in GuiClock ms.
    struct Shake
    {
        float last_x = 0.0f;
        int32_t last_direction = 0; // sign of the last non-zero movement
        uint32_t reversal_ms = 0;
        float reversal_x = 0.0f;
        uint32_t toggle_ms = 0;
        // A fresh point drag: the next reversal counts from here and the hold may toggle at once.
        void rearm(uint32_t now_ms, float x) noexcept
        {
            reversal_ms = now_ms;
            reversal_x = x;
            toggle_ms = 0;
        }
    };
    struct State
    {
        // 3 while a point drag holds still at its start, 0 once a shake released it.
        int32_t snap_hold = 0;
        Shake shake;
        std::array<float, 2> pressed_point {};
        juce::Array<float> x_snap, y_snap;
    } _state;
};

} // namespace tessmar::editor
