// Frequency shifter: sines moved by the set amount with the mirror image rejected, the high-pass
// that follows downward shifts, the reported latency, and an oscillator that runs on unchanged
// across blocks of any length.
#include "algo_test_tools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace
{

using namespace algo_test;

constexpr double fs = 44100;

TEST(FreqShifter, MovesASineAndRejectsItsImage)
{
    struct Case
    {
        double _shift;
        double _in;
        double _gain; // expected level at _in + _shift
    };
    const Case cases[] = {
        { 0, 1000, 1 }, { 100, 1000, 1 }, { -100, 1000, 1 }, { 2500, 3000, 1 }, { -700, 5000, 1 }, { 40, 220, 1 },
    };
    for (const auto& c : cases)
    {
        auto runner = make_runner("freqshift1", fs);
        ASSERT_NE(runner, nullptr);
        runner->set_param_nat(0, c._shift);
        const int beg = int(fs) / 4;
        const int len = beg + int(fs);
        const Signal y = run_mono(*runner, make_sine(c._in, fs, len, 0.5));
        const double wanted = std::abs(probe(y, c._in + c._shift, fs, beg, len)) / 0.5;
        EXPECT_NEAR(wanted, c._gain, 0.01) << c._shift << " Hz on " << c._in;
        if (c._shift != 0)
        {
            const double image = std::abs(probe(y, c._in - c._shift, fs, beg, len)) / 0.5;
            EXPECT_LT(to_db(image), -45) << c._shift << " Hz on " << c._in;
            const double orig = std::abs(probe(y, c._in, fs, beg, len)) / 0.5;
            EXPECT_LT(to_db(orig), -45) << c._shift << " Hz on " << c._in;
        }
    }
}

// Shifting down by more than the input frequency would fold it through 0 Hz; the high-pass at
// the shift frequency attenuates it by the Butterworth law instead.
TEST(FreqShifter, DownwardShiftHighPassesWhatWouldFold)
{
    for (const double shift : { -1500.0, -2500.0 })
    {
        auto runner = make_runner("freqshift1", fs);
        runner->set_param_nat(0, shift);
        const int beg = int(fs) / 4;
        const int len = beg + int(fs);
        const Signal y = run_mono(*runner, make_sine(1000, fs, len, 0.5));
        const double folded = std::abs(probe(y, -(1000 + shift), fs, beg, len)) / 0.5;
        const double r = std::pow(std::tan(std::numbers::pi * 1000 / fs) / std::tan(std::numbers::pi * -shift / fs), 2);
        EXPECT_NEAR(to_db(folded), to_db(r / std::sqrt(1 + r * r)), 0.1) << shift;
    }
}

TEST(FreqShifter, LatencyOfTheNetworkAtEachRate)
{
    for (const auto& [rate, lat] : { std::pair { 44100.0, 15 }, std::pair { 48000.0, 16 } })
    {
        auto runner = make_runner("freqshift1", rate);
        ASSERT_NE(runner, nullptr);
        EXPECT_EQ(runner->reset(rate), lat) << rate;
    }
    // The reported figure is the group delay of a 1 kHz tone through the effect at 0 Hz shift.
    auto runner = make_runner("freqshift1", fs);
    const int len = int(fs) / 2;
    double phase[2] = {};
    for (int k = 0; k < 2; ++k)
    {
        const double f = 990 + 20 * k;
        runner->req_reset_evt(true, true);
        const Signal x = make_sine(f, fs, len, 0.5);
        const Signal y = run_mono(*runner, x);
        phase[k] = std::arg(probe(y, f, fs, len / 2, len) / probe(x, f, fs, len / 2, len));
    }
    const double gd = -std::remainder(phase[1] - phase[0], 2 * std::numbers::pi) / (2 * std::numbers::pi * 20 / fs);
    EXPECT_NEAR(gd, 15, 0.5);
}

// At 16 kHz a 2500 Hz shift would pass fs/8, where the four-sample rotation degenerates: the
// shift is held just below 2000 Hz.
TEST(FreqShifter, ShiftHeldBelowAnEighthOfLowRates)
{
    const double rate = 16000;
    auto runner = make_runner("freqshift1", rate);
    runner->set_param_nat(0, 2500);
    const int beg = int(rate) / 4;
    const int len = beg + int(rate);
    const Signal y = run_mono(*runner, make_sine(500, rate, len, 0.5));
    for (const float v : y)
    {
        ASSERT_TRUE(std::isfinite(v));
    }
    EXPECT_NEAR(std::abs(probe(y, 500 + 1980, rate, beg, len)) / 0.5, 1, 0.02);
}

// Odd block lengths cut the four-sample oscillator mid-group: the output must match a run in
// whole blocks.
TEST(FreqShifter, OscillatorContinuesAcrossOddBlocks)
{
    const int len = 20000;
    const Signal x = make_noise(len, 5, 0.5f);
    for (const double shift : { 333.3, -1234.5, 2500.0 })
    {
        auto ref = make_runner("freqshift1", fs);
        auto odd = make_runner("freqshift1", fs);
        ref->set_param_nat(0, shift);
        odd->set_param_nat(0, shift);
        Signal y_ref(len), y_odd(len);
        const float* src[1] = { x.data() };
        float* dst_ref[1] = { y_ref.data() };
        ref->process(dst_ref, 1, src, 1, len);
        const int sizes[] = { 1, 3, 5, 7, 2, 13, 63, 6, 17 };
        int pos = 0;
        for (int k = 0; pos < len; ++k)
        {
            const int n = std::min(sizes[k % 9], len - pos);
            const float* s[1] = { x.data() + pos };
            float* d[1] = { y_odd.data() + pos };
            odd->process_block(d, 1, s, 1, n);
            pos += n;
        }
        double err = 0;
        for (int i = 0; i < len; ++i)
        {
            err = std::max(err, double(std::abs(y_ref[size_t(i)] - y_odd[size_t(i)])));
        }
        EXPECT_LT(err, 1e-4) << shift;
    }
}

} // namespace
