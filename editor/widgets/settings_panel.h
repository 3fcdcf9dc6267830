// The preset bar's settings: the gear button and the panel of preference toggles it opens.
//
// The panel holds one on/off toggle per indexed preference (0 to 23) and shows five of them; a click
// on one sends the preference's new state to the engine (command set_preference), which writes it and answers
// with the state now in effect; the toggle follows that answer. The panel never reads a preference
// itself: the editor sets the toggles' states when it opens. Each time the bar shows or hides the panel the gear drawn in it
// turns once more, slowing down as it goes. The gear button turns while the pointer is over it and
// tells the bar when it opens or closes. Message thread only.
#pragma once

#include "gui_command_ids.h"
#include "command_post.h"
#include "preferences.h"
#include "gui/tick_timer.h"
#include "widgets/bar_switch.h"
#include "widgets/selector.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <memory>

namespace tessmar::gui
{

class KALP_SETTINGS : public juce::Component, public POST_SENDER, public TickTimer
{
public:
    static constexpr int options = tessmar::kNumPreferences;
    static constexpr int timer_ms = 30;
    // Hover ids from the toggles, passed on to the parent unchanged.
    static constexpr int first_hover_id = GuiCommand::hover_leave;
    static constexpr int last_hover_id = GuiCommand::hover_last;
    static constexpr juce::uint32 gear_argb = 0xffc0c0c0; // drawn at 0.9 of its brightness
    static constexpr juce::uint32 outline_argb = 0xff303030;

    KALP_SETTINGS();
    ~KALP_SETTINGS() override;

    // The options shown, with their cells (column 1..5 from the left, row 1..3 from the top).
    struct Cell
    {
        int option;
        int column;
        int row;
    };
    static constexpr std::array<Cell, 5> shown_cells {
        { { 13, 1, 1 }, { 7, 2, 1 }, { 18, 5, 1 }, { 10, 4, 2 }, { 19, 4, 3 } }
    };

    void mouseEnter(const juce::MouseEvent&) override {}
    void mouseExit(const juce::MouseEvent&) override {}
    void mouseDown(const juce::MouseEvent&) override {}
    void paint(juce::Graphics& g) override;
    void resized() override;
    // A toggle's click (its option number) or hover id.
    void handleCommandMessage(int id) override;
    void timerCallback() override;

    // The bar shows or hides the panel: the gear inside turns again from the start.
    void restart_opening();
    // Option `option` as the engine holds it: its toggle shows that state (a write that failed
    // leaves the option as it was, and the toggle goes back with it).
    void show_option(int option, bool on);

    float opening = 0.0f;
    uint32_t last_tick = 0;
    // The host as the editor's opening reports it.
    int32_t wrapper_kind = 0;
    juce::String host_description;
    // Toggle i serves option i: its state is 1 for on.
    std::array<std::unique_ptr<KALP_SG_SELECTOR>, options> toggles;
};

// The gear that opens the settings panel: `on` while the panel is requested open.
class KALP_PREFERENCE_SHOW : public BarSwitch
{
public:
    static constexpr int id_enter = GuiCommand::hover_settings;
    static constexpr int id_leave = GuiCommand::hover_leave;
    static constexpr int id_open = GuiCommand::settings_open;
    static constexpr int id_close = GuiCommand::settings_close;
    // The gear's turn per second while hovered, in units of pi/10 radians.
    static constexpr float turn_rate = 2.5f;

    KALP_PREFERENCE_SHOW();
    ~KALP_PREFERENCE_SHOW() override;

    void mouseEnter(const juce::MouseEvent& event) override;
    void paint(juce::Graphics& g) override;
    // Turns the gear while the pointer is over it.
    void timerCallback() override;

    // Turn of the drawn gear in units of pi/10 radians; never reset.
    float angle = 0.0f;
    uint32_t last_tick = 0;
};

} // namespace tessmar::gui
