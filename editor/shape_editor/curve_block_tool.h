// The curve view's block tool: the block (a range of the curve), the zone the pointer is in, the
// operation a press on a zone arms (move, copy, repeat or expand) with the working shapes every drag
// step rebuilds the shape from, the snap grid of the block's repeats, the flash columns a repeat
// leaves, the start marker's drag and the direction lock and tilt of a block-wide move of selected
// points. The view hands it the edited shape and asks what a position or a step does.
#pragma once

#include "curve_tool.h"

#include <juce_core/juce_core.h>

#include <array>
#include <memory>

class KALP_SHAPE;
class fast_Bezier;
struct CurveViewAccess;

namespace tessmar::editor
{

class CurveBlockTool
{
public:
    using Range = std::array<float, 2>;

    // ---- the block ----
    // The block's start and end in curve x; 0 0 is no block.
    const Range& range() const noexcept { return _state.range; }
    void set_range(Range range) noexcept { _state.range = range; }
    bool has_block() const noexcept { return _state.range[0] != 0.0f || _state.range[1] != 0.0f; }
    // The zone the pointer was last found in.
    BlockZone zone() const noexcept { return _state.zone; }
    void set_zone(BlockZone zone) noexcept { _state.zone = zone; }
    // The zone of a curve position (y from the top, negative above the curve): the widths scale
    // with `scale` (the zoom's span once it is open), the start marker sits at curve x start_marker.
    BlockZone zone_at(float x, float y, float scale, float start_marker) const noexcept;

    // ---- operations ----
    // Builds the working shapes of the operation of a zone (move, copy, repeat or expand) from the
    // shape and arms it, with the block grid for an X grid of `columns`; false, with nothing armed,
    // when a range copy fails or the zone has no operation.
    bool prepare_operation(BlockZone zone, const KALP_SHAPE& shape, fast_Bezier* curves, int columns);
    // The armed operation's zone (free for none).
    BlockZone pending() const noexcept { return _state.pending; }
    // An operation is armed and its working shapes are there.
    bool operation_ready() const noexcept;
    // The block as the operation's press found it.
    const Range& operation_range() const noexcept { return _state.operation_range; }
    // One drag step of the armed operation, `moved` curve x from the press: the shape is rebuilt from
    // the working shapes and the block follows. Ends snap to the block grid unless `unsnapped`.
    void operation_step(float moved, bool unsnapped, KALP_SHAPE& shape, fast_Bezier* curves);
    // The operation's release: nothing is armed.
    void end_operation() noexcept { _state.pending = BlockZone::free; }
    // A press on an edge: a later repeat flashes from the other edge `x`.
    void anchor_at(float x) noexcept { _state.anchor = x; }
    // Block editing ends: no zone, no operation, no flash columns.
    void end_block_editing() noexcept;

    // ---- the block grid ----
    void make_grid(const KALP_SHAPE& shape, int columns);
    const juce::Array<float>& grid() const noexcept { return _grid; }

    // ---- flash columns of repeats ----
    struct FlashColumn
    {
        float start = 0.0f, end = 0.0f, fade = 0.0f;
    };
    static constexpr size_t flash_column_count = 48;
    const std::array<FlashColumn, flash_column_count>& flash_columns() const noexcept { return _state.flashes; }
    // The columns fade one tick on; whether any moved.
    bool advance_flashes(float dt) noexcept;

    // ---- the start marker's drag ----
    void start_marker_drag(float start_offset) noexcept
    {
        _state.start_drag = true;
        _state.start_at_press = start_offset;
    }
    bool dragging_start_marker() const noexcept { return _state.start_drag; }
    // The start offset when the drag was armed.
    float start_at_press() const noexcept { return _state.start_at_press; }

    // ---- a block-wide move of selected points ----
    enum class MoveLock
    {
        undecided,
        horizontal,
        vertical,
    };
    MoveLock move_lock() const noexcept { return _state.lock; }
    void lock_move(MoveLock lock) noexcept { _state.lock = lock; }
    // The vertical move's tilt (signed square of the pointer's sideways travel).
    float tilt() const noexcept { return _state.tilt; }
    void set_tilt(float tilt) noexcept { _state.tilt = tilt; }

    // The gesture ended: no lock, no tilt, no start marker drag.
    void end_gesture() noexcept;

private:
    friend struct ::CurveViewAccess; // tests arm operations, locks and flashes directly
    void flash_repeat(float edge, bool rightwards);

    struct State
    {
        Range range { 0.0f, 0.0f };
        BlockZone zone = BlockZone::free;
        BlockZone pending = BlockZone::free;
        Range operation_range { 0.0f, 0.0f };
        float anchor = 0.0f;
        std::array<FlashColumn, flash_column_count> flashes {};
        size_t next_flash = 0;
        bool start_drag = false;
        float start_at_press = 0.0f;
        MoveLock lock = MoveLock::undecided;
        float tilt = 0.0f;
    } _state;
    // The shape whole (cut at the block for a move), repeated beside the block, the block's piece, and
    // the shape with a hole where the block was.
    std::array<std::unique_ptr<KALP_SHAPE>, 4> _working;
    juce::Array<float> _grid;
};

} // namespace tessmar::editor
