// The dispatcher's rules beyond one post per code, on the real parts (counters and limits, the one
// shape-editor window, engine posts that carry bad indices or no payload) and through recording
// receivers (where the preferences and the counts go).
#include "gui/gui_clock.h"
#include "post_fixtures.h"
#include "posts/post_dispatcher.h"
#include "recording_parent.h"
#include "recording_receivers.h"
#include "panel/element_kinds.h"
#include "preset_bar_access.h"

#include <gtest/gtest.h>

#include <cmath>
#include "curve_view_access.h"
#include "panel_access.h"

namespace layout = tessmar::panel::layout;

namespace
{

using namespace tessmar_test;
using tessmar::editor::execute_engine_posts;

// Gives a test a real frame with its timer stopped and no shape editor yet. Tests build a post
// with post(), hang a payload or text on it where its code needs one, and dispatch it with send().
struct PostRules : public ::testing::Test
{
    POST_RECORD* post(int code, int e = 0, int f = 0, float v1 = 0.0f, float v2 = 0.0f, float v3 = 0.0f)
    {
        auto* p = make_post(code);
        p->e = e;
        p->f = f;
        p->val1 = v1;
        p->val2 = v2;
        p->val3 = v3;
        return p;
    }

    // The post is deleted after the dispatch, so p must not be touched afterwards; a test that has
    // to look at the post again calls COMMAND_execute_GUI_POST itself.
    void send(POST_RECORD* p) { dispatch_one(*frame, p); }

    // sg must come from the heap, as make_sg gives it: the frame goes on using this very object as
    // edited_SG until the next open() replaces it.
    void open(SG* sg, float v1 = 0.5f, float v2 = 0.5f)
    {
        auto* p = post(PostCode::editor_open, 0, 0, v1, v2);
        p->payload = sg;
        send(p);
    }

    // Tells the shape editor by its type among the frame's direct children, so a hidden window
    // counts too.
    int windows() const
    {
        int n = 0;
        for (auto* child : frame->getChildren())
            n += dynamic_cast<KALP_SG_EDITOR_WINDOW*>(child) != nullptr ? 1 : 0;
        return n;
    }

    // Declared before frame, which is built from it: members are destroyed in reverse order, so
    // the keyboard state outlives the frame.
    juce::MidiKeyboardState keys;
    std::unique_ptr<KALP_GUI_MAIN> frame = make_frame(keys, false);
};

// The cases run on one meter, so each starts from the peak the last one left: 0.3 holds against
// -0.5, 0.2 and a value that is not a number, 0.6 raises it, and 2.0 raises it to the cap of 1.0.
TEST_F(PostRules, InputPeaksOnlyRiseAndStayWithinOne)
{
    auto& meter = PresetBarAccess::meter_in(*frame->preset_bar);
    meter.input_peak[0] = 0.3f;
    struct Case
    {
        float v1;
        float expected;
    };
    const Case cases[] = { { -0.5f, 0.3f }, { 0.2f, 0.3f }, { std::nanf(""), 0.3f }, { 0.6f, 0.6f }, { 2.0f, 1.0f } };
    for (const auto& c : cases)
    {
        send(post(PostCode::input_meter, 0, 0, c.v1, 0.0f));
        EXPECT_EQ(meter.input_peak[0], c.expected) << c.v1;
    }
    EXPECT_EQ(meter.input_peak[1], 0.0f);
    EXPECT_TRUE(PanelAccess::engine(*frame->panel).Host_Running); // e == 0
}

// The counter has five steps, 0 to 4. Six posts are the fewest that show both the return to 0 and
// the step after it.
TEST_F(PostRules, ActivityCountsToFourThenStartsAgain)
{
    std::vector<int> seen;
    for (int i = 0; i < 6; ++i)
    {
        send(post(PostCode::midi_activity));
        seen.push_back(PresetBarAccess::activity_step(*frame->preset_bar));
    }
    EXPECT_EQ(seen, (std::vector<int> { 1, 2, 3, 4, 0, 1 }));
}

TEST_F(PostRules, ZoomWindowIsMovedIntoRangeAndWidened)
{
    open(make_sg(3));
    auto& view = *frame->shape_editor->curve_view;
    struct Case
    {
        float left, right, want_left, want_right;
    };
    // A window past an edge is shifted with its width kept: -0.2 to 0.5 is 0.7 wide and becomes 0
    // to 0.7. One narrower than 0.01 is widened to 0.01, at its right edge for 0.3 to 0.305 and at
    // its left for 0.8 to 0.801.
    const Case cases[] = { { -0.2f, 0.5f, 0.0f, 0.7f },
                           { 0.7f, 1.3f, 0.4f, 1.0f },
                           { 0.3f, 0.305f, 0.3f, 0.31f },
                           { 0.8f, 0.801f, 0.791f, 0.801f } };
    for (const auto& c : cases)
    {
        send(post(PostCode::zoom_window, 0, 0, c.left, c.right, 0.0f));
        EXPECT_NEAR(view.zoom_window().target()[0], c.want_left, 1e-6f) << c.left << " " << c.right;
        EXPECT_NEAR(view.zoom_window().target()[1], c.want_right, 1e-6f) << c.left << " " << c.right;
        EXPECT_EQ(view.zoom_window().current()[0], c.left); // the shown window is taken as sent
        EXPECT_EQ(CurveViewAccess::visualiser_window(view), view.zoom_window().target());
        EXPECT_FALSE(view.zoom_window().auto_close());
    }
    // A window that is not a number is not taken.
    const auto kept = view.zoom_window().target();
    send(post(PostCode::zoom_window, 0, 0, std::nanf(""), 0.5f, 1.0f));
    send(post(PostCode::zoom_window, 0, 0, 0.2f, INFINITY, 1.0f));
    EXPECT_EQ(view.zoom_window().target(), kept);
    // Both posts carry 1 in val3 where the cases carried 0, so an auto_close still false shows
    // that the third value is dropped along with the refused window.
    EXPECT_FALSE(view.zoom_window().auto_close());
}

// The engine's posts for the curve view reach the real view: visualiser states and traces, the
// flashes, the morph blend and its end.
TEST_F(PostRules, CurveViewPostsReachTheView)
{
    open(make_sg(3));
    frame->setSize(1200, 800);
    frame->resized();
    auto& view = *frame->shape_editor->curve_view;
    ASSERT_GT(view.getWidth(), 0);

    auto* states = post(PostCode::visualiser_states);
    // The casts are needed because these colour literals are too large for int32_t and a braced
    // initialiser refuses the narrowing. In JUCE's ARGB order they are opaque red and opaque blue.
    states->payload = new VISUALIZER_STATE_RECORD {
        static_cast<int32_t>(0xffff0000), static_cast<int32_t>(0xff0000ff), 1, 0, 1, 1, 0
    };
    send(states);
    EXPECT_TRUE(CurveViewAccess::visualiser_states_received(view));
    ASSERT_TRUE(view.visualiser_canvas()->images[0].isValid());
    EXPECT_FALSE(view.visualiser_canvas()->images[1].isValid());
    // The trace is sent with the canvas bounds in whole pixels, the size of the image just made,
    // because it is drawn into an image of matching bounds. last_x then holds 40, the start index
    // given to make_visualiser.
    const auto b = view.visualiser_canvas()->bounds.toNearestInt();
    EXPECT_EQ(view.visualiser_canvas()->images[0].getWidth(), b.getWidth());
    auto* trace = post(PostCode::curve_visualiser);
    trace->payload = make_visualiser(0, b.getX(), b.getY(), b.getWidth(), b.getHeight(), 0, 40, 20, 1, 0.5f, 0.5f);
    send(trace);
    EXPECT_EQ(view.visualiser_canvas()->last_x[0], 40.0f) << "drawn into the image of matching bounds";

    send(post(PostCode::tool_reset));
    EXPECT_EQ(CurveViewAccess::overlay(view).green_flash, 1.0f);
    send(post(PostCode::curve_flash));
    EXPECT_EQ(CurveViewAccess::overlay(view).violet_flash, 1.0f);

    auto* blend = post(PostCode::engine_shape, 0, 0, 0.5f);
    blend->payload = make_store(0.3f, 0.6f);
    send(blend);
    // While a blend is on, shown_shape() points to the engine's shape instead of the edited one;
    // morph_drag_end must switch it back, or the view would go on showing a shape that is not the
    // one being edited.
    EXPECT_EQ(CurveViewAccess::morph_view(view), 1);
    EXPECT_EQ(view.shown_shape(), CurveViewAccess::engine_shape(view).get());
    EXPECT_NEAR(CurveViewAccess::engine_shape(view)->segments[0]->y1, 0.3f, 1e-6f);
    send(post(PostCode::morph_drag_end));
    EXPECT_EQ(CurveViewAccess::morph_view(view), 0);
    EXPECT_EQ(view.shown_shape(), CurveViewAccess::edited(view).get());
}

// A list is adopted when g is 1 and it holds at most 255 elements; an empty one is adopted too.
// The cases take both sides of the limit, 255 and 256, and short lists refused for a g of 0 or 2.
TEST_F(PostRules, ElementListsThePanelIgnoresAreFreedWithTheirElements)
{
    struct Case
    {
        int elements;
        int g;
        bool adopted;
    };
    const Case cases[] = { { 3, 0, false },   { 3, 2, false },  { 256, 1, false },
                           { 300, 1, false }, { 255, 1, true }, { 0, 1, true } };
    for (const auto& c : cases)
    {
        auto* p = post(PostCode::element_list);
        p->g = c.g;
        auto* list = make_elements(c.elements);
        p->payload = list;
        // send() would delete the post at once, and its payload field has to be read after the
        // dispatch.
        std::vector<POST_RECORD*> posts { p };
        frame->COMMAND_execute_GUI_POST(&posts);
        // The dispatcher took the payload off the post in every case: adopted or freed here.
        EXPECT_EQ(p->payload, nullptr);
        EXPECT_EQ(PanelAccess::model(*frame->panel).FFX_List == list, c.adopted) << c.elements << " g " << c.g;
        POST_RECORD_delete(p);
    }
}

// The receivers write their calls down as text, so the order of the calls is checked along with
// their targets and values.
TEST(PostRoutes, APreferenceReachesTheWindowOrIsKeptForIt)
{
    RecordingReceivers rec;
    auto receivers = rec.receivers();
    auto send = [&](int e, int f)
    {
        // Cleared for each post, so the returned log holds the calls of this post alone.
        rec.log.clear();
        auto* p = make_post(PostCode::preference_changed);
        p->e = e;
        p->f = f;
        std::vector<POST_RECORD*> posts { p };
        execute_engine_posts(receivers, &posts);
        POST_RECORD_delete(p);
        return rec.log;
    };
    // Without a window the frame keeps it; only 1 means on. The settings toggle shows it too.
    EXPECT_EQ(send(5, 1), (Calls { "panel.set_Preference 5 1 1", "bar.set_preference_toggle 5 1" }));
    EXPECT_EQ(send(6, 2), (Calls { "panel.set_Preference 6 0 1", "bar.set_preference_toggle 6 0" }));
    EXPECT_TRUE(rec.frame.preferences[5]);
    EXPECT_FALSE(rec.frame.preferences[6]);

    rec.frame.open_window();
    EXPECT_EQ(send(13, 1), (Calls { "window.take_preference 13 1", "panel.set_Preference 13 1 1",
                                    "bar.set_preference_toggle 13 1" }));
    EXPECT_FALSE(rec.frame.preferences[13]); // the window has it now
    EXPECT_EQ(send(22, 1), (Calls { "window.take_preference 22 1", "panel.set_Preference 22 1 1",
                                    "bar.set_preference_toggle 22 1" }));
    // The window has no use for 23: only the panel and the toggle get it; past 23 or below 0 nothing
    // does.
    EXPECT_EQ(send(23, 1), (Calls { "panel.set_Preference 23 1 1", "bar.set_preference_toggle 23 1" }));
    EXPECT_TRUE(send(24, 1).empty());
    EXPECT_TRUE(send(-1, 1).empty());
}

// The window hands each preference to the part that has a use for it: the tool panel its seven, the
// curve view 16 and 22, nothing else; a new window takes those the frame kept.
TEST_F(PostRules, ANewWindowIsHandedThePreferences)
{
    // The override replaces the panel's own handling, so the indices the window picks are seen
    // without the panel acting on them.
    struct RecordingProps : KALP_SG_EDITOR_TOOLS
    {
        RecordingProps()
            : KALP_SG_EDITOR_TOOLS(nullptr, nullptr)
        {
        }
        void set_Preference(int index, bool on) override { received.emplace_back(index, on); }
        std::vector<std::pair<int, bool>> received;
    };
    KALP_SG_EDITOR_WINDOW window;
    window.tool_panel = std::make_unique<RecordingProps>();
    auto& tools = static_cast<RecordingProps&>(*window.tool_panel);
    // Index 13 is sent as off and the others as on, so the list below shows that the value travels
    // with its index.
    for (int i = 0; i <= 23; ++i)
        window.take_preference(i, i != 13);
    EXPECT_EQ(tools.received,
              (std::vector<std::pair<int, bool>> {
                  { 0, true }, { 1, true }, { 7, true }, { 10, true }, { 12, true }, { 13, false }, { 14, true } }));
    EXPECT_TRUE(CurveViewAccess::wheel(*window.curve_view).invert);
    EXPECT_TRUE(CurveViewAccess::wheel(*window.curve_view).opens);

    for (const int code : { PostCode::editor_open, PostCode::knob_state })
    {
        SCOPED_TRACE(code);
        // A new frame for each code, as the kept preferences are handed over when a window is
        // made; knob_state must make one just as editor_open does.
        frame = make_frame(keys, false);
        for (bool& p : frame->preferences)
            p = true;
        // With 22 alone off, opens comes out false and invert true, which tells the curve view's
        // two preferences apart: 22 sets opens and 16 sets invert.
        frame->preferences[22] = false;
        auto* p = post(code);
        p->payload =
            code == PostCode::editor_open ? static_cast<void*>(make_sg(2)) : static_cast<void*>(make_knob_state(0.1f));
        send(p);
        ASSERT_NE(frame->shape_editor, nullptr);
        EXPECT_TRUE(frame->shape_editor->isVisible());
        EXPECT_TRUE(CurveViewAccess::wheel(*frame->shape_editor->curve_view).invert);
        EXPECT_FALSE(CurveViewAccess::wheel(*frame->shape_editor->curve_view).opens);
    }
}

TEST_F(PostRules, ASecondOpenReusesTheWindowAndReplacesTheCopy)
{
    // A window that keeps the command ids its parts send it.
    struct CommandWindow : KALP_SG_EDITOR_WINDOW
    {
        // Does not call the base, so the commands are kept and not carried out.
        void handleCommandMessage(int id) override { commands.push_back(id); }
        std::vector<int> commands;
    };
    // Taken as the frame takes the window it makes: a hidden child, kept until the frame goes.
    frame->shape_editor = std::make_unique<CommandWindow>();
    frame->addChildComponent(frame->shape_editor.get());
    auto* window = static_cast<CommandWindow*>(frame->shape_editor.get());
    open(make_sg(3));
    send(post(PostCode::editor_close));
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(frame->panel->isVisible());

    SG* second = make_sg(4, 1);
    open(second, 0.25f, 0.75f);
    EXPECT_EQ(frame->shape_editor.get(), window);
    EXPECT_EQ(windows(), 1);
    EXPECT_EQ(frame->edited_SG, second); // the first copy is gone (ASan would see a later use)
    EXPECT_EQ(window->edited_SG, second);
    EXPECT_EQ(CurveViewAccess::sg(*window->curve_view), second);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(frame->panel->isVisible());
    EXPECT_FALSE(frame->preset_bar->isEnabled());
    EXPECT_EQ(window->curve_view_fraction, 0.25f); // mode 1 takes v1
    // The commands are posted as messages and arrive when the queue runs, so this must come before
    // the list is compared.
    tessmar_test::deliver_posts();
    // Only the first layout asks for images (5004); each binding of the tool panel re-posts the
    // generator's pencil tool (5007, the point editor).
    EXPECT_EQ(window->commands, (std::vector<int> { 5007, 5004, 5007 }));

    send(post(PostCode::editor_close));
    frame->resized();
    EXPECT_TRUE(frame->panel->isVisible() && frame->panel->isEnabled());
    EXPECT_TRUE(frame->preset_bar->isVisible() && frame->preset_bar->isEnabled());
}

TEST_F(PostRules, TheShapeIndexFollowsTheMorphPositionAndNeverDividesByZero)
{
    struct Case
    {
        int shapes;
        float morph;
        int index;
    };
    const Case cases[] = { { 1, 0.7f, 0 }, { 1, 1.0f, 0 }, { 0, 0.5f, 0 }, { 3, 0.3f, 1 },
                           { 3, 0.2f, 0 }, { 3, 1.0f, 2 }, { 5, 0.6f, 2 } };
    for (const auto& c : cases)
    {
        open(make_sg(c.shapes, 0, c.morph));
        EXPECT_EQ(frame->shape_editor->curve_view->shown_shape_index(), c.index) << c.shapes << " " << c.morph;
        EXPECT_EQ(CurveViewAccess::history_shape(*frame->shape_editor->curve_view), c.index);
    }
}

// Undo is on when f is above 0 and redo when g is, so an f of -1 turns undo off just as 0 does.
// The flags go out first, and a parameter is set when e names a knob, as 4 does and -1 does not.
TEST(PostRoutes, UndoAndRedoFlagsFollowTheCountsAndOnlyAKnobIsSet)
{
    struct Case
    {
        int e, f, g;
        Calls calls;
    };
    const Case cases[] = { { -1, 0, 2, { "bar.set_undo_redo 0 1" } },
                           { -1, 3, 0, { "bar.set_undo_redo 1 0" } },
                           { 4, -1, 1, { "bar.set_undo_redo 0 1", "panel.Set_Parameter_from_GUI 0 1 4 4 0.3" } } };
    for (const auto& c : cases)
    {
        RecordingReceivers rec;
        auto* p = make_post(PostCode::parameter_value);
        p->e = c.e;
        p->f = c.f;
        p->g = c.g;
        p->val1 = 0.3f;
        std::vector<POST_RECORD*> posts { p };
        auto receivers = rec.receivers();
        execute_engine_posts(receivers, &posts);
        POST_RECORD_delete(p);
        EXPECT_EQ(rec.log, c.calls) << c.e << " " << c.f << " " << c.g;
    }
}

TEST_F(PostRules, KnobStateRemapsThePositionThroughTheShapesPhase)
{
    open(make_sg(2));
    auto& view = *frame->shape_editor->curve_view;
    CurveViewAccess::edited(view)->ST = 0.25f;
    CurveViewAccess::edited(view)->SP = 2.0f;
    auto* p = post(PostCode::knob_state);
    p->payload = make_knob_state(0.1f); // in = 0.25: frac(2 x 0.25 + 0.25 + 2) = 0.75
    send(p);
    EXPECT_NEAR(CurveViewAccess::live(view).position[0], 0.75f, 1e-6f);

    // In mode 1 the position is not remapped: play_position takes the record's in, 0.25, as it is.
    // view_value is zeroed first, so the 0.5 found there must come from the post.
    frame->edited_SG->data->SG_MODE = 1;
    CurveViewAccess::live(view).view_value = 0.0f;
    p = post(PostCode::knob_state);
    p->payload = make_knob_state(0.1f);
    send(p);
    EXPECT_EQ(CurveViewAccess::live(view).play_position, 0.25f);
    EXPECT_EQ(CurveViewAccess::live(view).view_value, 0.5f);
}

// Bad input: no payload on any payload code, with and without a window.
TEST_F(PostRules, NullPayloadsChangeNothing)
{
    for (const bool window : { false, true })
    {
        frame = make_frame(keys, window);
        SG* sg = frame->edited_SG;
        const int shapes = sg->shape_count();
        // Keep knob_state near the end of this list: it makes the window even without a record, so
        // codes after it no longer run without one.
        for (const int code :
             { PostCode::preset_shown,      PostCode::preset_saved,     PostCode::preset_from_midi,
               PostCode::engine_value,      PostCode::element_list,     PostCode::element_update,
               PostCode::element_shape,     PostCode::panel_visualiser, PostCode::curve_visualiser,
               PostCode::visualiser_states, PostCode::value_text,       PostCode::preset_state,
               PostCode::editor_open,       PostCode::editor_refresh,   PostCode::editor_refresh_hidden,
               PostCode::device_name,       PostCode::editor_shape,     PostCode::engine_shape,
               PostCode::midi_map,          PostCode::shape_replace,    PostCode::knob_state,
               PostCode::tool_message })
        {
            auto* p = post(code, 0, 1);
            // A g of 1 is what an element list needs to be adopted, so here it is the null payload
            // that must stop it.
            p->g = 1;
            send(p);
        }
        EXPECT_EQ(frame->edited_SG, sg);
        EXPECT_EQ(sg->shape_count(), shapes);
        EXPECT_TRUE(PanelAccess::model(*frame->panel).FFX_List->empty());
        EXPECT_EQ(PanelAccess::midi_learn(*frame->panel).MIDI_Map, nullptr);
        EXPECT_EQ(frame->preset_bar->selector().displayed_name, "");
        EXPECT_EQ(frame->shape_editor != nullptr, true); // knob_state without a record still makes the window
    }
}

TEST_F(PostRules, ElementIndicesOutsideTheListAreIgnored)
{
    auto* p = post(PostCode::element_list);
    p->g = 1;
    // 255 is the longest list the panel adopts, which makes 254 the last valid index and 255 the
    // first one past the end.
    p->payload = make_elements(255);
    send(p);
    for (const int index : { -1, 255, 256, 100000 })
    {
        send(post(PostCode::element_sg_flag, index, 1));
        send(post(PostCode::element_highlight, index, 1));
        auto* label = post(PostCode::value_text, index, 1);
        label->text = make_text("99 %");
        send(label);
    }
    for (const auto* e : *PanelAccess::model(*frame->panel).FFX_List)
    {
        EXPECT_EQ(e->sg_flag, 0);
        EXPECT_EQ(e->params[layout::button_blank], 0.0f);
        EXPECT_STREQ(e->value_text, "");
    }
    // Shows that the flag post does work on the last valid index, so the zeros above do not come
    // from a post that has no effect.
    send(post(PostCode::element_sg_flag, 254, 1));
    EXPECT_EQ(PanelAccess::model(*frame->panel).FFX_List->back()->sg_flag, 1);
}

TEST_F(PostRules, ShapeIndicesOutsideTheGeneratorAreIgnoredAndTheirStoresFreed)
{
    open(make_sg(3));
    SG* sg = frame->edited_SG;
    std::vector<KALP_SHAPE_Store*> before(sg->SG_LFO_SHAPE->begin(), sg->SG_LFO_SHAPE->end());
    for (const int index : { -1, 3, 1000 })
    {
        auto* copy = post(PostCode::editor_shape, index);
        copy->payload = make_store(0.9f, 0.9f);
        send(copy);
        send(post(PostCode::shape_speed, index, 0, 7.0f));
        auto* replace = post(PostCode::shape_replace, index);
        replace->payload = make_store(0.9f, 0.9f);
        send(replace);
    }
    ASSERT_EQ(sg->shape_count(), 3);
    // The address shows that no store was swapped, SP that no speed of 7 arrived, and y1 that no
    // curve was copied from the 0.9 stores: shape k still ends at (k + 1) / 3.
    for (int k = 0; k < 3; ++k)
    {
        auto* s = (*sg->SG_LFO_SHAPE)[static_cast<size_t>(k)];
        EXPECT_EQ(s, before[static_cast<size_t>(k)]);
        EXPECT_EQ(s->SP, 1.0f);
        EXPECT_EQ((*s->segments)[0]->y1, static_cast<float>(k + 1) / 3.0f);
    }
}

TEST_F(PostRules, TextsAreCutAtWholeCharacters)
{
    // The 126 letters and the first two-byte character take 128 bytes. A cut at 127 would keep
    // half of that character, so it is dropped whole and 126 bytes remain, in the bar's copy and
    // in the selector's.
    std::string name(126, 'a');
    name += "\xc3\xa9\xc3\xa9"; // two two-byte characters: only the first fits in 127 bytes
    auto* p = post(PostCode::device_name);
    p->text = make_text(name.c_str());
    send(p);
    EXPECT_EQ(std::strlen(PresetBarAccess::device_name(*frame->preset_bar)), 126u);
    EXPECT_EQ(std::strlen(frame->preset_bar->selector().device_name), 126u);
}

} // namespace
