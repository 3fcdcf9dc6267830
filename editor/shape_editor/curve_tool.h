// The curve view's vocabulary: the tools the window chooses and the tool state the view keeps (the
// chosen tool and whether block editing is on), what the pointer finds on the curve, the block
// tool's zones and the help codes the view posts for the window's help line.
#pragma once

#include "curve_pencil.h"

namespace tessmar::editor
{

// Tools as the window's tool buttons choose them; the shape operations and the editor host's dump
// read their numbers.
enum class CurveTool : int
{
    point = 0,
    line_pencil = 1,
    decay_pencil = 2,
    attack_pencil = 3,
    step_pencil = 4,
    block = 5,
};

// The chosen tool and block editing. They go apart for a moment: a pencil press leaves block
// editing with the pencil still chosen, and a release in block editing takes the block tool again.
class CurveToolState
{
public:
    CurveTool tool() const noexcept { return _tool; }
    int number() const noexcept { return static_cast<int>(_tool); }
    bool block_mode() const noexcept { return _block_mode; }
    // One of the four pencils.
    bool pencil() const noexcept { return _tool >= CurveTool::line_pencil && _tool <= CurveTool::step_pencil; }
    // The decay or the attack pencil: they draw the pencil settings' step template and bend it.
    bool template_pencil() const noexcept
    {
        return _tool == CurveTool::decay_pencil || _tool == CurveTool::attack_pencil;
    }
    // What a stroke draws with the chosen tool.
    CurvePencil::Kind pencil_kind() const noexcept;

    void choose(CurveTool tool) noexcept { _tool = tool; }
    void set_block_mode(bool on) noexcept { _block_mode = on; }

private:
    CurveTool _tool = CurveTool::point;
    bool _block_mode = false;
};

inline CurvePencil::Kind CurveToolState::pencil_kind() const noexcept
{
    switch (_tool)
    {
        case CurveTool::line_pencil:
            return CurvePencil::Kind::line;
        case CurveTool::step_pencil:
            return CurvePencil::Kind::step;
        case CurveTool::decay_pencil:
            return CurvePencil::Kind::decay;
        case CurveTool::attack_pencil:
            return CurvePencil::Kind::attack;
        case CurveTool::point:
        case CurveTool::block:
            break;
    }
    return CurvePencil::Kind::none;
}

// What the shape's hit test finds under a position.
enum class CurveHit : int
{
    none = 0,
    line = 1,
    start_point = 2, // a segment's start
    handle = 3,
    end_point = 4, // the last segment's end
};

// Where a position lies for the block tool; its cursor, help code and press follow the zone.
enum class BlockZone : int
{
    free = 0,   // beside the block, or no block yet: a drag selects a new one
    move = 2,   // low inside the block
    copy = 3,   // high inside it
    middle = 4, // halfway up inside it
    left_edge = 5,
    repeat_left = 6, // high beside the left edge
    expand_left = 7, // low beside it
    right_edge = 8,
    repeat_right = 9,
    expand_right = 10,
    start_marker = 11, // above the curve at the start marker
    outside = 12,      // anywhere else off the curve
};

// The zones of the left edge and of the right edge (the edge itself and its repeat and expand marks).
inline bool left_side(BlockZone z) noexcept
{
    return z >= BlockZone::left_edge && z <= BlockZone::expand_left;
}
inline bool right_side(BlockZone z) noexcept
{
    return z >= BlockZone::right_edge && z <= BlockZone::expand_right;
}
// A press there rebuilds the shape from working copies on every drag step.
inline bool operation_zone(BlockZone z) noexcept
{
    return z == BlockZone::move || z == BlockZone::copy || z == BlockZone::repeat_left || z == BlockZone::expand_left ||
           z == BlockZone::repeat_right || z == BlockZone::expand_right;
}

// The help line's texts for what the pointer is about to do, in the window's table order.
enum class CurveHelp : int
{
    none = -1,
    drag_points = 0,
    drag_selection = 1,
    grid_snap = 2, // while a point drag runs
    draw = 3,
    add_point = 4,
    select_points = 5,
    drag_handle = 6,
    select_block = 7,
    global_move = 8,
    choose_move_mode = 9,
    vertical_move = 10,
    horizontal_move = 11,
    move_block = 12,
    copy_block = 13,
    reselect_left = 14,
    repeat_left = 15,
    expand_left = 16,
    reselect_right = 17,
    repeat_right = 18,
    expand_right = 19,
    set_start = 20,
    zoom = 21,
};

} // namespace tessmar::editor
