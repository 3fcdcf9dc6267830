// The tool panel's label strip: a one-line caption that fades in and out over a red-tinted,
// hatched background. The panel keeps it as a hidden child; while it is hidden or disabled its
// timer only follows the clock. Sends nothing. Message thread only.
#pragma once

#include "gui/tick_timer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

class KALP_SG_EDITOR_TOOLS_LABEL : public juce::Component, public tessmar::gui::TickTimer
{
public:
    static constexpr int timer_ms = 30;

    KALP_SG_EDITOR_TOOLS_LABEL();
    ~KALP_SG_EDITOR_TOOLS_LABEL() override;

    void paint(juce::Graphics& g) override;
    void resized() override {}
    void timerCallback() override;

    uint32_t last_tick = 0;
    // The caption's opacity: rises to 1 while fade_in is set, falls (and may end a little below 0)
    // while it is clear.
    float visibility = 0.0f;
    uint8_t fade_in = 0;
    juce::String text;
};
