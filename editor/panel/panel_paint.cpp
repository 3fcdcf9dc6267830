// The panel's paint stage: the layer images at the panel's size, the element renderer, and what
// covers the whole panel (top line, cover, file-drop hints and the help line).
#include "KALP_OPENGL_FINAL_FX.h"
#include "about_box.h"
#include "gui/fonts.h"
#include "panel_paint.h"
#include "preferences.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tessmar::panel
{

juce::Image make_glow_sprite(int n)
{
    if (n < 1)
        return {};
    juce::Image sprite(juce::Image::ARGB, n, n, true);
    const juce::Image::BitmapData pixels(sprite, juce::Image::BitmapData::writeOnly);
    const float half = static_cast<float>(n / 2);
    const float inv = half > 0.0f ? 1.0f / half : 0.0f;
    std::vector<float> dx2(static_cast<size_t>(n));
    for (int c = 0; c < n; ++c)
    {
        const float dx = (static_cast<float>(c) - half) * inv;
        dx2[static_cast<size_t>(c)] = dx * dx;
    }
    for (int r = 0; r < n; ++r)
    {
        const float dy = (static_cast<float>(r) - half) * inv;
        auto* row = reinterpret_cast<juce::uint32*>(pixels.getLinePointer(r));
        for (int c = 0; c < n; ++c)
        {
            const float d = std::sqrt((dx2[static_cast<size_t>(c)] + dy * dy) * 0.5f);
            // The centre divides by zero: +inf, limited to opaque.
            const float a = std::clamp((1.7f / d - 1.7f) * 0.0055f, 0.0f, 1.0f);
            const auto v = static_cast<juce::uint32>(a * 255.0f + 0.5f);
            row[c] = v * 0x01010101u; // white, premultiplied
        }
    }
    return sprite;
}

juce::String help_text(int id, bool presets_in_packs)
{
    static const char* const texts[] = {
        "Enable this option to exit the editor using the ESCAPE key.",
        "Enable this for maximum OpenGL speed. When off, FPS is capped at 35.",
        "Enable this to receive MIDI Note input from the host.",
        "Enable to show a circle when clicking in the editor (for video use).",
        "Use '=C#4' in the preset name to load with C#4, or '=25' for program change (non-VST3). Uses MIDI channel 2.",
        "Enable full OpenGL graphics; disable for a faster interface.",
        "Toggle OpenGL rendering on or off.",
        "Use the mouse wheel to control knobs.",
        "Toggle latency compensation for best Davedo Zaro detection. Plugin restart required.",
        "Enable or disable waveform graphic refresh.",
        "Hide cursor while moving knobs (may not work on Windows).",
        "Set custom export folder, current is: ",
        "Toggle glowing effect on waveform display.",
        "Enable or disable fast GUI animation.",
        "Toggle half-point glow effect.",
        "Auto-optimize morph on RORAZUV exit.",
        "Invert mouse wheel direction for zoom.",
        "Show routing when activating main modules.",
        "Increase contrast of screen labels.",
        "Right-click discrete knobs to open menu.",
        "When MIDI to Note is enabled, turn this off to avoid host automation from notes.",
        "With MIDI OUT on, LFO sends CC77 on Ch.7 to MIDI Output (VST only).",
        "Use mouse wheel to open/close zoomed Editor.",
        "Show Record path when disabling Auto-Record.",
        "About...",
        "Visit https://torv-audio.example/ for news and tutorials. Right-click: video channel.",
        "Mark this preset as favorite.                 Favorites appear in a separate list.",
        "Load next random preset (Right-click = Previous)",
        "Load the previous preset.",
        "Load the next preset.",
        "Preset list - click to browse.",
        nullptr, // 31: depends on the packs
        "Input meter.            Click to enlarge.",
        "Output meter.            Click to enlarge.",
        "LOCK controls when loading preset.                Right-click to access USER LOCK.",
        "Enable interactive help.",
        "Open settings.",
        "Enable MIDI Learn. Click a control, move a MIDI knob to assign. Shift-click to unassign.",
        "Undo last change (not Editor Undo)",
        "Redo last change (not Editor Redo)",
    };
    if (id < 0 || id >= static_cast<int>(std::size(texts)))
        return {};
    if (id == 31)
        return juce::translate(
            presets_in_packs ? "Save current preset.                        SHIFT: delete.                           "
                               "ALT: export to desktop.                           Right-click to move to another pack"
                             : "Save current preset.                            SHIFT: delete.                         "
                               "     ALT: export to desktop.");
    const juce::String text = juce::translate(texts[id]);
    return id == 11 ? text + _get_TORV_Preference_text(11) : text;
}

juce::String update_hint_text(int code)
{
    if (code <= 100)
        return {};
    const int v = code - 100;
    const juce::String version = code < 110 ? juce::translate("0.") + juce::String(v)
                                            : juce::String(v / 10) + juce::translate(".") + juce::String(v % 10);
    return juce::translate("Drop to Update to 1.") + version;
}

} // namespace tessmar::panel

void KALP_OPENGL_FINAL_FX::FFX_OR_paint(juce::Graphics& g)
{
    using tessmar::panel::alpha_byte;
    const int w = getWidth();
    const int h = getHeight();
    if (w < 1 || h < 1)
        return;
    if (w != Cached_Paint_Width || h != Cached_Paint_Height)
    {
        Cached_Paint_Width = w;
        Cached_Paint_Height = h;
        // Layer 0 is always covered whole (picture or dark grey): it needs no alpha.
        for (auto& layer : Layer_Image)
            layer = juce::Image(&layer == &Layer_Image[0] ? juce::Image::RGB : juce::Image::ARGB, w, h, true);
        // The composite is opaque: painting it is a copy.
        Composite_Image = juce::Image(juce::Image::RGB, w, h, true);
        for (auto& content : Layer_Content)
            content.clear();
        Background_Scaled = {};
        if (element_count() > 0)
            redraw_all();
        Glow_Sprite = tessmar::panel::make_glow_sprite(Pref_Half_Glow ? h / 2 : h);
    }
    FFX_OR_render(g);

    const juce::Rectangle<int> all(0, 0, w, h);
    g.setColour(juce::Colours::darkgrey);
    g.fillRect(0, 0, w, 1);
    const auto cover = [&]
    {
        if (Cover_Fade > 0.0f)
        {
            g.setColour(juce::Colours::black.withAlpha(alpha_byte(Cover_Fade)));
            g.fillRect(all);
        }
    };
    cover();

    const float fh = static_cast<float>(h);
    const auto impact = [fh](float size) { return tessmar::gui::font("Impact", std::max(0.1f, size * fh)); };
    if (Drop_Update_Code > 100 && Drop_Update_Fade > 0.0f)
    {
        g.fillAll(juce::Colours::white.withAlpha(alpha_byte(Drop_Update_Fade)));
        g.setColour(juce::Colours::black);
        g.setFont(impact(0.13f));
        g.drawText(tessmar::panel::update_hint_text(Drop_Update_Code), all, juce::Justification::centred, true);
    }
    if (Drop_Pack && Drop_Pack_Fade > 0.0f)
    {
        g.fillAll(juce::Colours::white.withAlpha(alpha_byte(Drop_Pack_Fade)));
        g.setColour(juce::Colours::black);
        g.setFont(impact(0.13f));
        g.drawFittedText(juce::translate("Drop to Install Preset Pack:\n") + Drop_Pack_Name, 0, h / 2, w, h / 6,
                         juce::Justification::centred, 2);
    }
    if (Drop_Preset && Drop_Preset_Fade > 0.0f)
    {
        g.fillAll(juce::Colours::white.withAlpha(alpha_byte(Drop_Preset_Fade)));
        g.setColour(juce::Colours::black);
        g.setFont(impact(0.13f));
        g.drawFittedText(juce::translate("Drop to Load Preset :\n") + Drop_Preset_Name, 0, h / 3, w, h / 6,
                         juce::Justification::centredTop, 2);
        g.setFont(impact(0.08f));
        g.drawFittedText(juce::translate("Preset will be also imported into manager"), 0, h / 2, w, h / 3,
                         juce::Justification::centredBottom, 2);
    }
    if (Bar_Help_Fade > 0.0f)
    {
        const juce::Rectangle<int> band(0, h - h / 12, w, h / 12);
        g.setColour(juce::Colours::black.withAlpha(alpha_byte(0.88f * Bar_Help_Fade)));
        g.fillRect(band);
        g.setColour(juce::Colours::white.withAlpha(alpha_byte(Bar_Help_Fade)));
        g.setFont(tessmar::gui::font("Tahoma", std::max(0.1f, 0.037f * fh)));
        g.drawFittedText(tessmar::panel::help_text(Bar_Help_Shown, Packs_Exist), band, juce::Justification::centred, 4);
    }
    cover();
}
