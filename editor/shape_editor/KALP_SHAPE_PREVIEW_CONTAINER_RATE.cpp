/*
 * Holds one number, the speed, and routes changes to it through set_CURRENT_SHAPE_SPEED: arrow
 * commands arrive in handleCommandMessage, typed text in labelTextChanged, and both end there with
 * a notification. That method limits the number, rewrites the label and picks its colours.
 * Painting wraps around the child label: paint draws the outlined word that shows through it at
 * speed 1, and paintOverChildren draws the small x on top of it. A timer notices that the label's
 * editor has opened and switches to the editing colours.
 */
#include "KALP_SHAPE_PREVIEW_CONTAINER_RATE.h"

#include "gui/fonts.h"

#include <algorithm>
#include <cmath>

namespace
{

float clamped_size(float size)
{
    return std::clamp(size, 0.1f, 10000.0f);
}

juce::Font tahoma(float size, int style = juce::Font::plain)
{
    return tessmar::gui::font("Tahoma", clamped_size(size), style);
}

} // namespace

KALP_SHAPE_PREVIEW_CONTAINER_RATE::KALP_SHAPE_PREVIEW_CONTAINER_RATE()
{
    label = std::make_unique<juce::Label>("Shape_Speed_Label", "1");
    addAndMakeVisible(label.get());
    label->setFont(tahoma(15.0f, juce::Font::bold));
    label->setJustificationType(juce::Justification::centred);
    // Losing focus keeps the typed text instead of discarding it, because the last argument is
    // false.
    label->setEditable(false, true, false);
    apply_look(Look::shown);
    label->addListener(this);
    left_arrow = std::make_unique<tessmar::gui::KALP_SG_SELECTOR_ARROW>(false, 0);
    right_arrow = std::make_unique<tessmar::gui::KALP_SG_SELECTOR_ARROW>(true, 0);
    addAndMakeVisible(left_arrow.get());
    addAndMakeVisible(right_arrow.get());
    // Speed 1 replaces the shown look set above with the hidden one, so that the painted word is
    // visible from the start.
    set_CURRENT_SHAPE_SPEED(1.0f, false);
    editing_look = false;
    startTimer(timer_ms);
}

KALP_SHAPE_PREVIEW_CONTAINER_RATE::~KALP_SHAPE_PREVIEW_CONTAINER_RATE()
{
    stopTimer();
    // Members are destroyed after this body, so the label still exists here.
    label->removeListener(this);
}

// The hidden look makes the label transparent instead of invisible, so it still receives the
// double click that opens the editor. Hidden is tested first in the nested choices, then editing;
// the last value is for the shown look.
void KALP_SHAPE_PREVIEW_CONTAINER_RATE::apply_look(Look look)
{
    const juce::Colour none(0x00000000);
    const juce::Colour black(0xff000000);
    const bool hidden = look == Look::hidden;
    const bool editing = look == Look::editing;
    label->setColour(juce::Label::backgroundColourId, hidden ? none : editing ? black : juce::Colour(0xbfffff00));
    label->setColour(juce::Label::textColourId, hidden ? none : black);
    label->setColour(juce::Label::outlineColourId, hidden ? none : black);
    label->setColour(juce::TextEditor::textColourId, hidden ? none : editing ? juce::Colours::white : black);
    label->setColour(juce::TextEditor::backgroundColourId, hidden ? none : black);
    label->setColour(juce::TextEditor::highlightColourId, hidden    ? none
                                                          : editing ? juce::Colours::white
                                                                    : juce::Colour(0xff0000ff));
}

void KALP_SHAPE_PREVIEW_CONTAINER_RATE::set_CURRENT_SHAPE_SPEED(float value, bool notify)
{
    // Text such as "nan" or "inf" parses as a number; it counts as no speed at all.
    speed = std::isfinite(value) ? std::clamp(value, min_speed, max_speed) : min_speed;
    repaint();
    if (notify)
        if (auto* parent = getParentComponent())
            parent->postCommandMessage(id_speed_changed);
    // A notification here would reach labelTextChanged, which calls back with notify set, so even
    // a silent change would be posted.
    label->setText(juce::String(static_cast<double>(speed)), juce::dontSendNotification);
    apply_look(speed > 1.0f ? Look::shown : Look::hidden);
    label->setVisible(true);
}

// The setter applies the limits: previous at 1.5 asks for 0.5 and gives 1, next at 999.5 gives
// 1000.
void KALP_SHAPE_PREVIEW_CONTAINER_RATE::handleCommandMessage(int id)
{
    if (id == tessmar::gui::KALP_SG_SELECTOR::id_previous)
        set_CURRENT_SHAPE_SPEED(speed - 1.0f, true);
    else if (id == tessmar::gui::KALP_SG_SELECTOR::id_next)
        set_CURRENT_SHAPE_SPEED(speed + 1.0f, true);
}

// Text that does not start with a number reads as 0 and so becomes speed 1; the setter then
// replaces the typed text with the speed in use.
void KALP_SHAPE_PREVIEW_CONTAINER_RATE::labelTextChanged(juce::Label* changed)
{
    if (changed == label.get())
        set_CURRENT_SHAPE_SPEED(static_cast<float>(label->getText().getDoubleValue()), true);
}

void KALP_SHAPE_PREVIEW_CONTAINER_RATE::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    if (w < 1 || h < 1)
        return;
    const auto fw = static_cast<float>(w);
    // At a width of 150 the left arrow covers 0 to 28, the label 28 to 117 and the right arrow 122
    // to 150, which leaves a small gap before the right arrow.
    label->setBounds(juce::roundToInt(0.1867f * fw), 0, juce::roundToInt(0.5933f * fw), h);
    left_arrow->setBounds(0, 0, juce::roundToInt(0.1867f * fw), h);
    right_arrow->setBounds(juce::roundToInt(0.8133f * fw), 0, juce::roundToInt(0.1867f * fw), h);
    const int size = juce::roundToInt(0.93f * static_cast<float>(h));
    // This plain font, sized from the height, replaces the bold one from the constructor.
    label->setFont(tahoma(size < 1 ? 0.1f : static_cast<float>(size)));
}

void KALP_SHAPE_PREVIEW_CONTAINER_RATE::paint(juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    if (w < 1 || h < 1)
        return;
    // The timer stops itself while hidden; being painted means shown again.
    if (!isTimerRunning())
        startTimer(timer_ms);
    if (speed > 1.0f || label->isBeingEdited())
        return;
    const auto text = juce::translate("RATE");
    // A height of 21 gives a margin of 3, a text height of 15 and a font height of 13.5.
    const int t = h / 7;
    const int th = std::max(h - 2 * t, 0);
    g.setFont(tahoma(0.9f * static_cast<float>(th)));
    const auto just = juce::Justification::centredTop;
    // Four black copies, shifted one pixel diagonally, form the outline; the grey text must come
    // last to lie on top of them.
    g.setColour(juce::Colours::black);
    g.drawText(text, -1, t - 1, w, th, just, false);
    g.drawText(text, 1, t - 1, w, th, just, false);
    g.drawText(text, 1, t + 1, w, th, just, false);
    g.drawText(text, -1, t + 1, w, th, just, false);
    g.setColour(juce::Colour(0xffd3d3d3));
    g.drawText(text, 0, t, w, th, just, false);
}

void KALP_SHAPE_PREVIEW_CONTAINER_RATE::paintOverChildren(juce::Graphics& g)
{
    if (getWidth() < 1 || getHeight() < 1 || label->isBeingEdited())
        return;
    if (!(speed > 1.0f && speed < 100.0f && speed == std::floor(speed)))
        return;
    const auto b = label->getBounds();
    // A centred number with two digits starts further left, so the x moves left too: at a label
    // height of 20 it is shifted by 5 pixels instead of 6.
    const int f = speed < 10.0f ? 33 : 26;
    g.setColour(juce::Colours::black);
    g.setFont(tahoma(0.9f * static_cast<float>(b.getHeight())));
    g.drawText(juce::translate("x"), b.getX() + (b.getHeight() * f) / 100, b.getY(), b.getWidth(), b.getHeight(),
               juce::Justification::centredLeft, false);
}

void KALP_SHAPE_PREVIEW_CONTAINER_RATE::timerCallback()
{
    if (!isEnabled() || !isVisible())
    {
        stopTimer();
        return;
    }
    const bool edited = label->isBeingEdited();
    // The flag lets the colours be applied once per edit instead of on each tick.
    if (edited && !editing_look)
    {
        editing_look = true;
        apply_look(Look::editing);
    }
    else if (!edited && editing_look)
        editing_look = false;
}
