// The presets folder (defined with the other folder helpers in processor/platform_paths.cpp).
#pragma once

#include <juce_core/juce_core.h>

// Sets `out` to the plug-in folder + "Presets/", creating the folder when it is missing; returns
// true when it already existed. The second argument is not read.
bool _get_path_TORV_CURRENT_PLUGIN_Presets(juce::String& out, juce::String& unused);
