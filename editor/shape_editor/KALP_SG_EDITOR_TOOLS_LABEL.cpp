/*
 * Draws the caption strip and runs its fade. Each tick turns the clock time since the last one
 * into a change of visibility, and paint uses visibility as the opacity of the text. The
 * background, hatching and frames are drawn even when the caption has faded out.
 */
#include "shape_editor/KALP_SG_EDITOR_TOOLS_LABEL.h"

#include "gui/fonts.h"
#include "gui/gui_clock.h"

#include <cmath>

KALP_SG_EDITOR_TOOLS_LABEL::KALP_SG_EDITOR_TOOLS_LABEL()
    : last_tick(tessmar::gui::GuiClock::now_ms())
{
    startTimer(timer_ms);
}

KALP_SG_EDITOR_TOOLS_LABEL::~KALP_SG_EDITOR_TOOLS_LABEL()
{
    stopTimer();
}

void KALP_SG_EDITOR_TOOLS_LABEL::timerCallback()
{
    const uint32_t now = tessmar::gui::GuiClock::now_ms();
    // Hidden or disabled, only the clock is followed, so that showing the strip again starts from a
    // short step.
    if (!isEnabled() || !isVisible())
    {
        last_tick = now;
        return;
    }
    // The unsigned difference stays right when the millisecond count wraps. A 30 ms step gives
    // 0.03 s, so visibility gains 0.15 or loses 0.09, about 0.2 s for a full rise and 0.33 s for a
    // full fall.
    const float dt = static_cast<float>(now - last_tick) * 0.001f;
    last_tick = now;
    if (fade_in != 0)
    {
        if (visibility < 1.0f)
        {
            visibility = juce::jlimit(0.0f, 1.0f, visibility + 5.0f * dt);
            repaint();
        }
    }
    else if (visibility > 0.0f)
    {
        visibility -= 3.0f * dt;
        repaint();
    }
}

void KALP_SG_EDITOR_TOOLS_LABEL::paint(juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    if (w <= 0 || h <= 0)
        return;
    g.fillAll(juce::Colour(0x26ff0000u));
    g.setColour(juce::Colours::black);
    g.drawRect(1, 1, w - 2, h - 2, 2);
    if (visibility > 0.0f)
    {
        // Half opacity gives 127.5, which lround takes to 128; the test above keeps a value just
        // below 0 out of this conversion.
        const auto alpha = visibility >= 1.0f ? 0xff : static_cast<int>(std::lround(255.0f * visibility));
        g.setColour(juce::Colours::white.withAlpha(static_cast<juce::uint8>(alpha)));
        g.setFont(tessmar::gui::font("Tahoma", static_cast<float>(juce::roundToInt(0.43f * static_cast<float>(h)))));
        g.drawText(text, 0, 0, w, h, juce::Justification::centred, true);
    }
    // The hatching lies over the caption.
    g.setColour(juce::Colour(0x0fff0000u));
    if (h - 4 > 2)
        for (int x = 0; x < w; x += 2)
            g.drawVerticalLine(x, 2.0f, static_cast<float>(h - 4));
    g.setColour(juce::Colours::black);
    g.drawRect(0, 0, w, h, 2);
}
