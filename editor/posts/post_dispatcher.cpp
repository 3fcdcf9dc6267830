/*
 * Turns the engine's posts into calls on the editor's receivers. The loop at the end walks a
 * batch, uses each post's code as an index into a table of handlers, and makes the post inactive
 * when its handler returns true. A handler reads the small arguments with posts::read, takes a
 * text or payload off the post where it needs one, and calls the frame, the preset bar or the
 * panel; the last two may be null and are checked before use. The rows for the shape editor lead
 * to functions of the session namespace. Nothing is remembered here between posts, so their order
 * in the batch is the order the receivers see.
 */
#include "posts/post_dispatcher.h"

#include "gui/async_boxes.h"
#include "gui/utf8_copy.h"
#include "posts/post_payloads.h"
#include "posts/shape_editor_session.h"
#include "preferences.h"

#include "KALP_SHAPE_Store.h"
#include "slot/VISUALIZER_Structure.h"

#include <array>
#include <cmath>

namespace tessmar::editor
{

namespace
{

// ---- the frame, the preset bar and the meters ----

bool panel_proportion(PostReceivers& r, POST_RECORD& p)
{
    r.frame.set_panel_proportion(posts::read<posts::panel_proportion>(p).proportion);
    return true;
}

bool preset_list_rebuild(PostReceivers& r, POST_RECORD&)
{
    if (r.bar != nullptr)
    {
        // The selector's items come from the cache, so the files are read again before the list is
        // rebuilt. Null names no preset to select.
        r.bar->rebuildCacheFromDisk();
        r.bar->refresh_preset_list(nullptr);
    }
    return true;
}

// The list is rebuilt only when the selector says the name differs from the one it shows. The pack
// list is passed on in either case, even for a post without text.
bool preset_shown(PostReceivers& r, POST_RECORD& p)
{
    const auto text = take_text(p);
    if (text != nullptr && r.bar != nullptr)
    {
        const auto name = text_of(text.get());
        if (r.bar->selector_receiver().set_Displayed_preset_when_not_refreshed_yet(name))
        {
            // refresh_preset_list takes a mutable char*, so it gets a local copy of the name, made
            // with the buffer's size as the limit.
            char buffer[512];
            tessmar::gui::copy_utf8(buffer, sizeof(buffer), name.toRawUTF8());
            r.bar->refresh_preset_list(buffer);
        }
    }
    // With a panel present, evaluating this argument rebuilds the frame's pack list, so the call
    // has to stay ahead of the packs() read below.
    if (r.panel != nullptr)
        r.panel->set_packs_exist(r.frame.REFRESH_PRESET_PACK());
    if (r.bar != nullptr)
        r.bar->set_pack_list(r.frame.packs());
    return true;
}

bool preset_saved(PostReceivers& r, POST_RECORD& p)
{
    const auto text = take_text(p);
    if (text != nullptr && r.bar != nullptr)
        r.bar->preset_cache_add_or_delete(text_of(text.get()), true);
    return true;
}

// The record is read before looking for the meter because the panel needs it too, with or without
// a bar. The stopped flag is inverted for the panel: host_stopped true arrives there as running
// false.
bool input_meter(PostReceivers& r, POST_RECORD& p)
{
    const auto m = posts::read<posts::input_meter>(p);
    if (auto* meter = r.bar != nullptr ? r.bar->meter(false) : nullptr)
    {
        meter->report(m.left, m.right);
        meter->set_host_stopped(m.host_stopped);
    }
    if (r.panel != nullptr)
        r.panel->set_host_transport(!m.host_stopped, m.host_transport);
    return true;
}

bool output_meter(PostReceivers& r, POST_RECORD& p)
{
    if (auto* meter = r.bar != nullptr ? r.bar->meter(true) : nullptr)
    {
        const auto m = posts::read<posts::output_meter>(p);
        meter->report(m.left, m.right);
        // An output level post carries no stopped flag that is used here; its arrival alone clears
        // the meter's stopped state.
        meter->set_host_stopped(false);
    }
    return true;
}

bool preset_from_midi(PostReceivers& r, POST_RECORD& p)
{
    const auto text = take_text(p);
    if (text != nullptr && r.bar != nullptr)
        r.bar->preset_switched_by_midi(text_of(text.get()));
    return true;
}

bool preset_state(PostReceivers& r, POST_RECORD& p)
{
    // The meter the user chose (its number; anything but a number in the int range reads as 0 and
    // shows both meters); lock mode 0 and learning off: the panel's lock modes and MIDI-learn display
    // go off too.
    const auto s = posts::read<posts::preset_state>(p);
    const auto text = take_text(p);
    // The flags do not go across in their own order: the first is `edited`, the third and fourth
    // are b2 and b3, and the second goes last, as b5. Without a text nothing is set.
    if (text != nullptr)
        r.frame.set_PRESET(text_of(text.get()), s.first_flag, s.third_flag, s.fourth_flag, s.number, 0, false,
                           s.second_flag);
    return true;
}

bool device_name(PostReceivers& r, POST_RECORD& p)
{
    const auto text = take_text(p);
    if (text != nullptr && r.bar != nullptr)
    {
        // The pointer is good only until this handler returns, when `text` frees it.
        r.bar->set_device_name(text.get());
        r.frame.repaint_frame();
    }
    return true;
}

bool frame_layout(PostReceivers& r, POST_RECORD&)
{
    r.frame.lay_out();
    return true;
}

bool midi_map(PostReceivers& r, POST_RECORD& p)
{
    const auto m = posts::read<posts::midi_map>(p);
    TakenPayload<std::vector<MIDIMAP_Structure*>, PostPayload::midi_map> map(p);
    // A post without a map changes nothing, not even the learn mode.
    if (map.payload == nullptr)
        return true;
    // Counted before release() below, which empties `map` and leaves the vector to the panel.
    // Without a panel the map is not released and is freed on return, but the bar still gets the
    // count.
    const int count = static_cast<int>(map.payload->size());
    if (r.panel != nullptr)
    {
        r.panel->set_midi_learn_mode(m.learning);
        r.panel->take_MIDI_Map(map.release());
    }
    if (r.bar != nullptr)
        r.bar->set_midi_state(m.learning, m.keep_learned, m.option == 1, count);
    return true;
}

bool midi_activity(PostReceivers& r, POST_RECORD&)
{
    if (r.bar != nullptr)
        r.bar->midi_activity();
    return true;
}

// Callers pass the finished sentence, so the translation is looked up for the whole of it;
// juce::translate returns its input when it finds no entry.
void show_failure(const juce::String& message, const char* title = "Failed to Load...")
{
    tessmar::gui::AsyncBoxes::show_message(juce::MessageBoxIconType::NoIcon, juce::translate(title),
                                           juce::translate(message));
}

bool load_failed(PostReceivers&, POST_RECORD& p)
{
    // The load codes are consecutive and share this handler, so the error number is the distance
    // from the first plus one: load_failed shows 1, load_no_end_marker 2, and load_too_short, the
    // last, 11.
    show_failure("Could not load Preset...(error " + juce::String(p.code - PostCode::load_failed + 1) + ")");
    return true;
}

// A preference the engine wrote, or could not write (g = 1, the reason as text): the settings toggle
// shows the state now in effect, and a failed write says why.
bool preference_written(PostReceivers& r, POST_RECORD& p)
{
    const auto written = posts::read<posts::preference_changed>(p);
    const auto text = take_text(p);
    // The session sees the post with its text already taken off, and sees it even when the index
    // turns out to be unknown below.
    session::preference_changed(r, p);
    const auto* info = tessmar::preference_info(written.index);
    if (info == nullptr)
        return true;
    if (r.bar != nullptr)
        r.bar->set_preference_toggle(written.index, written.now);
    if (written.failed)
    {
        const juce::String label = juce::translate(info->label);
        const juce::String reason =
            text != nullptr ? text_of(text.get()) : juce::String("the file couldn't be written");
        tessmar::gui::AsyncBoxes::show_message(juce::MessageBoxIconType::NoIcon, juce::translate("Failed to Save..."),
                                               juce::translate("There was an error saving the setting") + " \"" +
                                                   label + "\", " + reason + ".");
    }
    return true;
}

bool save_failed(PostReceivers& r, POST_RECORD& p)
{
    // The reason goes into the middle of the sentence: the text "disk full" gives "There was an
    // error saving this file, disk full.(error 7)". A post without text uses the fixed reason
    // below.
    const auto text = take_text(p);
    const juce::String reason = text != nullptr ? text_of(text.get()) : juce::String("output folder doesn't exist");
    show_failure("There was an error saving this file, " + reason + ".(error 7)", "Failed to Save...");
    if (r.bar != nullptr)
        r.bar->preset_save_failed(posts::read<posts::save_failed>(p).name_restored);
    return true;
}

// ---- the visual panel ----

bool engine_value(PostReceivers& r, POST_RECORD& p)
{
    // The payload is read as floats and only the first is used; it is freed on return, with or
    // without a panel.
    const TakenPayload<float, PostPayload::status_value> value(p);
    if (value.payload != nullptr && r.panel != nullptr)
        r.panel->set_engine_value(value.payload[0]);
    return true;
}

bool element_list(PostReceivers& r, POST_RECORD& p)
{
    TakenPayload<std::vector<FFX_Element*>, PostPayload::element_list> list(p);
    // The engine always marks a complete list.
    if (list.payload != nullptr && posts::read<posts::element_list>(p).complete && r.panel != nullptr &&
        r.panel->set_FFX_List_And_Rebuild_PANEL(list.payload))
    {
        // Released only after the panel has accepted the list. An incomplete or refused list, or
        // one that finds no panel, is still held here and is freed on return.
        list.release();
        r.panel->redraw_all();
    }
    return true;
}

bool element_update(PostReceivers& r, POST_RECORD& p)
{
    // Returning before anything is taken leaves both payloads on the post, for the post deleter to
    // free.
    if (r.panel == nullptr)
        return true;
    // The panel adopts both payloads.
    const auto u = posts::read<posts::element_update>(p);
    // Cleared only after the read above: from here the pointers travel in `u` alone, so the post
    // deleter cannot free what the panel adopts.
    p.payload = nullptr;
    p.payload2 = nullptr;
    r.panel->set_FFX_UPDATE_PANEL(u);
    return true;
}

bool element_sg_flag(PostReceivers& r, POST_RECORD& p)
{
    // Only the exact value 1 of master_visible counts as on.
    const auto flag = posts::read<posts::element_sg_flag>(p);
    if (r.panel != nullptr)
        r.panel->set_element_sg_flag(flag.panel_index, flag.master_visible == 1);
    return true;
}

bool element_shape(PostReceivers& r, POST_RECORD& p)
{
    // The shape is taken off only when there is a panel to adopt it; otherwise it stays on the
    // post.
    if (r.panel != nullptr)
        r.panel->set_FFX_UPDATE_WTS_PANEL(posts::read<posts::element_shape>(p).shape_index,
                                          take_payload<KALP_SHAPE_Store>(p));
    return true;
}

bool panel_visualiser(PostReceivers& r, POST_RECORD& p)
{
    // The block is only lent to the panel and is freed when this handler returns.
    const TakenPayload<VISUALIZER_for_WTS_Structure, PostPayload::visualiser> record(p);
    if (record.payload != nullptr && r.panel != nullptr)
        r.panel->set_FFX_UPDATE_VISUALIZER_PANEL(record.payload);
    return true;
}

bool value_text(PostReceivers& r, POST_RECORD& p)
{
    // A post without text sets an empty text rather than leaving the old one standing.
    const auto v = posts::read<posts::value_text>(p);
    const auto text = take_text(p);
    if (r.panel != nullptr)
        r.panel->set_FFX_Label_Value(v.panel_index, text != nullptr ? text.get() : "", v.flash);
    return true;
}

bool parameter_value(PostReceivers& r, POST_RECORD& p)
{
    if (r.panel == nullptr)
        return true;
    const auto v = posts::read<posts::parameter_value>(p);
    // The knob undo and redo counts of the engine.
    if (r.bar != nullptr)
        r.bar->set_undo_redo(v.undo_count > 0, v.redo_count > 0);
    // A negative knob means that only the counts matter. The quiet gesture sets the host parameter
    // without posting back a value that came from the engine.
    if (v.knob >= 0)
        r.panel->Set_Parameter_from_GUI({}, v.knob, ParamGesture::one_shot_quiet, v.value);
    return true;
}

bool show_hide_changed(PostReceivers& r, POST_RECORD&)
{
    if (r.panel != nullptr)
    {
        // Visibility is settled first, so that the redraw covers the elements as they now stand.
        r.panel->update_HIDE_SHOW_FFX();
        r.panel->redraw_all();
    }
    return true;
}

bool element_highlight(PostReceivers& r, POST_RECORD& p)
{
    if (r.panel != nullptr)
    {
        const auto h = posts::read<posts::element_highlight>(p);
        r.panel->set_element_highlight(h.panel_index, h.on ? 0.2f : 0.0f);
    }
    return true;
}

bool panel_layer_redraw(PostReceivers& r, POST_RECORD&)
{
    if (r.panel != nullptr)
        r.panel->redraw_layer(tessmar::panel::redraw_request::grids);
    return true;
}

// Fills the rows of unused codes, which the table needs because a row is found by its position.
// Returning false leaves the post active and untouched.
bool nothing(PostReceivers&, POST_RECORD&)
{
    return false;
}

using namespace session;

// A row's position is its lookup key, so a new code needs its row exactly in sequence, and a
// retired one keeps its place with `nothing`. Codes may share a handler, which can tell them apart
// by the post's code, as load_failed does.
constexpr PostRoute kRoutes[] = {
    { PostCode::panel_proportion, panel_proportion },
    { PostCode::preset_list_rebuild, preset_list_rebuild },
    { PostCode::preset_shown, preset_shown },
    { PostCode::preset_saved, preset_saved },
    { PostCode::input_meter, input_meter },
    { PostCode::output_meter, output_meter },
    { PostCode::preset_from_midi, preset_from_midi },
    { PostCode::engine_value, engine_value },
    { PostCode::element_list, element_list },
    { PostCode::unused_514, nothing },
    { PostCode::element_update, element_update },
    { PostCode::element_sg_flag, element_sg_flag },
    { PostCode::element_shape, element_shape },
    { PostCode::panel_visualiser, panel_visualiser },
    { PostCode::curve_visualiser, curve_visualiser },
    { PostCode::visualiser_states, visualiser_states },
    { PostCode::shape_editor_layout, shape_editor_layout },
    { PostCode::unused_522, nothing },
    { PostCode::tool_reset, tool_reset },
    { PostCode::curve_flash, curve_flash },
    { PostCode::curve_flash_reselect, curve_flash },
    { PostCode::value_text, value_text },
    { PostCode::parameter_value, parameter_value },
    { PostCode::show_hide_changed, show_hide_changed },
    { PostCode::element_highlight, element_highlight },
    { PostCode::load_failed, load_failed },
    { PostCode::load_no_end_marker, load_failed },
    { PostCode::load_bad_base64, load_failed },
    { PostCode::load_no_entry, load_failed },
    { PostCode::load_entry_unreadable, load_failed },
    { PostCode::load_no_entry_stream, load_failed },
    { PostCode::load_empty_entry, load_failed },
    { PostCode::load_bad_xml, load_failed },
    { PostCode::load_not_preset, load_failed },
    { PostCode::load_no_file, load_failed },
    { PostCode::load_too_short, load_failed },
    { PostCode::save_failed, save_failed },
    { PostCode::unused_542, nothing },
    { PostCode::preset_state, preset_state },
    { PostCode::panel_layer_redraw, panel_layer_redraw },
    { PostCode::editor_open, open_shape_editor },
    { PostCode::shape_history_clear, clear_shape_history },
    { PostCode::editor_refresh, refresh_edited_sg },
    { PostCode::editor_refresh_hidden, refresh_edited_sg },
    { PostCode::device_name, device_name },
    { PostCode::frame_layout, frame_layout },
    { PostCode::editor_shape, edited_shape },
    { PostCode::morph_drag_start, end_multi_shape_edit },
    { PostCode::engine_shape, engine_shape },
    { PostCode::morph_drag_end, end_multi_shape_edit },
    { PostCode::morph_position, morph_position },
    { PostCode::morph_position_follow, morph_position },
    { PostCode::multi_undo_available, undo_all_available },
    { PostCode::midi_map, midi_map },
    { PostCode::midi_activity, midi_activity },
    { PostCode::select_block_tool, select_block_tool },
    { PostCode::zoom_window, zoom_window },
    { PostCode::unused_562, nothing },
    { PostCode::unused_563, nothing },
    { PostCode::unused_564, nothing },
    { PostCode::editor_mode, editor_mode },
    { PostCode::shape_speed, shape_speed },
    { PostCode::shape_replace, replace_shape },
    { PostCode::segment_highlight, segment_highlight },
    { PostCode::knob_state, knob_state },
    { PostCode::unused_570, nothing },
    { PostCode::tool_message, tool_message },
    { PostCode::editor_close, close_shape_editor },
    { PostCode::preference_changed, preference_written },
};

constexpr int32_t kFirstRoute = PostCode::panel_proportion;
constexpr int32_t kLastRoute = kLastEditorPost;

// The loop looks a handler up by its code's place in the table.
constexpr bool routes_follow_the_codes() noexcept
{
    // Row 0 must hold kFirstRoute, row 9 kFirstRoute + 9, and so on; a swapped or missing row
    // stops the build.
    for (size_t i = 0; i < std::size(kRoutes); ++i)
        if (kRoutes[i].code != kFirstRoute + static_cast<int32_t>(i))
            return false;
    // Both ends count, hence the + 1. A table cut short at its end would pass the loop above, and
    // the last codes would then index past it.
    return std::size(kRoutes) == static_cast<size_t>(kLastRoute - kFirstRoute + 1);
}
static_assert(routes_follow_the_codes(), "one route per code, in the codes' order");

} // namespace

std::span<const PostRoute> editor_post_routes() noexcept
{
    // The span stays valid for the whole run, since the table has static storage.
    return kRoutes;
}

void execute_engine_posts(PostReceivers& receivers, std::vector<POST_RECORD*>* posts)
{
    if (posts == nullptr)
        return;
    // A handler may not add posts; the count is taken once all the same.
    const size_t n = posts->size();
    // The first bound leaves out posts appended during the run, the second stops the loop if the
    // vector has shrunk.
    for (size_t i = 0; i < n && i < posts->size(); ++i)
    {
        POST_RECORD* p = (*posts)[i];
        // The shape previews are the editor window's, after this.
        if (p == nullptr || p->active == 0 || p->code < kFirstRoute || p->code > kLastRoute)
            continue;
        // The range check above keeps this index inside the table: code kFirstRoute + 2 runs row
        // 2, preset_shown. A post whose handler returned true is skipped if the same batch is run
        // again.
        if (kRoutes[static_cast<size_t>(p->code - kFirstRoute)].handler(receivers, *p))
            p->active = 0;
    }
}

} // namespace tessmar::editor
