// What moves over a curve display on every paint, drawn straight onto the paint context after the
// composite: the meter bar with its readout, the edit icon under the mouse, the visualiser traces,
// the playhead and start marker, and the trail points of the modulated position.
#include "KALP_FINAL_FX_PANEL.h"
#include "element_kinds.h"
#include "element_props.h"
#include "gui/fonts.h"
#include "panel_draw.h"
#include "panel_titles.h"
#include "pixel_math.h"

#include "KALP_SHAPE_Short.h"

#include <algorithm>
#include <cmath>

using tessmar::panel::ElementType;
namespace layout = tessmar::panel::layout;

namespace tessmar::panel
{

bool label_has(const FFX_Element& e, const char* tag)
{
    const auto label = juce::String::fromUTF8(e.label, static_cast<int>(strnlen(e.label, sizeof(e.label))));
    return label.containsIgnoreCase(tag);
}

bool element_tag(FFX_Element& e, int position, const char* tag)
{
    int& cached = e.props[position];
    if (cached == -2)
        cached = label_has(e, tag) ? 1 : 0;
    return cached == 1;
}

juce::String readout_text(float value)
{
    return (value > 0.0f ? "+" : "") + juce::String(value, 5) + " dB";
}

} // namespace tessmar::panel

namespace
{

void vertical(juce::Graphics& g, float x, float top, float height, float width)
{
    g.fillRect(juce::Rectangle<float>(x - width / 2.0f, top, width, height));
}

void horizontal(juce::Graphics& g, float y, float left, float length, float width)
{
    g.fillRect(juce::Rectangle<float>(left, y - width / 2.0f, length, width));
}

} // namespace

void KALP_FINAL_FX_PANEL::draw_display_overlays(juce::Graphics& g, size_t index, FFX_Element& e)
{
    using namespace tessmar::panel;
    const juce::Rectangle<float> px = element_pixels(e);
    const float X = px.getX(), Y = px.getY(), Wpx = px.getWidth(), Hpx = px.getHeight();
    // Traces and playheads stop while the host's transport says so.
    const bool moving = engine.Host_Running || !engine.Transport_Flag;
    const float* L = e.params;

    if (L[layout::meter_alpha] > 0.0f && drawable(L[layout::meter_corner], 1.0e3f) &&
        drawable(L[layout::meter_width], 1.0e3f) && drawable(L[layout::meter_position], 1.0e3f) &&
        drawable(e.follow, 1.0e3f))
    {
        const bool bipolar = element_tag(e, prop::is_bipolar, ":ISBIPOLAR:");
        const bool this_one = element_tag(e, prop::is_this_one, ":ISTHISONE1:");
        const float bx = X + Wpx * (L[layout::meter_position] * 1.4f - 0.2f);
        const float bw = Wpx * (L[layout::meter_width] + 0.0001f);
        const float corner = L[layout::meter_corner] * bw * 0.5f;
        const float v = e.follow;
        const float ly = Y + Hpx - Hpx * v;
        g.setColour(with_alpha(element_colour(e, 5), std::min(1.0f, L[layout::meter_alpha])));
        if (!bipolar && (v > 0.001f || this_one))
            g.fillRoundedRectangle(juce::Rectangle<float>::leftTopRightBottom(bx, ly, bx + bw, Y + Hpx), corner);
        const float middle = Y + Hpx / 2.0f;
        if (bipolar && (std::abs(v - 0.5f) > 0.001f || this_one))
            g.fillRoundedRectangle(
                juce::Rectangle<float>::leftTopRightBottom(bx, std::min(middle, ly), bx + bw, std::max(middle, ly)),
                corner);
        if (this_one && bw > 0.0f && bw < 4096.0f)
        {
            const float th = 0.9f * bw;
            g.setFont(tessmar::gui::font("Tahoma", std::max(0.1f, 0.72f * bw)));
            g.setColour((engine.Engine_Value_Rose ? juce::Colours::lightblue : juce::Colours::pink)
                            .withAlpha(static_cast<juce::uint8>(0xCC)));
            const float left = bx + bw + (bipolar ? 0.43f : 0.37f) * bw;
            g.drawText(readout_text(engine.Engine_Value), juce::Rectangle<float>(left, ly - 0.53f * th, 3.7f * bw, th),
                       juce::Justification::centredRight, false);
            const float tick_end = bx + bw + bw / 2.0f;
            g.setColour(bipolar ? juce::Colours::grey : juce::Colours::white.withAlpha(static_cast<juce::uint8>(0xCC)));
            horizontal(g, ly, bx + bw + 1.0f, tick_end - (bx + bw + 1.0f), 1.0f);
            if (bipolar)
            {
                vertical(g, tick_end, ly - 0.34f * th, 0.68f * th, 1.0f);
                horizontal(g, ly - 0.34f * th, tick_end, 0.17f * th, 1.0f);
                horizontal(g, ly + 0.34f * th, tick_end, 0.17f * th, 1.0f);
            }
        }
    }

    const bool editable = FFX_PROPS_ALLOW_EDIT(&e);
    const float hover = fades.Display_Hover_Fade;
    if (editable && static_cast<int32_t>(index) == displays.Display_Hover_Element && hover > 0.0f)
    {
        const juce::Rectangle<int> whole(saturating_round(X), saturating_round(Y), saturating_round(Wpx),
                                         saturating_round(Hpx));
        g.setColour(with_alpha(juce::Colours::white, 0.028f * hover));
        if (element_tag(e, prop::is_dyna, ":ISDYNA:"))
            g.fillRect(whole.withTrimmedLeft(whole.getWidth() / 2).withHeight(whole.getHeight() / 2));
        else
            g.fillRect(whole);
        const float s = std::max(0.05f * Hpx, 0.023f * static_cast<float>(getHeight()));
        const juce::Rectangle<float> icon(X + 0.2f * s, Y + Hpx / 2.0f - s / 2.0f, s, s);
        g.setColour(with_alpha(juce::Colours::white, 0.127f * hover + 0.2f));
        g.fillRoundedRectangle(icon, 0.07f * s);
        g.setColour(with_alpha(juce::Colours::white, 0.25f * hover + 0.25f + 0.5f * fades.Display_Menu_Button_Fade));
        for (const float dy : { -0.23f * s, 0.0f, 0.23f * s })
            horizontal(g, icon.getCentreY() + dy, icon.getX() + 0.127f * s, s - 2.0f * 0.127f * s, 0.1f * s);
    }

    if (engine.Engine_Alive && moving)
        for (size_t k = 0; k < 2; ++k)
        {
            const juce::Image& image = visualiser.Visual_Slot_Image[k];
            if (visualiser.Visual_Output_Element[k] != static_cast<int32_t>(index) || !image.isValid())
                continue;
            const juce::Rectangle<int> area(saturating_round(X), saturating_round(Y), saturating_round(Wpx),
                                            saturating_round(Hpx));
            const float written = visualiser.Visual_Trace[k].previous_x;
            const int p = written >= 0.0f && written < 1.0e6f ? static_cast<int>(written) : -1;
            const int n = area.getWidth();
            if (p < 0 || n - p < 0)
                continue;
            const juce::Graphics::ScopedSaveState keep(g);
            g.reduceClipRegion(area.withTrimmedLeft(2));
            // The image is a ring whose next write goes to column p: its newest column ends at the
            // display's right edge.
            const float f = visualiser.Visual_Slot_Fade[k];
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                {
                    g.setOpacity(dx != 0 && dy != 0 ? 0.707f * f : f);
                    if (p > 0)
                        g.drawImage(image, area.getX() + n - p + dx, area.getY() + dy, p, image.getHeight(), 0, 0, p,
                                    image.getHeight());
                    if (n - p > 0)
                        g.drawImage(image, area.getX() + dx, area.getY() + dy, n - p, image.getHeight(), p, 0, n - p,
                                    image.getHeight());
                }
            g.setOpacity(1.0f);
        }

    if (!editable || FFX_PROPS_NOCURVEDRAW(&e))
        return;
    const KALP_SHAPE_Short* shape = model.FFX_Short_Shape[index];
    const float ST = shape != nullptr ? shape->ST : 0.0f;
    const float SP = shape != nullptr ? shape->SP : 1.0f;
    const float m = std::clamp(ST < 0.0f ? ST + 1.0f : ST, 0.0f, 1.0f);
    float q = 0.0f;
    if (e.type == ElementType::curve_follow)
    {
        const float t = SP * e.knob;
        q = e.knob == 1.0f && m == 0.0f ? 1.0f : t - std::floor(t);
    }
    else
        q = std::clamp(e.knob, 0.0f, 1.0f);
    const float lw = std::max(1.0f, Wpx * 0.0007f * 2.8f);
    g.setColour(element_colour(e, 6));
    if (moving && std::isfinite(q))
    {
        vertical(g, X + q * Wpx, Y, Hpx, lw);
        if (e.type == ElementType::curve_follow && drawable(e.output, 1.0e3f))
            horizontal(g, Y + Hpx - e.output * Hpx, X, Wpx, lw);
    }
    if (m != 0.0f && std::isfinite(m))
    {
        g.setColour(juce::Colours::orange.withAlpha(static_cast<juce::uint8>(0xA3)));
        vertical(g, X + m * Wpx, Y, Hpx, lw);
    }

    if (!prefs.Pref_Hide_Glow || !(e.h > 0.1f) || !engine.Engine_Alive ||
        !(live_values.Trail_Stamp >= 1 ? e.knob > 0.01f : engine.Host_Running))
        return;
    const float u = Wpx * 0.0007f;
    struct Point
    {
        float x, y, size;
    };
    const Point points[] = { { e.trail[0], e.trail[2], e.trail[4] }, { e.trail[1], e.trail[3], e.trail[5] } };
    for (size_t k = 0; k < 2; ++k)
    {
        const Point& pt = points[k];
        if (!(pt.size > 0.0f) || !drawable(pt.size, 100.0f) || !drawable(pt.x, 1.0e3f) || !drawable(pt.y, 1.0e3f))
            continue;
        const juce::Point<float> c(X + Wpx * pt.x, Y + Hpx * (1.0f - pt.y));
        if (!stage.Glow_Sprite.isValid())
        {
            const float d = u * (pt.size * 7.0f + 3.7f);
            g.fillEllipse(juce::Rectangle<float>(d, d).withCentre(c));
            continue;
        }
        const float d = u * (pt.size * 4.0f + 3.7f);
        g.setColour(juce::Colours::white);
        g.fillEllipse(juce::Rectangle<float>(d, d).withCentre(c));
        if (k == 0)
        {
            const float glow = std::max(0.25f, std::min(1.0f, 2.0f * e.h)) * (pt.size * pt.size - 0.4f) * 1.7f;
            if (glow > 0.0f)
            {
                g.setOpacity(std::min(1.0f, glow));
                g.drawImageAt(stage.Glow_Sprite,
                              saturating_round(c.x - static_cast<float>(stage.Glow_Sprite.getWidth()) / 2.0f),
                              saturating_round(c.y - static_cast<float>(stage.Glow_Sprite.getHeight()) / 2.0f));
                g.setOpacity(1.0f);
            }
        }
    }
}

void KALP_FINAL_FX_PANEL::draw_live_pass(juce::Graphics& g)
{
    const size_t n = element_count();
    for (size_t i = 0; i < n; ++i)
    {
        FFX_Element* e = (*model.FFX_List)[i];
        if (e != nullptr && e->sg_flag != 0 && tessmar::panel::is_curve_display(e->type) && masters.FFX_Active[i])
            draw_display_overlays(g, i, *e);
    }
    draw_press_overlays(g);
    draw_midi_learn(g);
}
