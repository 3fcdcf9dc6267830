// The editor window on a private 2560 x 1415 Xvfb screen: its size, its constrainer, the rings it
// pumps and its destruction.
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "gui/x11_host.h"
#include "gui_test_support.h"
#include "open_editor.h"
#include "platform_paths.h"
#include "root_engine.h"

#include "Engine_FX_Chain.h"
#include "gui_command_ids.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <thread>

namespace
{

struct HostX : testing::Environment
{
    void SetUp() override { tessmar::gui::install_host_x_error_handler(); }
};
const auto* const host_x = testing::AddGlobalTestEnvironment(new HostX);

juce::File height_file()
{
    juce::String prefs;
    _get_path_TORV_CURRENT_PLUGIN_Preferences(prefs);
    return juce::File(prefs + "last_resized_H.txt");
}

using tessmar_test::OpenEditor;

class Editor : public testing::Test
{
protected:
    void SetUp() override { height_file().deleteRecursively(); }
    void TearDown() override { height_file().deleteRecursively(); }
    KALPAudioProcessor processor;
};

TEST_F(Editor, SizeFromTheScreenAndTheHeightFile)
{
    const auto display = KALPAudioProcessorEditor::current_display_area();
    ASSERT_EQ(display, (tessmar::editor::WindowSize { 2560, 1415 })) << "the test screen is 2560 x 1415";

    struct Case
    {
        const char* file; // null: no file
        int w, h;
    };
    const Case cases[] = { { nullptr, 1408, 264 }, { "300", 1597, 300 }, { "29", 1408, 264 },
                           { "1001", 1408, 264 },  { "abc", 1408, 264 }, { "-5", 1408, 264 },
                           { "500xy", 1989, 373 }, { "88", 1408, 264 },  { "200", 1064, 200 } };
    // The sizes at the panel ratio of a processor without a structure root.
    processor.set_engine(nullptr);
    for (const auto& c : cases)
    {
        height_file().deleteRecursively();
        if (c.file != nullptr)
        {
            ASSERT_TRUE(height_file().replaceWithText(c.file));
        }
        OpenEditor open(processor);
        ASSERT_NE(open.editor, nullptr);
        EXPECT_EQ(open.editor->getWidth(), c.w) << (c.file ? c.file : "no file");
        EXPECT_EQ(open.editor->getHeight(), c.h) << (c.file ? c.file : "no file");
        EXPECT_EQ(open.editor->main_frame->getBounds(), open.editor->getLocalBounds());
    }

    // A folder in the file's place is no height.
    height_file().deleteRecursively();
    ASSERT_TRUE(height_file().createDirectory());
    OpenEditor open(processor);
    EXPECT_EQ(open.editor->getWidth(), 1408);
}

// A height a host once squeezed the editor to (88, below the editor's own minimum of 200) is no
// remembered height: a new instance with the shipped structure opens at the default size, and the
// size it opened at is remembered for the next one.
TEST_F(Editor, ARememberedHeightBelowTheMinimumOpensTheDefaultSize)
{
    using namespace tessmar::editor;
    ASSERT_TRUE(height_file().replaceWithText("88"));
    KALPAudioProcessor fresh;
    OpenEditor open(fresh);
    ASSERT_NE(open.editor, nullptr);
    const double aspect = window_aspect(open.editor->layout_ratio);
    const WindowSize minimum = minimum_window_size(aspect);
    const WindowSize expected = initial_window_size(KALPAudioProcessorEditor::current_display_area(), aspect, 0);
    EXPECT_EQ(open.editor->getWidth(), expected.width);
    EXPECT_EQ(open.editor->getHeight(), expected.height);
    EXPECT_GE(open.editor->getWidth(), minimum.width);
    EXPECT_GE(open.editor->getHeight(), minimum.height);
    EXPECT_EQ(height_file().loadFileAsString().getIntValue(), expected.height);
}

TEST_F(Editor, RatioFromTheRootAndWithoutOne)
{
    {
        // The shipped structure's lock proportion sizes the window.
        auto* engine = dynamic_cast<tessmar::RootEngine*>(processor.get_engine());
        ASSERT_NE(engine, nullptr);
        const float ratio = engine->root()->LOCK_WH_PROPORTION;
        OpenEditor open(processor);
        EXPECT_EQ(open.editor->layout_ratio, ratio);
        const auto size =
            tessmar::editor::initial_window_size({ 2560, 1415 }, tessmar::editor::window_aspect(ratio), 0);
        EXPECT_EQ(open.editor->getWidth(), size.width);
        EXPECT_EQ(open.editor->getHeight(), size.height);
    }
    processor.set_engine(nullptr);
    // The first editor's tick remembered its height.
    height_file().deleteRecursively();
    OpenEditor open(processor);
    EXPECT_FLOAT_EQ(open.editor->layout_ratio, 6.5f);
    EXPECT_EQ(open.editor->getWidth(), 1408);
    EXPECT_EQ(open.editor->getHeight(), 264);
}

// A proportion from a damaged structure or preset, at the editor's opening and in a later post, keeps
// the window on the display and the panel's pictures within the window's width.
TEST_F(Editor, AProportionTheWindowCannotHoldIsLimited)
{
    auto* engine = dynamic_cast<tessmar::RootEngine*>(processor.get_engine());
    ASSERT_NE(engine, nullptr);
    const float saved = engine->root()->LOCK_WH_PROPORTION;
    struct Case
    {
        float given, used;
    };
    const Case cases[] = { { 0.001f, 2.0f }, { 0.05f, 2.0f }, { 4.25f, 4.25f },
                           { 1e9f, 20.0f },  { -3.0f, 6.5f }, { std::numeric_limits<float>::quiet_NaN(), 6.5f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.given);
        engine->root()->LOCK_WH_PROPORTION = c.given;
        OpenEditor open(processor);
        ASSERT_NE(open.editor, nullptr);
        EXPECT_FLOAT_EQ(open.editor->layout_ratio, c.used);
        EXPECT_LE(open.editor->getHeight(), 1415);
        EXPECT_LE(open.editor->getWidth(), 2560);

        auto& frame = *open.editor->main_frame;
        frame.set_panel_proportion(c.given);
        EXPECT_FLOAT_EQ(frame.panel_ratio, c.used);
        EXPECT_LE(frame.panel->getHeight(), frame.getWidth() / 2);
        // The panel paints at that size: its layers and glow sprite are made and drawn.
        const auto shot = frame.createComponentSnapshot(frame.getLocalBounds(), false, 1.0f);
        EXPECT_TRUE(shot.isValid());
    }
    engine->root()->LOCK_WH_PROPORTION = saved;
}

TEST_F(Editor, CornerDragsKeepTheAspectAndStopAtTheMinimum)
{
    processor.set_engine(nullptr);
    OpenEditor open(processor);
    auto* editor = open.editor;
    auto* constrainer = editor->getConstrainer();
    ASSERT_EQ(constrainer, editor->own_constrainer.get());
    const double a = tessmar::editor::window_aspect(6.5f);
    editor->setTopLeftPosition(100, 100);

    const juce::Point<int> drags[] = { { 1800, 500 }, { 2000, 200 }, { 900, 400 },  { 1300, 230 },
                                       { 300, 100 },  { 10, 10 },    { 1064, 150 }, { 2400, 460 } };
    for (const auto& d : drags)
    {
        // The bottom-right corner dragged to this size.
        constrainer->setBoundsForComponent(editor, editor->getBounds().withSize(d.x, d.y), false, false, true, true);
        const double aspect = static_cast<double>(editor->getWidth()) / editor->getHeight();
        EXPECT_NEAR(aspect / a, 1.0, 0.01)
            << d.x << 'x' << d.y << " -> " << editor->getWidth() << 'x' << editor->getHeight();
        EXPECT_GE(editor->getWidth(), 1064);
        EXPECT_GE(editor->getHeight(), 200);
    }
    constrainer->setBoundsForComponent(editor, editor->getBounds().withSize(300, 100), false, false, true, true);
    EXPECT_EQ(editor->getWidth(), 1064);
    EXPECT_EQ(editor->getHeight(), 200);
    EXPECT_TRUE(editor->isResizable());
}

TEST_F(Editor, PostsCrossBothRings)
{
    OpenEditor open(processor);
    auto* editor = open.editor;
    editor->stopTimer();
    // The opening's own report of the window height goes out first.
    editor->timerCallback();
    // A GUI id posted as a child would: its posts reach the editor-to-engine ring on the next tick.
    const auto before = processor.editor_to_engine_ring().write_count();
    editor->main_frame->handleCommandMessage(GuiCommand::panel_value_changed);
    editor->timerCallback();
    EXPECT_EQ(processor.editor_to_engine_ring().write_count(), before + 1);

    // Posts from the engine are drained and deleted (ASan sees any leak).
    auto* post = new POST_RECORD();
    post->code = PostCode::preset_state;
    post->text = new char[4] { 'P', 'a', 'd', 0 };
    ASSERT_TRUE(processor.engine_to_editor_ring().push(post));
    editor->timerCallback();
    EXPECT_EQ(processor.engine_to_editor_ring().read_count(), processor.engine_to_editor_ring().write_count());
}

TEST_F(Editor, DestructionWaitsForTheEngineAndClearsTheOpenFlag)
{
    EXPECT_FALSE(processor.is_editor_open());
    OpenEditor open(processor);
    EXPECT_TRUE(processor.is_editor_open());

    // Posts left everywhere: the frame's and the panel's outboxes and the engine-to-editor ring.
    open.editor->main_frame->handleCommandMessage(GuiCommand::midi_learn_on);
    open.editor->main_frame->panel->send_post(true, PostCode::resend_value_text, false, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0,
                                              nullptr, nullptr);
    auto* post = new POST_RECORD();
    post->code = PostCode::panel_proportion;
    ASSERT_TRUE(processor.engine_to_editor_ring().push(post));

    // A fake audio thread holds the engine for 50 ms: the destructor waits for it.
    std::atomic<bool> held { false };
    std::thread audio(
        [&]
        {
            processor.engine_owner().acquire();
            held = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            processor.engine_owner().release();
        });
    while (!held)
        std::this_thread::yield();
    const auto start = std::chrono::steady_clock::now();
    open.close();
    const auto waited = std::chrono::steady_clock::now() - start;
    audio.join();
    EXPECT_GE(waited, std::chrono::milliseconds(30));
    EXPECT_FALSE(processor.is_editor_open());
    EXPECT_FALSE(processor.engine_owner().is_busy());
    EXPECT_EQ(processor.engine_to_editor_ring().read_count(), processor.engine_to_editor_ring().write_count());
}

TEST_F(Editor, OpensAndClosesRepeatedly)
{
    for (int i = 0; i < 20; ++i)
    {
        OpenEditor open(processor);
        ASSERT_NE(open.editor, nullptr);
        EXPECT_TRUE(processor.is_editor_open());
        open.editor->main_frame->handleCommandMessage(GuiCommand::panel_value_changed);
        tessmar_test::pump_messages(2);
    }
    EXPECT_FALSE(processor.is_editor_open());
}

} // namespace
