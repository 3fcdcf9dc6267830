// The 24 indexed preferences: one small file each in the plug-in's preferences folder, holding
// "ON" or "OFF" (index 11 holds the export folder's path). The files are the only store.
#pragma once

#include <juce_core/juce_core.h>

namespace tessmar
{

// The preferences by index: the position in the file table and the number the posts between the
// engine and the editor carry. Unscoped, so the posts' plain indices compare with the names.
enum Preference : int
{
    kPrefEscapeExits = 0,      // ESC closes the editor
    kPrefFastestAnimation = 1, // the panel keeps it in the same flag as kPrefEscapeExits
    kPrefMidiToNote = 2,       // the engine's
    kPrefShowClicks = 3,       // the engine's
    kPrefMidiPresetSwitch = 4,
    kPrefFullAnimation = 5,
    kPrefOpenGLActive = 6, // nothing draws through OpenGL: the panel always clears it
    kPrefMouseWheel = 7,
    kPrefLatencyCompensation = 8, // asks for a restart when changed
    kPrefWaveform = 9,
    kPrefMouseHide = 10,
    kPrefExportPath = 11, // holds the export folder's path, not "ON"/"OFF"
    kPrefHideGlow = 12,
    kPrefFastAnimation = 13,
    kPrefHalfGlow = 14,
    kPrefAutoOptimize = 15, // the engine's
    kPrefWheelZoom = 16,
    kPrefShowRouting = 17, // the engine's
    kPrefContrastLabels = 18,
    kPrefRightClickMenu = 19,
    kPrefNoteToHost = 20, // the engine's
    kPrefMidiOut = 21,    // the engine's
    kPrefWheelOpen = 22,
    kPrefRevealRecord = 23,
};
constexpr int kNumPreferences = kPrefRevealRecord + 1;

struct PreferenceInfo
{
    const char* file;  // file name in the preferences folder
    bool default_on;   // value when the file is missing
    const char* label; // the settings panel's label
};

// The table of the 24 preferences; index outside 0..23 gives nullptr.
const PreferenceInfo* preference_info(int index);

// Reads a preference from `prefs_folder` (a path ending in "/"). Only the exact text "ON" reads as on;
// anything but a small regular file (missing, a folder, a FIFO, a device, a file of more than a few
// bytes, or of more than one path for index 11) gives the default. Index 11 is on when the stored path
// differs from the Desktop's, ignoring case. Index outside 0..23 gives false.
bool read_preference(const juce::String& prefs_folder, int index);

// Writes a preference: "ON"/"OFF", or for index 11 `export_path` when it names an existing folder,
// else the Desktop's path. The file is replaced through a temporary file, so a failed write keeps the
// old one. Returns whether the new file is in place; when not, `error` (when given) receives the
// errno value of the failed step. Index outside 0..23 does nothing (false, EINVAL).
bool write_preference(const juce::String& prefs_folder, int index, bool on, const char* export_path,
                      int* error = nullptr);

} // namespace tessmar

// The text of a preference that holds a folder: for id 11 the export folder named in
// "OSRexportpath.txt" when that folder exists, else the Desktop; any other id gives an empty text.
juce::String _get_TORV_Preference_text(int id);
