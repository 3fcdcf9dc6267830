// The flux effect per 64-frame sub-block at 48 kHz (1 % of one core leaves 13.3 us per block), with
// a capture on every eighth block and while crossfading, and the plain loop playback it is built on
// against a straight interpolating read of the same loop; the ring modulator and the wavetable effect
// built on the same loop capture, per block.
#include "FLUX_Loop_Capture.h"
#include "Turnix_FX_Flux.h"
#include "Turnix_FX_Ombrel2.h"
#include "Turnix_FX_RingMod.h"
#include "fast_Bezier.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{

// One sine on both channels, continued from block to block.
struct SineBlock
{
    void next() noexcept
    {
        for (int i = 0; i < 64; ++i)
        {
            l[i] = r[i] = std::sin(phase);
            phase += 0.03f;
        }
    }

    float l[64];
    float r[64];
    float phase = 0.0f;
};

// Each input reads its constant from `v`; the trigger words come from `trig`.
template <typename Inputs>
void point_inputs(Inputs& in, const float* v, const int* trig)
{
    for (int p = 0; p < Inputs::kCount; ++p)
        in.value[p] = &v[p];
    in.trig = trig;
}

// A capture starts on every eighth block.
void trigger_every_eighth(int* trig, long& block)
{
    trig[0] = trig[66] = (block++ % 8 == 0) ? 1 : 0;
}

// Times one block of the running sine per iteration: `step` takes it through the effect in place.
template <typename F>
void time_blocks(benchmark::State& state, F step)
{
    SineBlock b;
    for (auto _ : state)
    {
        b.next();
        step(b);
        benchmark::DoNotOptimize(b.l);
        benchmark::DoNotOptimize(b.r);
    }
    state.SetItemsProcessed(state.iterations() * 64);
}

void BM_FluxBlock(benchmark::State& state)
{
    const bool noise = state.range(0) != 0;
    auto fx = std::make_unique<Turnix_FX_Flux>(48000.0);
    float v[Flux_Inputs::kCount] = { 69.0f / 127, 0.55f, 0.6f, noise ? 0.3f : 0.0f, 0.7f, 1.0f, 0.0f, 0.5f,
                                     1.0f,        0.8f,  1.0f };
    int trig[67] = {};
    Flux_Inputs in;
    point_inputs(in, v, trig);
    long block = 0;
    time_blocks(state,
                [&](SineBlock& b)
                {
                    trigger_every_eighth(trig, block);
                    fx->process(b.l, b.r, 64, in);
                });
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

// The ring modulator per 64-frame block: R with a steady wave, R with sync (8-frame calls), O
// while the waves crossfade every 20 blocks.
void BM_RingModBlock(benchmark::State& state)
{
    const int variant = static_cast<int>(state.range(0));
    auto bezier = std::make_unique<fast_Bezier>();
    auto fx = std::make_unique<Turnix_FX_RingMod>(48000.0, bezier.get());
    const float note = 69.0f / 127, half = 0.5f, one = 1.0f, dw = 0.8f;
    RingMod_Inputs in;
    in.note = &note;
    in.pitch = in.lr = in.fine_post = in.pitch_post = in.wet_gain = in.fm = &half;
    in.dry_wet = &dw;
    in.volume = &one;
    in.mode = variant == 2 ? 5 : 1;
    in.sync = variant == 1;
    long block = 0;
    time_blocks(state,
                [&](SineBlock& b)
                {
                    if (variant == 2 && ++block % 20 == 0)
                        in.wave = (in.wave + 7) % 39;
                    fx->process(b.l, b.r, in, 64);
                });
}
BENCHMARK(BM_RingModBlock)->Arg(0)->Arg(1)->Arg(2);

// The wavetable effect per 64-frame block: O with noise, R with sync, and the loop mode with a
// capture every eighth block.
void BM_WavetableBlock(benchmark::State& state)
{
    const int variant = static_cast<int>(state.range(0));
    auto bezier = std::make_unique<fast_Bezier>();
    auto fx = std::make_unique<Turnix_FX_Ombrel2>(48000.0, bezier.get());
    float v[Ombrel2_Inputs::kCount] = { 5.0f / 6, 69.0f / 127, 0.3f, 0.2f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f,
                                        0.0f,     0.0f,        0.5f, 0.6f, 0.5f, 0.5f, 0.8f, 1.0f };
    if (variant == 1)
    {
        v[0] = 1.0f / 6;
        v[4] = 1.0f;
    }
    if (variant == 2)
        v[0] = 3.0f / 6;
    int trig[67] = {};
    Ombrel2_Inputs in;
    point_inputs(in, v, trig);
    long block = 0;
    time_blocks(state,
                [&](SineBlock& b)
                {
                    trigger_every_eighth(trig, block);
                    fx->process(b.l, b.r, in, 64);
                });
}
BENCHMARK(BM_WavetableBlock)->Arg(0)->Arg(1)->Arg(2);

} // namespace
