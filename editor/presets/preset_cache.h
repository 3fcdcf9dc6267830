// The preset bar's list of presets (display name, tag, path), kept in "presets_cache.json" in the
// preferences folder so that filling the selector reads no preset file. Message thread only.
#pragma once

#include "preset_info.h"

#include <juce_core/juce_core.h>

class PresetCacheManager
{
public:
    PresetCacheManager();

    // Reads the cache file into the list, sorted by name. A file that cannot be read, or that does
    // not hold a JSON array, leaves the list as it is. A file nested too deep for the JSON parser's
    // recursion is a broken cache: the list is rebuilt from the presets folder. Does not touch
    // `cacheChanged` otherwise.
    void loadCache();
    // Writes the cache file from the list in its current order, then sorts the list and marks it
    // changed, also when the write failed (the old file then stays as it was).
    void saveCache();
    // Adds one preset file unless its path is listed (case-sensitive), and saves.
    void addNewPreset(const juce::File& file);
    // Removes the last entry of one preset file, and saves when there was one.
    void removePreset(const juce::File& file);
    // A preset file moved from `from` to `to`: the entry of `from` (and one of `to` that the move
    // replaced) gives way to `to`'s, with one save.
    void renamePreset(const juce::File& from, const juce::File& to);
    // Name and tag from the tail after the file's last ":END"; "Unknown" and "F00" when there is none.
    PresetInfo parsePresetMetadata(const juce::File& file) const;
    // Lists every "*.txt" below the presets folder (the initial preset first, then by file name) and saves.
    void rebuildCacheFromDisk();
    // Orders the list by name, ignoring case.
    void sortPresetsByName();

    bool cacheChanged = false; // changed since last handed to the engine
    juce::File cacheFile;
    juce::File presetsFolder;
    juce::Array<PresetInfo> presets;
};
