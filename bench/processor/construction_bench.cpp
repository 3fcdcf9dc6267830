// Construction of one instance, as a host adds the plug-in (goal: under 150 ms): on a data folder
// that already holds everything (fresh 0), or on a machine that never ran it (fresh 1: every folder
// and factory preset written). Destruction is left out of the time; one instance is built
// beforehand, so the process's one-time tables are warm.
#include "PluginProcessor.h"
#include "platform_paths.h"
#include "test_home.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{

// The plug-in writes its folders and factory presets into the user's data folder: a temporary HOME
// keeps the real one untouched, for the whole run of this program.
struct BenchHome
{
    BenchHome() { tessmar_test::enter_fresh_home(); }
    ~BenchHome() { tessmar_test::remove_fresh_home(); }
} const bench_home;

void BM_Construction(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce_init;
    const bool fresh = state.range(0) != 0;
    juce::String maker;
    _get_path_TORV(maker);
    {
        KALPAudioProcessor warm_up;
    }
    for (auto _ : state)
    {
        state.PauseTiming();
        if (fresh)
            juce::File(maker).deleteRecursively();
        state.ResumeTiming();
        auto p = std::make_unique<KALPAudioProcessor>();
        benchmark::DoNotOptimize(p.get());
        state.PauseTiming();
        p.reset();
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(BM_Construction)->ArgName("fresh")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
