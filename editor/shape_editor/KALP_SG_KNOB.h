// The shape editor's rotary knob: it edits one value record by vertical dragging, by the wheel (when
// the user allows it) and by a double click that restores the record's default, and draws itself
// as a unipolar or bipolar arc knob. Its parent hears of every change through command messages:
// 0 the value changed, 1 a drag started, 2 a gesture ended. Message thread only.
#pragma once

#include "command_post.h"
#include "gui/tick_timer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>

class KALP_SHAPE_Store;

// The value record behind a knob. The knob only points at it; its owner deletes it with its curve.
struct SG_GUI
{
    SG_GUI();
    ~SG_GUI();
    SG_GUI(const SG_GUI&) = delete;
    SG_GUI& operator=(const SG_GUI&) = delete;

    float value = 0.0f;
    float shown_value = 0.0f; // what the arcs show
    float second_value = 0.0f;
    int32_t kind = 0; // 0 unipolar, 1 bipolar (from the top), others draw no arc
    float default_value = 0.0f;
    std::unique_ptr<KALP_SHAPE_Store> curve;
};

class KALP_SG_KNOB : public juce::Component, public POST_SENDER, public tessmar::gui::TickTimer
{
public:
    static constexpr int message_changed = 0;
    static constexpr int message_gesture_start = 1;
    static constexpr int message_gesture_end = 2;
    static constexpr int drag_timer_ms = 5;
    static constexpr int wheel_timer_ms = 10;
    static constexpr juce::uint32 arc_colour = 0xff52a8f1;

    KALP_SG_KNOB();
    ~KALP_SG_KNOB() override;

    void mouseMove(const juce::MouseEvent&) override {}
    void mouseEnter(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void mouseDoubleClick(const juce::MouseEvent&) override;
    void mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;
    bool hitTest(int x, int y) override;
    void paint(juce::Graphics& g) override;
    void resized() override {}
    void timerCallback() override;

    // A drag or a wheel gesture is running: the panel leaves the value alone meanwhile.
    bool is_dragged() const noexcept { return dragging || wheel_activity > 0.0f; }

    bool custom_colour_on = false;
    juce::uint32 custom_colour = 0;
    juce::Point<int> press_position; // desktop position of the press
    bool hide_cursor = false;        // hide the pointer and allow unbounded movement while dragging
    SG_GUI* record = nullptr;        // not owned
    float drag_start_value = 0.0f;
    float wheel_activity = 0.0f; // 1 after a wheel step, falls to 0
    bool dragging = false;
    bool inner_disc = false;
    bool wheel_enabled = false;
    float last_drag_value = 0.0f;
    uint32_t last_tick = 0;

private:
    void post_to_parent(int message);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KALP_SG_KNOB)
};
