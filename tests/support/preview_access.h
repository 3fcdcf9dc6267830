// Test access to a shape preview tile: how tests and benchmarks put a tile in the middle of a
// hover, a sweep or an edit without the events that lead there. The editor uses the public interface.
#pragma once

#include "shape_editor/KALP_SHAPE_PREVIEW_CONTAINER.h"

struct PreviewAccess
{
    using Tile = KALP_SHAPE_PREVIEW_CONTAINER;

    // The pointer rests on a browser tile, which sweeps its morph set from `phase` (0..2).
    static void set_hovered(Tile& t, bool on) noexcept { t.hovered = on; }
    static void set_sweeping(Tile& t, bool on) noexcept { t.animating = on; }
    static void set_sweep(Tile& t, float phase) noexcept { t.morph_phase = phase; }
    // The rating as read from the side file.
    static void set_stars(Tile& t, int32_t stars) noexcept { t.rating = stars; }
    // The time of the last tick, from which the next one advances the flash and the sweep.
    static void set_tick(Tile& t, uint32_t now_ms) noexcept { t.last_tick = now_ms; }
    // The shape's speed as the generator gives it.
    static void set_speed(Tile& t, float speed) noexcept { t.speed = speed; }
    // The rate child's place is taken (or not) without making or showing the child.
    static void set_speed_shown(Tile& t, bool on) noexcept { t.show_speed = on; }
    // The speed editor changed the speed, or the close button asked for a delete, and the owner has
    // not read it yet.
    static void change_speed(Tile& t, float speed) noexcept
    {
        t.speed = speed;
        t.speed_changed = true;
    }
    static void request_delete(Tile& t) noexcept { t.delete_requested = true; }
};
