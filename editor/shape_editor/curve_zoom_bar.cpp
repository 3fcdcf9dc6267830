#include "curve_zoom_bar.h"

#include "clamp01.h"
#include "posts/curve_visualiser.h"

#include <algorithm>
#include <cmath>

namespace tessmar::editor
{

void CurveZoomBar::lay_out(float W, float H, float p) noexcept
{
    float top = 0.9559f * H;
    float height = 0.0404f * H;
    const float bottom = top + height;
    const float bw = 0.01979f * W;
    if (height > bw)
    {
        top = bottom - bw;
        height = bw;
    }
    constexpr float A = anchor;
    area = { (A - A * p) * W, top, (A * p + 0.01979f) * W, height };
    const float button_h = 0.0404f * H;
    button = { A * W, top + height / 2.0f - button_h / 2.0f, bw, button_h };
}

juce::Rectangle<float> CurveZoomBar::thumb(float start, float width) const noexcept
{
    const auto& b = area;
    return { b.getX() + start * b.getWidth(), b.getY() + 0.45f * b.getHeight(), width * b.getWidth(),
             0.44f * b.getHeight() };
}

CurveZoomBar::Press CurveZoomBar::press(juce::Point<float> p, const CurveZoomWindow& zoom, float curve_x) noexcept
{
    const auto bar = area;
    const auto part = thumb(zoom);
    const float thumb_left = part.getX(), thumb_right = part.getRight();
    const bool on_thumb = part.contains(p);
    const bool over_button = on_button(p);
    const bool full = zoom.shows_whole();
    const auto& target = zoom.target;
    if (on_thumb && !full)
    {
        // Window moved per pixel: the room left on the side the window is nearer to over the pixels
        // left there. A window touching that side has no room, and the other side's ratio is used.
        const float right_px = bar.getRight() - thumb_right;
        const float left_px = thumb_left - bar.getX();
        const float right_ratio = right_px > 0.0f ? (1.0f - target[1]) / right_px : 0.0f;
        const float left_ratio = left_px > 0.0f ? target[0] / left_px : 0.0f;
        float ratio = target[0] <= 0.5f ? right_ratio : left_ratio;
        if (!(ratio > 0.0f) || !std::isfinite(ratio))
            ratio = target[0] <= 0.5f ? left_ratio : right_ratio;
        drag.window = target;
        drag.ratio = std::isfinite(ratio) ? ratio : 0.0f;
        hover.thumb_drag = true;
        return Press::thumb;
    }
    if (over_button)
        return Press::button;
    if (!on_thumb && !full)
    {
        const auto& current = zoom.current;
        drag.window = target;
        drag.curve_x = curve_x;
        drag.offset = 0.5f * (current[0] + current[1]) - curve_x;
        drag.half = 0.5f * (current[1] - current[0]);
        hover.grab_drag = true;
        return Press::grab;
    }
    return Press::none;
}

void CurveZoomBar::drag_to(juce::Point<float> p, juce::Point<float> down, float W, CurveZoomWindow& zoom) const noexcept
{
    std::array<float, 2> w = drag.window;
    if (hover.thumb_drag)
    {
        const float d = std::round(p.x - down.x);
        const float move = drag.ratio * d;
        if (d < 0.0f)
        {
            w[0] = clamp01(drag.window[0] + move);
            w[1] = clamp01(drag.window[1] + (w[0] - drag.window[0]));
        }
        else
        {
            w[1] = clamp01(drag.window[1] + move);
            w[0] = clamp01(w[1] - (drag.window[1] - drag.window[0]));
        }
        widen_window(w);
        zoom.target = zoom.current = w;
        return;
    }
    const float dy = std::round(p.y - down.y);
    const float dx = std::round(p.x - down.x);
    const float half = std::clamp(drag.half * std::exp2(-zoom.grab_sensitivity * dy), 0.005f, 0.375f);
    const float shift_x = dx / W * zoom.span;
    float move = 0.0f;
    if (shift_x > 0.0f)
        move = -std::min(shift_x, zoom.current[0]);
    else if (shift_x < 0.0f)
        move = std::min(-shift_x, 1.0f - zoom.current[1]);
    const float centre = drag.curve_x + drag.offset + move;
    w = { clamp01(centre - half), clamp01(centre + half) };
    widen_window(w);
    zoom.target = w;
    // The curve x under the pointer stays where the press found it.
    const float px = std::clamp(p.x, 0.0f, W);
    const float under = w[0] + (w[1] - w[0]) * ((px / W - 0.5f) / CurveZoomWindow::display_factor_x + 0.5f);
    const float shift = drag.curve_x - under;
    std::array<float, 2> c { clamp01(w[0] + shift), clamp01(w[1] + shift) };
    widen_window(c);
    zoom.current = c;
}

} // namespace tessmar::editor
