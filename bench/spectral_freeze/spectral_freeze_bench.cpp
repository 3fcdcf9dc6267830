// Spectral freeze at 48 kHz in 64-sample blocks with all four slots playing: the average block and
// the worst block (where a channel's hop lands), against the 1333 us block period. The reference
// is the plain code for one synthesis hop of four slots: libm sine and cosine per bin, FFTW's
// inverse real transform, window and overlap-add.
#include "mfx/PluginPoolHostMini.h"
#include "mfx/piapi/EventTs.h"
#include "mfx/piapi/ProcInfo.h"
#include "platform/denormals.h"
#include "sfreeze/SpectralFreeze.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

namespace
{

constexpr double fs = 48000;
constexpr int blk = 64;
constexpr double blk_period_ns = blk / fs * 1e9;

struct Rig
{
    mfx::PluginPoolHostMini host;
    mfx::pi::sfreeze::SpectralFreeze fx { host };
    std::vector<float> in_l, in_r, out_l, out_r;
    int pos = 0;

    explicit Rig(double cryst)
    {
        int latency = 0;
        fx.reset(fs, blk, latency);
        const int len = int(fs);
        in_l.resize(std::size_t(len));
        in_r.resize(std::size_t(len));
        out_l.resize(blk);
        out_r.resize(blk);
        uint32_t seed = 12345;
        for (int i = 0; i < len; ++i)
        {
            seed = seed * 1664525u + 1013904223u;
            in_l[std::size_t(i)] = float(seed >> 8) / float(1 << 24) - 0.5f;
            seed = seed * 1664525u + 1013904223u;
            in_r[std::size_t(i)] = float(seed >> 8) / float(1 << 24) - 0.5f;
        }
        std::vector<mfx::piapi::EventTs> evt;
        for (int s = 0; s < 4; ++s)
        {
            evt.push_back(mfx::piapi::EventTs::make_param(0, 2 * s, 1));
        }
        evt.push_back(mfx::piapi::EventTs::make_param(0, 12, float(cryst)));
        std::vector<const mfx::piapi::EventTs*> ptr;
        for (auto& e : evt)
        {
            ptr.push_back(&e);
        }
        run_block(ptr.data(), int(ptr.size()));
        // One second: every slot has captured and plays.
        for (int b = 0; b < int(fs) / blk; ++b)
        {
            run_block(nullptr, 0);
        }
    }

    void run_block(const mfx::piapi::EventTs* const* evt, int nbr_evt)
    {
        float* dst[2] = { out_l.data(), out_r.data() };
        const float* src[2] = { in_l.data() + pos, in_r.data() + pos };
        mfx::piapi::ProcInfo proc;
        proc._dst_arr = dst;
        proc._src_arr = src;
        proc._nbr_chn_in = 2;
        proc._nbr_chn_out = 2;
        proc._nbr_spl = blk;
        proc._evt_arr = evt;
        proc._nbr_evt = nbr_evt;
        fx.process_block(proc);
        pos += blk;
        if (pos + blk > int(in_l.size()))
        {
            pos = 0;
        }
    }
};

// Each iteration is one 64-sample block. Blocks repeat with the 1024-sample hop, 16 blocks a cycle:
// the heaviest position of the cycle (median over the cycles, so that preemption on a shared machine
// does not count) is the worst block; the largest single time seen is reported beside it.
void BM_SpectralFreezeBlock(benchmark::State& state)
{
    fnd::ScopedFlushDenormals ftz;
    Rig rig(double(state.range(0)) / 100);
    using Clock = std::chrono::steady_clock;
    constexpr int cycle = 1024 / blk;
    std::vector<std::vector<double>> per_pos(cycle);
    int64_t max_seen = 0;
    int idx = 0;
    for (auto _ : state)
    {
        const auto t0 = Clock::now();
        rig.run_block(nullptr, 0);
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count();
        max_seen = std::max<int64_t>(max_seen, ns);
        per_pos[std::size_t(idx % cycle)].push_back(double(ns));
        ++idx;
        state.SetIterationTime(double(ns) * 1e-9);
        benchmark::DoNotOptimize(rig.out_l.data());
    }
    double worst = 0;
    for (auto& v : per_pos)
    {
        if (!v.empty())
        {
            std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
            worst = std::max(worst, v[v.size() / 2]);
        }
    }
    state.counters["worst_block_us"] = worst * 1e-3;
    state.counters["worst_pct_of_period"] = 100.0 * worst / blk_period_ns;
    state.counters["max_seen_us"] = double(max_seen) * 1e-3;
    state.counters["frames"] = benchmark::Counter(double(state.iterations() * blk), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SpectralFreezeBlock)->Arg(0)->Arg(100)->UseManualTime()->Iterations(750 * 20);

// Reference: one synthesis hop of one channel, written plainly.
void BM_PlainSynthesisHop(benchmark::State& state)
{
    constexpr int n = 4096;
    constexpr int nbr_bins = 1707;
    std::vector<float> mag(n / 2), adv(n / 2), win(n), ring(2 * n, 0.f), frame(n);
    for (int k = 0; k < n / 2; ++k)
    {
        mag[std::size_t(k)] = 1.0f / float(k + 1);
        adv[std::size_t(k)] = float(k % 7) * 0.13f;
    }
    for (int i = 0; i < n; ++i)
    {
        const double s = std::sin(3.14159265358979323846 * i / n);
        win[std::size_t(i)] = float(s * s);
    }
    fftwf_complex* spec = fftwf_alloc_complex(n / 2 + 1);
    fftwf_plan plan = fftwf_plan_dft_c2r_1d(n, spec, frame.data(), FFTW_MEASURE);
    int frame_cnt = 0;
    for (auto _ : state)
    {
        ++frame_cnt;
        std::fill(&spec[0][0], &spec[0][0] + 2 * (n / 2 + 1), 0.f);
        for (int slot = 0; slot < 4; ++slot)
        {
            for (int k = 1; k < nbr_bins; ++k)
            {
                const double ph = 6.283185307179586 * (0.5 * k + double(frame_cnt + slot) * adv[std::size_t(k)]);
                spec[k][0] += mag[std::size_t(k)] * float(std::cos(ph));
                spec[k][1] += mag[std::size_t(k)] * float(std::sin(ph));
            }
        }
        fftwf_execute(plan);
        for (int i = 0; i < n; ++i)
        {
            ring[std::size_t(i)] += frame[std::size_t(i)] * win[std::size_t(i)];
        }
        benchmark::DoNotOptimize(ring.data());
    }
    fftwf_destroy_plan(plan);
    fftwf_free(spec);
}
BENCHMARK(BM_PlainSynthesisHop);

} // namespace
