// The curve view's pointer handling outside the drag step: hover help and cursors, the press that
// arms a gesture, the release and double-click that end it, the start marker's menu, the zoom bar,
// the zoom button and the wheel. The point tool, the pencil and the block tool do their own part of
// each; this file decides which of them a pointer event reaches. Message thread only.
#include "KALP_SG_EDITOR_CURVE_VIEW.h"

#include "gui_command_ids.h"

#include "clamp01.h"
#include "curve_snap_grids.h"
#include "gui/gui_clock.h"
#include "widgets/popup_menu.h"

#include <algorithm>
#include <cmath>

namespace
{
using Shape = KALP_SHAPE;
using tessmar::editor::BlockZone;
using tessmar::editor::CurveHit;
using Help = tessmar::editor::CurveHelp;

// Guards the event handlers below: a pointer position with a NaN or infinite coordinate is
// rejected before it reaches the curve mapping or the stored pointer state.
bool finite(juce::Point<float> p) noexcept
{
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// The start offset as a position on the curve. A negative ST wraps by one, so -0.25 lands at 0.75,
// and a NaN or infinite ST counts as 0.
float start_marker_x(const Shape& shape) noexcept
{
    const float st = std::isfinite(shape.ST) ? shape.ST : 0.0f;
    return st < 0.0f ? st + 1.0f : st;
}

juce::MouseCursor zone_cursor(BlockZone zone)
{
    switch (zone)
    {
        case BlockZone::free:
            return juce::MouseCursor::IBeamCursor;
        case BlockZone::move:
        case BlockZone::copy:
            return juce::MouseCursor::DraggingHandCursor;
        case BlockZone::left_edge:
        case BlockZone::repeat_left:
        case BlockZone::expand_left:
        case BlockZone::right_edge:
        case BlockZone::repeat_right:
        case BlockZone::expand_right:
            return juce::MouseCursor::LeftRightResizeCursor;
        case BlockZone::start_marker:
            return juce::MouseCursor::PointingHandCursor;
        // These two zones share the normal cursor. hover_block_zone does not ask for a cursor in
        // the middle zone, so there the previous one stays.
        case BlockZone::middle:
        case BlockZone::outside:
            break;
    }
    return juce::MouseCursor::NormalCursor;
}

// The help of a zone; none leaves the code as it is.
Help zone_help(BlockZone zone) noexcept
{
    switch (zone)
    {
        case BlockZone::free:
            return Help::select_block;
        case BlockZone::move:
            return Help::move_block;
        case BlockZone::copy:
            return Help::copy_block;
        case BlockZone::left_edge:
            return Help::reselect_left;
        case BlockZone::repeat_left:
            return Help::repeat_left;
        case BlockZone::expand_left:
            return Help::expand_left;
        case BlockZone::right_edge:
            return Help::reselect_right;
        case BlockZone::repeat_right:
            return Help::repeat_right;
        case BlockZone::expand_right:
            return Help::expand_right;
        case BlockZone::start_marker:
            return Help::set_start;
        case BlockZone::middle:
        case BlockZone::outside:
            break;
    }
    return Help::none;
}

// The part of its segment a hit on a point or a handle found.
tessmar::editor::CurveSelection::Part part_of(CurveHit kind) noexcept
{
    using Part = tessmar::editor::CurveSelection::Part;
    // Whatever is not a start or end point becomes the handle, so callers have to sort out line
    // and none hits first, as hover_curve does with its branches.
    return kind == CurveHit::start_point ? Part::start_point
           : kind == CurveHit::end_point ? Part::end_point
                                         : Part::handle;
}
} // namespace

// ---- mapping and small steps --------------------------------------------------------------------

std::array<float, 2> KALP_SG_EDITOR_CURVE_VIEW::curve_position(juce::Point<float> p) const noexcept
{
    // Width and height are held at 1 or more, so a view that has no size yet does not hand
    // curve_at a zero extent.
    const auto W = static_cast<float>(std::max(1, getWidth()));
    const auto H = static_cast<float>(std::max(1, getHeight()));
    return zoom.curve_at(p.x, p.y, W, H);
}

juce::Rectangle<float> KALP_SG_EDITOR_CURVE_VIEW::zoom_thumb() const noexcept
{
    return zoom_bar.thumb(zoom);
}

// Takes a position in curve coordinates, as curve_position gives it. The shape's lookup fills the
// point and the segment index through pointers and returns a number that is cast straight to
// CurveHit, so the two sets of values must stay in step. Needs a non-null editable_shape.
KALP_SG_EDITOR_CURVE_VIEW::Hit KALP_SG_EDITOR_CURVE_VIEW::hit_test(float x, float y) const
{
    Hit hit;
    const float w = std::round(zoom.draw_w() * zoom.inv_span());
    const float h = std::round(zoom.draw_h());
    hit.kind = static_cast<CurveHit>(editable_shape->get_X_Y_From_shape(
        x, y, w, h, &hit.point[0], &hit.point[1], &hit.index, curves, tools.block_mode(), zoom.hit_zoom()));
    return hit;
}

// Null for an index outside the segment list, and also when the slot itself holds no segment, so
// callers test the result before using it. The shape itself must exist.
KALP_SHAPE_SEGMENT* KALP_SG_EDITOR_CURVE_VIEW::segment_of(const Hit& hit) const noexcept
{
    const int count = editable_shape->get_segment_count();
    return hit.index >= 0 && hit.index < count ? editable_shape->segments[static_cast<size_t>(hit.index)].get()
                                               : nullptr;
}

// The parent hears about a code when it changes. Mouse moves that find the same help again post
// nothing.
void KALP_SG_EDITOR_CURVE_VIEW::set_hover_code(Help code)
{
    if (code == pointer.hover_code)
        return;
    pointer.hover_code = code;
    post_to_parent(command_hover_code);
}

// Call this before changing the shape: the history receives a new KALP_SHAPE built from the shape
// as it stands at this moment, and that is the state an undo can go back to.
void KALP_SG_EDITOR_CURVE_VIEW::take_undo_snapshot()
{
    undo_history.AddPrevValue(new KALP_SHAPE(editable_shape.get()));
    post_to_parent(GuiCommand::undo_snapshot_taken);
}

// The window is closed first, because update_mapping has to work from the new zoom state.
void KALP_SG_EDITOR_CURVE_VIEW::zoom_out_now()
{
    zoom.close();
    update_mapping();
}

void KALP_SG_EDITOR_CURVE_VIEW::zoom_in_at(float c)
{
    zoom.open_at(c);
    refresh_visualiser_window();
}

// The engine opened the zoom with the editor: closing the zoom closes the editor too, once.
void KALP_SG_EDITOR_CURVE_VIEW::close_editor_with_zoom()
{
    if (wheel.opens && zoom.auto_close())
    {
        zoom.stop_auto_close();
        post_to_parent(GuiCommand::close_editor);
    }
}

// ---- block zones --------------------------------------------------------------------------------

KALP_SG_EDITOR_CURVE_VIEW::BlockZone KALP_SG_EDITOR_CURVE_VIEW::block_zone_at(float x, float y) const noexcept
{
    // The zoom's span scales the zone test once the zoom position has reached 1. Below that, while
    // closed or still opening, the scale stays 1.
    const float scale = zoom.position() >= 1.0f ? zoom.span() : 1.0f;
    return block.zone_at(x, y, scale, start_marker_x(*editable_shape));
}

// ---- hover --------------------------------------------------------------------------------------

void KALP_SG_EDITOR_CURVE_VIEW::mouseEnter(const juce::MouseEvent& e)
{
    // Entering is treated as a first move, so help and cursor are right at once. The outside flag
    // is cleared here and not in mouseMove, which can return early.
    mouseMove(e);
    pointer.outside = false;
}

void KALP_SG_EDITOR_CURVE_VIEW::mouseExit(const juce::MouseEvent&)
{
    // Leaving lets the caption go, and a repaint is needed just while some of it still shows. The
    // pencil's column preview is dropped too, as no further move would clear it.
    overlay.leave_caption();
    if (overlay.caption_fade() > 0.0f)
        repaint();
    zoom_bar.pointer_left();
    pencil.clear_preview();
    pointer.outside = true;
}

// True means the move is used up and mouseMove stops. False lets the curve's own hover run as
// well, which is also the case when the pointer merely travels along the bar and the bar follows
// it.
bool KALP_SG_EDITOR_CURVE_VIEW::hover_zoom_bar(juce::Point<float> p)
{
    const bool on_button = zoom_bar.on_button(p);
    if (zoom_bar.light_button(on_button))
    {
        if (on_button)
        {
            set_hover_code(Help::zoom);
            overlay.point_at_caption(tessmar::editor::CurveOverlayState::caption_zoom);
        }
        else
        {
            overlay.leave_caption();
        }
        repaint();
        return true;
    }
    const bool on_bar = zoom_bar.on_bar(p);
    if (zoom_bar.point_at_bar(on_bar))
    {
        repaint();
        return true;
    }
    // With the whole curve in view there is no smaller window for the bar to follow.
    if (on_bar && !zoom.shows_whole())
    {
        zoom_bar.follow_pointer(p, zoom_thumb());
        repaint();
    }
    return false;
}

// A pencil shows the column it would draw into.
void KALP_SG_EDITOR_CURVE_VIEW::hover_pencil(float x, float y)
{
    set_hover_code(Help::draw);
    // The help code is set in either case. The column preview is left alone when the tool is no
    // pencil in this sense or the pointer is on a part of the curve.
    if (!tools.pencil() || hit_test(x, y).kind != CurveHit::none)
        return;
    const int n = grid_x_count();
    // The column's edges are fractions of the grid: with 16 columns, column 4 previews 0.25 to
    // 0.3125. Clamping x first keeps a pointer beside the drawing from asking for a column far
    // outside.
    const int column = tessmar::editor::CurvePencil::column_of(clamp01(x), 1.0f, n);
    pencil.preview(
        { static_cast<float>(column) / static_cast<float>(n), static_cast<float>(column + 1) / static_cast<float>(n) });
    selection.unhover_handle();
}

// What the pointer is on: the line, a point or a handle; returns the help code for it.
KALP_SG_EDITOR_CURVE_VIEW::Help KALP_SG_EDITOR_CURVE_VIEW::hover_curve(const Hit& hit, Help code, bool& on_point)
{
    // Starts from the code passed in and returns it unchanged when no branch picks another.
    // on_point is an output that hover_block_zone uses to let a point win over the zone beneath
    // it.
    const bool block_mode = tools.block_mode();
    const auto* segment = segment_of(hit);
    on_point = false;
    if (hit.kind == CurveHit::line && !block_mode)
    {
        code = Help::add_point;
    }
    else if ((hit.kind == CurveHit::start_point || hit.kind == CurveHit::end_point) && segment != nullptr)
    {
        // Whether the very end under the pointer is selected. This decides between the
        // selected-point highlight and a plain hover, while the help text below asks whether any
        // part of the segment is selected.
        const bool own = hit.kind == CurveHit::start_point ? segment->selected_start : segment->selected_end;
        if (!block_mode)
        {
            on_point = true;
            pointer.vertical_guide = pointer.tilted_guide = true;
            pointer.position = hit.point;
            code = segment->selected_start || segment->selected_handle || segment->selected_end ? Help::drag_selection
                                                                                                : Help::drag_points;
            if (own)
                pointer.selected_point_hover = true;
            else
                selection.hover(part_of(hit.kind), hit.index);
        }
        else if (own)
        {
            on_point = true;
            pointer.position = hit.point;
            const auto& r = block.range();
            // In block editing a selected point offers the global move when it lies within the
            // block, both ends included. For a block from 0.25 to 0.5, a point at exactly 0.5
            // still counts.
            if (r[0] <= hit.point[0] && hit.point[0] <= r[1])
            {
                pointer.vertical_guide = pointer.tilted_guide = true;
                code = Help::global_move;
                pointer.selected_point_hover = true;
            }
        }
    }
    else if (hit.kind == CurveHit::handle && segment != nullptr)
    {
        code = Help::drag_handle;
        if (!segment->selected_handle)
            selection.hover(part_of(hit.kind), hit.index);
    }
    // Block editing comes through here for lines, handles and unselected points too, so a code or
    // hover set just above is replaced by the selection help and no hover. hover_block_zone may
    // then put the zone's own help in its place.
    if (!on_point && (hit.kind == CurveHit::none || block_mode))
    {
        code = Help::select_points;
        pencil.clear_preview();
        selection.hover(tessmar::editor::CurveSelection::Part::none, -1);
    }
    return code;
}

// The block tool's zone under the pointer: its cursor, its help, and beside the block the line a
// press would start a new block at (on the selection grid unless Shift is held).
KALP_SG_EDITOR_CURVE_VIEW::Help KALP_SG_EDITOR_CURVE_VIEW::hover_block_zone(const juce::MouseEvent& e, float x, float y,
                                                                            bool on_point, Help code)
{
    // The zone is stored in the block tool as well as used here, so the tool knows it between
    // events.
    const BlockZone zone = block_zone_at(x, y);
    block.set_zone(zone);
    // A point on offer outranks the zone: the hand cursor and the code from hover_curve stand, and
    // the new-block line is not touched.
    if (on_point)
    {
        setMouseCursor(juce::MouseCursor::PointingHandCursor);
        return code;
    }
    // Turned off first and on again just for the free zone, so the line disappears as soon as the
    // pointer moves onto the block.
    pointer.line = false;
    if (zone != BlockZone::middle)
        setMouseCursor(zone_cursor(zone));
    // A zone without help of its own keeps the code hover_curve chose.
    if (const Help z = zone_help(zone); z != Help::none)
        code = z;
    // mouseMove has already stored the raw x, so holding Shift simply leaves that unsnapped value
    // in place.
    if ((zone == BlockZone::free || zone == BlockZone::outside) && !e.mods.isShiftDown())
        pointer.position[0] = tessmar::editor::nearest_in(select_grid, x);
    if (zone == BlockZone::free)
    {
        pointer.line = true;
        // The distance is counted in grid columns: a position of 0.25 on a grid of 16 reads 4.
        pointer.drag_distance = pointer.position[0] * static_cast<float>(grid_x_count());
        post_to_parent(command_show_drag_distance);
    }
    else
    {
        post_to_parent(command_hide_drag_distance);
    }
    return code;
}

// Zoom controls come first, then an active pencil, then the curve, then the block zone. The order
// matters, since an earlier stage that takes the pointer returns and leaves the hover state of the
// later ones as it was.
void KALP_SG_EDITOR_CURVE_VIEW::mouseMove(const juce::MouseEvent& e)
{
    const auto p = e.position;
    if (editable_shape == nullptr || !finite(p))
        return;
    // The zoom button and the zoom bar take the pointer first.
    if (hover_zoom_bar(p))
        return;

    const auto [x, y] = curve_position(p);
    // Moving over the view returns to editing a single shape. The painters choose points and
    // handles by this value, so the cached layers have to be marked or they would keep showing the
    // earlier mode.
    if (multi_shape_edit != 0)
    {
        multi_shape_edit = 0;
        mark_all_layers_dirty();
    }
    // Scaled by the drawing size to the same units as press_position, so the two can be compared
    // directly.
    const std::array<float, 2> at { x * zoom.draw_w(), y * zoom.draw_h() };
    if (at[0] != pointer.press_position[0] && at[1] != pointer.press_position[1])
        point_tool.forget_removal();
    // Guides are cleared on each move that gets this far, and hover_curve switches them on again
    // while a point is under the pointer.
    pointer.vertical_guide = pointer.tilted_guide = false;
    // The vertical axis is flipped for the stored position: a y of 0.25 is kept as 0.75.
    // hover_curve replaces the pair with the exact point when one is hit.
    pointer.position = { x, 1.0f - y };
    pointer.curve_x = x;

    // An armed or drawing pencil skips the rest, so no point guides or block cursors appear while
    // drawing.
    if (pencil.armed() || pencil.stroking())
    {
        hover_pencil(x, y);
        return;
    }

    const Hit hit = hit_test(x, y);
    pointer.selected_point_hover = false;
    // In block editing the cursor is left to hover_block_zone, which knows the zone.
    if (!tools.block_mode())
        setMouseCursor(hit.kind == CurveHit::line ? juce::MouseCursor::CrosshairCursor
                                                  : juce::MouseCursor::NormalCursor);
    // The code is posted once, after the zone had its say.
    bool on_point = false;
    Help code = hover_curve(hit, pointer.hover_code, on_point);
    if (tools.block_mode())
        code = hover_block_zone(e, x, y, on_point, code);
    set_hover_code(code);
}

// ---- press --------------------------------------------------------------------------------------

bool KALP_SG_EDITOR_CURVE_VIEW::press_zoom_bar(juce::Point<float> p)
{
    // True when the bar has taken the press and mouseDown should stop. A press on the bar also
    // ends the automatic closing, because the user has now taken hold of the zoom.
    if (!zoom_bar.on_bar(p))
        return false;
    zoom.stop_auto_close();
    if (!zoom.on())
    {
        if (zoom_bar.on_button(p))
        {
            // Opens on the middle tenth of the curve, from 0.45 to 0.55.
            zoom.open_to({ 0.45f, 0.55f });
            refresh_visualiser_window();
        }
        return false;
    }
    // The bar tells a press on its button, which zooms out, from one that begins a drag. The
    // result then depends on whether a drag is under way.
    if (zoom_bar.press(p, zoom, curve_position(p)[0]) == tessmar::editor::CurveZoomBar::Press::button)
        zoom_out_now();
    return zoom_bar.dragging();
}

void KALP_SG_EDITOR_CURVE_VIEW::arm_block_selection()
{
    selection.arm_rubber_band();
    Generate_Move_All_Select_Grid(true);
}

// The snapshot comes before the stroke can alter the shape. Block mode is switched off before
// hit_test, which passes that mode on to the shape's lookup.
void KALP_SG_EDITOR_CURVE_VIEW::press_pencil(float x, float y, std::array<float, 2> at)
{
    take_undo_snapshot();
    tools.set_block_mode(false);
    // -1 stands for no handle. A handle is looked for with the template pencil alone, so other
    // pencils start a stroke even when pressed on one.
    int handle = -1;
    if (tools.template_pencil())
        if (const Hit hit = hit_test(x, y); hit.kind == CurveHit::handle)
            handle = hit.index;
    pencil.press(at, pencil_canvas(), selection, handle, zoom.hit_zoom());
}

// A press on a point, a handle or the line; false when it falls through to the rubber band or the
// block tool.
bool KALP_SG_EDITOR_CURVE_VIEW::press_curve(Hit hit, std::array<float, 2> at)
{
    using Press = tessmar::editor::CurvePointTool::Press;
    // Returning before the snapshot keeps a press on empty space from adding an undo step here.
    if (hit.kind == CurveHit::none)
        return false;
    take_undo_snapshot();
    if (hit.kind != CurveHit::line)
    {
        // The block's range counts with both ends, matching the test in hover_curve.
        const auto& r = block.range();
        // In block editing a press beside the block starts a new one, even on a point.
        if (tools.block_mode() && block.zone() == BlockZone::free && !(r[0] <= hit.point[0] && hit.point[0] <= r[1]))
        {
            arm_block_selection();
            return true;
        }
    }
    // The point tool decides what the press means. An insertion has already changed the shape, so
    // its layers are marked at once, without waiting for a drag. A result of none hands the press
    // on to mouseDown's later steps.
    const Press press =
        point_tool.press(hit.kind, hit.index, hit.point, at, tessmar::gui::GuiClock::now_ms(), point_canvas());
    if (press == Press::inserted)
    {
        setMouseCursor(juce::MouseCursor::NormalCursor);
        mark_edit_layers_dirty();
    }
    return press != Press::none;
}

// A press in block editing: the zone under the pointer decides what the drag does.
void KALP_SG_EDITOR_CURVE_VIEW::press_block()
{
    // Uses the zone that mouseDown stored just before, so that call must come first. The first
    // choice below arms a new selection or readies a move or copy; the switch then adds what
    // edges, the start marker, repeat and expand need.
    const BlockZone zone = block.zone();
    // Without a block, whatever the zone says, the press starts a new selection.
    if (!block.has_block() || zone == BlockZone::free || zone == BlockZone::middle || zone == BlockZone::start_marker ||
        zone == BlockZone::outside)
    {
        arm_block_selection();
    }
    else if (zone == BlockZone::move || zone == BlockZone::copy)
    {
        take_undo_snapshot();
        prepare_block_operation(zone);
    }
    switch (zone)
    {
        case BlockZone::left_edge:
            selection.grab_left_edge();
            // The opposite end becomes the anchor: taking the left edge of a block from 0.25 to
            // 0.5 holds 0.5 in place. The right edge mirrors this with the range's first value.
            block.anchor_at(block.range()[1]);
            break;
        case BlockZone::right_edge:
            selection.grab_right_edge();
            block.anchor_at(block.range()[0]);
            break;
        case BlockZone::start_marker:
            // This zone has already passed through arm_block_selection above. Here the undo copy
            // is taken before the marker moves, and the drag is given the current ST to start
            // from.
            take_undo_snapshot();
            block.start_marker_drag(editable_shape->ST);
            Generate_Move_All_Select_Grid(false);
            break;
        case BlockZone::repeat_left:
        case BlockZone::expand_left:
        case BlockZone::repeat_right:
        case BlockZone::expand_right:
            // Repeating or expanding needs a block with some width. For an empty range neither an
            // undo step nor an operation is made.
            if (block.range()[0] < block.range()[1])
            {
                take_undo_snapshot();
                prepare_block_operation(zone);
            }
            break;
        case BlockZone::free:
        case BlockZone::move:
        case BlockZone::copy:
        case BlockZone::middle:
        case BlockZone::outside:
            break;
    }
}

bool KALP_SG_EDITOR_CURVE_VIEW::prepare_block_operation(BlockZone zone)
{
    return block.prepare_operation(zone, *editable_shape, curves, grid_x_count());
}

// Offers the press in turn to the zoom bar, the pencil, the curve and last the rubber band or
// block tool, stopping at the first that takes it. The press position is stored after the bar has
// declined, and mouseDrag later passes it to the drag step.
void KALP_SG_EDITOR_CURVE_VIEW::mouseDown(const juce::MouseEvent& e)
{
    const auto p = e.position;
    if (editable_shape == nullptr || !finite(p))
        return;
    if (press_zoom_bar(p))
        return;

    const auto [x, y] = curve_position(p);
    const std::array<float, 2> at { x * zoom.draw_w(), y * zoom.draw_h() };
    if (at[0] != pointer.press_position[0] && at[1] != pointer.press_position[1])
        point_tool.forget_removal();
    pointer.press_position = at;
    pointer.curve_x = x;
    point_tool.pointer_pressed(at[0]);

    if (pencil.armed())
    {
        press_pencil(x, y, at);
        return;
    }

    const Hit hit = hit_test(x, y);
    // A hit whose index leads to no segment ends the press here, so the tools below are not given
    // an index without a segment behind it.
    if (hit.kind != CurveHit::none && segment_of(hit) == nullptr)
        return;
    // Must come before press_curve and press_block, since both read the stored zone.
    if (tools.block_mode())
        block.set_zone(block_zone_at(x, y));
    if (press_curve(hit, at))
        return;
    if (!tools.block_mode())
    {
        selection.arm_rubber_band();
        Generate_Move_All_Select_Grid(false);
        return;
    }
    press_block();
}

// ---- drag ---------------------------------------------------------------------------------------

void KALP_SG_EDITOR_CURVE_VIEW::zoom_bar_drag(const juce::MouseEvent& e)
{
    // The bar moves the window first; the mapping is then brought up to date, and all layers are
    // marked because a new window shifts everything drawn in them.
    zoom.stop_auto_close();
    const auto W = static_cast<float>(std::max(1, getWidth()));
    zoom_bar.drag_to(e.position, e.mouseDownPosition, W, zoom);
    update_mapping();
    refresh_visualiser_window();
    zoom.retrigger();
    mark_all_layers_dirty();
    repaint();
}

void KALP_SG_EDITOR_CURVE_VIEW::mouseDrag(const juce::MouseEvent& e)
{
    // Checked before the shape, so a drag of the zoom bar works even when there is no shape to
    // edit.
    if (zoom_bar.dragging())
    {
        zoom_bar_drag(e);
        return;
    }
    if (editable_shape == nullptr || !finite(e.position))
        return;
    // Remembered so that the release knows a drag distance may be showing and has to be hidden.
    pointer.drag_step = true;
    const auto [x, y] = curve_position(e.position);
    // Whole pixels since the press, with the horizontal part scaled by the visible span: at a span
    // of 0.1, a drag of 100 pixels counts as 10. The zoom window is horizontal, so dy is not
    // scaled.
    const float dx = std::round(e.position.x - e.mouseDownPosition.x) * zoom.span();
    const float dy = std::round(e.position.y - e.mouseDownPosition.y);
    GL_mouseDrag(e, x * zoom.draw_w(), y * zoom.draw_h(), dx, dy, pointer.press_position[0], pointer.press_position[1]);
    mark_edit_layers_dirty();
    post_to_parent(command_drag_step);
    repaint();
}

// ---- release ------------------------------------------------------------------------------------

// Whatever the press armed ends with its release, whichever button it was.
void KALP_SG_EDITOR_CURVE_VIEW::end_gesture()
{
    block.end_gesture();
    point_tool.end_gesture();
    selection.release_edges();
}

// A right release: on the start marker in block editing its menu opens, anywhere else the block
// tool toggles.
void KALP_SG_EDITOR_CURVE_VIEW::release_popup(float x, float y)
{
    // The gesture, drag flags, rubber band and block operation are all ended before the menu
    // opens. The menu answers later, and nothing may stay armed in the meantime.
    end_gesture();
    editable_shape->clear_drag_flags();
    selection.stop_rubber_band();
    block.end_operation();
    if (tools.block_mode() && block_zone_at(x, y) == BlockZone::start_marker)
    {
        tessmar::gui::CustomPopupMenu menu;
        // With ST at 0 there is nothing to reset, so both items are shown disabled.
        build_start_menu(menu, editable_shape->ST != 0.0f);
        menu.show_async(juce::PopupMenu::Options(),
                        [safe = juce::Component::SafePointer<KALP_SG_EDITOR_CURVE_VIEW>(this)](int id)
                        {
                            // The view may be deleted while the menu is open. The safe pointer
                            // then gives null and the choice is dropped.
                            if (auto* view = safe.getComponent())
                                view->start_menu_chosen(id);
                        });
        return;
    }
    pencil.release();
    post_to_parent(GuiCommand::toggle_block_tool);
}

// The release of a block gesture: an operation's block is selected as it ended; a drag made the
// block, a click dropped it. Either way the block tool is the tool again.
void KALP_SG_EDITOR_CURVE_VIEW::release_block(bool click)
{
    // A pending zone other than free means a block operation was under way. Its resulting range is
    // copied first, then written to the remembered selection and the rubber band, which the drag
    // branch below reads back.
    if (block.pending() != BlockZone::free)
    {
        const auto r = block.range();
        selection.remember(r);
        // The band runs from -0.01 to 1.01 in height, so points lying exactly at 0 or 1 are inside
        // it.
        selection.set_rubber_band_area({ r[0], -0.01f, r[1] - r[0], 1.02f });
        selection.clear(*editable_shape);
        if (r[0] < r[1])
            editable_shape->Selection_Point_Select(&selection.rubber_band_area(), false, false, false);
        selection.set_shown(true);
        block.end_operation();
    }
    if (!click)
    {
        // The block is taken from the rubber band and cut to the curve: a band from -0.1 to 0.3
        // gives a block from 0 to 0.3.
        const auto& area = selection.rubber_band_area();
        float b0 = clamp01(area.getX());
        float b1 = clamp01(area.getRight());
        // A band no wider than 0.001 collapses to an empty range: 0.5 to 0.5005 becomes 0.5 to
        // 0.5.
        if (std::abs(b1 - b0) <= 0.001f)
            b1 = b0;
        block.set_range({ b0, b1 });
        selection.remember(block.range());
    }
    else
    {
        // A click without a drag empties the range, the remembered selection, the band and the
        // point selection together, so that none of them still describes the old block.
        block.set_range({ 0.0f, 0.0f });
        selection.remember({ 0.0f, 0.0f });
        selection.set_rubber_band_area({});
        selection.clear(*editable_shape);
    }
    block.lock_move(tessmar::editor::CurveBlockTool::MoveLock::undecided);
    selection.set_shown(false);
    pencil.disarm();
    tools.choose(Tool::block);
    if (!click)
        Reselect();
    else
        Generate_Move_All_Select_Grid(false);
    post_to_parent(GuiCommand::block_tool_chosen);
}

void KALP_SG_EDITOR_CURVE_VIEW::mouseUp(const juce::MouseEvent& e)
{
    using Press = tessmar::editor::CurveZoomBar::Press;
    // The zoom bar is released first. A grab ends the event here, whereas after a thumb press the
    // rest of the release still runs.
    const Press dragged = zoom_bar.release();
    if (dragged == Press::grab)
    {
        zoom.retrigger();
        return;
    }
    if (dragged == Press::thumb)
        zoom.retrigger();
    else
        repeat.counter = 0;
    if (editable_shape == nullptr)
        return;
    if (pointer.drag_step)
        post_to_parent(command_hide_drag_distance);
    pointer.drag_step = false;

    // A release without a usable position is handled as if it happened where the button went down.
    const auto p = finite(e.position) ? e.position : e.mouseDownPosition;
    const auto [x, y] = curve_position(p);
    if (e.mods.isPopupMenu())
    {
        release_popup(x, y);
        return;
    }

    // The release point becomes the reference for the next move or press. One that arrives at the
    // very same spot therefore does not make the point tool forget a removal.
    pointer.press_position = { x * zoom.draw_w(), y * zoom.draw_h() };
    end_gesture();
    if (tools.block_mode())
        Generate_Move_All_Select_Grid(false);
    post_to_parent(GuiCommand::curve_pointer_released);
    const bool click = !e.mouseWasDraggedSinceMouseDown();
    // Looked up before the point tool's release and the repair below, because the index refers to
    // the segments as they are now. After a drag the default Hit is used instead.
    const Hit hit = click ? hit_test(x, y) : Hit {};
    const bool point_click = point_tool.release(click, hit.kind, hit.index, *editable_shape, selection);
    editable_shape->clear_drag_flags();
    editable_shape->Repare_in_case_lot_of_point_mess(false);

    if (!point_click)
    {
        // Reached when the point tool did not use the click. In block editing the block is
        // settled; otherwise a click off a handle clears the selection, and a finished rubber band
        // has its horizontal range remembered.
        if (tools.block_mode())
            release_block(click);
        else if (click && hit.kind != CurveHit::handle)
            selection.clear(*editable_shape);
        else if (!click && selection.ranging())
            selection.remember({ selection.rubber_band_area().getX(), selection.rubber_band_area().getRight() });
    }

    // Comes after the steps above, which still read the band's area.
    selection.stop_rubber_band();
    pencil.release();
    mark_edit_layers_dirty();
    post_to_parent(command_shape_drawn);
    repaint();
}

// ---- start marker menu --------------------------------------------------------------------------

void KALP_SG_EDITOR_CURVE_VIEW::build_start_menu(juce::PopupMenu& menu, bool enabled)
{
    // The ids are what start_menu_chosen checks, so they must change together; they do not follow
    // the order on screen.
    menu.addItem(2, "Reset Start With Curve", enabled);
    menu.addSeparator();
    menu.addItem(1, "Reset Start (Without Curve Shifting)", enabled);
}

void KALP_SG_EDITOR_CURVE_VIEW::start_menu_chosen(int id)
{
    // Other ids are ignored, such as the 0 a JUCE menu reports when dismissed. The shape is tested
    // again because the answer comes some time after the menu was opened.
    if ((id != 1 && id != 2) || editable_shape == nullptr)
        return;
    take_undo_snapshot();
    if (id == 2)
    {
        // The curve is shifted back by the offset before ST is zeroed, as the shift needs the old
        // value: an ST of 0.25 moves the curve by -0.25. The other choice, id 1, zeroes ST and
        // leaves the curve where it is.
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

void KALP_SG_EDITOR_CURVE_VIEW::mouseDoubleClick(const juce::MouseEvent& e)
{
    const auto p = e.position;
    if (editable_shape == nullptr || !finite(p))
        return;
    // While zoomed in, a double-click anywhere on the bar closes the zoom, and the editor too if
    // it was opened with it. This comes before the test for a right click.
    if (zoom.on() && zoom_bar.on_bar(p))
    {
        zoom_out_now();
        close_editor_with_zoom();
        return;
    }
    if (e.mods.isPopupMenu())
        return;
    const auto [x, y] = curve_position(p);
    // Shared by the three ways out that may have changed the shape or the selection: redraw the
    // layers, tell the parent, repaint.
    const auto finish = [this]
    {
        mark_all_layers_dirty();
        post_to_parent(command_shape_drawn);
        repaint();
    };
    // The release before this ended the stroke; a double-click with a pencil tool still belongs to it.
    if (pencil.double_click(static_cast<int>(x * zoom.draw_w()), static_cast<int>(y * zoom.draw_h()), pencil_canvas()))
    {
        finish();
        return;
    }
    const bool block_mode = tools.block_mode();
    // The start marker is caught in a strip up to 100 pixels above the drawing, within a
    // twenty-fifth of the drawing height to either side. For a drawing 500 pixels high that is 20
    // pixels each way.
    if (block_mode && p.y < zoom.draw_y0() && p.y >= zoom.draw_y0() - 100.0f &&
        std::abs(p.x - zoom_x(start_marker_x(*editable_shape))) <= zoom.draw_h() / 25.0f)
    {
        editable_shape->ST = 0.0f;
        finish();
        return;
    }

    const Hit hit = hit_test(x, y);
    if (hit.kind == CurveHit::none)
    {
        // On empty space the point tool selects every point.
        if (tools.tool() == Tool::point && !point_tool.removed_point())
        {
            // Reaches slightly past 1 so that points lying on the far edges are inside the area.
            const juce::Rectangle<float> all { 0.0f, 0.0f, 1.0002f, 1.0002f };
            editable_shape->Selection_Point_Select(&all, !block_mode, false, false);
            selection.set_shown(true);
            selection.animate();
        }
    }
    else if (segment_of(hit) != nullptr)
    {
        point_tool.double_click(hit.kind, hit.index, *editable_shape, selection);
    }

    if (block_mode)
    {
        // The block takes the whole curve, or goes.
        if (!block.has_block())
        {
            // The range, the remembered selection and the rubber band are set to the same
            // whole-curve span, so later steps that read any of them agree.
            block.set_range({ 0.0f, 1.0f });
            selection.remember({ 0.0f, 1.0f });
            selection.set_rubber_band_area({ 0.0f, -0.01f, 1.0f, 1.02f });
            const juce::Rectangle<float> all { -0.0001f, -0.0001f, 1.0002f, 1.0002f };
            editable_shape->Selection_Point_Select(&all, false, false, false);
        }
        else
        {
            block.set_range({ 0.0f, 0.0f });
            selection.clear(*editable_shape);
        }
        selection.animate();
    }
    finish();
}

// ---- wheel --------------------------------------------------------------------------------------

void KALP_SG_EDITOR_CURVE_VIEW::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& details)
{
    // Non-finite deltas are refused because they would spoil the running sum that carries over
    // between wheel events.
    if (!isVisible() || !std::isfinite(details.deltaX) || !std::isfinite(details.deltaY))
        return;
    const float sign = details.isReversed ? -1.0f : 1.0f;
    const float v = 4.0f * details.deltaY * sign;
    const auto& m = e.mods;
    const bool modifier = m.isShiftDown() || m.isCtrlDown() || m.isAltDown() || m.isCommandDown();

    if (zoom.position() >= 1.0f)
    {
        // Sideways movement slides the window directly. With a modifier held the vertical wheel
        // does it instead, with its sign turned.
        const float u = modifier ? -v : 4.0f * details.deltaX * sign;
        // The step follows the visible span, so it looks the same at any depth: u of 1 moves the
        // window by 0.17 of its width, which at a span of 0.1 is 0.017 of the curve.
        const float q = u * -0.017f * zoom.span() * 10.0f;
        if (zoom.slide(q))
        {
            update_mapping();
            refresh_visualiser_window();
            zoom.retrigger();
            mark_all_layers_dirty();
            repaint();
        }
    }

    // While the zoom is still moving, wheel input is not counted towards opening or closing it.
    if (!zoom.settled())
        return;
    auto& accumulator = wheel.accumulator;
    // Small deltas add up until the sum leaves 0 to 1. From 0.5, steps of v = 1 give 0.33, 0.16
    // and then -0.01, so the third one triggers. With a modifier the wheel is reserved for sliding
    // and adds nothing.
    if (!modifier)
        accumulator -= 0.17f * v;
    // Restarts in the middle, equally far from both triggers.
    if (!std::isfinite(accumulator))
        accumulator = 0.5f;
    // Notch count kept to one step: the fraction stays, whole turns beyond it are dropped.
    bool in = false, out = false;
    if (accumulator > 1.0f)
    {
        // Brings the sum back into range: 1.25 becomes 0.25, and 2.3 becomes 0.3 while still
        // causing a single step.
        accumulator -= std::floor(accumulator);
        (wheel.invert ? out : in) = true;
    }
    else if (accumulator < 0.0f)
    {
        // The floor of a negative sum is -1 or lower, so subtracting it adds whole turns: -0.25
        // becomes 0.75.
        accumulator -= std::floor(accumulator);
        (wheel.invert ? in : out) = true;
    }
    if (in && !zoom.on())
    {
        // Opens around the curve position under the pointer, clamped because the pointer can be
        // beside the curve.
        zoom_in_at(clamp01(curve_position(e.position)[0]));
        repaint();
    }
    else if (out && zoom.on())
    {
        // Zooming out comes first; close_editor_with_zoom then closes the editor if the zoom had
        // opened together with it.
        zoom_out_now();
        close_editor_with_zoom();
        repaint();
    }
}
