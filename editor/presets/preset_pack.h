// One pack folder's presets in the preset selector's pack list. Message thread only.
#pragma once

#include <juce_core/juce_core.h>

#include <unordered_set>
#include <vector>

struct PRESET_PACK
{
    // Offers one preset of the pack `packName` (at `packPath`) to this record: true when the
    // preset belongs here (added now, or already listed under any letter case), false when the
    // record holds another pack. A fresh record takes the first preset offered, whatever its pack.
    bool blind_add_preset(const juce::String& packName, const juce::String& packPath, const juce::String& presetName);

    bool in_use = false;
    juce::String name;                      // pack folder name
    juce::String path;                      // presets folder + name + "/"
    std::vector<juce::String> preset_names; // in order of acceptance, no two equal ignoring case
    // `preset_names` upper-cased, as the comparison ignoring case sees them: a pack of thousands
    // finds a repeat without walking its names.
    std::unordered_set<juce::String> upper_names;
};
