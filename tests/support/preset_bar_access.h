// Test access to the preset bar: how tests, benchmarks and the editor host read what the bar keeps
// between events and set up the middle of a hover, a press or a slide, through helpers named for
// what they stand for. The editor never does; it uses the bar's public interface.
#pragma once

#include "presets/KALP_GUI_PRESET.h"

#include <type_traits>

struct PresetBarAccess
{
    using Bar = KALP_GUI_PRESET;

    // ---- the bar's children ----
    static tessmar::gui::KALP_FX_LOAD& save_tile(const Bar& b) noexcept { return *b.fx_load; }
    static tessmar::gui::KALP_PREFERENCE_SHOW& gear(const Bar& b) noexcept { return *b.preferences_button; }
    static tessmar::gui::KALP_HELP_SHOW& help_toggle(const Bar& b) noexcept { return *b.help_button; }
    static KALP_VUMETER& meter_in(const Bar& b) noexcept { return *b.meter_in; }
    static KALP_VUMETER& meter_out(const Bar& b) noexcept { return *b.meter_out; }

    // ---- where the bar's own controls sit after a layout ----
    static juce::Rectangle<float> lock_area(const Bar& b) noexcept { return b.lock_area; }
    static juce::Rectangle<float> midi_learn_area(const Bar& b) noexcept { return b.midi_learn_area; }
    static juce::Rectangle<float> undo_redo_area(const Bar& b) noexcept { return b.undo_redo_area; }

    // ---- the lock, undo and redo, MIDI learn ----
    static bool lock_on_at_load(const Bar& b) noexcept { return b.lock_on_at_load; }
    // The preset was loaded with its lock on (a later click turns it off rather than cycling).
    static void set_lock_on_at_load(Bar& b, bool on) noexcept { b.lock_on_at_load = on; }
    static bool undo_available(const Bar& b) noexcept { return b.undo_available; }
    static bool redo_available(const Bar& b) noexcept { return b.redo_available; }
    static bool undo_pressed(const Bar& b) noexcept { return b.undo_pressed; }
    static bool redo_pressed(const Bar& b) noexcept { return b.redo_pressed; }
    // The undo and redo halves held down (or let go) without a click.
    static void hold_undo_redo(Bar& b, bool undo, bool redo) noexcept
    {
        b.undo_pressed = undo;
        b.redo_pressed = redo;
    }
    static bool midi_learn_on(const Bar& b) noexcept { return b.midi_learn_on; }
    static bool keep_midi_learn(const Bar& b) noexcept { return b.keep_midi_learn; }
    static int32_t mapping_count(const Bar& b) noexcept { return b.mapping_count; }
    // The activity light's step (0..4), moved on by each controller the engine hears.
    static int32_t activity_step(const Bar& b) noexcept { return b.activity_step; }
    static void set_activity_step(Bar& b, int32_t step) noexcept { b.activity_step = step; }

    // ---- the pointer over the bar's own controls ----
    static bool lock_hovered(const Bar& b) noexcept { return b.lock_hover; }
    static bool undo_hovered(const Bar& b) noexcept { return b.undo_hover; }
    static bool redo_hovered(const Bar& b) noexcept { return b.redo_hover; }
    static bool midi_learn_hovered(const Bar& b) noexcept { return b.midi_learn_hover; }
    static bool favorite_hovered(const Bar& b) noexcept { return b.favorite_hover; }
    static bool logo_hovered(const Bar& b) noexcept { return b.logo_hover; }
    static bool links_hovered(const Bar& b) noexcept { return b.links_hover; }
    // The pointer rests on (or left) the star, the logo or the MIDI-learn button.
    static void hover_favorite(Bar& b, bool on) noexcept { b.favorite_hover = on; }
    static void hover_logo(Bar& b, bool on) noexcept { b.logo_hover = on; }
    static void hover_midi_learn(Bar& b, bool on) noexcept { b.midi_learn_hover = on; }

    // ---- fades and flashes, each 0..1, as a frame between two ticks shows them ----
    enum class Fade
    {
        lock_hover,
        lock_on,
        undo_hover,
        undo_press,
        redo_press,
        midi_learn_hover,
        midi_learn_on,
        activity,
        midi_learn_flash,
        help_slide,
        settings_slide,
    };
    static float fade(const Bar& b, Fade f) noexcept { return slot(b, f); }
    static void set_fade(Bar& b, Fade f, float value) noexcept { slot(b, f) = value; }

    // ---- the preset and its flags ----
    static bool is_favorite(const Bar& b) noexcept { return b.is_favorite; }
    // The current preset is (or is not) a favourite, as the engine's stored state last said.
    static void mark_favorite(Bar& b, bool on) noexcept { b.is_favorite = on; }
    // A click on the star (the pointer resting on it).
    static void click_star(Bar& b) { b.toggle_favorite(); }
    static const juce::String& current_preset(const Bar& b) noexcept { return b.current_preset; }
    static const juce::StringArray& move_targets(const Bar& b) noexcept { return b.move_targets; }
    static const char* device_name(const Bar& b) noexcept { return b.device_name; }
    static bool autosave_on(const Bar& b) noexcept { return b.autosave_on; }
    static const juce::String& autosave_preset_path(const Bar& b) noexcept { return b.autosave_preset_path; }
    static bool autosave_in_pack(const Bar& b) noexcept { return b.autosave_in_pack; }
    // Auto-save switched on or off without its command (nothing is written).
    static void set_autosave(Bar& b, bool on) noexcept { b.autosave_on = on; }
    // Auto-save knows no file to write, as before the first load or save.
    static void forget_autosave_file(Bar& b) { b.autosave_preset_path = {}; }

    // ---- the meters and the panels beside the buttons ----
    static int32_t meter_mode(const Bar& b) noexcept { return b.meter_mode; }
    // The meter mode (1 In only, 2 Out only, else both) as the last choice left it; the next
    // layout places the meters for it.
    static void set_meter_mode(Bar& b, int32_t mode) noexcept { b.meter_mode = mode; }
    static bool help_open(const Bar& b) noexcept { return b.help_open; }
    static bool settings_open(const Bar& b) noexcept { return b.settings_open; }
    // The help and settings panels' targets; they slide there on the clock.
    static void set_panels_open(Bar& b, bool help, bool settings) noexcept
    {
        b.help_open = help;
        b.settings_open = settings;
    }

    // ---- the cover, the logo and the opening blink ----
    static float cover(const Bar& b) noexcept { return b.dim_level; }
    // The embedded picture logo `k` (0 the logo, 1 the link strip) is read from.
    static const char* logo_resource(const Bar& b, int k) noexcept
    {
        return k == 0 ? b.logo_resource_1 : b.logo_resource_2;
    }
    static void set_logo_resource(Bar& b, int k, const char* name) noexcept
    {
        (k == 0 ? b.logo_resource_1 : b.logo_resource_2) = name;
    }
    static bool intro_blink_on(const Bar& b) noexcept { return b.intro_blink_on; }
    static float intro_blink_level(const Bar& b) noexcept { return b.intro_blink_level; }
    // The blink with `time` seconds left to run, at `level`.
    static void set_intro_blink(Bar& b, float time, float level) noexcept
    {
        b.intro_blink_time = time;
        b.intro_blink_level = level;
    }
    // The blink is due, as in a bar opened at a time it runs: it starts when `delay` (1 from the
    // opening) has fallen to 0.
    static void set_intro_delay(Bar& b, float delay) noexcept { b.intro_delay = delay; }

    // ---- what the editor's opening handed over ----
    static int32_t wrapper_kind(const Bar& b) noexcept { return b.wrapper_kind; }
    static bool wrapper_not_kind_2(const Bar& b) noexcept { return b.wrapper_not_kind_2; }
    static const juce::String& host_description(const Bar& b) noexcept { return b.host_description; }
    static const fast_Bezier* curve_tables(const Bar& b) noexcept { return b.fast_bezier; }
    static bool alive(const Bar& b) noexcept { return b.alive; }

private:
    template <class B>
    static std::conditional_t<std::is_const_v<B>, const float&, float&> slot(B& b, Fade f) noexcept
    {
        switch (f)
        {
            case Fade::lock_hover:
                return b.lock_hover_anim;
            case Fade::lock_on:
                return b.lock_on_anim;
            case Fade::undo_hover:
                return b.undo_hover_anim;
            case Fade::undo_press:
                return b.undo_press_anim;
            case Fade::redo_press:
                return b.redo_press_anim;
            case Fade::midi_learn_hover:
                return b.midi_learn_hover_anim;
            case Fade::midi_learn_on:
                return b.midi_learn_on_anim;
            case Fade::activity:
                return b.activity_flash;
            case Fade::midi_learn_flash:
                return b.midi_learn_flash;
            case Fade::help_slide:
                return b.help_anim;
            case Fade::settings_slide:
                break;
        }
        return b.settings_anim;
    }
};
