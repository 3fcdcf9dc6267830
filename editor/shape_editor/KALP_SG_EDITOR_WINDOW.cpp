/*
 * Hosts the shape editor: a curve view on the left, a tool panel on the right, and a browser that
 * takes the place of both. Incoming command ids are split in two: tool, snap and operation ids act
 * through the curve view or the generator's data, and the others go through a table of handlers.
 * Handlers pass work to the children or send posts that name the edited generator. A drawn shape
 * is committed at once, and the timer follows with a single morph refresh. Code that flips
 * browser_shown calls resized afterwards, because that is where the children's visibility is set
 * from it.
 */
#include "KALP_SG_EDITOR_WINDOW.h"

#include "gui_command_ids.h"

#include "SG.h"
#include "SHAPE_DRAW_Data.h"
#include "post_codes.h"
#include "shape_file_commands.h"
#include "shape_operations.h"
#include "preferences.h"
#include "shape_positions.h"
#include "gui/async_boxes.h"
#include "KALP_SHAPE_Store.h"
#include "platform_paths.h"

#include <algorithm>
#include <cmath>

namespace
{
// The shape on show: the nearest to the generator's morph input.
int32_t shape_index_of(const SG* sg)
{
    // Without a generator or its data the index is 0, so callers get a usable number and need no
    // test of their own.
    if (sg == nullptr || sg->data == nullptr)
        return 0;
    return tessmar::nearest_shape_index(sg->data->SGC_GUI_CURRENT_IN[SGC_MORPH], sg->shape_count());
}

// The curve view's share as drawn: the engine's value comes from stored state, so it is kept in
// 0..1 and a value that is not a number gives the default three quarters.
float drawn_split(float fraction)
{
    return std::isfinite(fraction) ? std::clamp(fraction, 0.0f, 1.0f) : 0.75f;
}
} // namespace

// Builds a window with no generator and an identity of zeros; bind gives it one later.
KALP_SG_EDITOR_WINDOW::KALP_SG_EDITOR_WINDOW()
    : KALP_SG_EDITOR_WINDOW(nullptr, 0, 0, 0, 0, nullptr)
{
}

// The children get the same generator and curve tables as the window. The identity is kept as four
// numbers besides the pointer, so that posts can still be addressed when there is no generator
// data to read it from.
KALP_SG_EDITOR_WINDOW::KALP_SG_EDITOR_WINDOW(SG* sg, int rk, int lv, int fx, int sgn, fast_Bezier* curves)
    : curve_view(std::make_unique<KALP_SG_EDITOR_CURVE_VIEW>(sg, curves))
    , tool_panel(std::make_unique<KALP_SG_EDITOR_TOOLS>(sg, curves))
    , browser(std::make_unique<KALP_SG_EDITOR_BROWSER>(sg, curves))
    , edited_SG(sg)
    , identity { rk, lv, fx, sgn }
    , shape_index(shape_index_of(sg))
{
    setComponentID("shape_editor");
    curve_view->setComponentID("curve_view");
    tool_panel->setComponentID("tool_panel");
    browser->setComponentID("browser");
    setOpaque(true);
    addAndMakeVisible(curve_view.get());
    addAndMakeVisible(tool_panel.get());
    // Added without being made visible: the browser stays hidden until resized finds browser_shown
    // set.
    addChildComponent(browser.get());
    curve_view->setAlwaysOnTop(true);
    startTimer(timer_ms);
}

// The children go first, curve view before panel, and the timer stops last. Their pointers are
// null from then on, which is the state timerCallback tests for before it uses them.
KALP_SG_EDITOR_WINDOW::~KALP_SG_EDITOR_WINDOW()
{
    curve_view.reset();
    tool_panel.reset();
    browser.reset();
    stopTimer();
}

void KALP_SG_EDITOR_WINDOW::paint(juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    if (w < 1 || h < 1)
        return;
    g.fillAll(juce::Colours::black);
    // The browser fills the whole window, so there is no divider to draw beside it.
    if (browser_shown)
        return;
    g.setColour(juce::Colours::darkgrey);
    // The line is one pixel wide at the divider's x, while the panel starts two pixels to the
    // right of that x; resized uses the same split, which keeps line and children together.
    g.fillRect(split_for(curve_view_fraction, w, h).divider, 0, 1, h);
}

// Gives the divider's x and the panel's width, with two pixels between the curve view's edge and
// the panel. At fraction 0.75 and a width of 1000 the usual result is a divider at 750 and a panel
// of 248. Both paint and resized go through here, so a change to the rule moves the line and the
// children alike.
KALP_SG_EDITOR_WINDOW::Split KALP_SG_EDITOR_WINDOW::split_for(float fraction, int w, int h)
{
    const float ratio = drawn_split(fraction);
    const auto wf = static_cast<float>(w);
    const int split = juce::roundToInt(ratio * wf);
    // The panel lays its rows out from its height, so a window taller than the editor's own shape
    // would squeeze its columns below its buttons' height and its morph-mode bar to nothing. There
    // the divider moves left until the panel has its usual proportion, the curve view keeping at
    // least half the window.
    const int needed = juce::roundToInt(min_panel_proportion * static_cast<float>(juce::roundToInt(0.96f * h)));
    // The furthest right the divider may stand while the panel still gets its needed width. In a
    // tall, narrow window this can be negative; the lower bound below then decides.
    const int widest = w - 2 - needed;
    if (split <= widest)
        return { split, std::max(0, juce::roundToInt((1.0f - ratio) * wf) - 2) };
    // With a width of 1000 and a split of 750, a needed width of 400 gives widest 598 and a panel
    // of 400. A needed width of 600 gives widest 398, so the divider stops at 500 and the panel
    // gets 498. A split already left of the middle is its own lower bound, so this step does not
    // move it to the right.
    const int divider = std::max(widest, std::min(split, juce::roundToInt(0.5f * wf)));
    return { divider, std::max(0, w - divider - 2) };
}

// Places the children and also applies browser_shown to them, so it has to run after each change
// of that flag, even when the size stays the same. A window without area returns early and leaves
// bounds and visibility as they were.
void KALP_SG_EDITOR_WINDOW::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    if (w < 1 || h < 1)
        return;
    const auto [split, panel_width] = split_for(curve_view_fraction, w, h);
    if (tool_panel != nullptr)
    {
        // The panel takes 96 percent of the height, the same figure split_for uses to work out the
        // width it needs; the two have to change together.
        tool_panel->setBounds(split + 2, 0, panel_width, juce::roundToInt(0.96f * static_cast<float>(h)));
        tool_panel->setVisible(!browser_shown);
    }
    if (curve_view != nullptr)
    {
        curve_view->setBounds(0, 0, std::max(0, split), h);
        curve_view->setVisible(!browser_shown);
        curve_view->setEnabled(!browser_shown);
    }
    if (browser != nullptr)
    {
        browser->setBounds(0, 0, w, h);
        browser->setVisible(browser_shown);
        browser->setEnabled(browser_shown);
    }
}

// The generator's own data is preferred, since it holds the current ids. The stored identity is
// the fallback when the generator or its data is missing.
PostTarget KALP_SG_EDITOR_WINDOW::edited_target() const
{
    if (edited_SG != nullptr && edited_SG->data != nullptr)
        return PostTarget::of(*edited_SG->data);
    return { identity[0], identity[1], identity[2], identity[3] };
}

// Needs a curve view, which handleCommandMessage tests for. The order matters: the repeat count
// and the snap grids are brought up to date before the operation runs, and the block flag is read
// from the view after a tool may have changed.
void KALP_SG_EDITOR_WINDOW::shape_or_tool_command(int id)
{
    auto& view = *curve_view;
    // SMOOTH and SIMPLIFY grow stronger when repeated; anything else starts them over.
    view.count_operation(id == GuiCommand::op_smooth || id == GuiCommand::op_simplify);
    // The grid count can change in the generator's data without the view hearing of it here, so
    // the two are compared on each of these commands and the grids rebuilt on a difference.
    if (edited_SG != nullptr && edited_SG->data != nullptr && view.grid_x_count() != edited_SG->data->SG_GRID_X)
        view.rebuild_snap_grids();
    const int op = operation_of(id);
    if (op > 0)
    {
        view.apply_operation(op);
    }
    else if (id == GuiCommand::snap_on || id == GuiCommand::snap_off)
    {
        // Snap is written straight into the generator's data; no post is sent from here.
        if (edited_SG != nullptr && edited_SG->data != nullptr)
            edited_SG->data->SG_GRID_SNAP = id == GuiCommand::snap_on ? 1 : 0;
    }
    else if (is_tool_command(id))
    {
        select_tool(id);
    }
    set_block_flag(view.tool() == KALP_SG_EDITOR_CURVE_VIEW::Tool::block);
}

// Translates a command id into an operation code, with 0 for an id that is no operation. The
// caller tests for a value above 0, so an operation added here needs a positive code.
int KALP_SG_EDITOR_WINDOW::operation_of(int id) noexcept
{
    using Op = tessmar::editor::ShapeOperations;
    switch (id)
    {
        case GuiCommand::op_smooth:
            return Op::smooth;
        case GuiCommand::op_double:
            return Op::double_left;
        case GuiCommand::op_double_right:
            return Op::double_right;
        case GuiCommand::op_normalize:
            return Op::normalize;
        case GuiCommand::op_mirror:
            return Op::mirror;
        case GuiCommand::op_flip_horizontal:
            return Op::flip_horizontal;
        case GuiCommand::op_flip_vertical:
            return Op::flip_vertical;
        case GuiCommand::op_random_reorder:
            return Op::random_reorder;
        case GuiCommand::op_random_curve:
            return Op::random_curve;
        case GuiCommand::op_random_sequence:
            return Op::random_sequence;
        case GuiCommand::op_randomize:
            return Op::randomize;
        case GuiCommand::op_roll_left:
            return Op::roll_left;
        case GuiCommand::op_roll_right:
            return Op::roll_right;
        case GuiCommand::op_simplify_on_grid:
            return Op::chop_on_grid;
        case GuiCommand::op_simplify:
            return Op::simplify;
        default:
            return 0;
    }
}

// The id's distance from tool_point_editor is the index into the table, so the seven tool ids must
// stay consecutive and in the table's order: tool_point_editor + 1 gives the line pencil. The
// caller's is_tool_command test has to come first. Both block ids choose the same tool and differ
// in the second argument.
void KALP_SG_EDITOR_WINDOW::select_tool(int id)
{
    using Tool = KALP_SG_EDITOR_CURVE_VIEW::Tool;
    // The tool buttons' ids in button order: point, line, step, decay, attack, block, block of all.
    static constexpr std::array<Tool, 7> tools { Tool::point,        Tool::line_pencil,   Tool::step_pencil,
                                                 Tool::decay_pencil, Tool::attack_pencil, Tool::block,
                                                 Tool::block };
    curve_view->choose_tool(tools[static_cast<size_t>(id - GuiCommand::tool_point_editor)],
                            id == GuiCommand::tool_block_editor_all);
}

void KALP_SG_EDITOR_WINDOW::set_block_flag(bool on)
{
    if (tool_panel == nullptr)
        return;
    tool_panel->set_block_editing(on);
}

// Tries the curve view's own history first. When that has nothing to give, an undo may offer to
// take back an action on all shapes, if undo_all_shapes is set; in the other cases the view just
// flashes. Needs a curve view, which on_undo_or_redo tests for.
void KALP_SG_EDITOR_WINDOW::undo_or_redo(bool undo)
{
    auto& view = *curve_view;
    const bool taken = undo ? view.undo_edit() : view.redo_edit();
    if (!taken)
    {
        if (undo && undo_all_shapes != 0)
        {
            // The box answers later, when the window may already be gone, so both callbacks hold a
            // safe pointer and not this.
            juce::Component::SafePointer<KALP_SG_EDITOR_WINDOW> safe(this);
            tessmar::gui::AsyncBoxes::show_ok_cancel(
                juce::MessageBoxIconType::NoIcon, juce::translate("Undo Last Action on Multiple Shapes?"),
                juce::translate("Press OK to undo the action globally on all shapes."),
                [safe] { return safe != nullptr; },
                [safe](bool ok)
                {
                    // The window may have been given another generator while the box was open.
                    if (ok && safe != nullptr)
                        safe->send_to(safe->edited_target(), posts::undo_all_shapes { .index = 1 });
                });
            return;
        }
        view.flash(1);
        return;
    }
    const bool block_tool = view.finish_history_step();
    // The restored shape goes the same way as a drawn one: the queued command makes on_shape_drawn
    // commit it. The block command is queued second, so the flag is set after the commit.
    postCommandMessage(GuiCommand::shape_drawn);
    if (block_tool)
        postCommandMessage(GuiCommand::block_tool_chosen);
}

// The curve view's hover code is the index into the table, so the rows must keep the order of
// those codes: code 3 shows "DRAG to DRAW". A code outside 0 to 21 leaves the help line as it is.
void KALP_SG_EDITOR_WINDOW::show_hover_help()
{
    static constexpr std::array<std::pair<const char*, const char*>, 22> texts { {
        { "DRAG Point(s)", "(click to erase)" },
        { "DRAG Selection", "(dbl.click to erase)" },
        { "SHIFT for GRID SNAP", "(Shake to un-SNAP)" },
        { "DRAG to DRAW", "(click and drag)" },
        { "ADD Point", "(click to add point)" },
        { "SELECT Points", "(click and drag)" },
        { "DRAG Cage Point", "(dbl.click to reset)" },
        { "SELECT Block", "(dbl.click to Select all)" },
        { "GLOBAL MOVE", "(click and drag)" },
        { "Drag to select MODE", "" },
        { "VERTICAL MODE", "(Left/Right for ANGLE)" },
        { "HORIZONTAL MOVE", "(click and drag)" },
        { "MOVE block", "(SHIFT=UNSNAP)" },
        { "COPY block", "(SHIFT=UNSNAP)" },
        { "RESELECT Left", "(SHIFT=UNSNAP)" },
        { "REPEAT Left", "(SHIFT=UNSNAP)" },
        { "EXPAND Left", "(SHIFT=UNSNAP)" },
        { "RESELECT Right", "(SHIFT=UNSNAP)" },
        { "REPEAT Right", "(SHIFT=UNSNAP)" },
        { "EXPAND Right", "(SHIFT=UNSNAP)" },
        { "Set START", "SHIFT/dbl.click Menu" },
        { "MOUSEWHEEL ZOOM", "Mousewheel to Zoom" },
    } };
    const int c = static_cast<int>(curve_view->hover_code());
    if (c < 0 || c >= static_cast<int>(texts.size()))
        return;
    const auto& [line1, line2] = texts[static_cast<size_t>(c)];
    tool_panel->help_display().set_Current_Help(juce::translate(line1) + "\n" + juce::translate(line2), c);
}

void KALP_SG_EDITOR_WINDOW::handleCommandMessage(int id)
{
    // These ids end here even without a curve view, so a table row for one of them would never be
    // reached.
    if (is_tool_or_operation(id))
    {
        if (curve_view != nullptr)
            shape_or_tool_command(id);
        return;
    }
    tessmar::gui::run_route<KALP_SG_EDITOR_WINDOW>(*this, command_routes(), id);
}

// Rows may share a handler, which then tells the cases apart by the id it is given. The table is
// static, so the span returned stays valid after the call.
std::span<const tessmar::gui::CommandRoute<KALP_SG_EDITOR_WINDOW>> KALP_SG_EDITOR_WINDOW::command_routes() noexcept
{
    using W = KALP_SG_EDITOR_WINDOW;
    using tessmar::gui::route;
    static constexpr tessmar::gui::CommandRoute<W> routes[] = {
        route(KALP_SG_EDITOR_CURVE_VIEW::command_images_rebuilt, &W::on_visualiser_images_rebuilt),
        route(KALP_SG_EDITOR_CURVE_VIEW::command_no_visualiser_states, &W::on_no_visualiser_states),
        route(GuiCommand::close_editor, &W::on_close),
        route(GuiCommand::toggle_block_tool, &W::on_toggle_block_tool),
        route(GuiCommand::toggle_block_tool_all, &W::on_toggle_block_tool),
        route(GuiCommand::drag_step, &W::on_shape_drawn),
        route(GuiCommand::shape_drawn, &W::on_shape_drawn),
        route(GuiCommand::operation_button_enter, &W::on_operation_pointer),
        route(GuiCommand::clipboard_button_enter, &W::on_operation_pointer),
        route(GuiCommand::tool_button_leave, &W::on_operation_pointer),
        route(GuiCommand::copy_shape, &W::on_copy_shape),
        route(GuiCommand::paste_shape, &W::on_paste_shape),
        route(GuiCommand::save_shape, &W::on_save_shapes),
        route(GuiCommand::save_morph, &W::on_save_shapes),
        route(GuiCommand::shape_files_changed, &W::on_shape_files_changed),
        route(GuiCommand::drawing_fade, &W::on_drawing_fade),
        route(GuiCommand::pencil_changed, &W::on_pencil_changed),
        route(GuiCommand::request_grid_x_up, &W::on_request_grid_x),
        route(GuiCommand::request_grid_x_down, &W::on_request_grid_x),
        route(GuiCommand::load_morph, &W::on_load_morph),
        route(GuiCommand::undo, &W::on_undo_or_redo),
        route(GuiCommand::redo, &W::on_undo_or_redo),
        route(GuiCommand::undo_snapshot_taken, &W::on_undo_snapshot_taken),
        route(GuiCommand::hovered_operation_changed, &W::on_hovered_operation_changed),
        route(GuiCommand::optimise_morphs, &W::on_optimise_morphs),
        route(GuiCommand::simplify_all, &W::on_simplify_all),
        route(GuiCommand::block_tool_chosen, &W::on_block_tool_chosen),
        route(GuiCommand::restore_remembered_tool, &W::on_restore_remembered_tool),
        route(GuiCommand::show_drag_distance, &W::on_drag_distance),
        route(GuiCommand::hide_drag_distance, &W::on_drag_distance),
        route(GuiCommand::hover_code_changed, &W::on_hover_code_changed),
        route(GuiCommand::leave_browser, &W::on_leave_browser),
    };
    static_assert(tessmar::gui::routes_are_distinct(routes), "one row per command id");
    static_assert(!is_tool_or_operation(KALP_SG_EDITOR_CURVE_VIEW::command_images_rebuilt) &&
                      !is_tool_or_operation(KALP_SG_EDITOR_CURVE_VIEW::command_no_visualiser_states),
                  "the curve view's own ids reach their rows");
    return routes;
}

// The curve view's visualiser images: the engine draws its traces for their bounds and range.
void KALP_SG_EDITOR_WINDOW::on_visualiser_images_rebuilt(int)
{
    // A hidden window asks for no traces, and without a curve view there are no bounds to send.
    if (!isVisible() || curve_view == nullptr)
        return;
    const auto b = curve_view->visualiser_bounds().toNearestInt();
    const auto range = curve_view->visualiser_range();
    send(posts::reset_visualisers { .display = -1.0f,
                                    .output = -1.0f,
                                    .range_start = range[0],
                                    .range_end = range[1],
                                    .x = b.getX(),
                                    .y = b.getY(),
                                    .w = b.getWidth(),
                                    .h = b.getHeight() });
}

void KALP_SG_EDITOR_WINDOW::on_no_visualiser_states(int)
{
    send(posts::signal<PostCode::report_visualisers> {});
}

// Close: the browser goes back to the editor, the editor back to the panel.
void KALP_SG_EDITOR_WINDOW::on_close(int id)
{
    if (browser_shown)
    {
        // The panel is brought up to date while it is still hidden, before the resized call below
        // shows it again.
        if (tool_panel != nullptr)
        {
            tool_panel->update_visible_elements();
            tool_panel->resized();
        }
        browser_shown = false;
        resized();
        repaint();
        if (curve_view != nullptr)
            curve_view->clear_shape_history();
    }
    else if (auto* parent = getParentComponent())
    {
        // With the editor itself on show, the same id goes up to the parent; a window without a
        // parent ignores it.
        parent->postCommandMessage(id);
    }
}

// Goes back to the point editor from whatever other tool is on, and to a block editor only from
// the point editor. With the line pencil on, the first toggle gives the point editor and the next
// one the block editor. The choice is posted to the panel as one of its own tool ids.
void KALP_SG_EDITOR_WINDOW::on_toggle_block_tool(int id)
{
    if (tool_panel != nullptr)
        tool_panel->postCommandMessage(!tool_panel->tool_button_on(KALP_SG_EDITOR_BUTTON::kind_point_editor)
                                           ? GuiCommand::tool_point_editor
                                       : id == GuiCommand::toggle_block_tool ? GuiCommand::tool_block_editor
                                                                             : GuiCommand::tool_block_editor_all);
}

// Also runs for each drag_step, so the generator's copy follows the drag. The index is worked out
// anew first, because the morph input may have moved to another shape since the last commit.
void KALP_SG_EDITOR_WINDOW::on_shape_drawn(int)
{
    shape_index = shape_index_of(edited_SG);
    // The release hands the stored shape over to the post, so the window must not keep or delete
    // it.
    if (curve_view != nullptr)
        send_to(edited_target(),
                posts::commit_shape { .index = shape_index, .payload = curve_view->store_of_edited_shape().release() });
    // Only marks the change; timerCallback sends the refresh, so several drag steps between two
    // ticks cause one refresh.
    changed = 1;
}

void KALP_SG_EDITOR_WINDOW::on_operation_pointer(int id)
{
    if (curve_view != nullptr)
        curve_view->point_at_operation(id != GuiCommand::tool_button_leave);
}

void KALP_SG_EDITOR_WINDOW::on_copy_shape(int)
{
    copy_to_clipboard();
}

void KALP_SG_EDITOR_WINDOW::on_paste_shape(int)
{
    paste_from_clipboard();
}

void KALP_SG_EDITOR_WINDOW::on_save_shapes(int id)
{
    save_shapes(id == GuiCommand::save_morph);
}

void KALP_SG_EDITOR_WINDOW::on_shape_files_changed(int)
{
    if (browser != nullptr)
        browser->Load_All_Shapes();
}

void KALP_SG_EDITOR_WINDOW::on_drawing_fade(int)
{
    if (curve_view != nullptr)
        curve_view->restart_operation_fade();
}

void KALP_SG_EDITOR_WINDOW::on_pencil_changed(int)
{
    take_pencil_settings();
}

// The panel works out the next grid count, so the request is turned into the panel's own command
// and no count is computed here.
void KALP_SG_EDITOR_WINDOW::on_request_grid_x(int id)
{
    if (tool_panel != nullptr)
        tool_panel->postCommandMessage(id == GuiCommand::request_grid_x_up ? GuiCommand::grid_x_up
                                                                           : GuiCommand::grid_x_down);
}

void KALP_SG_EDITOR_WINDOW::on_load_morph(int)
{
    show_browser();
}

void KALP_SG_EDITOR_WINDOW::on_undo_or_redo(int id)
{
    if (curve_view != nullptr)
        undo_or_redo(id == GuiCommand::undo);
}

// After this an undo with an empty history flashes and no longer offers the undo on all shapes;
// the post has the matching state cleared for the generator.
void KALP_SG_EDITOR_WINDOW::on_undo_snapshot_taken(int)
{
    undo_all_shapes = 0;
    send_to(edited_target(), posts::clear_multi_undo { .index = 1 });
}

void KALP_SG_EDITOR_WINDOW::on_hovered_operation_changed(int)
{
    if (curve_view != nullptr && tool_panel != nullptr)
        curve_view->show_caption(tool_panel->operation_under_pointer());
}

void KALP_SG_EDITOR_WINDOW::on_optimise_morphs(int)
{
    // Shift is read when the command is handled, not when the button was pressed. Without it one
    // post asks for the work; with it each shape is sent back on its own through a file.
    if (!juce::ModifierKeys::getCurrentModifiers().isShiftDown())
        send_to(edited_target(), posts::optimise_morphs {});
    else
        send_shapes_through_files();
}

void KALP_SG_EDITOR_WINDOW::on_simplify_all(int)
{
    send_to(edited_target(), posts::simplify_shapes {});
}

void KALP_SG_EDITOR_WINDOW::on_block_tool_chosen(int)
{
    set_block_flag(true);
}

void KALP_SG_EDITOR_WINDOW::on_restore_remembered_tool(int)
{
    if (tool_panel != nullptr)
    {
        // A stored block editor is replaced by the point editor before the restore, because the
        // block flag is cleared right after and the two would otherwise disagree.
        if (tool_panel->current_tool() == KALP_SG_EDITOR_BUTTON::kind_block_editor)
            tool_panel->set_current_tool(KALP_SG_EDITOR_BUTTON::kind_point_editor);
        tool_panel->restore_from_clicked();
    }
    set_block_flag(false);
}

void KALP_SG_EDITOR_WINDOW::on_drag_distance(int id)
{
    if (curve_view == nullptr || tool_panel == nullptr)
        return;
    const bool show = id == GuiCommand::show_drag_distance;
    // The distance is read only for showing; hiding passes 0, so no old drag value stays in the
    // panel.
    tool_panel->show_title_value(show, show ? curve_view->drag_distance() : 0.0f);
}

void KALP_SG_EDITOR_WINDOW::on_hover_code_changed(int)
{
    if (curve_view != nullptr && tool_panel != nullptr)
        show_hover_help();
}

// Differs from closing the browser through on_close in that it posts browser_closed and leaves the
// curve view's shape history alone.
void KALP_SG_EDITOR_WINDOW::on_leave_browser(int)
{
    if (tool_panel != nullptr)
    {
        tool_panel->update_visible_elements();
        tool_panel->resized();
    }
    send(posts::signal<PostCode::browser_closed> {});
    browser_shown = false;
    resized();
    repaint();
}

void KALP_SG_EDITOR_WINDOW::copy_to_clipboard()
{
    if (curve_view != nullptr)
        curve_view->copy_operated_part(tessmar::editor::clipboard_file());
}

void KALP_SG_EDITOR_WINDOW::paste_from_clipboard()
{
    if (curve_view == nullptr)
        return;
    // The clipboard is a file on disk and the loader takes its folder. The store it returns is
    // owned here, and a null one means there is nothing to paste, so the edited shape stays
    // untouched.
    const auto file = tessmar::editor::clipboard_file();
    std::unique_ptr<KALP_SHAPE_Store> read(SG::Load_Current_Shape_from_Clipboard(file.getParentDirectory()));
    if (read == nullptr)
        return;
    KALP_SHAPE part;
    read->update_to_SHAPE(&part);
    curve_view->paste_part(part);
}

void KALP_SG_EDITOR_WINDOW::save_shapes(bool all)
{
    if (edited_SG == nullptr || edited_SG->data == nullptr || edited_SG->shape_count() < 1)
        return;
    juce::String path;
    _get_path_TORV_SHAPES_of_mode(path, edited_SG->data->SG_MODE);
    // juce::File expects an absolute path, so an empty or relative one ends the save here.
    if (!juce::File::isAbsolutePath(path))
        return;
    const juce::File folder(path);
    const auto stem =
        tessmar::editor::free_save_stem(folder, tessmar::editor::save_time_text(juce::Time::getCurrentTime()));
    // With four shapes and the morph input nearest to shape 2, a single save starts at 2 and
    // writes one, while saving all starts at 0 and writes four.
    const int first = all ? 0 : shape_index_of(edited_SG);
    // Only a save that worked marks the browser's list as out of date; show_browser reloads it
    // when it is next opened.
    if (tessmar::editor::save_shape_files(*edited_SG, folder, stem, first, all ? edited_SG->shape_count() : 1))
        browser_needs_loading = 1;
}

void KALP_SG_EDITOR_WINDOW::send_shapes_through_files()
{
    if (edited_SG == nullptr || edited_SG->data == nullptr)
        return;
    const auto folder = tessmar::editor::clipboard_file().getParentDirectory();
    // Shapes are handled one by one: when one comes back null, no post is sent for it and the rest
    // still go out. Each post takes over its shape through release and carries the grid count
    // along.
    for (int k = 0; k < edited_SG->shape_count(); ++k)
        if (auto shape = tessmar::editor::round_trip_shape(*edited_SG, k, folder))
            send_to(edited_target(), posts::replace_shape {
                                         .index = k, .extra = edited_SG->data->SG_GRID_X, .payload = shape.release() });
}

void KALP_SG_EDITOR_WINDOW::take_pencil_settings()
{
    // The panel's settings can still be null before it has made them, and the curve view then
    // keeps what it has.
    if (curve_view == nullptr || tool_panel == nullptr || tool_panel->pencil_settings() == nullptr)
        return;
    curve_view->take_pencil_settings(*tool_panel->pencil_settings());
}

void KALP_SG_EDITOR_WINDOW::show_browser()
{
    // A second request while the browser is open does nothing, so the list is not loaded again and
    // browser_opened is not posted twice.
    if (browser_shown)
        return;
    browser_shown = true;
    if (browser_needs_loading != 0 && browser != nullptr)
    {
        browser->Load_All_Shapes();
        browser_needs_loading = 0;
    }
    if (tool_panel != nullptr)
    {
        tool_panel->update_visible_elements();
        tool_panel->resized();
    }
    send_to(edited_target(), posts::browser_opened {});
    // Hides the panel at once; the resized call below would do so too, but it returns early in a
    // window without area.
    if (tool_panel != nullptr)
        tool_panel->setVisible(false);
    resized();
    repaint();
}

// Sends the refresh that on_shape_drawn left waiting, at most one a tick, and then keeps the
// panel's dice buttons in step with the chosen pencil.
void KALP_SG_EDITOR_WINDOW::timerCallback()
{
    if (changed != 0 && edited_SG != nullptr && edited_SG->data != nullptr)
    {
        send_to(PostTarget::of(*edited_SG->data), posts::refresh_morph { .index = 1 });
    }
    // Cleared even when there was no generator to send to, so an old change is not sent later for
    // a newly bound one.
    changed = 0;
    if (tool_panel == nullptr)
        return;
    // The tool state is polled on each tick, so the code that changes the tool need not tell the
    // panel about its dice buttons.
    const bool pencil = curve_view != nullptr && curve_view->tool_state().template_pencil();
    tool_panel->mark_dice_for_pencil(pencil);
}

// This and the next two accessors lend out a child that the window goes on owning.
tessmar::editor::CurveViewReceiver* KALP_SG_EDITOR_WINDOW::curve()
{
    return curve_view.get();
}

tessmar::editor::ToolPanelReceiver* KALP_SG_EDITOR_WINDOW::tools()
{
    return tool_panel.get();
}

tessmar::editor::BrowserReceiver* KALP_SG_EDITOR_WINDOW::shape_browser()
{
    return browser.get();
}

void KALP_SG_EDITOR_WINDOW::show(bool shown)
{
    setVisible(shown);
    setEnabled(shown);
}

// Gives the window and its three children the same generator, so that none of them goes on with
// the previous one. The shape index is taken from the new generator before the children are told.
void KALP_SG_EDITOR_WINDOW::bind(SG* sg)
{
    edited_SG = sg;
    shape_index = shape_index_of(sg);
    // With no generator the previous identity stays, so edited_target still names the last one
    // bound.
    if (sg != nullptr && sg->data != nullptr)
        identity = { sg->data->ID_RK, sg->data->ID_LV, sg->data->ID_FX, sg->data->ID_SG };
    if (curve_view != nullptr)
        curve_view->update_SG_Current(sg);
    if (browser != nullptr)
        browser->update_SG_Current(sg);
    if (tool_panel != nullptr)
        tool_panel->update_SG_Current(sg);
    resized();
}

void KALP_SG_EDITOR_WINDOW::set_curve_view_fraction(float fraction)
{
    // An equal value skips the layout. The fraction is stored as given, even out of range, because
    // split_for bounds it each time it is used: 1.2 is drawn as 1.
    if (fraction == curve_view_fraction)
        return;
    curve_view_fraction = fraction;
    resized();
}

// Sorts preferences by the child that uses them: the wheel's zoom and open settings go to the
// curve view, the other listed ones to the tool panel. An index not listed is ignored, so a new
// preference needs a case here to reach either child.
void KALP_SG_EDITOR_WINDOW::take_preference(int index, bool on)
{
    switch (index)
    {
        case tessmar::kPrefEscapeExits:
        case tessmar::kPrefFastestAnimation:
        case tessmar::kPrefMouseWheel:
        case tessmar::kPrefMouseHide:
        case tessmar::kPrefHideGlow:
        case tessmar::kPrefFastAnimation:
        case tessmar::kPrefHalfGlow:
            if (tool_panel != nullptr)
                tool_panel->set_Preference(index, on);
            break;
        case tessmar::kPrefWheelZoom:
        case tessmar::kPrefWheelOpen:
            if (curve_view != nullptr)
                curve_view->set_Preference(index, on);
            break;
        default:
            break;
    }
}
