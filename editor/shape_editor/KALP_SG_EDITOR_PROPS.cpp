/*
 * Keeps eighteen hidden slot legends in step with knob snapshots and passes tool changes to the
 * parent component as a command message. A snapshot is compared with the values cached in the
 * legends, so the panel repaints only after a difference. The generator and curve pointers are
 * stored without being owned.
 */
#include "KALP_SG_EDITOR_PROPS.h"

#include "SG_Process_Context.h"

#include "SG.h"

KALP_SG_EDITOR_PROPS::KALP_SG_EDITOR_PROPS(SG* sg_, fast_Bezier* curves_)
    : sg(sg_)
    , curves(curves_)
    , message_label(std::make_unique<KALP_SG_EDITOR_PROPS_LABEL>())
{
    for (int i = 0; i < kKnobs; ++i)
    {
        auto& legend = knobs[static_cast<size_t>(i)];
        // Slot i is recoverable from a command id by subtracting its base, so the three id ranges
        // must each stay contiguous.
        legend = std::make_unique<KALP_KNOB_SHOW>(KALP_KNOB_SHOW::value_id_base + i, KALP_KNOB_SHOW::click_id_base + i,
                                                  KALP_KNOB_SHOW::release_id_base + i, i);
        addChildComponent(legend.get());
    }
}

KALP_SG_EDITOR_PROPS::~KALP_SG_EDITOR_PROPS() = default;

void KALP_SG_EDITOR_PROPS::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xff181b20));
}

void KALP_SG_EDITOR_PROPS::resized() {}

// The tools, their controls and their commands come with the shape editor's tool panel.
void KALP_SG_EDITOR_PROPS::handleCommandMessage(int) {}

void KALP_SG_EDITOR_PROPS::set_Preference(int, bool) {}

void KALP_SG_EDITOR_PROPS::update_visible_elements() {}

void KALP_SG_EDITOR_PROPS::Update_SHAPE_DRAW(bool) {}

void KALP_SG_EDITOR_PROPS::restore_from_clicked()
{
    // The message is delivered later from the message loop, and without a parent it is dropped.
    if (auto* parent = getParentComponent())
        parent->postCommandMessage(5012);
}

void KALP_SG_EDITOR_PROPS::update_SG_Current(SG* sg_)
{
    sg = sg_;
}

void KALP_SG_EDITOR_PROPS::reset_SG_SHAPE_SELECT() {}

void KALP_SG_EDITOR_PROPS::reset_tool()
{
    tool_index = 0;
    restore_from_clicked();
    repaint();
}

void KALP_SG_EDITOR_PROPS::mode_changed()
{
    update_visible_elements();
    Update_SHAPE_DRAW(false);
    resized();
    repaint();
}

void KALP_SG_EDITOR_PROPS::take_knob_state(const SG_EDITOR_SGC_FOR_GUI_UPDATE& state)
{
    const bool has_mix = state.store_present != 0;
    bool changed = false;
    for (int i = 0; i < kKnobs; ++i)
    {
        // The MORPH knob shows the mix position while the generator has a mix shape.
        if (i == SGC_MORPH && has_mix)
            continue;
        auto& legend = *knobs[static_cast<size_t>(i)];
        auto& knob = *legend.knob;
        const float value = state.slot_values[i];
        const float second = state.slot_display_values[i];
        // A knob being dragged keeps the user's value; its second value below is still taken, as
        // it does not depend on the drag.
        if (!knob.is_dragged() && value != legend.value)
        {
            legend.value = knob.value = knob.displayed = value;
            changed = true;
        }
        if (second != legend.second_value)
        {
            legend.second_value = knob.second_value = second;
            changed = true;
        }
    }
    if (changed)
        repaint();
}

void KALP_SG_EDITOR_PROPS::show_message(const juce::String& text)
{
    if (message_label == nullptr)
        return;
    message_label->text = text;
    // At the label's fade of 3 per second, 4.0 takes about 1.3 seconds to reach zero.
    message_label->visibility = 4.0f;
    message_label->fade_in = 0;
}
