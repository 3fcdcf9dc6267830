#include "plugin_host.h"

namespace tessmar_host
{

std::unique_ptr<juce::AudioPluginInstance> load_plugin(const juce::File& bundle, double sample_rate, int block_size,
                                                       juce::String& error)
{
    if (!bundle.exists())
    {
        error = "plug-in not found: " + bundle.getFullPathName();
        return nullptr;
    }

    juce::AudioPluginFormatManager formats;
    std::unique_ptr<juce::AudioPluginFormat> format;
    if (bundle.hasFileExtension(".vst3"))
        format = std::make_unique<juce::VST3PluginFormat>();
    else if (bundle.hasFileExtension(".lv2"))
        format = std::make_unique<juce::LV2PluginFormat>();
    else
    {
        error = "not a VST3 or LV2 bundle: " + bundle.getFullPathName();
        return nullptr;
    }

    juce::OwnedArray<juce::PluginDescription> found;
    if (bundle.hasFileExtension(".lv2"))
    {
        // LV2 plug-ins are identified by URI, found through the bundle's search path.
        auto* lv2 = format.get();
        const auto ids = lv2->searchPathsForPlugins(juce::FileSearchPath(bundle.getParentDirectory().getFullPathName()),
                                                    false, true);
        for (const auto& id : ids)
            lv2->findAllTypesForFile(found, id);
    }
    else
        format->findAllTypesForFile(found, bundle.getFullPathName());

    if (found.isEmpty())
    {
        error = "no plug-in in bundle: " + bundle.getFullPathName();
        return nullptr;
    }

    juce::String create_error;
    auto instance = format->createInstanceFromDescription(*found[0], sample_rate, block_size, create_error);
    if (instance == nullptr)
    {
        error = "cannot instantiate plug-in: " + create_error;
        return nullptr;
    }
    return instance;
}

juce::Optional<juce::AudioPlayHead::PositionInfo> SimplePlayHead::getPosition() const
{
    PositionInfo info;
    info.setBpm(bpm);
    info.setTimeSignature(TimeSignature { 4, 4 });
    info.setIsPlaying(playing);
    info.setTimeInSamples(sample_position);
    const double seconds = static_cast<double>(sample_position) / sample_rate;
    info.setTimeInSeconds(seconds);
    const double ppq = seconds * bpm / 60.0;
    info.setPpqPosition(ppq);
    info.setPpqPositionOfLastBarStart(std::floor(ppq / 4.0) * 4.0);
    info.setBarCount(static_cast<int64_t>(ppq / 4.0));
    return info;
}

} // namespace tessmar_host
