// Cost of one 64-sample sub-block for the three slot kinds of the default structure: volume,
// visualiser and MIDI effect. "pct_core_48k" is the share of one core at 48 kHz per instance.
#include "bench_slot.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{

using tessmar_bench::Bench_Slot;

void share_of_core(benchmark::State& state)
{
    // Time per sub-block over the 1.333 ms a 64-sample sub-block lasts at 48 kHz, in percent.
    state.counters["pct_core_48k"] =
        benchmark::Counter(1.0 / 75000.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// 0: catalogue defaults (unity: the shortcut); 1: constant level, pan (law 2) and dry/wet;
// 2: the fine volume on at a constant value (as the default structure's first volume slot);
// 3: level and dry/wet moving per sample (a modulated third volume slot);
// 4: worst case: per-sample level, pan (law 2: a sine and cosine per sample) and fine volume (an
//    exponential per sample), polarity flip and the phase-shift delay.
void BM_Volume(benchmark::State& state)
{
    Bench_Slot b(6);
    switch (state.range(0))
    {
        case 1:
            b.set(0, 0.8f);
            b.set(1, 0.3f);
            b.set(3, 0.7f);
            b.set(12, 0.7f);
            break;
        case 2:
            b.set(15, 1.0f);
            b.set(13, 0.6f);
            b.set(14, 0.3f);
            break;
        case 3:
            b.set_per_sample(0, [](int k) { return 0.5f + 0.004f * static_cast<float>(k); });
            b.set_per_sample(3, [](int k) { return 0.9f + 0.001f * static_cast<float>(k); });
            break;
        case 4:
            b.set(12, 0.7f);
            b.set_per_sample(0, [](int k) { return 0.5f + 0.004f * static_cast<float>(k); });
            b.set_per_sample(1, [](int k) { return 0.2f + 0.01f * static_cast<float>(k); });
            b.set(9, 1.0f);
            b.set(10, 0.3f);
            b.set(17, 1.0f);
            b.set(15, 1.0f);
            b.set(14, 0.5f);
            b.set_per_sample(13, [](int k) { return 0.4f + 0.002f * static_cast<float>(k); });
            break;
        default:
            break;
    }
    for (int i = 0; i < 100; ++i)
        b.run_fixed();
    for (auto _ : state)
    {
        b.run_fixed();
        benchmark::DoNotOptimize(b.l);
        benchmark::ClobberMemory();
    }
    share_of_core(state);
}
BENCHMARK(BM_Volume)->DenseRange(0, 4);

// 0: no editor open (the usual case); 1: an editor open, snapshots made and freed as the
// processor would.
void BM_Visualiser(benchmark::State& state)
{
    Bench_Slot b(20);
    auto* s = new VISUALIZER_Structure();
    s->FX_ID = 1;
    s->SLOT_ID = 0;
    s->VISUALIZER_reset(0, 0, 0, 400, 100, 2, 0.0f, 1.0f, -1, -1.0f, 1.0f, 2.0f, false);
    b.slot->VISU_HOLDER->structure = s;
    b.set(0, 1.0f);
    b.set(6, 0.1f);
    const bool visual = state.range(0) != 0;
    // The phase the generator would deliver: a slow ramp through the view, precomputed.
    std::vector<float> phase(64 * 1024 + 1);
    for (size_t k = 0; k < phase.size(); ++k)
        phase[k] = 0.01f + static_cast<float>(k) * (0.98f / static_cast<float>(phase.size()));
    b.slot->SG_PROC[2]->per_sample = 1;
    size_t at = 0;
    for (auto _ : state)
    {
        std::copy(&phase[at], &phase[at] + 65, b.slot->SG_PROC[2]->values);
        at = (at + 64) % (phase.size() - 65);
        b.run_fixed(visual);
        for (WTS_Structure* w : b.results)
        {
            delete w->visualizer->POINTS;
            delete w->visualizer;
            delete w;
        }
        b.results.clear();
    }
    share_of_core(state);
}
BENCHMARK(BM_Visualiser)->Arg(0)->Arg(1);

// 0: a constant VALUE (nothing to send); 1: a slowly moving VALUE, one controller message every
// eight samples; the host's MIDI buffer cleared per block as the processor does.
void BM_MidiEffect(benchmark::State& state)
{
    Bench_Slot b(19);
    b.slot->set_MIDI_ENABLE(true);
    b.set(1, 7.0f / 127.0f);
    const bool moving = state.range(0) != 0;
    std::vector<float> value(64 * 1024 + 1);
    for (size_t k = 0; k < value.size(); ++k)
        value[k] = static_cast<float>(k) / static_cast<float>(value.size());
    b.slot->SG_PROC[0]->per_sample = moving ? 1 : 0;
    size_t at = 0;
    for (auto _ : state)
    {
        if (moving)
        {
            std::copy(&value[at], &value[at] + 65, b.slot->SG_PROC[0]->values);
            at = (at + 64) % (value.size() - 65);
        }
        b.midi.clear();
        b.run_fixed();
        benchmark::DoNotOptimize(b.midi.data.getRawDataPointer());
    }
    share_of_core(state);
}
BENCHMARK(BM_MidiEffect)->Arg(0)->Arg(1);

} // namespace
