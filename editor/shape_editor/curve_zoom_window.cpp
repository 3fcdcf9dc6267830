#include "curve_zoom_window.h"

#include "posts/curve_visualiser.h"

#include <algorithm>
#include <cmath>

namespace tessmar::editor
{

void CurveZoomWindow::lay_out(float W, float H) noexcept
{
    draw_w = display_factor_x * W;
    draw_h = draw_w - W + H;
    display_factor_y = draw_h / H;
    grab_sensitivity = draw_h > 0.0f ? 8.0f / draw_h : 0.0f;
    draw_x0 = (W - draw_w) / 2.0f;
    draw_x1 = draw_x0 + draw_w;
    draw_y0 = (H - draw_h) / 2.0f;
}

void CurveZoomWindow::update_mapping() noexcept
{
    // A window that is not a number would break every mapping; the whole curve stands in for it.
    if (!std::isfinite(current[0]) || !std::isfinite(current[1]))
        current = whole;
    widen_window(current);
    span = current[1] - current[0];
    inv_span = 1.0f / span;
}

std::array<float, 2> CurveZoomWindow::curve_at(float px, float py, float W, float H) const noexcept
{
    const float fy = display_factor_y > 0.0f ? display_factor_y : 1.0f;
    return { current[0] + span * ((px / W - 0.5f) / display_factor_x + 0.5f), (py / H - 0.5f) / fy + 0.5f };
}

float CurveZoomWindow::hit_zoom() const noexcept
{
    if (!on)
        return 1.0f;
    const float w = target[1] - target[0];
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
    target = w;
    on = true;
    animation_trigger = 1.0f;
}

void CurveZoomWindow::reset() noexcept
{
    target = current = whole;
    position = 0.0f;
    on = false;
}

bool CurveZoomWindow::slide(float d) noexcept
{
    float shift = 0.0f;
    if (d > 0.0f && current[1] < 1.0f)
        shift = std::min(d, 1.0f - current[1]);
    else if (d < 0.0f && current[0] > 0.0f)
        shift = std::max(d, -current[0]);
    if (shift == 0.0f)
        return false;
    current = { current[0] + shift, current[1] + shift };
    target = current;
    return true;
}

CurveZoomWindow::Step CurveZoomWindow::animate(float dt) noexcept
{
    const auto [ts, te] = target;
    if (on && position < 1.0f)
    {
        position = std::min(1.0f, position + zoom_in_rate * dt);
        const float q = std::sqrt(position);
        current = { q * ts, (1.0f - q) + q * te };
        if (position < 1.0f)
            return Step::moving;
        update_mapping();
        target = current;
        return Step::opened;
    }
    if (!on && position > 0.0f)
    {
        position = std::max(0.0f, position - zoom_out_rate * dt);
        const float q = position * position;
        current = { q * ts, (1.0f - q) + q * te };
        if (position > 0.0f)
            return Step::moving;
        target = current;
        animation_trigger = 1.0f;
        return Step::closed;
    }
    return Step::still;
}

bool CurveZoomWindow::fall_trigger(float dt) noexcept
{
    // While a zoom animation runs the shown window is still moving, and the animation's end takes it.
    if (!(animation_trigger > 0.0f) || !settled())
        return false;
    animation_trigger -= zoom_in_rate * dt;
    if (!(animation_trigger <= 0.0f))
        return false;
    animation_trigger = 0.0f;
    target = current;
    return true;
}

} // namespace tessmar::editor
