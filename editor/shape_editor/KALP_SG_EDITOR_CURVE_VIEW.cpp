// The curve view's binding to its generator, what the engine's posts do to it, the visualiser
// images, the snap grids and the timer that moves its animations.
#include "KALP_SG_EDITOR_CURVE_VIEW.h"

#include "level_colours.h"

#include "SG.h"
#include "curve_snap_grids.h"
#include "curve_view_operations.h"
#include "SG_Process_Context.h"
#include "clamp01.h"
#include "curve_fade.h"
#include "gui/gui_clock.h"
#include "preferences.h"
#include "shape_positions.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace
{
// Shared by every view in the process, hence atomic. While it is false, each timer tick repaints
// even when advance reports that nothing moved.
std::atomic<bool> skip_unchanged_frames { true };

// Stands in wherever there is no stored shape to show: one segment from (0, 0) to (1, 1) through
// (0.5, 0.5). It lets the rest of the view use its shapes without null checks.
std::unique_ptr<KALP_SHAPE> straight_shape()
{
    auto shape = std::make_unique<KALP_SHAPE>();
    shape->push_segment(new KALP_SHAPE_SEGMENT(0.0f, 0.0f, 0.5f, 0.5f, 1.0f, 1.0f));
    return shape;
}

bool label_contains(const SG_Data& d, const char* tag, bool ignore_case)
{
    // strnlen stops at SG_TEXT_SIZE, so a label that fills its buffer without a terminating zero
    // is not read further.
    const auto label =
        juce::String::fromUTF8(d.SG_FINAL_LABEL, static_cast<int>(strnlen(d.SG_FINAL_LABEL, SG_TEXT_SIZE)));
    return ignore_case ? label.containsIgnoreCase(tag) : label.contains(tag);
}
} // namespace

// engine_shape starts as the straight shape because take_engine_shape writes into it without a
// null check. The body fills editable_shape and the clock value before it starts the timer, since
// the first tick reads both.
KALP_SG_EDITOR_CURVE_VIEW::KALP_SG_EDITOR_CURVE_VIEW(SG* sg_, fast_Bezier* curves_)
    : sg(sg_)
    , curves(curves_)
    , engine_shape(straight_shape())
    , shape_operations(std::make_unique<CurveViewOperations>(*this))
{
    if (sg != nullptr && sg->data != nullptr)
        sg_mode = sg->data->SG_MODE;
    copy_current_shape();
    // Without this the first tick would measure its time step from zero instead of from the
    // construction.
    ticks.last_ms = tessmar::gui::GuiClock::now_ms();
    startTimer(timer_ms);
}

KALP_SG_EDITOR_CURVE_VIEW::~KALP_SG_EDITOR_CURVE_VIEW()
{
    // Stopped first, while the members that a tick reads still exist.
    stopTimer();
    undo_history.Clear();
}

void KALP_SG_EDITOR_CURVE_VIEW::set_unchanged_frame_skipping(bool on) noexcept
{
    skip_unchanged_frames = on;
}

// ---- geometry -----------------------------------------------------------------------------------

void KALP_SG_EDITOR_CURVE_VIEW::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    // An empty view keeps its previous layout, so nothing below has to deal with a zero width or
    // height.
    if (w < 1 || h < 1)
        return;
    zoom.lay_out(static_cast<float>(w), static_cast<float>(h));
    lay_out_zoom_bar(zoom.position());
    // The icon's inset follows the bar's height: a bar 20 pixels high gives m = 3.94 and a shift
    // of about 1 pixel to the left.
    const float m = 0.197f * zoom_bar.area().getHeight();
    icons.fit_zoom_button(zoom_bar.button().reduced(m).translated(-m / 4.0f, 0.0f));
    // Comes last because the images take their size and place from the drawing area laid out
    // above.
    VISUALIZER_Update_States();
}

void KALP_SG_EDITOR_CURVE_VIEW::lay_out_zoom_bar(float p) noexcept
{
    zoom_bar.lay_out(static_cast<float>(getWidth()), static_cast<float>(getHeight()), p);
}

void KALP_SG_EDITOR_CURVE_VIEW::update_mapping() noexcept
{
    // The visualiser holds its own copies of the window and the view width, so they are handed
    // over whenever the mapping is taken again; otherwise the traces would be placed by the old
    // window.
    zoom.update_mapping();
    visualiser.display_window = zoom.current();
    visualiser.view_width = getWidth();
}

const KALP_SHAPE* KALP_SG_EDITOR_CURVE_VIEW::shown_shape() const noexcept
{
    return multi_shape_edit != 0 ? engine_shape.get() : editable_shape.get();
}

int KALP_SG_EDITOR_CURVE_VIEW::grid_x_count() const noexcept
{
    return tessmar::editor::grid_count(grid_x);
}

int KALP_SG_EDITOR_CURVE_VIEW::grid_y_count() const noexcept
{
    return tessmar::editor::grid_count(grid_y);
}

tessmar::editor::CurvePencil::Canvas KALP_SG_EDITOR_CURVE_VIEW::pencil_canvas() const noexcept
{
    // The canvas carries a raw pointer to the edited shape, which copy_current_shape may replace,
    // so it is built afresh for each use and not kept. The values are matched by position and must
    // stay in the order of the Canvas fields.
    return { editable_shape.get(), curves,       tools.pencil_kind(), grid_x_count(),
             grid_y_count(),       snap_to_grid, zoom.draw_w(),       zoom.draw_h() };
}

tessmar::editor::CurvePointTool::Canvas KALP_SG_EDITOR_CURVE_VIEW::point_canvas() noexcept
{
    return { editable_shape.get(), &selection,     zoom.draw_w(),  zoom.draw_h(),
             zoom.hit_zoom(),      grid_x_count(), grid_y_count(), tools.block_mode() };
}

// ---- visualiser ---------------------------------------------------------------------------------

void KALP_SG_EDITOR_CURVE_VIEW::VISUALIZER_Update_States()
{
    if (!isVisible())
        return;
    if (!visualiser_states_received)
    {
        // The parent is asked for the states once. The latch keeps further calls, such as those
        // from resizing, quiet until set_visualiser_states clears it.
        if (!missing_states_latch)
            post_to_parent(command_no_visualiser_states);
        missing_states_latch = true;
        return;
    }
    const auto W = static_cast<float>(getWidth());
    const auto H = static_cast<float>(getHeight());
    for (size_t i = 0; i < 2; ++i)
    {
        auto& image = visualiser.images[i];
        if (visualiser_switch[i] == 0)
        {
            image = {};
        }
        else
        {
            update_mapping();
            // The image covers only the visible part of the curve. With draw_w 800, inv_span 2 and
            // a view 820 wide, the width is min(1600, 820) = 820; with a view 400 high and draw_h
            // 380, y is 10.
            const int x = juce::roundToInt(std::max(zoom_x(0.0f), 0.0f));
            const int y = juce::roundToInt(H / 2.0f - zoom.draw_h() / 2.0f);
            const int w = juce::roundToInt(std::min(zoom.draw_w() * zoom.inv_span(), W));
            const int h = juce::roundToInt(zoom.draw_h());
            visualiser.bounds = juce::Rectangle<int>(x, y, w, h).toFloat();
            const auto& target = zoom.target();
            // Widens the target by the border that the display factor leaves on both sides. A
            // factor of 0.98 and a target of 0.25 to 0.75 give m = 0.01 * 0.5 = 0.005, so the
            // range is 0.245 to 0.755; for the whole curve the clamp holds it at 0 to 1.
            const float m = (1.0f - zoom.display_factor_x) / 2.0f * (target[1] - target[0]);
            view_range = { std::clamp(target[0] - m, 0.0f, 1.0f), std::clamp(target[1] + m, 0.0f, 1.0f) };
            // The message is delivered later from the message loop, so the parent handles it when
            // the image assigned below is already in place. With both images enabled it is posted
            // twice.
            post_to_parent(command_images_rebuilt);
            // A JUCE image needs a positive size, so an empty area gets a null image instead.
            image = w > 0 && h > 0 ? juce::Image(juce::Image::ARGB, w, h, true) : juce::Image();
        }
        // Trace positions from the old image mean nothing in the new one. -1 lies outside it, so
        // no line is continued from there; this is done for switched-off images too.
        visualiser.last_x[i] = -1.0f;
        visualiser.previous[i].fill(-1.0f);
    }
}

void KALP_SG_EDITOR_CURVE_VIEW::show_zoom_in_visualiser()
{
    // Rebuilds the images even when the window is unchanged, unlike refresh_visualiser_window,
    // which acts only on a difference.
    visualiser_window = zoom.target();
    VISUALIZER_Update_States();
}

void KALP_SG_EDITOR_CURVE_VIEW::refresh_visualiser_window()
{
    if (zoom.target() != visualiser_window)
        take_visualiser_window(zoom.target());
}

void KALP_SG_EDITOR_CURVE_VIEW::take_visualiser_window(Range window)
{
    visualiser_window = window;
    VISUALIZER_Update_States();
}

void KALP_SG_EDITOR_CURVE_VIEW::set_visualiser_states(std::array<juce::Colour, 2> states_colours,
                                                      std::array<uint8_t, 2> switches)
{
    visualiser.colours = states_colours;
    visualiser_switch = switches;
    // Must be set before the update below, which would otherwise return early and ask the parent
    // for the states again.
    visualiser_states_received = true;
    missing_states_latch = false;
    VISUALIZER_Update_States();
}

void KALP_SG_EDITOR_CURVE_VIEW::post_to_parent(int id)
{
    // Posting is asynchronous: the parent acts after the current handler has returned. Without a
    // parent the id is dropped.
    if (auto* parent = getParentComponent())
        parent->postCommandMessage(id);
}

// ---- binding ------------------------------------------------------------------------------------

void KALP_SG_EDITOR_CURVE_VIEW::copy_current_shape()
{
    const int n = sg != nullptr ? sg->shape_count() : 0;
    current_morph_shape = tessmar::nearest_shape_index(sg != nullptr ? sg->morph_position() : 0.0f, n);
    // The index is used only when the generator has shapes; no generator, no shapes or an empty
    // slot all lead to the straight shape.
    auto* store = n > 0 ? (*sg->SG_LFO_SHAPE)[static_cast<size_t>(current_morph_shape)] : nullptr;
    if (store == nullptr)
    {
        // This replaces the object, while the branch below refills the existing one, so a raw
        // pointer to the edited shape must not be kept across a call.
        editable_shape = straight_shape();
    }
    else
    {
        if (editable_shape == nullptr)
            editable_shape = std::make_unique<KALP_SHAPE>();
        store->update_to_SHAPE(editable_shape.get());
        editable_shape->Repare_in_case_lot_of_point_mess(false);
    }
    mark_all_layers_dirty();
}

void KALP_SG_EDITOR_CURVE_VIEW::update_SG_Current(SG* sg_)
{
    sg = sg_;
    const SG_Data* d = sg != nullptr ? sg->data : nullptr;
    const std::array<int32_t, 4> id =
        d != nullptr ? std::array<int32_t, 4> { d->ID_RK, d->ID_LV, d->ID_FX, d->ID_SG } : std::array<int32_t, 4> {};
    // Binding again to a generator with the same four ids keeps the zoom; only a different one
    // goes back to the whole curve. A missing generator counts as four zeros.
    if (id != identity)
    {
        identity = id;
        zoom.reset();
        zoom_bar.forget_hover();
        update_mapping();
        if (visualiser_window != tessmar::editor::CurveZoomWindow::whole)
            take_visualiser_window(tessmar::editor::CurveZoomWindow::whole);
        zoom.retrigger();
    }
    // Kept because copy_current_shape overwrites the index, and the select grid is rebuilt only
    // when it changed.
    const int before = current_morph_shape;
    copy_current_shape();
    if (current_morph_shape != before)
        Generate_Move_All_Select_Grid(false);
    if (d != nullptr)
        take_colours(*d);
    echo_display = d != nullptr && label_contains(*d, ":OUTVISU", false);
    dynamics = d != nullptr && label_contains(*d, ":ISDYNA:", true);
    unison = d != nullptr && label_contains(*d, ":ISUNISON:", true);
    mark_all_layers_dirty();
    // Also ends in VISUALIZER_Update_States, so the images start empty after each bind.
    resized();
    repaint();
}

void KALP_SG_EDITOR_CURVE_VIEW::reset_SG_SHAPE_SELECT()
{
    const int before = current_morph_shape;
    copy_current_shape();
    // Undo belongs to one morph shape; a morph-view edit keeps it.
    if (current_morph_shape != before && multi_shape_edit == 0)
        undo_history.Clear();
    if (current_morph_shape != before)
        Generate_Move_All_Select_Grid(false);
    repaint();
}

void KALP_SG_EDITOR_CURVE_VIEW::take_colours(const SG_Data& d)
{
    const auto& c = d.SG_COLOR_;
    auto& k = colours;
    if (d.SG_GUI_SHOWS_AS != 5)
    {
        k.background = juce::Colour(0xff0d0d0d);
        k.grid = juce::Colour(0xff2d2d2d);
        k.snap_grid = juce::Colour(0xff808080);
        k.fill = k.accent = juce::Colours::seagreen;
        k.fill_is_level = true;
        k.curve = juce::Colours::white;
        k.playhead = juce::Colour(0xff008000);
        k.level = juce::Colour(0x80555555);
        return;
    }
    const auto level = tessmar::editor::_get_Level_Color(d.SG_COLOR_DEFAULT);
    // A slot holding 0 counts as unset and takes the fallback.
    const auto own = [&](int slot, juce::Colour fallback) { return c[slot] != 0 ? juce::Colour(c[slot]) : fallback; };
    // The background differs from the other colours: slot 1 tells whether slot 0 is in use, so
    // slot 0 may itself be 0 and still count as chosen.
    k.background = c[1] != 0 ? juce::Colour(c[0]) : juce::Colour(0xff000000);
    k.grid = own(8, level);
    k.snap_grid = own(9, level);
    k.fill = own(3, level);
    k.fill_is_level = c[3] == 0;
    k.accent = own(12, level);
    k.curve = own(4, juce::Colour(0xffdddddd));
    k.playhead = own(6, juce::Colour(0xff008000));
    k.level = own(5, juce::Colour(0x80555555));
}

void KALP_SG_EDITOR_CURVE_VIEW::reset_for_new_generator()
{
    // Ends the gestures in progress, so that a stroke, drag or rubber band begun before the change
    // does not carry on after it. Only the shape index is taken here; the edited shape's content
    // is not copied.
    pencil.stop();
    pointer.drag_step = false;
    selection.stop_rubber_band();
    editable_shape->clear_selection();
    const float morph = sg != nullptr && sg->data != nullptr ? sg->morph_position() : 0.0f;
    const int k = tessmar::nearest_shape_index(morph, sg != nullptr ? sg->shape_count() : 0);
    current_morph_shape = k;
    if (k != undo_history_shape)
    {
        undo_history.Clear();
        undo_history_shape = k;
    }
    // advance moves the selection highlights only while the selection is animating, so this is
    // what lets the cleared points fade out.
    selection.animate();
    mark_all_layers_dirty();
}

void KALP_SG_EDITOR_CURVE_VIEW::end_multi_shape_edit()
{
    // The layers were drawn from the engine's blend and must be redrawn from the edited shape,
    // which shown_shape returns once the flag is 0.
    if (multi_shape_edit != 0)
        mark_all_layers_dirty();
    multi_shape_edit = 0;
    // Makes up for reset_SG_SHAPE_SELECT, which leaves the history alone during the morph view. If
    // the view began at shape 2 and the index is now 3, the history is dropped; back at 2, it
    // stays. -1 means no view was begun.
    if (undo_shape_index != -1)
    {
        if (undo_shape_index != current_morph_shape)
            undo_history.Clear();
        undo_shape_index = -1;
    }
}

void KALP_SG_EDITOR_CURVE_VIEW::take_engine_shape(KALP_SHAPE_Store& shape, bool multi)
{
    const uint8_t m = multi ? 1 : 0;
    // Only the change of the flag records the index. Further posts during the same morph view keep
    // the one it began with, which end_multi_shape_edit compares.
    if (multi_shape_edit != m)
    {
        multi_shape_edit = m;
        if (m != 0)
            undo_shape_index = current_morph_shape;
    }
    shape.update_to_SHAPE(engine_shape.get());
    engine_shape->Repare_in_case_lot_of_point_mess(false);
    mark_all_layers_dirty();
}

void KALP_SG_EDITOR_CURVE_VIEW::set_zoom_window(std::array<float, 2> display, std::array<float, 2> opened, bool close)
{
    zoom.take(display, opened, close);
    mark_all_layers_dirty();
    // Compared with the opened window, not the displayed one, so the images are not rebuilt for
    // each step of a zoom animation.
    if (opened != visualiser_window)
        take_visualiser_window(opened);
    repaint();
}

void KALP_SG_EDITOR_CURVE_VIEW::flash(int which)
{
    if (which == 0)
        overlay.flash_green();
    else if (which == 1)
        overlay.flash_violet();
    else
        return;
    repaint();
}

void KALP_SG_EDITOR_CURVE_VIEW::highlight_segments()
{
    for (auto& s : editable_shape->segments)
        if (s != nullptr)
            s->highlight_start = s->highlight_end = 1.0f;
}

// The engine's record carries the knob state: the slot values and their display values, in and out
// (the play position pair), follow (the view value), the extra store's range values, scale and
// presence (the mix pair, mix value and has-mix flag), the playing flag (the curve flag) and the
// store's points (the tuple list).
void KALP_SG_EDITOR_CURVE_VIEW::take_knob_state(const SG_EDITOR_SGC_FOR_GUI_UPDATE& state)
{
    // Without a generator the mode is -1: neither branch runs and only the curve flag is taken.
    const int mode = sg != nullptr && sg->data != nullptr ? sg->data->SG_MODE : -1;
    auto& l = live;
    if (mode == 1 || mode == 2)
    {
        l.play_position = state.in;
        l.view_value = state.follow;
    }
    else if (mode == 0)
    {
        l.view_value = state.follow;
        l.position = { state.in, state.out };
        l.mix_position = { state.range_values[0], state.range_values[1] };
        l.mix_value = state.scale;
        l.has_mix = state.store_present;
        l.tuples.clear();
        l.tuples.reserve(state.points.size());
        for (const auto& point : state.points)
            l.tuples.emplace_back(point.x, point.y, 0.0, 0.0);
        if (const auto* shape = editable_shape.get(); shape->ST != 0.0f || shape->SP != 1.0f)
        {
            // Maps the input to the place on the curve that is read, wrapped to one cycle. With SP
            // 2, ST 0.25 and input 0.7, v is 1.4 + 0.25 + 2 = 3.65 and the position becomes 0.65.
            const float v = shape->SP * l.position[0] + shape->ST + 2.0f;
            const float f = v - std::floor(v);
            l.position[0] = clamp01_finite_or(f, 0.0f);
        }
    }
    l.curve_flag = state.playing;
}

void KALP_SG_EDITOR_CURVE_VIEW::set_shape_speed(float sp)
{
    // No repaint is asked for here. While the edited shape is the one shown, the next tick finds
    // the speed different from ticks.shown_speed and repaints.
    editable_shape->SP = sp;
}

void KALP_SG_EDITOR_CURVE_VIEW::take_current_shape(KALP_SHAPE_Store& shape)
{
    KALP_SHAPE_Store copy(&shape);
    copy.update_to_SHAPE(editable_shape.get());
    mark_all_layers_dirty();
}

void KALP_SG_EDITOR_CURVE_VIEW::set_Preference(int index, bool on)
{
    if (index == tessmar::kPrefWheelZoom)
        wheel.invert = on;
    else if (index == tessmar::kPrefWheelOpen)
        wheel.opens = on;
}

// ---- snap grids ---------------------------------------------------------------------------------

void KALP_SG_EDITOR_CURVE_VIEW::Generate_Move_All_Select_Grid(bool with_grab)
{
    tessmar::editor::make_select_grid(select_grid, *editable_shape, grid_x_count(),
                                      with_grab ? std::optional<float>(pointer.curve_x) : std::nullopt, block.range());
}

void KALP_SG_EDITOR_CURVE_VIEW::Generate_Move_All_Block_Grid()
{
    block.make_grid(*editable_shape, grid_x_count());
}

void KALP_SG_EDITOR_CURVE_VIEW::rebuild_snap_grids()
{
    // Both lists depend on the horizontal grid count, so they are rebuilt together when it
    // changes; the vertical count does not enter them.
    Generate_Move_All_Select_Grid(false);
    Generate_Move_All_Block_Grid();
}

// ---- timer --------------------------------------------------------------------------------------

void KALP_SG_EDITOR_CURVE_VIEW::timerCallback()
{
    const auto* window = getParentComponent();
    // last_ms stands still while the window is hidden, so the first tick afterwards gets the whole
    // hidden time as its dt. Steps that use dt have to hold their results in range.
    if (window == nullptr || !window->isVisible())
        return;
    const uint32_t now = tessmar::gui::GuiClock::now_ms();
    // The unsigned difference stays right when the millisecond counter wraps: from 4294967290 to 5
    // it is 11, so dt is 0.011.
    const float dt = static_cast<float>(now - ticks.last_ms) / 1000.0f;
    ticks.last_ms = now;
    // advance stands first so that it runs on every tick, even when skipping is switched off.
    if (advance(dt) || !skip_unchanged_frames)
    {
        ++ticks.repaints;
        repaint();
    }
}

bool KALP_SG_EDITOR_CURVE_VIEW::advance(float dt)
{
    bool moved = false;
    const bool shift = tessmar::gui::GuiClock::modifiers().isShiftDown();
    if (shift != ticks.shift_down)
    {
        // Shift changes some caption texts, so pressing or releasing it needs a repaint by itself.
        ticks.shift_down = shift;
        moved = true;
    }
    // The results are joined with |= and not ||, because each step must run even when an earlier
    // one has already moved something.
    moved |= advance_zoom(dt);

    // The trigger's end takes the window shown as the target.
    if (zoom.fall_trigger(dt))
        take_visualiser_window(zoom.current());
    moved |= overlay.advance_flashes(dt);
    report_drag_distance();
    take_generator_settings();
    moved |= advance_fades(dt);

    const auto* shape = shown_shape();
    // A NaN never equals itself, so without this check a NaN speed would count as changed on every
    // tick and force endless repaints.
    const float speed = std::isfinite(shape->SP) ? shape->SP : 1.0f;
    if (speed != ticks.shown_speed)
    {
        ticks.shown_speed = speed;
        moved = true;
    }
    if (selection.animating())
    {
        advance_selection_fades(dt);
        moved = true;
    }
    for (auto& s : editable_shape->segments)
        if (s != nullptr && (s->highlight_start > 0.0f || s->highlight_end > 0.0f))
        {
            tessmar::editor::fall_fade(s->highlight_start, 3.9f, dt);
            tessmar::editor::fall_fade(s->highlight_end, 3.9f, dt);
        }
    // What is drawn beside the layers: the traces the frame draws into the images, the live state.
    const std::array<float, 8> key { visualiser.last_x[0],
                                     visualiser.last_x[1],
                                     live.play_position,
                                     live.position[0],
                                     live.position[1],
                                     live.view_value,
                                     static_cast<float>(live.curve_flag),
                                     overlay.cover() };
    // These values are written by posts and by the frame between ticks, so comparing them with the
    // last key is how the timer learns of a change.
    if (key != ticks.drawn_key)
    {
        ticks.drawn_key = key;
        moved = true;
    }
    else if (overlay.playhead_drawn())
    {
        // The first tick with an unchanged key asks for one more paint. That paint leaves the
        // playhead out, playhead_drawn turns false and the repaints stop.
        moved = true; // the playhead is drawn only while it moves
    }
    // Layers marked by the posts between ticks; no curve is drawn from mode 4 on.
    return moved || (sg_mode < 4 && layer_cache.any_dirty());
}

bool KALP_SG_EDITOR_CURVE_VIEW::advance_zoom(float dt)
{
    using Step = tessmar::editor::CurveZoomWindow::Step;
    const Step step = zoom.animate(dt);
    if (step == Step::still)
        return false;
    // Every layer is drawn through the zoom window, so each step of the animation makes them all
    // stale.
    mark_all_layers_dirty();
    lay_out_zoom_bar(zoom.position());
    if (step == Step::opened)
    {
        update_mapping();
        take_visualiser_window(zoom.current());
    }
    else if (step == Step::closed && visualiser_window != zoom.current())
    {
        take_visualiser_window(zoom.current());
    }
    return true;
}

void KALP_SG_EDITOR_CURVE_VIEW::report_drag_distance()
{
    if (!pointer.drag_step)
        return;
    const auto n = static_cast<float>(grid_x_count());
    const auto [b0, b1] = block.range();
    const BlockZone pending = block.pending();
    auto& distance = pointer.drag_distance;
    // The width of the range in grid steps: 0.25 to 0.5 on a grid of 16 gives 4. The comparison
    // relies on the order of BlockZone, with the edge, repeat and expand zones between left_edge
    // and expand_right.
    if (selection.ranging() || (pending >= BlockZone::left_edge && pending <= BlockZone::expand_right))
        distance = b1 == b0 ? 0.0f : std::abs(b1 - b0) * n;
    else if (pending == BlockZone::move || pending == BlockZone::copy)
        distance = b0 == block.operation_range()[0] ? 0.0f : (b0 - block.operation_range()[0]) * n;
    else
        distance = 0.0f;
    // Posted on every tick after a drag step has run; a distance of 0 hides the readout.
    post_to_parent(distance != 0.0f ? command_show_drag_distance : command_hide_drag_distance);
}

void KALP_SG_EDITOR_CURVE_VIEW::take_generator_settings()
{
    if (sg == nullptr || sg->data == nullptr)
        return;
    // The settings are polled on each tick and compared as stored, not as held by grid_x_count, so
    // each change is acted on once.
    const auto& d = *sg->data;
    if (d.SG_GRID_X != grid_x)
    {
        grid_x = d.SG_GRID_X;
        mark_layer_dirty(tessmar::editor::CurveLayerCache::grid);
        overlay.flash_grid_count();
        rebuild_snap_grids();
    }
    const bool snap = d.SG_GRID_SNAP == 1;
    if (d.SG_GRID_Y != grid_y || snap != snap_to_grid)
    {
        grid_y = d.SG_GRID_Y;
        snap_to_grid = snap;
        mark_layer_dirty(tessmar::editor::CurveLayerCache::grid);
    }
    if (d.SG_MODE != sg_mode)
    {
        sg_mode = d.SG_MODE;
        // From mode 4 on OR_render leaves the layers undrawn, so the marks wait there until a
        // lower mode draws the curve again.
        mark_all_layers_dirty();
    }
}

bool KALP_SG_EDITOR_CURVE_VIEW::advance_fades(float dt)
{
    bool moved = zoom_bar.advance_fades(dt);
    const auto& p = pointer;
    // The targets are matched by position, so their order must follow the fields of Targets.
    const tessmar::editor::CurveOverlayState::Targets targets { tools.block_mode(),
                                                                selection.shown(),
                                                                selection.rubber_band_shown(),
                                                                p.selected_point_hover,
                                                                p.vertical_guide,
                                                                p.tilted_guide,
                                                                p.outside,
                                                                block.zone(),
                                                                block.pending() };
    moved |= overlay.advance_fades(targets, dt, layer_cache);
    if (repeat.timeout > 0.0f)
    {
        // Falls by 0.76 per second, so a timeout of 1 lasts about 1.3 seconds; when it runs out,
        // the repeat counter goes back to -1.
        repeat.timeout = std::max(0.0f, repeat.timeout - 0.76f * dt);
        if (repeat.timeout <= 0.0f)
            repeat.counter = -1;
    }
    if (tools.block_mode())
        moved |= block.advance_flashes(dt);
    return moved;
}

void KALP_SG_EDITOR_CURVE_VIEW::advance_selection_fades(float dt)
{
    using tessmar::editor::move_fade;
    // Settled before the loop, which calls animate again for any segment whose fade still moved.
    // The animation therefore ends by itself at the first tick in which no fade moves.
    selection.settle();
    const auto& segments = editable_shape->segments;
    for (size_t k = 0; k < segments.size(); ++k)
    {
        auto* s = segments[k].get();
        if (s == nullptr)
            continue;
        // Empty slots are skipped but still counted, so that i stays the index the hover entries
        // refer to.
        const int i = static_cast<int>(k);
        const auto hovered = [i](const auto& h) { return tessmar::editor::CurveSelection::hovered(h, i); };
        bool m = move_fade(s->selection_highlight_start, s->selected_start || hovered(selection.hover_start()), 8.0f,
                           4.0f, dt);
        m |= move_fade(s->selection_highlight_end, s->selected_end || hovered(selection.hover_end()), 8.0f, 4.0f, dt);
        m |= move_fade(s->selection_highlight_handle, s->selected_handle || hovered(selection.hover_handle()), 8.0f,
                       4.0f, dt);
        if (m)
            selection.animate();
    }
    mark_layer_dirty(tessmar::editor::CurveLayerCache::handles);
    mark_layer_dirty(tessmar::editor::CurveLayerCache::highlights);
}

// ---- painting -----------------------------------------------------------------------------------

void KALP_SG_EDITOR_CURVE_VIEW::paint(juce::Graphics& g)
{
    if (getWidth() < 1 || getHeight() < 1)
        return;
    // The overlays are drawn even when OR_render returns early, as it does from mode 4 on.
    OR_render(g);
    draw_paint_overlays(g);
}

void KALP_SG_EDITOR_CURVE_VIEW::OR_render(juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    if (w < 1 || h < 1)
        return;
    auto& cache = layer_cache;
    cache.fit(w, h);
    const KALP_SHAPE* shape = shown_shape();
    if (sg_mode >= 4 || shape == nullptr)
        return;
    // Taken before any layer is drawn, since the layers convert their coordinates through this
    // mapping.
    update_mapping();
    for (size_t i = 0; i < tessmar::editor::CurveLayerCache::count; ++i)
    {
        // Only stale layers are redrawn. A paint that merely moves the playhead finds none, draws
        // the finished composite and adds the live overlays on top.
        if (!cache.dirty(i))
            continue;
        // The context lives for one pass of the loop, so a layer's drawing is finished before
        // build_composite reads its image.
        juce::Graphics lg(cache.begin_drawing(i, tools.tool(), tools.block_mode()));
        lg.setColour(juce::Colours::white);
        draw_layer(static_cast<int>(i), lg, *shape);
    }
    if (cache.composite_stale())
        build_composite();
    g.setColour(juce::Colours::white);
    g.drawImageAt(cache.composite(), 0, 0);
    draw_live_overlays(g, *shape);
}
