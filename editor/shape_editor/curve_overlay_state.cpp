/*
 * Holds the moving values drawn over the curve and steps them by the time since the last tick.
 * Events set a flash, a caption or a target at once, and the two advance calls then move the
 * values at fixed rates. A change reaches the screen in two ways: fades drawn into cached layers
 * mark those layers, while fades drawn over them are reported through the return value. The icon
 * paths at the end are built once and only scaled afterwards.
 */
#include "curve_overlay_state.h"

#include "curve_fade.h"
#include "curve_layer_cache.h"

#include <cmath>
#include <iterator>

namespace tessmar::editor
{

void CurveOverlayState::point_at_caption(int id) noexcept
{
    _state.caption_target = id;
    // With -1 only the target changes: the shown id stays, so the old caption still has its text
    // while it fades out.
    if (id != _state.shown_caption && id >= 0)
        _state.shown_caption = id;
}

void CurveOverlayState::flash_grid_count() noexcept
{
    // With no target, the next advance_fades already lowers the fade from 1; at 2.9 per second it
    // is gone after about 0.34 s.
    _state.caption_target = -1;
    _state.shown_caption = caption_grid_count;
    _state.caption_fade = 1.0f;
}

bool CurveOverlayState::playhead_moves_to(float x, bool visible) noexcept
{
    // The comparison needs the old position, so it comes before the store. A second call with the
    // same x returns false, which is how a still playhead disappears.
    _state.playhead_drawn = visible && x != _state.last_playhead_x;
    _state.last_playhead_x = x;
    return _state.playhead_drawn;
}

bool CurveOverlayState::advance_flashes(float dt) noexcept
{
    bool moved = fall_fade(_state.green_flash, 1.7f, dt);
    // The |= evaluates its right side even when moved is already true, so both flashes advance on
    // each tick; a short-circuiting || would hold the violet one back.
    moved |= fall_fade(_state.violet_flash, 2.5f, dt);
    return moved;
}

bool CurveOverlayState::advance_fades(const Targets& t, float dt, CurveLayerCache& layers) noexcept
{
    auto& f = _state.fades;
    bool moved = move_fade(_state.caption_fade, _state.caption_target >= 0, 2.9f, 2.9f, dt);
    // This result stays out of moved, because the marked layers already carry the change; the tint
    // below is reported instead and marks nothing.
    if (move_fade(f.block_tool, t.block_mode, 5.5f, 5.5f, dt))
    {
        layers.mark(CurveLayerCache::frame);
        layers.mark(CurveLayerCache::block);
        layers.mark(CurveLayerCache::highlights);
    }
    moved |= move_fade(f.block_tint, t.block_mode, 4.9f, 4.9f, dt);
    if (move_fade(f.selection_shown, t.selection_shown, 4.9f, 4.9f, dt))
        layers.mark(CurveLayerCache::highlights);
    move_fade(f.rubber_band, t.rubber_band_shown, 4.9f, 4.9f, dt);
    // Drawn while shown, and while it fades out.
    if (t.rubber_band_shown || f.rubber_band > 0.0f)
        layers.mark(CurveLayerCache::rubber_band);
    if (move_fade(f.selected_point_hover, t.selected_point_hover, 9.9f, 9.9f, dt))
    {
        layers.mark(CurveLayerCache::block);
        layers.mark(CurveLayerCache::highlights);
    }
    moved |= move_fade(f.vertical_guide, t.vertical_guide, 4.9f, 4.9f, dt);
    moved |= move_fade(f.tilted_guide, t.tilted_guide, 2.9f, 2.9f, dt);
    moved |= move_fade(f.pointer_outside, t.pointer_outside, 1.3f, 1.3f, dt);
    // Outside block mode the zone fades stand still at their last values and go on from there when
    // the mode returns.
    if (!t.block_mode)
        return moved;
    const BlockZone z = t.zone;
    bool zone_moved = false;
    // Zone fades rise faster than they fall, so the zone just left lingers behind the new one: at
    // 6.3 and 4.9 per second, a full rise takes about 0.16 s and a full fall about 0.2 s.
    zone_moved |= move_fade(f.left_edge, left_side(z), 8.9f, 4.9f, dt);
    zone_moved |= move_fade(f.right_edge, right_side(z), 8.9f, 4.9f, dt);
    zone_moved |= move_fade(f.move, z == BlockZone::move, 6.3f, 4.9f, dt);
    zone_moved |= move_fade(f.copy, z == BlockZone::copy, 6.3f, 4.9f, dt);
    zone_moved |= move_fade(f.repeat_left, z == BlockZone::repeat_left, 6.3f, 4.9f, dt);
    zone_moved |= move_fade(f.expand_left, z == BlockZone::expand_left, 6.3f, 4.9f, dt);
    zone_moved |= move_fade(f.repeat_right, z == BlockZone::repeat_right, 6.3f, 4.9f, dt);
    zone_moved |= move_fade(f.expand_right, z == BlockZone::expand_right, 6.3f, 4.9f, dt);
    zone_moved |= move_fade(f.pending, t.pending == BlockZone::move || t.pending == BlockZone::copy, 6.3f, 4.9f, dt);
    if (zone_moved)
        layers.mark(CurveLayerCache::block);
    return moved || zone_moved;
}

CurveIcons::CurveIcons()
{
    constexpr int steps = 80;
    for (int i = 0; i < steps; ++i)
    {
        // 80 steps of pi / 40 make one full turn. It starts at the top, (0, -1), and step 20 is at
        // the right, (1, 0), as y points down.
        const float a = static_cast<float>(i) * juce::MathConstants<float>::pi / 40.0f;
        const juce::Point<float> p(std::sin(a), -std::cos(a));
        if (i == 0)
            _magnifier.startNewSubPath(p);
        else
            _magnifier.lineTo(p);
    }
    _magnifier.closeSubPath();
    // The handle starts on the circle at 45 degrees, 0.7071 being the sine and cosine, and runs
    // outward to a distance of 2.5 from the centre.
    _magnifier.addLineSegment({ 0.7071f, 0.7071f, 1.7678f, 1.7678f }, 0.127f);

    _arrows.addTriangle(564.0f, 323.0f, 676.0f, 371.0f, 564.0f, 419.0f);
    _arrows.addTriangle(300.0f, 323.0f, 192.0f, 376.0f, 300.0f, 419.0f);

    constexpr float plus[][2] = { { 324, 357 }, { 324, 380 }, { 386, 380 }, { 386, 444 }, { 410, 444 }, { 410, 380 },
                                  { 472, 380 }, { 472, 357 }, { 410, 357 }, { 410, 293 }, { 386, 293 }, { 386, 357 } };
    _plus.startNewSubPath(plus[0][0], plus[0][1]);
    for (size_t i = 1; i < std::size(plus); ++i)
        _plus.lineTo(plus[i][0], plus[i][1]);
    _plus.closeSubPath();
}

void CurveIcons::fit_zoom_button(juce::Rectangle<float> box)
{
    // Fitted from the unscaled magnifier each time, so repeated resizes do not add up rounding
    // errors.
    _zoom_button = fitted(_magnifier, box);
}

juce::Path CurveIcons::fitted(const juce::Path& icon, juce::Rectangle<float> box)
{
    juce::Path p(icon);
    p.applyTransform(icon.getTransformToScaleToFit(box, true));
    return p;
}

} // namespace tessmar::editor
