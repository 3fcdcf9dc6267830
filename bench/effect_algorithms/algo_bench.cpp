// Every registered effect algorithm as an effect slot runs it: 48 kHz, stereo, blocks of 64 frames,
// defaults, flush-to-zero on. Reports time_per_frame (one stereo frame, shown with an SI prefix: 12.3n is 12.3 ns). fxalgo bench gives the same
// figure with non-default parameters and the worst block.
#include "common/AlgoRegistry.h"
#include "common/AlgoRunner.h"
#include "platform/denormals.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{

void bm_algo(benchmark::State& state, const mfx::pi::AlgoEntry* entry)
{
    constexpr int blk = mfx::pi::AlgoRunner::_max_blk_len;
    constexpr int buf_len = blk * 750; // one second, cycled
    mfx::pi::AlgoRunner runner(*entry);
    runner.reset(48000);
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

const bool registered = []()
{
    for (const auto& entry : mfx::pi::get_algo_list())
    {
        benchmark::RegisterBenchmark((std::string("BM_Algo/") + entry._id).c_str(), bm_algo, &entry);
    }
    return true;
}();

} // namespace
