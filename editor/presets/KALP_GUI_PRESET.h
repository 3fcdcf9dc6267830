// The preset bar across the top of the editor, as far as the main frame and the editor reach it:
// the fields they write and the ids it passes up, its meters, its "+" tile, and the gear with the
// settings panel it opens. Browsing, loading and saving presets and the panels' slides come with
// the preset manager.
#pragma once

#include "command_post.h"
#include "gui/tick_timer.h"
#include "posts/post_receivers.h"
#include "presets/preset_cache.h"
#include "widgets/help_line.h"
#include "widgets/plus_tile.h"
#include "widgets/settings_panel.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The preset selector's state that the frame and the editor touch.
struct KALP_PRESET_SELECTOR_STATE : public tessmar::editor::PresetSelectorReceiver
{
    bool set_Displayed_preset_when_not_refreshed_yet(const juce::String& name) override;
    // Selecting comes with the selector's list.
    void set_current_selection_from_preset_name(const juce::String& name) override;

    juce::String shown;  // the preset name shown
    bool edited = false; // the current preset has been edited
    bool alive = false;
    char device_name[128] = {};
};

// An input or output level meter: peaks raised by the engine's posts to at most 1, and whether the
// host has stopped sending audio. Every kTimerMs its timer lets the peaks fall.
//
// The engine reports both meters' peaks together, every 100 ms of audio. The bars are redrawn when a report
// comes, with the fall since the last one folded in: both meters then share one frame, and a steady tone no
// longer draws a pixel's fall between two reports and its raise back. At this size the fall (0.2 of full
// scale per second) moves a bar about a pixel per report anyway. Once reports stop coming the timer draws
// the fall itself.
class KALP_VUMETER : public juce::Component, public tessmar::gui::TickTimer, public tessmar::editor::MeterReceiver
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
    void report(float left, float right) override;
    void set_host_stopped(bool stopped) override;
    void hold_peaks_at_zero() override;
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

class KALP_GUI_PRESET : public juce::Component, public POST_COMMAND, public tessmar::editor::PresetBarReceiver
{
public:
    // The keyboard state feeds the bar's keyboard once the bar has one.
    explicit KALP_GUI_PRESET(juce::MidiKeyboardState& keyboard);
    ~KALP_GUI_PRESET() override;

    void paint(juce::Graphics& g) override;
    void handleCommandMessage(int id) override;

    // Shows the engine's current preset state: the name and the edited flag (the bar's own flags
    // come with the bar's controls).
    void set_PRESET(juce::String name, bool edited, bool b2, bool b3, int i1, int lock_mode, bool learn,
                    bool b5) override;
    // Installs a preset pack archive (with the preset packs).
    void import_PRESET_Pack(juce::String path) override;
    // Packs come with the preset selector's list.
    juce::String shown_pack_folder() override { return {}; }

    // ---- what the engine's posts and the editor's tick do to the bar ----
    tessmar::editor::PresetSelectorReceiver& preset_selector() override { return selector; }
    tessmar::editor::MeterReceiver* meter(bool output) override
    {
        return output ? output_meter.get() : input_meter.get();
    }
    void rebuildCacheFromDisk() override { cache.rebuildCacheFromDisk(); }
    // The selector's list and the cache's own changes come with the preset list.
    void refresh_preset_list(char* name) override;
    void preset_cache_add_or_delete(juce::String path, bool add) override;
    void set_pack_list(const juce::StringArray& packs) override;
    void set_undo_redo(bool undo, bool redo) override;
    void set_device_name(const char* name) override;
    void set_midi_state(bool learn, bool second_flag, bool third_flag, int mappings) override;
    void midi_activity() override;
    void set_engine_alive(bool alive) override;

    void resized() override;
    // The gear is open and help mode is off.
    bool settings_shown() const;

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
    // The save tile, the gear and the settings panel it opens (shown while the gear is open and help
    // mode is off).
    std::unique_ptr<tessmar::gui::KALP_FX_LOAD> fx_load;
    std::unique_ptr<tessmar::gui::KALP_PREFERENCE_SHOW> preferences_button;
    std::unique_ptr<tessmar::gui::KALP_SETTINGS> settings_panel;
    juce::Array<juce::String> pack_list;
    char device_name[2][128] = {};
    uint8_t undo_redo[2] = {}; // the knob undo and redo buttons are enabled
    uint8_t midi_flags[3] = {};
    int32_t midi_mapping_count = 0;
    int32_t activity_counter = 0;
    float activity_flash = 0.0f;
    float midi_learn_flash = 0.0f; // raised by the frame on 5091
    int32_t lock_mode_value = 0;   // 0..2
    float cover = 0.0f;
    bool alive = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KALP_GUI_PRESET)
};
