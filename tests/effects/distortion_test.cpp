// The drawn-curve distortion on rendered blocks: the fold of the transfer (odd, folding past 1), the
// bend against known curve values, drive and strength, the 16-sample crossfade into a new curve and
// the wait of a curve that arrives during one, the shaping switch, the silent-block shortcut, less
// aliasing at 16 times the rate than in plain mode, the display curve handed to its generator, and
// the 16x oversampler against JUCE's.
#include "KALP_SHAPE_Store.h"
#include "Turnix_FX_Distortion.h"
#include "chain_fixture.h"
#include "fast_Bezier.h"
#include "mfx/dsp/iir/Oversampler16x.h"
#include "tone_probe.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <memory>
#include <vector>
#include <numbers>


namespace
{

std::unique_ptr<KALP_SHAPE_Store> make_curve(std::initializer_list<KALP_SHAPE_SEGMENT_Store> segments, float sp = 1.0f,
                                             float st = 0.0f)
{
    auto c = std::make_unique<KALP_SHAPE_Store>();
    for (const auto& s : segments)
        c->push_segment(new KALP_SHAPE_SEGMENT_Store(s));
    c->SP = sp;
    c->ST = st;
    return c;
}

const KALP_SHAPE_SEGMENT_Store diagonal { 0.0f, 0.0f, 0.5f, 0.5f, 1.0f, 1.0f };
const KALP_SHAPE_SEGMENT_Store full { 0.0f, 1.0f, 0.5f, 0.5f, 1.0f, 1.0f };

struct DistRig
{
    explicit DistRig(double rate = 44100.0)
        : fx(rate, &bezier)
    {
        curve = make_curve({ diagonal });
    }

    // One block of n samples holding `v` (both channels); returns the left output.
    std::vector<float> block(float v, int n = 64) { return block(std::vector<float>(static_cast<size_t>(n), v)); }

    std::vector<float> block(const std::vector<float>& in)
    {
        const int n = static_cast<int>(in.size());
        std::vector<float> l(in), r(in);
        KALP_SHAPE_Store* d =
            fx.filter(l.data(), r.data(), curve.get(), strength, x4, 1.0, &wet, 0, shaping, 0.5f, &mix, 0, on, n);
        if (d != nullptr)
        {
            ++displays;
            delete d;
        }
        return l;
    }

    // Past the fade-in and the first crossfade.
    void settle()
    {
        for (int b = 0; b < 5; ++b)
            block(0.2f);
    }

    fast_Bezier bezier;
    Turnix_FX_Distortion fx;
    std::unique_ptr<KALP_SHAPE_Store> curve;
    float strength = 1.0f, wet = 1.0f, mix = 1.0f;
    bool x4 = false, shaping = true, on = true;
    int displays = 0;
};

// The fold of an input driven by g through the diagonal: odd, mirrored at 1, sign flipped past 2,
// the curve read at its end beyond.
double folded_diagonal(double x, double g)
{
    const double u = g * x;
    double a = std::fabs(u);
    if (a > 4.0)
        a = 4.0 * (a / 4.0 - std::floor(a / 4.0));
    double sign = u < 0.0 ? -1.0 : 1.0;
    double t;
    if (a <= 1.0)
        t = a;
    else if (a <= 2.0)
        t = 2.0 - a;
    else
    {
        t = a - 2.0;
        sign = -sign;
    }
    return sign * std::min(t, 1.0);
}

} // namespace

TEST(Distortion, TransferFoldsTheDrawnCurve)
{
    for (float g : { 1.0f, 2.0f, 3.0f })
    {
        DistRig rig;
        rig.curve->SP = g;
        rig.settle();
        for (float x : { 0.3f, -0.7f, 1.0f, 1.5f, -1.5f, 2.5f, -2.5f, 3.5f, 5.0f, 9.3f, 0.01f })
        {
            const auto out = rig.block(x);
            EXPECT_NEAR(out[63], folded_diagonal(x, g), 2e-6) << "g " << g << " x " << x;
        }
    }
}

// A block is shaped in one run (fold first, then one curve lookup for all samples): every sample
// must equal the one-sample map, across the fold's periods, broken samples, with and without bend.
TEST(Distortion, BlockShapingEqualsTheOneSampleMap)
{
    const float inf = std::numeric_limits<float>::infinity();
    for (const float st : { 0.0f, 0.6f })
    {
        DistRig rig;
        rig.curve =
            make_curve({ { 0.0f, 0.0f, 0.2f, 0.8f, 0.5f, 0.7f }, { 0.5f, 0.7f, 0.6f, 0.6f, 1.0f, 1.0f } }, 2.0f, st);
        rig.settle();
        std::vector<float> in(64);
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = -2.6f + 0.083f * static_cast<float>(i);
        in[5] = std::numeric_limits<float>::quiet_NaN();
        in[6] = inf;
        in[7] = -inf;
        in[21] = 1e30f;
        const auto out = rig.block(in);
        const float b = std::clamp((st + 1.0f) / 2.0f, 0.0f, 1.0f);
        for (size_t i = 0; i < in.size(); ++i)
        {
            const float want =
                Turnix_FX_Distortion::shape(in[i], rig.fx.slot[rig.fx.current_slot], 2.0f, b, &rig.bezier);
            EXPECT_EQ(out[i], want) << "st " << st << " at " << i;
        }
    }
}

TEST(Distortion, BendAndStrength)
{
    // Bend b = (ST x strength + 1) / 2 reshapes the lower half through a one-segment curve with
    // controls (1 - b, b); known values of that curve: (x 0.5, controls 1, 0) = 0.0087823,
    // (0.25, 0.9, 0.1) = 0.0287973, (0.25, 0.1, 0.9) = 0.8395549.
    struct Case
    {
        float st, strength, x;
        double want;
    };
    for (Case c : { Case { -1.0f, 1.0f, 0.25f, 0.5 * 0.0087823 }, Case { -0.8f, 1.0f, 0.125f, 0.5 * 0.0287973 },
                    Case { 0.8f, 1.0f, 0.125f, 0.5 * 0.8395549 }, Case { -1.6f, 0.5f, -0.125f, -0.5 * 0.0287973 },
                    Case { -1.0f, 1.0f, 0.7f, 0.7 }, Case { -1.0f, 0.0f, 0.25f, 0.25 } })
    {
        DistRig rig;
        rig.curve->ST = c.st;
        rig.strength = c.strength;
        rig.settle();
        EXPECT_NEAR(rig.block(c.x)[63], c.want, 2e-6) << "st " << c.st << " s " << c.strength << " x " << c.x;
    }
    // Strength 0 straightens a bent curve: the map is linear up to 1.
    DistRig straight, bent;
    straight.curve = make_curve({ { 0.0f, 0.0f, 0.1f, 0.9f, 1.0f, 1.0f } });
    bent.curve = make_curve({ { 0.0f, 0.0f, 0.1f, 0.9f, 1.0f, 1.0f } });
    straight.strength = 0.0f;
    straight.settle();
    bent.settle();
    EXPECT_NEAR(straight.block(0.3f)[63], 0.3f, 1e-3);
    EXPECT_GT(bent.block(0.3f)[63], 0.5f);
}

TEST(Distortion, NewCurveCrossfadesOverSixteenSamplesAndALaterOneWaits)
{
    DistRig rig(44100.0);
    rig.settle();
    rig.curve->copy_from_store(make_curve({ full }).get());
    rig.curve->extra_values[3] = 1.0f; // edited
    auto out = rig.block(0.5f, 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR(out[static_cast<size_t>(i)], 0.5 + 0.5 * i / 16.0, 1e-6) << i;
    // Another edit during the crossfade waits until it has ended.
    rig.curve->copy_from_store(make_curve({ diagonal }).get());
    rig.curve->extra_values[3] = 1.0f;
    out = rig.block(0.5f, 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR(out[static_cast<size_t>(i)], 0.5 + 0.5 * (i + 8) / 16.0, 1e-6) << i;
    out = rig.block(0.5f, 32);
    for (int i = 0; i < 32; ++i)
        EXPECT_NEAR(out[static_cast<size_t>(i)], 1.0 - 0.5 * std::min(i / 16.0, 1.0), 1e-6) << i;
    EXPECT_FALSE(rig.fx.crossfading);
}

TEST(Distortion, ShapingOffMixesTheInputWithItselfAndWetLevelScales)
{
    DistRig rig;
    rig.shaping = false;
    rig.mix = 0.5f;
    rig.settle();
    EXPECT_NEAR(rig.block(1.7f)[63], 3.4f, 1e-6);
    DistRig wet;
    wet.wet = 0.25f;
    wet.settle();
    EXPECT_NEAR(wet.block(0.4f)[63], 0.1f, 1e-6);
    wet.wet = 0.0f;
    EXPECT_EQ(wet.block(0.4f)[63], 0.0f);
}

TEST(Distortion, SilentBlocksAreProcessedOnlyNowAndThen)
{
    // Meter decay 1/256 per sample at construction (44.1 kHz): every 32nd silent 64-sample block is
    // processed; after a change to 44.1 kHz from another rate the decay is 1/64: every 8th.
    struct Case
    {
        double built, prepared;
        int every;
    };
    for (Case c : { Case { 44100.0, 44100.0, 32 }, Case { 48000.0, 44100.0, 8 } })
    {
        DistRig rig(c.built);
        rig.fx.set_Samplerate(c.prepared);
        int first = -1;
        for (int b = 1; b <= 40 && first < 0; ++b)
        {
            rig.block(0.0f);
            if (rig.fx.fade_level > 0.0f) // switched on: this block was processed
                first = b;
        }
        EXPECT_EQ(first, c.every) << c.built;
    }
}

TEST(Distortion, OversamplingAliasesLessThanPlainMode)
{
    // A hard fold of a 3.5 kHz sine at 48 kHz: harmonics far above the Nyquist frequency fold back
    // between the harmonics in plain mode; at 16 times the rate most are filtered first.
    const int N = 4096;
    const double f0 = 48000.0 * 301.0 / N;
    auto alias_share = [&](bool x4)
    {
        DistRig rig(48000.0);
        rig.fx.set_Samplerate(48000.0);
        rig.curve->SP = 3.0f;
        rig.x4 = x4;
        std::vector<float> out;
        long clock = 0;
        for (int b = 0; b < 192; ++b)
        {
            std::vector<float> in(64);
            for (int i = 0; i < 64; ++i, ++clock)
                in[static_cast<size_t>(i)] =
                    static_cast<float>(0.9 * std::sin(2.0 * std::numbers::pi * f0 * clock / 48000.0));
            const auto o = rig.block(in);
            if (b >= 128)
                out.insert(out.end(), o.begin(), o.end());
        }
        double total = 0.0, harmonic = 0.0;
        for (int k = 1; k < N / 2; ++k)
        {
            std::complex<double> acc = 0.0;
            for (int i = 0; i < N; ++i)
            {
                const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / N);
                acc += w * out[static_cast<size_t>(i)] * std::polar(1.0, -2.0 * std::numbers::pi * k * i / N);
            }
            const double p = std::norm(acc);
            total += p;
            const int h = (k + 150) / 301;
            if (h >= 1 && std::abs(k - h * 301) <= 3)
                harmonic += p;
        }
        return (total - harmonic) / total;
    };
    const double plain = alias_share(false), over = alias_share(true);
    EXPECT_GT(plain, 1e-3);
    EXPECT_LT(over, plain / 10.0) << "plain " << plain << " oversampled " << over;
}

TEST(Distortion, FiniteOnBrokenInputInBothModes)
{
    for (bool x4 : { false, true })
    {
        DistRig rig;
        rig.x4 = x4;
        rig.curve->SP = 64.0f;
        std::vector<float> in(64);
        for (int b = 0; b < 20; ++b)
        {
            for (int i = 0; i < 64; ++i)
                in[static_cast<size_t>(i)] = (i % 3 == 0) ? NAN : (i % 3 == 1 ? INFINITY : 1e30f);
            rig.block(in);
        }
        rig.mix = 1.0f;
        const auto out = rig.block(0.3f);
        for (float v : out)
            EXPECT_TRUE(std::isfinite(v)) << x4;
    }
}

TEST(Distortion, DisplayCurveGoesToTheGeneratorFeedingWs1)
{
    using namespace chain_test;
    Root r(44100.0);
    // "WS 1" (parameter 3) follows structure generator (0, 0).
    ASSERT_TRUE(r.load(kfx("SHO=\"1\"", effects({ effect(0, 2, 3, 0, 0) }) + structure(1, sg_el(0, 0, 0)))));
    SG* parent = r.structure(0, 0);
    ASSERT_NE(parent, nullptr);
    float l[64], rr[64];
    auto run = [&]()
    {
        std::fill(l, l + 64, 0.3f);
        std::fill(rr, rr + 64, 0.3f);
        r.block(l, rr, 64);
    };
    run();
    ASSERT_NE(parent->SG_DISPLAY_SHAPE, nullptr);
    EXPECT_EQ(parent->display_changed, 1);
    // A woken editor gets a fresh copy on each of the next three processed blocks; each replaces the
    // one before, so the generator holds exactly one.
    for (int b = 0; b < 10; ++b)
        run();
    r.root->Wake_Up_GUI();
    std::vector<KALP_SHAPE_Store*> seen;
    for (int b = 0; b < 5; ++b)
    {
        parent->display_changed = 0;
        KALP_SHAPE_Store* before = parent->SG_DISPLAY_SHAPE;
        run();
        if (parent->SG_DISPLAY_SHAPE != before)
        {
            EXPECT_EQ(parent->display_changed, 1);
            seen.push_back(parent->SG_DISPLAY_SHAPE);
        }
    }
    EXPECT_EQ(seen.size(), 3u);
    // The copy carries the meters and the drive.
    EXPECT_GT(parent->SG_DISPLAY_SHAPE->extra_values[0], 0.0f);
    EXPECT_EQ(parent->SG_DISPLAY_SHAPE->extra_values[2], parent->SG_DISPLAY_SHAPE->SP);
}

// The distortion's 16x oversampler stands in for JUCE's polyphase IIR oversampler (2 channels, four
// 2x stages, maximum quality): the same flat band and round-trip delay, and images and aliases
// rejected at least as strongly, measured on both from outside.
namespace
{

// Level in dB of frequency f (cycles per sample) over the last len samples of x.
double level_db(const std::vector<float>& x, size_t len, double f)
{
    const size_t beg = x.size() - len;
    std::complex<double> acc = 0.0, rot = std::polar(1.0, -2.0 * std::numbers::pi * f), ph = 1.0;
    for (size_t i = 0; i < len; ++i)
    {
        acc += double(x[beg + i]) * ph;
        ph *= rot;
    }
    return 20.0 * std::log10(std::abs(acc) * 2.0 / double(len) + 1e-12);
}

struct OsRun
{
    std::vector<float> up, round; // 16x output of the up-sampler, base-rate output of the round trip
};

// A sine at base-rate frequency f through up- and down-sampling, or (fa > 0) a 16x-rate sine of
// base-rate frequency fa into the down-sampler alone.
OsRun run_mine(double f, double fa)
{
    using V = fnd::Simd4f;
    mfx::dsp::iir::Oversampler16x os;
    OsRun r;
    for (size_t n = 0; n < 64 * 160; ++n)
    {
        V u[16];
        const float x = float(std::sin(2.0 * std::numbers::pi * f * double(n)));
        os.upsample(u, V::set(x, -x, 0, 0));
        for (int k = 0; k < 16; ++k)
        {
            r.up.push_back(u[k].lane(0));
            if (fa > 0)
            {
                const float v = float(std::sin(2.0 * std::numbers::pi * fa / 16.0 * double(16 * n + size_t(k))));
                u[k] = V::set(v, -v, 0, 0);
            }
        }
        r.round.push_back(os.downsample(u).lane(0));
    }
    return r;
}

OsRun run_juce(double f, double fa)
{
    using OS = juce::dsp::Oversampling<float>;
    OS os(2, 4, OS::filterHalfBandPolyphaseIIR, true, false);
    os.initProcessing(64);
    OsRun r;
    float l[64], rr[64];
    size_t n = 0;
    for (int b = 0; b < 160; ++b)
    {
        for (int i = 0; i < 64; ++i)
        {
            l[i] = float(std::sin(2.0 * std::numbers::pi * f * double(n + size_t(i))));
            rr[i] = -l[i];
        }
        float* ch[2] = { l, rr };
        juce::dsp::AudioBlock<float> blk(ch, 2, 64);
        auto u = os.processSamplesUp(blk);
        for (size_t i = 0; i < u.getNumSamples(); ++i)
        {
            r.up.push_back(u.getSample(0, int(i)));
            if (fa > 0)
            {
                const float v = float(std::sin(2.0 * std::numbers::pi * fa / 16.0 * double(16 * n + i)));
                u.setSample(0, int(i), v);
                u.setSample(1, int(i), -v);
            }
        }
        os.processSamplesDown(blk);
        r.round.insert(r.round.end(), l, l + 64);
        n += 64;
    }
    return r;
}

} // namespace

TEST(Distortion, OversamplerMatchesTheJuceOversampler)
{
    const size_t len = 4096;
    // Frequencies on whole cycles of the measured spans, so no leakage hides an image.
    for (const double f : { 82.0 / len, 410.0 / len, 1024.0 / len, 1638.0 / len, 1843.0 / len })
    {
        const OsRun mine = run_mine(f, 0), ref = run_juce(f, 0);
        // Flat band, both ways
        EXPECT_NEAR(level_db(mine.up, 16 * len, f / 16), level_db(ref.up, 16 * len, f / 16), 0.01) << f;
        EXPECT_NEAR(level_db(mine.round, len, f), level_db(ref.round, len, f), 0.01) << f;
        // Every image of f on the 16x side at least as low
        double worst_mine = -300, worst_ref = -300;
        for (int k = 1; k < 8; ++k)
        {
            for (const double img : { k - f, k + f })
            {
                worst_mine = std::max(worst_mine, level_db(mine.up, 16 * len, img / 16));
                worst_ref = std::max(worst_ref, level_db(ref.up, 16 * len, img / 16));
            }
        }
        EXPECT_LT(worst_mine, worst_ref) << f;
        EXPECT_LT(worst_mine, -70) << f;
    }
    // Same round-trip delay: the phase of a low sine
    {
        const double f = 0.01;
        const OsRun mine = run_mine(f, 0), ref = run_juce(f, 0);
        auto delay = [&](const std::vector<float>& y)
        {
            const size_t beg = y.size() - 4000;
            std::complex<double> acc = 0.0;
            for (size_t i = 0; i < 4000; ++i)
                acc += double(y[beg + i]) * std::polar(1.0, -2.0 * std::numbers::pi * f * double(beg + i));
            return -std::arg(acc / std::complex<double>(0.0, -1.0)) / (2.0 * std::numbers::pi * f);
        };
        EXPECT_NEAR(delay(mine.round), delay(ref.round), 0.1) << delay(mine.round) << " " << delay(ref.round);
    }
    // Tones above the base band on the 16x side, folded on the way down: at least as low
    for (const double fa : { 2253.0 / len, 2458.0 / len, 2867.0 / len, 6144.0 / len, 13517.0 / len, 29901.0 / len })
    {
        const OsRun mine = run_mine(0, fa), ref = run_juce(0, fa);
        double folded = std::fmod(fa, 1.0);
        folded = std::min(folded, 1.0 - folded);
        const double a_mine = level_db(mine.round, len, folded), a_ref = level_db(ref.round, len, folded);
        EXPECT_LT(a_mine, std::max(a_ref, -110.0)) << fa;
        EXPECT_LT(a_mine, -75) << fa;
    }
}
