// Hilbert phaser: the two outputs shifted down and up by the LFO rate, image rejection growing with
// the network size, a long run at high speed keeping its rate, Hold with the phase parameters, the
// all-pass chain's stage count and fractional stage, the feedback limiter, the clipper and mix 0.
#include "algo_test_tools.h"

#include "phase1/PhasedVoice.h"
#include "phase1/Phaser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <limits>
#include <utility>
#include <vector>
#include <cmath>
#include <numbers>

namespace
{

using namespace algo_test;
using namespace mfx::pi::phase1;

constexpr double fs = 48000;
constexpr double pi = std::numbers::pi;

struct Shift
{
    double _down; // level at tone - speed
    double _up;   // level at tone + speed
};

// Mix 1, a tone through the default stereo layout (left: first output, right: second output).
std::array<Shift, 2> measure_shift(double tone, double speed, int depth, bool dir_up = false, double seconds = 1)
{
    auto runner = make_runner("phaser1", fs);
    runner->set_param_nat(Param_MIX, 1);
    runner->set_param_nat(Param_SPEED, speed);
    runner->set_param_nat(Param_DEPTH, depth);
    runner->set_param_nat(Param_DIRECTION, dir_up ? 1 : 0);
    const int n = int(fs * seconds);
    const Signal x = make_sine(tone, fs, n, 0.05);
    const Stereo y = run(*runner, x, x);
    const int beg = n - int(fs / 2); // whole periods of both products
    std::array<Shift, 2> res;
    for (int c = 0; c < 2; ++c)
    {
        const Signal& s = (c == 0) ? y._l : y._r;
        res[size_t(c)] = { std::abs(probe(s, tone - speed, fs, beg, n)), std::abs(probe(s, tone + speed, fs, beg, n)) };
    }
    return res;
}

TEST(HilbertPhaser, OutputsAreShiftedByTheLfoRate)
{
    const auto down = measure_shift(1000, 10, 3);
    EXPECT_NEAR(down[0]._down, 0.05, 0.002);
    EXPECT_LT(down[0]._up, 0.05 * 1e-3);
    EXPECT_NEAR(down[1]._up, 0.05, 0.002);
    EXPECT_LT(down[1]._down, 0.05 * 1e-3);
    // Direction "Up" swaps the roles of the two outputs.
    const auto up = measure_shift(1000, 10, 3, true);
    EXPECT_NEAR(up[0]._up, 0.05, 0.002);
    EXPECT_LT(up[0]._down, 0.05 * 1e-3);
    EXPECT_NEAR(up[1]._down, 0.05, 0.002);
}

TEST(HilbertPhaser, ImageRejectionGrowsWithDepth)
{
    // Low in the band, where the smaller networks lose their 90 degrees.
    const double tone = 120;
    double prev_db = 0;
    for (int depth = 0; depth < 4; ++depth)
    {
        const auto s = measure_shift(tone, 5, depth);
        const double image_db = to_db(s[0]._up / s[0]._down);
        if (depth < 3)
        {
            EXPECT_LT(image_db, prev_db - 6) << "depth " << depth;
        }
        else
        {
            EXPECT_LE(image_db, prev_db + 1) << "depth " << depth;
        }
        prev_db = image_db;
    }
    EXPECT_LT(prev_db, -60);
}

// An hour at the highest speed in blocks of 64: the wrapped phase stays in one turn, keeps its rate
// to the last block and drifts from the exact phase by float rounding only. A plain float sum would
// be past 2e6 radians by then, where one float step is 0.25 rad: the shift would be far off.
TEST(HilbertPhaser, PhaseKeepsItsRateOverAnHour)
{
    const double speed = 100;
    const float step = float(2 * pi * speed / fs);
    const long nbr_blocks = long(3600 * fs / 64);
    float phase = 0;
    double max_step_err = 0;
    for (long b = 0; b < nbr_blocks; ++b)
    {
        const float prev = phase;
        phase = PhasedVoice::advance_phase(phase, step, 64);
        ASSERT_GE(phase, -float(pi));
        ASSERT_LT(phase, float(pi));
        const double adv = std::remainder(double(phase) - double(prev), 2 * pi);
        max_step_err = std::max(max_step_err, std::abs(adv - double(step) * 64));
    }
    EXPECT_LT(max_step_err, 1e-6);
    const double exact = std::remainder(double(step) * 64 * double(nbr_blocks), 2 * pi);
    EXPECT_NEAR(std::remainder(double(phase) - exact, 2 * pi), 0, 0.2);
    EXPECT_TRUE(std::isfinite(PhasedVoice::advance_phase(std::numeric_limits<float>::infinity(), step, 64)));

    // And on rendered audio at the top speed, after a long run the shift is still exact.
    const auto s = measure_shift(1000, speed, 3, false, 30);
    EXPECT_NEAR(s[0]._down, 0.05, 0.002);
    EXPECT_LT(s[0]._up, 0.05 * 1e-3);
}

TEST(HilbertPhaser, HoldTurnsThePhaseParametersIntoAStaticShift)
{
    const double tone = 1000;
    auto run_held = [&](double phase_set, double phase_ofs)
    {
        auto runner = make_runner("phaser1", fs);
        runner->set_param_nat(Param_MIX, 1);
        runner->set_param_nat(Param_HOLD, 1);
        runner->set_param_nat(Param_DEPTH, 3);
        runner->set_param_nat(Param_PHASE_SET, phase_set);
        runner->set_param_nat(Param_PHASE_OFS, phase_ofs);
        const int n = int(fs);
        const Signal y = run_mono(*runner, make_sine(tone, fs, n, 0.05));
        return probe(y, tone, fs, n / 2, n);
    };
    const auto ref = run_held(0, 0);
    EXPECT_NEAR(std::abs(ref), 0.05, 0.002); // no shift while held
    for (const auto& [set, ofs] : { std::pair { 0.25, 0.0 }, std::pair { 0.0, -0.125 }, std::pair { 0.1, 0.2 } })
    {
        const auto z = run_held(set, ofs);
        // The first output is cos(wt - theta): its phase moves back by the set angle.
        const double dphi = std::remainder(std::arg(z) - std::arg(ref) + 2 * pi * (set + ofs), 2 * pi);
        EXPECT_NEAR(dphi, 0, 0.01) << set << " " << ofs;
    }
}

TEST(HilbertPhaser, AllPassChainStagesFollowTheDelay)
{
    struct Case
    {
        double _spl; // delay in samples
        double _coef;
        int _len;
        double _last_coef;
    };
    const Case table[] = {
        { 0, -0.5, 0, 0 },
        { 10, -0.5, 10, -0.5 },
        { 10.0004, 0.3, 10, 0.3 },          // within 0.001 of a whole number
        { 10.5, -0.5, 11, -1 + 0.5 * 0.5 }, // the fraction fades the last stage from -1
        { 3.25, 0.4, 4, 1 + 0.25 * (0.4 - 1) },
        { 48, 0.2, 48, 0.2 },
    };
    for (const auto& c : table)
    {
        auto runner = make_runner("phaser1", fs);
        runner->set_param_nat(Param_AP_DELAY, c._spl / fs);
        runner->set_param_nat(Param_AP_COEF, c._coef);
        run_mono(*runner, Signal(64, 0.f));
        auto& phaser = dynamic_cast<Phaser&>(runner->use_plugin());
        const PhasedVoice& voice = phaser.use_voice(0);
        ASSERT_EQ(voice.get_chain_len(), c._len) << c._spl;
        for (int k = 0; k + 1 < c._len; ++k)
        {
            EXPECT_FLOAT_EQ(voice.get_chain_coef(k), float(c._coef)) << c._spl;
        }
        if (c._len > 0)
        {
            EXPECT_NEAR(voice.get_chain_coef(c._len - 1), c._last_coef, 1e-4) << c._spl;
        }
    }
}

TEST(HilbertPhaser, FeedbackLimiterAndClipper)
{
    struct Case
    {
        float _x;
        float _y;
    };
    for (const Case c : { Case { 0, 0 }, Case { 1.5f, 1 }, Case { 100, 1 }, Case { -1.5f, -1 }, Case { -100, -1 },
                          Case { 0.5f, 0.5f - 0.14814815f * 0.125f } })
    {
        EXPECT_NEAR(PhasedVoice::limit_fdbk(c._x), c._y, 1e-6) << c._x;
    }
    for (const Case c : { Case { 3, 1 }, Case { 2, 1 }, Case { -6, -2.5f }, Case { 0.5f, 0.4375f }, Case { -1, -0.9f },
                          Case { 0, 0 } })
    {
        EXPECT_NEAR(PhasedVoice::clip(c._x), c._y, 1e-6) << c._x;
    }
    EXPECT_TRUE(std::isfinite(PhasedVoice::limit_fdbk(std::numeric_limits<float>::quiet_NaN())));
    EXPECT_TRUE(std::isfinite(PhasedVoice::clip(std::numeric_limits<float>::quiet_NaN())));

    // The largest feedback with a loud input: the loop sample stays in -1..1.
    auto runner = make_runner("phaser1", fs);
    runner->set_param_nat(Param_FDBK_LEVEL, 0.995);
    runner->set_param_nat(Param_FDBK_COLOR, 0.3);
    const Signal x = make_noise(int(fs / 2), 3, 20.f);
    const Stereo y = run(*runner, x, x);
    auto& phaser = dynamic_cast<Phaser&>(runner->use_plugin());
    EXPECT_LE(std::abs(phaser.use_voice(0).get_fdbk_spl()), 1.f);
    for (size_t i = 0; i < x.size(); ++i)
    {
        ASSERT_TRUE(std::isfinite(y._l[i]) && std::isfinite(y._r[i])) << i;
    }
}

// With the same signal on both inputs both voices see the same input, so every layout is made of
// the first (A) and second (B) output of one voice.
TEST(HilbertPhaser, StereoLayouts)
{
    const Signal x = make_noise(4000, 9, 0.3f);
    auto wet = [&](int stereo, int mono, int nbr_in)
    {
        auto runner = make_runner("phaser1", fs);
        runner->set_param_nat(Param_MIX, 0.5);
        runner->set_param_nat(Param_STEREO_MIX, stereo);
        runner->set_param_nat(Param_MONO_MIX, mono);
        runner->set_param_nat(Param_FDBK_LEVEL, 0.5);
        Stereo y { Signal(x.size()), Signal(x.size()) };
        float* dst[2] = { y._l.data(), y._r.data() };
        const float* src[2] = { x.data(), x.data() };
        runner->process(dst, 2, src, nbr_in, int(x.size()));
        for (size_t i = 0; i < x.size(); ++i)
        {
            y._l[i] = (y._l[i] - 0.5f * x[i]) * 2;
            y._r[i] = (y._r[i] - 0.5f * x[i]) * 2;
        }
        return y;
    };
    const Stereo ref = wet(StereoMix_SPAT_MIX, 0, 2); // left A, right B
    Signal sum(x.size());
    for (size_t i = 0; i < x.size(); ++i)
    {
        sum[i] = ref._l[i] + ref._r[i];
    }
    Signal twice_a(x.size());
    for (size_t i = 0; i < x.size(); ++i)
    {
        twice_a[i] = 2 * ref._l[i];
    }
    struct Case
    {
        int _stereo;
        int _mono;
        int _nbr_in;
        const Signal* _l;
        const Signal* _r;
    };
    const Case table[] = {
        { StereoMix_SPAT_SEP, 0, 2, &ref._l, &ref._r }, { StereoMix_BI_MONO, 0, 2, &twice_a, &twice_a },
        { StereoMix_BI_MONO, 1, 2, &sum, &sum },        { StereoMix_SPAT_SEP, 1, 1, &ref._l, &ref._r },
        { StereoMix_BI_MONO, 0, 1, &ref._l, &ref._l },  { StereoMix_BI_MONO, 1, 1, &ref._l, &ref._r },
    };
    for (const auto& c : table)
    {
        const Stereo y = wet(c._stereo, c._mono, c._nbr_in);
        for (size_t i = 0; i < x.size(); ++i)
        {
            ASSERT_NEAR(y._l[i], (*c._l)[i], 1e-5) << c._stereo << c._mono << c._nbr_in << " left " << i;
            ASSERT_NEAR(y._r[i], (*c._r)[i], 1e-5) << c._stereo << c._mono << c._nbr_in << " right " << i;
        }
    }
    EXPECT_GT(std::abs(ref._l[2000] - ref._r[2000]), 1e-3f);
}

TEST(HilbertPhaser, MixZeroIsTheDryInput)
{
    auto runner = make_runner("phaser1", fs);
    runner->set_param_nat(Param_MIX, 0);
    runner->set_param_nat(Param_FDBK_LEVEL, 0.8);
    const Signal xl = make_noise(5000, 1);
    const Signal xr = make_noise(5000, 2);
    const Stereo y = run(*runner, xl, xr);
    EXPECT_EQ(y._l, xl);
    EXPECT_EQ(y._r, xr);
}

// The feedback loop runs in a shortened form (its sums distributed so each sample's feedback is
// ready sooner). Over ten seconds of noise with strong feedback whose level and colour move every
// block, through the all-pass chain, every network stays within rounding of the plain form.
TEST(HilbertPhaser, ShortFeedbackLoopStaysWithinRoundingOfThePlainForm)
{
    constexpr int stride = 64;
    const Signal x = make_noise(int(fs * 10), 21, 0.5f);
    for (int net = 0; net < 4; ++net)
    {
        std::vector<float> work_short(4 * stride);
        std::vector<float> work_plain(4 * stride);
        PhasedVoice fast;
        PhasedVoice plain;
        plain.set_plain_form(true);
        fast.reset(float(fs), 64, work_short.data(), stride);
        plain.reset(float(fs), 64, work_plain.data(), stride);
        for (PhasedVoice* v : { &fast, &plain })
        {
            v->set_lfo(0.7f, false, false, net, 0.f);
            v->set_chain(0.0002f, -0.3f);
            v->set_bpf(640, 0.1f);
        }
        std::array<float, 64> f0, f1, p0, p1;
        float* const dst_f[2] = { f0.data(), f1.data() };
        float* const dst_p[2] = { p0.data(), p1.data() };
        double worst = 0;
        double peak = 0;
        for (size_t pos = 0; pos + 64 <= x.size(); pos += 64)
        {
            const double blk = double(pos / 64);
            const float lvl = float(0.6 + 0.39 * std::sin(blk * 0.01));
            const float col = float(0.5 + 0.5 * std::sin(blk * 0.003));
            for (PhasedVoice* v : { &fast, &plain })
            {
                v->set_fdbk(lvl, col, float(std::cos(2 * pi * col)), float(std::sin(2 * pi * col)));
            }
            fast.process_block(dst_f, x.data() + pos, 64);
            plain.process_block(dst_p, x.data() + pos, 64);
            for (size_t i = 0; i < 64; ++i)
            {
                worst = std::max({ worst, double(std::abs(f0[i] - p0[i])), double(std::abs(f1[i] - p1[i])) });
                peak = std::max({ peak, double(std::abs(p0[i])), double(std::abs(p1[i])) });
            }
        }
        EXPECT_LT(worst, 1e-4) << "network " << net;
        EXPECT_GT(peak, 0.2) << "network " << net;
    }
}

} // namespace
