/*
 * Keeps the shown window, the target window and the animation position that leads from one to the
 * other. Opening and closing only set the goal; animate then moves the shown window tick by tick,
 * and once it has settled fall_trigger counts down and makes the shown window the target. The
 * pixel conversions use a cached span, so update_mapping must follow a change of the shown
 * window's width.
 */
#include "curve_zoom_window.h"

#include "posts/curve_visualiser.h"

#include <algorithm>
#include <cmath>

namespace tessmar::editor
{

void CurveZoomWindow::lay_out(float W, float H) noexcept
{
    _state.draw_w = display_factor_x * W;
    // Takes the same pixel margin off the height as off the width: a 1000 x 500 view gives 946 x
    // 446 with 27 pixels on each side.
    _state.draw_h = _state.draw_w - W + H;
    _state.display_factor_y = _state.draw_h / H;
    _state.grab_sensitivity = _state.draw_h > 0.0f ? 8.0f / _state.draw_h : 0.0f;
    _state.draw_x0 = (W - _state.draw_w) / 2.0f;
    _state.draw_x1 = _state.draw_x0 + _state.draw_w;
    _state.draw_y0 = (H - _state.draw_h) / 2.0f;
}

void CurveZoomWindow::update_mapping() noexcept
{
    // A window that is not a number would break every mapping; the whole curve stands in for it.
    if (!std::isfinite(_state.current[0]) || !std::isfinite(_state.current[1]))
        _state.current = whole;
    // Has to come before the division, which needs a span above zero.
    widen_window(_state.current);
    _state.span = _state.current[1] - _state.current[0];
    _state.inv_span = 1.0f / _state.span;
}

// The inverse of x_of, without clamping: in a view 1000 wide, pixel 27 gives the window's left
// edge and pixels in the margin fall outside the window.
std::array<float, 2> CurveZoomWindow::curve_at(float px, float py, float W, float H) const noexcept
{
    const float fy = _state.display_factor_y > 0.0f ? _state.display_factor_y : 1.0f;
    return { _state.current[0] + _state.span * ((px / W - 0.5f) / display_factor_x + 0.5f),
             (py / H - 0.5f) / fy + 0.5f };
}

float CurveZoomWindow::hit_zoom() const noexcept
{
    if (!_state.on)
        return 1.0f;
    const float w = _state.target[1] - _state.target[0];
    // Uses the target, so the scale is final as soon as opening starts: 0.4..0.5 gives 10. A
    // narrower than minimal or non-finite width gives 100.
    return std::isfinite(w) && w >= min_window ? 1.0f / w : 1.0f / min_window;
}

void CurveZoomWindow::open_at(float c) noexcept
{
    Window w { c - 0.05f, c + 0.05f };
    if (w[0] < 0.0f)
        w = { 0.0f, 0.1f };
    else if (w[1] > 1.0f)
        w = { 0.9f, 1.0f };
    widen_window(w);
    _state.target = w;
    _state.on = true;
    _state.animation_trigger = 1.0f;
}

void CurveZoomWindow::open_to(Window w) noexcept
{
    _state.on = true;
    _state.target = w;
    _state.animation_trigger = 1.0f;
}

// The target stays, because the closing animation starts from it.
void CurveZoomWindow::close() noexcept
{
    _state.on = false;
    _state.animation_trigger = 1.0f;
}

void CurveZoomWindow::take(Window shown, Window w, bool auto_close) noexcept
{
    _state.auto_close = auto_close;
    _state.current = shown;
    _state.target = w;
    _state.on = true;
    _state.animation_trigger = 1.0f;
}

void CurveZoomWindow::move(Window w, Window shown) noexcept
{
    _state.target = w;
    _state.current = shown;
}

void CurveZoomWindow::reset() noexcept
{
    _state.target = _state.current = whole;
    _state.position = 0.0f;
    _state.on = false;
}

// Both edges move by the same amount, so the width holds; 0.85..0.95 slid by 0.2 stops at 0.9..1.
bool CurveZoomWindow::slide(float d) noexcept
{
    float shift = 0.0f;
    if (d > 0.0f && _state.current[1] < 1.0f)
        shift = std::min(d, 1.0f - _state.current[1]);
    else if (d < 0.0f && _state.current[0] > 0.0f)
        shift = std::max(d, -_state.current[0]);
    if (shift == 0.0f)
        return false;
    _state.current = { _state.current[0] + shift, _state.current[1] + shift };
    _state.target = _state.current;
    return true;
}

CurveZoomWindow::Step CurveZoomWindow::animate(float dt) noexcept
{
    const auto [ts, te] = _state.target;
    if (_state.on && _state.position < 1.0f)
    {
        _state.position = std::min(1.0f, _state.position + zoom_in_rate * dt);
        // The root makes the opening fast at first: position 0.25 gives q 0.5, and a target of
        // 0.4..0.5 then shows 0.2..0.75.
        const float q = std::sqrt(_state.position);
        _state.current = { q * ts, (1.0f - q) + q * te };
        if (_state.position < 1.0f)
            return Step::moving;
        // Maps first, so that the target takes over the widened window.
        update_mapping();
        _state.target = _state.current;
        return Step::opened;
    }
    if (!_state.on && _state.position > 0.0f)
    {
        _state.position = std::max(0.0f, _state.position - zoom_out_rate * dt);
        // The square makes the closing fast at first too. At position 0 the result is exactly
        // 0..1, which shows_whole needs for its exact comparison.
        const float q = _state.position * _state.position;
        _state.current = { q * ts, (1.0f - q) + q * te };
        if (_state.position > 0.0f)
            return Step::moving;
        _state.target = _state.current;
        _state.animation_trigger = 1.0f;
        return Step::closed;
    }
    return Step::still;
}

bool CurveZoomWindow::fall_trigger(float dt) noexcept
{
    // While a zoom animation runs the shown window is still moving, and the animation's end takes it.
    if (!(_state.animation_trigger > 0.0f) || !settled())
        return false;
    _state.animation_trigger -= zoom_in_rate * dt;
    if (!(_state.animation_trigger <= 0.0f))
        return false;
    // Exactly zero makes the check above fail from now on, so each trigger reports once.
    _state.animation_trigger = 0.0f;
    _state.target = _state.current;
    return true;
}

} // namespace tessmar::editor
