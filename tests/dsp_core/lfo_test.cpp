// LFO oscillators and the LFO module: waveforms against their closed forms, phase distortion, chaos
// bursts, N-phase stepping, filtered noise against a reference model, sample-and-hold timing and the
// three-pole smoother.
#include "fnd/Approx.h"
#include "mfx/dsp/ctrl/lfo/LfoModule.h"
#include "mfx/dsp/ctrl/lfo/OscNPhase.h"
#include "mfx/dsp/ctrl/lfo/OscNoiseFlt.h"
#include "mfx/dsp/ctrl/lfo/OscPhaseBase.h"
#include "mfx/dsp/ctrl/lfo/PhaseGen.h"
#include "mfx/dsp/ctrl/lfo/PhaseGenChaos.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>
#include <numbers>

namespace
{

using namespace mfx::dsp::ctrl::lfo;


// Blocks of very different sizes must land on the same phase as one direct computation from the
// total sample count. A period of 0.5 s at 48 kHz is 24000 samples, hence the step of 1/24000.
TEST(PhaseGen, AdvancesByOneOverPeriodTimesRateAndWraps)
{
    PhaseGen pg;
    pg.set_sample_freq(48000);
    pg.set_period(0.5);
    EXPECT_DOUBLE_EQ(pg.get_step(), 1.0 / 24000);
    long t = 0;
    // The 30000-sample block is longer than a whole cycle: it starts at phase 1072/24000 = 0.0447,
    // adds 1.25 and has to come out at 0.2947, so the wrap is tested on a sum well past 1. The
    // small blocks around it check that odd lengths add up.
    for (int blk : { 1, 7, 64, 1000, 30000, 3 })
    {
        pg.tick(blk);
        t += blk;
        const double expect = std::fmod(double(t) / 24000, 1.0);
        // The generator may add up steps block by block while the expected phase comes from one
        // division, so a small rounding difference is allowed.
        EXPECT_NEAR(pg.get_phase(), expect, 1e-9) << t;
        EXPECT_GE(pg.get_phase(), 0.0);
        EXPECT_LT(pg.get_phase(), 1.0);
    }
}

// Closed forms of the waveforms (S is the parabolic sine, within 0.0011 of the true sine).
struct WaveCase
{
    // Becomes the last part of the test name, so it must be unique in the table and made of
    // characters GoogleTest accepts in a name.
    const char* name;
    // Allocates a new oscillator with plain new; the caller takes ownership.
    std::function<OscInterface*()> make;
    // Expected output at phase p, in 0 to 1 with 1 excluded, for the given sign inversion and
    // unipolar flag.
    std::function<double(double p, bool inv, bool uni)> shape;
    // Largest absolute error accepted. The square has 0, so its switch must fall on exactly the
    // expected sample.
    double tol;
};

// Applies sign and polarity to a waveform whose bipolar range is -1 to 1. The inversion comes
// first, while the value is still centred on 0: y = 0.5 inverted and unipolar gives -0.5, then
// 0.25. Mapping to 0..1 before negating would give -0.75, outside the unipolar range.
double sym(double y, bool inv, bool uni)
{
    if (inv)
        y = -y;
    return uni ? (y + 1) / 2 : y;
}

// The sine and the parabola get their four variants from sym(); the other rows spell out each sign
// and polarity formula directly.
const WaveCase wave_cases[] = {
    { "sine", [] { return new OscSine; },
      [](double p, bool i, bool u) { return sym(std::sin(2 * std::numbers::pi * p), i, u); }, 0.0011 },
    { "parabola", [] { return new OscParabola; },
      [](double p, bool i, bool u) { return sym(1 - 2 * (2 * p - 1) * (2 * p - 1), i, u); }, 1e-6 },
    { "triangle", [] { return new OscTri; },
      [](double p, bool i, bool u)
      {
          // Distance from mid-cycle, 0.5 at the cycle start and 0 at the peak. At p = 0.25, q is
          // 0.25 and the bipolar triangle crosses 0, while the unipolar one reads 0.5.
          const double q = std::fabs(p - 0.5);
          return u ? (i ? 2 * q : 1 - 2 * q) : (i ? 4 * q - 1 : 1 - 4 * q);
      },
      1e-12 },
    { "saw", [] { return new OscSaw; },
      [](double p, bool i, bool u) { return u ? (i ? 1 - p : p) : (i ? 1 - 2 * p : 2 * p - 1); }, 1e-12 },
    { "square", [] { return new OscSquare; },
      [](double p, bool i, bool u)
      {
          // The first half-cycle is the low one, and p = 0.5 already belongs to the high half.
          // Inversion swaps the halves and keeps the levels, so a unipolar inverted square runs 1
          // then 0, not 0 then -1.
          const double lo = u ? 0 : -1;
          const bool high = p >= 0.5;
          return i ? (high ? lo : 1) : (high ? 1 : lo);
      },
      0 },
};

// Holds no state; TEST_P needs a fixture type through which GetParam() delivers the table row.
class Waveforms : public testing::TestWithParam<WaveCase>
{
};

// One cycle is 1000 samples here, so sample t sits at phase t/1000. The same oscillator goes
// through all four combinations of sign and polarity, which also shows that both can be changed
// after it has been running.
TEST_P(Waveforms, EveryPhaseSignAndPolarityMatchesTheClosedForm)
{
    const WaveCase& c = GetParam();
    // Takes ownership of the raw pointer from the factory, so the object is freed even when an
    // ASSERT leaves the test early.
    std::unique_ptr<OscInterface> osc(c.make());
    osc->do_set_sample_freq(1000);
    osc->do_set_period(1);
    for (int inv = 0; inv < 2; ++inv)
        for (int uni = 0; uni < 2; ++uni)
        {
            osc->do_set_sign(inv != 0);
            osc->do_set_polarity(uni != 0);
            // Each pass starts again from exactly 0, so rounding gathered over the previous 1000
            // ticks does not shift the comparison.
            osc->do_set_phase(0);
            for (int t = 0; t < 1000; ++t)
            {
                const double p = t / 1000.0;
                // The value is read before the tick, so t = 0 checks phase 0 itself. ASSERT rather
                // than EXPECT stops at the first bad sample instead of reporting up to a thousand.
                ASSERT_NEAR(osc->do_get_val(), c.shape(p, inv, uni), c.tol)
                    << "t " << t << " inv " << inv << " uni " << uni;
                osc->do_tick(1);
            }
        }
}

// Makes one test per row, named after the row, so a failure names its waveform and a single
// waveform can be selected with a filter.
INSTANTIATE_TEST_SUITE_P(Lfo, Waveforms, testing::ValuesIn(wave_cases),
                         [](const testing::TestParamInfo<WaveCase>& param_info)
                         { return std::string(param_info.param.name); });

// Variation 0 sets s, the position of the low point, and variation 1 sets m, which flattens both
// slopes. The waveform is compared with the two straight lines these values define.
TEST(Oscillators, VariableSlopeShapes)
{
    OscVariSlope osc;
    osc.do_set_sample_freq(1000);
    osc.do_set_period(1);
    EXPECT_TRUE(osc.do_is_using_variation(0));
    EXPECT_TRUE(osc.do_is_using_variation(1));
    EXPECT_FALSE(osc.do_is_using_variation(2));
    struct Row
    {
        // s and m are passed unchanged as variations 0 and 1.
        double s, m;
    };
    // The rows include the limits. With s = 0 the falling part has no length, and with m = 1 both
    // slopes are flat, leaving a pulse at 1 until phase 0.8 and at -1 after it.
    for (const Row r : { Row { 0, 0 }, Row { 0.3, 0 }, Row { 0.5, 0.5 }, Row { 0.8, 1 } })
    {
        SCOPED_TRACE(testing::Message() << "s " << r.s << " m " << r.m);
        osc.do_set_variation(0, r.s);
        osc.do_set_variation(1, r.m);
        for (int t = 0; t < 1000; t += 7)
        {
            // The phase is set directly rather than reached by ticking, so every point is
            // independent of the ones before it.
            osc.do_set_phase(t / 1000.0);
            const double p = t / 1000.0;
            // Down from 1 to -1 at phase s, back up to 1 at the end; m scales the swing by 1 - m.
            double y;
            // With s = 0.5 and m = 0.5 this part falls from 1 towards 0, then the other branch
            // restarts at -1 and climbs towards 0. For s = 0 the condition is never true, which
            // keeps the division by r.s from being reached.
            if (p < r.s)
                y = 1 - p * 2 * (1 - r.m) / r.s;
            else
                y = -1 + (p - r.s) * 2 * (1 - r.m) / (1 - r.s);
            ASSERT_NEAR(osc.do_get_val(), y, 1e-9) << p;
        }
    }
    // s = 0, m = 0: a rising saw from -1 to 1.
    osc.do_set_variation(0, 0);
    osc.do_set_variation(1, 0);
    osc.do_set_phase(0);
    EXPECT_NEAR(osc.do_get_val(), -1, 1e-12);
    osc.do_set_phase(0.75);
    EXPECT_NEAR(osc.do_get_val(), 0.5, 1e-12);
}

// A saw is used because its value is 2p - 1, so the output shows the distorted phase directly.
TEST(Oscillators, PhaseDistortionMovesTheMidCyclePoint)
{
    OscSaw osc;
    osc.do_set_sample_freq(1000);
    osc.do_set_period(1);
    // Amounts 0.00004 away from 0.5 must count as neutral. Applying them would move the saw by up
    // to about 8e-5, far more than the 1e-12 tolerance below.
    for (double d : { 0.5, 0.50004, 0.49996 })
    {
        osc.do_set_phase_dist(d); // neutral band: untouched
        for (int t = 0; t < 1000; t += 13)
        {
            osc.do_set_phase(t / 1000.0);
            ASSERT_NEAR(osc.do_get_val(), 2 * t / 1000.0 - 1, 1e-12);
        }
    }
    // Amount 0.25: the first half of the cycle takes a quarter of the period.
    osc.do_set_phase_dist(0.25);
    for (int t = 0; t < 1000; t += 5)
    {
        const double q = t / 1000.0;
        // Two straight pieces that meet at q = 0.25, where both give 0.5: 0.25 x 2 on the left and
        // 0.75 / 1.5 on the right. The slower second piece reaches 1 at the end of the period, so
        // the cycle still closes.
        const double p = (q < 0.25) ? q * 2 : (q + 0.5) / 1.5;
        osc.do_set_phase(q);
        ASSERT_NEAR(osc.do_get_val(), 2 * std::fmod(p, 1.0) - 1, 1e-9) << q;
    }
    // An offset rotates where the distortion starts.
    osc.do_set_phase_dist_offset(0.5);
    // Phase 0.6 is 0.1 past the offset. That distance is doubled to 0.2 and added back to 0.5,
    // giving phase 0.7 and a saw value of 0.4.
    osc.do_set_phase(0.6);
    EXPECT_NEAR(osc.do_get_val(), 2 * (0.5 + 0.1 * 2) - 1, 1e-9);
}

// Runs 8500 samples, or 85 periods, with chaos at 0. The phases are compared for exact equality,
// so even a tiny offset added to the raw phase would fail.
TEST(PhaseGenChaos, NoChaosMeansNoDisplacement)
{
    PhaseGenChaos pg;
    pg.set_sample_freq(1000);
    pg.set_period(0.1);
    pg.set_chaos(0);
    for (int b = 0; b < 500; ++b)
    {
        pg.tick(17);
        ASSERT_EQ(pg.get_phase(), pg.get_raw_phase());
        ASSERT_FALSE(pg.is_burst_active());
    }
}

TEST(PhaseGenChaos, FullChaosSlidesOneCycleAndIsDeterministicAfterClear)
{
    PhaseGenChaos pg;
    pg.set_sample_freq(1000);
    pg.set_period(0.1); // 100 samples per period, a check every 67
    pg.set_chaos(1);
    EXPECT_EQ(pg.get_chaos_amount(), 256);
    // One run of 12000 samples, 120 periods, shared by both passes so that they see exactly the
    // same calls. It records the phase after each block and adds to the two counters passed in.
    auto run = [&](std::vector<double>& phases, int& slides, int& bursts)
    {
        bool was_active = false;
        for (int b = 0; b < 4000; ++b)
        {
            pg.tick(3);
            const bool active = pg.is_burst_active();
            // Counts only the change from idle to active, so a burst spanning many blocks counts
            // once. Two bursts with no idle block seen between them would count as one.
            if (active && !was_active)
            {
                ++bursts;
                slides += pg.is_burst_slide() ? 1 : 0;
            }
            if (active && pg.is_burst_slide())
            {
                // The slide offset is a smooth step from 0 to 1 (negated when the sign says so).
                const double a = std::fabs(pg.get_phase_offset());
                EXPECT_GE(a, -1e-9);
                EXPECT_LE(a, 1 + 1e-9);
            }
            was_active = active;
            phases.push_back(pg.get_phase());
            // The final phase must stay in 0 to 1, with 1 excluded, even while the slide offset is
            // added to it.
            EXPECT_GE(phases.back(), 0.0);
            EXPECT_LT(phases.back(), 1.0);
        }
    };
    std::vector<double> first, second;
    int slides = 0, bursts = 0;
    pg.set_phase(0.3);
    run(first, slides, bursts);
    // Makes sure bursts really occurred; without this the equality of slides and bursts would also
    // hold for 0 and 0.
    EXPECT_GT(bursts, 5);
    EXPECT_EQ(slides, bursts);
    // Clearing has to bring back the state a new object starts with, including whatever decides
    // the bursts. The phase is then set again so that both runs begin at 0.3.
    pg.clear_buffers();
    pg.set_phase(0.3);
    // Only there because run() takes its counters by reference; the second pass is judged by its
    // phases alone.
    int s2 = 0, b2 = 0;
    run(second, s2, b2);
    // Exact comparison of all 4000 phases: a single burst starting elsewhere or differing in shape
    // would show.
    EXPECT_EQ(first, second);
}

// At a quarter of full chaos both kinds of burst must appear. Ticks of one sample over 400 periods
// let the test see each state change at the sample where it happens.
TEST(PhaseGenChaos, PartialChaosMixesBumpsThatReturnToZero)
{
    PhaseGenChaos pg;
    pg.set_sample_freq(1000);
    pg.set_period(0.05);
    pg.set_chaos(0.25);
    int bumps = 0, slides = 0;
    bool was_active = false;
    double peak = 0;
    for (int b = 0; b < 20000; ++b)
    {
        pg.tick(1);
        const bool active = pg.is_burst_active();
        // The kind is read on the first active sample and picks which of the two counters is
        // incremented.
        if (active && !was_active)
            (pg.is_burst_slide() ? slides : bumps) += 1;
        if (active && !pg.is_burst_slide())
            peak = std::max(peak, std::fabs(pg.get_phase_offset()));
        // Between bursts the offset must be exactly 0, for slides as well as bumps; a slide must
        // therefore not leave its full-cycle offset behind.
        if (!active)
        {
            ASSERT_EQ(pg.get_phase_offset(), 0.0);
        }
        was_active = active;
    }
    EXPECT_GT(bumps, 0);
    EXPECT_GT(slides, 0);
    EXPECT_GT(bumps, slides); // about a quarter of the bursts slide
    EXPECT_LE(peak, 1.0);
}

// The oscillator runs a slow phase over n periods and jumps by 1/n of a cycle at every period. The
// expected value is rebuilt from the sample index alone, so errors building up over the 3000 ticks
// would show.
TEST(Oscillators, NPhaseStepsThroughEvenlySpacedPhases)
{
    for (double v1 : { 0.0, 0.5, 1.0 })
    {
        OscNPhase osc;
        osc.do_set_sample_freq(1000);
        osc.do_set_period(0.1);
        osc.do_set_variation(0, 0); // speed 1
        osc.do_set_variation(1, v1);
        // Variation 1 maps to 2 to 8 phases, rounded to the nearest integer: 0 gives 2, 0.5 gives
        // 5 and 1 gives 8.
        const int n = int(std::floor(6 * v1 + 2 + 0.5));
        EXPECT_EQ(osc.get_nbr_phases(), n);
        osc.do_set_phase(0);
        const double tper = 100;
        for (int t = 0; t < 3000; ++t)
        {
            // One slow cycle lasts n periods of 100 samples. With n = 2 and t = 150 the phase is
            // 0.75 and k is 1, so p = 0.75 + 0.5 wraps to 0.25, the top of the sine.
            const double phase = std::fmod(t / (tper * n), 1.0);
            // The 1e-9 keeps a quotient that rounding left just under an integer from being
            // floored to the previous step.
            const int k = int(std::floor(std::fmod(t / tper, double(n)) + 1e-9));
            // The spacing is rounded to float first; this matters for n = 5, where 0.2 has no
            // exact float value.
            const double p = std::fmod(phase + double(float(1.0f / float(n))) * k, 1.0);
            ASSERT_NEAR(osc.do_get_val(), std::sin(2 * std::numbers::pi * p), 0.002) << "v1 " << v1 << " t " << t;
            osc.do_tick(1);
        }
    }
    // Two-phase form: one sine cycle per period, alternating between two phases spaced by variation 1.
    OscNPhase bi(true);
    bi.do_set_sample_freq(1000);
    bi.do_set_period(0.1);
    // In this form variation 1 is the distance between the two phases itself, not a phase count,
    // which therefore stays at 2.
    bi.do_set_variation(1, 0.25);
    EXPECT_EQ(bi.get_nbr_phases(), 2);
    bi.do_set_phase(0);
    for (int t = 0; t < 400; ++t)
    {
        const double phase = std::fmod(t / 100.0, 1.0);
        // k is 0 for samples 0 to 99 and 1 for 100 to 199, then repeats. At t = 100 the sine thus
        // restarts from phase 0.25, at its peak, instead of from 0.
        const int k = int(std::fmod(t / 100.0, 2.0));
        ASSERT_NEAR(bi.do_get_val(), std::sin(2 * std::numbers::pi * std::fmod(phase + 0.25 * k, 1.0)), 0.002) << t;
        bi.do_tick(1);
    }
}

// Reference filtered noise: minimal-standard draws, one-pole stages with the exact cosine.
template <int ORDER>
std::vector<double> reference_noise(double fs, double per, int nbr_updates, int& interval)
{
    // A power of two that puts the update rate fs / interval between 512 and 1024 Hz for sample
    // rates from 512 Hz up. For 44100, log2 is 15.43, which gives an exponent of 6, an interval of
    // 64 and about 689 updates per second.
    interval = 1 << std::max(int(std::floor(std::log2(fs) - 9.5 + 0.5)), 0);
    const double fu = fs / interval;
    // The cut-off is the inverse of the period, held below half the update rate. A period of 0.05
    // s gives 20 Hz, far from the limit.
    const double fc = std::min(0.4375 * fu, 1 / per);
    // g and coef give the one-pole step whose response is 3 dB down at fc. For 20 Hz at 689
    // updates per second coef comes to about 0.166.
    const double g = 2 - std::cos(2 * std::numbers::pi * fc / fu);
    const double coef = std::sqrt(g * g - 1) + 1 - g;
    // Raises the input as the cut-off falls, to make up for the level the filter removes: about
    // 4.15 for the 20 Hz case.
    const double gain = std::sqrt(fu / (2 * fc));
    // The state starts at 1 and must never be 0, which the multiplication would keep at 0 for
    // good. 64 bits hold the product before the modulo.
    uint64_t st = 1;
    double s1 = 0, s2 = 0;
    std::vector<double> out;
    for (int u = 0; u < nbr_updates; ++u)
    {
        st = st * 48271 % 2147483647;
        const double r1 = double(st);
        st = st * 48271 % 2147483647;
        const double r2 = double(st);
        const double m = 2147483646.0;
        // Two draws make one value: the second is the high digit and the first the low one, both
        // in base m. The result lies from -gain up to just under gain. Exchanging the draws would
        // give a different sequence.
        const double x = gain * (-1 + 2 * ((r2 - 1) * m + (r1 - 1)) / (m * m));
        s1 += coef * (x - s1);
        // The second stage takes s1 after its update, so both stages move within the same step.
        s2 += coef * (s1 - s2);
        out.push_back(ORDER == 1 ? s1 : s2);
    }
    return out;
}

// Compares the oscillator with reference_noise() over 300 updates, then checks that clearing
// brings it back to the state of a new object.
template <int ORDER>
void check_noise(double fs, int expect_interval)
{
    SCOPED_TRACE(testing::Message() << "order " << ORDER << " rate " << fs);
    OscNoiseFlt<ORDER> osc;
    osc.do_set_sample_freq(fs);
    osc.do_set_period(0.05);
    EXPECT_EQ(osc.get_update_interval(), expect_interval);
    int interval = 0;
    const auto ref = reference_noise<ORDER>(fs, 0.05, 300, interval);
    // ASSERT, because the tick lengths and the pairing with the reference below depend on this
    // interval.
    ASSERT_EQ(interval, expect_interval);
    // Chaos, phase distortion, sign and polarity change nothing.
    osc.do_set_chaos(1);
    osc.do_set_phase_dist(0.1);
    osc.do_set_sign(true);
    osc.do_set_polarity(true);
    double peak = 0, err = 0;
    for (int u = 0; u < 300; ++u)
    {
        // Each interval is given as two half blocks, so the oscillator has to carry its sample
        // count from one call to the next. After both, exactly one new value is due, which matches
        // one entry of the reference.
        osc.do_tick(interval / 2);
        osc.do_tick(interval - interval / 2);
        err = std::max(err, std::fabs(osc.do_get_val() - ref[std::size_t(u)]));
        peak = std::max(peak, std::fabs(ref[std::size_t(u)]));
    }
    EXPECT_LT(err, 0.01 * peak); // the parabolic cosine moves the coefficient slightly
    // Deterministic after a clear.
    osc.do_clear_buffers();
    osc.do_tick(interval * 10);
    // A second object that never had the chaos, distortion, sign or polarity settings, ticked the
    // same way, gives the value a cleared oscillator must reach.
    OscNoiseFlt<ORDER> fresh;
    fresh.do_set_sample_freq(fs);
    fresh.do_set_period(0.05);
    fresh.do_tick(interval * 10);
    EXPECT_EQ(osc.do_get_val(), fresh.do_get_val());
}

// The rates cover three different intervals: 44100 and 48000 both give 64, 96000 gives 128 and
// 8000 gives 8.
TEST(Oscillators, FilteredNoiseFollowsTheReferenceModel)
{
    check_noise<1>(44100, 64);
    check_noise<2>(48000, 64);
    check_noise<1>(96000, 128);
    check_noise<2>(8000, 8);
}

TEST(Oscillators, FilteredNoiseIsNotLimitedToUnitRange)
{
    OscNoiseFlt<1> osc;
    osc.do_set_sample_freq(44100);
    osc.do_set_period(0.002); // cut-off at the 0.4375 fu limit: little smoothing, gain near 1.07
    double peak = 0;
    for (int b = 0; b < 20000; ++b)
    {
        // One block is one update interval at this rate, so the peak is taken over every update
        // and none is skipped.
        osc.do_tick(64);
        peak = std::max(peak, std::fabs(osc.do_get_val()));
    }
    EXPECT_GT(peak, 1.0);
}

// ---- module --------------------------------------------------------------------------------------

TEST(LfoModule, DefaultsAreASineAtOneSecond)
{
    LfoModule lfo;
    lfo.set_sample_freq(1000);
    EXPECT_EQ(lfo.get_type(), LfoModule::Type_SINE);
    EXPECT_NEAR(lfo.get_val(), 0, 0.002);
    // A quarter of the default one-second period, where the sine is at its top.
    lfo.tick(250);
    EXPECT_NEAR(lfo.get_phase(), 0.25, 1e-12);
    EXPECT_NEAR(lfo.get_val(), 1, 0.002);
}

TEST(LfoModule, SampleAndHoldTakesTheValueAtTheBoundarySample)
{
    // Hold periods that put no boundary exactly on a sample (where rounding could pick either side).
    const double per = 0.9993; // 999.3 samples at 1 kHz
    // The hold time is a fraction of the period: 0.25 gives 249.825 samples and 1.0 gives 999.3.
    for (double ratio : { 0.25, 1.0 })
    {
        SCOPED_TRACE(ratio);
        LfoModule lfo;
        lfo.set_sample_freq(1000);
        lfo.set_period(per);
        lfo.set_type(LfoModule::Type_SAW);
        lfo.set_phase(0);
        lfo.set_snh(ratio);
        const double ts = per * 1000;
        const double hold = ratio * ts;
        // Blocks of 90: boundaries fall inside blocks; the value is the saw at the first sample at or
        // after the boundary, not at the block end.
        long t = 0;
        for (int b = 0; b < 40; ++b)
        {
            lfo.tick(90);
            t += 90;
            // The most recent boundary, counted from the phase reset at t = 0. With ratio 0.25 and
            // t = 270 it is 249.825, so the held sample is 250 and the expected saw is 2 x 250 /
            // 999.3 - 1, about -0.4997.
            const double last_boundary = std::floor(t / hold) * hold;
            const double s = std::ceil(last_boundary);
            const double p = std::fmod(s / ts, 1.0);
            ASSERT_NEAR(lfo.get_val(), 2 * p - 1, 1e-9) << t;
        }
        // 1e-6 or less switches it off: the oscillator shows through.
        lfo.set_snh(1e-6);
        // One more sample is ticked after switching off, hence t + 1 in the expected phase.
        lfo.tick(1);
        EXPECT_NEAR(lfo.get_val(), 2 * std::fmod((t + 1) / ts, 1.0) - 1, 1e-9);
    }
}

// A square is used because it holds one level for half a cycle, which makes the smoother's input
// easy to predict.
TEST(LfoModule, SmoothingIsThreeOnePolesAndStartsWithoutAJump)
{
    LfoModule lfo;
    lfo.set_sample_freq(1000);
    lfo.set_type(LfoModule::Type_SQUARE);
    // Phase 0.1 plus 10 samples puts the square at sample 110 of its 1000, well inside the low
    // half.
    lfo.set_phase(0.1);
    lfo.tick(10);
    ASSERT_EQ(lfo.get_val(), -1.0);
    lfo.set_smooth(0.05);           // T = 50 samples
    EXPECT_EQ(lfo.get_val(), -1.0); // states start at the current value
    // Reference: coefficient 2^(-5.75 / (0.42857143 T + 0.1)) through the fast power of two (within
    // 0.35 % of the exact one, checked separately), a = 1 - c^n per block.
    const double c = fnd::Approx::exp2(-5.75f / (50.0f * 0.42857143f + 0.1f));
    EXPECT_NEAR(c, std::exp2(-5.75 / (50 * 0.42857143 + 0.1)), 0.0035 * c);
    // The three reference states start at -1, as the module's must, so no start-up glide is
    // expected.
    double s[3] = { -1, -1, -1 };
    // Matches the phase reached above, so that t/1000 gives the oscillator phase directly.
    long t = 110;
    for (int b = 0; b < 60; ++b)
    {
        // Block lengths run from 1 to 13 and repeat. The 60 blocks add 400 samples and end at t =
        // 510, so the square turns high only in the last two blocks and the edge response is
        // checked there.
        const int n = 1 + b % 13;
        lfo.tick(n);
        t += n;
        const double x = (std::fmod(t / 1000.0, 1.0) >= 0.5) ? 1 : -1;
        // One step for the whole block: a one-pole fed a constant for n samples keeps c^n of its
        // distance to the input. The input is the oscillator value at the end of the block, and
        // each stage then takes the already updated stage before it.
        const double a = 1 - std::pow(c, n);
        s[0] += a * (x - s[0]);
        s[1] += a * (s[0] - s[1]);
        s[2] += a * (s[1] - s[2]);
        ASSERT_NEAR(lfo.get_val(), s[2], 1e-9) << t;
    }
    // With smoothing off, the raw oscillator value has to show at once, without a tick.
    lfo.set_smooth(0);
    EXPECT_EQ(lfo.get_val(), (std::fmod(t / 1000.0, 1.0) >= 0.5) ? 1.0 : -1.0);
}

// Goes from one waveform to the next on the same module. The phase is 0.3 throughout the
// unsmoothed part, so every expected value follows from that number.
TEST(LfoModule, TypeChangeKeepsThePhaseAndGlidesWhenSmoothed)
{
    LfoModule lfo;
    lfo.set_sample_freq(1000);
    lfo.set_type(LfoModule::Type_SAW);
    lfo.tick(300);
    const double phase = lfo.get_phase();
    const double before = lfo.get_val();
    lfo.set_type(LfoModule::Type_SAW); // same type: nothing changes
    EXPECT_EQ(lfo.get_phase(), phase);
    EXPECT_EQ(lfo.get_val(), before);
    lfo.set_type(LfoModule::Type_TRIANGLE);
    EXPECT_EQ(lfo.get_type(), LfoModule::Type_TRIANGLE);
    EXPECT_NEAR(lfo.get_phase(), phase, 1e-12);
    // At phase 0.3 this is 1 - 4 x 0.2 = 0.2, where the saw was at -0.4.
    EXPECT_NEAR(lfo.get_val(), 1 - 4 * std::fabs(phase - 0.5), 1e-12);
    // Every stored setting reaches the new oscillator.
    lfo.set_sign(true);
    lfo.set_polarity(true);
    lfo.set_type(LfoModule::Type_SAW);
    // The inverted unipolar saw: 0.7 at phase 0.3. Sign and polarity were set while the triangle
    // was active, so the module must hand them on to the new oscillator.
    EXPECT_NEAR(lfo.get_val(), 1 - phase, 1e-12);
    // With smoothing on the output glides from the old waveform to the new one.
    lfo.set_sign(false);
    lfo.set_polarity(false);
    lfo.set_smooth(0.1);
    const double v0 = lfo.get_val();
    lfo.set_type(LfoModule::Type_SQUARE);
    // Changing the type must not move the smoothed output by itself; only the ticks that follow
    // may.
    EXPECT_EQ(lfo.get_val(), v0);
    lfo.tick(5);
    EXPECT_NE(lfo.get_val(), v0);
    // Five samples are short against a smoothing time of 100, so the output has to be still on its
    // way to the value of the bare oscillator.
    EXPECT_GT(std::fabs(lfo.get_val() - lfo.use_osc().do_get_val()), 0.01);
    // Types out of range are ignored.
    lfo.set_type(LfoModule::Type(42));
    // Together with 42 this tries values below and above the valid range; the square must stay
    // selected.
    lfo.set_type(LfoModule::Type(-1));
    EXPECT_EQ(lfo.get_type(), LfoModule::Type_SQUARE);
}

TEST(LfoModule, PhaseDistortionAndVariationsReachTheOscillator)
{
    LfoModule lfo;
    lfo.set_sample_freq(1000);
    lfo.set_type(LfoModule::Type_SAW);
    lfo.set_phase_dist(0.25);
    lfo.set_phase(0.125); // distorted to 0.25
    EXPECT_NEAR(lfo.get_val(), -0.5, 1e-12);
    lfo.set_phase_dist_offset(0.5);
    lfo.set_phase(0.625); // 0.5 + 0.125 x 2
    EXPECT_NEAR(lfo.get_val(), 2 * 0.75 - 1, 1e-12);
    // Back to the neutral amount. The offset of 0.5 is still set but has no effect then, so the
    // phases below are taken as they are.
    lfo.set_phase_dist(0.5);
    lfo.set_type(LfoModule::Type_VARISLOPE);
    lfo.set_variation(0, 0.5);
    lfo.set_variation(1, 0);
    lfo.set_phase(0.5); // the lowest point
    EXPECT_NEAR(lfo.get_val(), -1, 1e-12);
    // Phase 1 restarts the cycle at 0.
    lfo.set_phase(1.0);
    EXPECT_EQ(lfo.get_phase(), 0.0);
}

// A noise type is used because its output depends on filter and random state, not on the phase, so
// an incomplete clear shows in the values.
TEST(LfoModule, ClearBuffersRestartsTheStateAtTheCurrentPhase)
{
    LfoModule lfo;
    lfo.set_sample_freq(44100);
    lfo.set_period(0.05);
    lfo.set_type(LfoModule::Type_NOISE_FLT2);
    lfo.tick(5000);
    const double phase = lfo.get_phase();
    lfo.clear_buffers();
    EXPECT_EQ(lfo.get_phase(), phase);
    EXPECT_EQ(lfo.get_val(), 0.0); // the noise filters restart from 0
    // 640 samples are ten update intervals of 64 at this rate, so the output has moved away from 0
    // and depends on the draws made since the clear.
    lfo.tick(640);
    const double a = lfo.get_val();
    lfo.clear_buffers();
    lfo.tick(640);
    EXPECT_EQ(lfo.get_val(), a);
}

// One module goes through all the odd values in turn, so a bad state left by one setting would
// carry over into the next. Only finite output is required, not a particular value.
TEST(LfoModule, EveryTypeStaysFiniteAtAnyRateAndOddSettings)
{
    // Zero, a negative, extremes of magnitude, NaN and infinity; the plain 0.5 comes last.
    const double odd[] = { 0.0, -1.0, 1e-300, 1e300, double(NAN), double(INFINITY), 0.5 };
    for (double fs : { 8000.0, 44100.0, 384000.0 })
        for (int type = 0; type < LfoModule::Type_NBR_ELT; ++type)
        {
            SCOPED_TRACE(testing::Message() << "rate " << fs << " type " << type);
            LfoModule lfo;
            lfo.set_sample_freq(fs);
            lfo.set_type(LfoModule::Type(type));
            for (double v : odd)
            {
                lfo.set_period(v);
                lfo.set_sample_freq(v);
                lfo.set_chaos(v);
                lfo.set_phase_dist(v);
                lfo.set_phase_dist_offset(v);
                lfo.set_variation(0, v);
                lfo.set_variation(1, v);
                lfo.set_snh(v);
                lfo.set_smooth(v);
                lfo.set_phase(v);
                // Ordinary block lengths followed by zero and a negative one, which tick() must
                // also accept.
                for (int n : { 1, 64, 4096, 0, -3 })
                {
                    lfo.tick(n);
                    ASSERT_TRUE(std::isfinite(lfo.get_val())) << v << " " << n;
                    ASSERT_TRUE(std::isfinite(lfo.get_phase()));
                }
                lfo.clear_buffers();
                ASSERT_TRUE(std::isfinite(lfo.get_val()));
            }
            // Normal use afterwards still works.
            lfo.set_sample_freq(fs);
            lfo.set_period(0.25);
            lfo.set_snh(0);
            lfo.set_smooth(0);
            lfo.set_chaos(0);
            lfo.set_phase_dist(0.5);
            // A quarter of a second, one full period of the 0.25 s just set.
            lfo.tick(int(fs * 0.25));
            ASSERT_TRUE(std::isfinite(lfo.get_val()));
        }
}

} // namespace
