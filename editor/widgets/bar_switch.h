// A square switch at the preset bar's right end: the help toggle and the settings gear.
//
// It is black, grey while on, framed by a dark line, and its symbol is drawn darker or lighter by
// its state and hover. It tells its parent when the pointer enters and leaves and when a click
// switches it on or off; its timer runs while the pointer is over it. Message thread only.
#pragma once

#include "command_post.h"
#include "gui/tick_timer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

namespace tessmar::gui
{

class BarSwitch : public juce::Component, public POST_SENDER, public TickTimer
{
public:
    // The command ids posted to the parent.
    struct Ids
    {
        int enter;
        int leave;
        int on;
        int off;
    };
    static constexpr int timer_ms = 30;

    explicit BarSwitch(Ids ids);
    ~BarSwitch() override;

    void mouseEnter(const juce::MouseEvent& event) override;
    void mouseExit(const juce::MouseEvent& event) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void resized() override {}

    uint8_t hovered = 0;
    uint8_t on = 0;

protected:
    // Fills the switch and draws its frame; returns the symbol's colour for the state and hover.
    juce::Colour paint_background(juce::Graphics& g) const;

private:
    void post_to_parent(int id);

    Ids _ids;
};

} // namespace tessmar::gui
