// The flux effect per 64-frame sub-block at 48 kHz (1 % of one core leaves 13.3 us per block), with
// a capture on every eighth block and while crossfading, and the plain loop playback it is built on
// against a straight interpolating read of the same loop.
#include "FLUX_Loop_Capture.h"
#include "Turnix_FX_Flux.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
void BM_FluxBlock(benchmark::State& state)
{
    const bool noise = state.range(0) != 0;
    auto fx = std::make_unique<Turnix_FX_Flux>(48000.0);
    float v[Flux_Inputs::kCount] = { 69.0f / 127, 0.55f, 0.6f, noise ? 0.3f : 0.0f, 0.7f, 1.0f, 0.0f, 0.5f,
                                     1.0f,        0.8f,  1.0f };
    int trig[67] = {};
    Flux_Inputs in;
    for (int p = 0; p < Flux_Inputs::kCount; ++p)
        in.value[p] = &v[p];
    in.trig = trig;
    float l[64], r[64];
    long block = 0;
    float phase = 0.0f;
    for (auto _ : state)
    {
        for (int i = 0; i < 64; ++i)
        {
            l[i] = r[i] = std::sin(phase);
            phase += 0.03f;
        }
        trig[0] = trig[66] = (block++ % 8 == 0) ? 1 : 0;
        fx->process(l, r, 64, in);
        benchmark::DoNotOptimize(l);
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_FluxBlock)->Arg(0)->Arg(1);

// Playback of one loop through FLUX_Process_one.
void BM_LoopPlayback(benchmark::State& state)
{
    auto loop = std::make_unique<FLUX_for_ring>(48000.0);
    std::vector<float> in(4096);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = std::sin(0.01f * static_cast<float>(i));
    loop->FLUX_Feed(in.data(), in.data(), 4096);
    loop->FLUX_Trig(220.0, 0, 1.0f);
    float l[64], r[64];
    for (auto _ : state)
    {
        loop->FLUX_Process_one(l, r, 64, loop->current, false, 110.3, 1.0, 1.03);
        benchmark::DoNotOptimize(l);
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_LoopPlayback);

// The reference: the same two-channel linear-interpolation read, written plainly.
void BM_PlainInterpolatedRead(benchmark::State& state)
{
    const int n = 436;
    std::vector<float> src[2] = { std::vector<float>(static_cast<size_t>(n)),
                                  std::vector<float>(static_cast<size_t>(n)) };
    for (int i = 0; i < n; ++i)
        src[0][static_cast<size_t>(i)] = src[1][static_cast<size_t>(i)] = std::sin(0.01f * static_cast<float>(i));
    double pos[2] = { 0.0, 0.0 };
    const double step[2] = { 1.0027, 1.0328 };
    float out[2][64];
    for (auto _ : state)
    {
        for (int c = 0; c < 2; ++c)
        {
            double p = pos[c];
            for (int k = 0; k < 64; ++k)
            {
                const int i0 = static_cast<int>(p);
                const int i1 = i0 + 1 == n ? 0 : i0 + 1;
                const float f = static_cast<float>(p - i0);
                out[c][k] = src[c][static_cast<size_t>(i1)] * f + src[c][static_cast<size_t>(i0)] * (1.0f - f);
                p += step[c];
                if (p >= n)
                    p -= n;
            }
            pos[c] = p;
        }
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_PlainInterpolatedRead);
} // namespace
