#include "plugin_host.h"

#include <juce_audio_processors/format_types/LV2_SDK/serd/serd/serd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace tessmar_host
{

namespace
{

// A manifest lists a bundle's resources; anything near this size is not one.
constexpr juce::int64 kMaxManifestBytes = 16 * 1024 * 1024;

struct ManifestReader
{
    SerdEnv* env = nullptr;
    juce::StringArray plugins;
    juce::String first_error;
};

juce::String expanded(const SerdEnv* env, const SerdNode* node)
{
    SerdNode full = serd_env_expand_node(env, node);
    juce::String text = full.buf != nullptr ? juce::String::fromUTF8(reinterpret_cast<const char*>(full.buf)) : "";
    serd_node_free(&full);
    return text;
}

SerdStatus on_base(void* handle, const SerdNode* uri)
{
    return serd_env_set_base_uri(static_cast<ManifestReader*>(handle)->env, uri);
}

SerdStatus on_prefix(void* handle, const SerdNode* name, const SerdNode* uri)
{
    return serd_env_set_prefix(static_cast<ManifestReader*>(handle)->env, name, uri);
}

SerdStatus on_statement(void* handle, SerdStatementFlags, const SerdNode*, const SerdNode* subject,
                        const SerdNode* predicate, const SerdNode* object, const SerdNode*, const SerdNode*)
{
    auto& r = *static_cast<ManifestReader*>(handle);
    for (const auto* node : { subject, predicate, object })
        if (node->type == SERD_CURIE && expanded(r.env, node).isEmpty() && r.first_error.isEmpty())
            r.first_error = "undefined prefix in " + juce::String::fromUTF8(reinterpret_cast<const char*>(node->buf));
    if (subject->type != SERD_URI && subject->type != SERD_CURIE)
        return SERD_SUCCESS;
    if (expanded(r.env, predicate) == "http://www.w3.org/1999/02/22-rdf-syntax-ns#type" &&
        expanded(r.env, object) == "http://lv2plug.in/ns/lv2core#Plugin")
        r.plugins.addIfNotAlreadyThere(expanded(r.env, subject));
    return SERD_SUCCESS;
}

SerdStatus on_error(void* handle, const SerdError* e)
{
    auto& r = *static_cast<ManifestReader*>(handle);
    if (r.first_error.isEmpty())
    {
        char text[256];
        std::vsnprintf(text, sizeof text, e->fmt, *e->args);
        r.first_error = "line " + juce::String(e->line) + ": " + juce::String::fromUTF8(text).trim();
    }
    return SERD_SUCCESS;
}

// The URIs of the plug-ins an LV2 bundle's manifest declares (its subjects of type lv2:Plugin),
// read with the Turtle reader JUCE's LV2 hosting carries. False with one line in `error` when the
// manifest cannot be read.
bool declared_plugins(const juce::File& bundle, juce::StringArray& uris, juce::String& error)
{
    const auto manifest = bundle.getChildFile("manifest.ttl");
    std::error_code ec;
    const auto path = manifest.getFullPathName().toStdString();
    if (!std::filesystem::is_regular_file(path, ec) || manifest.getSize() > kMaxManifestBytes)
    {
        error = "no LV2 manifest in bundle: " + bundle.getFullPathName();
        return false;
    }
    const auto text = manifest.loadFileAsString();

    // Relative URIs in the manifest are relative to the manifest file itself.
    SerdNode base = serd_node_new_file_uri(reinterpret_cast<const uint8_t*>(path.c_str()), nullptr, nullptr, true);
    ManifestReader r;
    r.env = serd_env_new(&base);
    SerdReader* reader = serd_reader_new(SERD_TURTLE, &r, nullptr, on_base, on_prefix, on_statement, nullptr);
    serd_reader_set_error_sink(reader, on_error, &r);
    const auto status = serd_reader_read_string(reader, reinterpret_cast<const uint8_t*>(text.toRawUTF8()));
    serd_reader_free(reader);
    serd_env_free(r.env);
    serd_node_free(&base);
    if (status > SERD_FAILURE || (r.plugins.isEmpty() && r.first_error.isNotEmpty()))
    {
        error = "cannot read the LV2 manifest " + manifest.getFullPathName() + ": " + r.first_error;
        return false;
    }
    uris = r.plugins;
    return true;
}

// JUCE's LV2 host reads the LV2 folders ("~/.lv2" first, then the system's) when it is made, and
// only then: reading one more folder (searchPathsForPlugins) has lilv load its whole world again,
// which leaks the plug-in classes and the search path of the first load. So the bundle is put in
// the "~/.lv2" of a private home, and HOME names that home while the host is made. The bundle is
// read first, before any copy of its plug-ins in the system's folders; the user's own LV2 folder
// is not read.
//
// The homes stay until the process ends: lilv keeps the paths it read the bundles by.
class PrivateLv2Homes
{
public:
    ~PrivateLv2Homes()
    {
        for (const auto& [bundle, home] : homes)
        {
            std::error_code ec;
            std::filesystem::remove_all(home.getFullPathName().toStdString(), ec);
        }
    }

    // The LV2 host, made with `bundle` in its user folder; null with one line in `error` when no
    // private home could be made.
    std::unique_ptr<juce::AudioPluginFormat> make_host(const juce::File& bundle, juce::String& error)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        const auto home = home_for(bundle);
        if (home == juce::File())
        {
            error = "cannot make a private LV2 folder for " + bundle.getFullPathName();
            return nullptr;
        }
        std::optional<std::string> saved;
        if (const char* h = std::getenv("HOME"))
            saved = h;
        ::setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
        auto host = std::make_unique<juce::LV2PluginFormat>();
        if (saved)
            ::setenv("HOME", saved->c_str(), 1);
        else
            ::unsetenv("HOME");
        return host;
    }

private:
    juce::File home_for(const juce::File& bundle)
    {
        const auto key = bundle.getFullPathName();
        if (const auto found = homes.find(key); found != homes.end())
            return found->second;
        // Made atomically: several test processes make theirs at once.
        auto name = juce::File::getSpecialLocation(juce::File::tempDirectory)
                        .getChildFile("tessmar-lv2-home-XXXXXX")
                        .getFullPathName()
                        .toStdString();
        if (::mkdtemp(name.data()) == nullptr)
            return {};
        const juce::File home(name);
        const auto folder = home.getChildFile(".lv2");
        if (!folder.createDirectory() || !bundle.createSymbolicLink(folder.getChildFile(bundle.getFileName()), false))
        {
            home.deleteRecursively();
            return {};
        }
        homes.emplace(key, home);
        return home;
    }

    std::mutex mutex;
    std::map<juce::String, juce::File> homes;
};

PrivateLv2Homes& private_lv2_homes()
{
    static PrivateLv2Homes homes;
    return homes;
}

} // namespace

std::unique_ptr<juce::AudioPluginInstance> load_plugin(const juce::File& bundle, double sample_rate, int block_size,
                                                       juce::String& error, const juce::String& uri)
{
    if (!bundle.exists())
    {
        error = "plug-in not found: " + bundle.getFullPathName();
        return nullptr;
    }

    std::unique_ptr<juce::AudioPluginFormat> format;
    juce::OwnedArray<juce::PluginDescription> found;
    if (bundle.hasFileExtension(".vst3"))
    {
        if (uri.isNotEmpty())
        {
            error = "a plug-in URI names LV2 plug-ins only: " + uri;
            return nullptr;
        }
        format = std::make_unique<juce::VST3PluginFormat>();
        format->findAllTypesForFile(found, bundle.getFullPathName());
        if (found.isEmpty())
        {
            error = "no plug-in in bundle: " + bundle.getFullPathName();
            return nullptr;
        }
    }
    else if (bundle.hasFileExtension(".lv2"))
    {
        // JUCE's LV2 hosting knows every plug-in installed on the system by URI: the bundle's own
        // manifest says which one is meant.
        juce::StringArray declared;
        if (!declared_plugins(bundle, declared, error))
            return nullptr;
        if (declared.isEmpty())
        {
            error = "bundle declares no LV2 plug-in: " + bundle.getFullPathName();
            return nullptr;
        }
        if (uri.isNotEmpty() && !declared.contains(uri))
        {
            error = "bundle declares no LV2 plug-in " + uri + ": " + bundle.getFullPathName();
            return nullptr;
        }
        if (uri.isEmpty() && declared.size() > 1)
        {
            error = "bundle declares " + juce::String(declared.size()) +
                    " LV2 plug-ins, none named by URI: " + bundle.getFullPathName();
            return nullptr;
        }
        format = private_lv2_homes().make_host(bundle, error);
        if (format == nullptr)
            return nullptr;
        const auto wanted = uri.isNotEmpty() ? uri : declared[0];
        format->findAllTypesForFile(found, wanted);
        if (found.isEmpty())
        {
            error = "the LV2 host cannot load " + wanted + " from " + bundle.getFullPathName();
            return nullptr;
        }
    }
    else
    {
        error = "not a VST3 or LV2 bundle: " + bundle.getFullPathName();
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
