// Tremolo: waveform shapes, modulation rate and depth measured on a constant input, the gain
// saturation law and the clipping of negative gains.
#include "algo_test_tools.h"

#include "trem1/Tremolo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace
{

using namespace algo_test;
using mfx::pi::trem1::Tremolo;

constexpr double fs = 44100;

TEST(Tremolo, WaveformsAtKeyPhases)
{
    struct Case
    {
        int _wf;
        float _p;
        float _expected;
    };
    const Case cases[] = {
        { 1, 0.1f, 1 },      { 1, -0.1f, -1 },   { 1, 0.f, 1 },    // square
        { 2, -0.25f, -1 },   { 2, 0.f, 0 },      { 2, 0.25f, 1 },  // triangle
        { 2, 0.5f, 0 },      { 3, 0.25f, 0.5f }, { 3, -0.5f, -1 }, // saw up
        { 4, 0.25f, -0.5f }, { 7, 0.3f, 0 },                       // saw down, unknown index
    };
    for (const auto& c : cases)
    {
        EXPECT_FLOAT_EQ(Tremolo::compute_waveform(c._wf, c._p), c._expected) << c._wf << " at " << c._p;
    }
    // The sine is a polynomial approximation of sin(2 pi p).
    for (float p = -0.5f; p <= 0.5f; p += 1.f / 64)
    {
        EXPECT_NEAR(Tremolo::compute_waveform(0, p), std::sin(2 * std::numbers::pi * p), 2e-3) << p;
    }
}

// Constant input through the effect gives the gain itself.
Signal run_on_dc(mfx::pi::AlgoRunner& runner, int nbr_spl)
{
    return run_mono(runner, Signal(static_cast<size_t>(nbr_spl), 1.f));
}

TEST(Tremolo, RateAndDepthOfTheSine)
{
    for (const double speed : { 0.5, 6.4, 20.0 })
    {
        for (const double amount : { 0.25, 0.8 })
        {
            auto runner = make_runner("tremolo1", fs);
            ASSERT_NE(runner, nullptr);
            runner->set_param_nat(0, speed);
            runner->set_param_nat(1, amount);
            runner->set_param_nat(3, 0); // no saturation: gain = 1 + amount x sine
            const int len = int(fs * 4);
            const Signal y = run_on_dc(*runner, len);

            // Rate: upward crossings of 1 over four seconds.
            int crossings = 0;
            for (int i = 1; i < len; ++i)
            {
                crossings += (y[size_t(i - 1)] < 1 && y[size_t(i)] >= 1) ? 1 : 0;
            }
            EXPECT_NEAR(crossings, speed * 4, 1.0) << speed << " Hz";
            // The modulation's fundamental sits at the speed, with the amount as its amplitude.
            const int end = int(std::floor(4 * speed) / speed * fs); // whole periods
            const double amp = std::abs(probe(y, speed, fs, 0, end));
            EXPECT_NEAR(amp, amount, amount * 0.02 + 1e-3) << speed << " Hz";
            // Saturation 0 keeps a tiny floor (1e-4), so the extremes are 1 +- amount.
            const auto [lo, hi] = std::minmax_element(y.begin(), y.end());
            EXPECT_NEAR(*hi, 1 + amount, 0.01) << speed << " Hz";
            EXPECT_NEAR(*lo, 1 - amount, 0.01) << speed << " Hz";
        }
    }
}

TEST(Tremolo, SaturationBendsTheGain)
{
    // Amount 0: m = 1, and the saturation G gives (1 - (1 - G/2)^2) / G.
    for (const double sat : { 0.25, 0.75, 1.0 })
    {
        auto runner = make_runner("tremolo1", fs);
        runner->set_param_nat(1, 0);
        runner->set_param_nat(3, sat);
        const Signal y = run_on_dc(*runner, 256);
        const double t = sat / 2;
        EXPECT_NEAR(y.back(), (1 - (1 - t) * (1 - t)) / sat, 1e-5) << sat;
    }
}

TEST(Tremolo, NegativeHalfOfASawWithFullNegativeBiasIsSilent)
{
    auto runner = make_runner("tremolo1", fs);
    runner->set_param_nat(0, 2.0);
    runner->set_param_nat(1, 1.0);
    runner->set_param_nat(2, 3); // Saw Up
    runner->set_param_nat(3, 0);
    runner->set_param_nat(4, -1.0);
    const Signal y = run_on_dc(*runner, int(fs * 2));
    const auto silent = std::count_if(y.begin(), y.end(), [](float v) { return v == 0; });
    EXPECT_NEAR(double(silent) / double(y.size()), 0.5, 0.02);
    EXPECT_GE(*std::min_element(y.begin(), y.end()), 0.f);
}

} // namespace
