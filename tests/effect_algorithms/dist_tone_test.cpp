// Tone stage: the digital response against the analogue prototype mapped through the bilinear
// transform, at the defaults, the extremes of tone and mid boost, and both ends of the mid frequency.
#include "algo_test_tools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>

namespace
{

using namespace algo_test;

constexpr double fs = 44100;

// |H(j w)| of the prototype, w the frequency relative to the mid frequency after prewarping.
double proto_gain(double tone, double mid, double f0, double f)
{
    const double u = tone * (1.48 - 0.48 * tone);
    const double w = 0.6 * mid + 0.4;
    const double v = 1 - u;
    const double n0 = 40000 * v + 13600;
    const double n1 = 1026.08 * v + 4598.704 * (2 * w + 1);
    const double n2 = 1143.0157 * u;
    const double d0 = 33600;
    const double d1 = 12645.546 * (1 - 0.5 * w);
    const double d2 = 819.2734375;
    const double om = std::tan(std::numbers::pi * f / fs) / std::tan(std::numbers::pi * f0 / fs);
    const std::complex<double> s(0, om);
    return std::abs((n2 * s * s + n1 * s + n0) / (d2 * s * s + d1 * s + d0));
}

TEST(DistTone, ResponseFollowsThePrototype)
{
    struct Setting
    {
        double _tone;
        double _mid;
        double _f0;
    };
    const Setting settings[] = { { 0.5, 0, 530 },  { 0, 0, 530 },    { 1, 0, 530 },
                                 { 0.5, 1, 1200 }, { 0.5, -1, 300 }, { 0.2, 0.6, 800 } };
    for (const auto& st : settings)
    {
        for (const double f : { 40.0, 150.0, 530.0, 1000.0, 3000.0, 9000.0 })
        {
            auto runner = make_runner("dtone1", fs);
            ASSERT_NE(runner, nullptr);
            runner->set_param_nat(0, st._tone);
            runner->set_param_nat(1, st._mid);
            runner->set_param_nat(2, st._f0);
            const double g = measure_gain(*runner, f, fs);
            EXPECT_NEAR(to_db(g), to_db(proto_gain(st._tone, st._mid, st._f0, f)), 0.05)
                << "tone " << st._tone << " mid " << st._mid << " f0 " << st._f0 << " at " << f << " Hz";
        }
    }
}

TEST(DistTone, BassAndTrebleLimits)
{
    struct Case
    {
        double _tone;
        double _low;  // gain near DC
        double _high; // gain near Nyquist
        double _high_tol;
    };
    // Defaults: (40000 x 0.38 + 13600) / 33600 and 1143.0157 x 0.62 / 819.27; full treble: 0.405 and
    // 1.395; full bass removes the treble completely (what is left at 21 kHz is the s term, 1/f).
    const Case cases[] = { { 0.5, 0.857, 0.865, 0.01 }, { 1, 0.405, 1.395, 0.01 }, { 0, 1.595, 0.0, 0.035 } };
    for (const auto& c : cases)
    {
        auto runner = make_runner("dtone1", fs);
        runner->set_param_nat(0, c._tone);
        EXPECT_NEAR(measure_gain(*runner, 10, fs), c._low, 0.005) << c._tone;
        runner = make_runner("dtone1", fs);
        runner->set_param_nat(0, c._tone);
        EXPECT_NEAR(measure_gain(*runner, 21000, fs), c._high, c._high_tol) << c._tone;
    }
}

} // namespace
