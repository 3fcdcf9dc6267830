// The 25 vectorised block operations at n = 64 on aligned buffers, each paired with its plain loop
// (mix_ref, built with the same flags). Ratio = ref time / vec time, read from one run.
#include "fnd/AllocAlign.h"
#include "mfx/dsp/mix/Align.h"
#include "platform/denormals.h"
#include "mix_scalar_ref.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{

using mfx::dsp::StereoLevel;
using Buf = std::vector<float, fnd::AllocAlign<float, 16>>;

// The operands for all the calls below: d0 and d1 are the destinations, s0, s1 and s2 the sources,
// and sa is the channel list for the sum_square entries. Since sa holds addresses into this
// object's own buffers, pass it by reference, as fresh_bufs does: the sa of a copy would still
// point into the original.
struct Bufs
{
    // 256 floats each, although the calls use n = 64. The largest write is copy_2_2i, which
    // interleaves two channels and fills 2 x 64 = 128 floats of d0.
    Buf d0 = Buf(256), d1 = Buf(256), s0 = Buf(256), s1 = Buf(256), s2 = Buf(256);
    const float* sa[3];
    Bufs() { fill(); }
    void fill()
    {
        // Every element is assigned, so nothing from an earlier benchmark survives a refill. The
        // short, unequal periods keep neighbouring samples and the channels different: s0 runs
        // from -0.01 to 0.008 and s1 from 0.222 to 0.25.
        for (int i = 0; i < 256; ++i)
        {
            d0[std::size_t(i)] = 0.001f * float(i % 17);
            d1[std::size_t(i)] = -0.002f * float(i % 13);
            s0[std::size_t(i)] = 0.003f * float(i % 7) - 0.01f;
            s1[std::size_t(i)] = 0.25f - 0.001f * float(i % 29);
            s2[std::size_t(i)] = 0.1f;
        }
        // The sum_square calls pass a count of 2 or 3, so the list needs all three entries.
        sa[0] = s0.data();
        sa[1] = s1.data();
        sa[2] = s2.data();
        // Done here so that it has run before any vector entry is called: each benchmark gets its
        // buffers through fresh_bufs ahead of its timing loop.
        mfx::dsp::mix::Align::setup();
    }
};

// One set of buffers for every benchmark, filled anew before each: the vector entry and its
// reference read and write the same addresses, so neither gains or loses by where the heap put
// its buffers (cache-set and store-to-load aliasing between channels differ by address).
Bufs& fresh_bufs()
{
    // Built on the first call, when fill runs twice: once from the constructor and once from the
    // line below. The second pass writes the same values again.
    static Bufs b;
    b.fill();
    return b;
}

// Frames per call, for the vector entries and the references alike. The scale calls with a gain of
// 0.999 work in place without a refill between iterations, so d0 shrinks steadily: from 0.016 it
// takes roughly 83000 iterations to reach the subnormal range. This is where flushing denormals
// matters, as subnormal arithmetic could otherwise dominate the timing.
constexpr int n = 64;
// Start and end matrices for the ramped copy_mat_2_2_vlrauto. mix_mat_2_2_v has constant gains and
// takes only mb.
const StereoLevel mb(0.9f, 0.1f, 0.2f, 0.8f), me(0.7f, 0.3f, 0.1f, 0.95f);

// Each call keeps its output live and the gains away from the 0/1 shortcuts.
#define CALLS(NS)                                                                                                    \
    X(scale_1_v, NS::scale_1_v(b.d0.data(), n, 0.999f))                                                              \
    X(scale_1_vlr, NS::scale_1_vlr(b.d0.data(), n, 0.999f, 1.0001f))                                                 \
    X(scale_1_vlrauto, NS::scale_1_vlrauto(b.d0.data(), n, 0.999f, 1.0001f))                                         \
    X(scale_2_v, NS::scale_2_v(b.d0.data(), b.d1.data(), n, 0.999f))                                                 \
    X(scale_2_vlr, NS::scale_2_vlr(b.d0.data(), b.d1.data(), n, 0.999f, 1.0001f))                                    \
    X(copy_1_1, NS::copy_1_1(b.d0.data(), b.s0.data(), n))                                                           \
    X(copy_1_1_v, NS::copy_1_1_v(b.d0.data(), b.s0.data(), n, 0.5f))                                                 \
    X(copy_1_1_vlr, NS::copy_1_1_vlr(b.d0.data(), b.s0.data(), n, 0.5f, 0.7f))                                       \
    X(copy_1_1_vlrauto, NS::copy_1_1_vlrauto(b.d0.data(), b.s0.data(), n, 0.5f, 0.7f))                               \
    X(copy_2_1, NS::copy_2_1(b.d0.data(), b.s0.data(), b.s1.data(), n))                                              \
    X(copy_2_2_vlrauto, NS::copy_2_2_vlrauto(b.d0.data(), b.d1.data(), b.s0.data(), b.s1.data(), n, 0.5f, 0.7f))     \
    X(copy_xfade_2_1_vlrauto, NS::copy_xfade_2_1_vlrauto(b.d0.data(), b.s0.data(), b.s1.data(), n, 0.2f, 0.8f))      \
    X(copy_mat_2_2_vlrauto, NS::copy_mat_2_2_vlrauto(b.d0.data(), b.d1.data(), b.s0.data(), b.s1.data(), n, mb, me)) \
    X(copy_2_2i, NS::copy_2_2i(b.d0.data(), b.s0.data(), b.s1.data(), n))                                            \
    X(mix_1_1, NS::mix_1_1(b.d0.data(), b.s0.data(), n))                                                             \
    X(mix_1_1_v, NS::mix_1_1_v(b.d0.data(), b.s0.data(), n, 0.5f))                                                   \
    X(mix_1_1_vlrauto, NS::mix_1_1_vlrauto(b.d0.data(), b.s0.data(), n, 0.5f, 0.7f))                                 \
    X(mix_2_1, NS::mix_2_1(b.d0.data(), b.s0.data(), b.s1.data(), n))                                                \
    X(mix_2_1_vlrauto, NS::mix_2_1_vlrauto(b.d0.data(), b.s0.data(), b.s1.data(), n, 0.5f, 0.7f))                    \
    X(mix_2_2_vlrauto, NS::mix_2_2_vlrauto(b.d0.data(), b.d1.data(), b.s0.data(), b.s1.data(), n, 0.5f, 0.7f))       \
    X(mix_mat_2_2_v, NS::mix_mat_2_2_v(b.d0.data(), b.d1.data(), b.s0.data(), b.s1.data(), n, mb))                   \
    X(clear, NS::clear(b.d0.data(), n))                                                                              \
    X(add_sub_ip_2_2, NS::add_sub_ip_2_2(b.d0.data(), b.d1.data(), n))                                               \
    X(sum_square_n_1, NS::sum_square_n_1(b.d0.data(), b.sa, n, 2, 1e-30f))                                           \
    X(sum_square_n_1_v, NS::sum_square_n_1_v(b.d0.data(), b.sa, n, 3, 1e-30f, 0.333f))

// Vector entry and scalar loop registered next to each other, so both see the same machine load.
#define X(name, call)                                               \
    void BM_vec_##name(benchmark::State& state)                     \
    {                                                               \
        fnd::ScopedFlushDenormals ftz; /* as on the audio thread */ \
        Bufs& b = fresh_bufs();                                     \
        for (auto _ : state)                                        \
        {                                                           \
            using NS = mfx::dsp::mix::Align;                        \
            call;                                                   \
            benchmark::ClobberMemory();                             \
        }                                                           \
        benchmark::DoNotOptimize(b.d0.data());                      \
    }                                                               \
    void BM_ref_##name(benchmark::State& state)                     \
    {                                                               \
        fnd::ScopedFlushDenormals ftz;                              \
        Bufs& b = fresh_bufs();                                     \
        for (auto _ : state)                                        \
        {                                                           \
            using NS = mix_ref::Table;                              \
            call;                                                   \
            benchmark::ClobberMemory();                             \
        }                                                           \
        benchmark::DoNotOptimize(b.d0.data());                      \
    }                                                               \
    BENCHMARK(BM_vec_##name);                                       \
    BENCHMARK(BM_ref_##name);
// Expands to two functions and two registrations per row: copy_1_1 becomes BM_vec_copy_1_1 and
// BM_ref_copy_1_1. The argument is the bare word NS, which each function body defines as its own
// alias, so one call text reaches Align in the first and mix_ref::Table in the second. The rows
// also rely on a local named b. A new operation needs one row in CALLS, with a name that can be
// pasted into an identifier.
CALLS(NS)
#undef X

} // namespace
