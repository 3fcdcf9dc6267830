/*
 * Groups presets by pack: the caller offers each preset to its records in turn and adds a fresh
 * record when none takes it.
 */
#include "preset_pack.h"

bool PRESET_PACK::blind_add_preset(const juce::String& packName, const juce::String& packPath,
                                   const juce::String& presetName)
{
    if (!in_use)
    {
        in_use = true;
        name = packName;
        path = packPath;
        preset_names.push_back(presetName);
        upper_names.insert(presetName.toUpperCase());
        return true;
    }
    if (!packName.equalsIgnoreCase(name))
        return false;
    // The set decides repeats: after "Lead", "LEAD" counts as taken but is not listed again.
    if (!upper_names.insert(presetName.toUpperCase()).second)
        return true;
    preset_names.push_back(presetName);
    return true;
}
