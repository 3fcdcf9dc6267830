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
{
    setComponentID("preset_bar");
    input_meter->setComponentID("input_meter");
    output_meter->setComponentID("output_meter");
    setOpaque(true);
    addAndMakeVisible(input_meter.get());
    addAndMakeVisible(output_meter.get());
}

void KALP_GUI_PRESET::resized()
{
    // The meters sit at the right end, one above the other.
    auto area = getLocalBounds();
    auto meters = area.removeFromRight(juce::jmin(area.getWidth(), area.getHeight() * 2));
    input_meter->setBounds(meters.removeFromTop(meters.getHeight() / 2));
    output_meter->setBounds(meters);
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
    // Help and settings toggles and the hover ids of the bar's items go on to the main frame.
    if ((id >= 5092 && id <= 5095) || (id >= 5134 && id <= 5198))
        if (auto* parent = getParentComponent())
            parent->postCommandMessage(id);
}

void KALP_GUI_PRESET::set_PRESET(juce::String name, bool edited, bool /*b2*/, bool /*b3*/, int /*i1*/,
                                 int /*lock_mode*/, bool /*learn*/, bool /*b5*/)
{
    const bool changed = selector.shown != name || selector.edited != edited;
    selector.shown = name;
    selector.edited = edited;
    if (changed)
        repaint();
}

void KALP_GUI_PRESET::import_PRESET_Pack(juce::String) {}
