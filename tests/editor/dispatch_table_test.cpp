// Every engine post 505..573 through the main frame's dispatcher: what the receiver holds after the
// call, and where the payload went (adopted, freed by the dispatcher, or left for the post deleter,
// which the editor runs on every post afterwards). Run under ASan and LSan this also shows that no
// payload leaks and none is freed twice.
#include "post_fixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace
{

using namespace tessmar_test;

const auto* const host_x = testing::AddGlobalTestEnvironment(new HostX);

enum class Fate
{
    NoPayload,      // the code carries none
    Adopted,        // a receiver keeps it; the post no longer points to it
    FreedHere,      // the dispatcher frees it; the post no longer points to it
    LeftForDeleter, // still on the post: the post deleter frees it
};

struct Row
{
    int code;
    bool window; // the shape editor has been opened on a generator of three shapes
    std::function<void(KALP_GUI_MAIN&, COMMAND_POST&)> setup;
    std::function<void(KALP_GUI_MAIN&, const COMMAND_POST&)> check;
    Fate fate;
};

void nothing(KALP_GUI_MAIN&, COMMAND_POST&) {}

void with_elements(KALP_GUI_MAIN& f, int n)
{
    auto* p = make_post(PostCode::element_list);
    p->payload = make_elements(n);
    p->g = 1;
    dispatch_one(f, p);
    f.panel->FFX_Dirty.fill(false);
    f.panel->Layer_Dirty.fill(false);
}

KALP_SG_EDITOR_CURVE_GL& view(KALP_GUI_MAIN& f)
{
    return *f.shape_editor->curve_view;
}

KALP_SG_EDITOR_PROPS& tools(KALP_GUI_MAIN& f)
{
    return *f.shape_editor->tool_panel;
}

juce::String box_message()
{
    pump_until_true([] { return tessmar::gui::AsyncBoxes::showing() != nullptr; });
    return tessmar::gui::AsyncBoxes::showing_options().getMessage();
}

void expect_box(int error)
{
    EXPECT_EQ(box_message(), "Could not load Preset...(error " + juce::String(error) + ")");
    EXPECT_EQ(tessmar::gui::AsyncBoxes::showing_options().getTitle(), "Failed to Load...");
    EXPECT_EQ(tessmar::gui::AsyncBoxes::showing_options().getIconType(), juce::MessageBoxIconType::NoIcon);
}

std::vector<Row> rows()
{
    std::vector<Row> r;
    r.push_back({ PostCode::panel_proportion, false, [](auto&, auto& p) { p.val1 = 3.0f; },
                  [](auto& f, auto&)
                  {
                      EXPECT_EQ(f.panel_ratio, 3.0f);
                      EXPECT_FLOAT_EQ(f.cover, 1.05f);
                      EXPECT_EQ(f.panel->getHeight(), 400); // laid out again: 1200 / 3
                  },
                  Fate::NoPayload });
    r.push_back({ PostCode::preset_list_rebuild, false,
                  [](auto& f, auto&)
                  {
                      const juce::File folder = f.preset_bar->cache.presetsFolder;
                      ASSERT_TRUE(folder.createDirectory());
                      ASSERT_TRUE(folder.getChildFile("Bass.txt").replaceWithText("x:ENDBass(A01)"));
                  },
                  [](auto& f, auto&)
                  {
                      const auto& list = f.preset_bar->cache.presets;
                      ASSERT_EQ(list.size(), 1);
                      EXPECT_EQ(list[0].name, "Bass");
                      EXPECT_EQ(f.preset_bar->refreshed_lists, juce::StringArray { "<none>" });
                  },
                  Fate::NoPayload });
    r.push_back({ PostCode::preset_shown, false, [](auto&, auto& p) { p.text = make_text("Pad \xc3\xa9"); },
                  [](auto& f, auto&)
                  {
                      EXPECT_EQ(f.preset_bar->selector.shown, juce::String::fromUTF8("Pad \xc3\xa9"));
                      EXPECT_EQ(f.preset_bar->refreshed_lists,
                                juce::StringArray { juce::String::fromUTF8("Pad \xc3\xa9") });
                      EXPECT_EQ(juce::StringArray(f.preset_bar->pack_list), f.pack_list);
                  },
                  Fate::FreedHere });
    r.push_back({ PostCode::preset_saved, false, [](auto&, auto& p) { p.text = make_text("/p/Lead.txt"); },
                  [](auto& f, auto&) { EXPECT_EQ(f.preset_bar->cache_changes, juce::StringArray { "+/p/Lead.txt" }); },
                  Fate::FreedHere });
    r.push_back({ PostCode::input_meter, false,
                  [](auto&, auto& p)
                  {
                      p.val1 = 0.5f;
                      p.val2 = 0.25f;
                      p.e = 1;
                      p.f = 1;
                  },
                  [](auto& f, auto&)
                  {
                      EXPECT_EQ(f.preset_bar->input_meter->left_peak, 0.5f);
                      EXPECT_EQ(f.preset_bar->input_meter->right_peak, 0.25f);
                      EXPECT_EQ(f.preset_bar->input_meter->host_stopped, 1);
                      EXPECT_FALSE(f.panel->Host_Running);
                      EXPECT_TRUE(f.panel->Transport_Flag);
                      EXPECT_EQ(f.preset_bar->output_meter->left_peak, 0.0f);
                  },
                  Fate::NoPayload });
    r.push_back({ PostCode::output_meter, false,
                  [](auto& f, auto& p)
                  {
                      f.preset_bar->output_meter->host_stopped = 1;
                      p.val1 = 0.3f;
                      p.val2 = 0.6f;
                  },
                  [](auto& f, auto&)
                  {
                      EXPECT_EQ(f.preset_bar->output_meter->left_peak, 0.3f);
                      EXPECT_EQ(f.preset_bar->output_meter->right_peak, 0.6f);
                      EXPECT_EQ(f.preset_bar->output_meter->host_stopped, 0);
                      EXPECT_EQ(f.preset_bar->input_meter->left_peak, 0.0f);
                  },
                  Fate::NoPayload });
    r.push_back({ PostCode::preset_from_midi, false, [](auto&, auto& p) { p.text = make_text("Lead"); },
                  [](auto& f, auto&) { EXPECT_EQ(f.preset_bar->selector.selected, "Lead"); }, Fate::FreedHere });
    r.push_back({ PostCode::engine_value, false,
                  [](auto& f, auto& p)
                  {
                      f.panel->Engine_Value = 0.5f;
                      p.payload = new float[1] { 0.7f };
                  },
                  [](auto& f, auto&)
                  {
                      EXPECT_EQ(f.panel->Engine_Value, 0.7f);
                      EXPECT_TRUE(f.panel->Engine_Value_Rose);
                  },
                  Fate::FreedHere });
    r.push_back({ PostCode::element_list, false,
                  [](auto& f, auto& p)
                  {
                      f.panel->FFX_Dirty.fill(false);
                      p.payload = make_elements(3);
                      p.g = 1;
                  },
                  [](auto& f, auto&)
                  {
                      ASSERT_NE(f.panel->FFX_List, nullptr);
                      EXPECT_EQ(f.panel->FFX_List->size(), 3u);
                      EXPECT_EQ(f.panel->Entry_Log.list_adoptions, 1);
                      EXPECT_TRUE(f.panel->FFX_Dirty[2]);
                      EXPECT_FALSE(f.panel->FFX_Dirty[3]);
                      EXPECT_TRUE(f.panel->Layer_Dirty[0] && f.panel->Layer_Dirty[3] && f.panel->Layer_Dirty[5]);
                      EXPECT_FALSE(f.panel->Layer_Dirty[4]);
                  },
                  Fate::Adopted });
    for (const int code : { PostCode::unused_514, PostCode::unused_522, PostCode::unused_542, PostCode::unused_562,
                            PostCode::unused_563, PostCode::unused_564, PostCode::unused_570 })
        r.push_back({ code, true,
                      [](auto& f, auto& p)
                      {
                          p.val1 = 0.5f;
                          f.shape_editor->layouts = 0;
                      },
                      [](auto& f, auto& p)
                      {
                          EXPECT_EQ(p.active, 1); // left as it came
                          EXPECT_EQ(f.shape_editor->layouts, 0);
                      },
                      Fate::NoPayload });
    r.push_back({ PostCode::element_update, false,
                  [](auto& f, auto& p)
                  {
                      with_elements(f, 4);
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
                  [](auto& f, auto& p)
                  {
                      const auto& log = f.panel->Entry_Log;
                      EXPECT_EQ(log.live_updates, 1);
                      EXPECT_EQ(log.last_live_index, 2);
                      EXPECT_EQ(log.last_live_ints[0], 3);
                      EXPECT_EQ(log.last_live_ints[2], 5);
                      EXPECT_EQ(log.last_live_values[2], 0.3f);
                      EXPECT_TRUE(log.last_live_flag);
                      EXPECT_EQ(p.payload2, nullptr);
                  },
                  Fate::Adopted });
    r.push_back({ PostCode::element_sg_flag, false,
                  [](auto& f, auto& p)
                  {
                      with_elements(f, 3);
                      p.e = 1;
                      p.f = 1;
                  },
                  [](auto& f, auto&)
                  {
                      EXPECT_EQ((*f.panel->FFX_List)[1]->sg_flag, 1);
                      EXPECT_EQ((*f.panel->FFX_List)[0]->sg_flag, 0);
                  },
                  Fate::NoPayload });
    r.push_back({ PostCode::element_shape, false,
                  [](auto&, auto& p)
                  {
                      p.e = 1;
                      p.payload = make_store();
                  },
                  [](auto& f, auto&)
                  {
                      EXPECT_EQ(f.panel->Entry_Log.shape_updates, 1);
                      EXPECT_EQ(f.panel->Entry_Log.last_shape_index, 1);
                  },
                  Fate::Adopted });
    r.push_back({ PostCode::panel_visualiser, false,
                  [](auto&, auto& p) { p.payload = make_visualiser(0, 0, 0, 100, 50, 0, 0, 10, 1, 0, 0); },
                  [](auto& f, auto&) { EXPECT_EQ(f.panel->Entry_Log.visualiser_blocks, 1); }, Fate::FreedHere });
    r.push_back({ PostCode::curve_visualiser, true,
                  [](auto&, auto& p) { p.payload = make_visualiser(0, 0, 0, 200, 200, 0, 10, 20, 1, 0, 0); },
                  [](auto& f, auto&) { EXPECT_EQ(view(f).visualiser_value, 1.5f); }, Fate::FreedHere });
    r.push_back({ PostCode::visualiser_states, true,
                  [](auto& f, auto& p)
                  {
                      view(f).first_layout_done = true;
                      p.payload = new VISUALIZER_STATE_RECORD {
                          static_cast<int32_t>(0xff112233), static_cast<int32_t>(0x80445566), 1, 0, 1, 1, 2
                      };
                  },
                  [](auto& f, auto&)
                  {
                      auto& v = view(f);
                      EXPECT_EQ(v.visualiser_colour[0].getARGB(), 0xff112233u);
                      EXPECT_EQ(v.visualiser_colour[1].getARGB(), 0x80445566u);
                      EXPECT_EQ(v.visualiser_switch[0], 1);
                      EXPECT_EQ(v.visualiser_switch[1], 0);
                      EXPECT_TRUE(v.visualiser_changed);
                      EXPECT_FALSE(v.first_layout_done);
                      EXPECT_EQ(v.visualiser_updates, 2); // one from the 545
                  },
                  Fate::FreedHere });
    r.push_back({ PostCode::shape_editor_layout, true,
                  [](auto& f, auto&)
                  {
                      f.shape_editor->layouts = 0;
                      view(f).layouts = 0;
                  },
                  [](auto& f, auto&)
                  {
                      EXPECT_EQ(f.shape_editor->layouts, 1);
                      EXPECT_EQ(view(f).layouts, 1);
                  },
                  Fate::NoPayload });
    r.push_back({ PostCode::tool_reset, true, [](auto& f, auto&) { tools(f).tool_index = 3; },
                  [](auto& f, auto&)
                  {
                      EXPECT_EQ(view(f).flash[0], 1.0f);
                      EXPECT_EQ(view(f).flash[1], 0.0f);
                      EXPECT_EQ(tools(f).tool_index, 0);
                      EXPECT_EQ(tools(f).restores, 1);
                  },
                  Fate::NoPayload });
    r.push_back({ PostCode::curve_flash, true, nothing,
                  [](auto& f, auto&)
                  {
                      EXPECT_EQ(view(f).flash[1], 1.0f);
                      EXPECT_EQ(view(f).flash[0], 0.0f);
                      EXPECT_EQ(f.shape_editor->commands_received, std::vector<int> { 5004 });
                  },
                  Fate::NoPayload });
    r.push_back({ PostCode::curve_flash_reselect, true, nothing,
                  [](auto& f, auto&)
                  {
                      EXPECT_EQ(view(f).flash[1], 1.0f);
                      EXPECT_EQ(f.shape_editor->commands_received, (std::vector<int> { 5004, 5048 }));
                  },
                  Fate::NoPayload });
    r.push_back({ PostCode::value_text, false,
                  [](auto& f, auto& p)
                  {
                      with_elements(f, 2);
                      p.e = 1;
                      p.f = 1;
                      p.text = make_text("12 Hz");
                  },
                  [](auto& f, auto&)
                  {
                      EXPECT_STREQ((*f.panel->FFX_List)[1]->value_text, "12 Hz");
                      EXPECT_TRUE(f.panel->Entry_Log.last_label_refresh);
                  },
                  Fate::FreedHere });
    r.push_back({ PostCode::parameter_value, false,
                  [](auto&, auto& p)
                  {
                      p.e = 2;
                      p.f = 3;
                      p.g = 0;
                      p.val1 = 0.4f;
                  },
                  [](auto& f, auto&)
                  {
                      EXPECT_EQ(f.preset_bar->post_527_flags[0], 1);
                      EXPECT_EQ(f.preset_bar->post_527_flags[1], 0);
                      const auto& log = f.panel->Entry_Log;
                      EXPECT_EQ(log.parameter_sets, 1);
                      EXPECT_FALSE(log.last_parameter_a);
                      EXPECT_TRUE(log.last_parameter_b);
                      EXPECT_EQ(log.last_parameter_index, 2);
                      EXPECT_EQ(log.last_parameter_mode, 4);
                      EXPECT_EQ(log.last_parameter_value, 0.4f);
                  },
                  Fate::NoPayload });
    r.push_back({ PostCode::show_hide_changed, false, [](auto& f, auto&) { with_elements(f, 2); },
                  [](auto& f, auto&)
                  {
                      EXPECT_EQ(f.panel->Entry_Log.hide_show_updates, 1);
                      EXPECT_TRUE(f.panel->FFX_Dirty[1]);
                      EXPECT_TRUE(f.panel->Layer_Dirty[1]);
                  },
                  Fate::NoPayload });
    r.push_back({ PostCode::element_highlight, false,
                  [](auto& f, auto& p)
                  {
                      with_elements(f, 3);
                      p.e = 2;
                      p.f = 1;
                  },
                  [](auto& f, auto&) { EXPECT_EQ((*f.panel->FFX_List)[2]->params[0], 0.2f); }, Fate::NoPayload });
    for (int code = PostCode::load_failed; code <= PostCode::load_too_short; ++code)
        r.push_back({ code, false, nothing, [](auto&, auto& p) { expect_box(p.code - PostCode::load_failed + 1); },
                      Fate::NoPayload });
    r.push_back({ PostCode::save_failed, false, nothing,
                  [](auto&, auto&)
                  {
                      EXPECT_EQ(box_message(),
                                "There was an error saving this file, output folder doesn't exist.(error 7)");
                      EXPECT_EQ(tessmar::gui::AsyncBoxes::showing_options().getTitle(), "Failed to Load...");
                  },
                  Fate::NoPayload });
    r.push_back({ PostCode::preset_state, false,
                  [](auto&, auto& p)
                  {
                      p.text = make_text("Pad");
                      p.e = 1;
                      p.f = 0;
                      p.g = 1;
                      p.h = 1;
                  },
                  [](auto& f, auto&)
                  {
                      const auto& bar = *f.preset_bar;
                      EXPECT_EQ(bar.selector.shown, "Pad");
                      EXPECT_TRUE(bar.selector.edited);
                      EXPECT_FALSE(bar.preset_flags.b2);
                      EXPECT_TRUE(bar.preset_flags.b3);
                      EXPECT_TRUE(bar.preset_flags.b5);
                      EXPECT_FALSE(bar.preset_flags.learn);
                      EXPECT_EQ(bar.preset_flags.lock_mode, 0);
                      EXPECT_FALSE(f.panel->Lock_Mode || f.panel->Lock_Mode_Alt || f.panel->MIDI_Learn_Mode);
                  },
                  Fate::FreedHere });
    r.push_back({ PostCode::panel_layer_redraw, false, nothing,
                  [](auto& f, auto&) { EXPECT_TRUE(f.panel->Layer_Dirty[1]); }, Fate::NoPayload });
    r.push_back({ PostCode::editor_open, false,
                  [](auto&, auto& p)
                  {
                      p.payload = make_sg(4, 1);
                      p.val1 = 0.6f;
                      p.val2 = 0.7f;
                  },
                  [](auto& f, auto&)
                  {
                      ASSERT_NE(f.shape_editor, nullptr);
                      EXPECT_EQ(f.edited_SG->shape_count(), 4);
                      EXPECT_EQ(f.shape_editor->edited_SG, f.edited_SG);
                      EXPECT_TRUE(f.shape_editor->isVisible());
                      EXPECT_EQ(f.shape_editor->getParentComponent(), &f);
                      EXPECT_EQ(f.shape_editor->curve_view_fraction, 0.6f); // mode 1 takes v1
                      EXPECT_FALSE(f.panel->isVisible());
                      EXPECT_FALSE(f.preset_bar->isVisible());
                      EXPECT_EQ(view(f).sg, f.edited_SG);
                      EXPECT_EQ(tools(f).sg, f.edited_SG);
                      EXPECT_EQ(f.shape_editor->browser->sg, f.edited_SG);
                      EXPECT_TRUE(f.panel->Layer_Dirty[1]);
                  },
                  Fate::Adopted });
    r.push_back({ PostCode::shape_history_clear, true,
                  [](auto& f, auto&) { view(f).undo_history.AddPrevValue(new KALP_SHAPE()); },
                  [](auto& f, auto&) { EXPECT_EQ(view(f).undo_history.undo_count(), 0u); }, Fate::NoPayload });
    r.push_back({ PostCode::editor_refresh, true,
                  [](auto& f, auto& p)
                  {
                      f.shape_editor->setVisible(false);
                      p.payload = make_sg(5);
                  },
                  [](auto& f, auto&)
                  {
                      EXPECT_EQ(f.edited_SG->shape_count(), 5);
                      EXPECT_EQ(f.shape_editor->edited_SG, f.edited_SG);
                      EXPECT_TRUE(f.shape_editor->isVisible());
                      EXPECT_EQ(view(f).update_sg_calls, 2);
                      EXPECT_EQ(tools(f).update_sg_calls, 2);
                  },
                  Fate::Adopted });
    r.push_back({ PostCode::editor_refresh_hidden, true,
                  [](auto& f, auto& p)
                  {
                      f.shape_editor->setVisible(false);
                      f.resized();
                      p.payload = make_sg(2);
                  },
                  [](auto& f, auto&)
                  {
                      EXPECT_EQ(f.edited_SG->shape_count(), 2);
                      EXPECT_EQ(f.shape_editor->browser->sg, f.edited_SG);
                      EXPECT_TRUE(f.shape_editor->isVisible());
                      EXPECT_FALSE(f.panel->isVisible()); // the frame laid out again
                  },
                  Fate::Adopted });
    r.push_back({ PostCode::device_name, false, [](auto&, auto& p) { p.text = make_text("TESSMAR"); },
                  [](auto& f, auto&)
                  {
                      EXPECT_STREQ(f.preset_bar->device_name[0], "TESSMAR");
                      EXPECT_STREQ(f.preset_bar->device_name[1], "TESSMAR");
                      EXPECT_STREQ(f.preset_bar->selector.device_name, "TESSMAR");
                  },
                  Fate::FreedHere });
    r.push_back({ PostCode::frame_layout, false, [](auto& f, auto&) { f.panel_ratio = 4.0f; },
                  [](auto& f, auto&) { EXPECT_EQ(f.panel->getHeight(), 300); }, Fate::NoPayload });
    r.push_back({ PostCode::editor_shape, true,
                  [](auto&, auto& p)
                  {
                      p.e = 1;
                      p.payload = make_store(0.25f, 0.5f);
                  },
                  [](auto& f, auto&)
                  {
                      const auto* s = (*f.edited_SG->SG_LFO_SHAPE)[1];
                      ASSERT_EQ(s->size(), 1);
                      EXPECT_EQ((*s->segments)[0]->y0, 0.25f);
                      EXPECT_EQ((*s->segments)[0]->y1, 0.5f);
                  },
                  Fate::FreedHere });
    r.push_back({ PostCode::morph_drag_start, true,
                  [](auto& f, auto&)
                  {
                      auto& v = view(f);
                      v.multi_shape_edit = 1;
                      v.undo_shape_index = 2;
                      v.current_morph_shape = 0;
                      v.undo_history.AddPrevValue(new KALP_SHAPE());
                  },
                  [](auto& f, auto&)
                  {
                      EXPECT_EQ(view(f).multi_shape_edit, 0);
                      EXPECT_EQ(view(f).undo_shape_index, -1);
                      EXPECT_EQ(view(f).undo_history.undo_count(), 0u);
                  },
                  Fate::NoPayload });
    r.push_back({ PostCode::engine_shape, true,
                  [](auto& f, auto& p)
                  {
                      view(f).current_morph_shape = 1;
                      p.val1 = 0.5f;
                      p.payload = make_store(0.3f, 0.6f);
                  },
                  [](auto& f, auto&)
                  {
                      auto& v = view(f);
                      EXPECT_EQ(v.multi_shape_edit, 1);
                      EXPECT_EQ(v.undo_shape_index, 1);
                      ASSERT_NE(v.engine_shape, nullptr);
                      ASSERT_EQ(v.engine_shape->get_segment_count(), 1);
                      EXPECT_FLOAT_EQ(v.engine_shape->segments[0]->y1, 0.3f);
                      EXPECT_FLOAT_EQ(v.engine_shape->segments[0]->y2, 0.6f);
                  },
                  Fate::FreedHere });
    r.push_back({ PostCode::morph_drag_end, true,
                  [](auto& f, auto&)
                  {
                      auto& v = view(f);
                      v.multi_shape_edit = 1;
                      v.undo_shape_index = 0;
                      v.current_morph_shape = 0;
                      v.undo_history.AddPrevValue(new KALP_SHAPE());
                  },
                  [](auto& f, auto&)
                  {
                      EXPECT_EQ(view(f).multi_shape_edit, 0);
                      EXPECT_EQ(view(f).undo_shape_index, -1);
                      EXPECT_EQ(view(f).undo_history.undo_count(), 1u); // same shape: the history stays
                  },
                  Fate::NoPayload });
    r.push_back({ PostCode::morph_position, true, [](auto&, auto& p) { p.val1 = 1.0f; },
                  [](auto& f, auto&)
                  {
                      EXPECT_EQ(f.edited_SG->data->SGC_GUI_CURRENT_IN[SGC_MORPH], 1.0f);
                      EXPECT_EQ(f.edited_SG->data->SGC_GUI_CURRENT_OUT[SGC_MORPH], SGC_SLOT_DEFAULTS[SGC_MORPH]);
                      EXPECT_EQ(view(f).reset_select_calls, 1);
                      EXPECT_EQ(tools(f).reset_select_calls, 1);
                      EXPECT_EQ(f.shape_editor->browser->preview_strip.layouts, 1);
                  },
                  Fate::NoPayload });
    r.push_back({ PostCode::morph_position_follow, true, [](auto&, auto& p) { p.val1 = 0.5f; },
                  [](auto& f, auto&)
                  {
                      const auto& d = *f.edited_SG->data;
                      EXPECT_EQ(d.SGC_GUI_CURRENT_IN[SGC_MORPH], 0.5f);
                      EXPECT_EQ(d.SGC_GUI_CURRENT_OUT[SGC_MORPH], 0.5f);
                      EXPECT_EQ(d.SGC_GUI_FOLLOW_OUT[SGC_MORPH], 0.5f);
                      EXPECT_EQ(view(f).current_morph_shape, 1); // the middle of three shapes
                      EXPECT_EQ(tools(f).reset_select_calls, 1);
                  },
                  Fate::NoPayload });
    r.push_back({ PostCode::multi_undo_available, true, [](auto&, auto& p) { p.e = 1; },
                  [](auto& f, auto&) { EXPECT_EQ(f.shape_editor->undo_all_shapes, 1); }, Fate::NoPayload });
    r.push_back({ PostCode::midi_map, false,
                  [](auto& f, auto& p)
                  {
                      f.panel->MIDI_Map = make_midi_map(1);
                      p.payload = make_midi_map(2);
                      p.e = 1;
                      p.f = 0;
                      p.g = 1;
                  },
                  [](auto& f, auto&)
                  {
                      ASSERT_NE(f.panel->MIDI_Map, nullptr);
                      EXPECT_EQ(f.panel->MIDI_Map->size(), 2u);
                      EXPECT_TRUE(f.panel->MIDI_Learn_Mode);
                      EXPECT_EQ(f.panel->MIDI_Learn_Flash, 1.0f);
                      EXPECT_EQ(f.preset_bar->midi_flags[0], 1);
                      EXPECT_EQ(f.preset_bar->midi_flags[1], 0);
                      EXPECT_EQ(f.preset_bar->midi_flags[2], 1);
                      EXPECT_EQ(f.preset_bar->midi_mapping_count, 2);
                  },
                  Fate::Adopted });
    r.push_back({ PostCode::midi_activity, false, nothing,
                  [](auto& f, auto&)
                  {
                      EXPECT_EQ(f.preset_bar->activity_counter, 1);
                      EXPECT_EQ(f.preset_bar->activity_flash, 1.0f);
                  },
                  Fate::NoPayload });
    r.push_back({ PostCode::select_block_tool, true, nothing,
                  [](auto& f, auto&) { EXPECT_EQ(tools(f).commands_received, std::vector<int> { 5012 }); },
                  Fate::NoPayload });
    r.push_back({ PostCode::zoom_window, true,
                  [](auto&, auto& p)
                  {
                      p.val1 = 0.2f;
                      p.val2 = 0.6f;
                      p.val3 = 1.0f;
                  },
                  [](auto& f, auto&)
                  {
                      auto& v = view(f);
                      EXPECT_TRUE(v.bipolar_display);
                      EXPECT_TRUE(v.zoom_set_by_engine);
                      EXPECT_EQ(v.zoom_window, (std::array<float, 2> { 0.2f, 0.6f }));
                      EXPECT_EQ(v.display_window, (std::array<float, 2> { 0.2f, 0.6f }));
                      EXPECT_EQ(v.visualiser_window, v.zoom_window);
                      EXPECT_EQ(v.redraw, 1.0f);
                      EXPECT_EQ(v.visualiser_updates, 2);
                  },
                  Fate::NoPayload });
    r.push_back({ PostCode::editor_mode, true, [](auto&, auto& p) { p.e = 3; },
                  [](auto& f, auto&)
                  {
                      EXPECT_EQ(f.edited_SG->data->SG_MODE, 3);
                      EXPECT_EQ(tools(f).visible_updates, 1);
                      EXPECT_EQ(tools(f).shape_draw_updates, 1);
                      EXPECT_GE(f.shape_editor->browser->layouts, 1);
                  },
                  Fate::NoPayload });
    r.push_back({ PostCode::shape_speed, true,
                  [](auto& f, auto& p)
                  {
                      f.shape_editor->current_shape_index = 1;
                      p.e = 1;
                      p.val1 = 2.0f;
                  },
                  [](auto& f, auto&)
                  {
                      EXPECT_EQ((*f.edited_SG->SG_LFO_SHAPE)[1]->SP, 2.0f);
                      EXPECT_EQ((*f.edited_SG->SG_LFO_SHAPE)[0]->SP, 1.0f);
                      EXPECT_EQ(view(f).editable_shape->SP, 2.0f);
                  },
                  Fate::NoPayload });
    r.push_back({ PostCode::shape_replace, true,
                  [](auto& f, auto& p)
                  {
                      f.shape_editor->current_shape_index = 2;
                      p.e = 2;
                      p.payload = make_store(0.9f, 0.1f);
                  },
                  [](auto& f, auto& p)
                  {
                      EXPECT_EQ((*f.edited_SG->SG_LFO_SHAPE)[2]->segments->at(0)->y0, 0.9f);
                      EXPECT_FLOAT_EQ(view(f).editable_shape->segments[0]->y1, 0.9f);
                      EXPECT_EQ(view(f).redraw_flags, (std::array<bool, 5> { true, true, true, true, true }));
                      (void)p;
                  },
                  Fate::Adopted });
    r.push_back({ PostCode::segment_highlight, true, nothing,
                  [](auto& f, auto&)
                  {
                      ASSERT_NE(view(f).editable_shape, nullptr);
                      for (const auto& s : view(f).editable_shape->segments)
                          EXPECT_TRUE(s->highlight_start == 1.0f && s->highlight_end == 1.0f);
                      EXPECT_TRUE(view(f).highlight_fading);
                  },
                  Fate::NoPayload });
    r.push_back({ PostCode::knob_state, true,
                  [](auto& f, auto& p)
                  {
                      tools(f).knobs[2].control.drag = 1;
                      p.payload = make_knob_state(0.3f);
                  },
                  [](auto& f, auto&)
                  {
                      auto& v = view(f);
                      EXPECT_EQ(v.view_value, 0.5f);
                      EXPECT_EQ(v.position, (std::array<float, 2> { 0.25f, 0.75f }));
                      EXPECT_EQ(v.mix_position, (std::array<float, 2> { 0.1f, 0.9f }));
                      EXPECT_EQ(v.mix_value, 0.6f);
                      EXPECT_EQ(v.has_mix, 1);
                      EXPECT_EQ(v.curve_flag, 1);
                      ASSERT_EQ(v.tuples.size(), 2u);
                      EXPECT_EQ(std::get<1>(v.tuples[1]), 0.4f);
                      const auto& k = tools(f).knobs;
                      EXPECT_FLOAT_EQ(k[0].value, 0.3f);
                      EXPECT_FLOAT_EQ(k[0].control.displayed, 0.3f);
                      EXPECT_EQ(k[2].value, 0.0f); // dragged: its value stays
                      EXPECT_FLOAT_EQ(k[2].second_value, 0.34f);
                      EXPECT_EQ(k[4].value, 0.0f); // the morph knob while a mix shape exists
                      EXPECT_EQ(k[4].second_value, 0.0f);
                      EXPECT_FLOAT_EQ(k[17].second_value, 0.3f + 0.34f);
                  },
                  Fate::FreedHere });
    r.push_back({ PostCode::tool_message, true, [](auto&, auto& p) { p.text = make_text("Saved"); },
                  [](auto& f, auto&)
                  {
                      const auto& label = *tools(f).message_label;
                      EXPECT_EQ(label.text, "Saved");
                      EXPECT_EQ(label.visibility, 4.0f);
                      EXPECT_EQ(label.fade_in, 0);
                  },
                  Fate::FreedHere });
    r.push_back({ PostCode::editor_close, true,
                  [](auto& f, auto&)
                  {
                      with_elements(f, 3);
                      f.panel->FFX_Value_Text_Flash.fill(2.0f);
                      f.panel->Visual_Input_Element = { 1, 2 };
                  },
                  [](auto& f, auto&)
                  {
                      EXPECT_FALSE(f.shape_editor->isVisible());
                      EXPECT_TRUE(f.panel->isVisible() && f.panel->isEnabled());
                      EXPECT_TRUE(f.preset_bar->isVisible() && f.preset_bar->isEnabled());
                      for (int i = 0; i < 3; ++i)
                          EXPECT_EQ(f.panel->FFX_Value_Text_Flash[static_cast<size_t>(i)], 0.0f);
                      EXPECT_EQ(f.panel->FFX_Value_Text_Flash[3], 2.0f); // beyond the list
                      EXPECT_EQ(f.panel->Entry_Log.visualiser_states, (std::vector<int> { 0, 1 }));
                      EXPECT_TRUE(f.panel->FFX_Dirty[2]);
                  },
                  Fate::NoPayload });
    r.push_back({ PostCode::preference_changed, true,
                  [](auto&, auto& p)
                  {
                      p.e = 16;
                      p.f = 1;
                  },
                  [](auto& f, auto&)
                  {
                      EXPECT_TRUE(view(f).pref_invert_wheel);
                      EXPECT_FALSE(f.preferences[16]); // the window has it now
                      for (const auto& [index, on] : tools(f).preferences_received)
                          EXPECT_NE(index, 16);
                      EXPECT_EQ(f.panel->Entry_Log.preferences, (std::vector<std::pair<int, bool>> { { 16, true } }));
                  },
                  Fate::NoPayload });
    return r;
}

TEST(EnginePosts, EachCodeReachesItsReceiverAndItsPayloadEndsOnce)
{
    juce::MidiKeyboardState keys;
    std::set<int> covered;
    for (const auto& row : rows())
    {
        SCOPED_TRACE("code " + std::to_string(row.code));
        covered.insert(row.code);
        auto frame = make_frame(keys, row.window);
        auto* p = make_post(row.code);
        row.setup(*frame, *p);
        void* payload_before = p->payload;
        char* text_before = p->text;

        std::vector<COMMAND_POST*> posts { p };
        frame->COMMAND_execute_GUI_POST(&posts);
        ASSERT_EQ(posts.size(), 1u); // nothing removed
        ASSERT_EQ(posts[0], p);

        row.check(*frame, *p);
        switch (row.fate)
        {
            case Fate::NoPayload:
                EXPECT_EQ(p->payload, nullptr);
                break;
            case Fate::Adopted:
            case Fate::FreedHere:
                EXPECT_TRUE(payload_before != nullptr || text_before != nullptr);
                EXPECT_EQ(p->payload, nullptr);
                break;
            case Fate::LeftForDeleter:
                EXPECT_EQ(p->payload, payload_before);
                break;
        }
        if (text_before != nullptr)
        {
            EXPECT_EQ(p->text, nullptr); // every text is freed by the dispatcher
        }
        COMMAND_POST_delete(p);
        close_all_boxes();
    }
    for (int code = PostCode::panel_proportion; code <= PostCode::preference_changed; ++code)
        EXPECT_TRUE(covered.count(code) == 1) << "no row for " << code;
}

// Without the shape editor the window codes do nothing to it, and their payloads still end once.
TEST(EnginePosts, WindowCodesWithoutAWindowFreeTheirPayloads)
{
    juce::MidiKeyboardState keys;
    auto frame = make_frame(keys, false);
    SG* own = frame->edited_SG;
    std::vector<COMMAND_POST*> posts;
    for (const int code :
         { PostCode::curve_visualiser, PostCode::visualiser_states, PostCode::engine_shape, PostCode::shape_replace })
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
    frame->COMMAND_execute_GUI_POST(&posts);
    for (auto* p : posts)
    {
        EXPECT_EQ(p->payload, nullptr) << p->code;
        COMMAND_POST_delete(p);
    }
    EXPECT_EQ(frame->shape_editor, nullptr);
    EXPECT_EQ(frame->edited_SG, own);
    EXPECT_TRUE(frame->panel->isVisible());
}

// Entries the dispatcher must not touch: null, inactive, the editor's own 502..504, unknown codes.
TEST(EnginePosts, SkippedEntriesAreLeftUntouched)
{
    juce::MidiKeyboardState keys;
    auto frame = make_frame(keys, false);
    std::vector<COMMAND_POST*> posts;
    posts.push_back(nullptr);
    auto* inactive = make_post(PostCode::element_list);
    inactive->active = 0;
    inactive->g = 1;
    inactive->payload = make_elements(2);
    posts.push_back(inactive);
    for (const int code : std::initializer_list<int> { PostCode::shape_preview_pulse, PostCode::shape_previews_clear,
                                                       PostCode::shape_preview, kLastEditorPost + 1, 1000, -1, 0 })
    {
        auto* p = make_post(code);
        p->val1 = 0.5f;
        if (code == PostCode::shape_preview)
            p->payload = make_store();
        posts.push_back(p);
    }
    auto* later = make_post(PostCode::midi_activity); // a valid post after them still runs
    posts.push_back(later);
    std::vector<COMMAND_POST> copies;
    for (auto* p : posts)
        copies.push_back(p != nullptr ? *p : COMMAND_POST());

    frame->COMMAND_execute_GUI_POST(&posts);

    ASSERT_EQ(posts.size(), copies.size());
    for (size_t i = 0; i + 1 < posts.size(); ++i)
    {
        if (posts[i] == nullptr)
            continue;
        EXPECT_EQ(posts[i]->active, copies[i].active) << posts[i]->code;
        EXPECT_EQ(posts[i]->payload, copies[i].payload) << posts[i]->code;
        EXPECT_EQ(posts[i]->val1, copies[i].val1);
    }
    EXPECT_EQ(frame->panel->Entry_Log.list_adoptions, 0);
    EXPECT_EQ(frame->preset_bar->activity_counter, 1);
    EXPECT_EQ(later->active, 0);
    for (auto* p : posts)
        COMMAND_POST_delete(p);

    frame->COMMAND_execute_GUI_POST(nullptr);
    std::vector<COMMAND_POST*> empty;
    frame->COMMAND_execute_GUI_POST(&empty);
}

} // namespace
