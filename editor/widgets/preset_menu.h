// The preset selector's menu: every preset by section (and by first letter when the list is long),
// the packs, and the options. It is built afresh from the list at each opening, shown, and the
// chosen id is then carried out by the selector; the three steps are apart so that the built menu
// can be walked and any id carried out on its own. Message thread only.
#pragma once

#include "gui_command_ids.h"
#include "presets/preset_sections.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tessmar::gui::preset_menu
{

constexpr int id_import_packs = 20000003;
constexpr int id_reveal = 20000005;
constexpr int id_organise = 20000010;
constexpr int id_midi_default = 20000013;
constexpr int id_export_favorites = 99999;
constexpr int id_auto_save = 99998;
// Position codes: section (or pack) times the stride plus the index; packs start at section 11.
constexpr int code_stride = 10000;
constexpr int first_pack_code = 11 * code_stride;
constexpr int first_pack_id = first_pack_code + 1;

// Commands the options send to the preset bar (and, for the import, to the frame).
constexpr int bar_export_favorites = GuiCommand::export_favourites;
constexpr int bar_autosave = GuiCommand::autosave_toggle;
constexpr int bar_midi_auto_marker = GuiCommand::midi_auto_marker;
constexpr int frame_import_packs = GuiCommand::import_packs;

// Lists from this many items on may be grouped by letter.
constexpr int min_grouped_items = 201;
// Lists longer than this are grouped whatever the marker says.
constexpr int always_grouped_items = 1400;

constexpr const char* organise_marker = "allpresetsubmenus.txt";
constexpr const char* midi_marker = "midiauto.txt";

// What the menu reads besides the list, as it was when the menu opened; the options carried out
// later flip these states, not the ones found then.
struct Options
{
    bool organise = false; // the organise marker exists as a file
    bool midi = false;     // the MIDI-default marker exists as a file
    bool modifier = false; // shift, control, alt or command held
    bool letters_on = false;
};

// Reads the two markers of `preferences` (a folder) and the given modifier state.
Options read_options(const juce::File& preferences, bool modifier);

// Fills `menu` for `list` (sorting its pack records by name, ignoring case, in place), ticking the
// entries named `current_name`. Sets `options.letters_on`. False, and nothing added, for an empty
// list. Items and pack presets at index 10000 or above get no entry: their ids would be another's.
bool build(PRESET_SELECTOR_LIST& list, const juce::String& current_name, Options& options, juce::PopupMenu& menu);

// The 64 x 64 picture beside each pack, made once and kept in the framework's image cache.
juce::Image pack_icon();

// Creates `marker` holding "On", or deletes it: the option's new state is `on`. A marker that
// cannot be written stays absent.
void set_marker(const juce::File& marker, bool on);

} // namespace tessmar::gui::preset_menu
