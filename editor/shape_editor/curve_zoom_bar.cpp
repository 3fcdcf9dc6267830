/*
 * Turns presses, drags and hover on the zoom bar into changes of a CurveZoomWindow. A press picks
 * a drag and stores its starting state in _drag, the drag steps measure their distance from the
 * press, and the release clears the flag that the press set. The drags write the zoom's windows
 * without mapping them, so update_mapping has to run before pixels are converted again.
 */
#include "curve_zoom_bar.h"

#include "clamp01.h"
#include "curve_fade.h"
#include "posts/curve_visualiser.h"

#include <algorithm>
#include <cmath>

namespace tessmar::editor
{

// The right edge stays at (anchor + 0.01979) * W for every position, so the bar grows leftwards
// from under the button: at 0 it is as wide as the button, at 1 it starts at x 0.
void CurveZoomBar::lay_out(float W, float H, float p) noexcept
{
    float top = 0.9559f * H;
    float height = 0.0404f * H;
    const float bottom = top + height;
    const float bw = 0.01979f * W;
    // Keeps the bar no thicker than the button is wide, with its bottom edge in place: at 400 x
    // 300 pixels 12.1 becomes 7.9.
    if (height > bw)
    {
        top = bottom - bw;
        height = bw;
    }
    constexpr float A = anchor;
    _area = { (A - A * p) * W, top, (A * p + 0.01979f) * W, height };
    const float button_h = 0.0404f * H;
    _button = { A * W, top + height / 2.0f - button_h / 2.0f, bw, button_h };
}

juce::Rectangle<float> CurveZoomBar::thumb(float start, float width) const noexcept
{
    const auto& b = _area;
    return { b.getX() + start * b.getWidth(), b.getY() + 0.45f * b.getHeight(), width * b.getWidth(),
             0.44f * b.getHeight() };
}

CurveZoomBar::Press CurveZoomBar::press(juce::Point<float> p, const CurveZoomWindow& zoom, float curve_x) noexcept
{
    const auto bar = _area;
    const auto part = thumb(zoom);
    const float thumb_left = part.getX(), thumb_right = part.getRight();
    const bool on_thumb = part.contains(p);
    const bool over_button = on_button(p);
    const bool full = zoom.shows_whole();
    const auto& target = zoom.target();
    // Tested before the button, because the bar runs on under the button and a window near 1 puts
    // its thumb there.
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
        _drag.window = target;
        _drag.ratio = std::isfinite(ratio) ? ratio : 0.0f;
        _hover.thumb_drag = true;
        return Press::thumb;
    }
    if (over_button)
        return Press::button;
    if (!on_thumb && !full)
    {
        const auto& current = zoom.current();
        _drag.window = target;
        _drag.curve_x = curve_x;
        // Taken from the shown window, not the target, so a grab starts from what is on screen
        // even while the two differ.
        _drag.offset = 0.5f * (current[0] + current[1]) - curve_x;
        _drag.half = 0.5f * (current[1] - current[0]);
        _hover.grab_drag = true;
        return Press::grab;
    }
    return Press::none;
}

void CurveZoomBar::drag_to(juce::Point<float> p, juce::Point<float> down, float W, CurveZoomWindow& zoom) const noexcept
{
    std::array<float, 2> w = _drag.window;
    if (_hover.thumb_drag)
    {
        const float d = std::round(p.x - down.x);
        const float move = _drag.ratio * d;
        if (d < 0.0f)
        {
            // The leading edge is clamped first and the other follows by the distance really
            // moved, which keeps the width at the ends: 0.05..0.15 moved by -0.2 gives 0..0.1.
            w[0] = clamp01(_drag.window[0] + move);
            w[1] = clamp01(_drag.window[1] + (w[0] - _drag.window[0]));
        }
        else
        {
            w[1] = clamp01(_drag.window[1] + move);
            w[0] = clamp01(w[1] - (_drag.window[1] - _drag.window[0]));
        }
        widen_window(w);
        zoom.move(w, w);
        return;
    }
    const float dy = std::round(p.y - down.y);
    const float dx = std::round(p.x - down.x);
    // Dragging down narrows the window: at a sensitivity of 8 / H', each eighth of the drawing
    // height halves it. The limits hold the full width within 0.01..0.75.
    const float half = std::clamp(_drag.half * std::exp2(-zoom.grab_sensitivity() * dy), 0.005f, 0.375f);
    const float shift_x = dx / W * zoom.span();
    float move = 0.0f;
    if (shift_x > 0.0f)
        move = -std::min(shift_x, zoom.current()[0]);
    else if (shift_x < 0.0f)
        move = std::min(-shift_x, 1.0f - zoom.current()[1]);
    const float centre = _drag.curve_x + _drag.offset + move;
    w = { clamp01(centre - half), clamp01(centre + half) };
    widen_window(w);
    // The curve x under the pointer stays where the press found it.
    const float px = std::clamp(p.x, 0.0f, W);
    // The same conversion as CurveZoomWindow::curve_at, but for the new window w; the two must
    // change together.
    const float under = w[0] + (w[1] - w[0]) * ((px / W - 0.5f) / CurveZoomWindow::display_factor_x + 0.5f);
    const float shift = _drag.curve_x - under;
    std::array<float, 2> c { clamp01(w[0] + shift), clamp01(w[1] + shift) };
    widen_window(c);
    zoom.move(w, c);
}

// A button press sets no drag flag, so its release gives none.
CurveZoomBar::Press CurveZoomBar::release() noexcept
{
    if (_hover.grab_drag)
    {
        _hover.grab_drag = false;
        return Press::grab;
    }
    if (_hover.thumb_drag)
    {
        _hover.thumb_drag = false;
        return Press::thumb;
    }
    return Press::none;
}

bool CurveZoomBar::light_button(bool on) noexcept
{
    if (on == _hover.button_lit)
        return false;
    _hover.button_lit = on;
    return true;
}

bool CurveZoomBar::point_at_bar(bool on) noexcept
{
    if (on == _hover.on_bar)
        return false;
    _hover.on_bar = on;
    return true;
}

// Expects a pointer on the bar, since anything off the thumb counts as beside it. Over the thumb,
// bar_cursor keeps its last value.
void CurveZoomBar::follow_pointer(juce::Point<float> p, juce::Rectangle<float> thumb_area) noexcept
{
    _hover.on_thumb = thumb_area.contains(p);
    _hover.beside_thumb = !_hover.on_thumb;
    if (_hover.beside_thumb && _area.getWidth() > 0.0f)
        _hover.bar_cursor = clamp01((p.x - _area.getX()) / _area.getWidth());
}

bool CurveZoomBar::advance_fades(float dt) noexcept
{
    bool moved = false;
    // The |= runs every move_fade; a short-circuiting || would hold back the later fades once one
    // had moved.
    moved |= move_fade(_hover.bar_fade, _hover.on_bar, 7.3f, 7.3f, dt);
    moved |= move_fade(_hover.button_fade, _hover.button_lit, 7.3f, 7.3f, dt);
    moved |= move_fade(_hover.thumb_fade, _hover.on_thumb, 7.3f, 7.3f, dt);
    moved |= move_fade(_hover.thumb_drag_fade, _hover.thumb_drag, 7.3f, 7.3f, dt);
    return moved;
}

} // namespace tessmar::editor
