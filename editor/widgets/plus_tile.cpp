/*
 * Draws and animates a round plus button and posts hover and presses to its parent. The
 * constructor and mouseEnter start the timer; timerCallback turns elapsed time into the arrival,
 * hover and bob values, and paint only reads them. Hover brightness rises and falls gradually,
 * while the bob restarts from zero on each entry.
 */
#include "plus_tile.h"

#include "gui/gui_clock.h"

#include <cmath>

namespace tessmar::gui
{

KALP_FX_LOAD::KALP_FX_LOAD()
    : last_tick(GuiClock::now_ms())
{
    // A cross 40 units wide and high with bars 6 thick, centred on (0, -1).
    const float points[][2] = { { 3, -21 }, { 3, -4 }, { 20, -4 }, { 20, 2 },   { 3, 2 },   { 3, 19 },
                                { -3, 19 }, { -3, 2 }, { -20, 2 }, { -20, -4 }, { -3, -4 }, { -3, -21 } };
    plus_sign.startNewSubPath(points[0][0], points[0][1]);
    for (size_t i = 1; i < std::size(points); ++i)
        plus_sign.lineTo(points[i][0], points[i][1]);
    plus_sign.closeSubPath();
    setOpaque(false);
    startTimer(timer_ms);
}

KALP_FX_LOAD::KALP_FX_LOAD(int, int)
    : KALP_FX_LOAD()
{
}

KALP_FX_LOAD::~KALP_FX_LOAD()
{
    stopTimer();
}

void KALP_FX_LOAD::post_to_parent(int id)
{
    if (auto* parent = getParentComponent())
        parent->postCommandMessage(id);
}

void KALP_FX_LOAD::mouseEnter(const juce::MouseEvent&)
{
    hovered = 1;
    bob_phase = 0.0f;
    bob_angle = 0.0f;
    // The timer may have been stopped for long, so the clock is reset before it restarts.
    // Otherwise a pause of 5 s would count as one step and bring the hover to full brightness at
    // once.
    last_tick = GuiClock::now_ms();
    startTimer(timer_ms);
    post_to_parent(id_enter_parent);
    post_to_parent(id_enter);
}

void KALP_FX_LOAD::mouseExit(const juce::MouseEvent&)
{
    hovered = 0;
    // The timer runs on until the hover has faded.
    post_to_parent(id_leave);
}

void KALP_FX_LOAD::mouseDown(const juce::MouseEvent& event)
{
    if (clickable == 0)
        return;
    post_to_parent(event.mods.isRightButtonDown() ? id_right_press : id_press);
}

bool KALP_FX_LOAD::hitTest(int x, int y)
{
    const float w = static_cast<float>(getWidth());
    const float h = static_cast<float>(getHeight());
    const float dx = static_cast<float>(x) - 0.73f * w;
    const float dy = static_cast<float>(y) - 0.5f * h;
    // The radius comes from the height, while paint sizes the disc from the width around the same
    // centre. The two agree when the width is 2.8125 times the height: at 90 x 32 both radii are
    // 12.
    return std::sqrt(dx * dx + dy * dy) < 0.375f * h;
}

void KALP_FX_LOAD::timerCallback()
{
    const uint32_t now = GuiClock::now_ms();
    // A disabled or hidden tile keeps its drawing; its clock follows so it does not jump later.
    if (!isEnabled() || !isVisible())
    {
        last_tick = now;
        return;
    }
    const float dt = static_cast<float>(now - last_tick) * 0.001f;
    last_tick = now;

    if (arrival < 1.0f)
    {
        // Starting from -0.2, the tile becomes visible after about 0.17 s and the climb ends after
        // about 1.04 s. paint only tests whether the value is above 0.
        arrival += arrival_rate * dt;
        if (arrival >= 1.0f)
        {
            arrival = 1.0f;
            stopTimer();
        }
        repaint();
    }
    if (hovered != 0)
    {
        if (hover < 1.0f)
            hover = std::min(1.0f, hover + hover_rise * dt);
    }
    else if (hover > 0.0f)
    {
        hover -= hover_fall * dt;
        if (hover <= 0.0f)
        {
            hover = 0.0f;
            stopTimer();
        }
    }
    else
    {
        // Neither hovered nor fading, so the bob stands still; an arrival step has already asked
        // for its repaint.
        return;
    }
    bob_phase += bob_rate * dt;
    if (bob_phase >= 1.0f)
        bob_phase -= 1.0f;
    // The power keeps both ends of the cycle at 0 and a full turn, so the loop joins up, but runs
    // ahead in between: phase 0.5 gives 0.54 of a turn.
    bob_angle = std::pow(bob_phase, 0.88f) * juce::MathConstants<float>::twoPi;
    repaint();
}

void KALP_FX_LOAD::paint(juce::Graphics& g)
{
    const float w = static_cast<float>(getWidth());
    const float h = static_cast<float>(getHeight());
    if (w < 1.0f || h < 1.0f || arrival <= 0.0f)
        return;
    const float u = w / 3.0f;
    const float d = 0.8f * u;
    const float r = d * 0.5f;
    const float x = 0.73f * w - r;
    // Multiplying by hovered puts the disc back at its resting height as soon as the pointer
    // leaves, though the brightness is still fading. At width 90 the swing is 1.2 pixels each way.
    const float y = 0.5f * h - r + u * std::sin(bob_angle) * static_cast<float>(hovered) * 0.04f;
    const float t = 0.45f + 0.55f * hover;

    g.setColour(juce::Colours::darkgrey.interpolatedWith(juce::Colours::lightgrey, t));
    g.fillEllipse(x, y, d, d);
    g.setColour(juce::Colours::lightgrey.withAlpha(t));
    g.drawEllipse(x, y, d, d, 0.3f);

    // The 40-unit cross spans two thirds of the disc, 16 pixels on a 24-pixel disc, and follows
    // its centre through the bob.
    const auto place = juce::AffineTransform::scale(d / 60.0f).translated(x + r, y + r);
    g.setColour(juce::Colours::black.withAlpha(static_cast<juce::uint8>(128)));
    g.fillPath(plus_sign, place);
    g.strokePath(plus_sign, juce::PathStrokeType(0.5f), place);
}

} // namespace tessmar::gui
