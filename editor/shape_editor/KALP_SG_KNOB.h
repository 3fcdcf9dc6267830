// The knob inside a slot legend of the shape editor's tool panel, as far as the legend and the tool
// panel reach it: its value record and its drag state. It posts 0 to its parent for every value
// change, 1 when a gesture starts and 2 when it ends; dragging and drawing come with the shape
// editor's knob.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

class KALP_SG_KNOB : public juce::Component
{
public:
    static constexpr int message_changed = 0;
    static constexpr int message_gesture_start = 1;
    static constexpr int message_gesture_end = 2;

    bool is_dragged() const { return drag != 0 || drag_value > 0.0f; }

    float value = 0.0f;
    float second_value = 0.0f;
    uint8_t drag = 0;        // set while the user drags it
    float drag_value = 0.0f; // above 0 while a drag runs
    float displayed = 0.0f;
};
