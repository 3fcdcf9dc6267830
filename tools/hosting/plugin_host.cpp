#include "plugin_host.h"

#include <cstring>

namespace tessmar_host
{

std::unique_ptr<juce::AudioPluginInstance> load_plugin(const juce::File& bundle, double sample_rate, int block_size,
                                                       juce::String& error, const juce::String& name)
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

    const juce::PluginDescription* chosen = found.isEmpty() ? nullptr : found[0];
    if (name.isNotEmpty())
    {
        chosen = nullptr;
        for (const auto* d : found)
            if (chosen == nullptr && d->name.contains(name))
                chosen = d;
    }
    if (chosen == nullptr)
    {
        error = "no plug-in in bundle: " + bundle.getFullPathName() + (name.isNotEmpty() ? " named " + name : "");
        return nullptr;
    }

    juce::String create_error;
    auto instance = format->createInstanceFromDescription(*chosen, sample_rate, block_size, create_error);
    if (instance == nullptr)
    {
        error = "cannot instantiate plug-in: " + create_error;
        return nullptr;
    }
    return instance;
}

namespace
{

// JUCE's VST3 hosting keeps the component's state Base64-encoded under this element.
constexpr const char* kVst3Root = "VST3PluginState";
constexpr const char* kVst3Component = "IComponent";

bool is_vst3(const juce::AudioPluginInstance& p)
{
    return p.getPluginDescription().pluginFormatName == "VST3";
}

bool is_lv2(const juce::AudioPluginInstance& p)
{
    return p.getPluginDescription().pluginFormatName == "LV2";
}

// JUCE's LV2 plug-ins keep their state as a Base64 string under "<plug-in URI>:StateString".
juce::String lv2_state_key(const juce::AudioPluginInstance& p)
{
    return p.getPluginDescription().fileOrIdentifier + ":StateString";
}

} // namespace

bool set_plugin_state(juce::AudioPluginInstance& plugin, const juce::MemoryBlock& state, juce::String& error)
{
    juce::MemoryBlock wrapped;
    if (is_vst3(plugin))
    {
        juce::XmlElement root(kVst3Root);
        root.createNewChildElement(kVst3Component)->addTextElement(state.toBase64Encoding());
        juce::AudioProcessor::copyXmlToBinary(root, wrapped);
    }
    else if (is_lv2(plugin))
    {
        // A preset document holding only the state string; no port values that could override it.
        const auto uri = plugin.getPluginDescription().fileOrIdentifier;
        const juce::String ttl = "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                                 "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                                 "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                                 "\n"
                                 "<urn:tessmar:render-state>\n"
                                 "\ta pset:Preset ;\n"
                                 "\tlv2:appliesTo <" +
                                 uri +
                                 "> ;\n"
                                 "\tstate:state [\n"
                                 "\t\t<" +
                                 lv2_state_key(plugin) + "> \"" + state.toBase64Encoding() +
                                 "\"\n"
                                 "\t] .\n";
        wrapped.append(ttl.toRawUTF8(), ttl.getNumBytesAsUTF8());
    }
    else
    {
        error = "cannot hand a state to a " + plugin.getPluginDescription().pluginFormatName + " plug-in";
        return false;
    }
    plugin.setStateInformation(wrapped.getData(), int(wrapped.getSize()));
    return true;
}

bool get_plugin_state(juce::AudioPluginInstance& plugin, juce::MemoryBlock& state, juce::String& error)
{
    juce::MemoryBlock hosted;
    plugin.getStateInformation(hosted);
    state.reset();
    juce::String encoded;
    if (is_vst3(plugin))
    {
        const auto xml = juce::AudioProcessor::getXmlFromBinary(hosted.getData(), int(hosted.getSize()));
        if (xml != nullptr && xml->hasTagName(kVst3Root))
            if (const auto* c = xml->getChildByName(kVst3Component))
                encoded = c->getAllSubText();
    }
    else if (is_lv2(plugin))
    {
        // The state string is the quoted literal after its key (Base64 holds no quote).
        const auto text = hosted.toString();
        const auto key = text.indexOf(lv2_state_key(plugin) + ">");
        const auto open = key < 0 ? -1 : text.indexOfChar(key, '"');
        const auto close = open < 0 ? -1 : text.indexOfChar(open + 1, '"');
        if (close > open)
            encoded = text.substring(open + 1, close);
    }
    if (encoded.isEmpty() || !state.fromBase64Encoding(encoded) || state.isEmpty())
    {
        error = "cannot read the plug-in's state back from its " + plugin.getPluginDescription().pluginFormatName +
                " host form";
        return false;
    }
    // JUCE's VST3 wrapper appends its own data (bypass, program) after the plug-in's binary XML
    // block; the block's header gives the length of its text.
    const auto* bytes = static_cast<const uint8_t*>(state.getData());
    if (state.getSize() >= 8 && std::memcmp(bytes, "VC2!", 4) == 0)
    {
        const size_t text = size_t(bytes[4]) | size_t(bytes[5]) << 8 | size_t(bytes[6]) << 16 | size_t(bytes[7]) << 24;
        if (text < state.getSize() - 8)
            state.setSize(8 + text + 1); // header, text, terminating zero
    }
    return true;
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
