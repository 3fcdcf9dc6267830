// Where the pointer is on the visual panel: element rectangles, knob discs and their three zones,
// the range/offset handles of a curve display and its menu square. Positions are the event's whole
// pixels; rectangles are half-open (left and top inside, right and bottom outside).
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>

namespace tessmar::panel
{

using PixelRect = juce::Rectangle<float>;

inline bool holds(const PixelRect& r, int px, int py) noexcept
{
    const auto x = static_cast<float>(px);
    const auto y = static_cast<float>(py);
    return r.getX() <= x && x < r.getRight() && r.getY() <= y && y < r.getBottom();
}

enum class KnobZone
{
    left,
    centre,
    right
};

// A knob's disc: centred in its rectangle, radius 0.3 of its width.
struct KnobDisc
{
    float cx = 0, cy = 0, r = 0;

    bool holds(int px, int py) const noexcept
    {
        const float dx = static_cast<float>(px) - cx;
        const float dy = static_cast<float>(py) - cy;
        return std::sqrt(dx * dx + dy * dy) < r;
    }
    // The outer thirds of the disc step the value; the boundary belongs to the centre.
    KnobZone zone(int px) const noexcept
    {
        const float dx = static_cast<float>(px) - cx;
        if (dx < -0.322f * r)
            return KnobZone::left;
        if (dx > 0.322f * r)
            return KnobZone::right;
        return KnobZone::centre;
    }
};

inline KnobDisc knob_disc(const PixelRect& e) noexcept
{
    return { e.getX() + e.getWidth() * 0.5f, e.getY() + e.getHeight() * 0.5f, 0.3f * e.getWidth() };
}

// The band a display's range r and offset o select, as fractions of its height measured upwards.
struct Band
{
    float range = -1, offset = -1;
    float bottom() const noexcept { return offset * (1.0f - range); }
    float top() const noexcept { return bottom() + range; }
    bool exists() const noexcept { return range >= 0.0f && offset >= 0.0f; }
};

// The handles of a display's band in pixels: the grip with its larger hit area, the top and bottom
// bars. A very narrow band pushes the bars apart so both stay reachable.
struct BandHandles
{
    PixelRect grip, grip_hit, top, bottom;
};

inline BandHandles band_handles(const PixelRect& e, const Band& b) noexcept
{
    const float ex = e.getX(), ey = e.getY(), ew = e.getWidth(), eh = e.getHeight();
    const float r = b.range;
    BandHandles out;
    const float strip_w = 0.118f * ew;
    const float strip_right = ex + 0.882f * ew + strip_w;
    const float g = 0.32f * strip_w;
    const float grip_y = ey + eh * (1.0f - (b.bottom() + r * 0.5f));
    out.grip = { strip_right - 1.45f * g - g * 0.5f, grip_y - g * 0.5f, g, g };
    out.grip_hit = out.grip.expanded(0.88f * g);

    const float m = std::max(0.16f * eh, 23.0f);
    const float hb = 1.7f * m <= eh ? m : 0.25f * eh;
    const float s = r < 0.1f ? (0.1f - r) * 5.0f : 0.0f;
    const float yt = r < 1.0f ? ey + (1.0f - b.top()) * eh : ey;
    float yb = ey + eh;
    if (r < 1.0f)
        yb = std::min(yb, ey + (1.0f - b.bottom()) * eh);
    out.top = { ex, yt - s * hb - hb * 0.5f, ew, hb };
    out.bottom = { ex, yb + s * hb - hb * 0.5f, ew, hb };
    return out;
}

// The display's menu square at its left edge, vertically centred.
inline PixelRect menu_square(const PixelRect& e, float H) noexcept
{
    const float q = std::max(0.05f * e.getHeight(), 0.023f * H);
    return { e.getX() + 0.2f * q, e.getCentreY() - q * 0.5f, q, q };
}

// The about box's link line in a W x H panel.
inline bool over_about_link(int px, int py, float W) noexcept
{
    return static_cast<float>(px) > 0.9f * W && static_cast<float>(py) < 0.05f * W / 2.33f;
}

} // namespace tessmar::panel
