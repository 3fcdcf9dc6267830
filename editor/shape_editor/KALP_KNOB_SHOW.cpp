/*
 * Draws one slot's legend above its knob and relays what happens on either to the parent as
 * command ids. When the knob reports a change, handleCommandMessage copies the value out of record
 * and posts the id given at construction. Entering or pressing the legend posts its id directly.
 * The parent gets only a number, so value and toggled are stored before the post for it to read.
 */
#include "KALP_KNOB_SHOW.h"

#include "gui/fonts.h"

#include <iterator>

namespace
{
constexpr const char* kLegends[] = { "In",     "Up", "Down", "Inertia", "MORPH", "Rate", "Sync",  "REC",  "Retrig",
                                     "Resync", "A",  "D",    "S",       "R",     "Trig", "Other", "Proc", "Mixer" };
constexpr int kMorphSlot = 4;
constexpr int kMixerSlot = 17;
constexpr int kFirstInnerDiscSlot = 15;
} // namespace

KALP_KNOB_SHOW::KALP_KNOB_SHOW(int value_id, int click_id, int release_id, int slot_)
    : value_command_id(value_id)
    , click_command_id(click_id)
    , release_command_id(release_id)
    , slot(slot_)
    , record(std::make_unique<SG_GUI>())
    , knob(std::make_unique<KALP_SG_KNOB>())
{
    // The mixer is bipolar around its middle; the last three slots' knobs carry the inner disc and
    // MORPH has its own arc colour.
    if (slot == kMixerSlot)
    {
        record->kind = 1;
        record->default_value = 0.5f;
    }
    knob->record = record.get();
    knob->inner_disc = slot >= kFirstInnerDiscSlot && slot <= kMixerSlot;
    if (slot == kMorphSlot)
    {
        knob->custom_colour_on = true;
        knob->custom_colour = KALP_SG_KNOB::arc_colour;
    }
    addAndMakeVisible(knob.get());
}

KALP_KNOB_SHOW::~KALP_KNOB_SHOW() = default;

const char* KALP_KNOB_SHOW::legend(int slot) noexcept
{
    // paint relies on the range check too: a slot outside the table draws an empty legend.
    return slot >= 0 && slot < static_cast<int>(std::size(kLegends)) ? kLegends[slot] : "";
}

void KALP_KNOB_SHOW::post_to_parent(int id)
{
    // The id is posted, not handled inside the call, so the parent reacts after the current mouse
    // or knob event has returned. Without a parent it is dropped.
    if (auto* parent = getParentComponent())
        parent->postCommandMessage(id);
}

void KALP_KNOB_SHOW::mouseEnter(const juce::MouseEvent&)
{
    post_to_parent(id_enter);
}

void KALP_KNOB_SHOW::mouseDown(const juce::MouseEvent&)
{
    if (press_ignore != 0)
        return;
    toggled = toggled != 0 ? 0 : 1;
    post_to_parent(click_command_id);
}

void KALP_KNOB_SHOW::paint(juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    if (w < 1 || h < 1)
        return;
    const auto wf = static_cast<float>(w);
    const auto hf = static_cast<float>(h);
    const int font_height = juce::roundToInt(wf / 4.0f);
    g.setColour(juce::Colours::white.withAlpha(static_cast<juce::uint8>(0x66)));
    // A width of 1 rounds to a height of 0, which 0.1 replaces.
    g.setFont(tessmar::gui::font("Tahoma", font_height < 1 ? 0.1f : static_cast<float>(font_height)));
    // MORPH sits lower, closer to its larger knob.
    const float top = slot == kMorphSlot ? 0.11f * hf : 0.0f;
    g.drawText(juce::translate(legend(slot)), 0, juce::roundToInt(top), w, juce::roundToInt(0.3f * hf),
               juce::Justification::centred, true);
}

void KALP_KNOB_SHOW::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    if (w < 1 || h < 1 || knob == nullptr)
        return;
    const auto hf = static_cast<float>(h);
    // With h = 100 the side is 82. Centred, the knob spans 9 to 91, and the shift of 19 moves it
    // to 28 to 110, clear of most of the legend's 30 pixels.
    const int side = juce::roundToInt(0.82f * hf);
    knob->setBounds(juce::Rectangle<int>(side, side)
                        .withCentre(getLocalBounds().getCentre())
                        .translated(0, juce::roundToInt(0.19f * hf)));
}

void KALP_KNOB_SHOW::handleCommandMessage(int message)
{
    if (message == KALP_SG_KNOB::message_changed)
    {
        value = record->value;
        post_to_parent(value_command_id);
    }
    else if (message == KALP_SG_KNOB::message_gesture_end)
    {
        post_to_parent(release_command_id);
    }
}
