// Opening the editor on a real processor and its tick, on a private Xvfb screen: the first exchange
// before createEditor returns, the undo counts, the wrapper kind, the shape editor's restore, the
// preset list, the height report, the keys, the watchdog drive and the re-entrancy guard.
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "alloc_counter.h"
#include "Folder_Open_Request.h"
#include "gui/async_boxes.h"
#include "gui/gui_clock.h"
#include "launcher.h"
#include "gui/x11_host.h"
#include "make_post.h"
#include "repaint_counter.h"
#include "null_engine.h"
#include "message_dispatch.h"
#include "open_editor.h"
#include "platform_paths.h"
#include "preferences.h"
#include "root_engine.h"
#include "test_home.h"
#include "shape_positions.h"

#include "Engine_FX_Chain.h"
#include "KALP_SHAPE_Store.h"
#include "SG.h"
#include "shape_editor/KALP_SG_EDITOR_WINDOW.h"
#include "gui_command_ids.h"
#include "preset_bar_access.h"

#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <algorithm>
#include <array>
#include <memory>
#include <tuple>
#include <vector>
#include "curve_view_access.h"
#include "panel_access.h"
#include "tool_panel_access.h"

namespace
{

struct HostX : testing::Environment
{
    void SetUp() override { tessmar::gui::install_host_x_error_handler(); }
};
const auto* const host_x = testing::AddGlobalTestEnvironment(new HostX);

juce::File preferences_file(const char* name)
{
    juce::String prefs;
    _get_path_TORV_CURRENT_PLUGIN_Preferences(prefs);
    return juce::File(prefs + name);
}

// Every post the engine hands to the editor, as it enters the ring.
struct RingLog
{
    explicit RingLog(tessmar::CommandRing& r)
        : ring(r)
    {
        ring.set_observer(&RingLog::add, this);
    }
    ~RingLog() { ring.set_observer(nullptr, nullptr); }
    static void add(void* self, const POST_RECORD& p) { static_cast<RingLog*>(self)->posts.push_back(p); }
    const POST_RECORD* find(int code) const
    {
        for (const auto& p : posts)
            if (p.code == code)
                return &p;
        return nullptr;
    }
    // Only the fields: payloads and texts stay with the posts.
    tessmar::CommandRing& ring;
    std::vector<POST_RECORD> posts;
};

using tessmar_test::OpenEditor;

class EditorOpen : public testing::Test
{
protected:
    void SetUp() override
    {
        preferences_file("last_resized_H.txt").deleteRecursively();
        preferences_file("presets_cache.json").deleteRecursively();
        drain_to_editor();
    }
    void TearDown() override { tessmar::gui::GuiClock::set_key_source({}); }

    Engine_FX_Chain& root() { return *static_cast<tessmar::RootEngine*>(processor.get_engine())->root(); }

    // Runs the engine's side once as the host would, without an editor, and drops the replies.
    void exchange_without_editor()
    {
        processor.COMMAND_RING_Main_POST_Routine_ENGINE(false);
        drain_to_editor();
    }
    void drain_to_editor()
    {
        std::vector<POST_RECORD*> posts;
        posts.reserve(tessmar::CommandRing::kSlots);
        processor.engine_to_editor_ring().drain(posts);
        for (auto* p : posts)
            POST_RECORD_delete(p);
    }
    void send(int code, int a, int b, int c, int d, int e = 0, float v1 = 0.0f)
    {
        ASSERT_TRUE(processor.editor_to_engine_ring().push(tessmar_test::make_sg_post(code, a, b, c, d, e, 0, v1)));
    }

    KALPAudioProcessor processor;
};

TEST_F(EditorOpen, FirstExchangeRunsBeforeReturnAndTheUndoCountsFollow)
{
    // Two knob edits as the panel posts them.
    for (int i = 0; i < 2; ++i)
    {
        send(PostCode::store_master_value, 0, 0, 0, 0, 1);
        send(PostCode::overwrite_knob_value, 0, 0, 0, 0, 1, 0.25f);
    }
    exchange_without_editor();
    ASSERT_EQ(processor.snapshot().knob_undo_count, 2u);

    // A ratio other than the frame's own default, so that taking it shows.
    root().LOCK_WH_PROPORTION = 4.25f;
    RingLog log(processor.engine_to_editor_ring());
    OpenEditor open(processor);
    ASSERT_NE(open.editor, nullptr);
    auto& ring = processor.engine_to_editor_ring();
    // The lock proportion and the element list went out and were taken by the first tick.
    EXPECT_NE(log.find(PostCode::panel_proportion), nullptr);
    EXPECT_NE(log.find(PostCode::element_list), nullptr);
    EXPECT_EQ(ring.read_count(), ring.write_count());
    EXPECT_GT(ring.read_count(), 0u);
    EXPECT_EQ(log.find(PostCode::parameter_value), nullptr) << "the counts come with the next exchange";
    // The dispatcher ran them: the panel holds the engine's list and the frame its ratio.
    auto& frame = *open.editor->main_frame;
    ASSERT_NE(frame.panel, nullptr);
    const POST_RECORD* list_post = log.find(PostCode::element_list);
    ASSERT_NE(list_post, nullptr);
    ASSERT_NE(list_post->payload, nullptr);
    EXPECT_EQ(PanelAccess::model(*frame.panel).FFX_List, list_post->payload);
    EXPECT_FALSE(PanelAccess::model(*frame.panel).FFX_List->empty());
    EXPECT_FLOAT_EQ(log.find(PostCode::panel_proportion)->val1, 4.25f);
    EXPECT_FLOAT_EQ(frame.panel_ratio, 4.25f);

    ASSERT_TRUE(processor.editor_run_ring_routine());
    const POST_RECORD* undo = log.find(PostCode::parameter_value);
    ASSERT_NE(undo, nullptr);
    EXPECT_EQ(undo->e, -1);
    EXPECT_EQ(undo->f, 2);
    EXPECT_EQ(undo->g, 0);

    // The wrapper kind is 0 in every Linux format.
    EXPECT_EQ(frame.wrapper_kind, 0);
    EXPECT_EQ(PresetBarAccess::wrapper_kind(*frame.preset_bar), 0);
    EXPECT_TRUE(PresetBarAccess::wrapper_not_kind_2(*frame.preset_bar));
    EXPECT_EQ(PanelAccess::host_links(*frame.panel).WRAPPER_type, 0);
    // The settings panel and the panel hear the same host as the bar.
    EXPECT_EQ(frame.preset_bar->settings()->wrapper_kind, 0);
    EXPECT_EQ(frame.preset_bar->settings()->host_description, juce::PluginHostType().getHostDescription());
    EXPECT_EQ(PresetBarAccess::host_description(*frame.preset_bar), juce::PluginHostType().getHostDescription());
    EXPECT_EQ(PanelAccess::host_links(*frame.panel).Host_Description, juce::PluginHostType().getHostDescription());
    EXPECT_EQ(juce::String(open.editor->device_name), juce::String(root().DEVICE_NAME));
    EXPECT_EQ(juce::String(frame.preset_bar->selector().device_name), juce::String(root().DEVICE_NAME));
    EXPECT_NE(open.editor->gui_curve_table, nullptr);
    // One copy of the curve tables, shared by the frame, the panel and the bar.
    EXPECT_EQ(frame.fast_bezier, open.editor->gui_curve_table.get());
    EXPECT_EQ(PanelAccess::host_links(*frame.panel).fast_bezier, open.editor->gui_curve_table.get());
    EXPECT_EQ(PresetBarAccess::curve_tables(*frame.preset_bar), open.editor->gui_curve_table.get());
}

TEST_F(EditorOpen, OpenShapeEditorComesBackOnTheSameGenerator)
{
    constexpr int kLv = 36, kSg = 0;
    struct Case
    {
        int shapes;
        float morph;
        bool stale;
        float selected_position; // morph_position_follow's position, -1: no restore
    };
    // 5 shapes at 0.6 select shape 2 (position 0.5); one shape is shape 0, which sits at 1.
    const Case cases[] = { { 5, 0.6f, false, 0.5f }, { 1, 0.3f, false, 1.0f }, { 5, 0.6f, true, -1.0f } };
    for (const auto& c : cases)
    {
        send(PostCode::open_shape_editor, 0, kLv, 0, kSg);
        exchange_without_editor();
        ASSERT_TRUE(processor.snapshot().shape_editor_open);
        SG* sg = root().get_SG(0, kLv, 0, kSg);
        ASSERT_NE(sg, nullptr);
        auto& shapes = *sg->SG_LFO_SHAPE;
        while (static_cast<int>(shapes.size()) < c.shapes)
            shapes.push_back(new KALP_SHAPE_Store(shapes.front()));
        while (static_cast<int>(shapes.size()) > c.shapes)
        {
            delete shapes.back();
            shapes.pop_back();
        }
        sg->data->SGC_GUI_CURRENT_IN[SGC_MORPH] = c.morph;
        if (c.stale)
            processor.set_shape_editor_target(true, 0, 400, 3);

        RingLog log(processor.engine_to_editor_ring());
        {
            OpenEditor open(processor);
            ASSERT_NE(open.editor, nullptr);
        }
        if (c.stale)
        {
            EXPECT_EQ(log.find(PostCode::editor_open), nullptr);
            EXPECT_EQ(log.find(PostCode::morph_position_follow), nullptr);
            continue;
        }
        for (const int code :
             { PostCode::editor_open, PostCode::engine_shape, PostCode::morph_position_follow, PostCode::knob_state })
            EXPECT_NE(log.find(code), nullptr) << code << " with " << c.shapes << " shapes";
        const POST_RECORD* selection = log.find(PostCode::morph_position_follow);
        ASSERT_NE(selection, nullptr);
        EXPECT_FLOAT_EQ(selection->val1, c.selected_position);
        EXPECT_EQ(tessmar::nearest_shape_index(c.morph, c.shapes), c.shapes == 5 ? 2 : 0);
        drain_to_editor();
    }
}

TEST_F(EditorOpen, ShapeEditorFollowsPlaybackWithOnePushPerCallback)
{
    constexpr int kLv = 36, kSg = 0; // the main LFO
    processor.prepareToPlay(48000.0, 512);
    juce::AudioBuffer<float> b(2, 512);
    juce::MidiBuffer midi;
    const auto callback = [&]
    {
        b.clear();
        processor.processBlock(b, midi);
    };
    OpenEditor open(processor);
    ASSERT_NE(open.editor, nullptr);
    auto& frame = *open.editor->main_frame;
    send(PostCode::open_shape_editor, 0, kLv, 0, kSg);
    callback();
    callback();
    open.editor->timerCallback();
    ASSERT_TRUE(processor.snapshot().shape_editor_open);
    ASSERT_NE(frame.shape_editor, nullptr);
    auto* view = frame.shape_editor->curve_view.get();
    ASSERT_NE(view, nullptr);
    SG* sg = root().get_SG(0, kLv, 0, kSg);
    ASSERT_NE(sg, nullptr);

    // The posts of one callback (each push reaches the ring with the next callback's exchange).
    RingLog log(processor.engine_to_editor_ring());
    const auto codes_of_callback = [&](std::initializer_list<int> wanted)
    {
        const size_t from = log.posts.size();
        callback();
        std::vector<int> codes;
        for (size_t i = from; i < log.posts.size(); ++i)
            if (std::find(wanted.begin(), wanted.end(), log.posts[i].code) != wanted.end())
                codes.push_back(log.posts[i].code);
        return codes;
    };
    const std::initializer_list<int> link = { PostCode::morph_position_follow, PostCode::engine_shape,
                                              PostCode::knob_state };

    // Playing: one knob state per callback, and the curve view's position moves with the LFO.
    std::vector<float> shown;
    for (int i = 0; i < 40; ++i)
    {
        EXPECT_EQ(codes_of_callback(link), std::vector<int> { PostCode::knob_state }) << i;
        open.editor->timerCallback();
        shown.push_back(sg->data->SG_MODE == 0 ? CurveViewAccess::live(*view).position[0]
                                               : CurveViewAccess::live(*view).play_position);
    }
    std::sort(shown.begin(), shown.end());
    EXPECT_GT(std::unique(shown.begin(), shown.end()) - shown.begin(), 10) << "the view follows playback";

    // A morph drag that moved the morph slot: its position, the morphed shape, then the knob state.
    root().SGC_MORPH_SNAP = true;
    sg->data->SGC_GUI_CURRENT_IN[SGC_MORPH] = 0.37f;
    codes_of_callback(link); // the push of the callback before the change
    EXPECT_EQ(codes_of_callback(link),
              (std::vector<int> { PostCode::morph_position_follow, PostCode::engine_shape, PostCode::knob_state }));
    root().SGC_MORPH_SNAP = false;
    open.editor->timerCallback();

    // A generator gone since the shape editor opened on it: nothing is pushed.
    processor.set_shape_editor_target(true, 0, 400, 3);
    codes_of_callback(link);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(codes_of_callback(link).empty());
    processor.set_shape_editor_target(true, 0, kLv, kSg);
    codes_of_callback(link);
    EXPECT_EQ(codes_of_callback(link), std::vector<int> { PostCode::knob_state });

    // With the editor closed (the shape editor still marked open) nothing is made at all.
    open.close();
    callback();
    const uint64_t made = posts_made();
    for (int i = 0; i < 20; ++i)
        callback();
    EXPECT_EQ(posts_made(), made);
}

// Opening hands the stored preferences on: without a shape editor the frame keeps all 24 for the
// next one. With one, the window's parts take theirs (the routing is the preference post's) and the
// frame's list stays as it was.
TEST_F(EditorOpen, PreferencesFromTheirFilesReachTheFrameOrTheShapeEditor)
{
    juce::String prefs;
    _get_path_TORV_CURRENT_PLUGIN_Preferences(prefs);
    std::array<bool, 24> stored {};
    for (int i = 0; i < 24; ++i)
    {
        if (i == tessmar::kPrefExportPath)
            continue;
        stored[static_cast<size_t>(i)] = i % 3 == 0;
        ASSERT_TRUE(tessmar::write_preference(prefs, i, stored[static_cast<size_t>(i)], nullptr));
    }
    stored[tessmar::kPrefExportPath] = tessmar::read_preference(prefs, tessmar::kPrefExportPath);
    OpenEditor open(processor);
    ASSERT_NE(open.editor, nullptr);
    auto& frame = *open.editor->main_frame;
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(frame.preferences[i], stored[static_cast<size_t>(i)]) << i;

    frame.shape_editor = std::make_unique<KALP_SG_EDITOR_WINDOW>();
    bool frame_before[24];
    std::copy(std::begin(frame.preferences), std::end(frame.preferences), frame_before);
    std::array<bool, 24> values {};
    values[16] = values[22] = values[23] = true;
    open.editor->apply_preferences(values);
    auto& view = *frame.shape_editor->curve_view;
    EXPECT_TRUE(CurveViewAccess::wheel(view).invert);
    EXPECT_TRUE(CurveViewAccess::wheel(view).opens);
    EXPECT_TRUE(std::equal(std::begin(frame.preferences), std::end(frame.preferences), frame_before));
    open.editor->apply_preferences({});
    EXPECT_FALSE(CurveViewAccess::wheel(view).invert);
    EXPECT_FALSE(CurveViewAccess::wheel(view).opens);
    for (int i = 0; i < 24; ++i)
        preferences_file(tessmar::preference_info(i)->file).deleteFile();
}

TEST_F(EditorOpen, FastAnimationPreferenceSetsThePanelTimersPeriod)
{
    juce::String prefs;
    _get_path_TORV_CURRENT_PLUGIN_Preferences(prefs);
    for (const bool fast : { false, true })
    {
        ASSERT_TRUE(tessmar::write_preference(prefs, 13, fast, nullptr));
        OpenEditor open(processor);
        ASSERT_NE(open.editor, nullptr);
        const auto& panel = *open.editor->main_frame->panel;
        EXPECT_EQ(PanelAccess::prefs(panel).Pref_Fast_Animation, fast);
        EXPECT_EQ(panel.getTimerInterval(), fast ? 1 : 35);
    }
    preferences_file(tessmar::preference_info(13)->file).deleteFile();
}

TEST_F(EditorOpen, ShapePreviewsLandInTheToolPanelOrTheShownBrowser)
{
    OpenEditor open(processor);
    ASSERT_NE(open.editor, nullptr);
    auto* editor = open.editor;
    auto& frame = *editor->main_frame;
    frame.shape_editor = std::make_unique<KALP_SG_EDITOR_WINDOW>();
    auto& window = *frame.shape_editor;
    auto& tools = *window.tool_panel;
    auto& browser = *window.browser;
    ToolPanelAccess::show_speeds(tools, true);
    auto post = [this](int code, int e, int f = 0, float sp = 0.0f)
    {
        auto* p = new POST_RECORD();
        p->code = code;
        p->e = e;
        p->f = f;
        if (code == PostCode::shape_preview)
        {
            auto* shape = new KALP_SHAPE_Store();
            shape->SP = sp;
            p->payload = shape;
        }
        ASSERT_TRUE(processor.engine_to_editor_ring().push(p));
    };
    auto tick = [&]
    {
        // Laid out, so that the tiles have a height.
        tools.strip().setBounds(0, 0, 90, 900);
        browser.setBounds(0, 0, 90, 900);
        editor->timerCallback();
    };

    // shape_previews_clear then shape_preview for slots 0..4: five previews, stacked in order, each with its own copy.
    post(PostCode::shape_previews_clear, 0);
    for (int i = 0; i < 5; ++i)
        post(PostCode::shape_preview, i, 0, static_cast<float>(i + 2));
    tick();
    ASSERT_EQ(tools.strip().tile_count(), 5);
    for (int i = 0; i < 5; ++i)
    {
        auto* preview = tools.strip_previews()[static_cast<size_t>(i)].get();
        ASSERT_NE(preview, nullptr) << i;
        EXPECT_EQ(tools.strip().tile_component(i), preview);
        EXPECT_EQ(tools.strip().tile_id(i), i);
        EXPECT_EQ(preview->position(), i);
        EXPECT_FLOAT_EQ(preview->curve().SP, static_cast<float>(i + 2));
        EXPECT_TRUE(preview->speed_shown()) << "takes the tool panel's flag";
        if (i > 0)
        {
            EXPECT_GT(preview->getY(), tools.strip_previews()[static_cast<size_t>(i - 1)]->getY());
        }
    }
    for (size_t i = 5; i < 10; ++i)
        EXPECT_EQ(tools.strip_previews()[i], nullptr);

    // shape_preview_pulse flashes: 1.16 in the tool panel when f is 1, else 0.8; an empty slot gets nothing. Slots
    // outside the table are ignored and their shapes freed (LeakSanitizer watches).
    post(PostCode::shape_preview_pulse, 1, 1);
    post(PostCode::shape_preview_pulse, 2, 0);
    post(PostCode::shape_preview_pulse, 7, 1);
    post(PostCode::shape_preview_pulse, -1, 1);
    post(PostCode::shape_preview_pulse, 10, 1);
    post(PostCode::shape_preview, 10, 0, 9.0f);
    post(PostCode::shape_preview, -1, 0, 9.0f);
    tick();
    EXPECT_FLOAT_EQ(tools.strip_previews()[1]->flash_level(), 1.16f);
    EXPECT_FLOAT_EQ(tools.strip_previews()[2]->flash_level(), 0.8f);
    EXPECT_FLOAT_EQ(tools.strip_previews()[0]->flash_level(), 0.0f);
    EXPECT_EQ(tools.strip_previews()[7], nullptr);
    EXPECT_EQ(tools.strip().tile_count(), 5);

    // With the browser shown, shape_preview for slot 3 lands there and the tool panel keeps its own.
    window.browser_shown = true;
    post(PostCode::shape_preview, 3, 0, 7.0f);
    post(PostCode::shape_preview_pulse, 3, 1);
    tick();
    ASSERT_EQ(browser.strip().tile_count(), 1);
    auto* in_browser = browser.strip_previews()[3].get();
    ASSERT_NE(in_browser, nullptr);
    EXPECT_EQ(browser.strip().tile_component(0), in_browser);
    EXPECT_FLOAT_EQ(in_browser->curve().SP, 7.0f);
    EXPECT_FALSE(in_browser->speed_shown());
    EXPECT_FLOAT_EQ(in_browser->flash_level(), 0.8f);
    EXPECT_FLOAT_EQ(tools.strip_previews()[3]->curve().SP, 5.0f);
    EXPECT_EQ(tools.strip().tile_count(), 5);

    // shape_previews_clear clears the shown target only.
    window.browser_shown = false;
    post(PostCode::shape_previews_clear, 0);
    tick();
    EXPECT_EQ(tools.strip().tile_count(), 0);
    for (const auto& preview : tools.strip_previews())
        EXPECT_EQ(preview, nullptr);
    EXPECT_EQ(browser.strip().tile_count(), 1);
}

TEST_F(EditorOpen, FirstEditorReadsThePresetCacheLaterOnesTakeTheProcessorsCopy)
{
    auto cache_with = [](int n)
    {
        juce::String json = "[";
        for (int i = 0; i < n; ++i)
            json << (i > 0 ? "," : "") << "{\"name\":\"P" << (n - i) << "\",\"rank\":\"A10\",\"path\":\"/p/" << i
                 << ".txt\"}";
        json << "]";
        ASSERT_TRUE(preferences_file("presets_cache.json").replaceWithText(json));
    };
    cache_with(2);
    {
        OpenEditor open(processor);
        const auto& list = open.editor->main_frame->preset_bar->cache().presets;
        ASSERT_EQ(list.size(), 2);
        EXPECT_EQ(list[0].name, "P1") << "sorted by name";
        EXPECT_FALSE(open.editor->main_frame->preset_bar->cache().cacheChanged);
    }
    EXPECT_EQ(processor.snapshot().preset_list.size(), 2);
    cache_with(3);
    OpenEditor open(processor);
    EXPECT_EQ(open.editor->main_frame->preset_bar->cache().presets.size(), 2);
}

// A mapping made while no editor is open (the callback sends no map then) reaches every editor as
// it opens, the first after the blocks that would have consumed the change and a later one too: the
// bar shows the mapping and the keep flag, the panel holds the map.
TEST_F(EditorOpen, MidiMapMadeWithoutAnEditorReachesEveryEditorAtItsOpening)
{
    // Controller 7 on channel 3 bound to "Tess Level", as MIDI learn leaves it.
    SG* level = root().get_SG(0, 22, 0, 0);
    ASSERT_NE(level, nullptr);
    level->data->SG_MIDIMAP_CH = 3;
    level->data->SG_MIDIMAP_CC = 7;
    root().KEEP_MIDI_LEARN = true;
    root().MIDIMAP_CURRENT_VECTOR_RESET();
    ASSERT_EQ(root().MIDIMAP.size(), 1u);
    const int position = root().MIDIMAP[0].position;

    processor.prepareToPlay(48000.0, 256);
    juce::AudioBuffer<float> buffer(2, 256);
    juce::MidiBuffer midi;
    for (int i = 0; i < 4; ++i)
    {
        buffer.clear();
        processor.processBlock(buffer, midi);
    }
    drain_to_editor();

    for (const char* which : { "first editor", "second editor" })
    {
        SCOPED_TRACE(which);
        OpenEditor open(processor);
        ASSERT_NE(open.editor, nullptr);
        auto& frame = *open.editor->main_frame;
        EXPECT_EQ(PresetBarAccess::mapping_count(*frame.preset_bar), 1);
        EXPECT_TRUE(PresetBarAccess::keep_midi_learn(*frame.preset_bar));
        ASSERT_NE(PanelAccess::midi_learn(*frame.panel).MIDI_Map, nullptr);
        ASSERT_EQ(PanelAccess::midi_learn(*frame.panel).MIDI_Map->size(), 1u);
        const MIDIMAP_Structure& m = *(*PanelAccess::midi_learn(*frame.panel).MIDI_Map)[0];
        EXPECT_EQ(std::make_tuple(m.channel, m.controller, m.position), std::make_tuple(3, 7, position));
    }
}

TEST_F(EditorOpen, HeightIsReportedAndRememberedWithinItsRange)
{
    RingLog to_engine(processor.editor_to_engine_ring());
    OpenEditor open(processor);
    auto* editor = open.editor;
    const auto file = preferences_file("last_resized_H.txt");
    auto sent_1038 = [&]
    {
        std::vector<int> heights;
        for (const auto& p : to_engine.posts)
            if (p.code == PostCode::set_editor_height)
                heights.push_back(p.e);
        return heights;
    };
    // A tick posts into the frame's outbox; the next tick sends it.
    auto two_ticks = [&]
    {
        editor->timerCallback();
        editor->timerCallback();
    };
    // A processor height of 0 left the remembered height to the first tick.
    editor->timerCallback();
    EXPECT_EQ(sent_1038(), std::vector<int>({ editor->getHeight() }));

    to_engine.posts.clear();
    editor->setSize(1000, 500);
    two_ticks();
    EXPECT_EQ(sent_1038(), std::vector<int>({ 500 }));
    EXPECT_EQ(file.loadFileAsString(), "500");
    two_ticks();
    EXPECT_EQ(sent_1038().size(), 1u) << "only a change is reported";

    to_engine.posts.clear();
    editor->setSize(2400, 1200);
    two_ticks();
    EXPECT_EQ(sent_1038(), std::vector<int>({ 1200 }));
    EXPECT_EQ(file.loadFileAsString(), "500");
    open.close();

    // The processor's height becomes the remembered one: nothing to report when the window has it.
    processor.set_editor_height(500);
    to_engine.posts.clear();
    file.replaceWithText("500");
    OpenEditor again(processor);
    again.editor->timerCallback();
    EXPECT_EQ(again.editor->getHeight(), 500);
    EXPECT_TRUE(sent_1038().empty());
}

TEST_F(EditorOpen, PageKeysReachTheProcessorEachTickAndClearWithTheEditor)
{
    bool up = false, down = false;
    tessmar::gui::GuiClock::set_key_source(
        [&](int key) { return key == juce::KeyPress::pageUpKey ? up : key == juce::KeyPress::pageDownKey && down; });
    OpenEditor open(processor);
    struct Step
    {
        bool up, down;
    };
    for (const Step s : { Step { true, false }, Step { true, true }, Step { false, true }, Step { false, false } })
    {
        up = s.up;
        down = s.down;
        open.editor->timerCallback();
        EXPECT_EQ(processor.snapshot().page_up_held, s.up);
        EXPECT_EQ(processor.snapshot().page_down_held, s.down);
    }
    up = down = true;
    open.editor->timerCallback();
    open.close();
    EXPECT_FALSE(processor.snapshot().page_up_held);
    EXPECT_FALSE(processor.snapshot().page_down_held);
}

TEST_F(EditorOpen, NestedTickReturnsAtOnce)
{
    // The host counts as alive throughout: on a slow run the watchdog's silent blocks would add posts.
    tessmar::gui::ManualGuiClock clock(processor.get_last_callback_ms());
    OpenEditor open(processor);
    auto* editor = open.editor;
    struct Nest
    {
        KALPAudioProcessorEditor* editor;
        KALPAudioProcessor* processor;
        uint64_t read_before = 0, read_after = 0;
        int calls = 0;
    } nest { editor, &processor };
    // The editor-to-engine ring's watcher runs inside the tick's push: tick again from there.
    processor.editor_to_engine_ring().set_observer(
        [](void* self, const POST_RECORD&)
        {
            auto& n = *static_cast<Nest*>(self);
            if (n.calls++ > 0)
                return;
            auto* p = new POST_RECORD();
            p->code = PostCode::visualiser_states;
            n.processor->engine_to_editor_ring().push(p);
            n.read_before = n.processor->engine_to_editor_ring().read_count();
            n.editor->timerCallback();
            n.read_after = n.processor->engine_to_editor_ring().read_count();
        },
        &nest);
    editor->main_frame->handleCommandMessage(GuiCommand::panel_value_changed);
    editor->timerCallback();
    processor.editor_to_engine_ring().set_observer(nullptr, nullptr);
    ASSERT_GE(nest.calls, 1);
    EXPECT_EQ(nest.read_after, nest.read_before) << "the nested tick drained nothing";
    editor->timerCallback();
    EXPECT_EQ(processor.engine_to_editor_ring().read_count(), processor.engine_to_editor_ring().write_count());
}

// An engine that notes the flush-to-zero mode inside each block.
struct FtzEngine : tessmar_test::NullEngine
{
    void process(const tessmar::SubBlockPass& pass) override
    {
        ++passes;
        samples += pass.length;
        flush_to_zero = flush_to_zero && (_mm_getcsr() & 0x8040u) == 0x8040u;
    }

    int passes = 0;
    int samples = 0;
    bool flush_to_zero = true;
};

struct Drives
{
    static void observe(void* self, KALPAudioProcessorEditor::Watchdog what, int64_t value, bool ran)
    {
        if (what == KALPAudioProcessorEditor::Watchdog::drive)
            static_cast<Drives*>(self)->runs.emplace_back(value, ran);
    }
    std::vector<std::pair<int64_t, bool>> runs;
};

TEST_F(EditorOpen, SilentHostIsReplacedByTheEditorsDriveWithDenormalsFlushed)
{
    auto engine = std::make_unique<FtzEngine>();
    FtzEngine& fake = *engine;
    processor.set_engine(std::move(engine));
    OpenEditor open(processor);
    auto* editor = open.editor;
    Drives drives;
    editor->set_watchdog_observer(&Drives::observe, &drives);
    // On a slow machine the opening itself may already have found the host silent for a second.
    fake.samples = 0;
    fake.flush_to_zero = true;

    const uint32_t last = processor.get_last_callback_ms();
    tessmar::gui::ManualGuiClock clock(last + 1000);
    editor->timerCallback();
    EXPECT_TRUE(editor->engine_alive) << "1000 ms after the last block";
    EXPECT_TRUE(drives.runs.empty());

    clock.set(last + 1001);
    for (int ms = 0; ms <= 30; ++ms)
    {
        editor->timerCallback();
        clock.advance(1);
    }
    EXPECT_FALSE(editor->engine_alive);
    // Every 11 ms: 1001, 1012, 1023.
    ASSERT_EQ(drives.runs.size(), 3u);
    EXPECT_EQ(drives.runs[1].first - drives.runs[0].first, 11);
    EXPECT_EQ(fake.samples, 3 * 256);
    EXPECT_TRUE(fake.flush_to_zero);

    // A busy engine is only tried; the next tick drives.
    drives.runs.clear();
    clock.advance(20);
    processor.engine_owner().acquire();
    editor->timerCallback();
    processor.engine_owner().release();
    clock.advance(1);
    editor->timerCallback();
    ASSERT_EQ(drives.runs.size(), 2u);
    EXPECT_FALSE(drives.runs[0].second);
    EXPECT_TRUE(drives.runs[1].second);
    EXPECT_EQ(fake.samples, 4 * 256);
}

uint32_t resumed_block_ms = 0;
uint32_t resumed_block_clock()
{
    return resumed_block_ms;
}

TEST_F(EditorOpen, SilentHostStopsTheMetersAtZeroAndShowsNotAliveUntilABlockComes)
{
    processor.prepareToPlay(48000.0, 256);
    // The meters count their fall from their own creation: on the hand clock that is the last block's
    // time, however long a loaded machine takes to open the editor.
    const uint32_t last = processor.get_last_callback_ms();
    tessmar::gui::ManualGuiClock clock(last);
    OpenEditor open(processor);
    auto* editor = open.editor;
    auto& bar = *editor->main_frame->preset_bar;
    auto& panel = *editor->main_frame->panel;
    auto& in = PresetBarAccess::meter_in(bar);
    auto& out = PresetBarAccess::meter_out(bar);
    clock.set(last + 1000);
    // The meters' first fall runs with this tick; the next comes 30 ms later.
    editor->timerCallback();

    // While alive the meters' peaks may sit below 0.
    in.input_peak[0] = -0.3f;
    in.input_peak[1] = 0.4f;
    out.input_peak[0] = 0.2f;
    out.input_peak[1] = -1.0e-6f;
    editor->timerCallback();
    ASSERT_TRUE(editor->engine_alive);
    EXPECT_EQ(in.input_peak[0], -0.3f);
    EXPECT_EQ(out.input_peak[1], -1.0e-6f);
    EXPECT_TRUE(PresetBarAccess::alive(bar) && bar.selector().alive && PanelAccess::engine(panel).Engine_Alive);

    // Not alive: only the negative peaks become 0.
    clock.set(last + 1001);
    editor->timerCallback();
    ASSERT_FALSE(editor->engine_alive);
    EXPECT_EQ(in.input_peak[0], 0.0f);
    EXPECT_EQ(in.input_peak[1], 0.4f);
    EXPECT_EQ(out.input_peak[0], 0.2f);
    EXPECT_EQ(out.input_peak[1], 0.0f);
    EXPECT_FALSE(PresetBarAccess::alive(bar) || bar.selector().alive || PanelAccess::engine(panel).Engine_Alive);

    // The meters keep falling in the tick (0.2 per second); the same tick stops them at 0.
    clock.advance(2500);
    editor->timerCallback();
    EXPECT_EQ(in.input_peak[0], 0.0f);
    EXPECT_EQ(in.input_peak[1], 0.0f);
    EXPECT_EQ(out.input_peak[0], 0.0f);
    EXPECT_EQ(out.input_peak[1], 0.0f);

    // The host's next block ends it on the next tick.
    resumed_block_ms = clock.now();
    processor.set_ms_clock(&resumed_block_clock);
    juce::AudioBuffer<float> buffer(2, 256);
    buffer.clear();
    juce::MidiBuffer midi;
    processor.processBlock(buffer, midi);
    editor->timerCallback();
    EXPECT_TRUE(editor->engine_alive);
    EXPECT_TRUE(PresetBarAccess::alive(bar) && bar.selector().alive && PanelAccess::engine(panel).Engine_Alive);
    in.input_peak[0] = -0.5f;
    editor->timerCallback();
    EXPECT_LT(in.input_peak[0], 0.0f);
}

TEST_F(EditorOpen, TickSlowsDownWhileNobodyWorksInTheEditor)
{
    using Cadence = tessmar::editor::TickSource::Cadence;
    tessmar::gui::ManualGuiClock clock(processor.get_last_callback_ms());
    OpenEditor open(processor);
    auto* editor = open.editor;
    ASSERT_TRUE(editor->is_ticking());
    editor->timerCallback();
    EXPECT_EQ(editor->tick_cadence(), Cadence::busy);
    clock.advance(KALPAudioProcessorEditor::kBusyHoldMs - 1);
    editor->timerCallback();
    EXPECT_EQ(editor->tick_cadence(), Cadence::busy);
    clock.advance(1);
    editor->timerCallback();
    EXPECT_EQ(editor->tick_cadence(), Cadence::idle);

    // Without the host's audio the ticks come when the engine drive's blocks are due.
    clock.advance(1);
    editor->timerCallback();
    EXPECT_FALSE(editor->engine_alive);
    EXPECT_EQ(editor->tick_cadence(), Cadence::timed);

    // A post of the GUI brings the 1 ms tick back at once, and keeps it a while.
    editor->main_frame->handleCommandMessage(GuiCommand::panel_value_changed);
    editor->timerCallback();
    EXPECT_EQ(editor->tick_cadence(), Cadence::busy);
    clock.advance(KALPAudioProcessorEditor::kBusyHoldMs);
    editor->timerCallback();
    EXPECT_EQ(editor->tick_cadence(), Cadence::timed);

    // So does a held Page key.
    tessmar::gui::GuiClock::set_key_source([](int key) { return key == juce::KeyPress::pageDownKey; });
    editor->timerCallback();
    EXPECT_EQ(editor->tick_cadence(), Cadence::busy);
}

// Each JUCE timer on the message thread is a wake-up of its own: the components' timers run from the
// editor's tick, which adopts the processor's timer too and gives it back when it closes.
TEST_F(EditorOpen, TimersOnTheMessageThreadRideTheTick)
{
    tessmar::gui::ManualGuiClock clock(processor.get_last_callback_ms());
    juce::Timer& folder = processor.message_timer();
    ASSERT_TRUE(folder.isTimerRunning());
    const int folder_period = folder.getTimerInterval();
    {
        OpenEditor open(processor);
        auto* editor = open.editor;
        auto* frame = editor->main_frame.get();
        editor->timerCallback();
        auto& timers = tessmar::gui::TimerService::instance();
        struct Case
        {
            const char* name;
            juce::Timer* timer;
            int period_ms;
        };
        const Case adopted[] = {
            { "folder requests", &folder, folder_period },
        };
        for (const auto& c : adopted)
        {
            EXPECT_FALSE(c.timer->isTimerRunning()) << c.name;
            EXPECT_EQ(timers.adopted_period_ms(*c.timer), c.period_ms) << c.name;
        }
        EXPECT_EQ(frame->getTimerInterval(), KALP_GUI_MAIN::kTimerMs);
        EXPECT_EQ(frame->preset_bar->help_line().getTimerInterval(), 10);
        EXPECT_EQ(PresetBarAccess::meter_in(*frame->preset_bar).getTimerInterval(), KALP_VUMETER::kTimerMs);
        EXPECT_GT(frame->panel->getTimerInterval(), 0);
        EXPECT_FALSE(timers.runs_own_timer());

        // A folder request of the recorder is served from the tick once the timer's period has passed.
        const juce::String opener = tessmar::gui::Launcher::program();
        tessmar::gui::Launcher::set_program("true");
        juce::String ignored;
        while (folder_request::take(ignored))
        {
        }
        const juce::File home(juce::String(tessmar_test::fresh_home()));
        ASSERT_TRUE(folder_request::post(home.getFullPathName().toRawUTF8()));
        // While one request waits, another is refused.
        clock.advance(static_cast<uint32_t>(folder_period) - 1);
        editor->timerCallback();
        EXPECT_FALSE(folder_request::post("/")) << "served before its time";
        clock.advance(1);
        editor->timerCallback();
        EXPECT_TRUE(folder_request::post("/")) << "not served";
        while (folder_request::take(ignored))
        {
        }
        tessmar::gui::Launcher::set_program(opener);
    }
    EXPECT_TRUE(folder.isTimerRunning());
    EXPECT_EQ(folder.getTimerInterval(), folder_period);
}

TEST_F(EditorOpen, TickWithEmptyRingsAllocatesNothing)
{
    OpenEditor open(processor);
    auto* editor = open.editor;
    tessmar::gui::ManualGuiClock clock(processor.get_last_callback_ms());
    for (int i = 0; i < 5; ++i)
        editor->timerCallback();
    ASSERT_TRUE(editor->engine_alive);
    alloc_counter::Window window(alloc_counter::Window::Threads::this_thread);
    for (int i = 0; i < 100; ++i)
        editor->timerCallback();
    window.close();
    EXPECT_EQ(window.count(), 0);
}

// The open shape editor at rest, with no audio (the editor drives the engine): once the opening has
// settled, a second of the editor's ticks, which run every timer of the window and its parts, asks
// for no repaint of it. Each asked repaint is served as the window system would, by a paint.
TEST_F(EditorOpen, AnIdleShapeEditorAsksNoRepaint)
{
    constexpr int kLv = 36, kSg = 0; // the main LFO
    processor.prepareToPlay(48000.0, 512);
    tessmar::gui::ManualGuiClock clock(processor.get_last_callback_ms());
    OpenEditor open(processor);
    open.editor->setSize(1200, 800);
    send(PostCode::open_shape_editor, 0, kLv, 0, kSg);
    auto& frame = *open.editor->main_frame;
    for (int i = 0; i < 400 && frame.shape_editor == nullptr; ++i)
    {
        clock.advance(5);
        open.editor->timerCallback();
    }
    auto* window = frame.shape_editor.get();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->isVisible());
    ASSERT_GT(window->tool_panel->strip().tile_count(), 0);
    auto* repaints = new tessmar_test::RepaintCounter(*window); // owned by the window
    window->setCachedComponentImage(repaints);
    juce::Image image(juce::Image::ARGB, window->getWidth(), window->getHeight(), true);
    int served = 0;
    const auto ticks = [&](int n)
    {
        for (int i = 0; i < n; ++i)
        {
            clock.advance(5);
            open.editor->timerCallback();
            if (repaints->count != served)
            {
                juce::Graphics g(image);
                window->paintEntireComponent(g, true);
                served = repaints->count;
            }
        }
    };
    ticks(800);
    const int settled = repaints->count;
    ticks(200);
    EXPECT_EQ(repaints->count, settled);
    window->setCachedComponentImage(nullptr);
}

} // namespace

// A host rate above the highest the engine runs at is told in a box as the editor opens, once, not
// left to be heard in the sound.
TEST_F(EditorOpen, AHostRateAboveTheHighestIsToldInABox)
{
    using tessmar::gui::AsyncBoxes;
    // The message loop runs until a box is there, or for `ms`.
    const auto box_within = [](int ms)
    {
        const uint32_t end = juce::Time::getMillisecondCounter() + static_cast<uint32_t>(ms);
        while (AsyncBoxes::showing() == nullptr && static_cast<int32_t>(juce::Time::getMillisecondCounter() - end) < 0)
            tessmar_test::pump_for(1);
        return AsyncBoxes::showing() != nullptr;
    };
    processor.prepareToPlay(1e9, 512);
    {
        OpenEditor open(processor);
        open.editor->timerCallback();
        ASSERT_TRUE(box_within(3000));
        EXPECT_EQ(AsyncBoxes::showing_options().getTitle(), "Sample Rate Too High");
        EXPECT_EQ(AsyncBoxes::showing_options().getMessage(), KALPAudioProcessor::capped_rate_message(1e9));
        AsyncBoxes::answer(1);
        tessmar_test::pump_for(50);
        open.editor->timerCallback();
        EXPECT_FALSE(box_within(200)) << "told once";
    }
    // At a rate the engine runs at, nothing is said.
    processor.prepareToPlay(96000.0, 512);
    OpenEditor open(processor);
    open.editor->timerCallback();
    EXPECT_FALSE(box_within(200));
}
