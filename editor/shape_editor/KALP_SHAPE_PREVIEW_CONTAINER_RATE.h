// The speed editor inside every shape preview tile: the shape's speed (1..1000) as a label that a
// double click edits, with a -1 arrow on the left and a +1 arrow on the right. Speed 1 shows the word
// "RATE" behind a transparent label; a whole speed from 2 to 99 gets a small "x" before its number.
// Every change by the user is posted to the tile (speed_changed). Message thread only.
#pragma once

#include "gui_command_ids.h"
#include "gui/tick_timer.h"
#include "widgets/selector.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class KALP_SHAPE_PREVIEW_CONTAINER_RATE : public juce::Component,
                                          public tessmar::gui::TickTimer,
                                          public juce::Label::Listener
{
public:
    static constexpr int id_speed_changed = GuiCommand::speed_changed;
    static constexpr int timer_ms = 300;
    static constexpr float min_speed = 1.0f;
    static constexpr float max_speed = 1000.0f;

    KALP_SHAPE_PREVIEW_CONTAINER_RATE();
    ~KALP_SHAPE_PREVIEW_CONTAINER_RATE() override;

    void paint(juce::Graphics& g) override;
    void paintOverChildren(juce::Graphics& g) override;
    void resized() override;
    void handleCommandMessage(int id) override;
    void timerCallback() override;
    void labelTextChanged(juce::Label* label) override;

    // Clamps to 1..1000 (a value that is not finite counts as 1) and shows it; with notify the tile
    // hears of it (speed_changed), whether the value changed or not.
    void set_CURRENT_SHAPE_SPEED(float value, bool notify);
    bool is_being_edited() const { return label->isBeingEdited(); }

    float speed = 1.0f;
    bool editing_look = false;
    std::unique_ptr<juce::Label> label;
    std::unique_ptr<tessmar::gui::KALP_SG_SELECTOR_ARROW> left_arrow;
    std::unique_ptr<tessmar::gui::KALP_SG_SELECTOR_ARROW> right_arrow;

private:
    enum class Look
    {
        hidden,
        shown,
        editing
    };
    void apply_look(Look look);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KALP_SHAPE_PREVIEW_CONTAINER_RATE)
};
