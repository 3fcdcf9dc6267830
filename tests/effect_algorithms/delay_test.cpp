// Stereo delay: echo times and decay, and the loop filter's response against the analog band-pass
// it is designed from.
#include "dly1/Delay.h"
#include "time_fx_runner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace
{

using namespace fxtest;
using namespace mfx::pi::dly1;


// Feeds impulses and sines through a stereo delay and compares echo positions, peak levels and
// tone amplitudes with calculated values. A test builds its own runner, effect and descriptor,
// resets the effect at the sample rate, sets parameters in natural units and only then runs audio.
// The impulse tests first run 256 samples of silence so gain ramps are over before levels are
// read; the filter test measures only the tail of its sine instead. The fixture carries nothing
// but the sample rate.
class DelayRate : public ::testing::TestWithParam<double>
{
};

// Searches the half-open range [beg, end). The strict comparison keeps the earliest of equal
// peaks, and an empty range returns beg without reading a sample.
int argmax_abs(const Signal& s, int beg, int end)
{
    int best = beg;
    for (int i = beg; i < end; ++i)
    {
        if (std::fabs(s[std::size_t(i)]) > std::fabs(s[std::size_t(best)]))
        {
            best = i;
        }
    }
    return best;
}

TEST_P(DelayRate, EchoesFallOnTheDelayTimeAndShrinkByTheFeedback)
{
    const double fs = GetParam();
    FxRunner run;
    Delay fx(run._host);
    DelayDesc desc;
    reset(fx, fs);
    const double t = 0.1;
    run.set_nat(desc, Param_TIME_L, t);
    run.set_nat(desc, Param_FDBK_L, 0.5);
    run.set_nat(desc, Param_LVL_IN, 0);
    run.set_nat(desc, Param_LVL_DLY, 1);
    // The gains glide to their new values within the first block.
    run.run_mono_in(fx, Signal(std::size_t(256), 0.f));
    // Four and a half delay times, so the search window of the fourth echo ends exactly at the
    // buffer's end: at 44100 Hz, 4 * 4410 + 2205 = 19845.
    const int len = int(0.45 * fs);
    const Stereo out = run.run_mono_in(fx, impulse(len, 0));
    const int d = int(std::lround(t * fs));
    EXPECT_LT(std::fabs(out._l[0]), 1e-6f) << "input mix 0 keeps the dry impulse out";
    double prev_peak = 0;
    for (int k = 1; k <= 4; ++k)
    {
        const int pos = argmax_abs(out._l, k * d - d / 2, k * d + d / 2);
        EXPECT_EQ(pos, k * d) << "echo " << k;
        EXPECT_FLOAT_EQ(out._l[std::size_t(pos)], out._r[std::size_t(pos)]) << "linked channels";
        const double peak = std::fabs(out._l[std::size_t(pos)]);
        if (k == 1)
        {
            // The loop's low-pass just below Nyquist spreads the click a little.
            EXPECT_NEAR(peak, 0.95, 0.05);
        }
        else
        {
            // Dividing by the previous echo cancels the loss of the first pass, leaving one trip
            // round the loop. The first echo has no predecessor, and prev_peak is still 0 there.
            EXPECT_NEAR(peak / prev_peak, 0.5, 0.03) << "echo " << k;
        }
        prev_peak = peak;
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, DelayRate, ::testing::Values(44100.0, 48000.0, 96000.0));

// Corner frequencies of a filter setting, from the shaping curve of the control.
void corners(double x, double fs, double& lo, double& hi)
{
    // An odd curve that keeps -1, 0 and 1 in place and flattens the middle: x = 0.5 gives y =
    // 0.265625.
    const double y = x * (x * x * x * x + 1) / 2;
    lo = 5;
    hi = 0.48 * fs;
    if (y < -0.1)
    {
        // Runs from 20 Hz at y = -1 to 20480 Hz at y = -0.1, where the next branch takes over
        // without a jump.
        hi = 20 * std::pow(2.0, 10 * (y + 1) / 0.9);
    }
    else if (y < 0)
    {
        hi = 20480 + (0.48 * fs - 20480) * (y + 0.1) / 0.1;
    }
    else if (y < 0.1)
    {
        lo = 5 + 15 * y / 0.1;
    }
    else
    {
        // Ten octaves from 20 Hz up to 20480 Hz; x = 0.5 puts the low corner near 71.6 Hz.
        lo = 20 * std::pow(2.0, 10 * (y - 0.1) / 0.9);
    }
}

TEST(Delay, LoopFilterFollowsTheBandPassDesign)
{
    const double fs = 48000;
    const int len = int(0.5 * fs);
    for (double x : { -1.0, -0.5, 0.0, 0.5, 0.8 })
    {
        double lo, hi;
        corners(x, fs, lo, hi);
        // Corners and test frequency go through the same tangent warping as a bilinear design,
        // scaled so that the geometric centre of the band is 1.
        const double wc = std::tan(std::numbers::pi * std::sqrt(lo * hi) / fs);
        const double a = std::tan(std::numbers::pi * lo / fs) / wc;
        const double b = std::tan(std::numbers::pi * hi / fs) / wc;
        for (double f : { 50.0, 1000.0, 8000.0 })
        {
            FxRunner run;
            Delay fx(run._host);
            DelayDesc desc;
            reset(fx, fs);
            run.set_nat(desc, Param_TIME_L, 0.05);
            // Without feedback the tone passes the loop filter once, so a single response applies.
            run.set_nat(desc, Param_FDBK_L, 0);
            run.set_nat(desc, Param_FILTER_L, x);
            run.set_nat(desc, Param_LVL_IN, 0);
            run.set_nat(desc, Param_LVL_DLY, 1);
            const Stereo out = run.run_mono_in(fx, sine(f, fs, len, 0.5));
            const double w = std::tan(std::numbers::pi * f / fs) / wc;
            // Input amplitude 0.5 times a first-order high-pass at a and a first-order low-pass at
            // b; at w = a the high-pass factor alone is 1/sqrt(2).
            const double expected = 0.5 * (w / a) / std::sqrt((1 + (w / a) * (w / a)) * (1 + (w / b) * (w / b)));
            // The last 0.3 s holds whole cycles of all three tones (15 at 50 Hz) and skips the
            // start-up.
            const double measured = tone_amp(out._l, len - int(0.3 * fs), len, f, fs);
            // The absolute term keeps the tolerance usable where the filter leaves almost nothing
            // of the tone.
            EXPECT_NEAR(measured, expected, 0.05 * expected + 0.002) << "filter " << x << ", " << f << " Hz";
        }
    }
}

// One output: the delayed signal is halved when linked, and both loops are summed when not.
TEST(Delay, MonoOutputHalvesLinkedAndSumsUnlinkedEchoes)
{
    const double fs = 44100;
    const int len = 6000;
    const int d = 4410;
    double peak[3] = {};
    // Mode 0 is linked with two outputs and serves as reference, mode 1 is linked with one output,
    // mode 2 unlinked with one output.
    for (int mode = 0; mode < 3; ++mode)
    {
        FxRunner run;
        Delay fx(run._host);
        DelayDesc desc;
        reset(fx, fs);
        run.set_nat(desc, Param_LINK, (mode == 2) ? 0 : 1);
        run.set_nat(desc, Param_TIME_L, 0.1);
        run.set_nat(desc, Param_TIME_R, 0.1);
        run.set_nat(desc, Param_LVL_IN, 0);
        run.set_nat(desc, Param_LVL_DLY, 1);
        run.run_mono_in(fx, Signal(std::size_t(256), 0.f), (mode == 0) ? 2 : 1);
        const Stereo out = run.run_mono_in(fx, impulse(len, 0), (mode == 0) ? 2 : 1);
        peak[mode] = out._l[std::size_t(d)];
    }
    EXPECT_NEAR(peak[1], 0.5 * peak[0], 1e-4);
    EXPECT_NEAR(peak[2], 2 * peak[0], 1e-4);
}

TEST(Delay, PingPongMovesTheFirstEchoToTheOtherSide)
{
    const double fs = 44100;
    FxRunner run;
    Delay fx(run._host);
    DelayDesc desc;
    reset(fx, fs);
    run.set_nat(desc, Param_TIME_L, 0.1);
    run.set_nat(desc, Param_PINGPONG, 1);
    run.set_nat(desc, Param_FDBK_L, 0.5);
    run.set_nat(desc, Param_LVL_IN, 0);
    run.set_nat(desc, Param_LVL_DLY, 1);
    const Signal zero(std::size_t(10000), 0.f);
    run.run_mono_in(fx, Signal(std::size_t(256), 0.f));
    // Only the left input gets the click, so an echo on the right must have crossed over.
    const Stereo out = run.run(fx, impulse(10000, 0), zero);
    EXPECT_LT(std::fabs(out._l[4410]), 1e-6f);
    EXPECT_GT(std::fabs(out._r[4410]), 0.9f);
    EXPECT_GT(std::fabs(out._l[8820]), 0.4f) << "and back on the next pass";
}

} // namespace
