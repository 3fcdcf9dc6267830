// The shape editor's tool panel, as far as the main frame reaches it: the stored drawing tool, the
// 18 slot legends of the edited generator's slots, the transient message label and the preferences it is
// handed. The tools themselves come with the shape editor.
#pragma once

#include "KALP_KNOB_SHOW.h"
#include "KALP_SHAPE_PREVIEW_CONTAINER.h"
#include "posts/post_receivers.h"
#include "widgets/reorder_strip.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <vector>

class SG;
class fast_Bezier;

// The transient message over the tool panel; it fades out at 3 per second while fade_in is clear.
struct KALP_SG_EDITOR_PROPS_LABEL
{
    juce::String text;
    float visibility = 0.0f;
    uint8_t fade_in = 0;
};

class KALP_SG_EDITOR_PROPS : public juce::Component, public tessmar::editor::ToolPanelReceiver
{
public:
    static constexpr int kKnobs = 18;

    KALP_SG_EDITOR_PROPS(SG* sg, fast_Bezier* curves);
    ~KALP_SG_EDITOR_PROPS() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void handleCommandMessage(int id) override;

    // Enables the controls for the current generator and tool.
    void update_visible_elements();
    // Takes the pencil knobs into the pencil settings.
    void Update_SHAPE_DRAW(bool evaluate_controls);
    // Marks the stored tool's button pressed and tells the window (5012).
    void restore_from_clicked();

    // ---- what the engine's posts do to the tool panel ----
    // Binds the panel to a newly selected generator.
    void update_SG_Current(SG* sg) override;
    // Shows the generator's morph position and repaints the previews.
    void reset_SG_SHAPE_SELECT() override;
    // The tools' preferences come with the tools.
    void set_Preference(int index, bool on) override;
    void reset_tool() override;
    void mode_changed() override;
    void select_block_tool() override { handleCommandMessage(5012); }
    void take_knob_state(const SG_EDITOR_SGC_FOR_GUI_UPDATE& state) override;
    void show_message(const juce::String& text) override;

    SG* sg = nullptr; // not owned
    fast_Bezier* curves = nullptr;
    int32_t tool_index = 0;
    // The slot legends with their knobs, legend i for slot i; hidden until the panel shows them.
    std::array<std::unique_ptr<KALP_KNOB_SHOW>, kKnobs> knobs;
    std::unique_ptr<KALP_SG_EDITOR_PROPS_LABEL> message_label;
    float cover = 0.0f;
    // The shape manager: one preview per shape (slot = shape index), each a tile of the strip.
    tessmar::gui::KALP_ARRAY shape_strip;
    std::array<std::unique_ptr<KALP_SHAPE_PREVIEW_CONTAINER>, 10> previews;
    bool show_speeds = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KALP_SG_EDITOR_PROPS)
};
