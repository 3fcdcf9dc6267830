/*
 * Applies the engine's shape-editor posts to the frame's generator copy and to the window's parts.
 * A handler takes the record's payload if there is one, finds the window, then hands values to the
 * curve view, the tool panel or the shape browser, each of which may be null. The generator copy
 * is the shared state: writing a shape into it also raises morph_dirty, and an adopted copy is
 * bound to the window again. The handlers return true even when they had nothing to act on, so the
 * result does not tell whether anything changed.
 */
#include "posts/shape_editor_session.h"

#include "gui_command_ids.h"

#include "posts/curve_visualiser.h"
#include "posts/post_payloads.h"
#include "preferences.h"

#include "KALP_SHAPE_Store.h"
#include "SG.h"
#include "SG_Process_Context.h"
#include "slot/VISUALIZER_Structure.h"

#include <cmath>

namespace tessmar::editor::session
{

namespace
{

using ShapeStore = TakenPayload<KALP_SHAPE_Store, PostPayload::shape_store>;

// The window, when it exists and the frame holds a generator copy for it.
ShapeEditorReceiver* window_with_sg(PostReceivers& r)
{
    // A non-null result also proves edited_sg() non-null, so callers use the generator without a
    // second test. Its data pointer is separate and still has to be checked.
    return r.frame.edited_sg() != nullptr ? r.frame.shape_editor_window() : nullptr;
}

// Accepts null so that a window lookup can be passed straight in. Null comes back both for no
// window and for a window without a curve view.
CurveViewReceiver* curve_view(ShapeEditorReceiver* window)
{
    return window != nullptr ? window->curve() : nullptr;
}

// Treats a hidden window as absent, which window_with_sg does not.
ShapeEditorReceiver* shown_window(PostReceivers& r)
{
    auto* window = r.frame.shape_editor_window();
    return window != nullptr && window->is_shown() ? window : nullptr;
}

// Shape `index` of the generator, or null when there is none.
KALP_SHAPE_Store* shape_at(SG* sg, int index)
{
    // The negative test has to come before the cast below, where -1 would turn into a huge size_t.
    // A valid index returns the slot's pointer as it is, so callers still test the result for
    // null.
    if (sg == nullptr || index < 0 || index >= sg->shape_count())
        return nullptr;
    return (*sg->SG_LFO_SHAPE)[static_cast<size_t>(index)];
}

} // namespace

bool open_shape_editor(PostReceivers& r, POST_RECORD& p)
{
    if (p.payload == nullptr)
        return true;
    // The frame takes the new copy over first; the generator is then read back from the frame, and
    // that pointer is what the window is bound to.
    r.frame.adopt_edited_sg(take_payload<SG>(p));
    SG* sg = r.frame.edited_sg();
    ShapeEditorReceiver* window = r.frame.shape_editor_window();
    // Happens once: closing only hides the window, so later posts find this one again.
    if (window == nullptr)
        window = &r.frame.create_shape_editor_window();

    window->show(true);
    window->bind(sg);
    if (r.panel != nullptr)
        r.panel->redraw_layer(tessmar::panel::redraw_request::grids);
    // A nonzero SG_MODE selects screen_div; mode 0, or a generator without data, selects
    // screen_div_follow.
    const auto open = posts::read<posts::editor_open>(p);
    window->set_curve_view_fraction(sg->data != nullptr && sg->data->SG_MODE != 0 ? open.screen_div
                                                                                  : open.screen_div_follow);
    if (auto* view = window->curve())
        view->show_zoom_in_visualiser();
    window->take_mouse_clicks();
    // Hides and disables the panel and the preset bar while the window shows.
    r.frame.lay_out();
    // Comes last, when the view's window is bound to the new generator and the frame has been laid
    // out around it.
    if (auto* view = window->curve())
        view->reset_for_new_generator();
    return true;
}

bool refresh_edited_sg(PostReceivers& r, POST_RECORD& p)
{
    if (p.payload == nullptr)
        return true;
    // The copy is replaced even when there is no window, and none is created here. A window opened
    // later starts from a copy of its own post.
    r.frame.adopt_edited_sg(take_payload<SG>(p));
    auto* window = r.frame.shape_editor_window();
    if (window == nullptr)
        return true;
    // This code shows and binds without a frame layout. The other path lays the frame out, but
    // only when the window was hidden before.
    if (p.code == PostCode::editor_refresh)
    {
        window->show(true);
        window->bind(r.frame.edited_sg());
        return true;
    }
    window->bind(r.frame.edited_sg());
    if (!window->is_shown())
    {
        window->show(true);
        r.frame.lay_out();
    }
    return true;
}

bool clear_shape_history(PostReceivers& r, POST_RECORD&)
{
    // Asks for the window alone, so the history is cleared even when the frame holds no generator
    // copy.
    if (auto* view = curve_view(r.frame.shape_editor_window()))
        view->clear_shape_history();
    return true;
}

bool edited_shape(PostReceivers& r, POST_RECORD& p)
{
    const ShapeStore store(p);
    SG* sg = r.frame.edited_sg();
    if (store.payload == nullptr)
        return true;
    if (auto* shape = shape_at(sg, posts::read<posts::editor_shape>(p).shape_index))
    {
        // Copies into the existing shape object, so pointers to that shape stay valid.
        // replace_shape swaps the object itself.
        shape->copy_from_store(store.payload);
        sg->morph_dirty = 1;
    }
    return true;
}

bool end_multi_shape_edit(PostReceivers& r, POST_RECORD&)
{
    if (auto* view = curve_view(window_with_sg(r)))
        view->end_multi_shape_edit();
    return true;
}

bool engine_shape(PostReceivers& r, POST_RECORD& p)
{
    const ShapeStore store(p);
    auto* view = curve_view(window_with_sg(r));
    if (view == nullptr)
        return true;
    // A post without a payload is a message of its own here: it ends the multi-shape edit instead
    // of being ignored.
    if (store.payload == nullptr)
        view->end_multi_shape_edit();
    else
        view->take_engine_shape(*store.payload, !posts::read<posts::engine_shape>(p).on_shape);
    return true;
}

bool morph_position(PostReceivers& r, POST_RECORD& p)
{
    auto* window = window_with_sg(r);
    SG* sg = r.frame.edited_sg();
    // Testing the window first keeps sg->data from being read through a null generator.
    if (window == nullptr || sg->data == nullptr)
        return true;
    auto& d = *sg->data;
    // Both codes carry the position in the same place.
    const float position = posts::read<posts::morph_position>(p).position;
    // With position 0.25 the plain code changes only this input value. The follow code also sets
    // the current output and the follow output to 0.25.
    d.SGC_GUI_CURRENT_IN[SGC_MORPH] = position;
    if (p.code == PostCode::morph_position_follow)
        d.SGC_GUI_CURRENT_OUT[SGC_MORPH] = d.SGC_GUI_FOLLOW_OUT[SGC_MORPH] = position;
    // The selections are reset after the new position is stored, so a part that reads the
    // generator copy finds the current value.
    if (auto* view = window->curve())
        view->reset_SG_SHAPE_SELECT();
    if (auto* browser = window->shape_browser())
        browser->reselect();
    if (auto* tools = window->tools())
        tools->reset_SG_SHAPE_SELECT();
    return true;
}

bool undo_all_available(PostReceivers& r, POST_RECORD& p)
{
    if (auto* window = window_with_sg(r))
        window->set_undo_all_shapes(posts::read<posts::multi_undo_available>(p).available);
    return true;
}

bool select_block_tool(PostReceivers& r, POST_RECORD&)
{
    if (auto* window = window_with_sg(r))
        if (auto* tools = window->tools())
            tools->select_block_tool();
    return true;
}

// Shifts a range that sticks out at one end and keeps its width. For example -0.2..0.5 becomes
// 0..0.7, and 0.6..1.3 is moved down by 0.3 to 0.3..1. Widening to the minimum comes afterwards,
// on the shifted range.
std::array<float, 2> zoom_in_range(float left, float right) noexcept
{
    std::array<float, 2> w { left, right };
    if (w[0] < 0.0f)
    {
        w[1] -= w[0];
        w[0] = 0.0f;
    }
    if (w[1] > 1.0f)
    {
        const float over = w[1] - 1.0f;
        w[0] -= over;
        w[1] -= over;
    }
    widen_window(w);
    return w;
}

bool zoom_window(PostReceivers& r, POST_RECORD& p)
{
    auto* view = curve_view(window_with_sg(r));
    // A window that is not a number would break every mapping of the view.
    const auto zoom = posts::read<posts::zoom_window>(p);
    if (view == nullptr || !std::isfinite(zoom.start) || !std::isfinite(zoom.end))
        return true;
    // The view gets both the window as sent and the adjusted one. The third value is a flag
    // carried as a float, true above 0.5.
    view->set_zoom_window({ zoom.start, zoom.end }, zoom_in_range(zoom.start, zoom.end), zoom.extra > 0.5f);
    return true;
}

bool editor_mode(PostReceivers& r, POST_RECORD& p)
{
    auto* window = window_with_sg(r);
    SG* sg = r.frame.edited_sg();
    if (window == nullptr || sg->data == nullptr)
        return true;
    // Stored before the tools and the browser are told, so that reading the generator copy gives
    // them the new mode.
    sg->data->SG_MODE = posts::read<posts::editor_mode>(p).mode;
    if (auto* tools = window->tools())
        tools->mode_changed();
    if (auto* browser = window->shape_browser())
        browser->mode_changed();
    return true;
}

bool shape_speed(PostReceivers& r, POST_RECORD& p)
{
    auto* window = window_with_sg(r);
    SG* sg = r.frame.edited_sg();
    const auto v = posts::read<posts::shape_speed>(p);
    auto* shape = window != nullptr ? shape_at(sg, v.shape_index) : nullptr;
    if (shape == nullptr)
        return true;
    // The generator copy takes the speed for whichever valid shape is named; the curve view hears
    // of it only when that shape is the current one.
    shape->SP = v.speed;
    sg->morph_dirty = 1;
    // The curve view edits the shape the tool panel shows.
    if (window->tools() != nullptr && window->current_shape_index() == v.shape_index)
        if (auto* view = window->curve())
            view->set_shape_speed(v.speed);
    return true;
}

bool replace_shape(PostReceivers& r, POST_RECORD& p)
{
    ShapeStore store(p);
    auto* window = r.frame.shape_editor_window();
    SG* sg = r.frame.edited_sg();
    const int32_t index = posts::read<posts::shape_replace>(p).shape_index;
    // The checks all come before release(), so on an early return the store still holds its
    // payload. An index whose slot is null is refused as well.
    if (store.payload == nullptr || window == nullptr || shape_at(sg, index) == nullptr)
        return true;
    // A reference to the array element, so the delete and the assignment below act on the
    // generator's own slot and not on a copied pointer.
    auto& slot = (*sg->SG_LFO_SHAPE)[static_cast<size_t>(index)];
    delete slot;
    // Ownership passes from the store to the generator here. Without release() two owners would
    // hold the same shape.
    slot = store.release();
    sg->morph_dirty = 1;
    if (window->tools() != nullptr && window->current_shape_index() == index)
        if (auto* view = window->curve())
            view->take_current_shape(*slot);
    return true;
}

bool segment_highlight(PostReceivers& r, POST_RECORD&)
{
    if (auto* view = curve_view(r.frame.shape_editor_window()))
        view->highlight_segments();
    return true;
}

bool knob_state(PostReceivers& r, POST_RECORD& p)
{
    const TakenPayload<SG_EDITOR_SGC_FOR_GUI_UPDATE, PostPayload::knob_state> record(p);
    // The engine sends the knob state of a generator it shows: the window comes with the first one.
    ShapeEditorReceiver* window = r.frame.shape_editor_window();
    // Stands before the payload check, so an empty record creates the window too. It is neither
    // shown nor bound here; the open and refresh handlers do that.
    if (window == nullptr)
        window = &r.frame.create_shape_editor_window();
    if (record.payload == nullptr)
        return true;
    if (auto* view = window->curve())
        view->take_knob_state(*record.payload);
    if (auto* tools = window->tools())
        tools->take_knob_state(*record.payload);
    return true;
}

bool tool_message(PostReceivers& r, POST_RECORD& p)
{
    // This local holds the text until show_message has returned.
    const auto text = take_text(p);
    if (auto* window = r.frame.shape_editor_window())
        if (auto* tools = window->tools())
            tools->show_message(text_of(text.get()));
    return true;
}

bool close_shape_editor(PostReceivers& r, POST_RECORD&)
{
    if (auto* window = shown_window(r))
    {
        window->show(false);
        r.frame.lay_out();
    }
    // Runs even when the window was already hidden, so the panel is redrawn and laid out on each
    // close post.
    if (r.panel != nullptr)
    {
        r.panel->clear_element_flashes();
        r.panel->redraw_all();
        r.frame.lay_out();
    }
    return true;
}

void hand_preference(FrameReceiver& frame, PanelReceiver* panel, int index, bool on, bool from_engine)
{
    // Has to precede the writes below: kept_preference returns a reference that is assigned
    // through this index.
    if (index < 0 || index >= tessmar::kNumPreferences)
        return;
    if (auto* window = frame.shape_editor_window())
    {
        if (index != tessmar::kPrefRevealRecord)
            window->take_preference(index, on);
    }
    else
    {
        frame.kept_preference(index) = on;
    }
    if (panel != nullptr)
        panel->set_Preference(index, on, from_engine);
}

bool preference_changed(PostReceivers& r, POST_RECORD& p)
{
    const auto v = posts::read<posts::preference_changed>(p);
    hand_preference(r.frame, r.panel, v.index, v.now, true);
    return true;
}

bool curve_visualiser(PostReceivers& r, POST_RECORD& p)
{
    const TakenPayload<VISUALIZER_for_WTS_Structure, PostPayload::visualiser> record(p);
    auto* view = curve_view(r.frame.shape_editor_window());
    auto* canvas = view != nullptr ? view->visualiser_canvas() : nullptr;
    // Draws at once and keeps nothing: data that arrives while there is no canvas is dropped.
    if (record.payload != nullptr && canvas != nullptr)
        draw_curve_visualiser(*canvas, *record.payload);
    return true;
}

bool visualiser_states(PostReceivers& r, POST_RECORD& p)
{
    const TakenPayload<VISUALIZER_STATE_RECORD, PostPayload::visualiser_state> record(p);
    auto* view = curve_view(r.frame.shape_editor_window());
    if (record.payload == nullptr || view == nullptr)
        return true;
    const auto& s = *record.payload;
    // The stored colours are cast to the unsigned 32-bit ARGB value that juce::Colour is built
    // from.
    view->set_visualiser_states({ juce::Colour(static_cast<juce::uint32>(s.source1_colour)),
                                  juce::Colour(static_cast<juce::uint32>(s.source2_colour)) },
                                { s.source1_on, s.source2_on });
    return true;
}

bool shape_editor_layout(PostReceivers& r, POST_RECORD&)
{
    if (auto* window = r.frame.shape_editor_window())
    {
        // The window goes first, so that the view lays itself out inside the updated window.
        window->lay_out();
        if (auto* view = window->curve())
            view->lay_out();
    }
    return true;
}

bool tool_reset(PostReceivers& r, POST_RECORD&)
{
    if (auto* window = shown_window(r))
    {
        if (auto* view = window->curve())
            view->flash(0);
        if (auto* tools = window->tools())
            tools->reset_tool();
    }
    return true;
}

bool curve_flash(PostReceivers& r, POST_RECORD& p)
{
    auto* window = shown_window(r);
    auto* view = curve_view(window);
    // A non-null view also proves the window non-null, which is why the command below needs no
    // test.
    if (view == nullptr)
        return true;
    view->flash(1);
    // The window selects again what the engine changed.
    if (p.code == PostCode::curve_flash_reselect)
        window->command(GuiCommand::flash_reselect);
    return true;
}

} // namespace tessmar::editor::session
