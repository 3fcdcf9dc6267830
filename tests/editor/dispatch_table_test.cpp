// Every engine post the main frame executes through the dispatcher, watched through recording receivers: the calls
// each code makes, in order, and where its payload went (adopted, freed by the dispatcher, or left for
// the post deleter, which the editor runs on every post afterwards). Run under ASan and LSan this
// also shows that no payload leaks and none is freed twice.
#include "post_fixtures.h"
#include "posts/post_dispatcher.h"
#include "recording_receivers.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace
{

using namespace tessmar_test;
using tessmar::editor::execute_engine_posts;

// GoogleTest takes ownership of the environment, so nothing deletes it here. The registration runs
// during static initialisation, before the tests start, and HostX is therefore set up before the
// first of them.
const auto* const host_x = testing::AddGlobalTestEnvironment(new HostX);

// What a row expects to happen to its post. The first three mean the code was executed and the
// dispatcher cleared the active flag; Untouched means the flag is still 1. Adopted and FreedHere
// look alike on the post, as both leave null pointers. The difference shows in who owns the object
// afterwards, which the sanitizers check.
enum class Fate
{
    NoPayload, // the code carries none
    Adopted,   // a receiver keeps it; the post no longer points to it
    FreedHere, // the dispatcher frees it; the post no longer points to it
    Untouched, // a code with nothing to do: the post is left as it came
};

// One post and all it should cause. The test opens the window if asked, runs setup to fill the
// post and the fake receivers, dispatches, compares the whole log with expected, and then calls
// check if there is one.
struct Row
{
    int code;
    bool window; // a shape editor shows a generator of three shapes
    // Payloads are allocated in here and not when the table is built, so that building the table
    // owns nothing and each run of a row gets fresh objects.
    std::function<void(RecordingReceivers&, POST_RECORD&)> setup;
    Calls expected;
    Fate fate;
    // For effects the log does not show, such as values written into the edited generator or the
    // text of a message box. It runs before the post is deleted.
    std::function<void(RecordingReceivers&, const POST_RECORD&)> check = nullptr;
};

// The setup for codes that need no more than what make_post fills in.
void nothing(RecordingReceivers&, POST_RECORD&) {}

// Message boxes are opened asynchronously, so the box does not exist yet when the dispatcher
// returns. This runs the message loop until one is showing. Checks that read the title or the icon
// have to call it first.
juce::String box_message()
{
    pump_until_true([] { return tessmar::gui::AsyncBoxes::showing() != nullptr; });
    return tessmar::gui::AsyncBoxes::showing_options().getMessage();
}

// Builds the whole table. A log entry has the form "receiver.call arguments", and its order in the
// expected list counts. Each code from panel_proportion to preference_changed needs at least one
// row here, or the last loop of the table test fails; a code may have several, as save_failed
// does.
std::vector<Row> rows()
{
    std::vector<Row> r;
    r.push_back({ PostCode::panel_proportion,
                  false,
                  [](auto&, auto& p) { p.val1 = 3.0f; },
                  { "frame.set_panel_proportion 3" },
                  Fate::NoPayload });
    // The cache is rebuilt from disk before the list is refreshed from it, and the refresh gets
    // null because this post carries no preset name.
    r.push_back({ PostCode::preset_list_rebuild,
                  false,
                  nothing,
                  { "bar.rebuildCacheFromDisk", "bar.refresh_preset_list null" },
                  Fate::NoPayload });
    // One text serves two receivers, so it can be freed only after the second has had it. The pack
    // names come from the fake frame and not from the post: two names are set there, and they
    // reach the bar joined by a bar character.
    r.push_back({ PostCode::preset_shown,
                  false,
                  [](auto& f, auto& p)
                  {
                      p.text = make_text("Pad \xc3\xa9");
                      f.frame.pack_list = { "All Presets", "Pack A" };
                  },
                  { "selector.set_Displayed_preset_when_not_refreshed_yet \"Pad \xc3\xa9\"",
                    "bar.refresh_preset_list \"Pad \xc3\xa9\"", "frame.REFRESH_PRESET_PACK", "panel.set_packs_exist 1",
                    "bar.set_pack_list \"All Presets|Pack A\"" },
                  Fate::FreedHere });
    r.push_back({ PostCode::preset_saved,
                  false,
                  [](auto&, auto& p) { p.text = make_text("/p/Lead.txt"); },
                  { "bar.preset_cache_add_or_delete \"/p/Lead.txt\" 1" },
                  Fate::FreedHere });
    // The host transport goes to the panel with this code but not with output_meter below. Both
    // posts set e to 1; the stopped flag is 1 here, where f is set too, and 0 there, where f stays
    // as make_post left it.
    r.push_back({ PostCode::input_meter,
                  false,
                  [](auto&, auto& p)
                  {
                      p.val1 = 0.5f;
                      p.val2 = 0.25f;
                      p.e = 1;
                      p.f = 1;
                  },
                  { "input_meter.report 0.5 0.25", "input_meter.set_host_stopped 1", "panel.set_host_transport 0 1" },
                  Fate::NoPayload });
    r.push_back({ PostCode::output_meter,
                  false,
                  [](auto&, auto& p)
                  {
                      p.val1 = 0.3f;
                      p.val2 = 0.6f;
                      p.e = 1;
                  },
                  { "output_meter.report 0.3 0.6", "output_meter.set_host_stopped 0" },
                  Fate::NoPayload });
    r.push_back({ PostCode::preset_from_midi,
                  false,
                  [](auto&, auto& p) { p.text = make_text("Lead"); },
                  { "bar.preset_switched_by_midi \"Lead\"" },
                  Fate::FreedHere });
    // The payload is a single float allocated with new[], so it has to be freed with delete[].
    r.push_back({ PostCode::engine_value,
                  false,
                  [](auto&, auto& p) { p.payload = new float[1] { 0.7f }; },
                  { "panel.set_engine_value 0.7" },
                  Fate::FreedHere });
    // The panel keeps the list, so the dispatcher has to clear the post's pointer; otherwise the
    // post deleter would free a list that is still in use.
    r.push_back({ PostCode::element_list,
                  false,
                  [](auto&, auto& p)
                  {
                      p.payload = make_elements(3);
                      p.g = 1;
                  },
                  { "panel.set_FFX_List_And_Rebuild_PANEL 3", "panel.redraw_all" },
                  Fate::Adopted });
    // The window is open for these codes, so the empty log shows that they really do nothing and
    // are not just held back by a closed editor.
    for (const int code : { PostCode::unused_514, PostCode::unused_522, PostCode::unused_542, PostCode::unused_562,
                            PostCode::unused_563, PostCode::unused_564, PostCode::unused_570 })
        r.push_back({ code, true, [](auto&, auto& p) { p.val1 = 0.5f; }, {}, Fate::Untouched });
    // The one row with two payloads. The common checks look at payload alone, so payload2 has its
    // own check here; left on the post, it would be freed a second time by the deleter.
    r.push_back({ PostCode::element_update,
                  false,
                  [](auto&, auto& p)
                  {
                      p.e = 2;
                      p.f = 3;
                      p.g = 4;
                      p.h = 5;
                      p.val1 = 0.1f;
                      p.val2 = 0.2f;
                      p.val3 = 0.3f;
                      p.val4 = 0.9f;
                      p.payload = make_store();
                      p.payload2 = new KNOB_DISPLAY_RECORD();
                  },
                  { "panel.set_FFX_UPDATE_PANEL 2 3 4 5 0.1 0.2 0.3 1 1 1" },
                  Fate::Adopted,
                  [](auto&, auto& p) { EXPECT_EQ(p.payload2, nullptr); } });
    r.push_back({ PostCode::element_sg_flag,
                  false,
                  [](auto&, auto& p)
                  {
                      p.e = 2;
                      p.f = 1;
                  },
                  { "panel.set_element_sg_flag 2 1" },
                  Fate::NoPayload });
    r.push_back({ PostCode::element_shape,
                  false,
                  [](auto&, auto& p)
                  {
                      p.e = 1;
                      p.payload = make_store();
                  },
                  { "panel.set_FFX_UPDATE_WTS_PANEL 1 1" },
                  Fate::Adopted });
    r.push_back({ PostCode::panel_visualiser,
                  false,
                  [](auto&, auto& p) { p.payload = make_visualiser(0, 0, 0, 10, 10, 0, 0, 4, 1, 0, 0); },
                  { "panel.set_FFX_UPDATE_VISUALIZER_PANEL 1" },
                  Fate::FreedHere });
    // The log shows just that the canvas was asked for. That the record was drawn into it is seen
    // from the cycle length, which make_visualiser sets to 1.5 and the drawing stores in the
    // canvas.
    r.push_back({ PostCode::curve_visualiser,
                  true,
                  [](auto&, auto& p) { p.payload = make_visualiser(0, 0, 0, 200, 200, 0, 0, 4, 1, 0, 0); },
                  { "curve.visualiser_canvas" },
                  Fate::FreedHere,
                  [](auto& f, auto&) { EXPECT_EQ(f.frame.window->view.canvas.cycle_seconds, 1.5f); } });
    // The colours are ARGB values with the top bit set, too large for a positive int32_t, hence
    // the casts. They come back in the log as the same eight hex digits. source1_on gives the 1,
    // and the flag that is not set gives the 0.
    r.push_back({ PostCode::visualiser_states,
                  true,
                  [](auto&, auto& p)
                  {
                      auto* s = new VISUALIZER_STATE_RECORD();
                      s->source1_colour = static_cast<int32_t>(0xff102030);
                      s->source2_colour = static_cast<int32_t>(0x80405060);
                      s->source1_on = 1;
                      p.payload = s;
                  },
                  { "curve.set_visualiser_states \"ff102030\" \"80405060\" 1 0" },
                  Fate::FreedHere });
    r.push_back(
        { PostCode::shape_editor_layout, true, nothing, { "window.lay_out", "curve.lay_out" }, Fate::NoPayload });
    r.push_back({ PostCode::tool_reset, true, nothing, { "curve.flash 0", "tools.reset_tool" }, Fate::NoPayload });
    r.push_back({ PostCode::curve_flash, true, nothing, { "curve.flash 1" }, Fate::NoPayload });
    // The same flash as curve_flash, followed by a command to the window. The order is part of the
    // expectation.
    r.push_back(
        { PostCode::curve_flash_reselect, true, nothing, { "curve.flash 1", "window.command 5048" }, Fate::NoPayload });
    // The text stands between the two integers in the call, so e = 2 comes first and f = 1 last.
    r.push_back({ PostCode::value_text,
                  false,
                  [](auto&, auto& p)
                  {
                      p.e = 2;
                      p.f = 1;
                      p.text = make_text("-3 dB");
                  },
                  { "panel.set_FFX_Label_Value 2 \"-3 dB\" 1" },
                  Fate::FreedHere });
    // The bar's undo state is updated before the panel takes the new value.
    r.push_back({ PostCode::parameter_value,
                  false,
                  [](auto&, auto& p)
                  {
                      p.e = 3;
                      p.f = 2;
                      p.val1 = 0.4f;
                  },
                  { "bar.set_undo_redo 1 0", "panel.Set_Parameter_from_GUI 0 1 3 4 0.4" },
                  Fate::NoPayload });
    r.push_back({ PostCode::show_hide_changed,
                  false,
                  nothing,
                  { "panel.update_HIDE_SHOW_FFX", "panel.redraw_all" },
                  Fate::NoPayload });
    r.push_back({ PostCode::element_highlight,
                  false,
                  [](auto&, auto& p)
                  {
                      p.e = 1;
                      p.f = 1;
                  },
                  { "panel.set_element_highlight 1 0.2" },
                  Fate::NoPayload });
    // One row for each code from load_failed to load_too_short. The number in the box is the
    // distance from load_failed plus 1, so the first code shows error 1. This relies on the codes
    // being consecutive and in this order.
    for (int code = PostCode::load_failed; code <= PostCode::load_too_short; ++code)
        r.push_back({ code,
                      false,
                      nothing,
                      {},
                      Fate::NoPayload,
                      [](auto&, auto& p)
                      {
                          // The code is read from the post because the lambda captures nothing and
                          // so cannot see the loop variable. This line also waits for the box, so
                          // it has to come before the two that read its title and icon.
                          EXPECT_EQ(box_message(), "Could not load Preset...(error " +
                                                       juce::String(p.code - PostCode::load_failed + 1) + ")");
                          EXPECT_EQ(tessmar::gui::AsyncBoxes::showing_options().getTitle(), "Failed to Load...");
                          EXPECT_EQ(tessmar::gui::AsyncBoxes::showing_options().getIconType(),
                                    juce::MessageBoxIconType::NoIcon);
                      } });
    // Without a reason the box says what it always said; with one it says why. The bar hears of it
    // either way, with whether the engine went back to its previous preset name.
    r.push_back({ PostCode::save_failed,
                  false,
                  nothing,
                  { "bar.preset_save_failed 0" },
                  Fate::NoPayload,
                  [](auto&, auto&)
                  {
                      EXPECT_EQ(box_message(),
                                "There was an error saving this file, output folder doesn't exist.(error 7)");
                      EXPECT_EQ(tessmar::gui::AsyncBoxes::showing_options().getTitle(), "Failed to Save...");
                  } });
    // The second row for this code, with a reason. The text is set into the middle of the message
    // and then freed, and e = 1 becomes the 1 in the call to the bar. The error number stays 7.
    r.push_back({ PostCode::save_failed,
                  false,
                  [](auto&, auto& p)
                  {
                      p.e = 1;
                      p.text = make_text("the disk is full");
                  },
                  { "bar.preset_save_failed 1" },
                  Fate::FreedHere,
                  [](auto&, auto&)
                  {
                      EXPECT_EQ(box_message(), "There was an error saving this file, the disk is full.(error 7)");
                      EXPECT_EQ(tessmar::gui::AsyncBoxes::showing_options().getTitle(), "Failed to Save...");
                  } });
    r.push_back({ PostCode::preset_state,
                  false,
                  [](auto&, auto& p)
                  {
                      p.text = make_text("Pad");
                      p.e = 1;
                      p.g = 1;
                      p.h = 1;
                      p.val1 = 2.0f; // the stored meter mode: output only
                  },
                  { "frame.set_PRESET \"Pad\" 1 0 1 2 0 0 1" },
                  Fate::FreedHere });
    r.push_back({ PostCode::panel_layer_redraw, false, nothing, { "panel.redraw_layer 1" }, Fate::NoPayload });
    // Starts without a window. The generator is adopted first, then the window is created and
    // shown, and then it is bound, so that there is a generator to bind to. The frame's layout
    // follows once the window exists, and the curve is reset last. val2 becomes the view fraction;
    // val1 appears in none of the calls.
    r.push_back({ PostCode::editor_open,
                  false,
                  [](auto&, auto& p)
                  {
                      p.payload = make_sg(3);
                      p.val1 = 0.6f;
                      p.val2 = 0.7f;
                  },
                  { "frame.adopt_edited_sg", "frame.create_shape_editor_window", "window.show 1", "window.bind 1",
                    "panel.redraw_layer 1", "window.set_curve_view_fraction 0.7", "curve.show_zoom_in_visualiser",
                    "window.take_mouse_clicks", "frame.lay_out", "curve.reset_for_new_generator" },
                  Fate::Adopted,
                  [](auto& f, auto&) { EXPECT_EQ(f.frame.window->bound, f.frame.edited); } });
    r.push_back({ PostCode::shape_history_clear, true, nothing, { "curve.clear_shape_history" }, Fate::NoPayload });
    // With the window already visible, showing comes before binding and the frame is not laid out
    // again. Compare the next row.
    r.push_back({ PostCode::editor_refresh,
                  true,
                  [](auto&, auto& p) { p.payload = make_sg(2); },
                  { "frame.adopt_edited_sg", "window.show 1", "window.bind 1" },
                  Fate::Adopted });
    // The same post with the window hidden: it is bound to the new generator before it is shown,
    // and the frame is laid out afterwards because the window now takes up space. Setup hides the
    // window that the test has just opened.
    r.push_back({ PostCode::editor_refresh_hidden,
                  true,
                  [](auto& f, auto& p)
                  {
                      f.frame.window->shown = false;
                      p.payload = make_sg(2);
                  },
                  { "frame.adopt_edited_sg", "window.bind 1", "window.show 1", "frame.lay_out" },
                  Fate::Adopted });
    r.push_back({ PostCode::device_name,
                  false,
                  [](auto&, auto& p) { p.text = make_text("TESSMAR"); },
                  { "bar.set_device_name \"TESSMAR\"", "frame.repaint_frame" },
                  Fate::FreedHere });
    r.push_back({ PostCode::frame_layout, false, nothing, { "frame.lay_out" }, Fate::NoPayload });
    // No receiver is called; the shape is written straight into the edited generator. The payload
    // is freed although its values stay in shape 1, so they have to be copied. The check reads
    // them after the free, and a pointer into the payload would be reported by ASan.
    r.push_back({ PostCode::editor_shape,
                  true,
                  [](auto&, auto& p)
                  {
                      p.e = 1;
                      p.payload = make_store(0.25f, 0.5f);
                  },
                  {},
                  Fate::FreedHere,
                  [](auto& f, auto&)
                  {
                      const auto* s = (*f.frame.edited->SG_LFO_SHAPE)[1];
                      // The count is asserted before the first segment is read.
                      ASSERT_EQ(s->size(), 1);
                      EXPECT_EQ((*s->segments)[0]->y0, 0.25f);
                      EXPECT_EQ((*s->segments)[0]->y1, 0.5f);
                  } });
    for (const int code : { PostCode::morph_drag_start, PostCode::morph_drag_end })
        r.push_back({ code, true, nothing, { "curve.end_multi_shape_edit" }, Fate::NoPayload });
    r.push_back({ PostCode::engine_shape,
                  true,
                  [](auto&, auto& p)
                  {
                      p.payload = make_store();
                      p.val1 = 0.5f;
                  },
                  { "curve.take_engine_shape 1 1" },
                  Fate::FreedHere });
    // Both codes store the position as the generator's current input and reset the shape selection
    // in the curve, the browser and the tools. They differ in the output side: just the follow
    // code copies the 0.8 to the current and the follow output, while the plain one leaves both at
    // 0.
    for (const int code : { PostCode::morph_position, PostCode::morph_position_follow })
        r.push_back({ code,
                      true,
                      [](auto&, auto& p) { p.val1 = 0.8f; },
                      { "curve.reset_SG_SHAPE_SELECT", "browser.reselect", "tools.reset_SG_SHAPE_SELECT" },
                      Fate::NoPayload,
                      [](auto& f, auto& p)
                      {
                          const auto& d = *f.frame.edited->data;
                          EXPECT_EQ(d.SGC_GUI_CURRENT_IN[SGC_MORPH], 0.8f);
                          const float other = p.code == PostCode::morph_position_follow ? 0.8f : 0.0f;
                          EXPECT_EQ(d.SGC_GUI_CURRENT_OUT[SGC_MORPH], other);
                          EXPECT_EQ(d.SGC_GUI_FOLLOW_OUT[SGC_MORPH], other);
                      } });
    r.push_back({ PostCode::multi_undo_available,
                  true,
                  [](auto&, auto& p) { p.e = 1; },
                  { "window.set_undo_all_shapes 1" },
                  Fate::NoPayload });
    // The learn mode is set before the panel takes over the map, and the bar hears of it last. The
    // 2 in both the panel's and the bar's call matches the two entries of the map.
    r.push_back({ PostCode::midi_map,
                  false,
                  [](auto&, auto& p)
                  {
                      p.payload = make_midi_map(2);
                      p.e = 1;
                      p.g = 1;
                  },
                  { "panel.set_midi_learn_mode 1", "panel.take_MIDI_Map 2", "bar.set_midi_state 1 0 1 2" },
                  Fate::Adopted });
    r.push_back({ PostCode::midi_activity, false, nothing, { "bar.midi_activity" }, Fate::NoPayload });
    r.push_back({ PostCode::select_block_tool, true, nothing, { "tools.select_block_tool" }, Fate::NoPayload });
    // The negative start of -0.2 has to reach the curve as it is, without being clamped to 0. val3
    // comes fourth in the call, after a 0 that none of the fields set here supplies.
    r.push_back({ PostCode::zoom_window,
                  true,
                  [](auto&, auto& p)
                  {
                      p.val1 = -0.2f;
                      p.val2 = 0.5f;
                      p.val3 = 0.7f;
                  },
                  { "curve.set_zoom_window -0.2 0.5 0 0.7 1" },
                  Fate::NoPayload });
    // The mode is stored in the edited generator's data, and the tools and the browser are then
    // told that it changed, without the value in the call.
    r.push_back({ PostCode::editor_mode,
                  true,
                  [](auto&, auto& p) { p.e = 2; },
                  { "tools.mode_changed", "browser.mode_changed" },
                  Fate::NoPayload,
                  [](auto& f, auto&) { EXPECT_EQ(f.frame.edited->data->SG_MODE, 2); } });
    // Setup puts the window on shape 1, the same shape that e names, so the speed is expected both
    // in the shape itself and in the curve view.
    r.push_back({ PostCode::shape_speed,
                  true,
                  [](auto& f, auto& p)
                  {
                      f.frame.window->shape_index = 1;
                      p.e = 1;
                      p.val1 = 2.0f;
                  },
                  { "curve.set_shape_speed 2" },
                  Fate::NoPayload,
                  [](auto& f, auto&) { EXPECT_EQ((*f.frame.edited->SG_LFO_SHAPE)[1]->SP, 2.0f); } });
    // Here the generator keeps the payload as its shape 2, unlike with editor_shape, which copies.
    // The window is set to the same shape, so the curve takes it over as well.
    r.push_back({ PostCode::shape_replace,
                  true,
                  [](auto& f, auto& p)
                  {
                      f.frame.window->shape_index = 2;
                      p.e = 2;
                      p.payload = make_store(0.1f, 0.2f);
                  },
                  { "curve.take_current_shape 1" },
                  Fate::Adopted,
                  [](auto& f, auto&) { EXPECT_EQ((*(*f.frame.edited->SG_LFO_SHAPE)[2]->segments)[0]->y0, 0.1f); } });
    r.push_back({ PostCode::segment_highlight, true, nothing, { "curve.highlight_segments" }, Fate::NoPayload });
    // Curve and tools both read from the one payload, which is freed after the second call.
    r.push_back({ PostCode::knob_state,
                  true,
                  [](auto&, auto& p) { p.payload = make_knob_state(0.1f); },
                  { "curve.take_knob_state 0.25", "tools.take_knob_state 0.1" },
                  Fate::FreedHere });
    r.push_back({ PostCode::tool_message,
                  true,
                  [](auto&, auto& p) { p.text = make_text("Saved"); },
                  { "tools.show_message \"Saved\"" },
                  Fate::FreedHere });
    // The frame is laid out twice, once after the window is hidden and once after the panel is
    // redrawn. The log is compared whole, so dropping either layout fails the row.
    r.push_back(
        { PostCode::editor_close,
          true,
          nothing,
          { "window.show 0", "frame.lay_out", "panel.clear_element_flashes", "panel.redraw_all", "frame.lay_out" },
          Fate::NoPayload });
    // The window hears of the preference first, as it is open in this row, then the panel and the
    // bar.
    r.push_back({ PostCode::preference_changed,
                  true,
                  [](auto&, auto& p)
                  {
                      p.e = 16;
                      p.f = 1;
                  },
                  { "window.take_preference 16 1", "panel.set_Preference 16 1 1", "bar.set_preference_toggle 16 1" },
                  Fate::NoPayload });
    return r;
}

TEST(EnginePosts, EveryCodeHasExactlyOneRouteInTheTable)
{
    // Counts the routes per code, so a code that is listed twice shows up as 2.
    std::map<int, int> routes;
    for (const auto& route : tessmar::editor::editor_post_routes())
    {
        ++routes[route.code];
        EXPECT_NE(route.handler, nullptr) << route.code;
    }
    for (int code = PostCode::panel_proportion; code <= PostCode::preference_changed; ++code)
        EXPECT_EQ(routes[code], 1) << "code " << code;
    // This has to come after the loop. Looking up a code there adds it to the map with a count of
    // 0 if it was absent, so all codes of the range are now in it, and a larger size can only come
    // from a route outside the range.
    EXPECT_EQ(routes.size(), static_cast<size_t>(PostCode::preference_changed - PostCode::panel_proportion + 1));
}

// The window is opened before setup runs, since several setups change it. Each row has its own
// receivers and post, so no log entry or generator carries over to the next row.
TEST(EnginePosts, EachCodeReachesItsReceiversAndItsPayloadEndsOnce)
{
    std::set<int> covered;
    for (const auto& row : rows())
    {
        SCOPED_TRACE("code " + std::to_string(row.code));
        covered.insert(row.code);
        RecordingReceivers rec;
        if (row.window)
            rec.frame.open_window();
        auto* p = make_post(row.code);
        row.setup(rec, *p);
        // Kept for comparison alone. After the dispatch it may point to freed memory, so it must
        // not be dereferenced.
        void* payload_before = p->payload;
        const bool had_text = p->text != nullptr;

        auto receivers = rec.receivers();
        std::vector<POST_RECORD*> posts { p };
        execute_engine_posts(receivers, &posts);
        // Executed posts stay in the list with their active flag cleared. Deleting them is left to
        // the caller, as at the end of this loop.
        ASSERT_EQ(posts.size(), 1u); // nothing removed
        ASSERT_EQ(posts[0], p);

        EXPECT_EQ(rec.log, row.expected);
        EXPECT_EQ(p->active, row.fate == Fate::Untouched ? 1 : 0);
        if (row.fate == Fate::Adopted || row.fate == Fate::FreedHere)
        {
            // Checks the table itself: a row that claims its payload was adopted or freed must
            // have set one, or the null checks below would prove nothing.
            EXPECT_TRUE(payload_before != nullptr || had_text);
        }
        // This holds for all four fates here, because the Untouched rows set no payload. Posts
        // that are skipped with a payload are covered by SkippedEntriesAreLeftUntouched.
        EXPECT_EQ(p->payload, nullptr);
        EXPECT_EQ(p->text, nullptr); // every text is freed by the dispatcher
        if (row.check)
            row.check(rec, *p);
        // For these three codes the frame has to hold the same object that was posted, not a copy
        // of it.
        if (row.code == PostCode::editor_open || row.code == PostCode::editor_refresh ||
            row.code == PostCode::editor_refresh_hidden)
        {
            EXPECT_EQ(rec.frame.edited, payload_before);
        }
        // Comes after the check, which still reads the post. Its pointers are null by now, so the
        // deleter cannot free an adopted object.
        POST_RECORD_delete(p);
        // A box left open would be found by box_message in a later row, which would then read the
        // wrong text.
        close_all_boxes();
    }
    // Makes a new code in the range fail until it gets a row in the table.
    for (int code = PostCode::panel_proportion; code <= PostCode::preference_changed; ++code)
        EXPECT_EQ(covered.count(code), 1u) << "no row for " << code;
}

// Without the shape editor the window codes call nothing, and their payloads still end once.
TEST(EnginePosts, WindowCodesWithoutAWindowCallNothingAndFreeTheirPayloads)
{
    // open_window is not called, so the frame has no window while all these posts run in one
    // batch.
    RecordingReceivers rec;
    std::vector<POST_RECORD*> posts;
    // The codes that carry a payload for the window. With no receiver to take it, the dispatcher
    // has to free it itself, even for shape_replace, whose payload is adopted when the window is
    // open.
    for (const int code : { PostCode::curve_visualiser, PostCode::visualiser_states, PostCode::engine_shape,
                            PostCode::shape_replace, PostCode::editor_shape })
    {
        auto* p = make_post(code);
        if (code == PostCode::curve_visualiser)
            p->payload = make_visualiser(0, 0, 0, 200, 200, 0, 0, 10, 1, 0, 0);
        else if (code == PostCode::visualiser_states)
            p->payload = new VISUALIZER_STATE_RECORD();
        else
            p->payload = make_store();
        posts.push_back(p);
    }
    for (const int code :
         { PostCode::shape_editor_layout, PostCode::tool_reset, PostCode::curve_flash, PostCode::curve_flash_reselect,
           PostCode::shape_history_clear, PostCode::morph_drag_start, PostCode::morph_drag_end,
           PostCode::morph_position, PostCode::morph_position_follow, PostCode::multi_undo_available,
           PostCode::select_block_tool, PostCode::zoom_window, PostCode::editor_mode, PostCode::shape_speed,
           PostCode::segment_highlight, PostCode::tool_message })
    {
        auto* p = make_post(code);
        p->text = code == PostCode::tool_message ? make_text("x") : nullptr;
        posts.push_back(p);
    }
    auto receivers = rec.receivers();
    execute_engine_posts(receivers, &posts);
    for (auto* p : posts)
    {
        // The pointer has to be null before the deleter runs, which shows that the dispatcher
        // released the payload.
        EXPECT_EQ(p->payload, nullptr) << p->code;
        POST_RECORD_delete(p);
    }
    // The message after the check is evaluated only if it fails, so front() is not called on an
    // empty log.
    EXPECT_TRUE(rec.log.empty()) << rec.log.front();
    // None of these codes may open the window by itself.
    EXPECT_EQ(rec.frame.window, nullptr);
}

// Entries the dispatcher must not touch: null, inactive, the editor's own shape previews, unknown
// codes.
TEST(EnginePosts, SkippedEntriesAreLeftUntouched)
{
    RecordingReceivers rec;
    std::vector<POST_RECORD*> posts;
    posts.push_back(nullptr);
    // element_list would normally hand its payload to the panel. With the active flag cleared the
    // payload has to stay on the post, where the deleter finds it.
    auto* inactive = make_post(PostCode::element_list);
    inactive->active = 0;
    inactive->g = 1;
    inactive->payload = make_elements(2);
    posts.push_back(inactive);
    // Besides the shape previews these are values around the valid range: one past the last editor
    // post, the first engine command, a negative code and 0.
    for (const int code :
         std::initializer_list<int> { PostCode::shape_preview_pulse, PostCode::shape_previews_clear,
                                      PostCode::shape_preview, kLastEditorPost + 1, kFirstEngineCommand, -1, 0 })
    {
        auto* p = make_post(code);
        p->val1 = 0.5f;
        if (code == PostCode::shape_preview)
            p->payload = make_store();
        posts.push_back(p);
    }
    auto* later = make_post(PostCode::midi_activity); // a valid post after them still runs
    posts.push_back(later);
    // Taken before the run for comparison. The copies share the payload pointers with the posts,
    // so only the posts are deleted at the end. The null entry gets an empty record, which keeps
    // the indices of both lists in step.
    std::vector<POST_RECORD> copies;
    for (auto* p : posts)
        copies.push_back(p != nullptr ? *p : POST_RECORD());

    auto receivers = rec.receivers();
    execute_engine_posts(receivers, &posts);

    ASSERT_EQ(posts.size(), copies.size());
    // Stops before the last entry, which is the valid post and is expected to change.
    for (size_t i = 0; i + 1 < posts.size(); ++i)
    {
        if (posts[i] == nullptr)
            continue;
        EXPECT_EQ(posts[i]->active, copies[i].active) << posts[i]->code;
        EXPECT_EQ(posts[i]->payload, copies[i].payload) << posts[i]->code;
        EXPECT_EQ(posts[i]->val1, copies[i].val1);
    }
    // The single entry comes from the valid post at the end, so the skipped ones neither call
    // anything nor stop the loop.
    EXPECT_EQ(rec.log, Calls { "bar.midi_activity" });
    EXPECT_EQ(later->active, 0);
    for (auto* p : posts)
        POST_RECORD_delete(p);
}

} // namespace
