// The curve view's zoom: where the drawing area sits in the view, which part of the curve it shows,
// the part it is opening to, and the conversions between view pixels and curve coordinates that
// follow from both. A value: it knows nothing of components, posts or the visualiser, so the view
// decides what each step means for them.
#pragma once

#include <array>

struct CurveViewAccess;

namespace tessmar::editor
{

class CurveZoomWindow
{
public:
    using Window = std::array<float, 2>; // left and right curve x
    static constexpr Window whole { 0.0f, 1.0f };
    // Share of the width used by the drawing area; the height keeps the same margin in pixels.
    static constexpr float display_factor_x = 0.946f;
    static constexpr float min_window = 0.01f;
    // Animation rates per second; the trigger falls at the opening rate.
    static constexpr float zoom_in_rate = 7.3f;
    static constexpr float zoom_out_rate = 3.7f;

    // ---- the drawing area (lay_out) ----
    float draw_w() const noexcept { return _state.draw_w; }                     // W'
    float draw_h() const noexcept { return _state.draw_h; }                     // H'
    float draw_x0() const noexcept { return _state.draw_x0; }                   // left pixel of the drawing area
    float draw_x1() const noexcept { return _state.draw_x1; }                   // its right pixel
    float draw_y0() const noexcept { return _state.draw_y0; }                   // its top
    float display_factor_y() const noexcept { return _state.display_factor_y; } // H'/H
    float grab_sensitivity() const noexcept { return _state.grab_sensitivity; } // 8/H'

    // ---- the window ----
    bool on() const noexcept { return _state.on; } // opened (or opening)
    const Window& target() const noexcept { return _state.target; }
    // The part shown, never narrower than min_window once mapped.
    const Window& current() const noexcept { return _state.current; }
    float span() const noexcept { return _state.span; }
    float inv_span() const noexcept { return _state.inv_span; }
    // 0 whole curve .. 1 target reached.
    float position() const noexcept { return _state.position; }
    // 1 after a change of the target window, falling once the animation has settled.
    float animation_trigger() const noexcept { return _state.animation_trigger; }
    // The engine opened this window and closes the editor when the zoom closes.
    bool auto_close() const noexcept { return _state.auto_close; }

    // The drawing area for a view of W x H pixels (both at least 1).
    void lay_out(float W, float H) noexcept;
    // The current window made finite and widened to min_window, and its span taken again.
    void update_mapping() noexcept;

    // Pixel x of a curve position through the zoom.
    float x_of(float curve_x) const noexcept
    {
        return _state.draw_x0 + _state.draw_w * (curve_x - _state.current[0]) * _state.inv_span;
    }
    // Pixel y of a curve value.
    float y_of(float value) const noexcept { return _state.draw_y0 + _state.draw_h * (1.0f - value); }
    // The curve x and the height from the top (0..1 inside the drawing area) of a pixel of a view of
    // W x H pixels.
    std::array<float, 2> curve_at(float px, float py, float W, float H) const noexcept;

    bool shows_whole() const noexcept { return _state.current == whole; }
    // The opening or closing animation has reached its end.
    bool settled() const noexcept { return _state.on ? _state.position >= 1.0f : _state.position <= 0.0f; }
    // The scale the hit test widens its distances by: 1 closed, else 1 / the target's width.
    float hit_zoom() const noexcept;

    // Starts opening to a 0.1 wide window centred on curve x c, moved inside 0..1.
    void open_at(float c) noexcept;
    // Starts opening to the window as it is given.
    void open_to(Window target) noexcept;
    // Starts closing.
    void close() noexcept;
    // The engine's zoom: shown now, opening to `target`, closing the editor with the zoom when
    // auto_close is set.
    void take(Window shown, Window target, bool auto_close) noexcept;
    // The user moved the zoom: closing it no longer closes the editor.
    void stop_auto_close() noexcept { _state.auto_close = false; }
    // The target window changed: the trigger starts again.
    void retrigger() noexcept { _state.animation_trigger = 1.0f; }
    // A drag moves both windows (not mapped yet).
    void move(Window target, Window shown) noexcept;
    // Shows the whole curve at once, closed, with no animation left.
    void reset() noexcept;
    // Moves the window by up to d while it stays inside 0..1; false when it could not move.
    bool slide(float d) noexcept;

    // What one animation tick did.
    enum class Step
    {
        still,  // nothing to animate
        moving, // the shown window moved
        opened, // it moved and reached the target
        closed, // it moved and reached the whole curve
    };
    // One tick of the opening or closing animation, dt seconds.
    Step animate(float dt) noexcept;
    // Lowers the trigger while no animation runs; true at the tick it runs out, when the shown
    // window becomes the target.
    bool fall_trigger(float dt) noexcept;

private:
    friend struct ::CurveViewAccess; // tests set windows and animation positions directly
    struct State
    {
        float draw_w = 0.0f, draw_h = 0.0f;
        float draw_x0 = 0.0f, draw_x1 = 0.0f;
        float draw_y0 = 0.0f;
        float display_factor_y = 1.0f;
        float grab_sensitivity = 1.0f;
        bool on = false;
        Window target { 0.6f, 0.7f };
        Window current = whole;
        float span = 1.0f, inv_span = 1.0f;
        float position = 0.0f;
        float animation_trigger = 0.0f;
        bool auto_close = false;
    } _state;
};

} // namespace tessmar::editor
