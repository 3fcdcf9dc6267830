// Peer effects through the render tool's plug-in host: ns per stereo frame at 48 kHz in blocks of 64.
// The LV2 bundles are looked for in $TESSMAR_PEER_LV2 (default /tmp/peers/usr/lib/lv2), a private
// folder filled with `apt-get download` and `dpkg -x`; a peer that is not there is reported as skipped.
#include "plugin_host.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <vector>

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
};

juce::File peer_folder()
{
    const char* env = std::getenv("TESSMAR_PEER_LV2");
    return juce::File(env != nullptr && *env != '\0' ? juce::String(env) : juce::String("/tmp/peers/usr/lib/lv2"));
}

void BM_Peer(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce_init;
    const Peer& peer = peers[state.range(0)];
    constexpr double rate = 48000.0;
    constexpr int size = 64;
    juce::String error;
    auto plugin = tessmar_host::load_plugin(peer_folder().getChildFile(peer.bundle), rate, size, error, peer.uri);
    if (plugin == nullptr)
    {
        state.SkipWithError(error.toRawUTF8());
        return;
    }
    state.SetLabel(plugin->getName().toStdString());
    plugin->setPlayConfigDetails(2, 2, rate, size);
    plugin->prepareToPlay(rate, size);
    const int channels = std::max(plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels());
    juce::AudioBuffer<float> b(std::max(channels, 2), size);
    juce::MidiBuffer midi;
    std::vector<float> tone(static_cast<size_t>(rate));
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.5f * static_cast<float>(std::sin(2.0 * juce::MathConstants<double>::pi * 440.0 * i / rate));
    size_t at = 0;
    auto feed = [&]
    {
        if (at + size > tone.size())
            at = 0;
        b.clear();
        for (int ch = 0; ch < 2; ++ch)
            std::copy_n(tone.data() + at, size, b.getWritePointer(ch));
        at += size;
        midi.clear();
    };
    for (int i = 0; i < static_cast<int>(rate) / size; ++i)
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
    state.counters["ns_per_frame"] = benchmark::Counter(static_cast<double>(state.iterations()) * size,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Peer)->ArgName("peer")->DenseRange(0, 2)->MinTime(1.0);

} // namespace
