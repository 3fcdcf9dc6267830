#include "KALP_GUI_PRESET.h"

#include "gui/fonts.h"
#include "gui/gui_clock.h"
#include "gui/utf8_copy.h"

#include <algorithm>

bool KALP_PRESET_SELECTOR_STATE::set_Displayed_preset_when_not_refreshed_yet(const juce::String& name)
{
    if (shown == name)
        return false;
    shown = name;
    return true;
}

void KALP_PRESET_SELECTOR_STATE::set_current_selection_from_preset_name(const juce::String&) {}

KALP_VUMETER::KALP_VUMETER()
    : last_tick_ms(tessmar::gui::GuiClock::now_ms())
    , last_report_ms(last_tick_ms)
{
    // It paints every pixel it covers: its repaints then leave the bar behind it alone.
    setOpaque(true);
    startTimer(kTimerMs);
}

int KALP_VUMETER::bar_width(float peak) const noexcept
{
    return juce::roundToInt(static_cast<float>(getWidth()) * juce::jlimit(0.0f, 1.0f, peak));
}

namespace
{

void raise_peak(float& peak, float level)
{
    const float v = level > 0.0f ? std::min(level, 1.0f) : 0.0f;
    if (v > peak)
        peak = v;
}

} // namespace

void KALP_VUMETER::report(float left, float right)
{
    raise_peak(left_peak, left);
    raise_peak(right_peak, right);
    last_report_ms = tessmar::gui::GuiClock::now_ms();
    show();
}

void KALP_VUMETER::set_host_stopped(bool stopped)
{
    const uint8_t v = stopped ? 1 : 0;
    if (host_stopped != v)
    {
        host_stopped = v;
        repaint();
    }
}

void KALP_VUMETER::hold_peaks_at_zero()
{
    if (left_peak < 0.0f || right_peak < 0.0f)
    {
        left_peak = std::max(left_peak, 0.0f);
        right_peak = std::max(right_peak, 0.0f);
        repaint();
    }
}

void KALP_VUMETER::show()
{
    if (bar_width(left_peak) != _shown_left || bar_width(right_peak) != _shown_right)
        repaint();
}

void KALP_VUMETER::timerCallback()
{
    const uint32_t now = tessmar::gui::GuiClock::now_ms();
    const float fall = kPeakFall * 0.001f * static_cast<float>(now - last_tick_ms);
    last_tick_ms = now;
    left_peak -= fall;
    right_peak -= fall;
    if (now - last_report_ms > kReportGapMs)
        show();
}

void KALP_VUMETER::paint(juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat();
    _shown_left = bar_width(left_peak);
    _shown_right = bar_width(right_peak);
    if (area.isEmpty())
        return;
    g.fillAll(juce::Colour(0xff101214));
    g.setColour(host_stopped != 0 ? juce::Colour(0xff606060) : juce::Colour(0xff3cb371));
    const float half = area.getHeight() * 0.5f;
    g.fillRect(area.withHeight(half).withWidth(static_cast<float>(_shown_left)));
    g.fillRect(area.withTrimmedTop(half).withWidth(static_cast<float>(_shown_right)));
}

KALP_GUI_PRESET::KALP_GUI_PRESET(juce::MidiKeyboardState&)
    : input_meter(std::make_unique<KALP_VUMETER>())
    , output_meter(std::make_unique<KALP_VUMETER>())
    , fx_load(std::make_unique<tessmar::gui::KALP_FX_LOAD>(0, 0))
    , preferences_button(std::make_unique<tessmar::gui::KALP_PREFERENCE_SHOW>())
    , settings_panel(std::make_unique<tessmar::gui::KALP_SETTINGS>())
{
    setComponentID("preset_bar");
    input_meter->setComponentID("input_meter");
    output_meter->setComponentID("output_meter");
    fx_load->setComponentID("fx_load");
    preferences_button->setComponentID("preferences_button");
    settings_panel->setComponentID("settings_panel");
    for (size_t i = 0; i < settings_panel->toggles.size(); ++i)
        settings_panel->toggles[i]->setComponentID("option_" + juce::String(static_cast<int>(i)));
    setOpaque(true);
    addAndMakeVisible(input_meter.get());
    addAndMakeVisible(output_meter.get());
    fx_load->clickable = 1;
    addAndMakeVisible(fx_load.get());
    addAndMakeVisible(preferences_button.get());
    addChildComponent(settings_panel.get());
}

bool KALP_GUI_PRESET::settings_shown() const
{
    return preferences_button->on != 0 && help.help_on == 0;
}

void KALP_GUI_PRESET::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    if (w < 1 || h < 1)
        return;
    const auto wf = static_cast<float>(w);
    const int half = juce::roundToInt(0.5f * static_cast<float>(h));
    fx_load->setBounds(juce::roundToInt(0.373f * wf), 0, juce::roundToInt(0.05f * wf), h);
    preferences_button->setBounds(w - h, 0, h, h);

    // The settings panel opens leftwards from the buttons and covers the meters.
    const bool settings = settings_shown();
    const int meter_x = juce::roundToInt(0.55f * wf) - h;
    const int meter_w = juce::roundToInt(0.45f * wf) - 3 * h;
    input_meter->setBounds(meter_x, 0, meter_w, half);
    output_meter->setBounds(meter_x, half, meter_w, half);
    for (auto* meter : { input_meter.get(), output_meter.get() })
    {
        meter->setVisible(!settings);
        meter->setEnabled(!settings);
    }
    const int room = juce::roundToInt(0.514f * wf) - 2 * h;
    const int right = room + juce::roundToInt(0.486f * wf);
    const int panel_w = settings ? room : 0;
    settings_panel->setBounds(right - panel_w, 0, panel_w, h);
    settings_panel->setVisible(panel_w >= 1);
    if (panel_w >= 1)
        settings_panel->setAlwaysOnTop(true);
}

void KALP_GUI_PRESET::refresh_preset_list(char*) {}

void KALP_GUI_PRESET::preset_cache_add_or_delete(juce::String, bool) {}

void KALP_GUI_PRESET::set_pack_list(const juce::StringArray& packs)
{
    pack_list = packs.strings;
}

void KALP_GUI_PRESET::set_undo_redo(bool undo, bool redo)
{
    undo_redo[0] = undo ? 1 : 0;
    undo_redo[1] = redo ? 1 : 0;
    repaint();
}

void KALP_GUI_PRESET::set_device_name(const char* name)
{
    tessmar::gui::copy_utf8(device_name[0], sizeof(device_name[0]), name);
    tessmar::gui::copy_utf8(device_name[1], sizeof(device_name[1]), name);
    tessmar::gui::copy_utf8(selector.device_name, sizeof(selector.device_name), name);
}

void KALP_GUI_PRESET::set_midi_state(bool learn, bool second_flag, bool third_flag, int mappings)
{
    midi_flags[0] = learn ? 1 : 0;
    midi_flags[1] = second_flag ? 1 : 0;
    midi_flags[2] = third_flag ? 1 : 0;
    midi_mapping_count = mappings;
    repaint();
}

void KALP_GUI_PRESET::midi_activity()
{
    activity_counter = activity_counter > 3 ? 0 : activity_counter + 1;
    activity_flash = 1.0f;
}

void KALP_GUI_PRESET::set_engine_alive(bool is_alive)
{
    if (alive != is_alive)
        repaint();
    selector.alive = is_alive;
    alive = is_alive;
}

KALP_GUI_PRESET::~KALP_GUI_PRESET() = default;

void KALP_GUI_PRESET::paint(juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    if (w < 1 || h < 1)
        return;
    g.fillAll(juce::Colour(0xff202327));
    g.setColour(juce::Colour(0xffd8dce2));
    g.setFont(tessmar::gui::font("Arial", static_cast<float>(h) * 0.5f));
    g.drawText(selector.shown + (selector.edited ? " *" : ""), getLocalBounds().reduced(h / 2, 0),
               juce::Justification::centredLeft, true);
    if (cover > 0.0f)
        g.fillAll(juce::Colours::black.withAlpha(juce::jmin(cover, 1.0f)));
}

void KALP_GUI_PRESET::handleCommandMessage(int id)
{
    // Help mode starts and ends with the toggle; the icon animation replays each time.
    if (id == 5093 || id == 5092)
    {
        help.help_on = id == 5093 ? 1 : 0;
        help.icon_fade = 0.0f;
    }
    // The gear or help mode shows or hides the settings panel, whose gear turns again each time.
    if (id >= 5092 && id <= 5095)
    {
        if (id >= 5094)
            settings_panel->restart_opening();
        resized();
    }
    // Help and settings toggles and the hover ids of the bar's items go on to the main frame.
    if ((id >= 5092 && id <= 5095) || (id >= 5134 && id <= 5198))
        if (auto* parent = getParentComponent())
            parent->postCommandMessage(id);
}

void KALP_GUI_PRESET::set_PRESET(juce::String name, bool edited, bool /*b2*/, bool settings_open, int /*i1*/,
                                 int /*lock_mode*/, bool /*learn*/, bool /*b5*/)
{
    const bool changed = selector.shown != name || selector.edited != edited;
    selector.shown = name;
    selector.edited = edited;
    // Settings left open come back open, their gear at rest.
    if (settings_open)
    {
        preferences_button->on = 1;
        preferences_button->hovered = 0;
        preferences_button->angle = 0.0f;
        preferences_button->repaint();
    }
    resized();
    if (changed)
        repaint();
}

void KALP_GUI_PRESET::import_PRESET_Pack(juce::String) {}
