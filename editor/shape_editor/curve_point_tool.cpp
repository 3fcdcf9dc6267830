/*
 * Turns a press, the drag steps after it, the release and a double-click into edits of the shape,
 * with the highlights kept in step. A press stores the shape's drag start, marks the held part in
 * the selection and, for a point, arms the hold; each drag step then asks that hold how much of
 * the movement reaches the shape. The index of a point inserted by a press on the line outlives
 * the press, so the release can tell the new point from an old one.
 */
#include "curve_point_tool.h"

#include "KALP_SHAPE.h"
#include "curve_pencil.h"
#include "shape_operations.h"

namespace tessmar::editor
{

// The index must name an existing segment, since it is dereferenced without a test.
void CurvePointTool::prepare_point_drag(int index, std::array<float, 2> at, uint32_t now_ms, const Canvas& canvas)
{
    auto& shape = *canvas.shape;
    shape.Drag_Start_X1(index, canvas.width, canvas.height);
    canvas.selection->hold(CurveSelection::Part::start_point, index);
    const auto* s = shape.segments[static_cast<size_t>(index)].get();
    _drag.press_point(now_ms, { s->x1, s->y1 }, at, canvas.width, canvas.height, canvas.columns, canvas.rows);
}

CurvePointTool::Press CurvePointTool::press(CurveHit hit, int index, std::array<float, 2> hit_point,
                                            std::array<float, 2> at, uint32_t now_ms, const Canvas& canvas)
{
    auto& shape = *canvas.shape;
    auto& selection = *canvas.selection;
    if (hit == CurveHit::line)
    {
        shape.insert_point_in_segment(index, hit_point[0], hit_point[1], true);
        // The new point is the start of the segment behind the split one: a press on segment 2
        // gives 3.
        _inserted = index + 1;
        // If the last segment's insertion added nothing, index + 1 would lie past the end of the
        // list, so no drag is prepared.
        if (_inserted < shape.get_segment_count())
            prepare_point_drag(_inserted, at, now_ms, canvas);
        selection.arm_rubber_band();
        return Press::inserted;
    }
    const auto& s = *shape.segments[static_cast<size_t>(index)];
    if (hit == CurveHit::start_point && (!canvas.block_mode || s.selected_start))
    {
        prepare_point_drag(index, at, now_ms, canvas);
        return Press::point;
    }
    if (hit == CurveHit::end_point && (!canvas.block_mode || s.selected_end))
    {
        shape.Drag_Start_X2(canvas.width, canvas.height);
        selection.hold(CurveSelection::Part::end_point, index);
        _drag.press_end(now_ms, at[0]);
        return Press::end_point;
    }
    if (hit == CurveHit::handle)
    {
        shape.Drag_Start_XC(index, canvas.width, canvas.height, canvas.hit_zoom);
        selection.hold(CurveSelection::Part::handle, index);
        return Press::handle;
    }
    return Press::none;
}

int CurvePointTool::drag_calls(const KALP_SHAPE& shape) noexcept
{
    // Integer division rounds down: 3 flags give 3 / 2 + 1 = 2 calls. With no flags it is still 1,
    // so an unselected point or handle moves too.
    int n = 0;
    for (const auto& s : shape.segments)
        if (s != nullptr)
            n += static_cast<int>(s->selected_start) + static_cast<int>(s->selected_end);
    return n / 2 + 1;
}

void CurvePointTool::drag_step(float x, float dx, float dy, float span, uint32_t now_ms, const Canvas& canvas, int gx,
                               int gy, std::array<float, 2> block)
{
    auto& shape = *canvas.shape;
    // Followed before the hold is read, so a reversal in this step already counts for this step's
    // movement.
    if (!canvas.block_mode)
        _drag.follow_shake(x, now_ms);
    float mx = dx, my = dy;
    // A handle follows the pointer from the first pixel. For a held point at span 1, a movement of
    // (5, 5) becomes (0, 5), or (0, 0) with several points selected.
    if (!CurvePencil::handle_dragged(shape) && _drag.held())
    {
        const auto held = _drag.held_movement(dx, dy, span, count_selected_points(shape).count > 1);
        mx = held[0];
        my = held[1];
    }
    const int calls = drag_calls(shape);
    for (int k = 0; k < calls; ++k)
        shape.Drag(mx, my, gx, gy, canvas.selection->shown(), block[0], block[1], 0.0f, 0.0f);
}

bool CurvePointTool::release(bool click, CurveHit hit, int index, KALP_SHAPE& shape, CurveSelection& selection)
{
    // The shape's drag flags must still be set here, so the caller has to clear them after this
    // call, not before.
    if (!shape.any_drag_flag())
        return false;
    selection.forget_hover();
    const int count = shape.get_segment_count();
    if (!click || hit != CurveHit::start_point || index < 0 || index >= count)
        return false;
    const auto* s = shape.segments[static_cast<size_t>(index)].get();
    // Click to erase: never the point this press inserted, nor a selected one.
    if (s != nullptr && !s->selected_start && index != _inserted)
    {
        shape.remove_point_X1(index);
        // The segment count tells whether the shape really gave up the point.
        _removed = shape.get_segment_count() < count;
    }
    _inserted = -1;
    return true;
}

void CurvePointTool::double_click(CurveHit hit, int index, KALP_SHAPE& shape, CurveSelection& selection)
{
    // Read before the switch, so the index must be in range whatever the hit is.
    auto* segment = shape.segments[static_cast<size_t>(index)].get();
    switch (hit)
    {
        case CurveHit::start_point:
            shape.link_unlink(index, true);
            if (segment->selected_start)
            {
                shape.remove_point_X1(index);
                // Every selected point but the first goes; a pass that removes nothing ends it.
                for (bool removed = true; removed;)
                {
                    removed = false;
                    // Starts at 1, so the start point of segment 0 stays even when selected.
                    for (int i = 1; i < shape.get_segment_count(); ++i)
                    {
                        const auto* s = shape.segments[static_cast<size_t>(i)].get();
                        if (s != nullptr && s->selected_start && shape.get_segment_count() > 1)
                        {
                            shape.remove_point_X1(i);
                            removed = true;
                            // The removal changed the list under the loop, so the scan begins
                            // again instead of going on with an old index.
                            break;
                        }
                    }
                }
            }
            selection.clear(shape);
            break;
        case CurveHit::handle:
            // The double-clicked handle is reset even when it is not among the selected ones.
            segment->c1 = segment->c2 = 0.5f;
            for (auto& s : shape.segments)
                if (s != nullptr && s->selected_handle)
                    s->c1 = s->c2 = 0.5f;
            break;
        case CurveHit::end_point:
            shape.link_unlink(index, false);
            break;
        case CurveHit::none:
        case CurveHit::line:
            break;
    }
}

} // namespace tessmar::editor
