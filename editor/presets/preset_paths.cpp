/*
 * Derives the presets folder from the plug-in folder's path, which has to end in a separator,
 * creating it on demand.
 */
#include "preset_paths.h"

#include "platform_paths.h"

bool _get_path_TORV_CURRENT_PLUGIN_Presets(juce::String& out, juce::String&)
{
    juce::String plugin;
    _get_path_TORV_CURRENT_PLUGIN(plugin);
    out = plugin + "Presets/";
    const juce::File folder(out.dropLastCharacters(1));
    if (folder.isDirectory())
        return true;
    folder.createDirectory();
    return false;
}
