// The curve view's zoom bar under the curve: it widens from the zoom button as the zoom opens, its
// thumb shows the window, and a press drags the window along (on the thumb) or grabs the curve
// beside it (left and right move the window, up and down zoom in and out around the curve x the
// press found). The button opens and closes the zoom.
#pragma once

#include "curve_zoom_window.h"

#include <juce_graphics/juce_graphics.h>

#include <array>

struct CurveViewAccess;

namespace tessmar::editor
{

class CurveZoomBar
{
public:
    // The bar's right end as a share of the view's width (where the button starts).
    static constexpr float anchor = 0.97810495f;
    // Pixels around the bar and the button that still count as on them.
    static constexpr float grow = 2.0f;

    // The bar for an animation position (0 closed .. 1 open) in a view of W x H pixels.
    void lay_out(float W, float H, float position) noexcept;
    const juce::Rectangle<float>& area() const noexcept { return _area; }
    const juce::Rectangle<float>& button() const noexcept { return _button; }
    // The bar's part for a window start and width (fractions of the bar).
    juce::Rectangle<float> thumb(float start, float width) const noexcept;
    juce::Rectangle<float> thumb(const CurveZoomWindow& zoom) const noexcept
    {
        return thumb(zoom.current()[0], zoom.current()[1] - zoom.current()[0]);
    }
    // The pointer on the bar or on the button, with the margin around them.
    bool on_bar(juce::Point<float> p) const noexcept { return _area.expanded(grow).contains(p); }
    bool on_button(juce::Point<float> p) const noexcept { return _button.expanded(grow).contains(p); }

    enum class Press
    {
        none,
        thumb,  // a thumb drag starts
        button, // the zoom closes
        grab,   // a grab drag starts
    };
    // A press at p on the open bar; curve_x is the curve x under the pointer.
    Press press(juce::Point<float> p, const CurveZoomWindow& zoom, float curve_x) noexcept;
    // A drag step of the thumb or grab drag from down to p, in a view W pixels wide: the zoom's
    // target and shown windows follow (not mapped yet).
    void drag_to(juce::Point<float> p, juce::Point<float> down, float W, CurveZoomWindow& zoom) const noexcept;
    // A thumb or grab drag runs.
    bool dragging() const noexcept { return _hover.thumb_drag || _hover.grab_drag; }
    // The release of a press: which drag it ended, if any.
    Press release() noexcept;

    // Pointer on the bar, button lit, on the thumb, on the bar beside the thumb (with the curve x
    // under the pointer), thumb and grab drags; the first four fade.
    struct Hover
    {
        bool on_bar = false, button_lit = false, on_thumb = false, beside_thumb = false;
        bool thumb_drag = false, grab_drag = false;
        float bar_cursor = 0.0f;
        float bar_fade = 0.0f, button_fade = 0.0f, thumb_fade = 0.0f, thumb_drag_fade = 0.0f;
    };
    const Hover& hover() const noexcept { return _hover; }
    // The pointer came onto the button or left it; false when that is as before.
    bool light_button(bool on) noexcept;
    // The pointer came onto the bar or left it; false when that is as before.
    bool point_at_bar(bool on) noexcept;
    // The pointer at p on the bar of an open zoom whose thumb is `thumb`: on it or beside it, and
    // the bar's share under the pointer.
    void follow_pointer(juce::Point<float> p, juce::Rectangle<float> thumb) noexcept;
    // The pointer left the view.
    void pointer_left() noexcept { _hover.on_bar = _hover.beside_thumb = false; }
    void forget_hover() noexcept { _hover = {}; }
    // The hover fades one tick on; whether any moved.
    bool advance_fades(float dt) noexcept;

private:
    friend struct ::CurveViewAccess; // tests put the pointer beside the thumb and light the button
    juce::Rectangle<float> _area, _button;
    Hover _hover;
    // What a thumb or grab press stored: the window, the thumb's ratio of window to pixels, the curve
    // x under the pointer, its offset to the window's centre and the half width.
    struct Drag
    {
        std::array<float, 2> window { 0.0f, 1.0f };
        float ratio = 0.0f, curve_x = 0.0f, offset = 0.0f, half = 0.5f;
    } _drag;
};

} // namespace tessmar::editor
