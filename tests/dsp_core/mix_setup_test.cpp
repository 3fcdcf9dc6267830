// First use of the mixing tables from several threads at once (its own binary, so these really are the
// first calls of the process): every caller comes back with complete tables, built by one instance.
#include "fnd/DataAlign.h"
#include "mfx/dsp/mix/Align.h"
#include "mfx/dsp/mix/Fpu.h"
#include "mfx/dsp/mix/Generic.h"
#include "mfx/dsp/mix/Simd.h"
#include "mfx/dsp/mix/Wide.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{

using namespace mfx::dsp::mix;

// Includes the list of operations with macros that turn each entry into a comparison, so every
// entry of both tables is tested. True only if all of them point at the expected function.
bool tables_complete()
{
    using SimdA = Simd<fnd::DataAlign<true>, fnd::DataAlign<true>>;
    // Decides which function the MIX_OPW entries must hold: the Wide one where available, else the
    // aligned Simd one.
    const bool wide = Wide::available();
    bool ok = true;
#define MIX_OP(name, params) ok = ok && Generic::name == &Fpu::name && Align::name == &Fpu::name;
#define MIX_OPV(name, params) ok = ok && Generic::name == &Fpu::name && Align::name == &SimdA::name;
#define MIX_OPW(name, params) \
    ok = ok && Generic::name == &Fpu::name && Align::name == (wide ? &Wide::name : &SimdA::name);
#include "mfx/dsp/mix/MixOps.inc"
#undef MIX_OPW
#undef MIX_OPV
#undef MIX_OP
    return ok;
}

TEST(MixSetup, ConcurrentFirstCallsFillTheTablesOnce)
{
    // This holds only while no earlier test in this binary calls a set-up.
    ASSERT_EQ(Align::copy_1_1, nullptr); // nothing has run yet in this process
    ASSERT_EQ(Generic::copy_1_1, nullptr);
    constexpr int nbr_threads = 8;
    std::atomic<int> ready { 0 };
    std::atomic<bool> go { false };
    // int rather than bool: each thread writes its own element, and vector<bool> would pack
    // several into one shared word.
    std::vector<int> ok(nbr_threads, 0);
    std::vector<const void*> inst(nbr_threads, nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < nbr_threads; ++t)
        threads.emplace_back(
            [&, t]
            {
                // Each thread reports in, then spins until go, so the first calls overlap as
                // closely as possible.
                ++ready;
                while (!go.load())
                {
                }
                // Odd threads fill the generic table first, so both set-up orders compete.
                if (t % 2 == 0)
                    Align::setup();
                else
                {
                    Generic::setup_fpu();
                    Align::setup();
                }
                inst[std::size_t(t)] = &Align::use_instance();
                // The aligned table needs 16-byte aligned buffers.
                alignas(16) float d[8] = { 1, 2, 3, 4, 5, 6, 7, 8 };
                // Used straight after the set-up: gain 2 at both ends turns the last value 8 into
                // 16.
                Align::scale_1_vlr(d, 8, 2.0f, 2.0f);
                ok[std::size_t(t)] = tables_complete() && d[7] == 16.0f && Align::use_instance()._done_flag ? 1 : 0;
            });
    while (ready.load() < nbr_threads)
    {
    }
    go = true;
    // Joining comes before reading ok and inst, which are not atomic.
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < nbr_threads; ++t)
    {
        EXPECT_EQ(ok[std::size_t(t)], 1) << t;
        EXPECT_EQ(inst[std::size_t(t)], inst[0]);
    }
}

} // namespace
