// Host blocks while a large preset loads: the processor with the default structure at 48 kHz in
// blocks of 256 samples (5.33 ms each). A load is requested and blocks run back to back until its
// fade-out, hold, load and fade-in are over; the preset file is read, decoded and applied by the
// preset loader meanwhile.
// Variant text_mb 1: a text of about 1 MB (random curves of 256 segments on every generator that
// keeps curves). Variant text_mb 14: a text of about 14 MiB, near the 16 MiB cap (one attribute value
// of 13 MiB of random characters, which deflate hardly shrinks).
// Counters: worst_block_ms (the longest block of the load), worst_unswitched_ms (the longest block
// during which the kernel did not switch the thread out: what the plug-in itself spent),
// load_ms (request to the end of the fade-in).
#include "PluginProcessor.h"
#include "root_engine.h"
#include "long_curves.h"
#include "preset_text.h"
#include "thread_switches.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{

using tessmar_bench::thread_switches;

juce::File big_preset(Engine_FX_Chain& root, int megabytes)
{
    const juce::File file = root.PRESETS_FOLDER.getChildFile("Big " + juce::String(megabytes) + ".txt");
    if (megabytes == 1)
    {
        const auto generators = long_curves::curve_generators(root);
        for (int curves = 1; curves <= 64 && file.getSize() < (1 << 20); ++curves)
        {
            std::mt19937 rng(7);
            for (SG* s : generators)
                long_curves::set_curves(s, curves, 256, rng);
            root.Save_TORV_Preset(file.getFullPathName(), true, {}, false);
        }
        return file;
    }
    juce::XmlElement preset("PRESET");
    auto* data = preset.createNewChildElement("Preset_Data");
    data->setAttribute("SHO", 1);
    juce::Random random(3);
    juce::MemoryOutputStream value;
    for (int i = 0; i < (megabytes - 1) << 20; ++i)
        value.writeByte(char('0' + random.nextInt(75)));
    data->setAttribute("X", value.toString());
    file.replaceWithText(
        tessmar::presets::encode_preset_text("TORV Tessmar_PRESET", "Big.xml", preset, "Big", "(A10)"));
    return file;
}

void BM_BlocksWhilePresetLoads(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce_init;
    KALPAudioProcessor p;
    p.prepareToPlay(48000.0, 256);
    auto& root = *static_cast<tessmar::RootEngine*>(p.get_engine())->root();
    const juce::File file = big_preset(root, static_cast<int>(state.range(0)));
    juce::AudioBuffer<float> b(2, 256);
    juce::MidiBuffer midi;
    for (int i = 0; i < 200; ++i)
    {
        midi.clear();
        p.processBlock(b, midi);
    }

    double worst = 0.0;
    double worst_unswitched = 0.0;
    double load = 0.0;
    for (auto _ : state)
    {
        p.request_preset_load(file.getFullPathName(), {});
        const auto start = std::chrono::steady_clock::now();
        while (p.is_preset_load_running())
        {
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill(b.getWritePointer(ch), 0.25f, 256);
            midi.clear(); // a host hands over a fresh buffer; the plug-in's MIDI output is not input
            const long switches = thread_switches();
            const auto t0 = std::chrono::steady_clock::now();
            p.processBlock(b, midi);
            const double t = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            worst = std::max(worst, t);
            if (thread_switches() == switches)
                worst_unswitched = std::max(worst_unswitched, t);
        }
        load = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["worst_block_ms"] = worst;
    state.counters["worst_unswitched_ms"] = worst_unswitched;
    state.counters["load_ms"] = load;
    state.counters["text_bytes"] = static_cast<double>(file.getSize());
}

} // namespace

BENCHMARK(BM_BlocksWhilePresetLoads)->ArgName("text_mb")->Arg(1)->Arg(14)->Iterations(5)->Unit(benchmark::kMillisecond);
