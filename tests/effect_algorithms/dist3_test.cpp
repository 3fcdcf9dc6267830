// Dist 3: block-split invariance in both bias sources, the power supply's ripple sidebands, drive
// and output level.
#include "dist_test_tools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

using namespace dist_test;

// Drives the dist3 effect through its runner and checks that block lengths do not alter the
// result, that the simulated supply modulates the tone, and how gain relates to output level. The
// enumerators are positional parameter indices, paired with natural values in the lists given to
// make(), so their order matters. run_split() feeds stereo audio in chosen block lengths for the
// first test, while the other two use the shared mono helpers and look at amplitudes only.
enum : int
{
    P_HPF = 0,
    P_GAIN,
    P_SRL_IN,
    P_CLASS,
    P_BIAS_S,
    P_BIAS_D,
    P_BIAS_LPF,
    P_BIAS_SRC,
    P_TYPE,
    P_SRL_OUT,
    P_PSU_ON,
    P_PSU_LOAD,
    P_PSU_FREQ,
    P_LPF
};

// Runs a stereo signal in blocks whose lengths cycle through blk_list.
algo_test::Stereo run_split(mfx::pi::AlgoRunner& runner, const Signal& l, const Signal& r,
                            const std::vector<int>& blk_list)
{
    // Both outputs take their length from l, so r must be at least as long. blk_list must not be
    // empty, and its lengths must be positive for the loop to advance.
    algo_test::Stereo out { Signal(l.size()), Signal(l.size()) };
    size_t k = 0;
    for (int pos = 0; pos < int(l.size());)
    {
        // The last block is cut to what remains: 6000 samples in blocks of 7 make 857 full blocks
        // and one of a single sample.
        const int len = std::min(blk_list[k % blk_list.size()], int(l.size()) - pos);
        float* dst[2] = { out._l.data() + pos, out._r.data() + pos };
        const float* src[2] = { l.data() + pos, r.data() + pos };
        runner.process_block(dst, 2, src, 2, len);
        pos += len;
        ++k;
    }
    return out;
}

TEST(Dist3, BlockSplitDoesNotChangeTheOutput)
{
    const double fs = 48000;
    const int len = 6000;
    // The channels carry different signals, tone plus noise against noise alone, so state mixed up
    // between left and right would show.
    Signal l = algo_test::make_sine(220, fs, len, 0.6);
    Signal r = algo_test::make_noise(len, 11, 0.4f);
    const Signal n = algo_test::make_noise(len, 12, 0.1f);
    for (int i = 0; i < len; ++i)
    {
        l[size_t(i)] += n[size_t(i)];
    }
    const std::vector<ParamVal> base = { { P_GAIN, 6 },      { P_BIAS_S, 0.2 }, { P_BIAS_D, 0.5 },
                                         { P_BIAS_LPF, 50 }, { P_TYPE, 13 },    { P_SRL_IN, 2000 },
                                         { P_PSU_ON, 1 },    { P_PSU_LOAD, 3 }, { P_LPF, 8000 } };
    // Both bias sources are crossed with both classes, and each combination gets its own reference
    // run.
    for (int src_mode : { 0, 1 })
    {
        for (int cls : { 0, 1 })
        {
            SCOPED_TRACE("bias source " + std::to_string(src_mode) + ", class " + std::to_string(cls));
            std::vector<ParamVal> setting = base;
            setting.push_back({ P_BIAS_SRC, double(src_mode) });
            setting.push_back({ P_CLASS, double(cls) });
            // The processor ramps its gains from the old settings over the first block; a clear after
            // it starts every run from the same settled state.
            auto settle = [&](mfx::pi::AlgoRunner& runner)
            {
                run_split(runner, Signal(64, 0.0f), Signal(64, 0.0f), { 64 });
                runner.req_reset_evt(true, true);
            };
            auto ref_runner = make("dist3", fs, setting);
            settle(*ref_runner);
            const auto ref = run_split(*ref_runner, l, r, { 64 });
            ASSERT_TRUE(all_finite(ref._l) && all_finite(ref._r));
            // A silent reference would match any silent output, so it must carry signal before the
            // comparison means something.
            ASSERT_GT(rms(ref._l, 1000, len), 1e-5);
            // Two constant lengths that do not divide 64, then a mixed cycle that includes a
            // one-sample block.
            for (const std::vector<int>& split :
                 { std::vector<int> { 40 }, std::vector<int> { 7 }, { 64, 40, 7, 1, 16 } })
            {
                auto runner = make("dist3", fs, setting);
                settle(*runner);
                const auto out = run_split(*runner, l, r, split);
                for (int i = 0; i < len; ++i)
                {
                    // The comparison allows a tiny rounding difference rather than asking for
                    // equal bits.
                    ASSERT_NEAR(out._l[size_t(i)], ref._l[size_t(i)], 1e-6f)
                        << "sample " << i << ", split " << split[0];
                    ASSERT_NEAR(out._r[size_t(i)], ref._r[size_t(i)], 1e-6f)
                        << "sample " << i << ", split " << split[0];
                }
            }
        }
    }
}

// A 50 Hz ripple should modulate the 1000 Hz tone at 100 Hz, which puts sidebands at 900 and 1100
// Hz.
TEST(Dist3, SupplySagPumpsAtTwiceTheRippleFrequency)
{
    const double fs = 48000;
    const double f0 = 1000;
    const double ripple = 50;
    const int len = int(fs * 1.5);
    // Skips the first half second and leaves exactly one second to probe, in which carrier and
    // sidebands all complete whole cycles, so the carrier does not leak into the sideband
    // readings.
    const int beg = int(fs * 0.5);
    const Signal x = algo_test::make_sine(f0, fs, len, 0.5);
    auto sideband = [&](bool on_flag, double& carrier)
    {
        // Load and ripple frequency are the same in both runs; only the supply switch differs.
        auto runner =
            make("dist3", fs,
                 { { P_GAIN, 4 }, { P_PSU_ON, on_flag ? 1.0 : 0.0 }, { P_PSU_LOAD, 10 }, { P_PSU_FREQ, ripple } });
        const Signal y = algo_test::run_mono(*runner, x);
        // The lambda returns a value, which rules out the fatal ASSERT form here.
        EXPECT_TRUE(all_finite(y));
        carrier = std::abs(algo_test::probe(y, f0, fs, beg, len));
        const double lo = std::abs(algo_test::probe(y, f0 - 2 * ripple, fs, beg, len));
        const double hi = std::abs(algo_test::probe(y, f0 + 2 * ripple, fs, beg, len));
        // The two sidebands need not be equally strong, so the larger one counts.
        return std::max(lo, hi);
    };
    double car_on = 0;
    double car_off = 0;
    const double sb_on = sideband(true, car_on);
    const double sb_off = sideband(false, car_off);
    std::printf(
        "[ psu      ] carrier off %.4f on %.4f; sideband at f0 +- 2 fr: off %.2e on %.2e (%.1f dB re carrier)\n",
        car_off, car_on, sb_off, sb_on, 20 * std::log10(sb_on / car_on));
    EXPECT_GT(sb_on / car_on, 0.01);
    // The 1e-9 floor keeps the threshold above zero when the run without supply has practically no
    // sideband.
    EXPECT_GT(sb_on, 30 * std::max(sb_off, 1e-9));
    // The sagging rail holds the output near the ripple peak 1/load = 0.1.
    EXPECT_LT(car_on, car_off);
}

TEST(Dist3, GainBelowUnityTradesDriveForOutputLevel)
{
    // Small signal: a quiet tone in the linear part of the shaper keeps its level at any gain < 1.
    const double fs = 48000;
    // Measures at amplitude 0.001, far below clipping, so the result is the small-signal level for
    // that drive.
    auto gain_at = [&](double g)
    {
        auto runner = make("dist3", fs, { { P_GAIN, g }, { P_TYPE, 6 } });
        return algo_test::measure_gain(*runner, 1000, fs, 0.001);
    };
    const double g1 = gain_at(1);
    // Drive differs by a factor of 4 here and 16 below, yet the level must stay within 2 % of the
    // unity setting.
    EXPECT_NEAR(gain_at(0.25), g1, 0.02 * g1);
    EXPECT_NEAR(gain_at(1.0 / 16), g1, 0.02 * g1);
    // Above unity the output is scaled back by 1/8 only: hard clipping caps it.
    auto runner = make("dist3", fs, { { P_GAIN, 64 }, { P_TYPE, 6 } });
    // Amplitude 0.5 times 64 would reach 32, so the tone is clipped almost throughout.
    const Signal y = algo_test::run_mono(*runner, algo_test::make_sine(1000, fs, 24000, 0.5));
    // Clipping at 1 and scaling by 1/8 would give 0.125; the limit of 0.2 leaves room for filter
    // overshoot. Reading starts after a quarter of a second, past the onset.
    EXPECT_LT(*std::max_element(y.begin() + 12000, y.end()), 0.2f);
}

} // namespace
