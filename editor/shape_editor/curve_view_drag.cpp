// The curve view's drag step: what a pointer movement between press and release does to the shape.
// Every step recomputes its result from what the press stored, so a long drag never drifts. The
// block tool's operations, the point tool's drags and the pencil's strokes do their own part.
#include "KALP_SG_EDITOR_CURVE_VIEW.h"

#include "clamp01.h"
#include "curve_snap_grids.h"
#include "gui/gui_clock.h"

#include <algorithm>
#include <cmath>

namespace
{
using Shape = KALP_SHAPE;
using MoveLock = tessmar::editor::CurveBlockTool::MoveLock;
} // namespace

// Each step goes to the first taker in a fixed order: a ready block operation, a pencil stroke,
// the start marker, a drag flagged in the shape, then the rubber band or a block edge. dx and dy
// count from the press, not from the last step.
void KALP_SG_EDITOR_CURVE_VIEW::GL_mouseDrag(const juce::MouseEvent& e, float x, float y, float dx, float dy,
                                             float pressX, float pressY)
{
    pointer.line = false;
    const int gx = snap_to_grid ? grid_x_count() : 0;
    const int gy = snap_to_grid ? grid_y_count() : 0;
    // Posted ahead of the checks below, so the parent hears of a step even when it changes
    // nothing.
    post_to_parent(command_drag_step_begins);
    // A view of no size maps nothing; every division below is by its width or height.
    if (!(zoom.draw_w() > 0.0f && zoom.draw_h() > 0.0f) || editable_shape == nullptr)
        return;
    // A NaN would slip through the comparisons and clamps below, and converting it to int in the
    // rubber band's snapping is undefined.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(dx) || !std::isfinite(dy))
        return;

    if (block.operation_ready())
    {
        block.operation_step(dx / zoom.draw_w(), tessmar::gui::GuiClock::modifiers().isShiftDown(), *editable_shape,
                             curves);
        return;
    }
    if (pencil.stroking())
    {
        pencil.drag_step(x, y, dx, dy, gx, gy, e.mods.isLeftButtonDown(), pencil_canvas());
        return;
    }
    if (block.dragging_start_marker())
        start_offset_step(dx);
    else if (editable_shape->any_drag_flag())
    {
        // A handle dragged in block editing takes the point path, as the wide move is for selected
        // points.
        if (tools.block_mode() && !tessmar::editor::CurvePencil::handle_dragged(*editable_shape))
            block_wide_move_step(x, y, dx, dy);
        else
            point_drag_step(x, dx, dy, gx, gy);
        point_tool.moved_on(dx);
    }
    else if (selection.ranging())
        rubber_band_step(x, y, dx, pressX, pressY);
}

float KALP_SG_EDITOR_CURVE_VIEW::snapped_to(const juce::Array<float>& list, float v) const
{
    // Holding Shift turns the snapping off for as long as it is down.
    return tessmar::gui::GuiClock::modifiers().isShiftDown() ? v : tessmar::editor::nearest_in(list, v);
}

void KALP_SG_EDITOR_CURVE_VIEW::start_offset_step(float dx)
{
    const float v = block.start_at_press() + dx / zoom.draw_w();
    // The grid covers 0..1 while the offset may be negative, so a negative value is snapped one
    // period higher and moved back: -0.3 becomes 0.7, snaps to 0.75 if that is the nearest entry,
    // and gives -0.25.
    const float snapped = v >= 0.0f ? snapped_to(select_grid, v) : snapped_to(select_grid, v + 1.0f) - 1.0f;
    // Without snapping nothing else bounds the value: -1.2 with Shift down ends at -1.
    editable_shape->ST = std::clamp(snapped, -1.0f, 1.0f);
}

void KALP_SG_EDITOR_CURVE_VIEW::point_drag_step(float x, float dx, float dy, int gx, int gy)
{
    if (!tools.block_mode())
        set_hover_code(Help::grid_snap);
    point_tool.drag_step(x, dx, dy, zoom.span(), tessmar::gui::GuiClock::now_ms(), point_canvas(), gx, gy,
                         block.range());
}

// The selected points move together in block editing: the first few pixels decide between a
// horizontal move and a vertical one, which the sideways travel then tilts.
void KALP_SG_EDITOR_CURVE_VIEW::block_wide_move_step(float x, float y, float dx, float dy)
{
    Shape& shape = *editable_shape;
    const int calls = tessmar::editor::CurvePointTool::drag_calls(shape);
    const auto [r0, r1] = block.range();
    const auto drag = [&](float mx, float my, float t, int times)
    {
        // Grid counts of 0 leave the movement as given, since the locked cases below have already
        // snapped it.
        for (int k = 0; k < times; ++k)
            shape.Drag(mx, my, 0, 0, selection.shown(), r0, r1, t, 0.0f);
    };
    const bool zoomed = !zoom.shows_whole();
    const auto& held = point_tool.drag();
    auto& p = pointer;
    switch (block.move_lock())
    {
        case MoveLock::undecided:
            set_hover_code(Help::choose_move_mode);
            p.vertical_guide = p.tilted_guide = true;
            // The larger axis moves and the other stays 0; a tie counts as vertical. The lock
            // falls once the lead exceeds 4 pixels: (9, 3) locks horizontal, (6, 3) stays
            // undecided. A lock set here takes effect from the next step.
            if (std::abs(dy) < std::abs(dx))
            {
                drag(dx, 0.0f, 0.0f, 1);
                if (std::abs(dx) - std::abs(dy) > 4.0f)
                    block.lock_move(MoveLock::horizontal);
            }
            else
            {
                drag(0.0f, dy, 0.0f, calls);
                if (std::abs(dy) - std::abs(dx) > 4.0f)
                    block.lock_move(MoveLock::vertical);
            }
            break;
        case MoveLock::horizontal:
        {
            set_hover_code(Help::horizontal_move);
            p.vertical_guide = true;
            p.tilted_guide = false;
            // Snaps the pointer's place and measures from the pressed point, so that point itself
            // lands on the grid line: with a width of 800, a pressed x of 210 and a nearest entry
            // of 0.5, the movement is 400 - 210 = 190.
            const float mx =
                snap_to_grid
                    ? zoom.draw_w() * tessmar::editor::nearest_in(held.x_snap(), std::max(0.0f, x / zoom.draw_w())) -
                          held.pressed_point()[0]
                    : dx;
            drag(mx, 0.0f, 0.0f, calls);
            break;
        }
        case MoveLock::vertical:
        {
            set_hover_code(Help::vertical_move);
            p.vertical_guide = false;
            p.tilted_guide = true;
            // A dead zone around no tilt, so a vertical move need not be perfectly straight.
            float a = 13.0f * dx;
            // Subtracting the threshold makes the tilt grow from 0 instead of jumping: 17 pixels
            // give 221 and no tilt, 20 pixels give 260 - 230.5 = 29.5.
            a = a > 230.5f ? a - 230.5f : (a < -230.5f ? a + 230.5f : 0.0f);
            if (zoomed)
                a /= zoom.span();
            const float t = -a / zoom.draw_w();
            // Squares the tilt but keeps its sign, so small travel tilts finely: -0.05 becomes
            // -0.0025.
            block.set_tilt(t * std::abs(t));
            // The grid runs upward and the pointer's y downward, hence the two flips. With a
            // height of 400, y = 100 is 0.75 up; if that is an entry it maps back to 100, and a
            // pressed y of 180 gives a movement of -80.
            const float my =
                snap_to_grid
                    ? zoom.draw_h() *
                              (1.0f - tessmar::editor::nearest_in(held.y_snap(), 1.0f - clamp01(y / zoom.draw_h()))) -
                          held.pressed_point()[1]
                    : dy;
            drag(0.0f, my, zoomed ? block.tilt() / zoom.span() : block.tilt(), calls);
            break;
        }
    }
    // Read after the drag, so the position is where the grabbed point ended up. The shape may have
    // no grabbed point, or an index that no longer fits.
    const int g = shape.grabbed_index;
    if (g >= 0 && g < shape.get_segment_count() && shape.segments[static_cast<size_t>(g)] != nullptr)
    {
        const auto& s = *shape.segments[static_cast<size_t>(g)];
        p.position = shape.grabbed_end ? std::array<float, 2> { s.x2, s.y2 } : std::array<float, 2> { s.x1, s.y1 };
    }
}

void KALP_SG_EDITOR_CURVE_VIEW::rubber_band_step(float x, float y, float dx, float pressX, float pressY)
{
    const bool block_mode = tools.block_mode();
    if (selection.left_edge_grabbed() || selection.right_edge_grabbed())
        setMouseCursor(juce::MouseCursor::IBeamCursor);
    else if (!block_mode)
        setMouseCursor(juce::MouseCursor::CrosshairCursor);
    // dx is scaled by the zoom span, so the threshold is too: 7 pixels on screen at any zoom.
    // Until then the selection and the block range stay as they were.
    if (!(std::abs(dx) > 7.0f * zoom.span()))
        return;
    selection.show_rubber_band();
    const int n = grid_x_count();
    // Block ends on the selection grid; a grid of a few entries puts them on the X grid instead.
    const auto block_snap = [&](float v)
    {
        // Rounds to the nearest of n columns, whatever Shift says: 0.4 with 16 columns is 6.4, so
        // column 6 and 0.375.
        if (select_grid.size() < 5)
            return static_cast<float>(std::clamp(static_cast<int>(v * static_cast<float>(n) + 0.5f), 0, n)) /
                   static_cast<float>(n);
        return clamp01(snapped_to(select_grid, v));
    };
    const float w = zoom.draw_w(), h = zoom.draw_h();
    auto range = block.range();
    // The height reaches slightly beyond 0..1, so points lying exactly on the top or bottom fall
    // inside the area.
    float x0 = 0.0f, y0 = -0.0002f, x1 = 0.0f, y1 = 1.0002f;
    if (selection.rubber_band())
    {
        x0 = pressX / w;
        x1 = x / w;
        if (block_mode)
        {
            x0 = block_snap(x0);
            x1 = block_snap(x1);
            // Sorted, because the band may be drawn leftwards: from 0.6 to 0.2 gives the range 0.2
            // to 0.6.
            range = { std::min(x0, x1), std::max(x0, x1) };
        }
        else
        {
            y0 = pressY / h;
            y1 = y / h;
        }
    }
    else if (selection.right_edge_grabbed())
    {
        x0 = range[0];
        x1 = block_snap(x / w);
        // An edge dragged onto or past the opposite one keeps its last valid place, so the range
        // never turns around or shrinks to nothing here.
        if (x1 <= x0)
            x1 = range[1];
        else
            range[1] = x1;
    }
    else
    {
        x1 = range[1];
        x0 = block_snap(x / w);
        if (x0 >= x1)
            x0 = range[0];
        else
            range[0] = x0;
    }
    block.set_range(range);
    selection.set_rubber_band_area(juce::Rectangle<float>::leftTopRightBottom(std::min(x0, x1), std::min(y0, y1),
                                                                              std::max(x0, x1), std::max(y0, y1)));
    const bool keep = !block_mode && tessmar::gui::GuiClock::modifiers().isShiftDown();
    Shape& shape = *editable_shape;
    // Every step selects afresh, so points the band has left drop out again; with Shift outside
    // block editing the earlier selection stays.
    if (!keep)
        selection.clear(shape);
    const auto& area = selection.rubber_band_area();
    // Both ends may snap to the same line; the area is then empty and no point is selected.
    if (area.getWidth() > 0.0f && area.getHeight() > 0.0f)
        shape.Selection_Point_Select(&area, !block_mode, keep, false);
    selection.set_shown(true);
    // Needed for the Shift case, where clear did not run and so did not raise the flag.
    selection.animate();
}
