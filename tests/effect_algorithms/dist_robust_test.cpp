// Hostile conditions for the distortions: non-finite and huge input, low host rates with extreme
// parameters, and instances built at the same moment on two threads.
#include "dist_test_tools.h"

#include "common/AlgoRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

namespace
{

using namespace dist_test;

// All three tests loop over this list, so an id added here gets the bad-input, low-rate and
// two-thread checks at once.
const std::vector<const char*> dist_ids = { "dclip", "dist1", "dist2", "dist3", "distapf", "distpwm", "distpwm2" };

// The bad block and the sine go through one runner with no reset between them, so a NaN kept in
// its state would show in the second output.
TEST(DistRobust, NonFiniteAndHugeInputGiveFiniteOutputAndTheEffectRecovers)
{
    const double fs = 44100;
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const char* id : dist_ids)
    {
        SCOPED_TRACE(id);
        auto runner = make(id, fs);
        Signal bad = algo_test::make_noise(2048, 5, 0.5f);
        for (size_t i = 0; i < bad.size(); i += 37)
        {
            // The step of 37 leaves remainder 1 modulo 3, so the kinds rotate: index 0 gets NaN,
            // 37 infinity, 74 -1e30, 111 NaN again.
            bad[i] = (i % 3 == 0) ? nan : ((i % 3 == 1) ? inf : -1e30f);
        }
        const Signal y_bad = algo_test::run_mono(*runner, bad);
        EXPECT_TRUE(all_finite(y_bad));
        const Signal y = algo_test::run_mono(*runner, algo_test::make_sine(440, fs, int(fs), 0.3));
        EXPECT_TRUE(all_finite(y));
        // Silence is finite too, so a level floor is needed; only the second half second is
        // measured, leaving the first for settling.
        EXPECT_GT(rms(y, int(fs / 2), int(fs)), 1e-4);
    }
}

TEST(DistRobust, LowHostRatesWithExtremeParametersStayStable)
{
    for (const char* id : dist_ids)
    {
        for (double fs : { 8000.0, 11025.0, 22050.0, 32000.0 })
        {
            for (double nrm : { 0.0, 1.0 })
            {
                SCOPED_TRACE(std::string(id) + " at " + std::to_string(int(fs)) + ", all parameters " +
                             std::to_string(nrm));
                auto runner = algo_test::make_runner(id, fs);
                ASSERT_NE(runner, nullptr);
                for (int i = 0; i < runner->get_nbr_param(); ++i)
                {
                    runner->set_param_nrm(i, nrm);
                }
                const Signal y = algo_test::run_mono(*runner, algo_test::make_noise(int(fs), 7, 0.5f));
                // This has to precede the peak scan: std::max(peak, NaN) keeps peak, so a NaN
                // would slip past the limit below.
                ASSERT_TRUE(all_finite(y));
                float peak = 0;
                for (float v : y)
                {
                    peak = std::max(peak, std::fabs(v));
                }
                EXPECT_LT(peak, 50.0f);
            }
        }
    }
}

TEST(DistRobust, InstancesBuiltAtOnceOnTwoThreadsAreIdentical)
{
    const double fs = 48000;
    const Signal x = algo_test::make_noise(4096, 9, 0.8f);
    for (const char* id : dist_ids)
    {
        SCOPED_TRACE(id);
        const auto* entry = mfx::pi::find_algo(id);
        ASSERT_NE(entry, nullptr);
        std::unique_ptr<mfx::pi::AlgoRunner> r0;
        std::unique_ptr<mfx::pi::AlgoRunner> r1;
        std::thread t0([&] { r0 = std::make_unique<mfx::pi::AlgoRunner>(*entry); });
        std::thread t1([&] { r1 = std::make_unique<mfx::pi::AlgoRunner>(*entry); });
        // Both joins must come before r0 and r1 are used, as the threads write them by reference;
        // only construction overlaps, while reset and rendering run in sequence.
        t0.join();
        t1.join();
        r0->reset(fs);
        r1->reset(fs);
        const Signal y0 = algo_test::run_mono(*r0, x);
        const Signal y1 = algo_test::run_mono(*r1, x);
        // Exact equality, with no tolerance; a NaN in either output also fails, since it never
        // equals itself.
        EXPECT_EQ(y0, y1);
    }
}

} // namespace
