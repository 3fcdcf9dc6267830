// Both pulse-width distortions: pulse-wave harmonics of the first, oscillator rates of the second,
// and the second's crossing detector when the threshold moves past a steady input.
#include "dist_test_tools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

using namespace dist_test;

int count_rising(const Signal& y, int beg, int end)
{
    int n = 0;
    for (int i = beg + 1; i < end; ++i)
    {
        if (y[size_t(i - 1)] < 0 && y[size_t(i)] >= 0)
        {
            ++n;
        }
    }
    return n;
}

TEST(DistoPwm, QuarterDutyPulseHasTheRectangularWaveHarmonics)
{
    // 100 Hz with 2.5 ms pulses: duty 25 %, harmonic n of amplitude |sin(pi n / 4)| / n; the 4th vanishes.
    const double fs = 48000;
    auto runner = make("distpwm", fs, { { 0, 0.0025 } });
    const int len = int(fs * 1.5);
    const Signal y = algo_test::run_mono(*runner, algo_test::make_sine(100, fs, len, 0.5));
    const Harmonics h = analyse(y, 100, fs, int(fs * 0.5), len);
    const double r2 = h._amp[2] / h._amp[1];
    const double r3 = h._amp[3] / h._amp[1];
    const double r4 = h._amp[4] / h._amp[1];
    std::printf("[ pwm      ] h2/h1 %.3f  h3/h1 %.3f  h4/h1 %.4f  h5/h1 %.3f\n", r2, r3, r4, h._amp[5] / h._amp[1]);
    // The 30 Hz output high-pass lowers the fundamental a little more than the 2nd and 3rd.
    EXPECT_NEAR(r2, std::sin(std::numbers::pi / 2) / 2 / std::sin(std::numbers::pi / 4), 0.06);
    EXPECT_NEAR(r3, std::sin(3 * std::numbers::pi / 4) / 3 / std::sin(std::numbers::pi / 4), 0.04);
    EXPECT_LT(r4, 0.02);
    // Peak-to-peak 0.25 before the high-pass
    EXPECT_NEAR(h._amp[1], 0.25 * 2 / std::numbers::pi * std::sin(std::numbers::pi / 4), 0.01);
}

TEST(DistoPwm, SilenceSettlesToZeroAndShortPulsesGiveOneSpikePerPeriod)
{
    const double fs = 48000;
    auto runner = make("distpwm", fs);
    const Signal y = algo_test::run_mono(*runner, Signal(size_t(fs), 0.0f));
    EXPECT_LT(std::fabs(y.back()), 1e-3f);

    auto r2 = make("distpwm", fs, { { 0, 0.000025 } });
    const Signal s = algo_test::run_mono(*r2, algo_test::make_sine(200, fs, int(fs), 0.5));
    // About 1.2 samples high per period: one upward crossing each
    EXPECT_NEAR(count_rising(s, int(fs * 0.2), int(fs)), 160, 2);
}

TEST(DistoPwm2, OscillatorsRunAtOnceTwiceHalfAndQuarterTheInputRate)
{
    const double fs = 48000;
    const double f_in = 200;
    struct Case
    {
        int _osc;
        double _rate;
    };
    for (const Case& c : { Case { 0, 1.0 }, Case { 1, 2.0 }, Case { 2, 0.5 }, Case { 3, 0.25 } })
    {
        SCOPED_TRACE(c._osc);
        std::vector<ParamVal> setting = { { 7, 0 } };
        setting.push_back({ 6 + 3 * c._osc + 1, 1 });
        auto runner = make("distpwm2", fs, setting);
        const Signal y = algo_test::run_mono(*runner, algo_test::make_sine(f_in, fs, int(fs * 1.2), 0.5));
        ASSERT_TRUE(all_finite(y));
        const int n = count_rising(y, int(fs * 0.2), int(fs * 1.2));
        EXPECT_NEAR(n, f_in * c._rate, 2);
    }
}

TEST(DistoPwm2, SilenceIsGatedAndTheOscillatorsIdle)
{
    const double fs = 48000;
    auto runner = make("distpwm2", fs, { { 10, 1 }, { 13, 1 }, { 16, 1 } });
    const Signal y = algo_test::run_mono(*runner, Signal(size_t(fs / 2), 0.0f));
    EXPECT_LT(rms(y, int(fs / 4), int(fs / 2)), 1e-6);
}

TEST(DistoPwm2, ThresholdMovedPastASteadyInputStaysFinite)
{
    // A steady input between the old and the new threshold: the crossing fraction divides by a zero
    // step of the detection signal.
    const double fs = 48000;
    for (float dc : { 5e-5f, 1e-5f, 2e-6f, -5e-5f })
    {
        SCOPED_TRACE(dc);
        auto runner = make("distpwm2", fs, { { 0, 0 }, { 2, 1e-4 } });
        const Signal x(4096, dc);
        Signal y = algo_test::run_mono(*runner, x);
        for (double thr : { 1e-6, 1e-4, 1e-6, 3e-6 })
        {
            runner->set_param_nat(2, thr);
            y = algo_test::run_mono(*runner, x);
            ASSERT_TRUE(all_finite(y));
        }
    }
}

} // namespace
