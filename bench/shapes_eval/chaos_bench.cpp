// The chaos walk alone, per sub-block of 1, 16 and 64 samples (2, 17 and 65 values) at 48 kHz,
// host playing at 120 bpm, a generator cycle of 1 000 samples: segments of 8 000 to 16 000 samples,
// so nearly every sample glides inside a segment.
//
// BM_ChaosWalk/runs:1: the walk as the nodes run it, a segment's samples computed pass by pass.
// BM_ChaosWalk/runs:0: the reference, every sample stepped on its own (the plain loop); both give
// the same values bit for bit (tests/shapes_eval). Both call the library's cosine once per value.
#include <benchmark/benchmark.h>

#include "KALP_Random48.h"
#include "SG_Operators.h"
#include "platform/denormals.h"

namespace
{

void BM_ChaosWalk(benchmark::State& state)
{
    fnd::ScopedFlushDenormals ftz;
    const bool runs = state.range(0) != 0;
    const int32_t n = int32_t(state.range(1));
    sg_ops::ChaosInputs in;
    in.playing = true;
    in.bpm = 120.0;
    in.sample_rate = 48000.0;
    in.phase_step = 1.0 / 1000.0;
    in.ppq_position = 8.0;
    sg_ops::ChaosState cs;
    KALP_Random48 rng;
    bool seeded = false;
    alignas(16) float values[65];
    int32_t per_sample = 0;
    for (auto _ : state)
    {
        sg_ops::chaos(values, per_sample, n, in, cs, rng, seeded, runs);
        benchmark::DoNotOptimize(values);
        benchmark::ClobberMemory();
        in.ppq_position += double(n) / 24000.0;
    }
    state.counters["ns_per_value"] = benchmark::Counter(double(state.iterations()) * double(n + 1),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(BM_ChaosWalk)->ArgNames({ "runs", "block" })->ArgsProduct({ { 0, 1 }, { 1, 16, 64 } });
