// Squeezer: the four-pole response at several cutoffs without resonance, the drive and output gain
// law, the reported latency, and colour 0 with full resonance staying finite.
#include "algo_test_tools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace
{

using namespace algo_test;

enum
{
    P_FREQ = 0,
    P_RESO,
    P_COLOR,
    P_DRIVE,
    P_FOLD
};

// Four bilinear one-pole low-passes at the oversampled rate.
double four_pole_gain(double fc, double f, double fs)
{
    const double fs4 = 4 * fs;
    const double t = std::tan(std::numbers::pi * fc / fs4);
    const std::complex<double> z = std::polar(1.0, 2 * std::numbers::pi * f / fs4);
    const std::complex<double> h = (t * (1.0 + 1.0 / z)) / ((1.0 + t) + (t - 1.0) / z);
    return std::pow(std::abs(h), 4);
}

TEST(Squeezer, FourPoleResponseWithoutResonance)
{
    const double fs = 44100;
    for (const double fc : { 300.0, 1000.0, 5120.0 })
    {
        for (const double ratio : { 0.25, 1.0, 2.0, 4.0 })
        {
            auto runner = make_runner("lpfs", fs);
            ASSERT_NE(runner, nullptr);
            runner->set_param_nat(P_FREQ, fc);
            runner->set_param_nat(P_RESO, 0);
            const double f = fc * ratio;
            const double g = measure_gain(*runner, f, fs, 0.01, 0.2, 0.5);
            EXPECT_NEAR(to_db(g), to_db(four_pole_gain(fc, f, fs)), 0.2) << fc << " Hz at " << f;
            if (ratio == 1.0)
            {
                EXPECT_NEAR(to_db(g), -12, 0.2) << fc;
            }
        }
    }
}

// Small-signal gain: drive d times the output gain max(1/d, 1/4).
TEST(Squeezer, DriveAndOutputGain)
{
    const double fs = 44100;
    for (const auto& [drive, gain] : { std::pair { 0.125, 1.0 }, std::pair { 1.0, 1.0 }, std::pair { 4.0, 1.0 },
                                       std::pair { 16.0, 4.0 }, std::pair { 32.0, 8.0 } })
    {
        auto runner = make_runner("lpfs", fs);
        runner->set_param_nat(P_FREQ, 20000);
        runner->set_param_nat(P_RESO, 0);
        runner->set_param_nat(P_DRIVE, drive);
        const double g = measure_gain(*runner, 100, fs, 0.001, 0.2, 0.5);
        EXPECT_NEAR(g, gain, gain * 0.01) << "drive " << drive;
    }
    // Clipped at 2 after the drive: held at 2, the four soft-limited stages settle with the last
    // at 1.1227 (iterated apart from the effect), brought back by the output gain 0.25.
    auto runner = make_runner("lpfs", fs);
    runner->set_param_nat(P_RESO, 0);
    runner->set_param_nat(P_DRIVE, 32);
    runner->set_param_nat(P_FOLD, 2); // "None": no foldback of the loud third stage
    const Signal y = run_mono(*runner, make_sine(100, fs, 22050, 1.0));
    double peak = 0;
    for (size_t i = 11025; i < y.size(); ++i)
    {
        peak = std::max(peak, double(std::abs(y[i])));
    }
    EXPECT_NEAR(peak, 1.1227 * 0.25, 0.005);
}

TEST(Squeezer, LatencyAtCommonRates)
{
    for (const double fs : { 44100.0, 48000.0, 96000.0 })
    {
        auto runner = make_runner("lpfs", fs);
        ASSERT_NE(runner, nullptr);
        EXPECT_EQ(runner->reset(fs), 4) << fs;
    }
}

TEST(Squeezer, ColourZeroFeedsBackPlainly)
{
    for (int fold = 0; fold < 3; ++fold)
    {
        auto runner = make_runner("lpfs", 44100);
        runner->set_param_nat(P_COLOR, 0);
        runner->set_param_nat(P_RESO, 1);
        runner->set_param_nat(P_DRIVE, 32);
        runner->set_param_nat(P_FOLD, fold);
        const Signal y = run_mono(*runner, make_noise(20000, 3, 1.0f));
        double energy = 0;
        for (const float v : y)
        {
            ASSERT_TRUE(std::isfinite(v)) << "fold " << fold;
            energy += double(v) * v;
        }
        EXPECT_GT(energy, 1.0) << "fold " << fold;
    }
}

// Stereo runs both channels' filters in one pass; each channel must equal its own mono run, for
// every fold, with and without quantised feedback.
TEST(Squeezer, StereoChannelsEqualTheirMonoRuns)
{
    const double fs = 44100;
    const Signal l = make_noise(3000, 31, 0.9f);
    const Signal r = make_noise(3000, 32, 0.2f);
    for (int fold = 0; fold < 3; ++fold)
    {
        for (const double color : { 0.0, 0.3, 1.0 })
        {
            auto setup = [&](mfx::pi::AlgoRunner& runner)
            {
                runner.set_param_nat(P_FREQ, 900);
                runner.set_param_nat(P_RESO, 0.9);
                runner.set_param_nat(P_COLOR, color);
                runner.set_param_nat(P_DRIVE, 8);
                runner.set_param_nat(P_FOLD, fold);
            };
            auto stereo = make_runner("lpfs", fs);
            setup(*stereo);
            const Stereo out = run(*stereo, l, r);
            for (int side = 0; side < 2; ++side)
            {
                auto mono = make_runner("lpfs", fs);
                setup(*mono);
                const Signal& x = (side == 0) ? l : r;
                Signal y(x.size());
                float* dst[1] = { y.data() };
                const float* src[1] = { x.data() };
                mono->process(dst, 1, src, 1, int(x.size()));
                EXPECT_EQ(y, (side == 0) ? out._l : out._r)
                    << "fold " << fold << ", colour " << color << ", side " << side;
            }
        }
    }
}

} // namespace
