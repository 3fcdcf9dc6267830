// Cost of evaluating the default preset's modulation structure (62 generators driving 84 effect
// parameters) per 64-sample sub-block at 48 kHz, the way the chain engine schedules it (an
// initialisation pass on tempo changes and every 500th sub-block, flags cleared otherwise).
//
// The structure is an equivalent built from the default structure's levels, modes, parents and
// named input links (eval_harness.h); its shapes and knob values are this benchmark's own. The
// shipped document itself, read by the engine, is timed in bench/engine_chain.
// Reported: time per sub-block and the share of one core it takes in real time.
#include <benchmark/benchmark.h>

#include "eval_harness.h"
#include "platform/denormals.h"

namespace
{
constexpr double kSampleRate = 48000.0;
constexpr int kBlock = 64;
constexpr double kBlockSeconds = kBlock / kSampleRate;

// Share of one core in real time: the time per sub-block over the sub-block's duration, in percent.
void report(benchmark::State& state)
{
    state.counters["core_pct"] = benchmark::Counter(double(state.iterations()) * kBlockSeconds / 100.0,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Builds the structure, lets it settle (first passes, morph storage, followers), then times one
// sub-block per iteration.
void run_structure(benchmark::State& state, bool curved_shapes, bool playing)
{
    fnd::ScopedFlushDenormals ftz;
    eval_harness::Chain ch;
    ch.sample_rate = kSampleRate;
    ch.playing = playing;
    eval_harness::build_default_structure(ch, curved_shapes);
    ch.build();
    for (int b = 0; b < 1000; ++b)
        ch.block(kBlock);
    for (auto _ : state)
    {
        ch.block(kBlock);
        benchmark::DoNotOptimize(ch.param_nodes.front()->values);
    }
    report(state);
}

// The whole structure, host playing.
void BM_DefaultStructure_Playing(benchmark::State& state)
{
    run_structure(state, true, true);
}

// The same structure with every generator on its default straight curve: the graph's own cost.
void BM_DefaultStructure_StraightCurves(benchmark::State& state)
{
    run_structure(state, false, true);
}

// The same with the host stopped (phases restart every block, the chaos walk holds).
void BM_DefaultStructure_Stopped(benchmark::State& state)
{
    run_structure(state, true, false);
}

// Reference: one LFO read per sample through its curve tables, the floor of the per-sample work.
void BM_Reference_OneLfoThroughTables(benchmark::State& state)
{
    fnd::ScopedFlushDenormals ftz;
    eval_harness::Chain ch;
    ch.sample_rate = kSampleRate;
    SG* lfo = ch.add_gen(1, 0, 1);
    eval_harness::set_shapes(
        lfo, { eval_harness::make_shape({ { 0, 0, 0.2f, 0.8f, 0.5f, 1 }, { 0.5f, 1, 0.8f, 0.2f, 1, 0 } }) });
    ch.add_param(0, 0, 0.5f, 1, 0);
    ch.build();
    for (int b = 0; b < 100; ++b)
        ch.block(kBlock);
    for (auto _ : state)
    {
        ch.block(kBlock);
        benchmark::DoNotOptimize(ch.param_nodes.front()->values);
    }
    report(state);
}
} // namespace

BENCHMARK(BM_DefaultStructure_Playing)->MinTime(1.0);
BENCHMARK(BM_DefaultStructure_StraightCurves)->MinTime(1.0);
BENCHMARK(BM_DefaultStructure_Stopped)->MinTime(1.0);
BENCHMARK(BM_Reference_OneLfoThroughTables)->MinTime(1.0);
