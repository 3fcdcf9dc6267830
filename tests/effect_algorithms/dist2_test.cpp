// Two-band double distortion: the crossover and the band mix, the stage mix, density, and the
// transient-dependent gain.
#include "dist_test_tools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

using namespace dist_test;

enum : int
{
    P_XOVER = 0,
    P_LPF_IN,
    P_ATK,
    P_SUS,
    P_S1 = 4,
    P_S2 = 9,
    P_MIX_S12 = 14,
    P_MIX_LB,
    P_DENSITY,
    P_THRESHOLD
};
constexpr int S_HPF = 0;
constexpr int S_BIAS = 1;
constexpr int S_TYPE = 2;
constexpr int S_GAIN = 3;
constexpr int S_LPF = 4;

TEST(Disto2x, CrossoverSplitsIntoPowerComplementaryBands)
{
    const double fs = 48000;
    const double fc = 1000;
    auto gain = [&](double mix_lb, double f)
    {
        auto runner = make("dist2", fs, { { P_XOVER, fc }, { P_MIX_LB, mix_lb } });
        return algo_test::measure_gain(*runner, f, fs, 0.001);
    };
    // Low band alone: passes well below the crossover, blocks well above; the high band the reverse.
    EXPECT_NEAR(gain(1, 100), 1.0, 0.02);
    EXPECT_LT(gain(1, 10000), 0.01);
    EXPECT_NEAR(gain(0, 10000), 1.0, 0.03);
    EXPECT_LT(gain(0, 100), 0.05);
    for (double f : { 300.0, 1000.0, 3000.0 })
    {
        const double gl = gain(1, f);
        const double gh = gain(0, f);
        EXPECT_NEAR(gl * gl + gh * gh, 1.0, 0.06) << f << " Hz";
    }
    // Half way, both bands are there at half their level.
    EXPECT_NEAR(gain(0.5, 100), 0.5, 0.03);
    EXPECT_NEAR(gain(0.5, 10000), 0.5, 0.03);
}

TEST(Disto2x, StageMixSelectsTheStageOutput)
{
    const double fs = 48000;
    const double f0 = 997;
    const int len = int(fs * 1.5);
    const int beg = int(fs * 0.5);
    // Stage 1 clean at low drive, stage 2 hard clipping.
    const std::vector<ParamVal> base = { { P_S1 + S_GAIN, 0.1 }, { P_S2 + S_TYPE, 6 }, { P_S2 + S_GAIN, 100 } };
    auto thd = [&](double mix)
    {
        std::vector<ParamVal> setting = base;
        setting.push_back({ P_MIX_S12, mix });
        auto runner = make("dist2", fs, setting);
        const Signal y = algo_test::run_mono(*runner, algo_test::make_sine(f0, fs, len, 0.1));
        const Harmonics h = analyse(y, f0, fs, beg, len);
        return db((h._e_odd + h._e_even) / (0.5 * h._amp[1] * h._amp[1]));
    };
    const double thd_s1 = thd(0);
    const double thd_s2 = thd(1);
    std::printf("[ stages   ] THD stage 1 alone %.1f dB, stage 2 %.1f dB\n", thd_s1, thd_s2);
    EXPECT_LT(thd_s1, -50.0);
    EXPECT_GT(thd_s2, -20.0);
}

TEST(Disto2x, DensityPullsTheDistortedBandBackToTheInputLevel)
{
    const double fs = 48000;
    const int len = int(fs * 1.5);
    const Signal x = algo_test::make_sine(1000, fs, len, 0.14);
    auto level = [&](double density)
    {
        auto runner = make("dist2", fs, { { P_S1 + S_GAIN, 10 }, { P_DENSITY, density } });
        return rms(algo_test::run_mono(*runner, x), int(fs * 0.5), len);
    };
    const double in = rms(x, 0, len);
    const double loud = level(1);
    const double held = level(0);
    // The levels are fast-attack mean-square followers: a sine reads higher than the squared-off
    // distorted band, which leaves the output a little above the input's RMS.
    std::printf("[ density  ] input rms %.4f, density 1: %.4f, density 0: %.4f\n", in, loud, held);
    EXPECT_GT(loud, 2 * in);
    EXPECT_GT(held / in, 0.9);
    EXPECT_LT(held / in, 1.3);
}

TEST(Disto2x, AttackGainActsOnOnsetsOnlyAndSustainGainOnDecays)
{
    const double fs = 48000;
    const int len = int(fs);
    // Silence, then a steady tone from 0.25 s on.
    Signal x(size_t(len), 0.0f);
    const Signal tone = algo_test::make_sine(2000, fs, len, 0.05);
    for (int i = len / 4; i < len; ++i)
    {
        x[size_t(i)] = tone[size_t(i)];
    }
    auto run = [&](double atk, double sus)
    {
        auto runner =
            make("dist2", fs, { { P_ATK, atk }, { P_SUS, sus }, { P_S1 + S_GAIN, 0.1 }, { P_S2 + S_GAIN, 0.1 } });
        return algo_test::run_mono(*runner, x);
    };
    const Signal plain = run(1, 1);
    const Signal boosted = run(16, 0.0625);
    const int on = len / 4;
    const double onset_gain = rms(boosted, on, on + int(0.003 * fs)) / rms(plain, on, on + int(0.003 * fs));
    const double steady_gain = rms(boosted, len - int(0.1 * fs), len) / rms(plain, len - int(0.1 * fs), len);
    std::printf("[ transient] onset x%.2f, steady x%.3f\n", onset_gain, steady_gain);
    EXPECT_GT(onset_gain, 2.0);
    EXPECT_NEAR(steady_gain, 1.0, 0.12);
}

} // namespace
