#include "midi_preset_table.h"

#include "catalogue/UnitText.h"

#include <cstdlib>

namespace tessmar
{

void MidiPresetTable::clear()
{
    for (auto& p : paths)
        p = juce::String();
    note_keys.fill(-1);
    program_keys.fill(-1);
    count = 0;
}

void MidiPresetTable::keys_of(const juce::String& path, int& note_key, int& program_key)
{
    note_key = -1;
    program_key = -1;

    // Only files directly in the presets folder have a key; a file in a subfolder gets the empty one.
    const juce::String marker = "/Presets/=";
    const int at = path.indexOfIgnoreCase(marker);
    juce::String key = at >= 0 ? path.substring(at + marker.length()) : juce::String();
    const int space = key.indexOfChar(' ');
    if (space >= 0)
        key = key.substring(0, space);
    const int ext = key.indexOfIgnoreCase(".txt");
    if (ext >= 0)
        key = key.substring(0, ext);

    for (int n = 0; n < 128; ++n)
    {
        juce::String name;
        UNIT_note_to_string(name, n);
        if (name.equalsIgnoreCase(key))
        {
            note_key = n;
            return;
        }
    }
    // Read like atoi: optional sign, leading digits, 0 when there are none.
    const int number = std::atoi(key.toRawUTF8());
    if (number >= 0 && number <= 127)
        program_key = number;
}

void MidiPresetTable::rebuild(const juce::File& presets_folder)
{
    clear();
    if (!presets_folder.isDirectory())
        return;
    for (const auto& entry : juce::RangedDirectoryIterator(presets_folder, true, "=*.txt",
                                                           juce::File::findFiles | juce::File::ignoreHiddenFiles,
                                                           juce::File::FollowSymlinks::noCycles))
    {
        if (count >= kCapacity)
            break;
        const juce::File file = entry.getFile();
        if (!file.getFileNameWithoutExtension().startsWith("="))
            continue;
        paths[static_cast<size_t>(count)] = file.getFullPathName();
        keys_of(paths[static_cast<size_t>(count)], note_keys[static_cast<size_t>(count)],
                program_keys[static_cast<size_t>(count)]);
        ++count;
    }
}

} // namespace tessmar
