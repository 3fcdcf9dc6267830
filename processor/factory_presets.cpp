// The factory presets: written into the presets folder, never over a file that is already there.
#include "PluginProcessor.h"

#include "platform_paths.h"

extern const char* const PRESET_BUNDLE_STRINGS[];
extern const int PRESET_BUNDLE_COUNT;

namespace
{

// The tag of every written preset is reset to "<first character>00": a factory preset is written as
// a plain, unmarked preset whatever the bundle says.
juce::String with_tag_reset(const juce::String& text)
{
    const juce::String tail = text.fromLastOccurrenceOf(":END", false, true);
    const juce::String prefix = tail.upToFirstOccurrenceOf("(", false, false);
    const juce::String tag = tail.fromLastOccurrenceOf("(", false, false).upToLastOccurrenceOf(")", false, false);
    if (tag.length() != 3 || tag.substring(1).equalsIgnoreCase("00"))
        return text;
    return text.replace(tail, prefix + "(" + tag.substring(0, 1) + "00)");
}

} // namespace

void KALPAudioProcessor::Create_factory_presets_from_bundle(bool initOnly)
{
    for (int i = 0; i < PRESET_BUNDLE_COUNT; ++i)
    {
        const juce::String text = juce::String::fromUTF8(PRESET_BUNDLE_STRINGS[i]);
        const juce::String name =
            text.fromLastOccurrenceOf(":END", false, false).upToLastOccurrenceOf("(", false, true);
        if (initOnly && name != "INIT")
            continue;

        juce::String folder, unused;
        _get_path_TORV_CURRENT_PLUGIN_Presets(folder, unused);
        if (name.contains("/"))
            if (const juce::File sub(folder + name.upToFirstOccurrenceOf("/", true, false)); !sub.exists())
                sub.createDirectory();

        // A user's file of that name stays as it is; a folder of that name makes the write fail.
        const juce::File file(folder + name + ".txt");
        if (file.exists())
            continue;
        _write_text_file_replacing(file, with_tag_reset(text));
    }
}
