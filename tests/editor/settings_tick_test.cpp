// A settings toggle clicked in an open editor: its preference reaches the engine's ring on the
// editor's next tick, and the toggles start from the preference files.
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "gui/x11_host.h"
#include "open_editor.h"
#include "platform_paths.h"
#include "post_codes.h"
#include "recording_parent.h"

#include <gtest/gtest.h>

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
void note(void* self, const COMMAND_POST& p)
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
    auto& settings = *open.editor->main_frame->preset_bar->settings_panel;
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

} // namespace
