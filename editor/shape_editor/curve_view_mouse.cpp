// The curve view's pointer handling outside the drag step: hover help and cursors, the press that
// arms a gesture, the release and double-click that end it, the block tool's zones, the start
// marker's menu, the zoom bar, the zoom button and the wheel. Message thread only.
#include "KALP_SG_EDITOR_CURVE_GL.h"

#include "gui_command_ids.h"

#include "clamp01.h"
#include "gui/gui_clock.h"
#include "widgets/popup_menu.h"

#include <algorithm>
#include <cmath>

namespace
{
using Shape = KALP_SHAPE;

bool finite(juce::Point<float> p) noexcept
{
    return std::isfinite(p.x) && std::isfinite(p.y);
}

float start_marker_x(const Shape& shape) noexcept
{
    const float st = std::isfinite(shape.ST) ? shape.ST : 0.0f;
    return st < 0.0f ? st + 1.0f : st;
}

juce::MouseCursor zone_cursor(int zone)
{
    switch (zone)
    {
        case 0:
            return juce::MouseCursor::IBeamCursor;
        case 2:
        case 3:
            return juce::MouseCursor::DraggingHandCursor;
        case 5:
        case 6:
        case 7:
        case 8:
        case 9:
        case 10:
            return juce::MouseCursor::LeftRightResizeCursor;
        case 11:
            return juce::MouseCursor::PointingHandCursor;
        default:
            return juce::MouseCursor::NormalCursor;
    }
}

// Help codes of the zones; -1 leaves the code as it is.
int zone_code(int zone) noexcept
{
    switch (zone)
    {
        case 0:
            return 7;
        case 2:
            return 12;
        case 3:
            return 13;
        case 5:
            return 14;
        case 6:
            return 15;
        case 7:
            return 16;
        case 8:
            return 17;
        case 9:
            return 18;
        case 10:
            return 19;
        case 11:
            return 20;
        default:
            return -1;
    }
}
} // namespace

// ---- mapping and small steps --------------------------------------------------------------------

std::array<float, 2> KALP_SG_EDITOR_CURVE_GL::curve_position(juce::Point<float> p) const noexcept
{
    const auto W = static_cast<float>(std::max(1, getWidth()));
    const auto H = static_cast<float>(std::max(1, getHeight()));
    return zoom.curve_at(p.x, p.y, W, H);
}

juce::Rectangle<float> KALP_SG_EDITOR_CURVE_GL::zoom_thumb() const noexcept
{
    return zoom_bar.thumb(zoom);
}

int KALP_SG_EDITOR_CURVE_GL::hit_test(float x, float y)
{
    float hx = 0.0f, hy = 0.0f;
    int index = -1;
    const float w = std::round(zoom.draw_w * zoom.inv_span);
    const float h = std::round(zoom.draw_h);
    hit_kind = editable_shape->get_X_Y_From_shape(x, y, w, h, &hx, &hy, &index, curves, block_mode, zoom.hit_zoom());
    hit_index = index;
    hit_point = { hx, hy };
    return hit_kind;
}

void KALP_SG_EDITOR_CURVE_GL::set_hover_code(int code)
{
    if (code == hover_code)
        return;
    hover_code = code;
    post_to_parent(command_hover_code);
}

void KALP_SG_EDITOR_CURVE_GL::take_undo_snapshot()
{
    undo_history.AddPrevValue(new KALP_SHAPE(editable_shape.get()));
    post_to_parent(GuiCommand::undo_snapshot_taken);
}

void KALP_SG_EDITOR_CURVE_GL::clear_selection() noexcept
{
    editable_shape->clear_selection();
    selection.animation = true;
}

void KALP_SG_EDITOR_CURVE_GL::refresh_visualiser_window()
{
    if (zoom.target != visualiser_window)
    {
        visualiser_window = zoom.target;
        VISUALIZER_Update_States();
    }
}

void KALP_SG_EDITOR_CURVE_GL::zoom_out_now()
{
    zoom.on = false;
    zoom.animation_trigger = 1.0f;
    update_mapping();
}

void KALP_SG_EDITOR_CURVE_GL::zoom_in_at(float c)
{
    zoom.open_at(c);
    refresh_visualiser_window();
}

// ---- block zones --------------------------------------------------------------------------------

int KALP_SG_EDITOR_CURVE_GL::block_zone_at(float x, float y) const noexcept
{
    const float scale = zoom.position >= 1.0f ? zoom.span : 1.0f;
    const float w = 0.00918f * scale;
    const float h = 0.03f * scale;
    const float g = 0.04f * scale;
    if (y < 0.0f)
    {
        const float st = start_marker_x(*editable_shape);
        return st - 2.2f * w <= x && x < st + 1.8f * w && y >= -0.5f ? 11 : 12;
    }
    if (y > 1.0f || x < 0.0f || x > 1.0f)
        return 12;
    const auto [bs, be] = block_range;
    if (bs == 0.0f && be == 0.0f)
        return 0;
    const float pad = be - bs < scale / 14.0f ? 0.02f * scale : 0.0f;
    if (y < 0.1f || y > 0.9f)
    {
        const bool top = y < 0.1f;
        if (std::abs(x - (bs - h)) < g)
            return top ? 6 : 7;
        if (std::abs(x - (be + h)) < g)
            return top ? 9 : 10;
    }
    if (std::abs(x - (bs - pad)) < h)
        return 5;
    if (std::abs(x - (be + pad)) < h)
        return 8;
    if (x <= bs || x >= be || (bs == 0.0f && be == 1.0f))
        return 0;
    if (std::abs(y - 0.125f) < 0.1f)
        return 3;
    if (std::abs(y - 0.875f) < 0.1f)
        return 2;
    if (std::abs(y - 0.5f) < 0.1f)
        return 4;
    return 0;
}

// ---- hover --------------------------------------------------------------------------------------

void KALP_SG_EDITOR_CURVE_GL::mouseEnter(const juce::MouseEvent& e)
{
    mouseMove(e);
    pointer_outside = false;
}

void KALP_SG_EDITOR_CURVE_GL::mouseExit(const juce::MouseEvent&)
{
    caption_target = -1;
    if (caption_fade > 0.0f)
        repaint();
    zoom_bar.hover.on_bar = false;
    zoom_bar.hover.beside_thumb = false;
    pencil.preview_cell = { 0.0f, 0.0f };
    pointer_outside = true;
}

void KALP_SG_EDITOR_CURVE_GL::mouseMove(const juce::MouseEvent& e)
{
    const auto p = e.position;
    if (editable_shape == nullptr || !finite(p))
        return;

    // The zoom button and the zoom bar take the pointer first.
    const bool on_button = zoom_bar.on_button(p);
    const bool on_bar = zoom_bar.on_bar(p);
    if (on_button != zoom_bar.hover.button_lit)
    {
        zoom_bar.hover.button_lit = on_button;
        caption_target = on_button ? 47 : -1;
        if (on_button)
        {
            set_hover_code(21);
            shown_caption = 47;
        }
        repaint();
        return;
    }
    if (on_bar != zoom_bar.hover.on_bar)
    {
        zoom_bar.hover.on_bar = on_bar;
        repaint();
        return;
    }
    if (on_bar && zoom.current != std::array<float, 2> { 0.0f, 1.0f })
    {
        zoom_bar.hover.on_thumb = zoom_thumb().contains(p);
        zoom_bar.hover.beside_thumb = !zoom_bar.hover.on_thumb;
        if (zoom_bar.hover.beside_thumb && zoom_bar.area.getWidth() > 0.0f)
            zoom_bar.hover.bar_cursor = clamp01((p.x - zoom_bar.area.getX()) / zoom_bar.area.getWidth());
        repaint();
    }

    const auto [x, y] = curve_position(p);
    if (multi_shape_edit != 0)
    {
        multi_shape_edit = 0;
        mark_all_layers_dirty();
    }
    const std::array<float, 2> at { x * zoom.draw_w, y * zoom.draw_h };
    if (at[0] != press_position[0] && at[1] != press_position[1])
        point_removed = false;
    vertical_guide = tilted_guide = false;
    pointer_position = { x, 1.0f - y };
    mouse_x = x;

    if (pencil.armed || pencil.stroke)
    {
        set_hover_code(3);
        if (tool >= tool_line_pencil && tool <= tool_step_pencil && hit_test(x, y) == 0)
        {
            const int n = grid_x_count();
            const int column = tessmar::editor::CurvePencil::column_of(clamp01(x), 1.0f, n);
            pencil.preview_cell = { static_cast<float>(column) / static_cast<float>(n),
                                    static_cast<float>(column + 1) / static_cast<float>(n) };
            selection.hover_handle[0] = -1;
        }
        return;
    }

    const int kind = hit_test(x, y);
    const int index = hit_index;
    selected_point_hover = false;
    if (!block_mode)
        setMouseCursor(kind == 1 ? juce::MouseCursor::CrosshairCursor : juce::MouseCursor::NormalCursor);
    const int count = editable_shape->get_segment_count();
    const auto* segment =
        index >= 0 && index < count ? editable_shape->segments[static_cast<size_t>(index)].get() : nullptr;
    // The code is posted once, after the zone had its say.
    int code = hover_code;
    bool on_point = false;
    if (kind == 1 && !block_mode)
    {
        code = 4;
    }
    else if ((kind == 2 || kind == 4) && segment != nullptr)
    {
        const bool own = kind == 2 ? segment->selected_start : segment->selected_end;
        if (!block_mode)
        {
            on_point = true;
            vertical_guide = tilted_guide = true;
            pointer_position = hit_point;
            code = segment->selected_start || segment->selected_handle || segment->selected_end ? 1 : 0;
            if (own)
                selected_point_hover = true;
            else
                selection.hover(kind == 2 ? 0 : 1, index);
        }
        else if (own)
        {
            on_point = true;
            pointer_position = hit_point;
            if (block_range[0] <= hit_point[0] && hit_point[0] <= block_range[1])
            {
                vertical_guide = tilted_guide = true;
                code = 8;
                selected_point_hover = true;
            }
        }
    }
    else if (kind == 3 && segment != nullptr)
    {
        code = 6;
        if (!segment->selected_handle)
            selection.hover(2, index);
    }
    if (!on_point && (kind == 0 || block_mode))
    {
        code = 5;
        pencil.preview_cell = { 0.0f, 0.0f };
        selection.hover(-1, -1);
    }

    if (block_mode)
    {
        block_zone = block_zone_at(x, y);
        if (on_point)
        {
            setMouseCursor(juce::MouseCursor::PointingHandCursor);
        }
        else
        {
            pointer_line = false;
            if (block_zone != 4)
                setMouseCursor(zone_cursor(block_zone));
            if (const int z = zone_code(block_zone); z >= 0)
                code = z;
            if ((block_zone == 0 || block_zone == 12) && !e.mods.isShiftDown())
                pointer_position[0] = nearest_in(select_grid, x);
            if (block_zone == 0)
            {
                pointer_line = true;
                drag_distance = pointer_position[0] * static_cast<float>(grid_x_count());
                post_to_parent(command_show_drag_distance);
            }
            else
            {
                post_to_parent(command_hide_drag_distance);
            }
        }
    }
    set_hover_code(code);
}

// Which: 0 start point, 1 end point, 2 handle, -1 none; the other hovered indices reset.
// ---- press --------------------------------------------------------------------------------------

void KALP_SG_EDITOR_CURVE_GL::start_zoom_bar_drag(juce::Point<float> p)
{
    if (zoom_bar.press(p, zoom, curve_position(p)[0]) == tessmar::editor::CurveZoomBar::Press::button)
        zoom_out_now();
}

void KALP_SG_EDITOR_CURVE_GL::arm_block_selection()
{
    selection.rubber_band = true;
    Generate_Move_All_Select_Grid(true);
}

void KALP_SG_EDITOR_CURVE_GL::prepare_point_drag(int index, float press_x, float press_y)
{
    editable_shape->Drag_Start_X1(index, zoom.draw_w, zoom.draw_h);
    selection.hold(0, index);
    const auto* s = editable_shape->segments[static_cast<size_t>(index)].get();
    point_drag.press_point(tessmar::gui::GuiClock::now_ms(), { s->x1, s->y1 }, { press_x, press_y }, zoom.draw_w,
                           zoom.draw_h, grid_x_count(), grid_y_count());
}

void KALP_SG_EDITOR_CURVE_GL::mouseDown(const juce::MouseEvent& e)
{
    const auto p = e.position;
    if (editable_shape == nullptr || !finite(p))
        return;

    if (zoom_bar.on_bar(p))
    {
        zoom.auto_close = false;
        if (!zoom.on)
        {
            if (zoom_bar.on_button(p))
            {
                zoom.on = true;
                zoom.target = { 0.45f, 0.55f };
                zoom.animation_trigger = 1.0f;
                refresh_visualiser_window();
            }
        }
        else
        {
            start_zoom_bar_drag(p);
            if (zoom_bar.hover.thumb_drag || zoom_bar.hover.grab_drag)
                return;
        }
    }

    const auto [x, y] = curve_position(p);
    const std::array<float, 2> at { x * zoom.draw_w, y * zoom.draw_h };
    if (at[0] != press_position[0] && at[1] != press_position[1])
        point_removed = false;
    press_position = at;
    mouse_x = x;
    point_drag.pointer_pressed(at[0]);

    if (pencil.armed)
    {
        take_undo_snapshot();
        pencil.stroke = true;
        pencil.last = at;
        clear_selection();
        block_mode = false;
        selection.rubber_band = selection.rubber_band_shown = false;
        selection.shown = false;
        if ((tool == tool_decay_pencil || tool == tool_attack_pencil) && hit_test(x, y) == 3 && hit_index >= 0 &&
            hit_index < editable_shape->get_segment_count())
            editable_shape->Drag_Start_XC(hit_index, zoom.draw_w, zoom.draw_h, zoom.hit_zoom());
        return;
    }

    int kind = hit_test(x, y);
    const int index = hit_index;
    const int count = editable_shape->get_segment_count();
    if (kind != 0 && (index < 0 || index >= count || editable_shape->segments[static_cast<size_t>(index)] == nullptr))
        return;
    if (block_mode)
        block_zone = block_zone_at(x, y);

    if (kind == 2 || kind == 3 || kind == 4)
    {
        take_undo_snapshot();
        const auto& s = *editable_shape->segments[static_cast<size_t>(index)];
        if (block_mode && block_zone == 0 && !(block_range[0] <= hit_point[0] && hit_point[0] <= block_range[1]))
        {
            arm_block_selection();
            return;
        }
        if (kind == 2 && (!block_mode || s.selected_start))
        {
            prepare_point_drag(index, at[0], at[1]);
        }
        else if (kind == 4 && (!block_mode || s.selected_end))
        {
            editable_shape->Drag_Start_X2(zoom.draw_w, zoom.draw_h);
            selection.hold(1, index);
            point_drag.press_end(tessmar::gui::GuiClock::now_ms(), at[0]);
        }
        else if (kind == 3)
        {
            editable_shape->Drag_Start_XC(index, zoom.draw_w, zoom.draw_h, zoom.hit_zoom());
            selection.hold(2, index);
        }
        else
        {
            // An unselected point under the block tool is no point.
            kind = 0;
        }
        if (kind != 0)
            return;
    }
    else if (kind == 1)
    {
        take_undo_snapshot();
        editable_shape->insert_point_in_segment(index, hit_point[0], hit_point[1], true);
        inserted_point = index + 1;
        if (inserted_point < editable_shape->get_segment_count())
            prepare_point_drag(inserted_point, at[0], at[1]);
        selection.rubber_band = true;
        setMouseCursor(juce::MouseCursor::NormalCursor);
        mark_edit_layers_dirty();
        return;
    }

    if (!block_mode)
    {
        selection.rubber_band = true;
        Generate_Move_All_Select_Grid(false);
        return;
    }
    const bool has_block = block_range[0] != 0.0f || block_range[1] != 0.0f;
    const int zone = block_zone;
    if (!has_block || zone == 0 || zone == 4 || zone == 11 || zone == 12)
    {
        arm_block_selection();
    }
    else if (zone == 2 || zone == 3)
    {
        take_undo_snapshot();
        prepare_block_operation(zone);
    }
    switch (zone)
    {
        case 5:
            selection.reselect_left = true;
            operation_anchor = block_range[1];
            break;
        case 8:
            selection.reselect_right = true;
            operation_anchor = block_range[0];
            break;
        case 11:
            take_undo_snapshot();
            set_start_drag = true;
            press_start_offset = editable_shape->ST;
            Generate_Move_All_Select_Grid(false);
            break;
        case 6:
        case 7:
        case 9:
        case 10:
            if (block_range[0] < block_range[1])
            {
                take_undo_snapshot();
                prepare_block_operation(zone);
            }
            break;
        default:
            break;
    }
}

// ---- drag ---------------------------------------------------------------------------------------

void KALP_SG_EDITOR_CURVE_GL::zoom_bar_drag(const juce::MouseEvent& e)
{
    zoom.auto_close = false;
    const auto W = static_cast<float>(std::max(1, getWidth()));
    zoom_bar.drag_to(e.position, e.mouseDownPosition, W, zoom);
    update_mapping();
    refresh_visualiser_window();
    zoom.animation_trigger = 1.0f;
    mark_all_layers_dirty();
    repaint();
}

void KALP_SG_EDITOR_CURVE_GL::mouseDrag(const juce::MouseEvent& e)
{
    if (zoom_bar.hover.thumb_drag || zoom_bar.hover.grab_drag)
    {
        zoom_bar_drag(e);
        return;
    }
    if (editable_shape == nullptr || !finite(e.position))
        return;
    drag_step = true;
    const auto [x, y] = curve_position(e.position);
    const float dx = std::round(e.position.x - e.mouseDownPosition.x) * zoom.span;
    const float dy = std::round(e.position.y - e.mouseDownPosition.y);
    GL_mouseDrag(e, x * zoom.draw_w, y * zoom.draw_h, dx, dy, press_position[0], press_position[1]);
    mark_edit_layers_dirty();
    post_to_parent(command_drag_step);
    repaint();
}

// ---- release ------------------------------------------------------------------------------------

void KALP_SG_EDITOR_CURVE_GL::mouseUp(const juce::MouseEvent& e)
{
    if (zoom_bar.hover.grab_drag)
    {
        zoom_bar.hover.grab_drag = false;
        zoom.animation_trigger = 1.0f;
        return;
    }
    if (zoom_bar.hover.thumb_drag)
    {
        zoom_bar.hover.thumb_drag = false;
        zoom.animation_trigger = 1.0f;
    }
    else
    {
        repeat_counter = 0;
    }
    if (editable_shape == nullptr)
        return;
    if (drag_step)
        post_to_parent(command_hide_drag_distance);
    drag_step = false;

    const auto p = finite(e.position) ? e.position : e.mouseDownPosition;
    const auto [x, y] = curve_position(p);
    // Whatever the press armed ends with its release, whichever button it was.
    const auto end_gesture = [this]
    {
        direction_lock = 0;
        point_drag.snap_hold = 0;
        tilt = 0.0f;
        set_start_drag = selection.reselect_left = selection.reselect_right = false;
    };

    if (e.mods.isPopupMenu())
    {
        end_gesture();
        editable_shape->clear_drag_flags();
        selection.rubber_band = selection.rubber_band_shown = false;
        pending_operation = 0;
        if (block_mode && block_zone_at(x, y) == 11)
        {
            tessmar::gui::CustomPopupMenu menu;
            build_start_menu(menu, editable_shape->ST != 0.0f);
            menu.show_async(juce::PopupMenu::Options(),
                            [safe = juce::Component::SafePointer<KALP_SG_EDITOR_CURVE_GL>(this)](int id)
                            {
                                if (auto* view = safe.getComponent())
                                    view->start_menu_chosen(id);
                            });
            return;
        }
        pencil.stroke = false;
        post_to_parent(GuiCommand::toggle_block_tool);
        return;
    }

    press_position = { x * zoom.draw_w, y * zoom.draw_h };
    end_gesture();
    if (block_mode)
        Generate_Move_All_Select_Grid(false);
    post_to_parent(GuiCommand::curve_pointer_released);
    const bool click = !e.mouseWasDraggedSinceMouseDown();
    const int kind = click ? hit_test(x, y) : -1;
    const int count = editable_shape->get_segment_count();

    bool point_click = false;
    if (editable_shape->any_drag_flag())
    {
        selection.forget_hover();
        if (kind == 2 && hit_index >= 0 && hit_index < count)
        {
            point_click = true;
            const auto* s = editable_shape->segments[static_cast<size_t>(hit_index)].get();
            // Click to erase: never the point this press inserted, nor a selected one.
            if (s != nullptr && !s->selected_start && hit_index != inserted_point)
            {
                editable_shape->remove_point_X1(hit_index);
                point_removed = editable_shape->get_segment_count() < count;
            }
            inserted_point = -1;
        }
    }
    editable_shape->clear_drag_flags();
    editable_shape->Repare_in_case_lot_of_point_mess(false);

    if (!point_click)
    {
        if (block_mode)
        {
            if (pending_operation != 0)
            {
                selection.remembered = block_range;
                selection.rubber_band_area = { block_range[0], -0.01f, block_range[1] - block_range[0], 1.02f };
                clear_selection();
                if (block_range[0] < block_range[1])
                    editable_shape->Selection_Point_Select(&selection.rubber_band_area, false, false, false);
                selection.shown = true;
                pending_operation = 0;
            }
            if (!click)
            {
                float b0 = clamp01(selection.rubber_band_area.getX());
                float b1 = clamp01(selection.rubber_band_area.getRight());
                if (std::abs(b1 - b0) <= 0.001f)
                    b1 = b0;
                block_range = { b0, b1 };
                selection.remembered = block_range;
                direction_lock = 0;
                selection.shown = false;
                pencil.armed = false;
                tool = tool_block;
                Reselect();
            }
            else
            {
                block_range = selection.remembered = { 0.0f, 0.0f };
                selection.rubber_band_area = {};
                clear_selection();
                direction_lock = 0;
                selection.shown = false;
                pencil.armed = false;
                tool = tool_block;
                Generate_Move_All_Select_Grid(false);
            }
            post_to_parent(GuiCommand::block_tool_chosen);
        }
        else if (click && kind != 3)
        {
            clear_selection();
        }
        else if (!click && selection.ranging())
        {
            selection.remembered = { selection.rubber_band_area.getX(), selection.rubber_band_area.getRight() };
        }
    }

    selection.rubber_band = selection.rubber_band_shown = false;
    pencil.stroke = false;
    mark_edit_layers_dirty();
    post_to_parent(command_shape_drawn);
    repaint();
}

// ---- start marker menu --------------------------------------------------------------------------

void KALP_SG_EDITOR_CURVE_GL::build_start_menu(juce::PopupMenu& menu, bool enabled)
{
    menu.addItem(2, "Reset Start With Curve", enabled);
    menu.addSeparator();
    menu.addItem(1, "Reset Start (Without Curve Shifting)", enabled);
}

void KALP_SG_EDITOR_CURVE_GL::start_menu_chosen(int id)
{
    if ((id != 1 && id != 2) || editable_shape == nullptr)
        return;
    take_undo_snapshot();
    if (id == 2)
    {
        Global_Functions_Shift(editable_shape.get(), -editable_shape->ST);
        editable_shape->Repare_in_case_lot_of_point_mess(false);
        editable_shape->ST = 0.0f;
        mark_all_layers_dirty();
        post_to_parent(command_shape_drawn);
    }
    else
    {
        editable_shape->ST = 0.0f;
    }
    repaint();
}

// ---- double-click -------------------------------------------------------------------------------

void KALP_SG_EDITOR_CURVE_GL::mouseDoubleClick(const juce::MouseEvent& e)
{
    const auto p = e.position;
    if (editable_shape == nullptr || !finite(p))
        return;
    if (zoom.on && zoom_bar.on_bar(p))
    {
        zoom_out_now();
        if (pref_wheel_opens && zoom.auto_close)
        {
            zoom.auto_close = false;
            post_to_parent(GuiCommand::close_editor);
        }
        return;
    }
    if (e.mods.isPopupMenu())
        return;
    const auto [x, y] = curve_position(p);
    const auto finish = [this]
    {
        mark_all_layers_dirty();
        post_to_parent(command_shape_drawn);
        repaint();
    };
    // The release before this ended the stroke; a double-click with a pencil tool still belongs to it.
    if (pencil.armed || pencil.stroke)
    {
        if (tool == tool_decay_pencil || tool == tool_attack_pencil)
        {
            pencil.curvature = { 0.5f, 0.5f };
            PENCIL_Draw(static_cast<int>(x * zoom.draw_w), static_cast<int>(y * zoom.draw_h));
        }
        finish();
        return;
    }
    if (block_mode && p.y < zoom.draw_y0 && p.y >= zoom.draw_y0 - 100.0f &&
        std::abs(p.x - zoom_x(start_marker_x(*editable_shape))) <= zoom.draw_h / 25.0f)
    {
        editable_shape->ST = 0.0f;
        finish();
        return;
    }

    const int kind = hit_test(x, y);
    const int index = hit_index;
    const int count = editable_shape->get_segment_count();
    auto* segment =
        kind != 0 && index >= 0 && index < count ? editable_shape->segments[static_cast<size_t>(index)].get() : nullptr;
    if (kind == 0 && tool == tool_point && !point_removed)
    {
        const juce::Rectangle<float> all { 0.0f, 0.0f, 1.0002f, 1.0002f };
        editable_shape->Selection_Point_Select(&all, !block_mode, false, false);
        selection.shown = true;
        selection.animation = true;
    }
    else if (kind == 2 && segment != nullptr)
    {
        editable_shape->link_unlink(index, true);
        if (segment->selected_start)
        {
            editable_shape->remove_point_X1(index);
            // Every selected point but the first goes; a pass that removes nothing ends it.
            for (bool removed = true; removed;)
            {
                removed = false;
                for (int i = 1; i < editable_shape->get_segment_count(); ++i)
                {
                    const auto* s = editable_shape->segments[static_cast<size_t>(i)].get();
                    if (s != nullptr && s->selected_start && editable_shape->get_segment_count() > 1)
                    {
                        editable_shape->remove_point_X1(i);
                        removed = true;
                        break;
                    }
                }
            }
        }
        clear_selection();
    }
    else if (kind == 3 && segment != nullptr)
    {
        segment->c1 = segment->c2 = 0.5f;
        for (auto& s : editable_shape->segments)
            if (s != nullptr && s->selected_handle)
                s->c1 = s->c2 = 0.5f;
    }
    else if (kind == 4 && segment != nullptr)
    {
        editable_shape->link_unlink(index, false);
    }

    if (block_mode)
    {
        if (block_range[0] == 0.0f && block_range[1] == 0.0f)
        {
            block_range = selection.remembered = { 0.0f, 1.0f };
            selection.rubber_band_area = { 0.0f, -0.01f, 1.0f, 1.02f };
            const juce::Rectangle<float> all { -0.0001f, -0.0001f, 1.0002f, 1.0002f };
            editable_shape->Selection_Point_Select(&all, false, false, false);
        }
        else
        {
            block_range = { 0.0f, 0.0f };
            clear_selection();
        }
        selection.animation = true;
    }
    finish();
}

// ---- wheel --------------------------------------------------------------------------------------

void KALP_SG_EDITOR_CURVE_GL::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (!isVisible() || !std::isfinite(wheel.deltaX) || !std::isfinite(wheel.deltaY))
        return;
    const float sign = wheel.isReversed ? -1.0f : 1.0f;
    const float v = 4.0f * wheel.deltaY * sign;
    const auto& m = e.mods;
    const bool modifier = m.isShiftDown() || m.isCtrlDown() || m.isAltDown() || m.isCommandDown();

    if (zoom.position >= 1.0f)
    {
        const float u = modifier ? -v : 4.0f * wheel.deltaX * sign;
        const float q = u * -0.017f * zoom.span * 10.0f;
        if (zoom.slide(q))
        {
            update_mapping();
            refresh_visualiser_window();
            zoom.animation_trigger = 1.0f;
            mark_all_layers_dirty();
            repaint();
        }
    }

    if (!zoom.settled())
        return;
    if (!modifier)
        wheel_accumulator -= 0.17f * v;
    if (!std::isfinite(wheel_accumulator))
        wheel_accumulator = 0.5f;
    // Notch count kept to one step: the fraction stays, whole turns beyond it are dropped.
    bool in = false, out = false;
    if (wheel_accumulator > 1.0f)
    {
        wheel_accumulator -= std::floor(wheel_accumulator);
        (pref_invert_wheel ? out : in) = true;
    }
    else if (wheel_accumulator < 0.0f)
    {
        wheel_accumulator -= std::floor(wheel_accumulator);
        (pref_invert_wheel ? in : out) = true;
    }
    if (in && !zoom.on)
    {
        zoom_in_at(clamp01(curve_position(e.position)[0]));
        repaint();
    }
    else if (out && zoom.on)
    {
        zoom_out_now();
        if (pref_wheel_opens && zoom.auto_close)
        {
            zoom.auto_close = false;
            post_to_parent(GuiCommand::close_editor);
        }
        repaint();
    }
}
