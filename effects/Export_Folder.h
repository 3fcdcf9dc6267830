// The export folder as the engine thread sees it: the message thread stores it (from the export
// preference) and the engine reads the stored text without touching the file system.
#pragma once

#include <juce_core/juce_core.h>

// Stores the folder (any thread; typically the message thread when the preference is read or set).
void _set_Export_Folder(const juce::String& folder);

// The stored folder; empty until one is stored. No file access, no wait beyond a string copy.
juce::String _get_Export_Folder();
