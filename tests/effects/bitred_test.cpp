// The bit and sample-rate reducer against formulas written out here in double precision: the
// sixteen math shapers, word-length reduction, sample hold, the DC stage, level and mix.
#include "Turnix_FX_BitRed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace
{

double clip(double y)
{
    return y < -1.0 ? -1.0 : (y > 1.0 ? 1.0 : y);
}

// The shapers as plain functions of x.
const std::vector<std::function<double(double)>> shapers = {
    [](double x) { return x; },
    [](double x) { return clip(2 * x * std::sin(2 * 3.141592 * x)); },
    [](double x) { return clip(2 * std::pow(std::sin(3.1415892 * x), 3)); },
    [](double x) { return clip(0.8 * std::sin(std::exp(10 * x))); },
    [](double x) { return clip(std::cos(std::pow(x + 1.095, 5))); },
    [](double x) { return clip(std::sin(2 * x * std::cos(x * x * x))); },
    [](double x) { return clip(std::cos(std::sin(40 * x))); },
    [](double x) { return clip(0.6 * std::atan2(x, 0.02)); },
    [](double x) { return clip(std::log(1 / (100 * x * x + 0.01)) / 3); },
    [](double x) { return clip(2 * std::sin(2 * x * x + x * std::sin(100 * x))); },
    [](double x) { return std::min(std::sqrt(std::fabs(std::sin(2 * M_PI * x))), 1.0); },
    [](double x) { return clip(std::cos(std::sin(100 * x))); },
    [](double x) { return x > 0 ? clip(std::sin(std::sqrt(x))) : clip(-std::sin(std::sqrt(-x))); },
    [](double x) { return x >= 0 ? clip(x - 0.1) : clip(x + 0.1); },
    [](double x)
    {
        auto f = [](double y) { return y > 0 ? std::sin(std::sqrt(8 * y)) : -std::sin(std::sqrt(2.0002 * -y)); };
        return 0.25 * clip(f(f(f(f(f(x))))));
    },
    [](double x)
    {
        const double a = x >= 0 ? x - 0.1 : x + 0.1;
        return clip(2 * a * a * a + a * std::sin(200 * a * a) + 0.1 * std::sin(100 * a * a * a * a));
    },
    [](double x) { return clip(2 * x * x - 1); },
};

// A reducer with every stage neutral: Bit 1, Sample 1, WS as given, Level 1, fully wet, on.
struct Reducer
{
    explicit Reducer(double rate = 44100.0)
        : fx(rate)
    {
        // Past the 200-sample fade-in, on silence.
        for (int b = 0; b < 4; ++b)
        {
            float l[64] = {}, r[64] = {};
            run(l, r, 64);
        }
    }
    void run(float* l, float* r, int n, float bit = 1.0f, float sample = 1.0f, int mode = 0, float level = 1.0f,
             float mix = 1.0f, bool on = true)
    {
        fx.process(l, r, bit, sample, mode, &level, 0, 0.5f, true, true, true, false, false, &mix, 0, on, n);
    }
    Turnix_FX_BitRed fx;
};

} // namespace

TEST(BitReducer, MathModesMatchTheirFormulas)
{
    for (int mode = 1; mode <= 16; ++mode)
    {
        // Sweep -1..1, avoiding the steepest spots where float and double inputs part ways.
        std::vector<float> x(401);
        for (int i = 0; i < 401; ++i)
            x[static_cast<size_t>(i)] = -1.0f + 0.005f * static_cast<float>(i) + 0.0001f;
        std::vector<float> y = x;
        Turnix_FX_BitRed::Process_Math(y.data(), mode, 401);
        // Modes with steep inner functions lose precision in float; the rest must match closely.
        const double tol = (mode == 3 || mode == 4 || mode == 9 || mode == 11 || mode == 15 || mode == 6) ? 2e-2 : 2e-4;
        int misses = 0;
        for (size_t i = 0; i < x.size(); ++i)
        {
            const double want = shapers[static_cast<size_t>(mode)](static_cast<double>(x[i]));
            if (std::fabs(want - y[i]) > tol)
                ++misses;
        }
        // Steep modes may disagree at a few points where a float rounding flips a fast oscillation.
        EXPECT_LE(misses, (tol > 1e-3 ? 40 : 0)) << "mode " << mode;
    }
    // Mode 13 at 0.05 gives -0.05, at 0 gives -0.1; modes outside 1..16 do nothing.
    float a[3] = { 0.05f, 0.0f, 0.3f };
    Turnix_FX_BitRed::Process_Math(a, 13, 2);
    EXPECT_NEAR(a[0], -0.05f, 1e-7);
    EXPECT_NEAR(a[1], -0.1f, 1e-7);
    float b[1] = { 0.3f };
    Turnix_FX_BitRed::Process_Math(b, 17, 1);
    Turnix_FX_BitRed::Process_Math(b, 0, 1);
    EXPECT_EQ(b[0], 0.3f);
}

TEST(BitReducer, WordLengthQuantisesToTheStepOfTheSetting)
{
    // Each tenth of Bit adds 1.6 bits: the step is 2^(0.9 - 16b), so b = 0.5 keeps about 8 bits of a
    // full-scale swing and b = 0 leaves two levels. A ramp across +-0.9 that moves less than a step per
    // sample must come out as a mid-rise staircase: levels at odd multiples of half a step (none at
    // zero), neighbours one step apart, no level skipped, every output within a step and a half of its
    // input, and 0 kept as 0. Once the step is below 1 the stair lies under a positive input (and over
    // a negative one): the reduction never adds level.
    for (float bit : { 0.0f, 0.2f, 0.5f, 0.9f })
    {
        const double step = std::exp2(0.9 - 16.0 * bit);
        Reducer r;
        const int blocks = 1000;
        std::vector<float> in, out;
        for (int b = 0; b < blocks; ++b)
        {
            float l[64], rr[64];
            for (int i = 0; i < 64; ++i)
                l[i] = rr[i] = -0.9f + 1.8f * static_cast<float>(b * 64 + i) / static_cast<float>(blocks * 64 - 1);
            in.insert(in.end(), l, l + 64);
            r.run(l, rr, 64, bit);
            out.insert(out.end(), l, l + 64);
        }
        const double half = step / 2;
        std::vector<double> levels;
        for (size_t i = 0; i < in.size(); ++i)
        {
            const double x = in[i], y = out[i];
            const double odd = y / half;
            EXPECT_NEAR(odd, 2 * std::floor(odd / 2) + 1, 1e-2) << "b " << bit << " i " << i << " y " << y;
            EXPECT_LT(std::fabs(x - y), 1.5 * step * (1 + 1e-3)) << "b " << bit << " x " << x << " y " << y;
            if (step < 1.0)
            {
                EXPECT_GE(x > 0 ? x - y : y - x, -1e-6) << "b " << bit << " x " << x << " y " << y;
            }
            if (levels.empty() || levels.back() != y)
                levels.push_back(y);
        }
        std::sort(levels.begin(), levels.end());
        levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
        ASSERT_GE(levels.size(), 2u) << bit;
        for (size_t k = 1; k < levels.size(); ++k)
            EXPECT_NEAR(levels[k] - levels[k - 1], step, step * 1e-2) << "b " << bit << " level " << k;
        // The staircase spans the ramp to within a step and a half at each end.
        EXPECT_LE(levels.front(), -0.9 + 1.5 * step) << bit;
        EXPECT_GE(levels.back(), 0.9 - 1.5 * step) << bit;

        float zero[64] = {}, zr[64] = {};
        r.run(zero, zr, 64, bit);
        for (float z : zero)
            EXPECT_EQ(z, 0.0f) << bit;
    }
}

TEST(BitReducer, SampleHoldKeepsEachValueForTheHoldPeriodPlusTwo)
{
    // Rate 44.1 kHz: r = 0.5 gives P = 20 (values last 22 samples); r = 0 gives P = 630 (632); near 1
    // every fourth sample is taken.
    struct Case
    {
        float r;
        int run;
    };
    for (Case c : { Case { 0.5f, 22 }, Case { 0.0f, 632 }, Case { 0.9f, 5 }, Case { 0.999f, 4 } })
    {
        Reducer red;
        const int total = 64 * 40;
        std::vector<float> out;
        long clock = 0;
        for (int b = 0; b < total / 64; ++b)
        {
            float l[64], r[64];
            for (int i = 0; i < 64; ++i, ++clock)
                l[i] = r[i] = 0.01f + 1e-5f * static_cast<float>(clock); // every input differs
            red.run(l, r, 64, 1.0f, c.r);
            out.insert(out.end(), l, l + 64);
        }
        // Lengths of the runs of equal values after the first change.
        std::vector<int> runs;
        int len = 1;
        for (size_t i = 1; i < out.size(); ++i)
        {
            if (out[i] == out[i - 1])
                ++len;
            else
            {
                runs.push_back(len);
                len = 1;
            }
        }
        ASSERT_GE(runs.size(), 2u) << c.r;
        for (size_t k = 1; k < runs.size(); ++k)
            EXPECT_EQ(runs[k], c.run) << "r " << c.r;
        // The taken value is the input at the moment of taking.
        EXPECT_NEAR(out[out.size() - static_cast<size_t>(len)],
                    0.01f + 1e-5f * static_cast<float>(out.size() - static_cast<size_t>(len)), 1e-6);
    }
}

TEST(BitReducer, LevelAndMixFollowTheDryWetLaw)
{
    // Defaults of the catalogue but neutral shaping stages: level 0.1, mix 0.1: out = 0.2 x 0.1 x in + 1 x in.
    Reducer r;
    float l[64], rr[64], in[64];
    for (int i = 0; i < 64; ++i)
        in[i] = l[i] = rr[i] = 0.5f * std::sin(0.2f * static_cast<float>(i));
    for (int b = 0; b < 5; ++b) // past the 200-sample fade-in
    {
        std::copy(in, in + 64, l);
        std::copy(in, in + 64, rr);
        r.run(l, rr, 64, 1.0f, 1.0f, 0, 0.1f, 0.1f);
    }
    for (int i = 0; i < 64; ++i)
        EXPECT_NEAR(l[i], in[i] * (0.2f * 0.1f + 1.0f), 1e-6);
    // Off: fades out over 200 samples, then passes the block untouched.
    for (int b = 0; b < 4; ++b)
    {
        std::copy(in, in + 64, l);
        r.run(l, rr, 64, 1.0f, 1.0f, 0, 0.1f, 0.1f, false);
    }
    EXPECT_FALSE(r.fx.is_active());
    std::copy(in, in + 64, l);
    r.run(l, rr, 64, 0.0f, 0.0f, 16, 0.1f, 0.1f, false);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(l[i], in[i]);
}

TEST(BitReducer, DcStageOffsetsClipsAndGlides)
{
    Turnix_FX_BitRed fx(44100.0);
    const float one = 1.0f;
    float l[64], r[64];
    // DCOffset 1 -> target +1; the offset glides from 0.5 by 4/rate per sample.
    for (int i = 0; i < 64; ++i)
        l[i] = r[i] = 0.2f;
    fx.process(l, r, 1.0f, 1.0f, 0, &one, 0, 1.0f, false, false, false, true, false, &one, 0, false, 64);
    const float step = 4.0f / 44100.0f;
    EXPECT_NEAR(l[0], 0.7f, 1e-6);
    EXPECT_NEAR(l[10], 0.7f + 10 * step, 1e-5);
    EXPECT_NEAR(fx.dc_offset, 0.5f + 64 * step, 1e-5);
    // Only the DC stage ran, and it holds the fade level at 1 whatever "On" says.
    EXPECT_EQ(fx.fade_level, 1.0f);
    // Auto DC: clip(clip(x + o) - o), no lasting offset below the clip point.
    fx.dc_offset = 0.5f;
    for (int i = 0; i < 64; ++i)
        l[i] = r[i] = (i % 2) ? 0.8f : -0.3f;
    fx.process(l, r, 1.0f, 1.0f, 0, &one, 0, 0.75f, false, false, false, true, true, &one, 0, false, 64);
    EXPECT_NEAR(l[1], 1.0f - 0.5f, 1e-6); // 0.8 + 0.5 clipped to 1, minus 0.5
    EXPECT_NEAR(l[2], -0.3f, 1e-4);
    // A silent block without auto DC glides towards 0, not to the setting.
    fx.dc_offset = 0.5f;
    std::fill(l, l + 64, 0.0f);
    std::fill(r, r + 64, 0.0f);
    fx.process(l, r, 1.0f, 1.0f, 0, &one, 0, 1.0f, false, false, false, true, false, &one, 0, false, 64);
    EXPECT_NEAR(fx.dc_offset, 0.5f - 64 * step, 1e-5);
}

TEST(BitReducer, FiniteForLoudAndBrokenInput)
{
    const float inputs[] = { 1e30f, -1e30f, 3e5f, -7e4f, INFINITY, -INFINITY, NAN, 1e-40f };
    for (int mode = 0; mode <= 16; ++mode)
    {
        Reducer r;
        for (int b = 0; b < 4; ++b)
        {
            float l[64], rr[64];
            for (int i = 0; i < 64; ++i)
                l[i] = rr[i] = inputs[(i + b) % 8] * (i % 2 ? 1.0f : -1.0f);
            r.run(l, rr, 64, 0.3f, 0.4f, mode, 0.8f, 1.0f);
            for (int i = 0; i < 64; ++i)
            {
                // Mode 0 passes a broken sample on; every shaper turns it into a finite value.
                if (mode != 0)
                {
                    EXPECT_TRUE(std::isfinite(l[i])) << "mode " << mode << " sample " << i;
                }
            }
        }
    }
}
