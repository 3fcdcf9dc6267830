// A settings toggle clicked in an open editor: its preference reaches the engine's ring on the
// editor's next tick, the toggles start from the preference files, and a toggle shows what the
// engine could write.
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "gui/async_boxes.h"
#include "gui/x11_host.h"
#include "open_editor.h"
#include "platform_paths.h"
#include "post_codes.h"
#include "post_fixtures.h"
#include "recording_parent.h"
#include "writes_fail.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <vector>

namespace
{

struct HostX : testing::Environment
{
    void SetUp() override { tessmar::gui::install_host_x_error_handler(); }
};
const auto* const host_x = testing::AddGlobalTestEnvironment(new HostX);

struct Sent
{
    int code, e, f;
};

// The preference posts entering the ring.
void note(void* self, const POST_RECORD& p)
{
    if (p.code == PostCode::set_preference)
        static_cast<std::vector<Sent>*>(self)->push_back({ p.code, p.e, p.f });
}

TEST(SettingsToggle, ClickReachesTheEngineOnTheNextTick)
{
    juce::String prefs;
    _get_path_TORV_CURRENT_PLUGIN_Preferences(prefs);
    ASSERT_TRUE(juce::File(prefs + "MouseHide.txt").replaceWithText("ON"));
    KALPAudioProcessor processor;
    tessmar_test::OpenEditor open(processor);
    ASSERT_NE(open.editor, nullptr);
    auto& settings = *open.editor->main_frame->preset_bar->settings();
    EXPECT_TRUE(settings.toggles[10]->state); // from its file
    EXPECT_FALSE(settings.toggles[7]->state); // off without a file
    EXPECT_TRUE(settings.toggles[13]->state); // on without a file

    std::vector<Sent> sent;
    auto& ring = processor.editor_to_engine_ring();
    ring.set_observer(&note, &sent);
    auto& toggle = *settings.toggles[7];
    const auto now = juce::Time::getCurrentTime();
    toggle.mouseDown(juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), {}, {},
                                      juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &toggle, &toggle,
                                      now, {}, now, 1, false));
    tessmar_test::deliver_posts();
    open.editor->timerCallback();
    ring.set_observer(nullptr, nullptr);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, PostCode::set_preference);
    EXPECT_EQ(sent[0].e, 7);
    EXPECT_EQ(sent[0].f, 1);
}

void click(tessmar::gui::KALP_SG_SELECTOR& toggle)
{
    const auto now = juce::Time::getCurrentTime();
    toggle.mouseDown(juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), {}, {},
                                      juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &toggle, &toggle,
                                      now, {}, now, 1, false));
    tessmar_test::deliver_posts();
}

// The toggle lights at the click and then shows the state the engine holds once it has written the
// file: a write that fails (a full disk; a read-only folder for a user other than root) leaves the
// option as it was, the toggle goes back, and a box says which setting could not be saved and why.
// A reopened editor shows the same.
TEST(SettingsToggle, ShowsWhatTheEngineWroteAndSaysWhenAWriteFails)
{
    using tessmar::gui::AsyncBoxes;
    juce::String prefs;
    _get_path_TORV_CURRENT_PLUGIN_Preferences(prefs);
    const juce::File folder(prefs);
    struct Row
    {
        const char* what;
        int option;
        const char* file; // written when the write succeeds
        bool fails;
        bool read_only = false;
    };
    std::vector<Row> rows = {
        { "turned on", 7, "MouseWheel.txt", false },
        { "turned on, the disk full", 18, "", true },
        { "turned off, the disk full", 13, "", true },
    };
    if (geteuid() != 0)
        rows.push_back({ "turned on, the folder read-only", 19, "", true, true });

    KALPAudioProcessor processor;
    processor.prepareToPlay(48000.0, 256);
    auto open = std::make_unique<tessmar_test::OpenEditor>(processor);
    ASSERT_NE(open->editor, nullptr);
    const auto round_trip = [&]
    {
        tessmar_test::deliver_posts();
        open->editor->timerCallback();
        processor.COMMAND_RING_Main_POST_Routine_ENGINE(false);
        ASSERT_TRUE(processor.finish_file_writes());
        processor.COMMAND_RING_Main_POST_Routine_ENGINE(false);
        open->editor->timerCallback();
        tessmar_test::deliver_posts();
    };
    const auto settings = [&]() -> tessmar::gui::KALP_SETTINGS&
    { return *open->editor->main_frame->preset_bar->settings(); };
    round_trip();
    tessmar_test::close_all_boxes();

    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.what);
        auto& toggle = *settings().toggles[static_cast<size_t>(row.option)];
        const bool before = toggle.state;
        const auto label = toggle.items[0];
        click(toggle);
        EXPECT_EQ(toggle.state, !before) << "lit at the click";
        {
            std::optional<tessmar_test::ScopedWritesFail> full;
            if (row.read_only)
                ASSERT_EQ(chmod(folder.getFullPathName().toRawUTF8(), 0555), 0);
            else if (row.fails)
                full.emplace();
            round_trip();
            chmod(folder.getFullPathName().toRawUTF8(), 0755);
        }
        EXPECT_EQ(toggle.state, row.fails ? before : !before);
        EXPECT_EQ(processor.get_TORV_Preference(row.option), toggle.state);
        if (!row.fails)
        {
            EXPECT_EQ(AsyncBoxes::showing(), nullptr);
            EXPECT_EQ(folder.getChildFile(row.file).loadFileAsString(), before ? "OFF" : "ON");
            continue;
        }
        ASSERT_TRUE(tessmar_test::pump_until_true([] { return AsyncBoxes::showing() != nullptr; }));
        EXPECT_EQ(AsyncBoxes::showing_options().getTitle(), "Failed to Save...");
        const juce::String reason =
            row.read_only ? "the folder can't be written to" : "the file is larger than this disk or system allows";
        EXPECT_EQ(AsyncBoxes::showing_options().getMessage(),
                  "There was an error saving the setting \"" + label + "\", " + reason + ".");
        tessmar_test::close_all_boxes();

        // The next editor shows the option as the engine holds it.
        open.reset();
        open = std::make_unique<tessmar_test::OpenEditor>(processor);
        ASSERT_NE(open->editor, nullptr);
        EXPECT_EQ(settings().toggles[static_cast<size_t>(row.option)]->state, before);
    }
}

} // namespace
