// Preset files named "=" + key (+ a space and any text) + ".txt" directly in the presets folder,
// recalled by MIDI on channel 2: a note-name key answers that note, a number that program change.
#pragma once

#include <juce_core/juce_core.h>

#include <array>

namespace tessmar
{

struct MidiPresetTable
{
    static constexpr int kCapacity = 64;

    std::array<juce::String, kCapacity> paths;
    std::array<int, kCapacity> note_keys;
    std::array<int, kCapacity> program_keys;
    int count = 0;

    MidiPresetTable() { clear(); }
    void clear();

    // Rebuilds the table from the "=*.txt" files under `presets_folder` (subfolders included, hidden
    // entries skipped; links followed as long as they stay inside the folder, each folder visited
    // once); the first kCapacity files in walk order are kept. A file whose path is no UTF-8 is left out.
    void rebuild(const juce::File& presets_folder);

    // Key of one file's full path: the note (0..127) or program (0..127) it answers, -1 for none.
    static void keys_of(const juce::String& path, int& note_key, int& program_key);

    // The name the preset bar knows a preset file by: "Name" in the presets folder, "Pack/Name" in a
    // folder right below it, the file name without extension anywhere else.
    static juce::String preset_name_of(const juce::String& path, const juce::File& presets_folder);
};

} // namespace tessmar
