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
        return true;
    }
    if (!packName.equalsIgnoreCase(name))
        return false;
    for (const auto& known : preset_names)
        if (known.equalsIgnoreCase(presetName))
            return true;
    preset_names.push_back(presetName);
    return true;
}
