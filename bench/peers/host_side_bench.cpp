// Peer effects and the plug-in's own LV2 bundle through the render tool's plug-in host, each by the
// exact URI its bundle declares, with the same play head: ns per stereo frame at 48 kHz in host blocks
// of 64 samples, and of 512, 16 and 1 for the rows the plug-in's presets are set against. The peer bundles are looked for in $TESSMAR_PEER_LV2 (default /tmp/peers/usr/lib/lv2), a
// private folder filled with `apt-get download` and `dpkg -x`; a peer that is not there is reported
// as skipped. The plug-in runs INIT (as it starts) and CHAOS FAST Level 6dB (its preset handed over
// as host state) in a temporary HOME.
#include "plugin_host.h"
#include "test_home.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <vector>

extern const char* const PRESET_BUNDLE_STRINGS[];
extern const int PRESET_BUNDLE_COUNT;

namespace
{

// Each peer by the exact URI its bundle declares.
struct Peer
{
    const char* bundle;
    const char* uri;
};

const Peer peers[] = {
    { "DragonflyPlateReverb.lv2", "urn:dragonfly:plate" },
    { "calf.lv2", "http://calf.sourceforge.net/plugins/Phaser" },
    { "lsp-plugins.lv2", "http://lsp-plug.in/plugins/lv2/compressor_stereo" },
    { "calf.lv2", "http://calf.sourceforge.net/plugins/VintageDelay" },
    { "calf.lv2", "http://calf.sourceforge.net/plugins/Reverb" },
    { "calf.lv2", "http://calf.sourceforge.net/plugins/StereoTools" },
};

// The plug-in writes its folders and factory presets into the user's data folder.
struct BenchHome
{
    BenchHome() { tessmar_test::enter_fresh_home(); }
    ~BenchHome() { tessmar_test::remove_fresh_home(); }
} const bench_home;

juce::File peer_folder()
{
    const char* env = std::getenv("TESSMAR_PEER_LV2");
    return juce::File(env != nullptr && *env != '\0' ? juce::String(env) : juce::String("/tmp/peers/usr/lib/lv2"));
}

// Loads `bundle` by `uri`, hands it `state` when there is one, and times host blocks of `size` frames
// of a tone.
void run_hosted(benchmark::State& state, const juce::File& bundle, const char* uri, const juce::MemoryBlock* host_state,
                int size)
{
    const juce::ScopedJuceInitialiser_GUI juce_init;
    constexpr double rate = 48000.0;
    juce::String error;
    auto plugin = tessmar_host::load_plugin(bundle, rate, size, error, uri);
    if (plugin == nullptr)
    {
        state.SkipWithError(error.toRawUTF8());
        return;
    }
    if (host_state != nullptr && !tessmar_host::set_plugin_state(*plugin, *host_state, error))
    {
        state.SkipWithError(error.toRawUTF8());
        return;
    }
    state.SetLabel(plugin->getName().toStdString());
    tessmar_host::SimplePlayHead head;
    head.sample_rate = rate;
    plugin->setPlayHead(&head);
    plugin->setPlayConfigDetails(2, 2, rate, size);
    plugin->prepareToPlay(rate, size);
    const int channels = std::max(plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels());
    juce::AudioBuffer<float> b(std::max(channels, 2), size);
    juce::MidiBuffer midi;
    std::vector<float> tone(static_cast<size_t>(rate));
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.5f * static_cast<float>(std::sin(2.0 * juce::MathConstants<double>::pi * 440.0 * i / rate));
    size_t at = 0;
    const auto frames = static_cast<size_t>(size);
    auto feed = [&]
    {
        if (at + frames > tone.size())
            at = 0;
        b.clear();
        for (int ch = 0; ch < 2; ++ch)
            std::copy_n(tone.data() + at, frames, b.getWritePointer(ch));
        at += frames;
        midi.clear();
        head.sample_position += size;
    };
    for (int i = 0; i < static_cast<int>(rate) / size; ++i) // a second of audio first
    {
        feed();
        plugin->processBlock(b, midi);
    }
    for (auto _ : state)
    {
        feed();
        plugin->processBlock(b, midi);
        benchmark::DoNotOptimize(b.getReadPointer(0));
    }
    plugin->releaseResources();
    plugin->setPlayHead(nullptr);
    state.counters["ns_per_frame"] = benchmark::Counter(static_cast<double>(state.iterations()) * size,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Peer(benchmark::State& state)
{
    const Peer& peer = peers[state.range(0)];
    run_hosted(state, peer_folder().getChildFile(peer.bundle), peer.uri, nullptr, static_cast<int>(state.range(1)));
}

// A factory preset's text as the plug-in's host state: the text's zip holds the "PRESET" element in
// the same binary form that the plug-in's setStateInformation reads.
bool factory_state(const char* name, juce::MemoryBlock& out)
{
    for (int i = 0; i < PRESET_BUNDLE_COUNT; ++i)
    {
        const juce::String text = juce::String::fromUTF8(PRESET_BUNDLE_STRINGS[i]);
        if (text.fromLastOccurrenceOf(":END", false, false).upToLastOccurrenceOf("(", false, true) != name)
            continue;
        juce::MemoryOutputStream archive;
        if (!juce::Base64::convertFromBase64(
                archive, text.fromFirstOccurrenceOf(":", false, false).upToFirstOccurrenceOf(":", false, false)))
            return false;
        juce::ZipFile zip(new juce::MemoryInputStream(archive.getData(), archive.getDataSize(), true), true);
        std::unique_ptr<juce::InputStream> entry(zip.getNumEntries() == 1 ? zip.createStreamForEntry(0) : nullptr);
        if (entry == nullptr)
            return false;
        out.reset();
        entry->readIntoMemoryBlock(out);
        return out.getSize() > 0;
    }
    return false;
}

// arg 0: INIT as the plug-in starts; 1: CHAOS FAST Level 6dB.
void BM_TessmarHosted(benchmark::State& state)
{
    juce::MemoryBlock preset;
    if (state.range(0) == 1 && !factory_state("CHAOS FAST Level 6dB", preset))
    {
        state.SkipWithError("factory preset not found");
        return;
    }
    run_hosted(state, juce::File(TESSMAR_LV2_BUNDLE), TESSMAR_LV2_URI, state.range(0) == 1 ? &preset : nullptr,
               static_cast<int>(state.range(1)));
}

// Every peer at 64 frames; the plate at 16 and 1 too (set against CHAOS FAST Level 6dB and a 1-frame
// call of INIT), Stereo Tools (set against INIT) at 512.
BENCHMARK(BM_Peer)
    ->ArgNames({ "peer", "block" })
    ->ArgsProduct({ { 0, 1, 2, 3, 4, 5 }, { 64 } })
    ->Args({ 0, 16 })
    ->Args({ 0, 1 })
    ->Args({ 5, 512 })
    ->MinTime(1.0);
// INIT at 64, 512 and 1 frames; CHAOS FAST Level 6dB at 64 and 16.
BENCHMARK(BM_TessmarHosted)
    ->ArgNames({ "preset", "block" })
    ->Args({ 0, 64 })
    ->Args({ 0, 512 })
    ->Args({ 0, 1 })
    ->Args({ 1, 64 })
    ->Args({ 1, 16 })
    ->MinTime(1.0);

} // namespace
