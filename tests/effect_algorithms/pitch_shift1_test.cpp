// Pitch shifter: a sine comes out moved by the set interval; at pitch 0 the output is the input
// delayed by the minimum head delay.
#include "time_fx_runner.h"
#include "psh1/PitchShift1.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

using namespace fxtest;
using namespace mfx::pi::psh1;

class PitchRate : public ::testing::TestWithParam<double>
{
};

// Each head starts at the same delay, so the tone is continuous across grains only when a window
// holds a whole number of cycles of the difference frequency; the inputs are chosen that way, near
// 440 Hz, so the shifted tone is a clean spectral line.
TEST_P(PitchRate, SineMovesByTheInterval)
{
    const double fs = GetParam();
    const double win = 0.05;
    for (double oct : { 1.0, -1.0, 7.0 / 12, -5.0 / 12 })
    {
        const double dr = std::fabs(1 - std::pow(2.0, oct)) * win;
        const double f_in = std::max(std::round(440 * dr), 1.0) / dr;
        FxRunner run;
        PitchShift1 fx(run._host);
        PitchShift1Desc desc;
        reset(fx, fs);
        run.set_nat(desc, Param_PITCH, oct);
        run.set_nat(desc, Param_WIN_DUR, win);
        const int len = int(1.2 * fs);
        const Stereo out = run.run_mono_in(fx, sine(f_in, fs, len));
        const double expected = f_in * std::pow(2.0, oct);
        const int beg = len - int(0.8 * fs);
        const double found = peak_freq(out._l, beg, len, fs, expected * 0.8, expected * 1.2, 0.5);
        EXPECT_NEAR(found, expected, 0.004 * expected) << "octaves " << oct;
        EXPECT_GT(tone_amp(out._l, beg, len, expected, fs), 0.25) << "octaves " << oct;
        EXPECT_EQ(out._l, out._r) << "mono input, stereo output";
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, PitchRate, ::testing::Values(44100.0, 48000.0, 96000.0));

TEST(PitchShift1, PitchZeroDelaysByTheMinimumHeadDelay)
{
    const double fs = 48000;
    FxRunner run;
    PitchShift1 fx(run._host);
    reset(fx, fs);
    const int len = 4800;
    const double f = 200;
    const Stereo out = run.run_mono_in(fx, sine(f, fs, len));
    const double d = fx.get_min_head_delay();
    EXPECT_GT(d, 0.0);
    EXPECT_LT(d, 0.001);
    for (int i = 100; i < len; ++i)
    {
        const double expected = 0.5 * std::sin(2 * 3.14159265358979323846 * f * (i / fs - d));
        ASSERT_NEAR(out._l[std::size_t(i)], expected, 1e-3) << i;
    }
    EXPECT_FALSE(fx.use_reader(0).is_crossfading());
}

TEST(PitchShift1, ClearResetsHeadsButKeepsTheLine)
{
    const double fs = 44100;
    FxRunner run;
    PitchShift1 fx(run._host);
    PitchShift1Desc desc;
    reset(fx, fs);
    run.set_nat(desc, Param_PITCH, 1);
    const Signal in = sine(300, fs, 22050);
    run.run_mono_in(fx, in);
    run.request_clear();
    const Signal silence(std::size_t(64), 0.f);
    const Stereo out = run.run_mono_in(fx, silence);
    EXPECT_GT(rms(out._l, 0, 64), 0.05) << "delayed audio is still read after the clear";
}

} // namespace
