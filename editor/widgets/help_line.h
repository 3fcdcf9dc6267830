// The interactive help: the preset bar's "?" toggle and the help line that crossfades its texts.
//
// A help line keeps a current and a previous text; a new text fades in over the old one, and an
// empty hover (index -1) only fades both out. In the preset bar the line also replays a "?" icon
// animation each time help mode starts. The shape-generator editor keeps its own line in the
// always-listening mode: it takes texts while help mode is off, adds no full stops, draws no icon,
// uses a narrow font, and a click hides or shows its text. Message thread only.
#pragma once

#include "gui_command_ids.h"
#include "command_post.h"
#include "gui/tick_timer.h"
#include "widgets/bar_switch.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

namespace tessmar::gui
{

class KALP_HELP : public juce::Component, public POST_SENDER, public TickTimer
{
public:
    KALP_HELP();
    ~KALP_HELP() override;

    // Offers a help text; index -1 means that no item is hovered.
    void set_Current_Help(juce::String text, int index);

    void mouseEnter(const juce::MouseEvent&) override {}
    void mouseExit(const juce::MouseEvent&) override {}
    void mouseDown(const juce::MouseEvent& event) override;
    void paint(juce::Graphics& g) override;
    void resized() override {}
    void timerCallback() override;

    // Set by the owner: the preset bar resets the icon animation and switches help mode, the
    // shape-generator editor sets always listening right after construction.
    float icon_fade = 0.0f;
    uint8_t help_on = 0;
    uint32_t last_tick = 0;
    juce::String current_text;
    juce::String previous_text;
    float crossfade = 0.0f;
    int32_t shown_index = -1;
    int32_t last_index = -1;
    uint8_t always_listening = 0;
    uint8_t text_enabled = 1;
    float text_fade = 0.0f;
    uint8_t text_active = 0;
};

// The "?" switch of help mode.
class KALP_HELP_SHOW : public BarSwitch
{
public:
    // Command ids posted to the parent.
    static constexpr int id_enter = GuiCommand::hover_help;
    static constexpr int id_leave = GuiCommand::hover_leave;
    static constexpr int id_help_on = GuiCommand::help_on;
    static constexpr int id_help_off = GuiCommand::help_off;

    KALP_HELP_SHOW();
    ~KALP_HELP_SHOW() override;

    void paint(juce::Graphics& g) override;
    void timerCallback() override {}
};

} // namespace tessmar::gui
