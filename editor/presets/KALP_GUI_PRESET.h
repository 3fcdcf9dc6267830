// The preset bar across the top of the editor: the preset selector, the save tile, the In and Out
// meters, the gear and help buttons with the panels that slide in beside them, and the preset
// cache. Its 10 ms timer runs the bar's animations and hands the preset list to the engine whenever
// the cache changed. Message thread only.
#pragma once

#include "command_post.h"
#include "gui/tick_timer.h"
#include "posts/post_receivers.h"
#include "presets/KALP_VUMETER.h"
#include "presets/preset_cache.h"
#include "presets/preset_files.h"
#include "widgets/help_line.h"
#include "widgets/plus_tile.h"
#include "widgets/selector.h"
#include "widgets/settings_panel.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>
#include <vector>

class fast_Bezier;

class KALP_GUI_PRESET : public juce::Component,
                        public POST_SENDER,
                        public tessmar::gui::TickTimer,
                        public juce::Label::Listener,
                        public tessmar::editor::PresetBarReceiver
{
public:
    static constexpr int kTimerMs = 10;
    // Per second.
    static constexpr float kPanelRate = 4.9f;
    static constexpr float kRedoPressRise = 14.9f;
    static constexpr float kFlashFall = 1.7f;
    static constexpr float kIntroDelayFall = 0.35f;
    static constexpr int selector_help_index = 30;

    // The keyboard state is not shown on the bar.
    explicit KALP_GUI_PRESET(juce::MidiKeyboardState& keyboard);
    ~KALP_GUI_PRESET() override;

    // The bar's own controls: logo, links strip, star, undo/redo pair, lock and MIDI-learn button.
    void mouseMove(const juce::MouseEvent& event) override;
    void mouseEnter(const juce::MouseEvent& event) override { mouseMove(event); }
    void mouseExit(const juce::MouseEvent& event) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent&) override {}
    void mouseUp(const juce::MouseEvent&) override;
    void mouseDoubleClick(const juce::MouseEvent&) override {}
    void paint(juce::Graphics& g) override;
    void paintOverChildren(juce::Graphics& g) override;
    void resized() override;
    void handleCommandMessage(int id) override;
    void timerCallback() override;
    void editorHidden(juce::Label* label, juce::TextEditor&) override { labelTextChanged(label); }
    void labelTextChanged(juce::Label*) override {}

    // The engine's stored preset state: name and edited flag on the selector, the help and settings
    // panels open at once (no slide) or closed, the meter mode; laid out at once.
    void set_PRESET(juce::String name, bool edited, bool help_open, bool settings_open, int meter_mode, int panel_mode,
                    bool midi_learn_on, bool is_favorite) override;
    // Installs a preset pack archive and reports the outcome in a box; the list is refreshed when the
    // box closes.
    void import_PRESET_Pack(juce::String path) override;
    // Asks for a pack name, moves every favourite into that pack folder (no longer favourites) and
    // writes the folder as a pack archive to the Desktop.
    void Export_favorite_as_Pack();
    // Rewrites the preset file `source` into `destination` with the display name prefix + "/" + its
    // file name and its tag's user and favourite flags cleared; deletes `source` when they differ
    // and the write succeeded.
    void Move_Change_TAGS_remove_User_And_Set_Prefix(juce::String source, juce::String destination,
                                                     juce::String prefix);
    // The pack of the selector's current preset; empty outside a pack.
    juce::String shown_pack_folder() override;

    // ---- the preset list ----
    // Fills the selector from the cache: "INIT" first, pack presets as "Pack/Name", each followed by
    // its tag in brackets. `name` (UTF-8; "Name", "Pack/Name" or "/Pack/Name"; null keeps the selection
    // except on the first fill) selects the preset of that pack when there is one, else the last entry
    // of that file name, compared exactly.
    void refresh_preset_list(char* name) override;
    // Adds (and selects, with the position code on its entry) a preset file of the presets folder or
    // one of its packs, or removes one from the cache; any other extension than ".txt" (in any letter
    // case) becomes ".txt". A file elsewhere is not listed.
    void preset_cache_add_or_delete(juce::String path, bool add) override;
    // Reads one preset file's name and tag into the cache again.
    void resave_cache_when_changing_rank(juce::String path);
    // When the cache file or the presets folder changed on disk since this bar's list last read
    // them (another instance, or files moved by hand), the list follows them, the preset that plays
    // staying selected (named, edited, when it left the list). `force_folder`: the folder is read
    // whatever its times say. The selector calls it before it shows or steps through the list.
    void follow_library_on_disk(bool force_folder = false);
    // The engine could not write the bar's last save: when it went back to its previous preset name
    // (`restored`) and no preset was chosen since, the selector's edited mark is as before the save.
    void preset_save_failed(bool restored) override;
    void preset_switched_by_midi(const juce::String& name) override;
    // The auto-save session as the engine is to know it: on or off, and while on the file the
    // playing preset is saved into before the next one loads (empty while none is known).
    struct AutoSaveTarget
    {
        bool on = false;
        juce::String path;
        bool in_pack = false;
        bool operator==(const AutoSaveTarget&) const = default;
    };
    AutoSaveTarget autosave_target() const
    {
        return autosave_on ? AutoSaveTarget { true, autosave_preset_path, autosave_in_pack } : AutoSaveTarget {};
    }
    void set_preference_toggle(int index, bool on) override
    {
        if (settings_panel != nullptr)
            settings_panel->show_option(index, on);
    }

    // Whether the opening logo blink runs for an editor opened at this local time.
    static bool intro_blink_due(const juce::Time& local_time);
    // Off for tools that compare pictures between runs: the blink follows the wall clock.
    static inline bool allow_intro_blink = true;

    // ---- what the engine's posts and the editor's tick do to the bar ----
    tessmar::editor::PresetSelectorReceiver& selector_receiver() override { return *preset_selector; }
    tessmar::editor::MeterReceiver* meter(bool output) override
    {
        return output ? static_cast<tessmar::editor::MeterReceiver*>(meter_out.get()) : meter_in.get();
    }
    void rebuildCacheFromDisk() override { preset_cache.rebuildCacheFromDisk(); }
    void set_pack_list(const juce::StringArray& packs) override;
    void set_undo_redo(bool undo, bool redo) override;
    void set_device_name(const char* name) override;
    // The learn flag and the keep-learned-controls flag; the engine's third flag asks for a question
    // that the bar's own toggle replaces.
    void set_midi_state(bool learn, bool keep, bool third_flag, int mappings) override;
    void midi_activity() override;
    void set_engine_alive(bool alive) override;

    // ---- what the frame and the editor set and read ----
    // The black cover over the whole bar while the editor fades in (0 none, 1 all); repaints.
    void set_cover(float level);
    // The lock button's state, 0 off, 1 lock, 2 user lock; repaints.
    void set_lock_state(int32_t state);
    int32_t lock_mode() const noexcept { return lock_state; }
    // The MIDI-learn button flashes, fading from full.
    void flash_midi_learn();
    // The host as the editor's opening reports it (also for the settings panel); lays the bar out again.
    void set_host(int32_t wrapper_kind, const juce::String& description);
    // The editor's curve tables, not owned.
    void set_curve_tables(fast_Bezier* tables) noexcept { fast_bezier = tables; }
    PresetCacheManager& cache() noexcept { return preset_cache; }
    tessmar::gui::KALP_SG_SELECTOR& selector() noexcept { return *preset_selector; }
    tessmar::gui::KALP_HELP& help_line() noexcept { return *help_panel; }
    // Null only while the bar is made.
    tessmar::gui::KALP_SETTINGS* settings() noexcept { return settings_panel.get(); }

    // The presets folder, without a trailing "/".
    static juce::File presets_folder();
    // The "Move To" menu's choice `target` (from 1; 1 is the presets folder itself): moves the
    // selected preset's file there, renames it in its text's display name and in the cache.
    void move_chosen_preset(int target);
    // The confirmed delete: moves a preset file into the trash and drops it from the cache and the
    // list; false, with nothing changed, when the trash did not take it.
    bool trash_preset(const juce::File& file);

private:
    friend struct PresetBarAccess; // tests, benchmarks and the editor host look inside

    bool lock_hover = false;
    float lock_hover_anim = 0.0f;
    float lock_on_anim = 0.0f;
    juce::Rectangle<float> lock_area;
    bool lock_on_at_load = false;
    int32_t lock_state = 0; // 0 off, 1 lock, 2 user lock
    juce::Rectangle<float> undo_redo_area;
    bool undo_available = false;
    bool redo_available = false;
    bool undo_pressed = false;
    bool redo_pressed = false;
    bool undo_hover = false;
    bool redo_hover = false;
    float undo_hover_anim = 0.0f;
    float redo_hover_anim = 0.0f;
    float undo_press_anim = 0.0f;
    float redo_press_anim = 0.0f;
    bool midi_learn_on = false;
    bool midi_learn_hover = false;
    float midi_learn_hover_anim = 0.0f;
    float midi_learn_on_anim = 0.0f;
    juce::Rectangle<float> midi_learn_area { 0.0f, 0.0f, 1.0f, 1.0f };
    bool keep_midi_learn = false;
    int32_t activity_step = 0; // 0..4
    float activity_flash = 0.0f;
    float midi_learn_flash = 0.0f; // raised by the frame on midi_learn_flash
    int32_t mapping_count = 0;
    bool autosave_on = false;
    juce::String autosave_preset_path;
    bool autosave_in_pack = false;
    // The encoded preset that file held when it was loaded, or when this bar's own save last
    // replaced it: an auto-save finding another there keeps both.
    std::optional<juce::int64> autosave_content;
    // Saves this bar asked for that the engine may still be writing, oldest first, each with its
    // file's state when it was asked for. One with a reply goes at its reply; one without once its
    // file is in another state, which then holds it. The engine writes and answers in order: a
    // failure is the oldest's.
    struct PendingSave
    {
        juce::String path;
        tessmar::presets::FileState from;
        bool reply = false;
    };
    std::vector<PendingSave> pending_saves;
    // The selector's edited mark when the bar last saved the current preset, until a failed save
    // hands it back or a load makes it moot.
    bool save_mark_pending = false;
    bool save_mark = false;
    // The preset the engine holds as far as the bar knows ("Name" or "Pack/Name"): a load that fails
    // selects it again.
    juce::String current_preset;
    juce::String saved_over;          // current_preset before the pending save
    int32_t saved_over_position = -1; // the selector's position code before it
    juce::StringArray move_targets;
    std::unique_ptr<tessmar::gui::KALP_FX_LOAD> fx_load;
    int32_t meter_mode = 0; // 1 In only, 2 Out only, else both
    bool help_open = false;
    bool settings_open = false;
    uint32_t last_tick_ms = 0;
    float help_anim = 0.0f;
    float settings_anim = 0.0f;
    float dim_level = 1.0f; // black cover over the whole bar, written by the frame
    PresetCacheManager preset_cache;
    char device_name[128] = {};
    juce::Path star_path;
    bool is_favorite = false;
    bool favorite_hover = false;
    bool logo_hover = false;
    bool links_hover = false;
    bool intro_blink_on = false;
    bool intro_blink_phase = false;
    float intro_blink_time = 0.0f;
    float intro_blink_level = 0.0f;
    float intro_delay = 0.0f;
    std::unique_ptr<tessmar::gui::KALP_SG_SELECTOR> preset_selector;
    std::unique_ptr<tessmar::gui::KALP_PREFERENCE_SHOW> preferences_button;
    std::unique_ptr<tessmar::gui::KALP_SETTINGS> settings_panel;
    std::unique_ptr<tessmar::gui::KALP_HELP_SHOW> help_button;
    std::unique_ptr<tessmar::gui::KALP_HELP> help_panel;
    std::unique_ptr<KALP_VUMETER> meter_in;
    std::unique_ptr<KALP_VUMETER> meter_out;
    juce::Image logo_image_1;
    juce::Image logo_image_2;
    // The embedded pictures the logo and the link strip are read from.
    const char* logo_resource_1 = "logo1_png";
    const char* logo_resource_2 = "logo2_png";
    // The resources logo_image_1 and logo_image_2 were decoded from.
    const char* logo_loaded_1 = nullptr;
    const char* logo_loaded_2 = nullptr;

    // The host as the editor's opening reports it.
    int32_t wrapper_kind = 0;
    juce::String host_description;
    bool wrapper_not_kind_2 = true;
    // The editor's curve tables, not owned.
    fast_Bezier* fast_bezier = nullptr;
    // The editor's engine-alive state as the bar shows it.
    bool alive = false;


    // ---- the command switch's cases (preset_commands.cpp) ----
    void panels_command(int id);
    void toggle_autosave();
    void load_chosen_preset();
    void empty_list_request(int id);
    void select_meter(int id);
    void save_typed_name();
    void export_to_desktop();
    void delete_chosen_preset();
    void show_move_menu();
    // 1011 for `path`; without a reply when `silent`.
    void post_save(const juce::String& path, bool in_pack, bool silent);
    // The auto-save of the preset being left, into its file, or when that file changed, moved or went
    // since it was loaded, beside it, into its new place or into its old name again (and a box says
    // where).
    void autosave_left_preset();
    // The preset file loaded last is `path` now: what it holds is noted.
    void note_autosave_file(const juce::String& path, bool in_pack);
    // The saves without a reply that the engine has written since: their files are read into the
    // list (whose entry they may have changed, or brought back), and the auto-save file's content
    // is noted.
    void take_landed_saves();
    // Whether a save into `path` is still on its way.
    bool save_pending(const juce::String& path) const;
    // The list as the disk is after a file command failed, and a box that says what failed (`text`,
    // to which the reason is added).
    void file_command_failed(const juce::String& title, const juce::String& text);
    // Saves the current preset as `name` at `path`: 1011, the new name and no longer edited.
    void save_as_current(const juce::String& path, const juce::String& name, bool in_pack, bool silent);
    void clear_edited();
    // Selects current_preset again (after a load that failed); when it is not listed, nothing is
    // selected and its name is shown.
    void show_current_preset();
    // After a save: the saved preset is selected and the position code names its entry.
    void show_saved_preset();
    // The preset that plays left the list (its file went) from item `index` at position `code`:
    // the arrows step on from there, and it is edited, since no file holds it.
    void playing_preset_unlisted(int index, int code);
    // The favourite flag of the selected item's tag becomes the current preset's (told to the
    // engine when it changes).
    void take_favourite_of_selection();

    // The export once the pack name has been typed.
    void export_favorites_named(const juce::String& typed);

    // ---- the bar's own controls (preset_bar_mouse.cpp) ----
    void post_to_parent(int id);
    void click_lock(bool right_button);
    // Alt-click on the logo (`restore`: the presets folder is emptied first) or Shift-click.
    void ask_factory_presets(bool restore);
    void toggle_favorite();
    // The rest of the toggle once the save question (if any) is answered.
    void finish_favorite_toggle(bool save);

    // ---- the bar's own drawing, one painter per element, in paint order (preset_bar_paint.cpp) ----
    void paint_autosave_frame(juce::Graphics& g);
    void paint_section_name(juce::Graphics& g);
    void paint_favorite_star(juce::Graphics& g);
    void paint_lock_background(juce::Graphics& g);
    void paint_midi_learn_button(juce::Graphics& g);
    void paint_lock_button(juce::Graphics& g);
    // The lock's "1", shrunk until its ink fits above the padlock's body, left of its shackle.
    void paint_lock_digit(juce::Graphics& g, juce::Rectangle<int> box, float body_top, float shackle_left);
    void paint_undo_redo(juce::Graphics& g);
    void paint_meter_labels(juce::Graphics& g);
    void paint_logo_and_links(juce::Graphics& g);

    // Hands a copy of the cache's list to the engine when the cache changed since the last one.
    void publish_preset_list();
    void place_panel(juce::Component& panel, float anim);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KALP_GUI_PRESET)
};
