// The host state saved with one generator's curve of 10,000 or 1,000,000 segments (random heights
// and bends, evenly spaced), the processor with the default structure.
// BM_StateSave: getStateInformation whole. BM_StateCopy: the part that holds the engine, the copy
// into the state kept for saves (its room already made by an earlier save).
#include "PluginProcessor.h"
#include "long_curves.h"

#include <benchmark/benchmark.h>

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

} // namespace

BENCHMARK(BM_StateSave)->ArgName("segments")->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StateCopy)->ArgName("segments")->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond);
