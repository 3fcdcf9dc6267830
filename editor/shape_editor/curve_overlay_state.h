// What the curve view shows over its cached layers that moves by itself: the green and violet
// flashes, the caption of the operation under the pointer (and of the grid count and the zoom), the
// fades the timer moves toward what the pointer and the tools show, the frame's cover, whether the
// pointer rests on an operation button, and where the playhead was last drawn. The view says what
// the fades should show; this object moves them and marks the layers they are drawn into.
#pragma once

#include "curve_tool.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdint>

struct CurveViewAccess;

namespace tessmar::editor
{

class CurveLayerCache;

class CurveOverlayState
{
public:
    // Captions that are no tool button's: the grid count, the capture, the zoom and the echo display.
    static constexpr int caption_grid_count = 32;
    static constexpr int caption_capture = 33;
    static constexpr int caption_zoom = 47;
    static constexpr int caption_echo_display = 48;

    // ---- flashes ----
    // The green flash (a repeated SMOOTH or SIMPLIFY, fading at 1.7 per second) and the violet one
    // (nothing to undo or redo, 2.5 per second).
    void flash_green() noexcept { _state.green_flash = 1.0f; }
    void flash_violet() noexcept { _state.violet_flash = 1.0f; }
    float green_flash() const noexcept { return _state.green_flash; }
    float violet_flash() const noexcept { return _state.violet_flash; }

    // ---- the caption ----
    // The pointer rests on the operation of this caption id (-1 for none); a new id shows at once.
    void point_at_caption(int id) noexcept;
    // The pointer left what had a caption: it fades out.
    void leave_caption() noexcept { _state.caption_target = -1; }
    // The grid count changed: its caption shows at full strength and fades out.
    void flash_grid_count() noexcept;
    int shown_caption() const noexcept { return _state.shown_caption; }
    float caption_fade() const noexcept { return _state.caption_fade; }

    // ---- what else the overlays read ----
    // The frame's cover fade, 0..1.
    float cover() const noexcept { return _state.cover; }
    void set_cover(float cover) noexcept { _state.cover = cover; }
    // The pointer rests on an operation button of the tool panel while the point or block editor is
    // on, and the panel's fade for it.
    bool pointer_over_operation() const noexcept { return _state.pointer_over_operation; }
    void set_pointer_over_operation(bool on) noexcept { _state.pointer_over_operation = on; }
    float operation_fade() const noexcept { return _state.operation_fade; }
    void restart_operation_fade() noexcept { _state.operation_fade = 1.0f; }

    // ---- the playhead ----
    // Whether the playhead at pixel x is drawn this paint: only where it moved since the last one.
    bool playhead_moves_to(float x, bool visible) noexcept;
    // No playhead this paint.
    void no_playhead() noexcept { _state.playhead_drawn = false; }
    // The last paint drew the playhead; a still one goes at the next.
    bool playhead_drawn() const noexcept { return _state.playhead_drawn; }

    // ---- fades ----
    // The fades the timer moves, each 0..1.
    struct Fades
    {
        float block_tool = 0.0f, block_tint = 0.0f;
        float selection_shown = 1.0f, rubber_band = 0.0f, selected_point_hover = 0.0f;
        float vertical_guide = 0.0f, tilted_guide = 0.0f, pointer_outside = 0.0f;
        // Block mode only.
        float left_edge = 0.0f, right_edge = 0.0f, move = 0.0f, copy = 0.0f;
        float repeat_left = 0.0f, expand_left = 0.0f, repeat_right = 0.0f, expand_right = 0.0f;
        float pending = 0.0f;
    };
    const Fades& fades() const noexcept { return _state.fades; }
    // What the fades move toward.
    struct Targets
    {
        bool block_mode = false, selection_shown = true, rubber_band_shown = false;
        bool selected_point_hover = false, vertical_guide = false, tilted_guide = false, pointer_outside = true;
        BlockZone zone = BlockZone::free;
        BlockZone pending = BlockZone::free;
    };
    // One tick of the flashes; whether either moved.
    bool advance_flashes(float dt) noexcept;
    // One tick of the caption and the fades toward the targets, marking the layers a fade is drawn
    // into; whether anything drawn over the layers moved.
    bool advance_fades(const Targets& targets, float dt, CurveLayerCache& layers) noexcept;

private:
    friend struct ::CurveViewAccess; // tests set fades, flashes and captions for their pictures
    struct State
    {
        float green_flash = 0.0f, violet_flash = 0.0f;
        int32_t caption_target = -1, shown_caption = -1;
        float caption_fade = 0.0f;
        float cover = 0.0f;
        bool pointer_over_operation = false;
        float operation_fade = 0.0f;
        float last_playhead_x = -1.0f; // the playhead's pixel at the previous paint
        bool playhead_drawn = false;
        Fades fades;
    } _state;
};

// The overlays' icons in path units, built once: the magnifier (a circle of radius 1 and its
// handle), the block's two arrows and its plus; and the magnifier fitted to the zoom button, whose
// box changes only on resize.
class CurveIcons
{
public:
    CurveIcons();
    const juce::Path& magnifier() const noexcept { return _magnifier; }
    const juce::Path& arrows() const noexcept { return _arrows; }
    const juce::Path& plus() const noexcept { return _plus; }
    const juce::Path& zoom_button() const noexcept { return _zoom_button; }
    // The magnifier fitted to the zoom button's box.
    void fit_zoom_button(juce::Rectangle<float> box);
    // The icon's path bounds scaled uniformly into the box and centred there; JUCE leaves the path
    // as it is for an empty box or a path without extent.
    static juce::Path fitted(const juce::Path& icon, juce::Rectangle<float> box);

private:
    juce::Path _magnifier, _arrows, _plus, _zoom_button;
};

} // namespace tessmar::editor
