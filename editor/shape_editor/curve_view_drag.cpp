// The curve view's drag step: what a pointer movement between press and release does to the shape.
// Every step recomputes its result from what the press stored, so a long drag never drifts.
#include "KALP_SG_EDITOR_CURVE_GL.h"

#include "clamp01.h"
#include "gui/gui_clock.h"
#include "shape_operations.h"

#include <algorithm>
#include <cmath>

namespace
{
using Shape = KALP_SHAPE;

// Selected point and end-point flags over all segments.
int selected_point_flags(const Shape& shape) noexcept
{
    int n = 0;
    for (const auto& s : shape.segments)
        if (s != nullptr)
            n += static_cast<int>(s->selected_start) + static_cast<int>(s->selected_end);
    return n;
}

bool any_handle_dragged(const Shape& shape) noexcept
{
    return std::any_of(shape.segments.begin(), shape.segments.end(),
                       [](const auto& s) { return s != nullptr && s->drag_handle; });
}

// The block's content repeated beside it up to 1 (rightwards) or down to 0, the repetition that
// reaches past the end cut there, keeping the part of the block that continues the copy before it.
void repeat_block(Shape& target, const Shape& piece, float start, float end, bool rightwards, fast_Bezier* curves)
{
    const float w = end - start;
    if (!(w > 0.0f))
        return;
    // Either end lies at 0 or 1 there: only the other one is cut.
    const auto part_of_piece = [&](float from, float to)
    { return tessmar::editor::part_between(piece, from, to, curves, true); };
    for (int k = 1;; ++k)
    {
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

float KALP_SG_EDITOR_CURVE_GL::nearest_in(const juce::Array<float>& list, float v) noexcept
{
    if (list.isEmpty())
        return 0.5f;
    float best = list.getUnchecked(0);
    float best_distance = std::abs(best - v);
    for (const float entry : list)
    {
        const float d = std::abs(entry - v);
        if (d < best_distance)
        {
            best = entry;
            best_distance = d;
        }
    }
    return best;
}

bool KALP_SG_EDITOR_CURVE_GL::prepare_block_operation(int zone)
{
    for (auto& w : working_shapes)
        w.reset();
    if (zone != 2 && zone != 3 && zone != 6 && zone != 7 && zone != 9 && zone != 10)
        return false;
    const Shape* shape = editable_shape.get();
    const auto [start, end] = block_range;
    if (shape == nullptr || !(start < end))
        return false;

    bool ok_whole = false, ok_repeated = false;
    auto whole = std::make_unique<Shape>(shape, 0.0f, 1.0f, &ok_whole);
    auto repeated = std::make_unique<Shape>(shape, 0.0f, 1.0f, &ok_repeated);
    // The piece comes from a copy cut at the block's ends: a segment crossing them would be lost.
    auto piece = tessmar::editor::part_between(*shape, start, end, curves);
    if (!(ok_whole && ok_repeated && piece != nullptr))
        return false;
    if (zone == 2)
        tessmar::editor::cut_at(*whole, start, end, curves);
    if (zone == 6 || zone == 9)
    {
        repeat_block(*repeated, *piece, start, end, zone == 9, curves);
        repeated->Repare_in_case_lot_of_point_mess(false);
    }
    auto holed = std::make_unique<Shape>(whole.get());
    Shape hole;
    hole.push_segment(new KALP_SHAPE_SEGMENT(0.0f, 0.0f, 0.5f, 0.5f, 1.0f, 0.0f));
    holed->insert_shape_STEP_no_repare(&hole, start, end, false);
    holed->Repare_in_case_lot_of_point_mess(false);

    working_shapes = { std::move(whole), std::move(repeated), std::move(piece), std::move(holed) };
    pending_operation = zone;
    operation_range = block_range;
    operation_anchor = zone == 9 ? end : start;
    Generate_Move_All_Block_Grid();
    return true;
}

void KALP_SG_EDITOR_CURVE_GL::GL_mouseDrag(const juce::MouseEvent& e, float x, float y, float dx, float dy,
                                           float pressX, float pressY)
{
    pointer_line = false;
    const int gx = snap_to_grid ? grid_x_count() : 0;
    const int gy = snap_to_grid ? grid_y_count() : 0;
    post_to_parent(command_drag_step_begins);
    // A view of no size maps nothing; every division below is by its width or height.
    if (!(zoom.draw_w > 0.0f && zoom.draw_h > 0.0f) || editable_shape == nullptr)
        return;
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(dx) || !std::isfinite(dy))
        return;

    if (pending_operation != 0 &&
        std::all_of(working_shapes.begin(), working_shapes.end(), [](const auto& w) { return w != nullptr; }))
    {
        block_operation_step(dx);
        return;
    }
    if (!pencil.stroke)
    {
        if (set_start_drag)
            start_offset_step(dx);
        else if (editable_shape->any_drag_flag())
        {
            if (block_mode && !any_handle_dragged(*editable_shape))
                block_wide_move_step(x, y, dx, dy);
            else
                point_drag_step(x, dx, dy, gx, gy);
            if (dx > 3.0f)
                inserted_point = -1;
        }
        else if (selection.ranging())
            rubber_band_step(x, y, dx, pressX, pressY);
        return;
    }
    if (tool < tool_line_pencil || tool > tool_step_pencil)
        return;
    if (any_handle_dragged(*editable_shape))
    {
        const auto [a, b] = editable_shape->Drag(dx, dy, gx, gy, false, 0.0f, 0.0f, 0.0f, 0.0f);
        if (a == pencil.curvature[0] && b == pencil.curvature[1])
            return;
        if (tool == tool_decay_pencil)
            pencil.curvature = { a, b };
        else if (tool == tool_attack_pencil)
            pencil.curvature = { 1.0f - a, 1.0f - b };
        return;
    }
    if (e.mods.isLeftButtonDown())
        PENCIL_Draw(static_cast<int>(x), static_cast<int>(y));
}

float KALP_SG_EDITOR_CURVE_GL::snapped_to(const juce::Array<float>& list, float v) const
{
    return tessmar::gui::GuiClock::modifiers().isShiftDown() ? v : nearest_in(list, v);
}

void KALP_SG_EDITOR_CURVE_GL::block_operation_step(float dx)
{
    auto& [whole, repeated, piece, holed] = working_shapes;
    Shape& shape = *editable_shape;
    const auto [op_start, op_end] = operation_range;
    const float w = op_end - op_start;
    const float moved = dx / zoom.draw_w;
    const auto rebuild_from = [&](const Shape& source, bool cut, float a, float b)
    {
        if (cut)
        {
            Shape copy(&source);
            tessmar::editor::cut_at(copy, a, b, curves);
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
        if (const auto part = tessmar::editor::part_between(*repeated, a, b, curves))
            insert(*part, a, b);
    };

    float s = op_start, e = op_end;
    switch (pending_operation)
    {
        case 2:
        case 3:
        {
            s = std::clamp(snapped_to(block_grid, op_start + moved), 0.0f, std::max(0.0f, 1.0f - w));
            e = std::clamp(s + w, 0.0f, 1.0f);
            if (s == block_range[0])
                break;
            if (pending_operation == 2)
            {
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
        case 7:
            s = std::clamp(snapped_to(block_grid, op_start + moved), 0.0f, std::max(0.0f, op_end - 0.01f));
            rebuild_from(s <= op_start ? *whole : *holed, s != op_start, s, e);
            if (s != op_start)
                insert(*piece, s, e);
            break;
        case 10:
            s = std::clamp(op_start, 0.0f, 1.0f);
            e = std::clamp(snapped_to(block_grid, op_end + moved), std::min(1.0f, op_start + 0.01f), 1.0f);
            rebuild_from(e >= op_end ? *whole : *holed, e != op_end, op_start, e);
            if (e != op_end)
                insert(*piece, s, e);
            break;
        case 6:
            s = std::clamp(snapped_to(block_grid, op_start + moved), 0.0f, op_start);
            rebuild_from(*whole, s < op_start, op_start, s);
            if (s < op_start)
                insert_repeated_part(s, op_start);
            flash_repeat(s, false);
            break;
        case 9:
            s = std::clamp(op_start, 0.0f, 1.0f);
            e = std::clamp(snapped_to(block_grid, op_end + moved), op_end, 1.0f);
            rebuild_from(*whole, e > op_end, op_end, e);
            if (e > op_end)
                insert_repeated_part(op_end, e);
            flash_repeat(e, true);
            break;
        default:
            break;
    }
    block_range = { s, e };
}

void KALP_SG_EDITOR_CURVE_GL::flash_repeat(float edge, bool rightwards)
{
    const auto [op_start, op_end] = operation_range;
    const float w = op_end - op_start;
    if (edge == operation_anchor || !(w > 0.0f))
        return;
    // Both edges brought into the block by whole block widths: the flash shows which part of the
    // block the swept range repeats.
    float from = operation_anchor, to = edge;
    if (rightwards)
    {
        from -= std::ceil((from - op_end) / w) * w;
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
    flash_slots[static_cast<size_t>(next_flash_slot)] = { std::min(from, to), std::max(from, to), 1.0f };
    next_flash_slot = (next_flash_slot + 1) % static_cast<int>(flash_slots.size());
    operation_anchor = edge;
}

void KALP_SG_EDITOR_CURVE_GL::start_offset_step(float dx)
{
    const float v = press_start_offset + dx / zoom.draw_w;
    const float snapped = v >= 0.0f ? snapped_to(select_grid, v) : snapped_to(select_grid, v + 1.0f) - 1.0f;
    editable_shape->ST = std::clamp(snapped, -1.0f, 1.0f);
}

void KALP_SG_EDITOR_CURVE_GL::point_drag_step(float x, float dx, float dy, int gx, int gy)
{
    Shape& shape = *editable_shape;
    if (!block_mode)
    {
        set_hover_code(2);
        point_drag.follow_shake(x, tessmar::gui::GuiClock::now_ms());
    }

    float mx = dx, my = dy;
    if (!any_handle_dragged(shape) && point_drag.held())
    {
        const auto held =
            point_drag.held_movement(dx, dy, zoom.span, tessmar::editor::count_selected_points(shape).count > 1);
        mx = held[0];
        my = held[1];
    }
    const int calls = selected_point_flags(shape) / 2 + 1;
    for (int k = 0; k < calls; ++k)
        shape.Drag(mx, my, gx, gy, selection.shown, block_range[0], block_range[1], 0.0f, 0.0f);
}

void KALP_SG_EDITOR_CURVE_GL::block_wide_move_step(float x, float y, float dx, float dy)
{
    Shape& shape = *editable_shape;
    const int calls = selected_point_flags(shape) / 2 + 1;
    const auto drag = [&](float mx, float my, float t, int times)
    {
        for (int k = 0; k < times; ++k)
            shape.Drag(mx, my, 0, 0, selection.shown, block_range[0], block_range[1], t, 0.0f);
    };
    const bool zoomed = zoom.current[0] != 0.0f || zoom.current[1] != 1.0f;
    if (direction_lock == 0)
    {
        set_hover_code(9);
        vertical_guide = tilted_guide = true;
        if (std::abs(dy) < std::abs(dx))
        {
            drag(dx, 0.0f, 0.0f, 1);
            if (std::abs(dx) - std::abs(dy) > 4.0f)
                direction_lock = 1;
        }
        else
        {
            drag(0.0f, dy, 0.0f, calls);
            if (std::abs(dy) - std::abs(dx) > 4.0f)
                direction_lock = 2;
        }
    }
    else if (direction_lock == 1)
    {
        set_hover_code(11);
        vertical_guide = true;
        tilted_guide = false;
        const float mx = snap_to_grid ? zoom.draw_w * nearest_in(point_drag.x_snap, std::max(0.0f, x / zoom.draw_w)) -
                                            point_drag.pressed_point[0]
                                      : dx;
        drag(mx, 0.0f, 0.0f, calls);
    }
    else
    {
        set_hover_code(10);
        vertical_guide = false;
        tilted_guide = true;
        // A dead zone around no tilt, so a vertical move need not be perfectly straight.
        float a = 13.0f * dx;
        a = a > 230.5f ? a - 230.5f : (a < -230.5f ? a + 230.5f : 0.0f);
        if (zoomed)
            a /= zoom.span;
        const float t = -a / zoom.draw_w;
        tilt = t * std::abs(t);
        const float my = snap_to_grid
                             ? zoom.draw_h * (1.0f - nearest_in(point_drag.y_snap, 1.0f - clamp01(y / zoom.draw_h))) -
                                   point_drag.pressed_point[1]
                             : dy;
        drag(0.0f, my, zoomed ? tilt / zoom.span : tilt, calls);
    }
    const int g = shape.grabbed_index;
    if (g >= 0 && g < shape.get_segment_count() && shape.segments[static_cast<size_t>(g)] != nullptr)
    {
        const auto& s = *shape.segments[static_cast<size_t>(g)];
        pointer_position =
            shape.grabbed_end ? std::array<float, 2> { s.x2, s.y2 } : std::array<float, 2> { s.x1, s.y1 };
    }
}

void KALP_SG_EDITOR_CURVE_GL::rubber_band_step(float x, float y, float dx, float pressX, float pressY)
{
    if (selection.reselect_left || selection.reselect_right)
        setMouseCursor(juce::MouseCursor::IBeamCursor);
    else if (!block_mode)
        setMouseCursor(juce::MouseCursor::CrosshairCursor);
    if (!(std::abs(dx) > 7.0f * zoom.span))
        return;
    selection.rubber_band_shown = true;
    const int n = grid_x_count();
    // Block ends on the selection grid; a grid of a few entries puts them on the X grid instead.
    const auto block_snap = [&](float v)
    {
        if (select_grid.size() < 5)
            return static_cast<float>(std::clamp(static_cast<int>(v * static_cast<float>(n) + 0.5f), 0, n)) /
                   static_cast<float>(n);
        return clamp01(snapped_to(select_grid, v));
    };
    float x0 = 0.0f, y0 = -0.0002f, x1 = 0.0f, y1 = 1.0002f;
    if (selection.rubber_band)
    {
        x0 = pressX / zoom.draw_w;
        x1 = x / zoom.draw_w;
        if (block_mode)
        {
            x0 = block_snap(x0);
            x1 = block_snap(x1);
            block_range = { std::min(x0, x1), std::max(x0, x1) };
        }
        else
        {
            y0 = pressY / zoom.draw_h;
            y1 = y / zoom.draw_h;
        }
    }
    else if (selection.reselect_right)
    {
        x0 = block_range[0];
        x1 = block_snap(x / zoom.draw_w);
        if (x1 <= x0)
            x1 = block_range[1];
        else
            block_range[1] = x1;
    }
    else
    {
        x1 = block_range[1];
        x0 = block_snap(x / zoom.draw_w);
        if (x0 >= x1)
            x0 = block_range[0];
        else
            block_range[0] = x0;
    }
    selection.rubber_band_area = juce::Rectangle<float>::leftTopRightBottom(std::min(x0, x1), std::min(y0, y1),
                                                                            std::max(x0, x1), std::max(y0, y1));
    const bool keep = !block_mode && tessmar::gui::GuiClock::modifiers().isShiftDown();
    Shape& shape = *editable_shape;
    if (!keep)
        clear_selection();
    if (selection.rubber_band_area.getWidth() > 0.0f && selection.rubber_band_area.getHeight() > 0.0f)
        shape.Selection_Point_Select(&selection.rubber_band_area, !block_mode, keep, false);
    selection.shown = true;
    selection.animation = true;
}
