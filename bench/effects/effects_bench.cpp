// Cost of one 64-sample sub-block of each own effect through its slot at 48 kHz, with the catalogue
// defaults (variant 0) and with its main control moving per sample (variant 1); for the filter also
// its ladder (2) and vowel (3) types. "pct_core_48k" is the
// share of one core at 48 kHz per instance.
#include "SG.h"
#include "KALP_SHAPE_Store.h"
#include "SG_Processor.h"
#include "Turnix_FX_Distortion.h"
#include "fast_Bezier.h"
#include "slot/Engine_FX.h"
#include "bench_slot.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{

using Bench_Slot = tessmar_bench::Bench_Slot;

void share_of_core(benchmark::State& state)
{
    // Time per sub-block over the 1.333 ms a 64-sample sub-block lasts at 48 kHz, in percent.
    state.counters["pct_core_48k"] =
        benchmark::Counter(1.0 / 75000.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Own(benchmark::State& state, int type)
{
    Bench_Slot b(type);
    if (state.range(0) == 1)
        b.set_per_sample(0, [](int k) { return 0.3f + 0.002f * static_cast<float>(k); });
    // The filter's ladder (2) and vowel (3) types.
    if (state.range(0) == 2)
        b.set(2, 3.0f / 14.0f);
    if (state.range(0) == 3)
        b.set(2, 13.0f / 14.0f);
    for (int i = 0; i < 20; ++i)
        b.run();
    for (auto _ : state)
    {
        b.run();
        benchmark::DoNotOptimize(b.l[0]);
    }
    share_of_core(state);
}

// The distortion with a drawn curve at drive 2, shaping on: plain (0) and at 16 times the rate (1);
// (2) the 16-times up- and down-sampling filters alone, without a curve.
void BM_Distortion(benchmark::State& state)
{
    fast_Bezier bezier;
    Turnix_FX_Distortion fx(48000.0, &bezier);
    fx.set_Samplerate(48000.0);
    KALP_SHAPE_Store curve;
    curve.push_segment(new KALP_SHAPE_SEGMENT_Store(0.0f, 0.0f, 0.2f, 0.8f, 0.5f, 0.7f));
    curve.push_segment(new KALP_SHAPE_SEGMENT_Store(0.5f, 0.7f, 0.6f, 0.6f, 1.0f, 1.0f));
    curve.SP = 2.0f;
    const float wet = 1.0f, mix = 1.0f;
    const bool x4 = state.range(0) == 1;
    float l[64], r[64];
    long clock = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < 64; ++i, ++clock)
        {
            const float t = static_cast<float>(clock & 0xFFFFF);
            l[i] = 0.5f * std::sin(0.031f * t);
            r[i] = 0.4f * std::sin(0.019f * t);
        }
        delete fx.filter(l, r, state.range(0) == 2 ? nullptr : &curve, 1.0f, x4 || state.range(0) == 2, 1.0, &wet, 0,
                         true, 0.5f, &mix, 0, true, 64);
        benchmark::DoNotOptimize(l[0]);
    }
    share_of_core(state);
}

} // namespace

BENCHMARK_CAPTURE(BM_Own, Delay, 0)->Arg(0)->Arg(1);
BENCHMARK_CAPTURE(BM_Own, Filter, 1)->Arg(0)->Arg(1)->Arg(2)->Arg(3);
BENCHMARK_CAPTURE(BM_Own, Flanger, 3)->Arg(0)->Arg(1);
BENCHMARK_CAPTURE(BM_Own, Phaser, 4)->Arg(0)->Arg(1);
BENCHMARK_CAPTURE(BM_Own, BitReducer, 8)->Arg(0)->Arg(1);
BENCHMARK_CAPTURE(BM_Own, Reverb, 5)->Arg(0)->Arg(1);
BENCHMARK_CAPTURE(BM_Own, VudaDizi, 10)->Arg(0);
BENCHMARK(BM_Distortion)->Arg(0)->Arg(1)->Arg(2);
