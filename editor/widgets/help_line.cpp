/*
 * Shows help texts that fade in, crossfade and fade out, and draws a round question-mark switch.
 * set_Current_Help only stores texts and sets what the fades should move towards; timerCallback
 * advances the fades by the elapsed time, and paint reads them without changing them. The line's
 * timer runs for its whole life and repaints when a fade has moved, so a new text or a click needs
 * no repaint of its own.
 */
#include "widgets/help_line.h"

#include "gui/fonts.h"
#include "gui/gui_clock.h"
#include "clamp01.h"

#include <algorithm>
#include <cmath>

namespace tessmar::gui
{

namespace
{

// Alpha 0..1 as a byte, rounded.
juce::uint8 alpha_byte(float a)
{
    return static_cast<juce::uint8>(std::lround(clamp01_finite_or(a, 0.0f) * 255.0f));
}

} // namespace

KALP_HELP::KALP_HELP()
{
    startTimer(10);
}

KALP_HELP::~KALP_HELP()
{
    stopTimer();
}

void KALP_HELP::set_Current_Help(juce::String text, int index)
{
    if (help_on == 0 && always_listening == 0)
        return;
    // An item hovered again after a pause is shown again, even with the same index.
    if (index != -1 && last_index == -1)
        shown_index = -1;
    // Index -1 clears only text_active and keeps both texts, so there is still something to draw
    // while they fade out. Repeating the shown index changes nothing, so a different text under
    // the same index is not taken up during one hover.
    if (index == -1)
        text_active = 0;
    else if (index != shown_index)
    {
        shown_index = index;
        juce::String copy = text;
        // The length is counted in characters, not bytes: "Cut" becomes "Cut.", while "On" and
        // "Cut." stay as they are.
        if (always_listening == 0 && juce::CharPointer_UTF8(copy.toRawUTF8()).length() >= 3 && !copy.endsWith("."))
            copy += juce::translate(".");
        previous_text = current_text;
        current_text = copy;
        crossfade = 1.0f;
        text_active = 1;
    }
    last_index = index;
}

void KALP_HELP::mouseDown(const juce::MouseEvent&)
{
    if (always_listening != 0)
        text_enabled = text_enabled != 0 ? 0 : 1;
}

void KALP_HELP::timerCallback()
{
    const uint32_t now = GuiClock::now_ms();
    // The unsigned difference stays right when the millisecond count wraps. Steps scale with dt,
    // so uneven ticks do not alter the speeds: a full crossfade takes about 0.2 s, a text fade 0.5
    // s and the icon 1.5 s.
    const float dt = static_cast<float>(now - last_tick) * 0.001f;
    last_tick = now;

    bool changed = false;
    if (crossfade > 0.0f)
    {
        crossfade = clamp01_finite_or(crossfade - 4.9f * dt, 0.0f);
        changed = true;
    }
    if (icon_fade < 1.0f)
    {
        icon_fade = std::min(icon_fade + 0.65f * dt, 1.0f);
        changed = true;
    }
    if (text_active != 0 && text_enabled != 0)
    {
        if (text_fade < 1.0f)
        {
            text_fade = clamp01_finite_or(text_fade + 2.0f * dt, 0.0f);
            changed = true;
        }
    }
    else if (text_fade > 0.0f)
    {
        text_fade = clamp01_finite_or(text_fade - 2.0f * dt, 0.0f);
        changed = true;
    }
    // Nothing moved: the frame would be the same.
    if (changed)
        repaint();
}

void KALP_HELP::paint(juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    if (w < 1 || h < 1)
        return;
    const auto hf = static_cast<float>(h);
    g.fillAll(juce::Colours::black);

    if (always_listening == 0)
    {
        const float f = clamp01_finite_or(icon_fade, 0.0f);
        const float t = help_on != 0 ? 0.15f : 0.035f;
        // Despite its name, at_rest holds at the start of the animation. At 0.65 a second the icon
        // stays white for about 0.23 s with help on, or 0.05 s with it off, then turns grey and
        // fades out completely at f = 1.
        const bool at_rest = f <= t;

        const auto icon_colour =
            at_rest ? juce::Colours::white
                    : juce::Colour(0xff949494).withMultipliedBrightness(0.9f).withAlpha(alpha_byte(1.0f - f));
        g.setColour(icon_colour);
        g.setFont(gui::font("Arial", hf));
        g.drawText(juce::translate("?"), juce::Rectangle<int>(static_cast<int>(0.12f * hf), 0, h, h),
                   juce::Justification::centred, true);

        const auto x0 = static_cast<float>(static_cast<int>(0.1f * hf));
        const auto ring = [&](float r, float line_width)
        { g.drawEllipse(x0 - r, -r, 2.0f * r + static_cast<float>(h), 2.0f * r + static_cast<float>(h), line_width); };
        g.setColour(at_rest ? juce::Colours::white
                            : juce::Colour(0x949494u).withAlpha(alpha_byte(1.0f - std::sqrt(f))));
        ring((0.5f + 0.3f * f) * 0.26f * hf, 0.17321429f * hf);

        // The second ring's strength rises to 1 near f = 0.58, then drops with the eighth power: f
        // = 0.82 gives a of about 2 and 0.5^8 = 0.004, and f = 1 gives 0.
        float a = 3.0f * f * f;
        if (a > 1.0f)
            a = std::pow(std::max(0.0f, 1.5f - 0.5f * a), 8.0f);
        g.setColour(juce::Colour(0x949494u).withAlpha(alpha_byte(0.5f * a)));
        ring((0.1f + 1.6f * f) * 0.25f * hf, 0.17321429f * hf * (1.0f - 0.99f * f));

        g.setColour(juce::Colours::darkgrey);
        g.fillRect(0, 0, 1, h);
    }

    g.setFont(gui::font(always_listening == 0 ? "Tahoma" : "Arial Narrow", 0.34f * hf));
    const float fade = clamp01_finite_or(text_fade, 0.0f);
    const float cross = clamp01_finite_or(crossfade, 0.0f);
    const auto draw_text = [&](const juce::String& text, float alpha)
    {
        g.setColour(juce::Colours::white.withAlpha(alpha_byte(alpha)));
        g.drawFittedText(text, 0, 0, w, h, juce::Justification::centred, 2);
    };
    if (cross <= 0.0f)
        draw_text(current_text, fade);
    else
    {
        // The two alphas add up to fade: with cross at 0.25 the new text gets 0.75 of it and the
        // old one 0.25.
        draw_text(current_text, fade * (1.0f - cross));
        draw_text(previous_text, fade * cross);
    }
}

KALP_HELP_SHOW::KALP_HELP_SHOW()
    : BarSwitch({ id_enter, id_leave, id_help_on, id_help_off })
{
}

KALP_HELP_SHOW::~KALP_HELP_SHOW() = default;

void KALP_HELP_SHOW::paint(juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    if (w < 1 || h < 1)
        return;
    const auto wf = static_cast<float>(w);
    // paint_background fills the whole switch, so it has to run before the symbol is drawn. The
    // colour it returns serves both the glyph and the ring.
    g.setColour(paint_background(g));
    g.setFont(gui::font("Tahoma", 0.5482143f * wf));
    g.drawText(juce::translate("?"), 0, 0, w, h, juce::Justification::centred, true);
    g.drawEllipse(0.16071428f * wf, 0.16071428f * wf, 0.66071427f * wf, 0.66071427f * wf, 0.08392857f * wf);
}

} // namespace tessmar::gui
