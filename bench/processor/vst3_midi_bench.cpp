// A block of 512 samples (4096 in the last rows) at 48 kHz through the built VST3 (tests/host/raw_vst3.h: its own
// interfaces, no JUCE hosting in between, which hands a plug-in at most 2048 events) carrying a
// flood of host MIDI: notes spread over the block, listed in offset order (order 0) or in reverse
// (order 1). The reference is the same block without events (events 0). s_per_event is the
// block's time over its events; flat in the number of events when the events are taken in linear
// time. The plug-in hands the host the block's first 2048 events back, as it passes MIDI on.
#include "raw_vst3.h"
#include "test_home.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{

namespace Vst = Steinberg::Vst;

struct BenchHome
{
    BenchHome() { tessmar_test::enter_fresh_home(); }
    ~BenchHome() { tessmar_test::remove_fresh_home(); }
};

void BM_Vst3MidiFlood(benchmark::State& state)
{
    const BenchHome home;
    const int n = static_cast<int>(state.range(0));
    const bool reversed = state.range(1) != 0;
    const int block = static_cast<int>(state.range(2));
    tessmar_raw_vst3::Instance plugin(TESSMAR_VST3_BUNDLE, Vst::SpeakerArr::kStereo, block, 48000.0);
    if (!plugin.ready())
    {
        state.SkipWithError(plugin.failure().c_str());
        return;
    }
    tessmar_raw_vst3::Buses buses(2, 2, block);
    tessmar_raw_vst3::EventList in, out;
    for (int i = 0; i < n; ++i)
    {
        const int k = reversed ? n - 1 - i : i;
        in.events.push_back(tessmar_raw_vst3::note_event(k, static_cast<int>(static_cast<long long>(k) * block / n)));
    }
    buses.data.inputEvents = &in;
    buses.data.outputEvents = &out;
    // Past the start-up crossfade, and every room the flood needs made once.
    for (int b = 0; b < 60; ++b)
    {
        out.events.clear();
        plugin.process(buses);
    }
    for (auto _ : state)
    {
        out.events.clear();
        benchmark::DoNotOptimize(plugin.process(buses));
    }
    if (n > 0)
        state.counters["s_per_event"] = benchmark::Counter(
            static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(BM_Vst3MidiFlood)
    ->ArgNames({ "events", "order", "block" })
    ->ArgsProduct({ { 0, 1000, 2000, 4000, 8000, 16000 }, { 0, 1 }, { 512 } })
    ->ArgsProduct({ { 0, 4000, 16000 }, { 0 }, { 4096 } })
    ->Unit(benchmark::kMillisecond);
