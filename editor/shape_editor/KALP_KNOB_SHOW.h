// One labelled knob of the shape editor's tool panel: a short legend naming one of a shape
// generator's 18 input slots above its knob. It turns the knob's messages into command ids that
// carry the slot, and a press on the legend into its click id. Message thread only.
#pragma once

#include "gui_command_ids.h"
#include "KALP_SG_KNOB.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>

class KALP_KNOB_SHOW : public juce::Component
{
public:
    static constexpr int id_enter = GuiCommand::knob_legend_enter;
    // The tool panel's ids for slot s.
    static constexpr int value_id_base = GuiCommand::knob_value_first;
    static constexpr int click_id_base = GuiCommand::legend_click_first;
    static constexpr int release_id_base = GuiCommand::knob_release_first;

    KALP_KNOB_SHOW(int value_id, int click_id, int release_id, int slot);
    ~KALP_KNOB_SHOW() override;

    // The legend of a slot: "In" .. "Mixer" for 0..17, empty for any other slot.
    static const char* legend(int slot) noexcept;

    void mouseEnter(const juce::MouseEvent& event) override;
    void mouseExit(const juce::MouseEvent&) override {}
    // A press flips the toggle flag and posts the click id, unless presses are ignored.
    void mouseDown(const juce::MouseEvent& event) override;
    void paint(juce::Graphics& g) override;
    void resized() override;
    // The knob's messages: 0 copies its value and posts the value id, 2 posts the release id.
    void handleCommandMessage(int message) override;

    int32_t value_command_id;
    int32_t click_command_id;
    int32_t release_command_id;
    float value = 0.0f;
    float second_value = 0.0f;
    // The slot has a child generator.
    bool connected = false;
    int32_t slot;
    // While set, presses on the legend do nothing.
    uint16_t press_ignore = 0;
    uint8_t toggled = 0;
    // The knob's value record, kept by the legend (declared first: it outlives the knob).
    std::unique_ptr<SG_GUI> record;
    std::unique_ptr<KALP_SG_KNOB> knob;

private:
    void post_to_parent(int id);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KALP_KNOB_SHOW)
};
