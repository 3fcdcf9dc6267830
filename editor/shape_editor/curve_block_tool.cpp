/*
 * Maps pointer positions to zones of a block on the curve and carries out the drag operations
 * those zones start. prepare_operation takes a snapshot of the shape as four working shapes,
 * freezes the block's range and builds the snap grid. operation_step then rebuilds the live shape
 * from that snapshot with the total distance since the press, so the steps of a drag do not add up
 * errors and dragging back restores the start. Repeats also leave flash columns in a ring, which
 * advance_flashes fades.
 */
#include "curve_block_tool.h"

#include "KALP_SHAPE.h"
#include "curve_fade.h"
#include "curve_snap_grids.h"
#include "shape_operations.h"

#include <algorithm>
#include <cmath>

namespace tessmar::editor
{
namespace
{
using Shape = KALP_SHAPE;

// The block's content repeated beside it up to 1 (rightwards) or down to 0, the repetition that
// reaches past the end cut there, keeping the part of the block that continues the copy before it.
void repeat_block(Shape& target, const Shape& piece, float start, float end, bool rightwards, fast_Bezier* curves)
{
    const float w = end - start;
    // With a width of zero the position in the loop would not advance and the loop would not end.
    if (!(w > 0.0f))
        return;
    // Either end lies at 0 or 1 there: only the other one is cut.
    const auto part_of_piece = [&](float from, float to) { return part_between(piece, from, to, curves, true); };
    for (int k = 1;; ++k)
    {
        // Computed from the block's edge for each k instead of summed up, so rounding does not
        // accumulate over many narrow copies.
        const float near = rightwards ? end + static_cast<float>(k - 1) * w : start - static_cast<float>(k - 1) * w;
        if (rightwards ? !(near < 1.0f) : !(near > 0.0f))
            break;
        const float far = rightwards ? near + w : near - w;
        if (rightwards ? far <= 1.0f : far >= 0.0f)
        {
            target.insert_shape_STEP_no_repare(&piece, rightwards ? near : far, rightwards ? far : near, false);
            continue;
        }
        const float f = (rightwards ? 1.0f - near : near) / w;
        if (auto part = rightwards ? part_of_piece(0.0f, f) : part_of_piece(1.0f - f, 1.0f))
            target.insert_shape_STEP_no_repare(part.get(), rightwards ? near : 0.0f, rightwards ? 1.0f : near, false);
        break;
    }
}
} // namespace

// The order of the tests decides where zones overlap: the marker above the curve, then the corner
// handles, the edges and last the bands inside the block.
BlockZone CurveBlockTool::zone_at(float x, float y, float scale, float start_marker) const noexcept
{
    const float w = 0.00918f * scale;
    const float h = 0.03f * scale;
    const float g = 0.04f * scale;
    if (y < 0.0f)
        return start_marker - 2.2f * w <= x && x < start_marker + 1.8f * w && y >= -0.5f ? BlockZone::start_marker
                                                                                         : BlockZone::outside;
    if (y > 1.0f || x < 0.0f || x > 1.0f)
        return BlockZone::outside;
    const auto [bs, be] = _state.range;
    if (bs == 0.0f && be == 0.0f)
        return BlockZone::free;
    // A narrow block's edges move out, so that its inside stays reachable.
    const float pad = be - bs < scale / 14.0f ? 0.02f * scale : 0.0f;
    // The handles lie in the top and bottom tenths, centred just outside the block. At scale 1 a
    // block starting at 0.4 has its left handle from 0.33 to 0.41, overlapping the edge zone, so
    // it has to be tested first.
    if (y < 0.1f || y > 0.9f)
    {
        const bool top = y < 0.1f;
        if (std::abs(x - (bs - h)) < g)
            return top ? BlockZone::repeat_left : BlockZone::expand_left;
        if (std::abs(x - (be + h)) < g)
            return top ? BlockZone::repeat_right : BlockZone::expand_right;
    }
    if (std::abs(x - (bs - pad)) < h)
        return BlockZone::left_edge;
    if (std::abs(x - (be + pad)) < h)
        return BlockZone::right_edge;
    // A block over the full curve has no inner zones: operation_step would have no room to move or
    // copy it.
    if (x <= bs || x >= be || (bs == 0.0f && be == 1.0f))
        return BlockZone::free;
    // The bands are copy from 0.025 to 0.225, move from 0.775 to 0.975 and middle from 0.4 to 0.6;
    // heights between them are free.
    if (std::abs(y - 0.125f) < 0.1f)
        return BlockZone::copy;
    if (std::abs(y - 0.875f) < 0.1f)
        return BlockZone::move;
    if (std::abs(y - 0.5f) < 0.1f)
        return BlockZone::middle;
    return BlockZone::free;
}

bool CurveBlockTool::prepare_operation(BlockZone zone, const KALP_SHAPE& shape, fast_Bezier* curves, int columns)
{
    // Cleared before the checks, so that an early return leaves operation_ready false whatever
    // pending still holds.
    for (auto& w : _working)
        w.reset();
    if (!operation_zone(zone))
        return false;
    const auto [start, end] = _state.range;
    if (!(start < end))
        return false;

    bool ok_whole = false, ok_repeated = false;
    auto whole = std::make_unique<Shape>(&shape, 0.0f, 1.0f, &ok_whole);
    auto repeated = std::make_unique<Shape>(&shape, 0.0f, 1.0f, &ok_repeated);
    // The piece comes from a copy cut at the block's ends: a segment crossing them would be lost.
    auto piece = part_between(shape, start, end, curves);
    // Checked before any of the state below changes, so a failed copy leaves the block and its
    // range as they were.
    if (!(ok_whole && ok_repeated && piece != nullptr))
        return false;
    // Must come before holed is copied from whole, so that the hole starts from a shape already
    // cut at the block's ends.
    if (zone == BlockZone::move)
        cut_at(*whole, start, end, curves);
    // For the other operations repeated stays an uncut copy of the shape, which a move uses to
    // restore the original.
    if (zone == BlockZone::repeat_left || zone == BlockZone::repeat_right)
    {
        repeat_block(*repeated, *piece, start, end, zone == BlockZone::repeat_right, curves);
        repeated->Repare_in_case_lot_of_point_mess(false);
    }
    auto holed = std::make_unique<Shape>(whole.get());
    Shape hole;
    hole.push_segment(new KALP_SHAPE_SEGMENT(0.0f, 0.0f, 0.5f, 0.5f, 1.0f, 0.0f));
    holed->insert_shape_STEP_no_repare(&hole, start, end, false);
    holed->Repare_in_case_lot_of_point_mess(false);

    // The order must match the names operation_step binds to this array.
    _working = { std::move(whole), std::move(repeated), std::move(piece), std::move(holed) };
    _state.pending = zone;
    _state.operation_range = _state.range;
    // The edge from which the first flash is measured: the one a repeat drags outwards.
    _state.anchor = zone == BlockZone::repeat_right ? end : start;
    make_grid(shape, columns);
    return true;
}

bool CurveBlockTool::operation_ready() const noexcept
{
    return _state.pending != BlockZone::free &&
           std::all_of(_working.begin(), _working.end(), [](const auto& w) { return w != nullptr; });
}

// Needs operation_ready to hold, because the operations dereference the working shapes unchecked.
// The distance is measured from the press, not from the last step.
void CurveBlockTool::operation_step(float moved, bool unsnapped, KALP_SHAPE& shape, fast_Bezier* curves)
{
    auto& [whole, repeated, piece, holed] = _working;
    const auto [op_start, op_end] = _state.operation_range;
    const float w = op_end - op_start;
    const auto snapped = [&](float v) { return unsnapped ? v : nearest_in(_grid, v); };
    // Replaces the whole content of the live shape. The cuts go into a temporary copy, so the
    // working shape stays usable for the next step; they put points at a and b before something is
    // inserted there.
    const auto rebuild_from = [&](const Shape& source, bool cut, float a, float b)
    {
        if (cut)
        {
            Shape copy(&source);
            cut_at(copy, a, b, curves);
            shape.insert_shape_STEP_no_repare(&copy, 0.0f, 1.0f, false);
        }
        else
            shape.insert_shape_STEP_no_repare(&source, 0.0f, 1.0f, false);
        shape.Repare_in_case_lot_of_point_mess(false);
    };
    const auto insert = [&](const Shape& source, float a, float b)
    {
        shape.insert_shape_STEP_no_repare(&source, a, b, false);
        shape.Repare_in_case_lot_of_point_mess(false);
    };
    // The part [a, b] of the repeated copy, put in the same place.
    const auto insert_repeated_part = [&](float a, float b)
    {
        if (const auto part = part_between(*repeated, a, b, curves))
            insert(*part, a, b);
    };

    float s = op_start, e = op_end;
    switch (_state.pending)
    {
        case BlockZone::move:
        case BlockZone::copy:
        {
            // Only the start snaps; the end follows at the block's width. The limit keeps the
            // block on the curve: 0.25 to 0.5 dragged by 0.75 stops at 0.75 to 1.
            s = std::clamp(snapped(op_start + moved), 0.0f, std::max(0.0f, 1.0f - w));
            e = std::clamp(s + w, 0.0f, 1.0f);
            // The start is where the last step left it, so there is nothing to rebuild.
            if (s == _state.range[0])
                break;
            if (_state.pending == BlockZone::move)
            {
                // Back at the origin the uncut copy is used, since whole and holed carry the extra
                // cuts of the move.
                if (s == op_start)
                    rebuild_from(*repeated, false, 0.0f, 0.0f);
                else
                {
                    rebuild_from(*holed, true, s, e);
                    insert(*piece, s, e);
                }
            }
            else
            {
                rebuild_from(*whole, s != op_start, s, e);
                if (s != op_start)
                    insert(*piece, s, e);
            }
            break;
        }
        case BlockZone::expand_left:
            s = std::clamp(snapped(op_start + moved), 0.0f, std::max(0.0f, op_end - 0.01f));
            // Growing covers the old block completely, so whole will do. Shrinking uncovers a
            // strip, which must come from holed or the old content would show there: 0.25 to 0.5
            // shrunk to start at 0.375 uncovers 0.25 to 0.375.
            rebuild_from(s <= op_start ? *whole : *holed, s != op_start, s, e);
            if (s != op_start)
                insert(*piece, s, e);
            break;
        case BlockZone::expand_right:
            s = std::clamp(op_start, 0.0f, 1.0f);
            // The inner minimum keeps the lower limit from exceeding 1 for a block that starts
            // beyond 0.99, since clamp needs ordered limits.
            e = std::clamp(snapped(op_end + moved), std::min(1.0f, op_start + 0.01f), 1.0f);
            rebuild_from(e >= op_end ? *whole : *holed, e != op_end, op_start, e);
            if (e != op_end)
                insert(*piece, s, e);
            break;
        case BlockZone::repeat_left:
            s = std::clamp(snapped(op_start + moved), 0.0f, op_start);
            // The repeats were laid out up to the curve's end when the operation was armed, so a
            // drag only reveals more or less of them and their content stays in place. Dragging
            // into the block reveals none.
            rebuild_from(*whole, s < op_start, op_start, s);
            if (s < op_start)
                insert_repeated_part(s, op_start);
            flash_repeat(s, false);
            break;
        case BlockZone::repeat_right:
            s = std::clamp(op_start, 0.0f, 1.0f);
            e = std::clamp(snapped(op_end + moved), op_end, 1.0f);
            rebuild_from(*whole, e > op_end, op_end, e);
            if (e > op_end)
                insert_repeated_part(op_end, e);
            flash_repeat(e, true);
            break;
        // These zones leave the shape alone; the range below returns to the one at the press.
        case BlockZone::free:
        case BlockZone::middle:
        case BlockZone::left_edge:
        case BlockZone::right_edge:
        case BlockZone::start_marker:
        case BlockZone::outside:
            break;
    }
    _state.range = { s, e };
}

// Example rightwards: with the block 0.25 to 0.5, sweeping from 0.5 to 0.625 flashes 0.25 to
// 0.375, and going on to 0.75 flashes 0.375 to 0.5.
void CurveBlockTool::flash_repeat(float edge, bool rightwards)
{
    const auto [op_start, op_end] = _state.operation_range;
    const float w = op_end - op_start;
    if (edge == _state.anchor || !(w > 0.0f))
        return;
    // Both edges brought into the block by whole block widths: the flash shows which part of the
    // block the swept range repeats.
    float from = _state.anchor, to = edge;
    if (rightwards)
    {
        from -= std::ceil((from - op_end) / w) * w;
        // A sweep that begins on a copy's boundary begins at the block's start, while one that
        // ends there ends at the block's end, so only from takes this extra step.
        if (from >= op_end)
            from -= w;
        to -= std::ceil((to - op_end) / w) * w;
    }
    else
    {
        from += std::ceil((op_start - from) / w) * w;
        if (from <= op_start)
            from += w;
        to += std::ceil((op_start - to) / w) * w;
    }
    _state.flashes[_state.next_flash] = { std::min(from, to), std::max(from, to), 1.0f };
    // The columns form a ring: once all 48 slots have been used, the oldest is overwritten.
    _state.next_flash = (_state.next_flash + 1) % flash_column_count;
    _state.anchor = edge;
}

// The block's range survives, and the working shapes stay allocated until the next
// prepare_operation; with pending free, operation_ready is false all the same.
void CurveBlockTool::end_block_editing() noexcept
{
    _state.zone = BlockZone::free;
    _state.pending = BlockZone::free;
    _state.operation_range = { 0.0f, 0.0f };
    _state.flashes = {};
}

// Uses the current range, so prepare_operation calls it before a drag changes that range; the grid
// then stays fixed while the block moves.
void CurveBlockTool::make_grid(const KALP_SHAPE& shape, int columns)
{
    make_block_grid(_grid, shape, columns, _state.range);
}

bool CurveBlockTool::advance_flashes(float dt) noexcept
{
    bool moved = false;
    // The compound assignment calls fall_fade for each column; a short-circuiting or would stop
    // fading the rest after the first one that moved.
    for (auto& column : _state.flashes)
        moved |= fall_fade(column.fade, 2.9f, dt);
    return moved;
}

// An armed operation is not ended here; end_operation does that.
void CurveBlockTool::end_gesture() noexcept
{
    _state.lock = MoveLock::undecided;
    _state.tilt = 0.0f;
    _state.start_drag = false;
}

} // namespace tessmar::editor
