// The freeze machine (type 91) and the seed voice (type 18) through their slots at 48 kHz, one
// 64-sample sub-block per iteration. "pct_core_48k" is the average share of one core; the spectral
// freezes inside run their transforms once per 1,024-sample hop (two sub-blocks in sixteen carry a
// hop), so "p99_pct_core_48k" gives the 99th percentile of single sub-blocks, against the same
// 1.333 ms: the hop blocks without the rare preemption of a shared machine.
#include "SG.h"
#include "SG_Processor.h"
#include "fast_Bezier.h"
#include "slot/Engine_FX.h"
#include "bench_slot.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace
{

constexpr double block_ns = 64.0 / 48000.0 * 1e9;

using Bench_Slot = tessmar_bench::Bench_Slot;

// Runs the sub-blocks, `before(n)` ahead of sub-block n, and reports the average and the 99th
// percentile.
template <typename F>
void timed_loop(benchmark::State& state, Bench_Slot& b, F before)
{
    std::vector<float> times;
    times.reserve(1 << 20);
    long n = 0;
    for (auto _ : state)
    {
        before(n++);
        const auto t0 = std::chrono::steady_clock::now();
        b.run();
        const auto t1 = std::chrono::steady_clock::now();
        if (times.size() < times.capacity())
            times.push_back(static_cast<float>(std::chrono::duration<double, std::nano>(t1 - t0).count()));
        benchmark::DoNotOptimize(b.l[0]);
    }
    state.counters["pct_core_48k"] =
        benchmark::Counter(1.0 / 75000.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    if (!times.empty())
    {
        const size_t k = times.size() * 99 / 100;
        std::nth_element(times.begin(), times.begin() + static_cast<long>(k), times.end());
        state.counters["p99_pct_core_48k"] = 100.0 * times[k] / block_ns;
    }
}

// 0: at rest (the catalogue defaults: freeze down, the master alone listens); 1: all four slots
// captured and playing, scan windows moving per sample; 2: the freeze control going up and down
// every 0.4 s, so captures and releases keep happening.
void BM_FreezeMachine(benchmark::State& state)
{
    Bench_Slot b(91);
    const long variant = state.range(0);
    if (variant >= 1)
    {
        b.set(17, 0.6f);
        b.set_per_sample(16, [](int k) { return 0.2f + 0.001f * static_cast<float>(k); });
        b.set(0, 1.0f);
        for (int i = 0; i < 48000 / 64; ++i)
            b.run();
    }
    if (variant == 2)
    {
        timed_loop(state, b,
                   [&b](long n)
                   {
                       if (n % 300 == 0)
                           b.set(0, (n / 300) % 2 ? 0.0f : 1.0f);
                   });
        return;
    }
    timed_loop(state, b, [](long) {});
}

// 0: the catalogue defaults (no note: four freeze players run); 1: a note on channel 16, the four
// pitched resamplers at a moving pitch; 2: the same as wide grains with randomness.
void BM_SeedVoice(benchmark::State& state)
{
    Bench_Slot b(18);
    const long variant = state.range(0);
    if (variant >= 1)
    {
        for (int k = 0; k < 4; ++k)
            b.results.push_back(new WTS_Structure());
        const uint8_t note[3] = { 0x9F, 64, 90 };
        b.midi.addEvent(note, 3, 0);
        b.set(20, 0.6f);
        b.set_per_sample(16, [](int k) { return 0.01f * static_cast<float>(k); });
        b.set_per_sample(28, [](int k) { return 0.6f + 0.002f * static_cast<float>(k); });
    }
    if (variant == 2)
    {
        b.set(23, 0.8f);
        b.set(114, 1.0f);
        for (int k = 116; k < 120; ++k)
            b.set(k, 0.97f);
    }
    for (int i = 0; i < 200; ++i)
        b.run();
    timed_loop(state, b, [](long) {});
}

} // namespace

BENCHMARK(BM_FreezeMachine)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_SeedVoice)->Arg(0)->Arg(1)->Arg(2);
