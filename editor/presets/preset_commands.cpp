// The preset bar's command switch: what its children's command ids do. Loads, auto-saves, the help
// and settings panels, the meters, and the preset file commands (save, replace, export, delete,
// move). The engine saves; the bar itself only moves files (to the trash or to a pack) and never
// deletes a preset that the engine is still to write. Every path comes from the presets-folder
// guard, so a name from outside never leads out of the presets folder.
#include "KALP_GUI_PRESET.h"

#include "gui_command_ids.h"

#include "post_text.h"
#include "gui/async_boxes.h"
#include "gui/gui_clock.h"
#include "platform_paths.h"
#include "post_codes.h"
#include "presets/preset_files.h"
#include "preset_text.h"
#include "trash.h"
#include "file_failures.h"
#include "widgets/popup_menu.h"
#include "widgets/preset_menu.h"

#include <cerrno>
#include <string>

namespace
{

using tessmar::gui::AsyncBoxes;
using Selector = tessmar::gui::KALP_SG_SELECTOR;

// Why a preset file could not be moved, from the errno value that stopped it.
juce::String move_failure(int error)
{
    return error == ENOENT ? juce::String("its file is no longer there") : tessmar::file_failure_reason(error);
}

constexpr int id_export_favorites = tessmar::gui::preset_menu::bar_export_favorites;
constexpr int id_autosave = tessmar::gui::preset_menu::bar_autosave;
constexpr int id_midi_auto_marker = tessmar::gui::preset_menu::bar_midi_auto_marker;

const juce::String kTwoLines = "\n\n";

} // namespace

juce::File KALP_GUI_PRESET::presets_folder()
{
    juce::String path;
    juce::String unused;
    _get_path_TORV_CURRENT_PLUGIN_Presets(path, unused);
    return juce::File(path);
}

void KALP_GUI_PRESET::handleCommandMessage(int id)
{
    switch (id)
    {
        case tessmar::gui::KALP_HELP_SHOW::id_help_off:
        case tessmar::gui::KALP_HELP_SHOW::id_help_on:
        case tessmar::gui::KALP_PREFERENCE_SHOW::id_close:
        case tessmar::gui::KALP_PREFERENCE_SHOW::id_open:
            panels_command(id);
            break;
        case id_export_favorites:
            Export_favorite_as_Pack();
            break;
        case id_autosave:
            toggle_autosave();
            break;
        case Selector::id_preset_selector:
            load_chosen_preset();
            break;
        case Selector::id_empty_click:
        case Selector::id_empty_previous:
        case Selector::id_empty_next:
        case Selector::id_empty_random:
            empty_list_request(id);
            break;
        case id_midi_auto_marker:
            send(posts::signal<PostCode::store_default_midi_map> {});
            break;
        case tessmar::gui::KALP_FX_LOAD::id_press:
            preset_selector->Set_Edit_Name_For_Save();
            break;
        case tessmar::gui::KALP_FX_LOAD::id_right_press:
            show_move_menu();
            break;
        case Selector::id_name_accepted:
            save_typed_name();
            break;
        case Selector::id_name_alt:
            export_to_desktop();
            break;
        case Selector::id_name_shift:
            delete_chosen_preset();
            break;
        case KALP_VUMETER::id_press_in:
        case KALP_VUMETER::id_press_out:
            select_meter(id);
            break;
        default:
            // The selector's pass-ons and the children's hover help go on to the main frame.
            if (is_passed_to_frame(id))
                post_to_parent(id);
            break;
    }
}

// ---- posts -------------------------------------------------------------------------------------------

void KALP_GUI_PRESET::post_save(const juce::String& path, bool in_pack, bool silent)
{
    // Without a reply nothing lists what it writes: the bar looks for it once the engine wrote it.
    pending_saves.push_back({ path, tessmar::presets::file_state(juce::File(path)), !silent });
    send(posts::save_preset {
        .in_pack = in_pack, .favourite = is_favorite, .silent = silent, .path = tessmar::commands::new_text(path) });
}

bool KALP_GUI_PRESET::save_pending(const juce::String& path) const
{
    for (const auto& save : pending_saves)
        if (save.path == path)
            return true;
    return false;
}

void KALP_GUI_PRESET::take_landed_saves()
{
    bool listed = false;
    for (auto it = pending_saves.begin(); it != pending_saves.end();)
    {
        const juce::File file(it->path);
        if (it->reply || tessmar::presets::file_state(file) == it->from)
        {
            ++it;
            continue;
        }
        if (it->path == autosave_preset_path)
            autosave_content = tessmar::presets::preset_content_digest(file);
        if (tessmar::presets::is_regular_file(file) && file.isAChildOf(presets_folder()))
        {
            preset_cache.refreshPreset(file);
            listed = true;
        }
        it = pending_saves.erase(it);
    }
    if (listed && !preset_selector->items.isEmpty())
    {
        const int index = preset_selector->selected_index;
        std::string selected = index >= 0 ? preset_selector->get_Current_Selected_char().toStdString() : std::string();
        refresh_preset_list(selected.empty() ? nullptr : selected.data());
    }
}

void KALP_GUI_PRESET::note_autosave_file(const juce::String& path, bool in_pack)
{
    autosave_in_pack = in_pack;
    // A save of this bar into that very file is on its way: it tells what the file will hold.
    if (path == autosave_preset_path && save_pending(path))
        return;
    autosave_preset_path = path;
    autosave_content = path.isEmpty() ? std::nullopt : tessmar::presets::preset_content_digest(juce::File(path));
}

void KALP_GUI_PRESET::autosave_left_preset()
{
    take_landed_saves();
    const juce::File folder = presets_folder();
    const juce::File file(autosave_preset_path);
    const auto name_of = [&folder](const juce::File& f)
    { return f.getRelativePathFrom(folder).upToLastOccurrenceOf(".", false, false); };
    const auto now = tessmar::presets::preset_content_digest(file);
    if (now.has_value() &&
        (save_pending(autosave_preset_path) || !autosave_content.has_value() || *now == *autosave_content))
    {
        post_save(autosave_preset_path, autosave_in_pack, true);
        return;
    }
    // Nothing another instance saved is replaced, and nothing edited here is lost.
    juce::String text;
    if (now.has_value() || file.isDirectory())
    {
        const juce::File beside =
            file.getParentDirectory().getNonexistentChildFile(file.getFileNameWithoutExtension(), ".txt", false);
        post_save(beside.getFullPathName(), autosave_in_pack, true);
        text = name_of(file) + " was changed elsewhere since you loaded it, so your changes were saved beside it as " +
               name_of(beside) + ".";
    }
    else if (const juce::File moved = autosave_content.has_value()
                                          ? tessmar::presets::find_moved_preset(folder, file, *autosave_content)
                                          : juce::File();
             moved != juce::File())
    {
        post_save(moved.getFullPathName(), moved.getParentDirectory() != folder, true);
        text = name_of(file) + " was moved to " + name_of(moved) +
               " since you loaded it, so your changes were saved there.";
    }
    else
    {
        post_save(autosave_preset_path, autosave_in_pack, true);
        text = name_of(file) +
               " is no longer in the presets folder (moved or deleted elsewhere), so your changes were saved as " +
               name_of(file) + " again.";
    }
    AsyncBoxes::show_message(juce::MessageBoxIconType::NoIcon, juce::translate("Preset Auto-Saved"),
                             juce::translate(text));
}

void KALP_GUI_PRESET::file_command_failed(const juce::String& title, const juce::String& text)
{
    follow_library_on_disk(true);
    AsyncBoxes::show_message(juce::MessageBoxIconType::NoIcon, juce::translate(title), juce::translate(text));
}

void KALP_GUI_PRESET::save_as_current(const juce::String& path, const juce::String& name, bool in_pack, bool silent)
{
    // Kept until the engine has written the file: a failed write hands the mark back.
    save_mark_pending = true;
    save_mark = preset_selector->is_edited;
    saved_over = current_preset;
    saved_over_position = preset_selector->position_code;
    post_save(path, in_pack, silent);
    send(posts::set_preset_name { .text = tessmar::commands::new_text(name) });
    current_preset = name;
    clear_edited();
    send(posts::preset_modified { .value = 0 });
    // A replaced preset is listed already, and no reply will come: the bar names it now. A new one
    // is named when the engine reports it written (preset_cache_add_or_delete).
    if (silent)
        show_saved_preset();
}

void KALP_GUI_PRESET::show_saved_preset()
{
    show_current_preset();
    preset_selector->move_position_to_selection();
}

void KALP_GUI_PRESET::preset_save_failed(bool restored)
{
    // Every earlier save has been answered or written: the oldest left is the one that failed.
    take_landed_saves();
    if (!pending_saves.empty())
        pending_saves.erase(pending_saves.begin());
    if (restored && save_mark_pending)
    {
        current_preset = saved_over;
        show_current_preset();
        preset_selector->position_code = saved_over_position;
        if (save_mark && !preset_selector->is_edited)
        {
            preset_selector->is_edited = true;
            preset_selector->repaint();
        }
    }
    save_mark_pending = false;
}

void KALP_GUI_PRESET::show_current_preset()
{
    auto& s = *preset_selector;
    std::string wanted = current_preset.toStdString();
    refresh_preset_list(wanted.data());
    if (s.get_Current_Selected_char() == current_preset)
        return;
    // Not listed (deleted, or never known): nothing is selected and the name stays on show.
    s.selected_index = -1;
    s.displayed_name = current_preset.fromLastOccurrenceOf("/", false, false);
    s.repaint();
}

void KALP_GUI_PRESET::clear_edited()
{
    if (preset_selector->is_edited)
    {
        preset_selector->is_edited = false;
        preset_selector->repaint();
    }
}

// ---- panels and meters -------------------------------------------------------------------------------

void KALP_GUI_PRESET::panels_command(int id)
{
    using Help = tessmar::gui::KALP_HELP_SHOW;
    using Settings = tessmar::gui::KALP_PREFERENCE_SHOW;
    // The panels exclude each other and slide towards these targets; the help panel's icon animation
    // replays whenever it opens or closes, the settings panel's gear each time the gear is clicked.
    const bool help_was_open = help_open;
    help_open = id == Help::id_help_on || (id == Settings::id_close && help_button->on != 0);
    settings_open = id == Settings::id_open || (id == Help::id_help_off && preferences_button->on != 0);
    if (id == Help::id_help_off || id == Help::id_help_on || help_open != help_was_open)
    {
        help_panel->help_on = help_open ? 1 : 0;
        help_panel->icon_fade = 0.0f;
        // The line animates only while help is on; its icon replays from now, not from its last tick.
        if (help_open)
        {
            help_panel->last_tick = tessmar::gui::GuiClock::now_ms();
            help_panel->startTimer(10);
        }
        else
            help_panel->stopTimer();
    }
    if (id == Settings::id_close || id == Settings::id_open || (id == Help::id_help_off && settings_open))
        settings_panel->restart_opening();

    // The engine keeps both states for the next editor, in the order the panels changed.
    switch (id)
    {
        case Help::id_help_off:
            if (settings_open)
                send(posts::preset_fourth_flag { .value = 1 });
            send(posts::preset_third_flag { .value = 0 });
            break;
        case Help::id_help_on:
            send(posts::preset_third_flag { .value = 1 });
            send(posts::preset_fourth_flag { .value = 0 });
            break;
        case Settings::id_close:
            if (help_open)
                send(posts::preset_third_flag { .value = 1 });
            send(posts::preset_fourth_flag { .value = 0 });
            break;
        default:
            send(posts::preset_third_flag { .value = 0 });
            send(posts::preset_fourth_flag { .value = 1 });
            break;
    }

    // Help once switched off stays off for new editors: the first-run marker goes.
    if (id == Help::id_help_off)
    {
        juce::String plugin;
        _get_path_TORV_CURRENT_PLUGIN(plugin);
        const juce::File marker(plugin + "Preferences/helpactive.txt");
        if (marker.existsAsFile())
            marker.deleteFile();
    }
    post_to_parent(id);
}

void KALP_GUI_PRESET::select_meter(int id)
{
    int mode = meter_mode;
    if (meter_mode == 1 || meter_mode == 2)
        mode = 0;
    else if (meter_mode == 0)
        mode = id == KALP_VUMETER::id_press_in ? 1 : 2;
    else
        return;
    meter_mode = mode;
    meter_in->is_selected = mode == 1;
    meter_out->is_selected = mode == 2;
    send(posts::set_preset_number { .value = mode });
    resized();
    repaint();
}

// ---- loading -----------------------------------------------------------------------------------------

void KALP_GUI_PRESET::empty_list_request(int id)
{
    refresh_preset_list(nullptr);
    auto& s = *preset_selector;
    // With no preset at all the selector would report the empty list again, without end.
    if (s.items.isEmpty())
        return;
    switch (id)
    {
        case Selector::id_empty_click:
            s.position_code = s.selected_index;
            s.show_preset_menu();
            break;
        case Selector::id_empty_previous:
            s.handleCommandMessage(Selector::id_previous);
            break;
        case Selector::id_empty_next:
            s.handleCommandMessage(Selector::id_next);
            break;
        default:
            s.handleCommandMessage(Selector::id_random_forward);
            break;
    }
}

void KALP_GUI_PRESET::load_chosen_preset()
{
    auto& s = *preset_selector;
    if (s.items.isEmpty())
        refresh_preset_list(nullptr);
    const juce::String name = s.get_Current_Selected_char();
    if (name.isEmpty())
        return;
    const juce::File folder = presets_folder();
    // A listed file keeps its own extension: an imported "LOUD.TXT" loads as it is.
    const juce::File file = tessmar::presets::existing_preset_file(_get_preset_file(folder, name));
    // A name that would lead out of the presets folder loads nothing.
    if (file == juce::File())
        return;
    // Listed, but its file went since the list was read: it leaves the list, and the preset that
    // plays stays.
    if (!file.exists())
    {
        follow_library_on_disk(true);
        show_current_preset();
        AsyncBoxes::show_message(juce::MessageBoxIconType::NoIcon, juce::translate("Preset Not Found"),
                                 juce::translate("The file of preset " + name +
                                                 " is no longer in the presets folder (moved or deleted elsewhere), "
                                                 "so it has been removed from the list."));
        return;
    }
    const juce::String path = file.getFullPathName();
    lock_on_at_load = lock_state > 0;

    auto xml = tessmar::presets::read_preset_element(file, device_name);
    const auto post_load = [this, &path](std::unique_ptr<juce::XmlElement> element) {
        send(posts::load_preset {
            .origin = 3, .path = tessmar::commands::new_text(path), .element = element.release() });
    };
    // A file that is missing or no preset of this device: the engine's loader says why, and keeps
    // the preset it holds with its name, so the selector shows that preset again. (Before the engine
    // has named its device the bar cannot tell, and the engine's loader alone decides.)
    if (xml == nullptr && (device_name[0] != 0 || !tessmar::presets::is_regular_file(file)))
    {
        post_load(nullptr);
        show_current_preset();
        return;
    }

    // The edits of the preset being left go into its file first: the engine runs posts in order.
    // The engine's writer replaces the file whole, so nothing is deleted here.
    if (autosave_on && s.is_edited && autosave_preset_path.isNotEmpty())
        autosave_left_preset();
    note_autosave_file(path, file.getParentDirectory() != folder);

    post_load(std::move(xml));
    send(posts::set_preset_name { .text = tessmar::commands::new_text(name) });
    current_preset = name;
    save_mark_pending = false;

    take_favourite_of_selection();
    repaint();
    clear_edited();
    send(posts::preset_modified { .value = 0 });
}

void KALP_GUI_PRESET::take_favourite_of_selection()
{
    auto& s = *preset_selector;
    bool favorite = false;
    if (!s.items.isEmpty() && s.selected_index >= 0)
    {
        juce::String item = s.items[s.selected_index];
        favorite = PRESET_SELECTOR_LIST::check_if_tagged(item, 2, true);
    }
    if (favorite != is_favorite)
    {
        is_favorite = favorite;
        send(posts::preset_favourite { .value = favorite ? 1 : 0 });
    }
}

void KALP_GUI_PRESET::preset_switched_by_midi(const juce::String& name)
{
    auto& s = *preset_selector;
    const juce::String relative = name.startsWithChar('/') ? name.substring(1) : name;
    const juce::File folder = presets_folder();
    const juce::File file = tessmar::presets::existing_preset_file(_get_preset_file(folder, relative));
    // What plays came from that file now: an auto-save on the next load goes there, never into the
    // file of the preset loaded before the switch.
    note_autosave_file(file == juce::File() ? juce::String() : file.getFullPathName(),
                       file != juce::File() && file.getParentDirectory() != folder);
    current_preset = relative;
    save_mark_pending = false;

    show_current_preset();
    s.move_position_to_selection();
    // A save under a new name goes into the folder of what plays.
    s.is_in_pack = autosave_in_pack;
    if (autosave_in_pack)
    {
        s.section_name = file.getParentDirectory().getFileName();
        s.section_changed = false;
    }
    else if (s.position_code >= tessmar::gui::preset_menu::first_pack_code || s.position_code < 0)
    {
        s.section_name = "All Presets";
        s.section_changed = false;
    }
    else
        s.section_changed = true;

    take_favourite_of_selection();
    clear_edited();
    repaint();
}

void KALP_GUI_PRESET::toggle_autosave()
{
    if (autosave_on)
    {
        autosave_on = false;
        repaint();
        return;
    }
    const juce::String text =
        "Until you close the GUI, any modification made to a preset will be auto-saved when loading a new one, "
        "allowing you to make global changes more efficiently. " +
        kTwoLines + "The preset browser border will turn reddish to indicate that you are in an Auto-Save session.";
    juce::Component::SafePointer<KALP_GUI_PRESET> safe(this);
    AsyncBoxes::show_ok_cancel(
        juce::MessageBoxIconType::NoIcon, juce::translate("Start Auto-Save Session?"), juce::translate(text),
        [safe] { return safe != nullptr; },
        [safe](bool ok)
        {
            if (!ok)
                return;
            safe->autosave_on = true;
            safe->repaint();
        });
}

// ---- preset file commands ----------------------------------------------------------------------------

void KALP_GUI_PRESET::save_typed_name()
{
    auto& s = *preset_selector;
    const juce::String base = s.entered_name.isNotEmpty() ? s.entered_name : s.displayed_name;
    const bool in_pack = s.is_in_pack;
    const juce::String name = in_pack ? s.get_preset_section() + "/" + base : base;
    // The preset of that name, also when its ".txt" is written in capitals.
    const juce::File file = tessmar::presets::existing_preset_file(_get_preset_file(presets_folder(), name));
    if (file == juce::File())
        return;
    const juce::String path = file.getFullPathName();

    if (!file.existsAsFile())
    {
        save_as_current(path, name, in_pack, false);
        repaint();
        return;
    }
    // The old file stays until the engine's writer replaces it: a save that fails loses nothing.
    juce::Component::SafePointer<KALP_GUI_PRESET> safe(this);
    AsyncBoxes::show_ok_cancel(
        juce::MessageBoxIconType::NoIcon, juce::translate("Replace Preset ?"),
        juce::translate(file.getFileNameWithoutExtension() + " already exists." + kTwoLines +
                        "Press 'OK' to overwrite this preset ?"),
        [safe] { return safe != nullptr; },
        [safe, path, name, in_pack](bool ok)
        {
            if (!ok)
                return;
            safe->save_as_current(path, name, in_pack, true);
            safe->repaint();
        });
}

void KALP_GUI_PRESET::export_to_desktop()
{
    juce::String name = preset_selector->get_Current_Selected_char();
    if (name.containsChar('/'))
        name = name.fromFirstOccurrenceOf("/", false, false);
    const juce::File desktop = _get_Desktop_folder();
    // One plain file name right in the Desktop folder, nothing else.
    if (name.containsChar('/') || _get_preset_file(desktop, name) == juce::File())
        return;
    const juce::File file(desktop.getFullPathName() + "/" + name + ".txt");

    juce::Component::SafePointer<KALP_GUI_PRESET> safe(this);
    const auto resolve = [safe] { return safe != nullptr; };
    const auto save = [safe, file] { safe->post_save(file.getFullPathName(), false, false); };
    AsyncBoxes::show_ok_cancel(
        juce::MessageBoxIconType::NoIcon, juce::translate("Export Preset to Desktop?"),
        juce::translate("Export preset called " + name + " to desktop ?" + kTwoLines + "Click OK to export."), resolve,
        [resolve, save, file, name](bool ok)
        {
            if (!ok)
                return;
            if (!file.existsAsFile())
            {
                save();
                return;
            }
            AsyncBoxes::show_ok_cancel(
                juce::MessageBoxIconType::NoIcon, juce::translate("Replace file ?"),
                juce::translate("A preset called " + name + " is already on desktop ?" + kTwoLines + "Replace file ?"),
                resolve,
                [save](bool replace)
                {
                    if (replace)
                        save();
                });
        });
}

void KALP_GUI_PRESET::delete_chosen_preset()
{
    const juce::String name = preset_selector->get_Current_Selected_char();
    // The initial preset stays; a pack's preset of that name carries its folder and is not it.
    if (name.equalsIgnoreCase("INIT"))
        return;
    const juce::File file = tessmar::presets::existing_preset_file(_get_preset_file(presets_folder(), name));
    // A preset that plays but is no file any more (deleted already) has nothing to delete; a folder
    // in its place is refused by the trash, which says so.
    if (file == juce::File() || !file.exists())
        return;
    juce::Component::SafePointer<KALP_GUI_PRESET> safe(this);
    AsyncBoxes::show_ok_cancel(
        juce::MessageBoxIconType::NoIcon, juce::translate("Delete Preset ?"),
        juce::translate("Delete preset called " + name + " ?" + kTwoLines + "Click OK to move file to trash."),
        [safe] { return safe != nullptr; },
        [safe, file](bool ok)
        {
            if (ok)
                safe->trash_preset(file);
        });
}

bool KALP_GUI_PRESET::trash_preset(const juce::File& file)
{
    // A file the trash did not take stays listed.
    int error = 0;
    if (!tessmar::move_to_trash(file, &error))
    {
        const juce::String name = file.getRelativePathFrom(presets_folder()).upToLastOccurrenceOf(".", false, false);
        const juce::String reason =
            error == ENOTDIR ? juce::String("the trash folder can't be made") : move_failure(error);
        file_command_failed("Failed to Delete...",
                            "Preset " + name + " could not be moved to the trash, " + reason + ".");
        return false;
    }
    auto& s = *preset_selector;
    const int index = s.selected_index;
    const int code = s.position_code;
    preset_cache_add_or_delete(file.getFullPathName(), false);
    show_current_preset();
    s.move_position_to_selection();
    if (s.selected_index < 0)
        playing_preset_unlisted(index, code);
    return true;
}

void KALP_GUI_PRESET::playing_preset_unlisted(int index, int code)
{
    auto& s = *preset_selector;
    s.mark_removed_selection(index, code);
    // The engine still plays the preset, which no file holds now: the bar names it, edited, and the
    // engine keeps the mark for the next editor.
    if (!s.is_edited)
    {
        s.is_edited = true;
        s.repaint();
        send(posts::preset_modified { .value = 1 });
    }
}

void KALP_GUI_PRESET::show_move_menu()
{
    auto& s = *preset_selector;
    juce::Component::SafePointer<KALP_GUI_PRESET> safe(this);
    if (s.is_edited)
    {
        AsyncBoxes::show_message(
            juce::MessageBoxIconType::NoIcon, juce::translate("Please save first"),
            juce::translate("This preset has been edited, please save this edited preset "
                            "before moving it."),
            [safe] { return safe != nullptr; }, [safe] { safe->preset_selector->Set_Edit_Name_For_Save(); });
        return;
    }
    if (move_targets.isEmpty())
    {
        s.Set_Edit_Name_For_Save();
        return;
    }
    tessmar::gui::CustomPopupMenu menu;
    for (int i = 0; i < move_targets.size(); ++i)
    {
        menu.addItem(i + 1, "Move To " + move_targets[i], true, false);
        if (i == 0)
            menu.addSeparator();
    }
    const auto at = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt();
    menu.show_async(juce::PopupMenu::Options().withTargetScreenArea({ at.x, at.y, 1, 1 }),
                    [safe](int result)
                    {
                        if (safe != nullptr && result >= 1)
                            safe->move_chosen_preset(result);
                    });
}

void KALP_GUI_PRESET::move_chosen_preset(int target)
{
    auto& s = *preset_selector;
    if (target < 1 || target > move_targets.size())
        return;
    if (s.items.isEmpty())
        refresh_preset_list(nullptr);
    juce::String name = s.items.isEmpty() ? juce::String() : s.get_current_preset_name();
    if (name.isEmpty())
        name = s.displayed_name;
    const juce::String old_relative = s.is_in_pack ? s.section_name + "/" + name : name;

    const juce::File folder = presets_folder();
    juce::File source = tessmar::presets::existing_preset_file(_get_preset_file(folder, old_relative));
    if (!source.existsAsFile() && autosave_preset_path.isNotEmpty())
    {
        // The last loaded file, when it still lies in the presets folder or one of its packs.
        const juce::File last(autosave_preset_path);
        const juce::String relative = last.getRelativePathFrom(folder).upToLastOccurrenceOf(".txt", false, false);
        if (last.hasFileExtension(".txt") && _get_preset_file(folder, relative) == last)
            source = last;
    }
    juce::String base = source.getFileNameWithoutExtension();
    const juce::String prefix = target == 1 ? juce::String() : move_targets[target - 1] + "/";
    juce::File destination = _get_preset_file(folder, prefix + base);
    // Another preset of the same name in the target keeps its file: the moved one takes the next
    // free name there.
    if (destination != juce::File() && destination != source &&
        tessmar::presets::existing_preset_file(destination).exists())
    {
        base =
            destination.getParentDirectory().getNonexistentChildFile(base, ".txt", false).getFileNameWithoutExtension();
        destination = _get_preset_file(folder, prefix + base);
    }
    const juce::String new_relative = prefix + base;

    const juce::String place = target == 1 ? juce::String("All Presets") : move_targets[target - 1];
    int error = ENOENT;
    if (source != juce::File() && destination != juce::File() &&
        tessmar::presets::move_preset_file(source, destination, old_relative, new_relative, target == 1, &error))
    {
        // The moved preset stays selected under its new name, and the bar and the engine follow it
        // into its new folder: the next save under a new name goes there.
        preset_cache.renamePreset(source, destination);
        std::string selected = new_relative.toStdString();
        refresh_preset_list(selected.data());
        s.is_in_pack = target != 1;
        s.section_name = target != 1 ? move_targets[target - 1] : juce::String("All Presets");
        s.section_changed = false;
        // Stepping through the old pack would go on from the moved preset's place there.
        if (s.position_code >= tessmar::gui::preset_menu::first_pack_code)
            s.position_code = s.selected_index < tessmar::gui::preset_menu::code_stride ? s.selected_index : -1;
        current_preset = new_relative;
        send(posts::set_preset_name { .text = tessmar::commands::new_text(new_relative) });
        // What the bar auto-saves follows the file.
        if (source.getFullPathName() == autosave_preset_path)
            note_autosave_file(destination.getFullPathName(), target != 1);
        return;
    }
    file_command_failed("Failed to Move...", "Preset " + old_relative + " could not be moved to " + place + ", " +
                                                 move_failure(error) + ".");
}
