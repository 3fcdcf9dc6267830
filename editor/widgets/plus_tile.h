// The round "+" tile of the preset bar (its save button), the shape-generator editor and the shape
// browser's add-a-shape preview.
//
// It appears shortly after it is created, brightens and bobs while the pointer is over it, and
// reports hover and presses to its parent as command ids; what a press does is the owner's. Its
// animations run on the GUI clock and its timer stops whenever nothing moves. Message thread only.
#pragma once

#include "gui_command_ids.h"
#include "command_post.h"
#include "gui/tick_timer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

namespace tessmar::gui
{

class KALP_FX_LOAD : public juce::Component, public POST_SENDER, public TickTimer
{
public:
    // Command ids posted to the parent.
    static constexpr int id_enter_parent = GuiCommand::add_shape_enter;
    static constexpr int id_enter = GuiCommand::hover_plus;
    static constexpr int id_leave = GuiCommand::hover_leave;
    static constexpr int id_press = GuiCommand::plus_press;
    static constexpr int id_right_press = GuiCommand::plus_right_press;

    static constexpr int timer_ms = 10;
    // Per second: arrival climb, hover rise and fall, bob cycles.
    static constexpr float arrival_rate = 1.15f;
    static constexpr float hover_rise = 9.4f;
    static constexpr float hover_fall = 1.4f;
    static constexpr float bob_rate = 0.9f;

    KALP_FX_LOAD();
    // The preset bar's form: both numbers are ignored.
    KALP_FX_LOAD(int, int);
    ~KALP_FX_LOAD() override;

    void mouseEnter(const juce::MouseEvent& event) override;
    void mouseExit(const juce::MouseEvent& event) override;
    void mouseDown(const juce::MouseEvent& event) override;
    // Only the disc takes the pointer: within 0.375 H of (0.73 W, 0.5 H).
    bool hitTest(int x, int y) override;
    void paint(juce::Graphics& g) override;
    void resized() override {}
    void timerCallback() override;

    uint8_t hovered = 0;
    float hover = 0.0f;
    float bob_phase = 0.0f;
    float bob_angle = 0.0f;
    // Drawn only while above 0; climbs from below so the tile shows up a moment after creation.
    float arrival = -0.2f;
    uint32_t last_tick = 0;
    // Set by each owner right after construction; only a clickable tile reports presses.
    uint8_t clickable = 0;
    juce::Path plus_sign;

private:
    void post_to_parent(int id);
};

} // namespace tessmar::gui
