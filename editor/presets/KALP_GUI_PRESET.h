// The preset bar across the top of the editor, as far as the main frame and the editor reach it:
// the fields they write and the ids it passes up. Browsing, loading and saving presets, the meters
// and the settings panel come with the preset manager.
#pragma once

#include "command_post.h"
#include "gui/tick_timer.h"
#include "presets/preset_cache.h"
#include "widgets/help_line.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The preset selector's state that the frame and the editor touch.
struct KALP_PRESET_SELECTOR_STATE
{
    // Shows a name before the list is rebuilt; true when it differs from the one shown.
    bool set_Displayed_preset_when_not_refreshed_yet(const juce::String& name);
    // Selects the item whose text holds the name (a preset chosen by MIDI).
    void set_current_selection_from_preset_name(const juce::String& name);

    juce::String shown;  // the preset name shown
    bool edited = false; // the current preset has been edited
    bool alive = false;
    char device_name[128] = {};
    juce::String selected; // the last name selected by set_current_selection_from_preset_name
};

// An input or output level meter: peaks raised by the engine's posts to at most 1, and whether the
// host has stopped sending audio. Every kTimerMs its timer lets the peaks fall.
//
// The engine reports both meters' peaks together, every 100 ms of audio. The bars are redrawn when a report
// comes, with the fall since the last one folded in: both meters then share one frame, and a steady tone no
// longer draws a pixel's fall between two reports and its raise back. At this size the fall (0.2 of full
// scale per second) moves a bar about a pixel per report anyway. Once reports stop coming the timer draws
// the fall itself.
class KALP_VUMETER : public juce::Component, public tessmar::gui::TickTimer
{
public:
    static constexpr int kTimerMs = 30;
    // Full scale per second.
    static constexpr float kPeakFall = 0.2f;
    // Longer than the engine's report interval, with room for hosts that deliver audio in large blocks.
    static constexpr uint32_t kReportGapMs = 150;

    KALP_VUMETER();

    void paint(juce::Graphics& g) override;
    // The peaks fall by kPeakFall per second, below 0 too: a peak only waits there for its next raise.
    void timerCallback() override;

    // A report from the engine: raises the peaks (each limited to 0..1; NaN counts as 0) and redraws the
    // bars if their drawn lengths changed.
    void report(float left, float right);
    // Repaints when a bar's drawn length differs from the one on screen.
    void show();

    float left_peak = 0.0f;
    float right_peak = 0.0f;
    uint8_t host_stopped = 0;
    uint32_t last_tick_ms = 0;
    uint32_t last_report_ms = 0;

    // The bars are drawn in whole pixels, so a peak that moves within a pixel changes no frame and
    // repaints nothing.
    int bar_width(float peak) const noexcept;

private:
    // The lengths the last paint drew.
    int _shown_left = 0;
    int _shown_right = 0;
};

class KALP_GUI_PRESET : public juce::Component, public POST_COMMAND
{
public:
    // The keyboard state feeds the bar's keyboard once the bar has one.
    explicit KALP_GUI_PRESET(juce::MidiKeyboardState& keyboard);
    ~KALP_GUI_PRESET() override;

    void paint(juce::Graphics& g) override;
    void handleCommandMessage(int id) override;

    // Shows the engine's current preset state: the name, the edited flag and the bar's own flags.
    void set_PRESET(juce::String name, bool edited, bool b2, bool b3, int i1, int lock_mode, bool learn, bool b5);
    // Installs a preset pack archive.
    void import_PRESET_Pack(juce::String path);
    // Rebuilds the selector's items from the cache; `name` (or null) is shown as selected.
    void refresh_preset_list(char* name);
    // Adds (extension forced to ".txt") or removes one preset file in the cache.
    void preset_cache_add_or_delete(juce::String path, bool add);

    void resized() override;

    PresetCacheManager cache;
    std::unique_ptr<KALP_VUMETER> input_meter;
    std::unique_ptr<KALP_VUMETER> output_meter;

    KALP_PRESET_SELECTOR_STATE selector;
    // The host as the editor's opening reports it.
    int32_t wrapper_kind = 0;
    juce::String host_description;
    bool wrapper_not_kind_2 = true;
    // The help line: help mode follows the help toggle's 5093 and 5092.
    tessmar::gui::KALP_HELP help;
    juce::Array<juce::String> pack_list;
    char device_name[2][128] = {};
    uint8_t post_527_flags[2] = {};
    uint8_t midi_flags[3] = {};
    int32_t midi_mapping_count = 0;
    int32_t activity_counter = 0;
    float activity_flash = 0.0f;
    float midi_learn_flash = 0.0f; // raised by the frame on 5091
    int32_t lock_mode_value = 0;   // 0..2
    float cover = 0.0f;
    bool alive = false;

    // What set_PRESET received beyond the name and the edited flag.
    struct PresetFlags
    {
        bool b2 = false, b3 = false, b5 = false, learn = false;
        int i1 = 0, lock_mode = 0;
    } preset_flags;
    // Packs handed to import_PRESET_Pack, in order.
    juce::StringArray imported_packs;
    // Lists refreshed ("<none>" for a null name) and cache changes ("+path", "-path"), in order.
    juce::StringArray refreshed_lists;
    juce::StringArray cache_changes;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KALP_GUI_PRESET)
};
