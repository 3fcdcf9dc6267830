// The filter effect on rendered sines: the state-variable types against the bilinear transform of
// their analogue prototypes (also at host rates below 40 kHz, where the top of the cutoff range is
// held below the Nyquist frequency), the type index, transposition, resonance, the ladder types
// against the ladder run directly with the documented inputs, the vowel types, the all-pass stage's
// place and gate, and the dry gate.
#include "RZ_MoogLpf.h"
#include "Turnix_FX_Filter.h"
#include "common/AlgoRegistry.h"
#include "tone_probe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>
#include <numbers>

using effect_test::tone_gain;

namespace
{

// The values are the indices that type_from_value returns, so they must keep their numbers. LP4 is
// 3, and the indices from there to 12 that the tests use without a name are written as plain
// numbers.
enum Type
{
    LPF,
    BPF,
    HPF,
    LP4,
    HP2 = 8,
    VW1 = 13,
    VW2 = 14
};

// Holds one filter and its parameters as single floats that stay constant over a block. A test
// changes a member between blocks and the next block() call passes the new value on. The filter
// keeps its state from call to call, so signals sent through the same rig follow one another.
struct FilterRig
{
    explicit FilterRig(double rate = 48000.0)
        : fx(rate)
    {
        fx.set_Samplerate(rate);
    }
    void block(float* l, float* r, int n)
    {
        fx.filter(l, r, &cutoff, 0, reso, type, &transp, 0, false, 0.0f, &apf_gain, 0, &apf_slew, 0, apf_pre, &apf_dw,
                  0, &dry_wet, 0, on, n);
    }
    double gain(double f, double rate = 48000.0)
    {
        return tone_gain([&](float* l, float* r, int n) { block(l, r, n); }, rate, f, 4096, 8192);
    }
    Turnix_FX_Filter fx;
    float cutoff = 0.5f, reso = 0.0f, transp = 0.5f, apf_gain = 0.5f, apf_slew = 0.5f, apf_dw = 0.0f, dry_wet = 1.0f;
    int type = LPF;
    bool apf_pre = false, on = true;
};

// The prototypes 1, s and s^2 over s^2 + s/Q + 1, through the bilinear transform prewarped at fc.
double svf_gain(int type, double fc, double q, double f, double rate)
{
    // Both tangents warp the frequency the same way, so f = fc gives exactly s = j. Then s * s + 1
    // vanishes and all three types have gain q there: 0.25 without resonance, 22 at full
    // resonance. Both f and fc must lie below half the rate, where the tangent changes sign.
    const std::complex<double> s(0.0, std::tan(std::numbers::pi * f / rate) / std::tan(std::numbers::pi * fc / rate));
    const std::complex<double> d = s * s + s / q + 1.0;
    // Any type other than LPF and BPF is treated as the high-pass, so callers pass only the three
    // state-variable types.
    const std::complex<double> num = type == LPF ? 1.0 : (type == BPF ? s : s * s);
    return std::abs(num / d);
}

double cutoff_hz(double norm)
{
    // Ten octaves from 20 Hz: 0 gives 20 Hz, 0.5 gives 640 Hz and 1 gives 20480 Hz.
    return 20.0 * std::pow(1024.0, norm);
}

} // namespace

TEST(Filter, TypeIndexFromItsValue)
{
    struct Case
    {
        float v;
        int type;
    };
    // The index is the value times 14, rounded and held to 0 to 14: 0.036 gives 0.504 and so 1,
    // 0.96 gives 13.44 and so 13, while -1 and 3 land on the ends.
    for (Case c : { Case { 0.0f, 0 }, Case { -1.0f, 0 }, Case { 0.036f, 1 }, Case { 0.5f, 7 }, Case { 0.96f, 13 },
                    Case { 1.0f, 14 }, Case { 3.0f, 14 } })
        EXPECT_EQ(Turnix_FX_Filter::type_from_value(c.v), c.type) << c.v;
}

TEST(Filter, StateVariableTypesMatchTheirPrototypes)
{
    struct Case
    {
        int type;
        float cutoff, reso;
    };
    for (Case c : { Case { LPF, 0.5f, 0.0f }, Case { LPF, 0.7f, 0.5f }, Case { BPF, 0.6f, 0.3f },
                    Case { HPF, 0.4f, 0.0f }, Case { HPF, 0.55f, 1.0f } })
    {
        const double fc = cutoff_hz(c.cutoff);
        // The square root makes Q rise fast at the low end: a resonance of 0 gives 0.25, 0.3 about
        // 12.2, 0.5 about 15.6 and 1 gives 22.
        const double q = std::clamp(0.25 + 21.75 * std::sqrt(c.reso), 0.25, 22.0);
        for (double f : { 0.25 * fc, 0.8 * fc, fc, 1.3 * fc, 4.0 * fc })
        {
            if (f > 20000.0)
                continue;
            // A new filter for each tone, so the ringing of one tone at high Q cannot leak into
            // the next measurement.
            FilterRig rig;
            rig.type = c.type;
            rig.cutoff = c.cutoff;
            rig.reso = c.reso;
            const double want = svf_gain(c.type, fc, q, f, 48000.0);
            // The tolerance is 1 % of gains above 1 and a flat 0.01 below, so deep stop-band
            // values are not held to a relative error.
            EXPECT_NEAR(rig.gain(f), want, 0.01 * std::max(want, 1.0)) << "type " << c.type << " f " << f;
        }
    }
}

TEST(Filter, StableAtLowHostRatesWithTheCutoffFullyOpen)
{
    for (double rate : { 22050.0, 32000.0, 44100.0 })
    {
        // The limit bites at the two lower rates, giving 10804.5 Hz and 15680 Hz; at 44.1 kHz it
        // would be 21609 Hz, so the full 20480 Hz applies.
        const double fc = std::min(20480.0, 0.49 * rate);
        for (int type : { LPF, BPF, HPF })
        {
            FilterRig rig(rate);
            rig.type = type;
            rig.cutoff = 1.0f;
            rig.reso = 1.0f;
            for (double f : { 1000.0, 0.4 * rate })
            {
                const double want = svf_gain(type, fc, 22.0, f, rate);
                EXPECT_NEAR(rig.gain(f, rate), want, 0.01 * std::max(want, 1.0)) << rate << " type " << type;
            }
            // White noise at full level stays bounded.
            uint32_t seed = 3;
            float peak = 0.0f;
            for (int b = 0; b < 2000; ++b)
            {
                float l[64], r[64];
                for (int i = 0; i < 64; ++i)
                {
                    // The unsigned product wraps, which is well defined, and the fixed seed
                    // repeats the same noise in each run. The upper 24 bits divided by 2^23, less
                    // 1, lie from -1 to just below 1.
                    seed = seed * 1664525u + 1013904223u;
                    l[i] = r[i] = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
                }
                rig.block(l, r, 64);
                // Both channels get the same input, so the left one is enough.
                for (float v : l)
                    peak = std::max(peak, std::fabs(v));
            }
            EXPECT_TRUE(std::isfinite(peak));
            EXPECT_LT(peak, 100.0f) << rate << " type " << type;
        }
    }
}

TEST(Filter, TranspositionScalesOrOpensTheCutoff)
{
    // 0.5 leaves it, 0 closes the filter to 20 Hz, 1 opens it fully; 0.25 halves the normalised cutoff.
    struct Case
    {
        float transp;
        double norm;
    };
    // The two halves follow different rules: 0.25 scales 0.6 to 0.3, but 0.75 already reaches 1.0,
    // where the same scaling would give only 0.9.
    for (Case c :
         { Case { 0.5f, 0.6 }, Case { 0.0f, 0.0 }, Case { 1.0f, 1.0 }, Case { 0.25f, 0.3 }, Case { 0.75f, 1.0 } })
    {
        FilterRig rig;
        rig.cutoff = 0.6f;
        rig.transp = c.transp;
        const double fc = std::min(cutoff_hz(c.norm), 0.49 * 48000.0);
        // 500 Hz lies above the lowered cutoffs (20 Hz and 160 Hz) and below the others (1280 Hz
        // and 20480 Hz), so each kind of shift shows in the gain.
        const double f = 500.0;
        EXPECT_NEAR(rig.gain(f), svf_gain(LPF, fc, 0.25, f, 48000.0), 0.01) << c.transp;
    }
}

TEST(Filter, LadderTypesRunTheLadderWithTheDocumentedInputs)
{
    const mfx::pi::AlgoEntry* e = mfx::pi::find_algo("moog1");
    // Stops the test here if the name is not registered, because e is dereferenced below.
    ASSERT_NE(e, nullptr);
    for (int type : { int(LP4), 5, int(HP2), 12 })
    {
        FilterRig rig;
        rig.type = type;
        rig.cutoff = 0.55f;
        rig.reso = 0.6f;
        rig.transp = 0.25f;
        RZ_MoogLpf ladder(e->_make, 10, 48000.0);
        // The resonance input is 0.3 for an effect resonance of 0.6. These locals are passed by
        // address, so they must live as long as the ladder is run.
        const float zero = 0.0f, one = 1.0f, dc = 0.3f, res = 0.3f, cut = 0.275f; // cutoff 0.55 x 2 x 0.25
        const RZ_Pair in[10] = { { &zero, 0 }, { &cut, 0 },  { &res, 0 },  { &dc, 0 },   { &zero, 0 },
                                 { &zero, 0 }, { &zero, 0 }, { &zero, 0 }, { &zero, 0 }, { &one, 0 } };
        long clock = 0;
        double worst = 0.0;
        for (int b = 0; b < 100; ++b)
        {
            float l[64], r[64], dl[64], dr[64];
            for (int i = 0; i < 64; ++i, ++clock)
            {
                l[i] = dl[i] = 0.3f * std::sin(0.05f * static_cast<float>(clock));
                // The right channel carries another frequency, so swapped or shared channels would
                // show up as a difference.
                r[i] = dr[i] = 0.3f * std::sin(0.13f * static_cast<float>(clock));
            }
            rig.block(l, r, 64);
            // The ladder counts its modes from 0, so types 3, 5, 8 and 12 become 0, 2, 5 and 9. It
            // works in place on its own copies of the input.
            ladder.filter_MoogLpf(dl, dr, type - 3, in, true, RZ_Pair { &one, 0 }, true, 64);
            // Past the effect's own 200-sample fade-in.
            for (int i = 0; i < 64 && b >= 4; ++i)
                worst = std::max(worst, static_cast<double>(std::fabs(l[i] - dl[i]) + std::fabs(r[i] - dr[i])));
        }
        EXPECT_LT(worst, 1e-6) << "type " << type;
    }
}

TEST(Filter, VowelTypesAreTheSameFilter)
{
    FilterRig a, b;
    a.type = VW1;
    b.type = VW2;
    double diff = 0.0, change = 0.0;
    long clock = 0;
    for (int k = 0; k < 200; ++k)
    {
        float l[64], r[64], l2[64], r2[64];
        for (int i = 0; i < 64; ++i, ++clock)
            l[i] = r[i] = l2[i] = r2[i] =
                0.4f * std::sin(0.07f * static_cast<float>(clock)) + 0.2f * std::sin(0.31f * static_cast<float>(clock));
        // Kept before the call, since block() overwrites the input with the output.
        const float in = l[10];
        a.cutoff = b.cutoff = static_cast<float>(k) / 200.0f; // the vowel moves
        a.block(l, r, 64);
        b.block(l2, r2, 64);
        for (int i = 0; i < 64; ++i)
        {
            ASSERT_TRUE(std::isfinite(l[i]));
            diff = std::max(diff, static_cast<double>(std::fabs(l[i] - l2[i])));
        }
        change = std::max(change, static_cast<double>(std::fabs(l[10] - in)));
    }
    // Exact equality is meant: both filters get the same samples and the same cutoffs from the
    // same starting state.
    EXPECT_EQ(diff, 0.0);
    // Without this, two filters that merely passed the input through would also agree.
    EXPECT_GT(change, 0.01);
}

TEST(Filter, AllPassStagePlaceGateAndTheDryGate)
{
    // Renders 60 blocks, 3840 samples of the left channel, through a new filter, so the renders
    // differ only by the three arguments.
    auto render = [](float apf_dw, bool pre, float dry_wet)
    {
        FilterRig rig;
        rig.cutoff = 0.45f;
        rig.apf_gain = 1.0f;
        rig.apf_dw = apf_dw;
        rig.apf_pre = pre;
        rig.dry_wet = dry_wet;
        std::vector<float> out;
        long clock = 0;
        for (int b = 0; b < 60; ++b)
        {
            float l[64], r[64];
            for (int i = 0; i < 64; ++i, ++clock)
                l[i] = r[i] = 0.9f * std::sin(0.02f * static_cast<float>(clock));
            rig.block(l, r, 64);
            out.insert(out.end(), l, l + 64);
        }
        return out;
    };
    auto differs = [](const std::vector<float>& a, const std::vector<float>& b)
    {
        // The largest absolute difference; b must be at least as long as a, which holds for
        // renders of equal length.
        double d = 0.0;
        for (size_t i = 0; i < a.size(); ++i)
            d = std::max(d, static_cast<double>(std::fabs(a[i] - b[i])));
        return d;
    };
    // The reference has the all-pass stage gated off and the main filter fully wet.
    const auto plain = render(0.0f, false, 1.0f);
    EXPECT_EQ(differs(plain, render(0.0f, true, 1.0f)), 0.0); // gated off whatever its place
    const auto post = render(1.0f, false, 1.0f), pre = render(1.0f, true, 1.0f);
    EXPECT_GT(differs(plain, post), 1e-3);
    EXPECT_GT(differs(post, pre), 1e-3); // a distortion before or after a filter sounds different
    // A block-constant dry/wet of 0 leaves the sound untouched.
    const auto gated = render(1.0f, true, 0.0f);
    long clock = 0;
    // The same expression and the same running clock as in render(), so the comparison can be
    // exact. It starts at the first sample, and the all-pass amount of 1 makes no difference
    // either.
    for (float v : gated)
        ASSERT_EQ(v, 0.9f * std::sin(0.02f * static_cast<float>(clock++)));
}
