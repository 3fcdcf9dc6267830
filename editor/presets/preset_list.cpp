// The preset bar's list: the selector filled from the cache, and single preset files added to,
// removed from or read again into the cache.
#include "KALP_GUI_PRESET.h"

#include "gui/utf8_copy.h"
#include "platform_paths.h"

#include <string>

namespace
{

// The file name without its extension, as juce::File gives it, from the path text alone (a cache
// may hold paths that are not absolute).
juce::String file_stem(const juce::String& path)
{
    const int start = path.lastIndexOfChar('/') + 1;
    const int dot = path.lastIndexOfChar('.');
    return dot > start ? path.substring(start, dot) : path.substring(start);
}

// A preset file's path: its ".txt" in whatever letter case the file has it, else ".txt" put in
// place of its extension.
juce::File with_preset_extension(const juce::String& path)
{
    const juce::File file(path);
    return file.getFileExtension().equalsIgnoreCase(".txt") ? file : file.withFileExtension(".txt");
}

juce::String presets_folder_path()
{
    juce::String path;
    juce::String unused;
    _get_path_TORV_CURRENT_PLUGIN_Presets(path, unused);
    return path;
}

} // namespace

void KALP_GUI_PRESET::refresh_preset_list(char* name)
{
    auto& s = *preset_selector;
    // The first fill selects the name shown so far.
    const bool follow_shown = s.items.isEmpty() && s.displayed_name.isNotEmpty();
    s.items.clearQuick();
    s.packs.clear();

    const juce::String presets = presets_folder_path();

    const bool wanted = name != nullptr || follow_shown;
    juce::String wanted_name;
    juce::String wanted_folder;
    if (wanted)
    {
        juce::String t = name != nullptr ? juce::String::fromUTF8(name) : s.displayed_name;
        // A pack preset comes as "/Pack/Song" from the engine.
        if (t.startsWithChar('/'))
            t = t.substring(1);
        const int slash = t.lastIndexOfChar('/');
        wanted_folder = slash >= 0 ? t.substring(0, slash) : juce::String();
        wanted_name = t.substring(slash + 1);
    }

    // "INIT" items go to the front: an item's place after the fill follows from its order among the
    // items sent to the front or to the back.
    struct Place
    {
        bool front = false;
        int order = -1;
    };
    Place by_name;
    Place in_folder;
    int fronts = 0;
    int backs = 0;
    s.items.ensureStorageAllocated(preset_cache.presets.size());
    for (const auto& info : preset_cache.presets)
    {
        const juce::String relative = info.path.replace(presets, {});
        const juce::String stem = file_stem(info.path);
        const int slash = relative.indexOfChar('/');
        juce::String pack;
        if (slash >= 0)
        {
            pack = relative.substring(0, slash);
            const juce::String pack_path = presets + pack + "/";
            bool taken = false;
            for (auto* record : s.packs)
                if (record->blind_add_preset(pack, pack_path, stem))
                {
                    taken = true;
                    break;
                }
            if (!taken)
                s.packs.add(new PRESET_PACK())->blind_add_preset(pack, pack_path, stem);
        }
        const juce::String label = slash >= 0 ? pack + "/" + stem : stem;
        const bool front = label == "INIT";
        s.add_selection(label, "(" + info.rank + ")");
        const Place here { front, front ? fronts++ : backs++ };
        if (wanted && stem == wanted_name)
        {
            by_name = here;
            // With two packs holding the same name, the one asked for wins.
            if (slash >= 0 && pack == wanted_folder)
                in_folder = here;
        }
    }

    const Place match = in_folder.order >= 0 ? in_folder : by_name;
    if (match.order >= 0 && !s.items.isEmpty())
        s.set_current_selection(match.front ? fronts - 1 - match.order : fronts + match.order);
    s.repaint();
}

void KALP_GUI_PRESET::preset_cache_add_or_delete(juce::String path, bool add)
{
    if (!juce::File::isAbsolutePath(path))
        return;
    const juce::File file = with_preset_extension(path);
    if (!add)
    {
        preset_cache.removePreset(file);
        return;
    }
    // The engine's reply to a save of this bar: that save is written.
    for (auto it = pending_saves.begin(); it != pending_saves.end(); ++it)
        if (it->reply && it->path == path)
        {
            pending_saves.erase(it);
            break;
        }

    // Only files of the presets folder and its packs are listed: an exported copy elsewhere would
    // stand for the library preset of the same name.
    const juce::String folder = presets_folder_path();
    const juce::File presets(folder);
    const juce::String relative = file.getRelativePathFrom(presets);
    const juce::String extension = file.getFileExtension();
    if (_get_preset_file(presets, relative.dropLastCharacters(extension.length()), extension) != file)
        return;
    if (!file.existsAsFile())
        return;
    // Listed already (saved over), it may carry another tag now.
    preset_cache.refreshPreset(file);

    juce::String select = file.getFullPathName().dropLastCharacters(extension.length());
    if (select.startsWith(folder))
        select = select.substring(folder.length());
    char buffer[512];
    tessmar::gui::copy_utf8(buffer, sizeof(buffer), select.toRawUTF8());
    refresh_preset_list(buffer);
    // The engine reports each preset it saved here: its entry is where the current preset now is.
    preset_selector->move_position_to_selection();
}

void KALP_GUI_PRESET::follow_library_on_disk(bool force_folder)
{
    auto& s = *preset_selector;
    const int index = s.selected_index;
    const int code = s.position_code;
    const juce::String selected = index >= 0 ? s.get_Current_Selected_char() : juce::String();
    // An empty selector is filled from the cache when it is used.
    if (!preset_cache.followDisk(force_folder) || s.items.isEmpty())
        return;
    if (current_preset.isEmpty())
    {
        std::string wanted = selected.toStdString();
        refresh_preset_list(selected.isEmpty() ? nullptr : wanted.data());
        return;
    }
    show_current_preset();
    if (s.selected_index >= 0)
        s.move_position_to_selection();
    else if (index >= 0)
        playing_preset_unlisted(index, code);
}

void KALP_GUI_PRESET::resave_cache_when_changing_rank(juce::String path)
{
    if (!juce::File::isAbsolutePath(path))
        return;
    const juce::File file = with_preset_extension(path);
    if (!file.existsAsFile())
        return;
    preset_cache.refreshPreset(file);
}
