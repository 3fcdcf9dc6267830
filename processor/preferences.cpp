/*
 * Keeps a fixed table of switches, each backed by its own small text file, and converts between
 * those files and bools. Reads go through one size-limited helper, and whatever it refuses falls
 * back to the table's default. The export-folder entry takes its own route both ways: its file
 * holds a path, writing swaps an unusable folder for the Desktop, and the text getter tests again
 * that the stored folder exists. Nothing is cached here, so a changed file shows at the next read.
 */
#include "preferences.h"

#include "platform_paths.h"

#include <cerrno>

namespace tessmar
{

namespace
{

// The row position is the Preference value, so inserting or moving a row without the same change
// in the enum makes indices read and write another setting's file.
constexpr PreferenceInfo kPreferences[kNumPreferences] = {
    { "Allow_ESC_Key.txt", true, "ESC Exits Editor" },
    { "OpenGLFast.txt", false, "Fastest Anim." },
    { "use_MIDIINNOTE.txt", true, "MIDI to Note" },
    { "show_clicksforOBS.txt", false, "OBS MouseClick" },
    { "use_PRESETCH2.txt", false, "MIDI Preset Load" },
    { "show_Animation.txt", true, "FULL OpenGL" },
    { "openglactive.txt", false, "OpenGL Active" },
    { "MouseWheel.txt", false, "MouseWheel (MW)" },
    { "Latency.txt", true, "Latency Compensate" },
    { "Waveform.txt", true, "Waveform Graphic" },
    { "MouseHide.txt", false, "Mouse Hide" },
    { "OSRexportpath.txt", false, "Custom Export Path" },
    { "Hideglow.txt", true, "Glowing Point" },
    { "fastanimation.txt", true, "Fast Animation" },
    { "Halfglow.txt", false, "Half Glowing" },
    { "AutoOpt.txt", true, "Auto Optimize" },
    { "MWheelZoom.txt", false, "MW Invert Zoom" },
    { "kwxrouting.txt", true, "Show Routing" },
    { "contrastedlabels.txt", false, "Contrast Labels" },
    { "rclickmenu.txt", true, "R.Click Knob Menu" },
    { "notetohost.txt", true, "NOTE to Host" },
    { "midiout777.txt", false, "MIDI Out(7/77)" },
    { "mwheelopen.txt", false, "MW Quick Zoom Edit" },
    { "vfrevealrec.txt", false, "Reveal After Rec" },
};

// Reading limits: "ON"/"OFF" needs a few bytes, the export folder one path.
constexpr size_t kMaxSwitchBytes = 16;
constexpr size_t kMaxPathBytes = 4096;

// The text of a preference file; false (the preference then reads as its default) for anything but
// a regular file within the limit of its kind.
bool read_text(const juce::String& path, int index, juce::String& text)
{
    if (path.isEmpty())
        return false;
    return _read_small_regular_file(juce::File(path), index == kPrefExportPath ? kMaxPathBytes : kMaxSwitchBytes, text);
}

// The absolute-path test comes before the folder test, so a relative text is refused rather than
// resolved against the working directory.
bool is_existing_folder(const juce::String& path)
{
    return path.isNotEmpty() && juce::File::isAbsolutePath(path) && juce::File(path).isDirectory();
}

} // namespace

const PreferenceInfo* preference_info(int index)
{
    if (index < 0 || index >= kNumPreferences)
        return nullptr;
    return &kPreferences[index];
}

bool read_preference(const juce::String& prefs_folder, int index)
{
    const auto* info = preference_info(index);
    if (info == nullptr)
        return false;
    if (prefs_folder.isEmpty())
        return info->default_on;
    juce::String text;
    if (!read_text(prefs_folder + info->file, index, text))
        return info->default_on;
    // On means "custom folder" here: a file holding the Desktop's path gives false and any other
    // text gives true, whether or not that folder still exists.
    if (index == kPrefExportPath)
        return !text.equalsIgnoreCase(_get_Desktop_folder().getFullPathName());
    return text == "ON";
}

bool write_preference(const juce::String& prefs_folder, int index, bool on, const char* export_path, int* error)
{
    const auto* info = preference_info(index);
    if (info == nullptr || prefs_folder.isEmpty())
    {
        // A bad index is told apart from an empty folder argument, and in both cases no file is
        // touched.
        if (error != nullptr)
            *error = info == nullptr ? EINVAL : ENOENT;
        return false;
    }
    juce::String text = on ? "ON" : "OFF";
    if (index == kPrefExportPath)
    {
        // `on` has no effect for this index. A null, relative or vanished export path stores the
        // Desktop, which read_preference() then reports as off.
        const juce::String wanted = export_path != nullptr ? juce::String::fromUTF8(export_path) : juce::String();
        text = is_existing_folder(wanted) ? wanted : _get_Desktop_folder().getFullPathName();
    }
    return _write_text_file_replacing(juce::File(prefs_folder + info->file), text, nullptr, error);
}

} // namespace tessmar

juce::String _get_TORV_Preference_text(int id)
{
    if (id != tessmar::kPrefExportPath)
        return {};
    juce::String prefs;
    _get_path_TORV_CURRENT_PLUGIN_Preferences(prefs);
    juce::String text;
    if (tessmar::read_text(prefs + tessmar::preference_info(id)->file, id, text) && tessmar::is_existing_folder(text))
        return text;
    return _get_Desktop_folder().getFullPathName();
}
