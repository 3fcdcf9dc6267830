/*
 * Shows one shape of a generator for editing: editable_shape is a private copy of the morph shape
 * nearest to the morph input, and engine_shape takes its place on screen during a multi-shape
 * edit. State changes mark cached mask layers dirty. The timer runs advance, which moves fades and
 * zoom, polls the generator's settings and reports whether a repaint is due; OR_render then
 * redraws the dirty masks and build_composite blends them in colour. The zoom has to be laid out
 * before the mapping is updated, and the mapping updated before layers are drawn. Requests to the
 * parent window go out as posted command ids.
 */
#include "KALP_SG_EDITOR_CURVE_GL.h"

#include "level_colours.h"

#include "SG.h"
#include "curve_view_operations.h"
#include "SG_Process_Context.h"
#include "SG_Sync.h"
#include "clamp01.h"
#include "gui/column_polyline.h"
#include "gui/gui_clock.h"
#include "shape_positions.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace
{
// One switch for all curve views in the process. While it is true a tick repaints only when
// advance reports a change; when false, each tick of a visible window repaints.
std::atomic<bool> skip_unchanged_frames { true };

// How far (pixels) a stroke through crowded points may pass from a point it leaves out.
constexpr float dense_tolerance = 0.25f;

// Moves a fade toward 1 at `rise` or toward 0 at `fall` per second; returns whether it moved.
bool move_fade(float& value, bool up, float rise, float fall, float dt) noexcept
{
    // The value is held at exactly 0 or 1 at the ends, so a finished fade compares equal and stops
    // causing repaints. At 4.9 per second and ticks of 0.02 s it moves 0.098 a tick and takes 11
    // ticks.
    const float before = value;
    value = up ? std::min(1.0f, value + rise * dt) : std::max(0.0f, value - fall * dt);
    return value != before;
}

// A falling value that something else sets to 1; returns whether it moved.
bool fall(float& value, float rate, float dt) noexcept
{
    // The tick that lands on 0 still returns true, so the caller paints once more without the
    // effect; the ticks after it report nothing.
    if (value <= 0.0f)
        return false;
    value = std::max(0.0f, value - rate * dt);
    return true;
}

// The fallback shape, a single segment. It lets engine_shape exist from construction and
// editable_shape exist without a stored shape, because the rest of the code uses both without a
// null check.
std::unique_ptr<KALP_SHAPE> straight_shape()
{
    auto shape = std::make_unique<KALP_SHAPE>();
    shape->push_segment(new KALP_SHAPE_SEGMENT(0.0f, 0.0f, 0.5f, 0.5f, 1.0f, 1.0f));
    return shape;
}

bool label_contains(const SG_Data& d, const char* tag, bool ignore_case)
{
    // strnlen bounds the read to the label's array, so a text that fills it without a terminating
    // zero is still read within its limits.
    const auto label =
        juce::String::fromUTF8(d.SG_FINAL_LABEL, static_cast<int>(strnlen(d.SG_FINAL_LABEL, SG_TEXT_SIZE)));
    return ignore_case ? label.containsIgnoreCase(tag) : label.contains(tag);
}

// The offset of the grid through p from the X grid: p reduced modulo the step into [0, step];
// offsets within 0.0001 of a line count as none. Values far outside the range only add loop turns,
// so they are held near it.
float grid_offset(float p, int n) noexcept
{
    if (!std::isfinite(p))
        return 0.0f;
    const float step = 1.0f / static_cast<float>(n);
    float o = std::clamp(p, -1.0f, 2.0f);
    // The loop goes one step below zero and the line after it comes back: p = 0.3 with n = 4 runs
    // 0.3, 0.05, -0.2 and ends at 0.05. n is a divisor and has to be at least 1.
    while (o >= 0.0f)
        o -= step;
    o += step;
    return std::abs(o) < 0.0001f ? 0.0f : o;
}

// The grid through p, strictly inside 0..1, when it differs from the X grid.
void add_grid_through(juce::Array<float>& list, float p, int n)
{
    const float o = grid_offset(p, n);
    // A point that sits on the X grid has offset 0 and adds nothing, as add_x_grid supplies those
    // lines already.
    if (!(o > 0.0f))
        return;
    for (int k = 0; k <= n; ++k)
    {
        // With p = 0.3 and n = 4 the offset is 0.05 and the list gains 0.05, 0.3, 0.55 and 0.8;
        // the 1.05 of the last turn is dropped.
        const float v = o + static_cast<float>(k) / static_cast<float>(n);
        if (v > 0.0f && v < 1.0f)
            list.add(v);
    }
}

void add_x_grid(juce::Array<float>& list, int n)
{
    for (int k = 0; k <= n; ++k)
        list.add(static_cast<float>(k) / static_cast<float>(n));
}

void sort_unique(juce::Array<float>& list)
{
    // std::unique removes only neighbours that are equal, so the sort has to come first. Equality
    // is exact: two lines that differ by rounding both stay.
    auto* first = list.begin();
    std::sort(first, list.end());
    const auto kept = static_cast<int>(std::unique(first, list.end()) - first);
    list.removeRange(kept, list.size() - kept);
}
} // namespace

KALP_SG_EDITOR_CURVE_GL::KALP_SG_EDITOR_CURVE_GL(SG* sg_, fast_Bezier* curves_)
    : sg(sg_)
    , curves(curves_)
    , engine_shape(straight_shape())
    , shape_operations(std::make_unique<CurveViewOperations>(*this))
{
    // copy_current_shape creates editable_shape, which the timer's code uses unchecked, so it has
    // to run before startTimer. last_tick_ms is set just before as well, so the first tick
    // measures from here.
    build_icons();
    if (sg != nullptr && sg->data != nullptr)
        sg_mode = sg->data->SG_MODE;
    copy_current_shape();
    last_tick_ms = tessmar::gui::GuiClock::now_ms();
    startTimer(timer_ms);
}

KALP_SG_EDITOR_CURVE_GL::~KALP_SG_EDITOR_CURVE_GL()
{
    // The timer goes first, so no tick runs while the members are being taken down.
    stopTimer();
    undo_history.Clear();
}

void KALP_SG_EDITOR_CURVE_GL::set_unchanged_frame_skipping(bool on) noexcept
{
    skip_unchanged_frames = on;
}

// ---- geometry -----------------------------------------------------------------------------------

void KALP_SG_EDITOR_CURVE_GL::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    if (w < 1 || h < 1)
        return;
    const auto W = static_cast<float>(w);
    const auto H = static_cast<float>(h);
    // The order matters: the zoom bar is placed from zoom.position, and the visualiser images take
    // their size from the drawing area that zoom.lay_out has just set.
    zoom.lay_out(W, H);
    lay_out_zoom_bar(zoom.position);
    fit_zoom_button_icon();
    VISUALIZER_Update_States();
}

void KALP_SG_EDITOR_CURVE_GL::lay_out_zoom_bar(float p) noexcept
{
    zoom_bar.lay_out(static_cast<float>(getWidth()), static_cast<float>(getHeight()), p);
}

void KALP_SG_EDITOR_CURVE_GL::update_mapping() noexcept
{
    // The visualiser receives the window being displayed, not the zoom's target, so its traces
    // follow the same mapping as the curve while a zoom animates.
    zoom.update_mapping();
    visualiser.display_window = zoom.current;
    visualiser.view_width = getWidth();
}

KALP_SHAPE* KALP_SG_EDITOR_CURVE_GL::shown_shape() const noexcept
{
    // Drawing goes through this choice, while the pencils, snap grids and selection work on
    // editable_shape even when the engine's shape is on show.
    return multi_shape_edit != 0 ? engine_shape.get() : editable_shape.get();
}

int KALP_SG_EDITOR_CURVE_GL::grid_x_count() const noexcept
{
    return tessmar::editor::grid_count(grid_x);
}

int KALP_SG_EDITOR_CURVE_GL::grid_y_count() const noexcept
{
    return tessmar::editor::grid_count(grid_y);
}

// The canvas carries a bare pointer to editable_shape, which copy_current_shape can replace with a
// new object, so a canvas must not be kept across a shape change. Tools that are not pencils give
// Kind::none.
tessmar::editor::CurvePencil::Canvas KALP_SG_EDITOR_CURVE_GL::pencil_canvas() const noexcept
{
    using Kind = tessmar::editor::CurvePencil::Kind;
    Kind kind = Kind::none;
    switch (tool)
    {
        case tool_line_pencil:
            kind = Kind::line;
            break;
        case tool_step_pencil:
            kind = Kind::step;
            break;
        case tool_decay_pencil:
            kind = Kind::decay;
            break;
        case tool_attack_pencil:
            kind = Kind::attack;
            break;
        default:
            break;
    }
    return {
        editable_shape.get(), curves, kind, grid_x_count(), grid_y_count(), snap_to_grid, zoom.draw_w, zoom.draw_h
    };
}

// ---- visualiser ---------------------------------------------------------------------------------

void KALP_SG_EDITOR_CURVE_GL::VISUALIZER_Update_States()
{
    // A hidden view rebuilds nothing. Until set_visualiser_states has delivered colours and
    // switches there is nothing to build from either, so the parent is asked for them once; the
    // latch keeps later calls, such as a run of resizes, from asking again.
    if (!isVisible())
        return;
    if (!visualiser_states_received)
    {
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
            // Zoomed in, the full shape is wider than the view and starts left of it, so the image
            // is cut to begin at pixel 0 and to be at most W wide.
            const int x = juce::roundToInt(std::max(zoom_x(0.0f), 0.0f));
            const int y = juce::roundToInt(H / 2.0f - zoom.draw_h / 2.0f);
            const int w = juce::roundToInt(std::min(zoom.draw_w * zoom.inv_span, W));
            const int h = juce::roundToInt(zoom.draw_h);
            visualiser.bounds = juce::Rectangle<int>(x, y, w, h).toFloat();
            // The drawing area fills only display_factor_x of the width, so the range is widened
            // to cover the margins too. With a factor of 0.9 and a target of 0.4..0.6, m is 0.05 *
            // 0.2 = 0.01 and the range becomes 0.39..0.61, held within 0..1.
            const float m = (1.0f - zoom.display_factor_x) / 2.0f * (zoom.target[1] - zoom.target[0]);
            view_range = { std::clamp(zoom.target[0] - m, 0.0f, 1.0f), std::clamp(zoom.target[1] + m, 0.0f, 1.0f) };
            post_to_parent(command_images_rebuilt);
            image = w > 0 && h > 0 ? juce::Image(juce::Image::ARGB, w, h, true) : juce::Image();
        }
        // Traces drawn so far belong to the old image and mapping, so both the last column and the
        // previous values go back to -1.
        visualiser.last_x[i] = -1.0f;
        visualiser.previous[i].fill(-1.0f);
    }
}

void KALP_SG_EDITOR_CURVE_GL::show_zoom_in_visualiser()
{
    visualiser_window = zoom.target;
    VISUALIZER_Update_States();
}

void KALP_SG_EDITOR_CURVE_GL::set_visualiser_states(std::array<juce::Colour, 2> colours,
                                                    std::array<uint8_t, 2> switches)
{
    visualiser.colours = colours;
    visualiser_switch = switches;
    // Both flags are set before the rebuild, which would otherwise return early and leave the
    // images unbuilt.
    visualiser_states_received = true;
    missing_states_latch = false;
    VISUALIZER_Update_States();
}

void KALP_SG_EDITOR_CURVE_GL::post_to_parent(int id)
{
    // postCommandMessage delivers later on the message thread, so the parent sees the state as it
    // stands once the caller has finished. Without a parent the request is dropped.
    if (auto* parent = getParentComponent())
        parent->postCommandMessage(id);
}

// ---- binding ------------------------------------------------------------------------------------

void KALP_SG_EDITOR_CURVE_GL::copy_current_shape()
{
    const int n = sg != nullptr ? sg->shape_count() : 0;
    current_morph_shape = tessmar::nearest_shape_index(sg != nullptr ? sg->morph_position() : 0.0f, n);
    // n > 0 guards both the generator pointer and the index. An empty generator or an empty slot
    // leads to the straight fallback shape.
    auto* store = n > 0 ? (*sg->SG_LFO_SHAPE)[static_cast<size_t>(current_morph_shape)] : nullptr;
    if (store == nullptr)
    {
        editable_shape = straight_shape();
    }
    else
    {
        if (editable_shape == nullptr)
            editable_shape = std::make_unique<KALP_SHAPE>();
        // The stored points are converted into the view's own object, so edits here do not reach
        // the store by themselves. The existing object is reused, which keeps pointers to it valid
        // in this branch.
        store->update_to_SHAPE(editable_shape.get());
        editable_shape->Repare_in_case_lot_of_point_mess(false);
    }
    mark_all_layers_dirty();
}

void KALP_SG_EDITOR_CURVE_GL::update_SG_Current(SG* sg_)
{
    sg = sg_;
    const SG_Data* d = sg != nullptr ? sg->data : nullptr;
    const std::array<int32_t, 4> id =
        d != nullptr ? std::array<int32_t, 4> { d->ID_RK, d->ID_LV, d->ID_FX, d->ID_SG } : std::array<int32_t, 4> {};
    // Zoom and visualiser window are reset only when another generator arrives. Binding the same
    // one again, for instance after its data changed, keeps the user's zoom.
    if (id != identity)
    {
        identity = id;
        zoom.reset();
        zoom_bar.hover = {};
        update_mapping();
        if (visualiser_window != std::array<float, 2> { 0.0f, 1.0f })
        {
            visualiser_window = { 0.0f, 1.0f };
            VISUALIZER_Update_States();
        }
        zoom.animation_trigger = 1.0f;
    }
    // The old index is kept because copy_current_shape overwrites it. The snap grid is built from
    // editable_shape, so it can be rebuilt only after the copy.
    const int before = current_morph_shape;
    copy_current_shape();
    if (reselect)
        Reselect();
    if (current_morph_shape != before)
        Generate_Move_All_Select_Grid(false);
    if (d != nullptr)
        take_colours(*d);
    echo_display = d != nullptr && label_contains(*d, ":OUTVISU", false);
    dynamics = d != nullptr && label_contains(*d, ":ISDYNA:", true);
    unison = d != nullptr && label_contains(*d, ":ISUNISON:", true);
    mark_all_layers_dirty();
    resized();
    repaint();
}

void KALP_SG_EDITOR_CURVE_GL::reset_SG_SHAPE_SELECT()
{
    const int before = current_morph_shape;
    copy_current_shape();
    // Undo belongs to one morph shape; a morph-view edit keeps it.
    if (current_morph_shape != before && multi_shape_edit == 0)
        undo_history.Clear();
    if (reselect)
        Reselect();
    if (current_morph_shape != before)
        Generate_Move_All_Select_Grid(false);
    repaint();
}

void KALP_SG_EDITOR_CURVE_GL::take_colours(const SG_Data& d)
{
    const auto& c = d.SG_COLOR_;
    // Only generators shown as 5 bring their own colours; the others get this fixed set.
    if (d.SG_GUI_SHOWS_AS != 5)
    {
        background_colour = juce::Colour(0xff0d0d0d);
        grid_colour = juce::Colour(0xff2d2d2d);
        snap_grid_colour = juce::Colour(0xff808080);
        fill_colour = accent_colour = juce::Colours::seagreen;
        fill_is_level_colour = true;
        curve_colour = juce::Colours::white;
        playhead_colour = juce::Colour(0xff008000);
        level_colour = juce::Colour(0x80555555);
        return;
    }
    const auto level = tessmar::editor::_get_Level_Color(d.SG_COLOR_DEFAULT);
    // A slot of 0 means that no colour was chosen, and the fallback, for several slots the level
    // colour, is used.
    const auto own = [&](int slot, juce::Colour fallback) { return c[slot] != 0 ? juce::Colour(c[slot]) : fallback; };
    background_colour = c[1] != 0 ? juce::Colour(c[0]) : juce::Colour(0xff000000);
    grid_colour = own(8, level);
    snap_grid_colour = own(9, level);
    fill_colour = own(3, level);
    fill_is_level_colour = c[3] == 0;
    accent_colour = own(12, level);
    curve_colour = own(4, juce::Colour(0xffdddddd));
    playhead_colour = own(6, juce::Colour(0xff008000));
    level_colour = own(5, juce::Colour(0x80555555));
}

void KALP_SG_EDITOR_CURVE_GL::reset_for_new_generator()
{
    // Gestures in progress belong to the old generator: the pencil, the drag and the rubber band
    // are all ended, so that the next mouse event cannot continue them on other data.
    pencil.armed = pencil.stroke = false;
    drag_step = selection.rubber_band = selection.rubber_band_shown = false;
    editable_shape->clear_selection();
    const float morph = sg != nullptr && sg->data != nullptr ? sg->morph_position() : 0.0f;
    const int k = tessmar::nearest_shape_index(morph, sg != nullptr ? sg->shape_count() : 0);
    current_morph_shape = k;
    // undo_history_shape names the shape index the history belongs to; the steps are dropped once
    // the index differs.
    if (k != undo_history_shape)
    {
        undo_history.Clear();
        undo_history_shape = k;
    }
    // clear_selection alone would leave the highlights standing: they fade only in
    // advance_selection_fades, which runs while this flag is set.
    selection.animation = true;
    mark_all_layers_dirty();
}

void KALP_SG_EDITOR_CURVE_GL::end_multi_shape_edit()
{
    if (multi_shape_edit != 0)
        mark_all_layers_dirty();
    multi_shape_edit = 0;
    // undo_shape_index holds the shape that was current when the multi-shape edit began, -1 for
    // none. An edit begun at shape 2 that ends at shape 2 keeps its undo steps; one that ends at
    // shape 3 loses them.
    if (undo_shape_index != -1)
    {
        if (undo_shape_index != current_morph_shape)
            undo_history.Clear();
        undo_shape_index = -1;
    }
}

void KALP_SG_EDITOR_CURVE_GL::take_engine_shape(KALP_SHAPE_Store& shape, bool multi)
{
    const uint8_t m = multi ? 1 : 0;
    // The starting shape is remembered only on the change into a multi-shape edit. Further shapes
    // arriving during the edit must not overwrite it, or end_multi_shape_edit would compare with
    // the wrong index.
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

void KALP_SG_EDITOR_CURVE_GL::set_zoom_window(std::array<float, 2> display, std::array<float, 2> opened, bool close)
{
    zoom.auto_close = close;
    // The display starts at one window and the timer moves it toward the other, which is why
    // current and target are set separately.
    zoom.current = display;
    zoom.target = opened;
    zoom.on = true;
    zoom.animation_trigger = 1.0f;
    mark_all_layers_dirty();
    // A rebuild makes new images and posts to the parent, so it is done only when the window
    // really differs.
    if (opened != visualiser_window)
    {
        visualiser_window = opened;
        VISUALIZER_Update_States();
    }
    repaint();
}

void KALP_SG_EDITOR_CURVE_GL::flash(int which)
{
    // advance lets the green flash fall at 1.7 per second, about 0.6 s in all, and the violet one
    // at 2.5, about 0.4 s. Other numbers return without a repaint.
    if (which == 0)
        green_flash = 1.0f;
    else if (which == 1)
        violet_flash = 1.0f;
    else
        return;
    repaint();
}

void KALP_SG_EDITOR_CURVE_GL::highlight_segments()
{
    // Both ends fall back in advance at 3.9 per second, so the highlight lasts about a quarter of
    // a second.
    for (auto& s : editable_shape->segments)
        if (s != nullptr)
            s->highlight_start = s->highlight_end = 1.0f;
}

// The engine's record carries the knob state: the slot values and their display values, in and out
// (the play position pair), follow (the view value), the extra store's range values, scale and
// presence (the mix pair, mix value and has-mix flag), the playing flag (the curve flag) and the
// store's points (the tuple list).
void KALP_SG_EDITOR_CURVE_GL::take_knob_state(const SG_EDITOR_SGC_FOR_GUI_UPDATE& state)
{
    // The mode decides how the record is read: 1 and 2 take the play position and the view value,
    // 0 takes the full knob state, and any other mode, or -1 without a generator, takes only the
    // playing flag.
    const int mode = sg != nullptr && sg->data != nullptr ? sg->data->SG_MODE : -1;
    if (mode == 1 || mode == 2)
    {
        play_position = state.in;
        view_value = state.follow;
    }
    else if (mode == 0)
    {
        view_value = state.follow;
        position = { state.in, state.out };
        mix_position = { state.range_values[0], state.range_values[1] };
        mix_value = state.scale;
        has_mix = state.store_present;
        tuples.clear();
        tuples.reserve(state.points.size());
        for (const auto& point : state.points)
            tuples.emplace_back(point.x, point.y, 0.0, 0.0);
        // A shape with its own speed and start is read at another place than the input, so the
        // marker is moved there: SP = 2, ST = 0.25 and an input of 0.5 give 3.25, whose fraction
        // 0.25 is the position. The plain case ST = 0, SP = 1 is skipped, as wrapping would turn
        // an input of 1 into 0. A result that is not finite becomes 0.
        if (const auto* shape = editable_shape.get(); shape->ST != 0.0f || shape->SP != 1.0f)
        {
            const float v = shape->SP * position[0] + shape->ST + 2.0f;
            const float f = v - std::floor(v);
            position[0] = clamp01_finite_or(f, 0.0f);
        }
    }
    curve_flag = state.playing;
}

void KALP_SG_EDITOR_CURVE_GL::set_shape_speed(float sp)
{
    // No repaint is asked for here: advance compares the speed of the shape on show with
    // shown_speed at each tick.
    editable_shape->SP = sp;
}

void KALP_SG_EDITOR_CURVE_GL::take_current_shape(KALP_SHAPE_Store& shape)
{
    // The conversion works from a local copy of the store. The current shape index, the undo
    // history and the snap grids are left as they are.
    KALP_SHAPE_Store copy(&shape);
    copy.update_to_SHAPE(editable_shape.get());
    mark_all_layers_dirty();
}

void KALP_SG_EDITOR_CURVE_GL::set_Preference(int index, bool on)
{
    if (index == 16)
        pref_invert_wheel = on;
    else if (index == 22)
        pref_wheel_opens = on;
}

// ---- snap grids ---------------------------------------------------------------------------------

void KALP_SG_EDITOR_CURVE_GL::Generate_Move_All_Select_Grid(bool with_grab)
{
    const int n = grid_x_count();
    select_grid.clearQuick();
    const auto& segments = editable_shape->segments;
    // Starts at 1 because the first segment's start needs no entry of its own: the X grid below
    // contributes 0.
    for (size_t i = 1; i < segments.size(); ++i)
        if (segments[i] != nullptr)
            select_grid.add(segments[i]->x1);
    add_x_grid(select_grid, n);
    // The grid through the pointer lets a grabbed spot keep its offset while it moves in whole
    // grid steps.
    if (with_grab)
        add_grid_through(select_grid, mouse_x, n);
    // A range of 0..0 stands for no block. Otherwise both edges get a shifted grid, so either can
    // move by whole steps from where it is.
    if (block_range[0] != 0.0f || block_range[1] != 0.0f)
    {
        add_grid_through(select_grid, block_range[0], n);
        add_grid_through(select_grid, block_range[1], n);
    }
    sort_unique(select_grid);
}

// Lists the places where the block's left edge may snap. Each inner point gives two: the point
// itself, and the point minus the block's width, which puts the right edge on it. A block 0.2 wide
// and a point at 0.5 give 0.5 and 0.3.
void KALP_SG_EDITOR_CURVE_GL::Generate_Move_All_Block_Grid()
{
    const int n = grid_x_count();
    block_grid.clearQuick();
    const float start = block_range[0];
    const float w = block_range[1] - block_range[0];
    const auto& segments = editable_shape->segments;
    for (size_t i = 1; i < segments.size(); ++i)
    {
        if (segments[i] == nullptr)
            continue;
        const float x = segments[i]->x1;
        block_grid.add(x);
        const float end_on_point = std::clamp(x - w, 0.0f, 1.0f);
        if (end_on_point > 0.0f && end_on_point < 1.0f)
            block_grid.add(end_on_point);
    }
    add_x_grid(block_grid, n);
    add_grid_through(block_grid, start, n);
    // An empty or reversed block has no repeats, and a width of 0 would never leave the start.
    // With start 0.5 and w = 0.2 the loops add 0.3 and 0.1, then 0.7 and 0.9.
    if (w > 0.0f && std::isfinite(w) && std::isfinite(start))
    {
        // The block's repeats side by side; a block of a few pixels at the deepest zoom gives some
        // thousands, and the count is held so that no width makes the list unbounded.
        constexpr int max_repeats = 100000;
        for (int k = 1; k <= max_repeats; ++k)
        {
            const float v = start - static_cast<float>(k) * w;
            if (!(v > 0.0f))
                break;
            block_grid.add(v);
        }
        for (int k = 1; k <= max_repeats; ++k)
        {
            const float v = start + static_cast<float>(k) * w;
            if (!(v < 1.0f))
                break;
            block_grid.add(v);
        }
    }
    sort_unique(block_grid);
}

// ---- timer --------------------------------------------------------------------------------------

void KALP_SG_EDITOR_CURVE_GL::timerCallback()
{
    const auto* window = getParentComponent();
    // last_tick_ms is not updated while the window is hidden, so the first tick after it is shown
    // gets the whole hidden time as dt and running fades jump to their ends.
    if (window == nullptr || !window->isVisible())
        return;
    const uint32_t now = tessmar::gui::GuiClock::now_ms();
    const float dt = static_cast<float>(now - last_tick_ms) / 1000.0f;
    last_tick_ms = now;
    if (advance(dt) || !skip_unchanged_frames)
    {
        ++timer_repaints;
        repaint();
    }
}

// Runs one tick of dt seconds and returns whether the picture changed. Results are gathered with
// |=, which evaluates its right side each time; joining the calls with || would leave out later
// fades once an earlier one had moved.
bool KALP_SG_EDITOR_CURVE_GL::advance(float dt)
{
    bool moved = false;
    const bool shift = tessmar::gui::GuiClock::modifiers().isShiftDown();
    if (shift != shift_down)
    {
        shift_down = shift;
        moved = true;
    }
    moved |= advance_zoom(dt);

    // The trigger's end takes the window shown as the target.
    if (zoom.fall_trigger(dt))
    {
        visualiser_window = zoom.current;
        VISUALIZER_Update_States();
    }
    moved |= fall(green_flash, 1.7f, dt);
    moved |= fall(violet_flash, 2.5f, dt);
    report_drag_distance();
    take_generator_settings();
    moved |= advance_fades(dt);

    const auto* shape = shown_shape();
    // A speed that is not finite counts as 1. NaN never equals itself, so without this the
    // comparison would report a change at each tick.
    const float speed = std::isfinite(shape->SP) ? shape->SP : 1.0f;
    if (speed != shown_speed)
    {
        shown_speed = speed;
        moved = true;
    }
    // The flag is cleared and set again inside the call, so this keeps running for one tick after
    // the last fade step and then stops.
    if (selection.animation)
    {
        advance_selection_fades(dt);
        moved = true;
    }
    for (auto& s : editable_shape->segments)
        if (s != nullptr && (s->highlight_start > 0.0f || s->highlight_end > 0.0f))
        {
            fall(s->highlight_start, 3.9f, dt);
            fall(s->highlight_end, 3.9f, dt);
        }
    // What is drawn beside the layers: the traces the frame draws into the images, the live state.
    const std::array<float, 8> key {
        visualiser.last_x[0], visualiser.last_x[1],           play_position, position[0], position[1],
        view_value,           static_cast<float>(curve_flag), cover
    };
    // drawn_key holds the values taken at the last change, so new values posted between ticks are
    // noticed here without the post asking for a repaint.
    if (key != drawn_key)
    {
        drawn_key = key;
        moved = true;
    }
    else if (playhead_drawn)
    {
        moved = true; // the playhead is drawn only while it moves
    }
    // Layers marked by the posts between ticks; no curve is drawn from mode 4 on.
    return moved || (sg_mode < 4 && layer_cache.any_dirty());
}

bool KALP_SG_EDITOR_CURVE_GL::advance_zoom(float dt)
{
    using Step = tessmar::editor::CurveZoomWindow::Step;
    const Step step = zoom.animate(dt);
    if (step == Step::still)
        return false;
    // Each step of the animation shifts all x positions, so no cached layer can be kept; the bar
    // follows from the same position.
    mark_all_layers_dirty();
    lay_out_zoom_bar(zoom.position);
    if (step == Step::opened)
    {
        // The mapping has to match the final window before the visualiser images are measured from
        // it.
        update_mapping();
        visualiser_window = zoom.current;
        VISUALIZER_Update_States();
    }
    else if (step == Step::closed && visualiser_window != zoom.current)
    {
        // After closing, the images are rebuilt only if they were made for another window.
        visualiser_window = zoom.current;
        VISUALIZER_Update_States();
    }
    return true;
}

void KALP_SG_EDITOR_CURVE_GL::report_drag_distance()
{
    if (!drag_step)
        return;
    const int n = grid_x_count();
    // The distance is counted in grid steps. Ranging or pulling an edge gives the block's width
    // without sign: 0.25..0.5 on a 16-step grid reads 4. Moving or copying gives the signed shift
    // from the old start: from 0.5 to 0.375 reads -2.
    if (selection.ranging() || (pending_operation >= 5 && pending_operation <= 10))
        drag_distance = block_range[1] == block_range[0] ? 0.0f : std::abs(block_range[1] - block_range[0]) * n;
    else if (pending_operation == 2 || pending_operation == 3)
        drag_distance = block_range[0] == operation_range[0] ? 0.0f : (block_range[0] - operation_range[0]) * n;
    else
        drag_distance = 0.0f;
    // Posted at each tick of a drag, so the parent is told to hide the readout as soon as the
    // distance is back at 0.
    post_to_parent(drag_distance != 0.0f ? command_show_drag_distance : command_hide_drag_distance);
}

void KALP_SG_EDITOR_CURVE_GL::take_generator_settings()
{
    if (sg == nullptr || sg->data == nullptr)
        return;
    const auto& d = *sg->data;
    // The settings are polled, so a change made anywhere in the generator's data is picked up at
    // the next tick. grid_x is stored before the snap grids are rebuilt, because they read the
    // count from it.
    if (d.SG_GRID_X != grid_x)
    {
        grid_x = d.SG_GRID_X;
        mark_layer_dirty(0);
        // With the target at -1 and the fade at 1, the caption shows at full strength and starts
        // fading right away.
        caption_target = -1;
        shown_caption = 32;
        caption_fade = 1.0f;
        Generate_Move_All_Select_Grid(false);
        Generate_Move_All_Block_Grid();
    }
    const bool snap = d.SG_GRID_SNAP == 1;
    if (d.SG_GRID_Y != grid_y || snap != snap_to_grid)
    {
        grid_y = d.SG_GRID_Y;
        snap_to_grid = snap;
        mark_layer_dirty(0);
    }
    if (d.SG_MODE != sg_mode)
    {
        sg_mode = d.SG_MODE;
        mark_all_layers_dirty();
    }
}

bool KALP_SG_EDITOR_CURVE_GL::advance_fades(float dt)
{
    auto& f = fades;
    bool moved = false;
    moved |= move_fade(caption_fade, caption_target >= 0, 2.9f, 2.9f, dt);
    moved |= move_fade(zoom_bar.hover.bar_fade, zoom_bar.hover.on_bar, 7.3f, 7.3f, dt);
    moved |= move_fade(zoom_bar.hover.button_fade, zoom_bar.hover.button_lit, 7.3f, 7.3f, dt);
    moved |= move_fade(zoom_bar.hover.thumb_fade, zoom_bar.hover.on_thumb, 7.3f, 7.3f, dt);
    moved |= move_fade(zoom_bar.hover.thumb_drag_fade, zoom_bar.hover.thumb_drag, 7.3f, 7.3f, dt);
    // Fades that live in a cached layer mark it dirty and need not set moved: advance also returns
    // true for dirty layers while a curve is shown. Fades drawn outside the layers have only moved
    // to report them.
    if (move_fade(f.block_tool, block_mode, 5.5f, 5.5f, dt))
    {
        mark_layer_dirty(1);
        mark_layer_dirty(2);
        mark_layer_dirty(8);
    }
    moved |= move_fade(f.block_tint, block_mode, 4.9f, 4.9f, dt);
    if (repeat_timeout > 0.0f)
    {
        // A timeout of 1 runs out after about 1.3 s. The counter then goes back to -1, so the next
        // repeat starts a new count.
        repeat_timeout = std::max(0.0f, repeat_timeout - 0.76f * dt);
        if (repeat_timeout <= 0.0f)
            repeat_counter = -1;
    }
    if (move_fade(f.selection_shown, selection.shown, 4.9f, 4.9f, dt))
        mark_layer_dirty(8);
    move_fade(f.rubber_band, selection.rubber_band_shown, 4.9f, 4.9f, dt);
    // While the band is shown its area can change with no fade moving, so the layer is redrawn at
    // each tick.
    if (selection.rubber_band_shown)
        mark_layer_dirty(3);
    else if (f.rubber_band > 0.0f)
        mark_layer_dirty(3); // fading out
    if (move_fade(f.selected_point_hover, selected_point_hover, 9.9f, 9.9f, dt))
    {
        mark_layer_dirty(2);
        mark_layer_dirty(8);
    }
    moved |= move_fade(f.vertical_guide, vertical_guide, 4.9f, 4.9f, dt);
    moved |= move_fade(f.tilted_guide, tilted_guide, 2.9f, 2.9f, dt);
    moved |= move_fade(f.pointer_outside, pointer_outside, 1.3f, 1.3f, dt);
    // Zones are followed only in block mode. They appear faster than they vanish (8.9 or 6.3
    // against 4.9 per second), and one layer mark covers all of them.
    if (block_mode)
    {
        const int z = block_zone;
        bool zone_moved = false;
        zone_moved |= move_fade(f.left_edge, z >= 5 && z <= 7, 8.9f, 4.9f, dt);
        zone_moved |= move_fade(f.right_edge, z >= 8 && z <= 10, 8.9f, 4.9f, dt);
        zone_moved |= move_fade(f.move, z == 2, 6.3f, 4.9f, dt);
        zone_moved |= move_fade(f.copy, z == 3, 6.3f, 4.9f, dt);
        zone_moved |= move_fade(f.repeat_left, z == 6, 6.3f, 4.9f, dt);
        zone_moved |= move_fade(f.expand_left, z == 7, 6.3f, 4.9f, dt);
        zone_moved |= move_fade(f.repeat_right, z == 9, 6.3f, 4.9f, dt);
        zone_moved |= move_fade(f.expand_right, z == 10, 6.3f, 4.9f, dt);
        zone_moved |= move_fade(f.pending, pending_operation == 2 || pending_operation == 3, 6.3f, 4.9f, dt);
        if (zone_moved)
            mark_layer_dirty(2);
        for (auto& slot : flash_slots)
            moved |= fall(slot.fade, 2.9f, dt);
        moved |= zone_moved;
    }
    return moved;
}

void KALP_SG_EDITOR_CURVE_GL::advance_selection_fades(float dt)
{
    // Cleared first and set again by any highlight that still moves. Code that changes a selection
    // or hover mark has to set the flag itself, or the highlight will not start to fade.
    selection.animation = false;
    const auto& segments = editable_shape->segments;
    for (size_t k = 0; k < segments.size(); ++k)
    {
        auto* s = segments[k].get();
        if (s == nullptr)
            continue;
        // The hover lists hold segment indices, so the position in the vector, with null entries
        // counted, has to be used here.
        const int i = static_cast<int>(k);
        bool m = move_fade(s->selection_highlight_start,
                           s->selected_start || selection.hovered(selection.hover_start, i), 8.0f, 4.0f, dt);
        m |= move_fade(s->selection_highlight_end, s->selected_end || selection.hovered(selection.hover_end, i), 8.0f,
                       4.0f, dt);
        m |= move_fade(s->selection_highlight_handle,
                       s->selected_handle || selection.hovered(selection.hover_handle, i), 8.0f, 4.0f, dt);
        if (m)
            selection.animation = true;
    }
    mark_layer_dirty(7);
    mark_layer_dirty(8);
}

// ---- layers -------------------------------------------------------------------------------------

void KALP_SG_EDITOR_CURVE_GL::paint(juce::Graphics& g)
{
    if (getWidth() < 1 || getHeight() < 1)
        return;
    OR_render(g);
    draw_paint_overlays(g);
}

// Brings the cache up to date and draws from it: dirty masks first, then the composite if one of
// its inputs changed, then the live parts directly on top. From mode 4 on it stops after sizing
// the cache.
void KALP_SG_EDITOR_CURVE_GL::OR_render(juce::Graphics& g)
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
    // The masks are drawn with the current mapping, so it is refreshed before the loop. A zoom
    // step has marked all layers dirty by then, which keeps masks of two mappings from being
    // mixed.
    update_mapping();
    for (size_t i = 0; i < cache.layers.size(); ++i)
    {
        if (!cache.dirty[i])
            continue;
        // Each Graphics lives for one turn of the loop, so its drawing has ended before
        // build_composite reads the masks.
        juce::Graphics lg(cache.begin_drawing(i, tool, block_mode));
        lg.setColour(juce::Colours::white);
        draw_layer(static_cast<int>(i), lg, *shape);
    }
    if (cache.composite_dirty)
    {
        cache.composite_dirty = false;
        build_composite();
    }
    g.setColour(juce::Colours::white);
    g.drawImageAt(cache.composite, 0, 0);
    draw_live_overlays(g, *shape);
}

namespace
{

// Fills the one-pixel column x of a mask from top to bottom (pixel units) with the coverage a white
// rectangle fill gives it: ends rounded to 1/256 pixel, partial end pixels blended, the rows between
// set; clipped to the mask. Written directly, it spares the rectangle fill's call per row.
void fill_column(const juce::Image::BitmapData& mask, int x, float top_y, float bottom_y)
{
    if (x < 0 || x >= mask.width)
        return;
    // Positions are counted in 1/256 pixel. From 10.25 to 12.5, top is 2624 and bottom 3200: row
    // 10 is blended with 255 - 64 = 191, row 11 is set to 255 and row 12 is blended with 128.
    int top = juce::roundToInt(256.0f * top_y);
    int bottom = juce::roundToInt(256.0f * bottom_y);
    int top_alpha = 0, bottom_alpha = 0, total_top = 0, total_bottom = 0;
    if ((top >> 8) == (bottom >> 8))
    {
        // Both ends lie in one row, so its level is the height itself: 5.25 to 5.5 gives 64. top
        // and bottom then meet, which leaves the loop for full rows empty.
        top_alpha = bottom - top;
        total_top = top >> 8;
        total_bottom = bottom = top = total_top + 1;
    }
    else
    {
        total_top = top >> 8;
        if ((top & 255) == 0)
        {
            top = total_top;
        }
        else
        {
            top_alpha = 255 - (top & 255);
            top = total_top + 1;
        }
        bottom_alpha = bottom & 255;
        bottom >>= 8;
        total_bottom = bottom + (bottom_alpha != 0 ? 1 : 0);
    }
    // Past this test the blends need only one check each: the first row is above the mask's lower
    // end, and a partial last row cannot be negative.
    if (total_bottom <= 0 || total_top >= mask.height)
        return;
    const auto blend = [&](int y, int level)
    {
        auto& a = *(mask.getLinePointer(y) + x * mask.pixelStride);
        a = static_cast<juce::uint8>(((a * (0x100 - level)) >> 8) + level);
    };
    if (top_alpha != 0 && total_top >= 0)
        blend(total_top, top_alpha);
    for (int y = std::max(0, top); y < std::min(bottom, mask.height); ++y)
        *(mask.getLinePointer(y) + x * mask.pixelStride) = 255;
    if (bottom_alpha != 0 && bottom < mask.height)
        blend(bottom, bottom_alpha);
}

} // namespace

// Draws one mask, in white: what counts is the coverage, and build_composite supplies the colour.
// A change of colour therefore needs a new composite but no new mask. The case numbers are the
// indices used by mark_layer_dirty and by the blends.
void KALP_SG_EDITOR_CURVE_GL::draw_layer(int layer, juce::Graphics& g, const KALP_SHAPE& shape)
{
    const auto W = static_cast<float>(getWidth());
    const float u = 0.0007f * zoom.draw_w;
    const float top = zoom.draw_y0;
    const float bottom = zoom.draw_y0 + zoom.draw_h;
    const auto clamp_w = [W](float x) { return std::clamp(x, 0.0f, W); };
    // A vertical band of the drawing height between two pixel xs, held within the view.
    const auto fill_band = [&](float a, float b)
    {
        a = clamp_w(a);
        b = clamp_w(b);
        if (b > a)
            g.fillRect(juce::Rectangle<float>(a, top, b - a, zoom.draw_h));
    };
    // The point mapping: whole-pixel ends, so points and the line sit on the same columns at any zoom.
    const float p0 = std::floor(zoom.draw_x0);
    const float p_span = std::floor(zoom.draw_x0 + zoom.draw_w) - p0;
    // With draw_x0 = 10.6 and draw_w = 800.7, p0 is 10 and p_span 801, so the window's left end
    // falls on 10 and its right end on 812. The added 1 matches the fill of layer 4, whose column
    // i stands for i / (n + 1).
    const auto point_x = [&](float x) { return p0 + (x - zoom.current[0]) * zoom.inv_span * (p_span + 1.0f); };
    const bool wide_enough = p_span > 7.0f;
    // Deep in a zoom most segments lie beyond the view; those wholly on one side draw nothing there.
    const float margin = 0.05f * zoom.draw_h + 8.0f;
    // The margin keeps segments whose point lies just outside while its mark reaches in. At a
    // drawing height of 400 it is 28 pixels, more than the 12.8 pixel radius of the largest handle
    // circle.
    const auto beyond_view = [&](const KALP_SHAPE_SEGMENT& seg)
    { return point_x(seg.x2) < -margin || point_x(seg.x1) > W + margin; };
    const bool points_shown = multi_shape_edit == 0 || snap_to_grid;
    const bool template_pencil = tool == tool_decay_pencil || tool == tool_attack_pencil;
    const auto& segments = shape.segments;

    switch (layer)
    {
        case 0:
        {
            // Bar shading from the generator's rate input.
            const float r = sg != nullptr && sg->data != nullptr ? sg->data->SGC_GUI_CURRENT_IN[SGC_RATE] : 1.0f;
            // A rate of 1 (index 24) or NaN shades nothing.
            const int j = std::isnan(r) ? -1 : sg_sync::bar_index_of(r);
            g.setColour(juce::Colours::white.withAlpha(static_cast<juce::uint8>(0x3b)));
            if (j == 0)
            {
                fill_band(zoom_x(0.0f), zoom_x(0.25f));
                fill_band(zoom_x(0.5f), zoom_x(0.75f));
            }
            else if (j == 1)
            {
                fill_band(zoom_x(0.0f), zoom_x(1.0f / 3.0f));
                fill_band(zoom_x(2.0f / 3.0f), zoom_x(1.0f));
            }
            else if (j == 3)
            {
                fill_band(zoom_x(0.0f), zoom_x(0.5f));
            }
            g.setColour(juce::Colours::white);
            const int n = grid_x_count();
            const bool quarters = n >= 12 && n % 4 == 0;
            for (int k = 0; k <= n; ++k)
            {
                const float x = static_cast<float>(k) / static_cast<float>(n);
                const bool strong = quarters && (std::abs(x - 0.25f) < 0.01f || std::abs(x - 0.5f) < 0.01f ||
                                                 std::abs(x - 0.75f) < 0.01f);
                const float lw = strong ? 3.7f * u : u;
                const float px = zoom_x(x);
                if (px + lw < 0.0f || px - lw > W)
                    continue;
                g.fillRect(juce::Rectangle<float>(px - lw / 2.0f, top, lw, zoom.draw_h));
            }
            const int m = grid_y_count();
            // Without snapping, the line and step pencils show just the top and bottom lines.
            const bool ends_only = !snap_to_grid && tool >= tool_line_pencil && tool <= tool_step_pencil;
            const float left = clamp_w(zoom_x(0.0f));
            const float right = clamp_w(zoom_x(1.0f));
            for (int k = 0; k <= m; ++k)
            {
                if (ends_only && k != 0 && k != m)
                    continue;
                const float y = top + static_cast<float>(k) * zoom.draw_h / static_cast<float>(m);
                if (right > left)
                    g.fillRect(juce::Rectangle<float>(left, y - u / 2.0f, right - left, u));
            }
            break;
        }
        case 1:
        {
            if (!block_mode)
                break;
            // drawRect draws its thickness inwards from the rectangle, so moving the rectangle out
            // by 3u for a 6u line centres the frame on the area's edge.
            const float a = std::min(zoom_x(0.0f), W + 3.0f) - 3.0f * u;
            const float b = std::min(zoom_x(1.0f), W + 3.0f) + 3.0f * u;
            g.drawRect(juce::Rectangle<float>(a, top - 3.0f * u, b - a, zoom.draw_h + 6.0f * u), 6.0f * u);
            break;
        }
        case 2:
        {
            if (operation_range[0] != operation_range[1] && fades.pending > 0.0f)
            {
                // The range being moved or copied stays marked at its old place while the block is
                // elsewhere. The ends are ordered first, as a range may have been drawn from right
                // to left.
                const float a =
                    std::clamp(zoom_x(std::min(operation_range[0], operation_range[1])), zoom.draw_x0, zoom.draw_x1);
                const float b =
                    std::clamp(zoom_x(std::max(operation_range[0], operation_range[1])), zoom.draw_x0, zoom.draw_x1);
                g.setColour(juce::Colours::white.withAlpha(static_cast<juce::uint8>(0x33)));
                if (b > a)
                    g.fillRect(juce::Rectangle<float>(a, top, b - a, zoom.draw_h));
            }
            if (block_mode && block_range[0] != block_range[1])
            {
                const float a = zoom_x(std::min(block_range[0], block_range[1]));
                const float b = zoom_x(std::max(block_range[0], block_range[1]));
                const juce::Rectangle<float> area(a, top, b - a, zoom.draw_h);
                // The tint gives way to a point selection: it is 0.22 in full block mode and falls
                // to 0 as selection_shown reaches 1. The outline stays and only weakens, from 0.9
                // to 0.5, while a selected point is hovered.
                g.setColour(juce::Colours::white.withAlpha(0.22f * fades.block_tint * (1.0f - fades.selection_shown)));
                g.fillRect(area);
                const float hf = fades.selected_point_hover;
                g.setColour(juce::Colours::white.withAlpha(0.5f * hf + 0.9f * (1.0f - hf)));
                g.drawRect(area, 3.7f * u);
            }
            break;
        }
        case 3:
        {
            // build_composite uses the same product as the band's strength, so at 0 the mask would
            // not be blended and is left empty.
            if (fades.rubber_band * fades.selection_shown <= 0.0f)
                break;
            const auto m = inset_mapping();
            const auto map_x = [&](float x) { return W * (m.ax + m.bx * (x - zoom.current[0]) * zoom.inv_span); };
            const auto map_y = [&](float y) { return m.y(y); };
            const auto& r = selection.rubber_band_area;
            const float x1 = map_x(r.getX()), x2 = map_x(r.getRight());
            const float y1 = map_y(r.getY()), y2 = map_y(r.getBottom());
            g.setColour(juce::Colours::white.withAlpha(static_cast<juce::uint8>(0x38)));
            g.fillRect(juce::Rectangle<float>::leftTopRightBottom(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2),
                                                                  std::max(y1, y2)));
            break;
        }
        case 4:
        {
            // The columns are written straight into the mask and not through g, so the index here
            // has to stay the case's own number.
            const juce::Image::BitmapData area(layer_cache.layers[4], juce::Image::BitmapData::readWrite);
            const auto x_start = static_cast<int64_t>(zoom_x(0.0f));
            const int64_t n = static_cast<int64_t>(zoom_x(1.0f)) - x_start;
            if (n <= 7)
                break;
            // Only the columns inside the view are evaluated, however deep the zoom.
            const int64_t first = std::max<int64_t>(0, -x_start);
            // With x_start = -400 and n = 1600 in a view 800 wide, first is 400 and last 1199,
            // which is 800 columns however wide the whole curve is.
            const int64_t last = std::min<int64_t>(n + 1, static_cast<int64_t>(getWidth()) - 1 - x_start);
            // The columns go left to right, so the segment under each is found by walking on from the
            // previous one: segments passed lie wholly left of x and cannot hold it. Anything else
            // (a gap, the ends) takes the shape's own lookup.
            size_t under = 0;
            const auto value_at = [&](float x)
            {
                if (x > 0.0f && x < 1.0f && curves != nullptr)
                {
                    // under only moves forward, so value_at has to be called with rising x and
                    // needs the segments in order from left to right. Null entries are passed
                    // over.
                    while (under < segments.size() && (segments[under] == nullptr || segments[under]->x2 <= x))
                        ++under;
                    if (under < segments.size())
                    {
                        const auto& s = *segments[under];
                        if (s.x1 <= x && x < s.x2)
                            return curves->get_Y_01_from_X_01_DATA(x, s.x1, s.x2, s.y1, s.y2, s.c1, s.c2, s.x2 - s.x1,
                                                                   s.y2 - s.y1);
                    }
                }
                return shape.get_value_at_X_Position(x, curves);
            };
            for (int64_t i = first; i <= last; ++i)
            {
                // The division is done in double because deep in a zoom i and n grow so large that
                // neighbouring columns could round to the same float.
                float x = static_cast<float>(static_cast<double>(i) / static_cast<double>(n + 1));
                x = std::clamp(x, -0.001f, 1.001f);
                if (x < 0.0f || x > 1.0f)
                    continue;
                const float y = value_y(value_at(x));
                if (y < bottom && std::isfinite(y))
                    fill_column(area, static_cast<int>(x_start + i), y, y + (bottom - y));
            }
            break;
        }
        case 5:
        {
            if (!wide_enough)
                break;
            // The path is stroked only after the ColumnPolyline writing into it has gone out of
            // scope; the inner braces keep that order.
            juce::Path path;
            {
                // Segments narrower than two pixels are reduced to a few points per pixel column, so
                // a shape of thousands of segments strokes about as fast as a simple one.
                tessmar::gui::ColumnPolyline line(path);
                for (const auto& s : segments)
                {
                    if (s == nullptr || (s->dx == 0.0f && s->dy == 0.0f) || beyond_view(*s))
                        continue;
                    const juce::Point<float> a(point_x(s->x1), value_y(s->y1));
                    const juce::Point<float> c(point_x(s->x1 + s->c1 * s->dx), value_y(s->y1 + s->c2 * s->dy));
                    const juce::Point<float> b(point_x(s->x2), value_y(s->y2));
                    line.move_to(a);
                    if (std::abs(b.x - a.x) >= 2.0f)
                        line.cubic_to(c, c, b);
                    else
                    {
                        // The curve at a quarter, half and three quarters of the way (both control
                        // points are c).
                        for (const float t : { 0.25f, 0.5f, 0.75f })
                        {
                            // With both control points at c, the two middle cubic terms add up to
                            // 3rt(r + t) = 3rt. At t = 0.5 the weights are 0.125 for a, 0.75 for c
                            // and 0.125 for b.
                            const float r = 1.0f - t;
                            line.line_to(a * (r * r * r) + c * (3.0f * r * t) + b * (t * t * t));
                        }
                        line.line_to(b);
                    }
                }
            }
            g.strokePath(path, juce::PathStrokeType(std::max(1.7f, 2.8f * u), juce::PathStrokeType::mitered,
                                                    juce::PathStrokeType::butt));
            break;
        }
        case 6:
        {
            if (!wide_enough || !points_shown)
                break;
            const float d = 0.0217f * zoom.draw_h;
            const auto dot = [&](float x, float y)
            {
                if (x > -d && x < W + d)
                    g.fillEllipse(x - d / 2.0f, y - d / 2.0f, d, d);
            };
            const KALP_SHAPE_SEGMENT* first = nullptr;
            const KALP_SHAPE_SEGMENT* final = nullptr;
            // Dots far closer together than their size merge into a band: that band is the line
            // through their centres stroked as wide as a dot with round ends, one stroke for the run,
            // kept to a few points per pixel column and to the bends of its straight stretches.
            // Where the other dots crowd into one pixel column, those of its first, highest, lowest
            // and last point cover the rest. So thousands of points cost what the width costs.
            juce::Path runs, apart;
            {
                tessmar::gui::ColumnPolyline band(runs, dense_tolerance), lone(apart);
                // Two dots merge when their centres are nearer than a quarter of a dot: at a
                // drawing height of 400 a dot is 8.68 pixels wide and the limit 2.17.
                const float close = d / 4.0f;
                juce::Point<float> previous;
                bool have_previous = false, in_run = false;
                const auto take = [&](juce::Point<float> p)
                {
                    // Whether a point stands alone is known only when the next one arrives, so
                    // each call settles the previous point: it joins a run if this one is near,
                    // and goes to lone if it was in no run either.
                    const bool near = have_previous && p.getDistanceFrom(previous) < close;
                    if (near)
                    {
                        if (!in_run)
                            band.move_to(previous);
                        band.line_to(p);
                    }
                    else if (have_previous && !in_run)
                        lone.line_to(previous);
                    in_run = near;
                    previous = p;
                    have_previous = true;
                };
                for (const auto& s : segments)
                {
                    if (s == nullptr)
                        continue;
                    if (first == nullptr)
                        first = s.get();
                    final = s.get();
                    take({ point_x(s->x1), value_y(s->y1) });
                }
                if (final != nullptr)
                    take({ point_x(final->x2), value_y(final->y2) });
                // The last point has no successor to settle it, so it is added here when it did
                // not end a run.
                if (have_previous && !in_run)
                    lone.line_to(previous);
            }
            for (juce::Path::Iterator it(apart); it.next();)
                dot(it.x1, it.y1);
            if (!runs.isEmpty())
                g.strokePath(runs,
                             juce::PathStrokeType(d, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
            // A linked shape gets one extra dot, a dot's width left of its first point, and only
            // with the full window in view.
            if (first != nullptr && shape.linked && zoom.current == std::array<float, 2> { 0.0f, 1.0f })
                dot(point_x(first->x1) - d, value_y(first->y1));
            break;
        }
        case 7:
        {
            if (!wide_enough || !points_shown)
                break;
            // Handles of slight weight appear as the zoom opens: with a quarter of the width in
            // view k is 4, so a weight of 0.2 counts as 0.8 and passes the 0.5 limit. The negated
            // test below also leaves out a weight that is NaN.
            const float k = zoom.on ? 1.0f / (zoom.target[1] - zoom.target[0]) : 1.0f;
            const float L = template_pencil ? 0.064f : 0.046f;
            const float S = template_pencil ? 0.046f : 0.017f;
            const bool edited = multi_shape_edit == 0;
            for (const auto& s : segments)
            {
                if (s == nullptr || (s->dx == 0.0f && s->dy == 0.0f) || !(k * s->handle_weight > 0.5f) ||
                    beyond_view(*s))
                    continue;
                const juce::Point<float> c(point_x(s->x1 + s->c1 * s->dx), value_y(s->y1 + s->c2 * s->dy));
                const float f = s->selection_highlight_handle;
                // The circle grows with its highlight f from S to L, as shares of the drawing
                // height: at 400 an ordinary handle goes from 6.8 to 18.4 pixels. In a multi-shape
                // edit it keeps the small size, as its points are not edited here.
                const float d = template_pencil || edited ? zoom.draw_h * (L * f + S * (1.0f - f)) : S * zoom.draw_h;
                const auto circle = juce::Rectangle<float>(d, d).withCentre(c);
                if (template_pencil)
                {
                    g.setOpacity(0.28f);
                    g.fillEllipse(circle);
                    g.setOpacity(1.0f);
                    g.drawEllipse(circle, 2.5f * u);
                }
                else if (edited)
                {
                    g.drawEllipse(circle, 2.5f * u);
                    g.drawLine({ c, { point_x(s->x1), value_y(s->y1) } }, 0.41f);
                    g.drawLine({ c, { point_x(s->x2), value_y(s->y2) } }, 0.41f);
                }
                else
                {
                    g.drawEllipse(circle, 2.5f * u);
                }
            }
            break;
        }
        case 8:
        {
            if (!wide_enough || !points_shown)
                break;
            const float hf = fades.selected_point_hover;
            const float d = zoom.draw_h * (0.048f * hf + 0.034f * (1.0f - hf));
            const auto ring = [&](float x, float y, float f)
            {
                // A ring starts at 40 percent of its size, so a point just hovered, whose
                // highlight is still 0, has a visible ring at once.
                const float size = f >= 1.0f ? d : d * (0.4f + 0.6f * f);
                if (x < -d || x > W + d)
                    return;
                g.drawEllipse(juce::Rectangle<float>(size, size).withCentre({ x, y }), 3.4f * u);
            };
            const auto hovered = [](const std::array<int32_t, 2>& h, int i) { return h[0] == i || h[1] == i; };
            const int count = static_cast<int>(segments.size());
            for (int i = 0; i < count; ++i)
            {
                const auto* s = segments[static_cast<size_t>(i)].get();
                if (s == nullptr)
                    continue;
                const bool start = s->selection_highlight_start > 0.0f || hovered(selection.hover_start, i);
                // The end of a segment is the start of the next one, so ends are drawn for the
                // last segment only; otherwise shared points would get two rings.
                const bool end =
                    i == count - 1 && (s->selection_highlight_end > 0.0f || hovered(selection.hover_end, i));
                if (start)
                    ring(point_x(s->x1), value_y(s->y1), s->selection_highlight_start);
                if (end)
                    ring(point_x(s->x2), value_y(s->y2), s->selection_highlight_end);
            }
            break;
        }
        default:
            break;
    }
}

// The masks are blended by hand: JUCE's masked image fill turns each full-size mask into an edge
// table first, which made a composite of nine layers cost several milliseconds. Empty stretches of a
// mask are passed eight bytes at a time, and the last blend is reused along uniform stretches. The
// grid and the block frame change far less often than the curve, so the ground with those two is
// kept and each composite starts from a copy of it.
void KALP_SG_EDITOR_CURVE_GL::build_composite()
{
    const int w = layer_cache.composite.getWidth();
    const int h = layer_cache.composite.getHeight();
    // Blends mask i into the image in the colour its row gives.
    const auto blend = [&](const juce::Image::BitmapData& out, int i, auto colour_of_row)
    {
        // The code below reads one byte per mask pixel and three-byte PixelRGB output rows, so the
        // cache's images have to keep those formats.
        const juce::Image::BitmapData mask(layer_cache.layers[static_cast<size_t>(i)],
                                           juce::Image::BitmapData::readOnly);
        for (int y = 0; y < h; ++y)
        {
            const juce::uint8* a = mask.getLinePointer(y);
            auto* row = reinterpret_cast<juce::PixelRGB*>(out.getLinePointer(y));
            juce::PixelARGB c;
            bool coloured = false;
            juce::uint32 memo_mask = 0, memo_in = 0;
            juce::PixelRGB memo_out;
            for (int x = 0; x < w;)
            {
                int end = w;
                if (x + 8 <= w)
                {
                    uint64_t eight;
                    // memcpy loads the eight bytes without asking for an aligned address. A block
                    // that holds any coverage, or the short rest at the row's end, goes through
                    // the pixel loop.
                    std::memcpy(&eight, a + x, sizeof eight);
                    if (eight == 0)
                    {
                        x += 8;
                        continue;
                    }
                    end = x + 8;
                }
                for (; x < end; ++x)
                {
                    const juce::uint32 m = a[x];
                    if (m == 0)
                        continue;
                    if (!coloured)
                    {
                        c = colour_of_row(y);
                        coloured = true;
                    }
                    auto& p = row[x];
                    // The same coverage over the same ground gives the same result as long as the
                    // colour holds. The colour can change from row to row, so the memo starts
                    // afresh on each row; m is never 0 here, so the initial 0 cannot match.
                    if (m == memo_mask && p.getNativeARGB() == memo_in)
                    {
                        p = memo_out;
                        continue;
                    }
                    memo_mask = m;
                    memo_in = p.getNativeARGB();
                    // The added bit maps 255 to 256, the blend's full strength, while small values
                    // stay as they are; without it a full mask would let a trace of the ground
                    // through.
                    p.blend(c, m + (m >> 7));
                    memo_out = p;
                }
            }
        }
    };
    const auto plain = [](juce::Colour c) { return [p = c.getPixelARGB()](int) { return p; }; };
    const auto row_bytes = static_cast<size_t>(w) * sizeof(juce::PixelRGB);

    const auto grid = snap_to_grid ? snap_grid_colour : grid_colour;
    // Darkens the accent for the block frame: a channel of 210 becomes 150.
    const auto scaled = [](juce::uint8 v) { return static_cast<juce::uint8>(v * 5 / 7); };
    const juce::Colour frame(scaled(accent_colour.getRed()), scaled(accent_colour.getGreen()),
                             scaled(accent_colour.getBlue()), fades.block_tool);
    const bool framed = fades.block_tool > 0.0f;
    // The colours the ground was made with are its key. While the block frame fades, its alpha
    // changes and the ground is rebuilt; with no frame the entry is 0, so a changed accent does
    // not matter.
    const std::array<juce::uint32, 2> under_colours { grid.getARGB(), framed ? frame.getARGB() : 0u };
    const juce::Image::BitmapData under(layer_cache.under_layers, juce::Image::BitmapData::readWrite);
    if (layer_cache.under_layers_dirty || under_colours != layer_cache.under_layers_colours)
    {
        layer_cache.under_layers_dirty = false;
        layer_cache.under_layers_colours = under_colours;
        juce::PixelRGB ground;
        ground.set(juce::Colours::black.brighter(0.037f).getPixelARGB());
        auto* first = reinterpret_cast<juce::PixelRGB*>(under.getLinePointer(0));
        std::fill(first, first + w, ground);
        // The first row is filled pixel by pixel and then copied, which is enough because the
        // ground has one colour.
        for (int y = 1; y < h; ++y)
            std::memcpy(under.getLinePointer(y), first, row_bytes);
        blend(under, 0, plain(grid));
        if (framed)
            blend(under, 1, plain(frame));
    }
    const juce::Image::BitmapData out(layer_cache.composite, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < h; ++y)
        std::memcpy(out.getLinePointer(y), under.getLinePointer(y), row_bytes);
    // From here the order of the blends is the stacking order: block marks, rubber band, area,
    // curve, points, handles and, on top, the selection rings.
    blend(out, 2, plain(juce::Colours::lightgreen.interpolatedWith(juce::Colours::royalblue, 0.64f)));
    const float band = fades.rubber_band * fades.selection_shown;
    if (band > 0.0f)
        blend(out, 3, plain(juce::Colours::royalblue.withAlpha(band)));
    // The area's vertical gradient, from the drawing top to its bottom.
    const float t = fades.block_tint;
    const auto area = fill_colour.interpolatedWith(accent_colour, t);
    const auto top = area.withAlpha(static_cast<juce::uint8>(0xc6));
    // At t = 0 the area fades from an alpha of 198 at the top to 0.37 at the bottom. At t = 1 the
    // bottom has 0.777, again 198, so in block mode the fill is even.
    const auto bottom = area.withAlpha(0.777f * t + 0.37f * (1.0f - t));
    blend(out, 4,
          [&](int y)
          {
              // Taken at the row's centre: with draw_y0 = 10 and draw_h = 100, row 59 gives 49.5 /
              // 100 = 0.495. Rows outside the drawing area are held at the end colours, and a
              // height of 0 avoids the division.
              const float k = zoom.draw_h > 0.0f ? (static_cast<float>(y) + 0.5f - zoom.draw_y0) / zoom.draw_h : 0.0f;
              return top.interpolatedWith(bottom, std::clamp(k, 0.0f, 1.0f)).getPixelARGB();
          });
    blend(out, 5, plain(juce::Colours::white));
    // The points step back to half strength in block mode, where the block is what is being
    // edited.
    blend(out, 6, plain(juce::Colours::white.withAlpha(1.0f - 0.5f * t)));
    const bool template_pencil = tool == tool_decay_pencil || tool == tool_attack_pencil;
    blend(out, 7,
          plain(template_pencil ? juce::Colours::orange.interpolatedWith(juce::Colours::yellow, 0.5f)
                                : juce::Colour(204, 153, 153)));
    blend(out, 8, plain(juce::Colours::white));
}
