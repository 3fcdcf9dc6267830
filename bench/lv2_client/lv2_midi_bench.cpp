// A host's MIDI flood through the LV2 client: one run of 512 frames at 48 kHz carrying 0 to 16,000
// messages, timed alone (the host writes its sequence once, before the timing). The cost of each
// message beyond an empty run stays flat when the client takes them in linear time; `per_event`
// gives the run's whole time over its messages.
#include "raw_lv2.h"
#include "test_home.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace
{

using namespace tessmar_raw_lv2;

// The plug-in writes its folders and factory presets into the user's data folder.
struct BenchHome
{
    BenchHome() { tessmar_test::enter_fresh_home(); }
    ~BenchHome() { tessmar_test::remove_fresh_home(); }
} const bench_home;

constexpr int kFrames = 512;

void BM_Lv2MidiFlood(benchmark::State& state)
{
    const auto count = static_cast<int>(state.range(0));
    RawLv2Host host(TESSMAR_LV2_BUNDLE, kFrames);
    if (!host.ready())
    {
        state.SkipWithError("the LV2 bundle did not load");
        return;
    }
    RawLv2Host::Transport t { 0, false, 120.0 };
    // Past the first runs, which tell the host every value.
    host.play(t, 4.0 * kFrames / kRate);
    // Notes and controllers on the first channel, spread over the run in frame order.
    std::vector<MidiEvent> events;
    for (int i = 0; i < count; ++i)
        events.push_back({ int64_t(i) * kFrames / std::max(count, 1),
                           { uint8_t(i % 2 == 0 ? 0x90 : 0xB0), uint8_t(i % 128), uint8_t(1 + (i / 128) % 127) } });
    host.send_midi(std::move(events));
    host.write_run(t);
    for (auto _ : state)
        host.run_written();
    if (count > 0)
        state.counters["per_event"] =
            benchmark::Counter(count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Lv2MidiFlood)
    ->Arg(0)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Arg(8000)
    ->Arg(16000)
    ->Unit(benchmark::kMicrosecond);

} // namespace
