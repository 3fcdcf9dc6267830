// The host state saved with one generator's curve of 10,000 or 1,000,000 segments (random heights
// and bends, evenly spaced), the processor with the default structure.
// BM_StateSave: getStateInformation whole. BM_StateCopy: the part that holds the engine, the copy
// into the state kept for saves (its room already made by an earlier save).
// BM_BlocksWhileStateSaves (curve of 10,000 segments): host blocks of 256 samples at 48 kHz run
// back to back with a tone in while another thread saves the state every 5 ms (saving 1), or with
// no saves (saving 0, the reference). Counters: worst_block_ms, worst_unswitched_ms (the longest
// block the kernel did not switch out), silent_blocks, saves.
#include "PluginProcessor.h"
#include "root_engine.h"
#include "long_curves.h"
#include "thread_switches.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace
{

struct LongCurveProcessor
{
    const juce::ScopedJuceInitialiser_GUI juce_init;
    KALPAudioProcessor p;
    Engine_FX_Chain& root;

    explicit LongCurveProcessor(int segments)
        : root(*static_cast<tessmar::RootEngine*>(p.get_engine())->root())
    {
        std::mt19937 rng(5);
        long_curves::set_curves(long_curves::curve_generators(root).front(), 1, segments, rng);
    }
};

void BM_StateSave(benchmark::State& state)
{
    LongCurveProcessor lc(static_cast<int>(state.range(0)));
    juce::MemoryBlock saved;
    for (auto _ : state)
        lc.p.getStateInformation(saved);
    state.counters["state_mb"] = static_cast<double>(saved.getSize()) / 1e6;
}

void BM_StateCopy(benchmark::State& state)
{
    LongCurveProcessor lc(static_cast<int>(state.range(0)));
    tessmar::PresetState copy;
    while (!lc.root.copy_preset_state(copy))
        copy.make_room();
    for (auto _ : state)
        benchmark::DoNotOptimize(lc.root.copy_preset_state(copy));
}

void BM_BlocksWhileStateSaves(benchmark::State& state)
{
    LongCurveProcessor lc(10000);
    lc.p.prepareToPlay(48000.0, 256);
    juce::AudioBuffer<float> b(2, 256);
    juce::MidiBuffer midi;
    long t = 0;
    const auto tone = [&]
    {
        for (int i = 0; i < 256; ++i, ++t)
            for (int ch = 0; ch < 2; ++ch)
                b.setSample(ch, i, 0.25f * std::sin(0.05f * float(t % 100000)));
        midi.clear();
    };
    const auto silent_block = [&]
    {
        lc.p.processBlock(b, midi);
        return b.getMagnitude(0, 256) == 0.0f && b.getMagnitude(1, 256) == 0.0f;
    };
    for (int i = 0; i < 200; ++i) // past the start-up crossfade
    {
        tone();
        silent_block();
    }

    std::atomic<bool> running { true };
    std::atomic<int> saves { 0 };
    std::thread saver;
    if (state.range(0) != 0)
        saver = std::thread(
            [&]
            {
                juce::MemoryBlock saved;
                while (running.load())
                {
                    lc.p.getStateInformation(saved);
                    saves.fetch_add(1);
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
            });
    double worst = 0.0;
    double worst_unswitched = 0.0;
    int silent = 0;
    for (auto _ : state)
    {
        tone();
        const long switches = tessmar_bench::thread_switches();
        const auto t0 = std::chrono::steady_clock::now();
        silent += silent_block() ? 1 : 0;
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        worst = std::max(worst, ms);
        if (tessmar_bench::thread_switches() == switches)
            worst_unswitched = std::max(worst_unswitched, ms);
    }
    running = false;
    if (saver.joinable())
        saver.join();
    state.counters["worst_block_ms"] = worst;
    state.counters["worst_unswitched_ms"] = worst_unswitched;
    state.counters["silent_blocks"] = silent;
    state.counters["saves"] = saves.load();
}

} // namespace

BENCHMARK(BM_StateSave)->ArgName("segments")->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StateCopy)->ArgName("segments")->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlocksWhileStateSaves)
    ->ArgName("saving")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(300000)
    ->Unit(benchmark::kMillisecond);
