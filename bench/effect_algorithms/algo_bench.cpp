// Every registered effect algorithm as an effect slot runs it: 48 kHz, stereo, blocks of 64 frames,
// defaults (BM_AlgoSet: a few settings whose work the defaults skip), flush-to-zero on. Reports time_per_frame (one stereo frame, shown with an SI prefix: 12.3n is 12.3 ns). fxalgo bench gives the same
// figure with non-default parameters and the worst block.
#include "common/AlgoRegistry.h"
#include "common/AlgoRunner.h"
#include "platform/denormals.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

namespace
{

// Natural parameter values set before the run.
using ParamList = std::vector<std::pair<int, double>>;

void bm_algo_set(benchmark::State& state, const mfx::pi::AlgoEntry* entry, const ParamList& param_list)
{
    constexpr int blk = mfx::pi::AlgoRunner::_max_blk_len;
    constexpr int buf_len = blk * 750; // one second, cycled
    mfx::pi::AlgoRunner runner(*entry);
    runner.reset(48000);
    for (const auto& [index, nat] : param_list)
    {
        runner.set_param_nat(index, nat);
    }
    std::mt19937 gen(1);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    std::vector<float> in_l(buf_len), in_r(buf_len), out_l(blk), out_r(blk);
    for (int i = 0; i < buf_len; ++i)
    {
        in_l[size_t(i)] = dist(gen);
        in_r[size_t(i)] = dist(gen);
    }
    float* dst[2] = { out_l.data(), out_r.data() };
    fnd::ScopedFlushDenormals ftz;
    int pos = 0;
    for (auto _ : state)
    {
        const float* src[2] = { in_l.data() + pos, in_r.data() + pos };
        runner.process_block(dst, 2, src, 2, blk);
        benchmark::DoNotOptimize(out_l.data());
        benchmark::DoNotOptimize(out_r.data());
        pos = (pos + blk) % buf_len;
    }
    state.SetItemsProcessed(state.iterations() * blk);
    state.counters["time_per_frame"] =
        benchmark::Counter(double(state.iterations()) * blk, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void bm_algo(benchmark::State& state, const mfx::pi::AlgoEntry* entry)
{
    bm_algo_set(state, entry, {});
}

// Settings whose work the defaults leave out (a bypassed stage, a cheaper path).
struct ActiveSet
{
    const char* _id;
    const char* _label;
    ParamList _param_list;
};

ParamList notches_active()
{
    // Global level -60 dB, every notch at 0 dB: all sixteen notches filter.
    ParamList list { { 0, 0.001 } };
    for (int n = 0; n < 8; ++n)
    {
        list.emplace_back(3 + 3 * n, 1.0);
    }
    return list;
}

ParamList bands_gated()
{
    ParamList list { { 0, 0.01 } };
    for (int b = 0; b < 8; ++b)
    {
        list.emplace_back(1 + b, 1.0);
    }
    return list;
}

const std::vector<ActiveSet>& active_sets()
{
    static const std::vector<ActiveSet> sets = {
        { "noisechlorine", "notches_active", notches_active() },
        { "noisebleach", "bands_gated", bands_gated() },
        // Notch mix, self-FM and side-chain FM: the per-sample path
        { "moog1", "n2x_self_fm", { { 0, 8 }, { 2, 1000 }, { 3, 0.9 }, { 5, 1 }, { 6, 1 }, { 7, 1 }, { 8, 1 } } },
        // The diode clipper and Distortion 3 driven hard, as their bit tables render them
        { "dclip", "heavy", { { 0, 1000 }, { 1, 20480 }, { 2, 3 }, { 3, 1 } } },
        { "dist3",
          "heavy",
          { { 1, 1024 }, { 2, 3000 }, { 9, 3000 }, { 3, 1 }, { 5, 1 }, { 7, 1 }, { 10, 1 }, { 11, 1 } } },
        { "dist3", "heavy_mode2", { { 8, 2 }, { 1, 1024 }, { 10, 1 } } },
        // The plate as its library slot starts it: room 0.157, 25 reflection taps, decay 0.75
        { "platitude",
          "slot_defaults",
          { { 1, 0.56234132519034918 },
            { 2, 0.17782794100389229 },
            { 3, 0.03125 },
            { 4, 25 },
            { 5, 0.022360679774997894 },
            { 8, 20 },
            { 10, 0.5 },
            { 11, 0.75 },
            { 12, 0.15749013123685912 },
            { 14, 0 },
            { 17, 0.5 } } },
    };
    return sets;
}

const bool registered = []()
{
    for (const auto& entry : mfx::pi::get_algo_list())
    {
        benchmark::RegisterBenchmark((std::string("BM_Algo/") + entry._id).c_str(), bm_algo, &entry);
    }
    for (const auto& set : active_sets())
    {
        const auto* entry = mfx::pi::find_algo(set._id);
        if (entry != nullptr)
        {
            benchmark::RegisterBenchmark((std::string("BM_AlgoSet/") + set._id + "/" + set._label).c_str(), bm_algo_set,
                                         entry, set._param_list);
        }
    }
    return true;
}();

} // namespace
