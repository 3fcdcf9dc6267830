// The processor in-process (no plug-in wrapper), 48 kHz stereo, host blocks of 64, 256 and 512
// samples, no editor; with the default structure (tree 1) and without a tree (tree 0). Counters: x_realtime (audio seconds per second of processing, one core),
// worst_block_pct (the slowest single block as a share of its own period) and p9999_block_pct (the
// 99.99th percentile of that share, which leaves out the odd preemption on a shared machine).
#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace
{

void BM_ProcessorBlock(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce_init;
    const int size = static_cast<int>(state.range(0));
    constexpr double rate = 48000.0;

    KALPAudioProcessor p;
    if (state.range(1) == 0)
        p.set_engine(nullptr);
    p.prepareToPlay(rate, size);
    juce::AudioBuffer<float> b(2, size);
    juce::MidiBuffer midi;
    // Past the start-up crossfade, as in a running session.
    for (int i = 0; i < static_cast<int>(rate) / size; ++i)
        p.processBlock(b, midi);

    // A second of a 440 Hz tone, fed block by block (the copy is part of what a host does too).
    std::vector<float> tone(static_cast<size_t>(rate));
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.5f * static_cast<float>(std::sin(2.0 * juce::MathConstants<double>::pi * 440.0 * i / rate));

    std::vector<double> times;
    times.reserve(1 << 22);
    size_t at = 0;
    for (auto _ : state)
    {
        if (at + static_cast<size_t>(size) > tone.size())
            at = 0;
        for (int ch = 0; ch < 2; ++ch)
            std::copy_n(tone.data() + at, size, b.getWritePointer(ch));
        at += static_cast<size_t>(size);
        midi.clear(); // a host hands over a fresh buffer; the plug-in's MIDI output is not input
        const auto t0 = std::chrono::steady_clock::now();
        p.processBlock(b, midi);
        const auto t1 = std::chrono::steady_clock::now();
        if (times.size() < times.capacity())
            times.push_back(std::chrono::duration<double>(t1 - t0).count());
        benchmark::DoNotOptimize(b.getReadPointer(0));
    }
    const double period = size / rate;
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * period, benchmark::Counter::kIsRate);
    if (!times.empty())
    {
        std::sort(times.begin(), times.end());
        state.counters["worst_block_pct"] = 100.0 * times.back() / period;
        state.counters["p9999_block_pct"] = 100.0 * times[times.size() * 9999 / 10000] / period;
    }
}

} // namespace

BENCHMARK(BM_ProcessorBlock)->ArgNames({ "block", "tree" })->ArgsProduct({ { 64, 256, 512 }, { 1, 0 } })->UseRealTime();
