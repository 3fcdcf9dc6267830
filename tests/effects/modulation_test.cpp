// Flanger/chorus and phaser on rendered sines against their transfer functions computed here: the
// comb of the flanger (input plus a copy delayed 0.5 to 2.5 ms) and the six-stage all-pass sum of the
// phaser, their notches moving with Position, feedback signs and the left/right offset.
#include "Turnix_FX_Flanger.h"
#include "Turnix_FX_Phaser.h"
#include "tone_probe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>
#include <numbers>

using effect_test::tone_gain;

namespace
{

constexpr double kRate = 48000.0;

struct FlangerRig
{
    FlangerRig()
        : fx(kRate)
    {
    }
    void block(float* l, float* r, int n)
    {
        fx.process(l, r, &position, 0, &feedback, 0, polarity, &lr, 0, &mix, 0, true, n);
    }
    Turnix_FX_Flanger fx;
    float position = 0.2f, feedback = 0.0f, polarity = 1.0f, lr = 0.5f, mix = 0.5f;
};

struct PhaserRig
{
    PhaserRig()
        : fx(kRate)
    {
    }
    void block(float* l, float* r, int n) { fx.process(l, r, &position, 0, &feedback, 0, &lr, 0, &mix, 0, true, n); }
    Turnix_FX_Phaser fx;
    float position = 0.2f, feedback = 0.0f, lr = 0.5f, mix = 1.0f;
};

// The phaser's response: six first-order all-passes (-a + z^-1) / (1 - a z^-1), the chain fed back
// one sample late with gain g, and the chain output added to the input at mix m.
double phaser_gain(double position, double g, double m, double freq)
{
    const double lo = 50.0 / (kRate / 2), hi = 5000.0 / (kRate / 2);
    const double w = lo + (hi - lo) * position;
    const double a = (1 - w) / (1 + w);
    const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * freq / kRate);
    const std::complex<double> h = (-a + z1) / (1.0 - a * z1);
    const std::complex<double> h6 = std::pow(h, 6);
    const std::complex<double> chain = h6 / (1.0 - g * z1 * h6);
    return std::abs(1.0 + m * chain);
}

// The flanger at mix 1/2: half the input plus half the input delayed by D samples.
double flanger_gain(double delay, double freq)
{
    return std::abs(0.5 + 0.5 * std::polar(1.0, -2.0 * std::numbers::pi * freq * delay / kRate));
}

} // namespace

TEST(Flanger, CombResponseAndNotchFollowPosition)
{
    for (float p : { 0.2f, 0.7f })
    {
        const double d = 0.0005 * kRate + (0.0025 - 0.0005) * kRate * p + 1.0;
        const double notch = kRate / (2.0 * d);
        for (double f : { notch, 2.0 * notch, 0.5 * notch, 3.0 * notch, 1.3 * notch })
        {
            FlangerRig rig;
            rig.position = p;
            const double got = tone_gain([&](float* l, float* r, int n) { rig.block(l, r, n); }, kRate, f);
            // The ramped mix stops within 1e-4 of 1/2, and Hermite reads lose a little at the top.
            EXPECT_NEAR(got, flanger_gain(d, f), 0.01) << "p " << p << " f " << f;
        }
    }
}

TEST(Flanger, FeedbackAndInversionOnAnImpulse)
{
    struct Case
    {
        float polarity;
        float g;
    };
    for (Case c : { Case { 1.0f, 0.5f }, Case { -1.0f, 0.5f }, Case { -1.0f, 0.95f }, Case { 1.0f, 3.0f } })
    {
        FlangerRig rig;
        rig.position = 0.5f; // 24 + 96 x 0.5 + 1 = 73 samples at 48 kHz, no fraction
        rig.mix = 1.0f;
        rig.feedback = c.g;
        rig.polarity = c.polarity;
        std::vector<float> out;
        for (int b = 0; b < 200; ++b) // the mix climbs to 1 in 10,000 samples
        {
            float l[64] = {}, r[64] = {};
            if (b == 180)
                l[0] = r[0] = 1.0f;
            rig.block(l, r, 64);
            if (b >= 180)
                out.insert(out.end(), l, l + 64);
        }
        // The feedback sample re-enters the line one sample after it was read: echo k comes at
        // 73 k + k - 1 with s^k g^(k-1), g limited to 0.95. The mix has climbed to within 1e-4 of 1.
        const double g = std::min(c.g, 0.95f);
        for (int k = 1; k <= 4; ++k)
            EXPECT_NEAR(out[static_cast<size_t>(74 * k - 1)], std::pow(c.polarity, k) * std::pow(g, k - 1), 2e-4)
                << "echo " << k;
        EXPECT_NEAR(out[0], 0.0f, 1e-4);
        EXPECT_NEAR(out[74], 0.0f, 1e-5);
    }
}

TEST(Phaser, ResponseMatchesTheAllPassSum)
{
    struct Case
    {
        float position, feedback;
    };
    for (Case c : { Case { 0.0f, 0.0f }, Case { 0.2f, 0.0f }, Case { 0.6f, 0.0f }, Case { 0.2f, 0.5f } })
    {
        for (double f : { 60.0, 200.0, 440.0, 1000.0, 2500.0, 7000.0 })
        {
            PhaserRig rig;
            rig.position = c.position;
            rig.feedback = c.feedback;
            const double got = tone_gain([&](float* l, float* r, int n) { rig.block(l, r, n); }, kRate, f);
            EXPECT_NEAR(got, phaser_gain(c.position, c.feedback, 1.0, f), 0.01)
                << "p " << c.position << " g " << c.feedback << " f " << f;
        }
    }
}

TEST(Phaser, NotchSweepsWithPositionAndTheOffsetSplitsTheChannels)
{
    // The deepest point of the analytic response moves up with Position; the rendered one follows.
    double last_notch = 0.0;
    for (float p : { 0.05f, 0.3f, 0.8f })
    {
        double best_f = 0.0, best = 1e9;
        for (double f = 40.0; f < 12000.0; f *= 1.02)
        {
            const double g = phaser_gain(p, 0.0, 1.0, f);
            if (g < best)
            {
                best = g;
                best_f = f;
            }
        }
        EXPECT_GT(best_f, last_notch);
        last_notch = best_f;
        PhaserRig rig;
        rig.position = p;
        EXPECT_LT(tone_gain([&](float* l, float* r, int n) { rig.block(l, r, n); }, kRate, best_f), 0.05) << p;
    }
    // L/R 0: the left channel sits half a range higher, the right half a range lower (clamped at 0).
    PhaserRig rig;
    rig.position = 0.3f;
    rig.lr = 0.0f;
    double cr = 0.0, sr = 0.0, cl = 0.0, sl = 0.0;
    const double f = 900.0;
    long clock = 0;
    for (int b = 0; b < 400; ++b)
    {
        float l[64], r[64];
        for (int i = 0; i < 64; ++i)
            l[i] = r[i] =
                static_cast<float>(std::sin(2.0 * std::numbers::pi * f * static_cast<double>(clock + i) / kRate));
        rig.block(l, r, 64);
        for (int i = 0; i < 64; ++i, ++clock)
            if (b >= 200)
            {
                const double ph = 2.0 * std::numbers::pi * f * static_cast<double>(clock) / kRate;
                cl += l[i] * std::cos(ph);
                sl += l[i] * std::sin(ph);
                cr += r[i] * std::cos(ph);
                sr += r[i] * std::sin(ph);
            }
    }
    const double m = 200.0 * 64.0;
    EXPECT_NEAR(2.0 * std::hypot(cl, sl) / m, phaser_gain(0.8, 0.0, 1.0, f), 0.01);
    EXPECT_NEAR(2.0 * std::hypot(cr, sr) / m, phaser_gain(0.0, 0.0, 1.0, f), 0.01);
}

TEST(ModulationEffects, FiniteOnLoudAndBrokenInput)
{
    FlangerRig fl;
    PhaserRig ph;
    fl.feedback = 1.0f;
    ph.feedback = 1.0f;
    for (int b = 0; b < 2000; ++b)
    {
        float l[64], r[64];
        for (int i = 0; i < 64; ++i)
            l[i] = r[i] = (i % 7 == 0) ? 1e30f : (b == 3 && i == 5 ? NAN : 1e4f * std::sin(0.3f * i));
        fl.position = static_cast<float>(b % 11) / 10.0f;
        fl.block(l, r, 64);
        for (int i = 0; i < 64; ++i)
            l[i] = r[i] = (i % 7 == 0) ? -1e30f : (b == 3 && i == 5 ? INFINITY : 1e4f * std::sin(0.3f * i));
        ph.block(l, r, 64);
    }
    float l[64], r[64];
    for (int i = 0; i < 64; ++i)
        l[i] = r[i] = 0.1f;
    fl.block(l, r, 64);
    for (float v : l)
        EXPECT_TRUE(std::isfinite(v));
    for (int i = 0; i < 64; ++i)
        l[i] = r[i] = 0.1f;
    ph.block(l, r, 64);
    for (float v : l)
        EXPECT_TRUE(std::isfinite(v));
}
