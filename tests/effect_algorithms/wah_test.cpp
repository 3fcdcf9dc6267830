// Wah: centre gains for several frequencies and selectivities and the response around the centre
// against the analogue prototype; a clear-buffers request silences the resonance at once.
#include "algo_test_tools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>

namespace
{

using namespace algo_test;

constexpr double fs = 44100;

// (B2 s^2 + B1 s) / (s^2 + A1 s + 1), s = j at the centre after prewarping.
double proto_gain(double fc, double q, double f)
{
    const double b2 = fc / (2000 * q);
    const double b1 = 0.0015 * fc;
    const double a1 = (fc - 70) * (fc - 70) / (1000 * q * fc);
    const double om = std::tan(std::numbers::pi * f / fs) / std::tan(std::numbers::pi * fc / fs);
    const std::complex<double> s(0, om);
    return std::abs((b2 * s * s + b1 * s) / (s * s + a1 * s + 1.0));
}

TEST(Wah, CentreGainsAndSkirts)
{
    struct Case
    {
        double _f;
        double _q;
        double _centre; // |H(j)| = sqrt(B1^2 + B2^2) / A1
    };
    const Case cases[] = { { 1000, 1, 1.83 }, { 1000, 5, 8.69 }, { 300, 3, 0 }, { 2000, 8, 0 }, { 3000, 1.5, 0 } };
    for (const auto& c : cases)
    {
        for (const double ratio : { 1.0, 0.5, 0.8, 1.25, 2.0 })
        {
            auto runner = make_runner("wah1", fs);
            ASSERT_NE(runner, nullptr);
            runner->set_param_nat(0, c._f);
            runner->set_param_nat(1, c._q);
            const double f = c._f * ratio;
            const double g = measure_gain(*runner, f, fs);
            EXPECT_NEAR(to_db(g), to_db(proto_gain(c._f, c._q, f)), 0.1) << c._f << " Hz, Q " << c._q << " at " << f;
            if (ratio == 1.0 && c._centre > 0)
            {
                EXPECT_NEAR(g, c._centre, c._centre * 0.01) << c._f << " Hz, Q " << c._q;
            }
        }
    }
}

TEST(Wah, ClearBuffersSilencesTheTail)
{
    auto runner = make_runner("wah1", fs);
    runner->set_param_nat(1, 32);
    run_mono(*runner, make_noise(4096, 5, 0.5f));
    // Silence without a clear keeps ringing; with a clear the first sample is already 0.
    const Signal ring = run_mono(*runner, Signal(64, 0.f));
    EXPECT_GT(std::abs(ring[0]), 1e-6f);
    runner->req_reset_evt(false, true);
    const Signal y = run_mono(*runner, Signal(256, 0.f));
    for (float v : y)
    {
        ASSERT_EQ(v, 0.f);
    }
}

} // namespace
