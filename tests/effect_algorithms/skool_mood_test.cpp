// Photocell phaser: the stage non-linearity's law and range, the lamp and light model, exact
// silence, the quarter-cycle offset between the channels' sweeps, mix, cross-mix and pan.
#include "algo_test_tools.h"

#include "smood/Photocell.h"
#include "smood/SkoolMood.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace
{

using namespace algo_test;
using namespace mfx::pi::smood;

constexpr double fs = 48000;

TEST(SkoolMood, StageNonLinearityLawAndRange)
{
    // Worked rows: x = 0 gives u = 7.5 and (6.5 + 1/8.5) / 7.5 = 15/17, so the result is 0. x = -1
    // gives u = 0 and the floor of -15/17, and x = 1 gives u = 15 and 1.875 - 15/17 = 0.9926. The
    // rows at -20 and 1e6 show that the limits hold beyond that.
    struct Case
    {
        float _x;
        float _y;
    };
    // u = 7.5 (x + 1) held to 0..15, (u - 1 + 1 / (u + 1)) / 7.5 - 15/17
    const Case table[] = {
        { 0.f, 0.f },
        { -1.f, -0.88235295f },
        { -20.f, -0.88235295f },
        { 1.f, 0.99264706f },
        { 1e6f, 0.99264706f },
        { 0.5f, float((11.25 - 1 + 1 / 12.25) / 7.5 - 15.0 / 17) },
        { -0.5f, float((3.75 - 1 + 1 / 4.75) / 7.5 - 15.0 / 17) },
    };
    for (const auto& c : table)
    {
        EXPECT_NEAR(Photocell::shape(c._x), c._y, 1e-6) << c._x;
    }
    // Central difference around 0. The law's slope is 1 - 1 / (u + 1)^2, which at u = 7.5 is 1 -
    // 1/72.25 = 0.986.
    EXPECT_NEAR((Photocell::shape(1e-3f) - Photocell::shape(-1e-3f)) / 2e-3f, 0.986, 2e-3);
    // Only finiteness is asked for here, not a particular value.
    const float nan_out = Photocell::shape(std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE(std::isfinite(nan_out));
    float prev = Photocell::shape(-2);
    // The walk from -2 to 2 crosses both limits, so equal neighbours are allowed but a step down
    // is not.
    for (float x = -2; x <= 2; x += 0.01f)
    {
        const float y = Photocell::shape(x);
        ASSERT_GE(y, prev) << x;
        prev = y;
    }
}

TEST(SkoolMood, SteadyLampHalvesIntoTheLightAndSetsTheResistance)
{
    const auto rc = Photocell::compute_rate_const(float(fs));
    Photocell cell;
    cell.set_capacitors();
    cell.reset(rc);
    cell.clear_buffers();
    // The lamp follows with 12 ms: after one time constant it is at 1 - 1/e.
    const int n_tau = int(0.012 * fs);
    // 576 samples with the lamp driven at 1 and no signal or feedback. The last argument wraps
    // within 0..63.
    for (int i = 0; i < n_tau; ++i)
    {
        cell.process_sample(rc, 1, 0, 0, i % 64);
    }
    EXPECT_NEAR(cell.get_lamp(), 1 - std::exp(-1.0), 0.01);
    // One more second is over 80 lamp time constants, so the values read afterwards are the
    // settled ones.
    for (int i = 0; i < int(fs); ++i)
    {
        cell.process_sample(rc, 1, 0, 0, i % 64);
    }
    EXPECT_NEAR(cell.get_light(), 0.5, 1e-3);
    // Rational law at r = 5.060138 / 2: about 2.7 kohm; about 500 kohm in the dark.
    EXPECT_NEAR(Photocell::compute_resistance(0.5f), 2732, 10);
    EXPECT_NEAR(Photocell::compute_resistance(0), 128782 / 0.257557, 1);
}

// The effect runs both channels in the lanes of one vector: each lane must be the float model.
TEST(SkoolMood, VectorLanesEqualTheFloatModel)
{
    const auto rc = Photocell::compute_rate_const(float(fs));
    const auto rcv = PhotocellVec::compute_rate_const(float(fs));
    std::array<Photocell, 2> cells;
    PhotocellVec vec;
    for (auto& c : cells)
    {
        c.set_capacitors();
        c.reset(rc);
        c.clear_buffers();
    }
    vec.set_capacitors();
    vec.reset(rcv);
    vec.clear_buffers();
    const Signal x0 = make_noise(4000, 1, 3.f);
    const Signal x1 = make_noise(4000, 2, 0.2f);
    alignas(16) float out[4];
    for (int i = 0; i < 4000; ++i)
    {
        // The lanes get different drives: lane 0 jumps between 0.9 and 0.1 every 700 samples, lane
        // 1 ramps from 0 towards 1. The inputs differ in level too, 3 against 0.2, so a leak
        // between lanes or a wrong lane order shows. The feedback changes sign halfway for both.
        const float m0 = (i / 700) % 2 == 0 ? 0.9f : 0.1f;
        const float m1 = float(i) / 4000;
        const float fb = (i < 2000) ? 0.7f : -0.99f;
        const float y0 = cells[0].process_sample(rc, m0, x0[size_t(i)], fb, i % 64);
        const float y1 = cells[1].process_sample(rc, m1, x1[size_t(i)], fb, i % 64);
        vec.process_sample(rcv, fnd::Simd4f::set(m0, m1, 0, 0), fnd::Simd4f::set(x0[size_t(i)], x1[size_t(i)], 0, 0),
                           fnd::Simd4f::set1(fb), i % 64)
            .store(out);
        // Exact equality: both models must do the same float operations in the same order, so a
        // rearranged formula in only one of them can fail here. Lanes 2 and 3 are fed zeros and
        // not compared.
        ASSERT_EQ(out[0], y0) << i;
        ASSERT_EQ(out[1], y1) << i;
    }
}

std::unique_ptr<mfx::pi::AlgoRunner> make_mood()
{
    auto runner = make_runner("smood", fs);
    // EXPECT rather than ASSERT, because ASSERT macros can only be used in functions returning
    // void.
    EXPECT_NE(runner, nullptr);
    return runner;
}

TEST(SkoolMood, SilenceStaysExactlySilent)
{
    for (const double fdbk : { 0.0, 0.995, -0.995 })
    {
        auto runner = make_mood();
        runner->set_param_nat(Param_FDBK, fdbk);
        runner->set_param_nat(Param_MIX, 1);
        runner->set_param_nat(Param_SPEED, 20);
        runner->set_param_nat(Param_WIDTH, 1.4);
        const Signal zero(int(fs), 0.f);
        const Stereo y = run(*runner, zero, zero);
        for (size_t i = 0; i < zero.size(); ++i)
        {
            // Compared with 0 itself, not with a tolerance: even a tiny offset or residue kept
            // alive by the strong feedback would fail.
            ASSERT_EQ(y._l[i], 0.f) << fdbk << " at " << i;
            ASSERT_EQ(y._r[i], 0.f) << fdbk << " at " << i;
        }
    }
}

TEST(SkoolMood, PhasedSignalStaysInTheStageRange)
{
    for (const double fdbk : { 0.0, 0.995, -0.995 })
    {
        auto runner = make_mood();
        runner->set_param_nat(Param_FDBK, fdbk);
        runner->set_param_nat(Param_MIX, 1);
        runner->set_param_nat(Param_SPEED, 7);
        // Noise of amplitude 100 drives the stages far past their limits. The bounds below are the
        // end values of Photocell::shape(), -15/17 and 0.9926, with 1e-6 for rounding.
        const Signal x = make_noise(int(fs), 9, 100.f);
        const Stereo y = run(*runner, x, x);
        // Past the first block, whose mix fades in from 0.
        for (size_t i = 64; i < x.size(); ++i)
        {
            ASSERT_GE(y._l[i], -0.88235295f - 1e-6f) << fdbk << " at " << i;
            ASSERT_LE(y._l[i], 0.99264706f + 1e-6f) << fdbk << " at " << i;
            ASSERT_GE(y._r[i], -0.88235295f - 1e-6f) << fdbk << " at " << i;
            ASSERT_LE(y._r[i], 0.99264706f + 1e-6f) << fdbk << " at " << i;
        }
    }
}

// Level of a tone through the effect in windows of whole tone periods.
Signal tone_envelope(const Signal& y, double tone, int win)
{
    Signal env;
    // Windows follow each other without overlap, and an incomplete one at the end is dropped.
    for (int beg = 0; beg + win <= int(y.size()); beg += win)
    {
        env.push_back(float(std::abs(probe(y, tone, fs, beg, beg + win))));
    }
    return env;
}

// Lag in windows (0..period-1) at which b(t) best matches a(t + lag).
int best_lag(const Signal& a, const Signal& b, int period, int beg)
{
    // The caller must supply at least beg + 2 * period - 1 entries in a and beg + period in b. On
    // equal errors the smallest lag wins.
    int best = -1;
    double best_err = 1e30;
    for (int lag = 0; lag < period; ++lag)
    {
        double err = 0;
        for (int k = beg; k < beg + period; ++k)
        {
            err += std::abs(b[size_t(k)] - a[size_t(k + lag)]);
        }
        if (err < best_err)
        {
            best_err = err;
            best = lag;
        }
    }
    return best;
}

TEST(SkoolMood, StereoDifferenceOffsetsTheSweeps)
{
    const double speed = 2;
    const double tone = 500;
    const int win = 96; // one period of the tone
    // 24000 samples per sweep cycle over windows of 96 samples give 250 windows, so a lag of one
    // window is 2 ms.
    const int period = int(fs / speed) / win;
    struct Case
    {
        double _dif;
        double _lag; // cycles by which the right sweep leads the left one
    };
    // Lags are searched only from 0 upwards, so a lead of -0.125 cycle is expected as 0.875.
    for (const Case c : { Case { 0.25, 0.25 }, Case { -0.125, 0.875 }, Case { 0, 0 } })
    {
        auto runner = make_mood();
        runner->set_param_nat(Param_SPEED, speed);
        runner->set_param_nat(Param_STEREO_DIF, c._dif);
        runner->set_param_nat(Param_WIDTH, 1.4);
        runner->set_param_nat(Param_DEPTH, 0.5);
        const Signal x = make_sine(tone, fs, int(fs * 3), 0.1);
        Signal out_l(x.size()), out_r(x.size());
        float* dst[2] = { out_l.data(), out_r.data() };
        // One input feeds both outputs, so the two envelopes can differ only by what the channels
        // do with the same tone.
        const float* src[1] = { x.data() };
        runner->process(dst, 2, src, 1, int(x.size()));
        const Signal env_l = tone_envelope(out_l, tone, win);
        const Signal env_r = tone_envelope(out_r, tone, win);
        const auto [lo, hi] = std::minmax_element(env_l.begin() + period, env_l.end());
        ASSERT_GT(*hi - *lo, 0.01) << "the sweep must move the tone's level";
        const int lag = best_lag(env_l, env_r, period, period / 2);
        // A lead of 0.25 cycle is 62.5 windows, rounded to 63. The difference is then taken around
        // the cycle: a found lag of 249 against an expected 0 counts as 1.
        const int expected = int(std::lround(c._lag * period)) % period;
        const int diff = std::abs(lag - expected);
        EXPECT_LE(std::min(diff, period - diff), 1) << c._dif;
        auto& mood = dynamic_cast<SkoolMood&>(runner->use_plugin());
        double dp = mood.get_lfo_phase(1) - mood.get_lfo_phase(0);
        // Wraps the phase difference into 0..1, and the check below again measures around the
        // cycle, so 0.9999 is close to 0.
        dp -= std::floor(dp);
        EXPECT_NEAR(std::min(std::abs(dp - c._lag), 1 - std::abs(dp - c._lag)), 0, 1e-3) << c._dif;
    }
}

TEST(SkoolMood, MixCrossMixAndPan)
{
    const Signal xl = make_noise(20000, 1, 0.5f);
    const Signal xr = make_noise(20000, 2, 0.5f);
    // A new runner for each setting and the same noise every time, so the outputs can be compared
    // sample by sample.
    auto run_with = [&](double mix, double xmix, double pan)
    {
        auto runner = make_mood();
        runner->set_param_nat(Param_MIX, mix);
        runner->set_param_nat(Param_CROSSMIX, xmix);
        runner->set_param_nat(Param_PAN, pan);
        runner->set_param_nat(Param_FDBK, 0.5);
        return run(*runner, xl, xr);
    };
    // Past the first block, where the effect's own ramps start from their constructed values.
    constexpr size_t skip = 64;

    // At mix 0 the input must come through unchanged from the very first sample, so nothing is
    // skipped here.
    const Stereo dry = run_with(0, 0, 0);
    for (size_t i = 0; i < xl.size(); ++i)
    {
        ASSERT_EQ(dry._l[i], xl[i]) << i;
        ASSERT_EQ(dry._r[i], xr[i]) << i;
    }

    const Stereo wet = run_with(1, 0, 0);
    // A cross-mix of -1 swaps the phased channels and inverts their sign.
    const Stereo crossed = run_with(1, -1, 0);
    for (size_t i = skip; i < xl.size(); ++i)
    {
        ASSERT_NEAR(crossed._l[i], -wet._r[i], 1e-6) << i;
        ASSERT_NEAR(crossed._r[i], -wet._l[i], 1e-6) << i;
    }
    EXPECT_NE(wet._l, xl);

    const Stereo half = run_with(0.5, 0, 0);
    const Stereo left = run_with(0.5, 0, -1);
    for (size_t i = skip; i < xl.size(); ++i)
    {
        // Pan acts on the phased part only. At -1 the right channel keeps just its dry half, while
        // the left one's phased part, isolated by subtracting the dry half, grows by 1.4545. With
        // an input of 0.4 and half at 0.3, left is 0.2 + 1.4545 * 0.1 = 0.345.
        ASSERT_NEAR(left._r[i], 0.5f * xr[i], 1e-6) << i;
        ASSERT_NEAR(left._l[i], 0.5f * xl[i] + 1.4545455f * (half._l[i] - 0.5f * xl[i]), 1e-5) << i;
    }
}

} // namespace
