// All-pass chain phaser: notches where the chain's phase reaches odd multiples of pi (analogue
// prototype of the prewarped first-order all-pass), the sweep period, mix 0, silence in silence
// out, and a stable coefficient at low host rates.
#include "algo_test_tools.h"

#include "phase2/Phaser2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace
{

using namespace algo_test;
using namespace mfx::pi::phase2;

constexpr double fs = 48000;
constexpr double pi = std::numbers::pi;

std::unique_ptr<mfx::pi::AlgoRunner> make_fixed_runner(double freq, int stage_pairs)
{
    auto runner = make_runner("phaser2", fs);
    EXPECT_NE(runner, nullptr);
    runner->set_param_nat(Param_FREQ_MIN, freq);
    runner->set_param_nat(Param_FREQ_MAX, freq);
    runner->set_param_nat(Param_NBR_STAGES, stage_pairs);
    return runner;
}

TEST(Phaser2, CoefficientOfThePrewarpedAllPass)
{
    for (const double f : { 20.0, 320.0, 2560.0, 12000.0 })
    {
        const double t = std::tan(pi * f / fs);
        EXPECT_NEAR(Phaser2::compute_coef(float(f), float(1 / fs)), (t - 1) / (t + 1), 2e-3) << f;
    }
    // Past Nyquist at a low host rate the stage must stay stable.
    for (const double rate : { 22050.0, 32000.0 })
    {
        const float a = Phaser2::compute_coef(20000, float(1 / rate));
        EXPECT_TRUE(std::isfinite(a)) << rate;
        EXPECT_LT(std::abs(a), 1.f) << rate;
    }
}

// N stages at a fixed frequency f0: each contributes -2 atan(tan(pi f / fs) / tan(pi f0 / fs)), so
// dry + wet cancel where that reaches -(2k + 1) pi / N per stage, and add up at f0 (-N pi / 2).
TEST(Phaser2, NotchesFollowThePhaseLaw)
{
    const double f0 = 1000;
    for (const int pairs : { 2, 4 })
    {
        const int nbr_stages = pairs * 2;
        for (int k = 0; 2 * k + 1 < nbr_stages; ++k)
        {
            const double per_stage = (2 * k + 1) * pi / nbr_stages;
            const double notch = fs / pi * std::atan(std::tan(per_stage / 2) * std::tan(pi * f0 / fs));
            auto gain_at = [&](double f)
            {
                auto runner = make_fixed_runner(f0, pairs);
                return measure_gain(*runner, f, fs, 0.01, 0.05, 0.1);
            };
            EXPECT_LT(gain_at(notch), 0.05) << nbr_stages << " stages, notch " << k << " at " << notch;
            EXPECT_GT(gain_at(notch * 0.8), 0.12) << nbr_stages << " stages, below notch " << k;
            EXPECT_GT(gain_at(notch * 1.25), 0.12) << nbr_stages << " stages, above notch " << k;
        }
        auto runner = make_fixed_runner(f0, pairs);
        EXPECT_GT(measure_gain(*runner, f0, fs, 0.01, 0.05, 0.1), 0.9) << nbr_stages << " stages";
    }
}

TEST(Phaser2, SweepRepeatsAtTheLfoPeriod)
{
    const double speed = 2;
    auto runner = make_runner("phaser2", fs);
    runner->set_param_nat(Param_SPEED, speed);
    runner->set_param_nat(Param_FREQ_MIN, 300);
    runner->set_param_nat(Param_FREQ_MAX, 3000);
    const double tone = 1000;
    const Signal y = run_mono(*runner, make_sine(tone, fs, int(fs * 3), 0.1));
    const int win = 48; // whole periods of the tone
    Signal env;
    for (int beg = 0; beg + win <= int(y.size()); beg += win)
    {
        env.push_back(float(std::abs(probe(y, tone, fs, beg, beg + win))));
    }
    // The envelope repeats best at the LFO period among lags from 0.6 to 1.4 periods.
    const int period = int(fs / speed) / win;
    const int beg = period / 5; // past the first sweep from rest
    const int len = period;
    int best_lag = 0;
    double best_err = 1e9;
    for (int lag = period * 6 / 10; lag <= period * 14 / 10; ++lag)
    {
        double err = 0;
        for (int k = beg; k < beg + len; ++k)
        {
            err += std::abs(env[size_t(k)] - env[size_t(k + lag)]);
        }
        if (err < best_err)
        {
            best_err = err;
            best_lag = lag;
        }
    }
    EXPECT_NEAR(best_lag, period, 1);
    EXPECT_LT(best_err / len, 1e-3);
    const auto [lo, hi] = std::minmax_element(env.begin() + beg, env.end());
    EXPECT_GT(*hi - *lo, 0.05); // the notches do sweep over the tone
}

TEST(Phaser2, MixZeroIsTheDryInput)
{
    auto runner = make_runner("phaser2", fs);
    runner->set_param_nat(Param_MIX, 0);
    runner->set_param_nat(Param_FDBK, 0.9);
    runner->set_param_nat(Param_NBR_STAGES, 7);
    const Signal x = make_noise(10000, 3);
    const Signal y = run_mono(*runner, x);
    // The first sub-block still fades from the mix before the setting arrived.
    for (size_t i = 64; i < x.size(); ++i)
    {
        ASSERT_EQ(y[i], x[i]) << i;
    }
}

TEST(Phaser2, SilenceStaysSilentAndLoudInputStaysBounded)
{
    for (const double fdbk : { 0.0, 0.995, -0.995 })
    {
        auto runner = make_runner("phaser2", fs);
        runner->set_param_nat(Param_MIX, 1);
        runner->set_param_nat(Param_FDBK, fdbk);
        runner->set_param_nat(Param_NBR_STAGES, 20);
        runner->set_param_nat(Param_FDBK_SRC, 40);
        const Signal quiet = run_mono(*runner, Signal(20000, 0.f));
        for (const float v : quiet)
        {
            ASSERT_LT(std::abs(v), 1e-6) << fdbk;
        }
        const Signal loud = run_mono(*runner, make_noise(20000, 5, 100.f));
        for (const float v : loud)
        {
            ASSERT_TRUE(std::isfinite(v)) << fdbk;
            ASSERT_LT(std::abs(v), 100.f) << fdbk;
        }
    }
}

// Both channels run side by side in one loop: each must come out exactly as that channel run alone,
// whatever the feedback, the chain length and the tap, with the sweep moving.
TEST(Phaser2, StereoEqualsEachChannelAlone)
{
    struct Case
    {
        double fdbk;
        int stage_pairs;
        int tap;
    };
    for (const Case c : { Case { 0.0, 2, 1 }, Case { -0.995, 5, 1 }, Case { 0.9, 5, 7 }, Case { 0.7, 20, 40 },
                          Case { -0.5, 1, 2 }, Case { 0.95, 3, 40 } })
    {
        auto setup = [&](mfx::pi::AlgoRunner& r)
        {
            r.set_param_nat(Param_SPEED, 7);
            r.set_param_nat(Param_MIX, 0.7);
            r.set_param_nat(Param_FDBK, c.fdbk);
            r.set_param_nat(Param_NBR_STAGES, c.stage_pairs);
            r.set_param_nat(Param_FDBK_SRC, c.tap);
            r.set_param_nat(Param_FREQ_MIN, 100);
            r.set_param_nat(Param_FREQ_MAX, 9000);
        };
        auto stereo = make_runner("phaser2", fs);
        setup(*stereo);
        const Signal l = make_noise(20000, 11, 0.8f);
        const Signal r = make_noise(20000, 12, 0.8f);
        const Stereo both = run(*stereo, l, r);
        for (int ch = 0; ch < 2; ++ch)
        {
            auto alone = make_runner("phaser2", fs);
            setup(*alone);
            const Signal& x = (ch == 0) ? l : r;
            Signal y(x.size());
            float* dst[1] = { y.data() };
            const float* src[1] = { x.data() };
            alone->process(dst, 1, src, 1, int(x.size()));
            const Signal& s = (ch == 0) ? both._l : both._r;
            for (size_t i = 0; i < y.size(); ++i)
            {
                ASSERT_EQ(s[i], y[i]) << "feedback " << c.fdbk << ", pairs " << c.stage_pairs << ", tap " << c.tap
                                      << ", channel " << ch << ", sample " << i;
            }
        }
    }
}

} // namespace
