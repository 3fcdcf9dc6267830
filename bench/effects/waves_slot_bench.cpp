// Cost of one 64-sample sub-block of the ring modulator (7), the flux (11), Noise Bleach (12) and the
// wavetable effect (15) through their slots at 48 kHz, in their main modes. "pct_core_48k" is the share of one core at
// 48 kHz per instance.
#include "SG.h"
#include "SG_Processor.h"
#include "fast_Bezier.h"
#include "slot/Engine_FX.h"
#include "bench_slot.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <memory>
#include <vector>

namespace
{

using Wave_Slot = tessmar_bench::Bench_Slot;

void share_of_core(benchmark::State& state)
{
    state.counters["pct_core_48k"] =
        benchmark::Counter(1.0 / 75000.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_WaveSlot(benchmark::State& state, int type, std::map<int, float> knobs)
{
    Wave_Slot b(type);
    // Key -1: run with the side chain; key -2: with the "Waveform Graphic" preference off.
    b.with_aux = knobs.erase(-1) > 0;
    if (knobs.erase(-2) > 0)
        b.slot->COMPUTE_WAVEFORMS = false;
    for (const auto& [i, v] : knobs)
        b.set(i, v);
    // A trigger every 50 sub-blocks keeps the loop effects capturing.
    int count = 0;
    for (int i = 0; i < 20; ++i)
        b.run();
    for (auto _ : state)
    {
        const bool fire = ++count % 50 == 0;
        b.trig[0] = b.trig[66] = fire ? 0x100 : 0;
        b.run();
        benchmark::DoNotOptimize(b.l[0]);
    }
    share_of_core(state);
}

// Noise Bleach's band levels (0.6 on every band) with the keys of one variant added.
std::map<int, float> bleach_knobs(std::map<int, float> variant)
{
    for (int k = 0; k < 8; ++k)
        variant[2 * k] = 0.6f;
    return variant;
}

} // namespace

// Ring modulator: R, R with sync (8-sample pieces), O, F (loop) with its trigger.
BENCHMARK_CAPTURE(BM_WaveSlot, RingModR, 7, { { 5, 1.0f / 6.0f }, { 0, 0.5f } });
BENCHMARK_CAPTURE(BM_WaveSlot, RingModRSync, 7, { { 5, 1.0f / 6.0f }, { 0, 0.5f }, { 3, 1.0f } });
BENCHMARK_CAPTURE(BM_WaveSlot, RingModO, 7, { { 5, 5.0f / 6.0f }, { 0, 0.5f } });
BENCHMARK_CAPTURE(BM_WaveSlot, RingModLoop, 7, { { 5, 3.0f / 6.0f }, { 0, 0.5f }, { 9, 0.5f } });
// Flux on trigger choice 7 (0x100), with noise.
BENCHMARK_CAPTURE(BM_WaveSlot, Flux, 11, { { 5, 7.0f / 13.0f }, { 3, 0.2f }, { 0, 0.5f } });
// Wavetable effect: oscillator with sync and noise, ring modulation, loop capture.
BENCHMARK_CAPTURE(BM_WaveSlot, WavetableOsc, 15, { { 0, 5.0f / 6.0f }, { 3, 0.2f }, { 4, 1.0f } });
BENCHMARK_CAPTURE(BM_WaveSlot, WavetableRing, 15, { { 0, 1.0f / 6.0f } });
BENCHMARK_CAPTURE(BM_WaveSlot, WavetableLoop, 15, { { 0, 3.0f / 6.0f }, { 6, 7.0f / 13.0f }, { 3, 0.2f } });
// Noise Bleach with band levels that gate part of the signal; also with the waveform preference
// off, and with the side chain.
BENCHMARK_CAPTURE(BM_WaveSlot, NoiseBleach, 12, bleach_knobs({}));
BENCHMARK_CAPTURE(BM_WaveSlot, NoiseBleachNoWaveforms, 12, bleach_knobs({ { -2, 1.0f } }));
BENCHMARK_CAPTURE(BM_WaveSlot, NoiseBleachSideChain, 12, bleach_knobs({ { -1, 1.0f } }));
