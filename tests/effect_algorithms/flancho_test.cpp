// Flanger/chorus: the centre delay and the comb notches it makes with the dry signal (added and
// subtracted, at x1 and x4), the second channel's sweep a quarter cycle ahead and over three quarters
// of the depth, the voices' phase spread, bounded feedback, mix 0, and no allocation when the
// oversampling is switched.
#include "algo_test_tools.h"
#include "alloc_counter.h"

#include "flancho/Flancho.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace
{

using namespace algo_test;
using namespace mfx::pi::flancho;

constexpr double fs = 48000;
constexpr double pi = std::numbers::pi;

std::unique_ptr<mfx::pi::AlgoRunner> make_static(double delay, double mix, bool ovr, bool sub = false)
{
    auto runner = make_runner("flancho", fs);
    runner->set_param_nat(Param_DEPTH, 0);
    runner->set_param_nat(Param_DELAY, delay);
    runner->set_param_nat(Param_MIX, mix);
    runner->set_param_nat(Param_OVRSPL, ovr ? 1 : 0);
    runner->set_param_nat(Param_MIX_MODE, sub ? 1 : 0);
    return runner;
}

TEST(Flancho, OneVoiceWithoutDepthIsTheInputDelayed)
{
    const int dly_spl = 96;
    auto runner = make_static(dly_spl / fs, 1, false);
    Signal x(2000, 0.f);
    x[100] = 1;
    const Signal y = run_mono(*runner, x);
    const auto peak = std::max_element(y.begin(), y.end(), [](float a, float b) { return std::abs(a) < std::abs(b); });
    EXPECT_EQ(peak - y.begin(), 100 + dly_spl);
    EXPECT_NEAR(*peak, 1, 1e-3);
    double rest = 0;
    for (size_t i = 0; i < y.size(); ++i)
    {
        if (i != size_t(100 + dly_spl))
        {
            rest += std::abs(y[i]);
        }
    }
    EXPECT_LT(rest, 1e-3);
}

// Half dry, half delayed by d: notches at odd multiples of 1 / (2 d) when added, at multiples of
// 1 / d when subtracted, with the gain near 1 half-way between them. The same at x4.
TEST(Flancho, NotchesOfTheDelayedCopy)
{
    const double delay = 0.001;
    for (const bool ovr : { false, true })
    {
        for (const bool sub : { false, true })
        {
            for (int k = 1; k <= 4; ++k)
            {
                const double notch = sub ? k / delay : (k - 0.5) / delay;
                const double peak = notch + 0.5 / delay;
                auto gain_at = [&](double f)
                {
                    auto runner = make_static(delay, 0.5, ovr, sub);
                    return measure_gain(*runner, f, fs, 0.01, 0.05, 0.1);
                };
                EXPECT_LT(gain_at(notch), 0.03) << "x" << (ovr ? 4 : 1) << (sub ? " sub" : " add") << " notch " << k;
                EXPECT_GT(gain_at(peak), 0.95) << "x" << (ovr ? 4 : 1) << (sub ? " sub" : " add") << " peak " << k;
            }
        }
    }
}

TEST(Flancho, MixZeroIsTheDryInput)
{
    auto runner = make_runner("flancho", fs);
    runner->set_param_nat(Param_MIX, 0);
    runner->set_param_nat(Param_FDBK, 0.9);
    runner->set_param_nat(Param_NBR_VOICES, 4);
    const Signal xl = make_noise(5000, 1);
    const Signal xr = make_noise(5000, 2);
    const Stereo y = run(*runner, xl, xr);
    // The first sub-block still fades from the mix before the setting arrived.
    for (size_t i = 64; i < xl.size(); ++i)
    {
        ASSERT_EQ(y._l[i], xl[i]) << i;
        ASSERT_EQ(y._r[i], xr[i]) << i;
    }
}

// Phase of the tone level's LFO-rate component: with a delay range kept below half the tone's
// period the level falls monotonically with the delay, so it follows the LFO's phase.
double sweep_phase(const Signal& y, double tone, double speed, int beg)
{
    const int win = int(fs / tone);
    Signal env;
    for (int b = beg; b + win <= int(y.size()); b += win)
    {
        env.push_back(float(std::abs(probe(y, tone, fs, b, b + win))));
    }
    const double env_rate = tone;
    const int n = int(std::floor(env.size() * speed / env_rate) * env_rate / speed); // whole LFO periods
    return std::arg(probe(env, speed, env_rate, 0, n));
}

TEST(Flancho, SecondChannelSweepsAQuarterCycleAhead)
{
    for (const bool ovr : { false, true })
    {
        const double speed = 1;
        const double tone = 80;
        auto runner = make_runner("flancho", fs);
        runner->set_param_nat(Param_SPEED, speed);
        runner->set_param_nat(Param_OVRSPL, ovr ? 1 : 0);
        const Signal x = make_sine(tone, fs, int(fs * 4.5), 0.1);
        Signal out_l(x.size()), out_r(x.size());
        float* dst[2] = { out_l.data(), out_r.data() };
        const float* src[1] = { x.data() };
        runner->process(dst, 2, src, 1, int(x.size()));
        const int beg = int(fs / 2);
        const double lead =
            std::remainder(sweep_phase(out_r, tone, speed, beg) - sweep_phase(out_l, tone, speed, beg), 2 * pi);
        EXPECT_NEAR(std::abs(lead), pi / 2, 0.05) << "x" << (ovr ? 4 : 1);
        auto& fx = dynamic_cast<Flancho&>(runner->use_plugin());
        const double dp = fx.use_chn(1).get_voice_phase(0) - fx.use_chn(0).get_voice_phase(0);
        EXPECT_NEAR(dp - std::floor(dp), 0.25, 1e-6) << "x" << (ovr ? 4 : 1);
    }
}

// The delay each channel applies to a 50 Hz sine, read from its phase lag over windows of one period:
// the left channel sweeps over the full depth, the right one over three quarters of it.
TEST(Flancho, SecondChannelSweepsThreeQuartersOfTheDepth)
{
    const double tone = 50;
    const double delay = 0.004;
    const double depth = 0.8;
    auto runner = make_runner("flancho", fs);
    runner->set_param_nat(Param_SPEED, 0.5);
    runner->set_param_nat(Param_DEPTH, depth);
    runner->set_param_nat(Param_DELAY, delay);
    runner->set_param_nat(Param_MIX, 1);
    const Signal x = make_sine(tone, fs, int(fs * 4.5), 0.5);
    Signal out_l(x.size()), out_r(x.size());
    float* dst[2] = { out_l.data(), out_r.data() };
    const float* src[1] = { x.data() };
    runner->process(dst, 2, src, 1, int(x.size()));

    const int win = int(fs / tone);
    auto swing = [&](const Signal& y)
    {
        double lo = 1;
        double hi = -1;
        for (int b = int(fs / 2); b + win <= int(y.size()); b += win / 2)
        {
            const double lag = -std::arg(probe(y, tone, fs, b, b + win) / probe(x, tone, fs, b, b + win));
            const double t = lag / (2 * pi * tone);
            lo = std::min(lo, t);
            hi = std::max(hi, t);
        }
        return hi - lo;
    };
    const double left = swing(out_l);
    const double right = swing(out_r);
    EXPECT_NEAR(left, 2 * delay * depth, 0.1 * 2 * delay * depth);
    EXPECT_NEAR(right / left, 0.75, 0.03);
}

TEST(Flancho, VoicesKeepTheirPhaseSpread)
{
    auto runner = make_runner("flancho", fs);
    runner->set_param_nat(Param_NBR_VOICES, 4);
    run_mono(*runner, make_noise(3000, 1));
    auto& fx = dynamic_cast<Flancho&>(runner->use_plugin());
    auto check = [&](const char* when)
    {
        for (int c = 0; c < 2; ++c)
        {
            const FlanchoChn& chn = fx.use_chn(c);
            for (int v = 1; v < 4; ++v)
            {
                double dp = chn.get_voice_phase(v) - chn.get_voice_phase(0);
                const double want = FlanchoChn::_spread_arr[size_t(v)] - FlanchoChn::_spread_arr[0];
                dp -= want;
                EXPECT_NEAR(dp - std::round(dp), 0, 1e-6) << when << ", channel " << c << ", voice " << v;
            }
        }
    };
    check("four voices");
    runner->set_param_nat(Param_NBR_VOICES, 1);
    run_mono(*runner, make_noise(5000, 2));
    runner->set_param_nat(Param_NBR_VOICES, 4);
    run_mono(*runner, make_noise(64, 3));
    check("back to four voices");
    EXPECT_NEAR(fx.use_chn(0).get_voice_gain(), std::sqrt(2.0 / 5), 1e-6);
}

TEST(Flancho, StrongFeedbackStaysBounded)
{
    for (const double fdbk : { 0.995, -0.995 })
    {
        for (const bool ovr : { false, true })
        {
            auto runner = make_runner("flancho", fs);
            runner->set_param_nat(Param_FDBK, fdbk);
            runner->set_param_nat(Param_DELAY, 0.0002);
            runner->set_param_nat(Param_MIX, 1);
            runner->set_param_nat(Param_OVRSPL, ovr ? 1 : 0);
            Signal x = make_noise(int(fs), 8, 0.5f);
            for (size_t i = x.size() / 2; i < x.size(); ++i)
            {
                x[i] = 1; // DC: the loop's high-pass keeps it from building up
            }
            const Signal y = run_mono(*runner, x);
            float peak = 0;
            for (const float v : y)
            {
                ASSERT_TRUE(std::isfinite(v));
                peak = std::max(peak, std::abs(v));
            }
            EXPECT_LT(peak, 400) << fdbk;
            double tail = 0;
            for (size_t i = y.size() - 4800; i < y.size(); ++i)
            {
                tail += y[i];
            }
            EXPECT_LT(std::abs(tail / 4800), 2.0) << fdbk << (ovr ? " x4" : " x1");
        }
    }
}

TEST(Flancho, SwitchingOversamplingAllocatesNothing)
{
    auto runner = make_runner("flancho", fs);
    runner->set_param_nat(Param_NBR_VOICES, 4);
    runner->set_param_nat(Param_DELAY, 0.04);
    runner->set_param_nat(Param_DEPTH, 1);
    const Signal x = make_noise(64, 5);
    Signal yl(64), yr(64);
    float* dst[2] = { yl.data(), yr.data() };
    const float* src[2] = { x.data(), x.data() };
    long allocs = 0;
    for (int k = 0; k < 200; ++k)
    {
        runner->set_param_nat(Param_OVRSPL, k % 2);
        const long before = alloc_counter::total();
        runner->process_block(dst, 2, src, 2, 64);
        allocs += alloc_counter::total() - before;
    }
    EXPECT_EQ(allocs, 0);

    // The channels' rate follows the switch, and a reset while x4 is set keeps the four-times rate.
    auto& fx = dynamic_cast<Flancho&>(runner->use_plugin());
    runner->set_param_nat(Param_OVRSPL, 1);
    runner->process_block(dst, 2, src, 2, 64);
    EXPECT_EQ(fx.use_chn(0).get_sample_freq(), 4 * fs);
    runner->reset(fs);
    EXPECT_EQ(fx.use_chn(1).get_sample_freq(), 4 * fs);
    runner->set_param_nat(Param_OVRSPL, 0);
    runner->process_block(dst, 2, src, 2, 64);
    EXPECT_EQ(fx.use_chn(1).get_sample_freq(), fs);
}

// A clear request silences the delay lines but leaves the LFOs where they were.
TEST(Flancho, ClearSilencesTheLinesAndKeepsTheLfoPhases)
{
    auto runner = make_runner("flancho", fs);
    runner->set_param_nat(Param_MIX, 1);
    runner->set_param_nat(Param_FDBK, 0.9);
    runner->set_param_nat(Param_SPEED, 3);
    run_mono(*runner, make_noise(10000, 4));
    auto& fx = dynamic_cast<Flancho&>(runner->use_plugin());
    const double phase = fx.use_chn(0).get_voice_phase(0);
    runner->req_reset_evt(false, true);
    Signal y(64);
    float* dst[1] = { y.data() };
    const Signal zero(64, 0.f);
    const float* src[1] = { zero.data() };
    runner->process_block(dst, 1, src, 1, 64);
    EXPECT_EQ(y, zero);
    double dp = fx.use_chn(0).get_voice_phase(0) - phase - 3 * 64 / fs;
    EXPECT_NEAR(dp - std::round(dp), 0, 1e-4);
}

} // namespace
