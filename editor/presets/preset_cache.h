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
    // not hold a JSON array, leaves the list as it is. Does not touch `cacheChanged`.
    void loadCache();
    // Orders the list by name, ignoring case.
    void sortPresetsByName();
    // Reads every "*.txt" under the presets folder again (counted until the preset manager lands).
    void rebuildCacheFromDisk() { ++rebuilds; }
    int rebuilds = 0;

    bool cacheChanged = false; // changed since last handed to the engine
    juce::File cacheFile;
    juce::File presetsFolder;
    juce::Array<PresetInfo> presets;
};
