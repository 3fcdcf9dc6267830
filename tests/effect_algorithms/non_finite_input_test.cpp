// A NaN or infinite input sample must never leave an algorithm broken behind a finite output: either it
// comes back on its own, or its output shows the damage (non-finite), which is what an effect slot
// watches for to clear it.
#include "algo_test_tools.h"

#include "common/AlgoRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace
{

using algo_test::Signal;

// Running sums over many blocks, kept in double so that adding thousands of small squares loses no
// visible precision. At least one sample must be added before mean() or rms(), since both divide
// by n.
struct Level
{
    double sum = 0;
    double sq = 0;
    long n = 0;
    void add(const float* x, int len)
    {
        for (int i = 0; i < len; ++i)
        {
            sum += x[i];
            sq += double(x[i]) * x[i];
        }
        n += len;
    }
    double mean() const { return sum / double(n); }
    double rms() const { return std::sqrt(sq / double(n)); }
};

} // namespace

TEST(NonFiniteInput, NoAlgorithmStaysBrokenBehindAFiniteOutput)
{
    const double fs = 48000;
    const int before = 25; // blocks of tone before the bad sample
    // A block is 64 samples, so 375 of them make 24000 samples, which is 0.5 s at 48 kHz.
    const int after = 375; // 0.5 s of tone after it
    for (const auto& entry : mfx::pi::get_algo_list())
    {
        for (const float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity() })
        {
            SCOPED_TRACE(std::string(entry._id) + ", bad sample " + std::to_string(bad));
            auto a = algo_test::make_runner(entry._id, fs);
            // The twin gets the same tones with a plain 0 where the first runner gets the bad
            // sample, so its output is the reference for a recovered algorithm.
            auto b = algo_test::make_runner(entry._id, fs);
            ASSERT_NE(a, nullptr);
            Level la[2], lb[2];
            bool shows_damage = false;
            // Counts samples across blocks, so the tones continue without a phase jump at block
            // borders.
            long clock = 0;
            for (int blk = 0; blk <= before + after; ++blk)
            {
                float al[64], ar[64], bl[64], br[64];
                for (int i = 0; i < 64; ++i, ++clock)
                {
                    const double t = double(clock) / fs;
                    al[i] = bl[i] = float(0.3 * std::sin(2 * M_PI * 220 * t) + 0.15 * std::sin(2 * M_PI * 1330 * t));
                    ar[i] = br[i] =
                        float(0.25 * std::sin(2 * M_PI * 330 * t + 1) + 0.1 * std::sin(2 * M_PI * 2100 * t));
                }
                if (blk == before)
                {
                    al[17] = bad;
                    bl[17] = 0;
                }
                float* const da[2] = { al, ar };
                float* const db[2] = { bl, br };
                a->process_block(da, 2, da, 2, 64);
                b->process_block(db, 2, db, 2, 64);
                // The 187 blocks after the bad one are left for recovery. Blocks 213 to 400, about
                // 0.25 s, are measured, both for level and for non-finite samples.
                if (blk < before + 1 + after / 2)
                {
                    continue;
                }
                for (int i = 0; i < 64; ++i)
                {
                    shows_damage = shows_damage || !std::isfinite(al[i]) || !std::isfinite(ar[i]);
                }
                la[0].add(al, 64);
                la[1].add(ar, 64);
                lb[0].add(bl, 64);
                lb[1].add(br, 64);
            }
            // A non-finite output is an accepted result, and its sums would be useless for the
            // comparison below.
            if (shows_damage)
            {
                continue;
            }
            for (int c = 0; c < 2; ++c)
            {
                SCOPED_TRACE(c == 0 ? "left" : "right");
                const double level = lb[c].rms();
                if (level < 1e-4) // silent by its defaults (a freeze holding nothing)
                {
                    EXPECT_LT(la[c].rms(), 1e-4);
                    continue;
                }
                // The level may differ by a factor of 2 either way. The mean has its own tighter
                // limit, because a stuck DC offset could be small enough to pass the RMS bounds.
                EXPECT_GT(la[c].rms(), 0.5 * level);
                EXPECT_LT(la[c].rms(), 2.0 * level);
                EXPECT_NEAR(la[c].mean(), lb[c].mean(), 0.05 * level + 5e-4);
            }
        }
    }
}
