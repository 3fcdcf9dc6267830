// Both reverbs on rendered audio: the colour filter against the transfer function of its
// state-variable core, the comb/all-pass reverb against its model run directly, the VudaDizi's first
// arrivals from its tap lengths (and their move with the rate), tails that ring and decay, a Size
// change that cuts the tail, and clearing after a preset load or a fade-out in the slot.
#include "Turnix_Colour_Filter.h"
#include "Turnix_FX_Freeverb.h"
#include "Turnix_FX_Reverb.h"
#include "revmodel/revmodel.h"
#include "slot_rig.h"
#include "tone_probe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>
#include <numbers>

using effect_test::tone_gain;

namespace
{

// The colour filter's gain for small signals (its soft limit on the band state stays out of the way): a Chamberlin state-variable filter (low and band
// states, frequency g, damping k) mixed as low x lp + high x hp + dry.
double colour_gain(const Turnix_Colour_Filter& c, double rate, double f)
{
    const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * f / rate);
    const std::complex<double> one_minus = 1.0 - z1;
    const double g = c.g, k = c.k, low = c.low_gain, high = c.high_gain;
    const std::complex<double> h = 1.0 / (1.0 + k * g * z1 / one_minus + g * g * z1 / (one_minus * one_minus));
    const std::complex<double> lp = g * g * z1 / (one_minus * one_minus) * h;
    return std::abs(low * lp + high * h + static_cast<double>(c.dry_gain));
}

double energy(const std::vector<float>& x, size_t from, size_t to)
{
    double e = 0.0;
    for (size_t i = from; i < to && i < x.size(); ++i)
        e += static_cast<double>(x[i]) * x[i];
    return e;
}

struct VudaRig
{
    explicit VudaRig(double rate = 44100.0)
        : fx(rate)
    {
    }
    // Renders `total` samples of `in` (zero past its end), left channel out.
    std::vector<float> render(const std::vector<float>& in, size_t total)
    {
        std::vector<float> out(total);
        for (size_t s = 0; s < total; s += 64)
        {
            const int n = static_cast<int>(std::min<size_t>(64, total - s));
            float l[64] = {}, r[64] = {};
            for (int i = 0; i < n; ++i)
                l[i] = r[i] = s + std::size_t(i) < in.size() ? in[s + std::size_t(i)] : 0.0f;
            fx.process(l, r, size, &send, 0, colour, 0.5f, 0.5f, 0.5f, 0.5f, &mix, 0, on, n);
            std::copy(l, l + n, out.begin() + static_cast<long>(s));
        }
        return out;
    }
    Turnix_FX_Reverb fx;
    float size = 0.5f, send = 1.0f, colour = 0.5f, mix = 1.0f;
    bool on = true;
};

} // namespace

TEST(ColourFilter, TiltMatchesTheStateVariableResponse)
{
    const double rate = 44100.0;
    for (float c : { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f })
    {
        Turnix_Colour_Filter filter;
        filter.set_colour(c, static_cast<float>(rate));
        for (double f : { 60.0, 300.0, 1000.0, 3000.0, 9000.0 })
        {
            Turnix_Colour_Filter run = filter;
            const double got = tone_gain(
                [&](float* l, float* r, int n)
                {
                    for (int i = 0; i < n; ++i)
                    {
                        l[i] = run.process(0, 0.01f * l[i]) * 100.0f;
                        r[i] = run.process(1, 0.01f * r[i]) * 100.0f;
                    }
                },
                rate, f, 4096, 8192);
            EXPECT_NEAR(got, colour_gain(filter, rate, f), 0.01) << "c " << c << " f " << f;
        }
    }
    // 0 is fully low-passed, 1 fully high-passed, 0.5 passes the signal as it is.
    Turnix_Colour_Filter lo, mid, hi;
    lo.set_colour(0.0f, 44100.0f);
    mid.set_colour(0.5f, 44100.0f);
    hi.set_colour(1.0f, 44100.0f);
    EXPECT_GT(colour_gain(lo, rate, 60.0), 0.95);
    EXPECT_LT(colour_gain(lo, rate, 9000.0), 0.05);
    EXPECT_LT(colour_gain(hi, rate, 60.0), 0.05);
    EXPECT_TRUE(mid.is_neutral());
    EXPECT_NEAR(mid.cutoff, 0.34f * 0.34f * 0.22f * 44100.0f + 0.2f, 0.01f);
}

TEST(Freeverb, MatchesItsModelsAndSizeSetsRoomAndWet)
{
    for (float size : { 0.0f, 0.7f, 1.0f })
    {
        Turnix_FX_Freeverb fx(44100.0);
        fx.set_Samplerate(44100.0);
        revmodel ref_l, ref_r;
        for (revmodel* m : { &ref_l, &ref_r })
        {
            m->damp = 0.2f;
            m->roomsize = 0.7f + 0.28f * size;
            m->width = size;
            m->wet = 3.0f;
            m->dry = 0.0f;
            m->update();
        }
        const float mix = 1.0f;
        long clock = 0;
        double worst = 0.0;
        for (int b = 0; b < 400; ++b)
        {
            float l[64], r[64], el[64], er[64], il[64], ir[64];
            for (int i = 0; i < 64; ++i, ++clock)
            {
                l[i] = el[i] = il[i] = b < 20 ? 0.5f * std::sin(0.05f * static_cast<float>(clock)) : 0.0f;
                r[i] = er[i] = ir[i] = b < 20 ? 0.4f * std::sin(0.07f * static_cast<float>(clock)) : 0.0f;
            }
            fx.process(l, r, size, 0.5f, &mix, 0, true, 64);
            ref_l.processmono(el, 64);
            ref_r.processmono(er, 64);
            // The 200-sample fade-in crossfades from the input.
            for (int i = 0; i < 64; ++i)
            {
                const float fade = std::min(0.005f * static_cast<float>(b * 64 + i + 1), 1.0f);
                const float wl = fade * el[i] + (1.0f - fade) * il[i];
                const float wr = fade * er[i] + (1.0f - fade) * ir[i];
                worst = std::max(worst, static_cast<double>(std::fabs(l[i] - wl)));
                worst = std::max(worst, static_cast<double>(std::fabs(r[i] - wr)));
            }
        }
        EXPECT_LT(worst, 1e-5) << size;
    }
}

TEST(Freeverb, TailRingsLongerWithSizeAndClearMutesIt)
{
    auto tail = [](float size, bool clear_midway)
    {
        Turnix_FX_Freeverb fx(44100.0);
        fx.set_Samplerate(44100.0);
        const float mix = 1.0f;
        std::vector<float> out;
        for (int b = 0; b < 700; ++b)
        {
            float l[64] = {}, r[64] = {};
            if (b == 10)
                l[0] = r[0] = 1.0f;
            if (clear_midway && b == 100)
                fx.clear();
            fx.process(l, r, size, 0.5f, &mix, 0, true, 64);
            out.insert(out.end(), l, l + 64);
        }
        return out;
    };
    const auto small = tail(0.0f, false), large = tail(1.0f, false), cleared = tail(1.0f, true);
    const size_t late = 64 * 300, end = 64 * 700;
    EXPECT_GT(energy(small, 64 * 10, 64 * 100), 1e-4);
    EXPECT_GT(energy(large, late, end), 100.0 * energy(small, late, end));
    // Decaying: the last part holds less than the part before it.
    EXPECT_LT(energy(large, 64 * 500, end), energy(large, late, 64 * 500));
    EXPECT_EQ(energy(cleared, 64 * 101, end), 0.0);
}

TEST(VudaDizi, FirstArrivalsFollowTheTapLengthsAndTheRate)
{
    // Default offsets at 44.1 kHz: tap lengths 22,067 .. read modulo 8,192, the first at 5,683. The
    // chain of four all-passes answers an impulse at once with (-0.7071)^4; 0.3 per tap sum.
    VudaRig v(44100.0);
    std::vector<float> imp(1, 1.0f);
    v.render({}, 256); // the fade-in
    auto out = v.render(imp, 8192);
    for (size_t i = 0; i < 5683; ++i)
        ASSERT_EQ(out[i], 0.0f) << i;
    EXPECT_NEAR(out[5683], 0.3 * std::pow(0.7071, 4), 1e-6);
    // At 48 kHz the taps move to ceil(50.03755 x 480) = 24,019, i.e. 7,635 back; the all-passes do not
    // depend on the rate.
    const int64_t ap = v.fx.channel[0].allpass[2].length;
    v.fx.set_Samplerate(48000.0);
    EXPECT_EQ(v.fx.channel[0].allpass[2].length, ap);
    v.fx.Clear_Buffers();
    out = v.render(imp, 8192);
    for (size_t i = 0; i < 7635; ++i)
        ASSERT_EQ(out[i], 0.0f) << i;
    EXPECT_NEAR(out[7635], 0.3 * std::pow(0.7071, 4), 1e-6);
}

TEST(VudaDizi, SizeSetsTheAllPassLengthsAndAChangeCutsTheTail)
{
    VudaRig v;
    v.size = 0.0f;
    v.render({}, 64);
    // Size 0: trunc(0.043 x (51.838 + {19, 80, 130, 225})) on the left, 0.0473 x on the right.
    const int64_t want_l[4] = { 3, 5, 7, 11 };
    const int64_t want_r[4] = { 3, 6, 8, 13 };
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_EQ(v.fx.channel[0].allpass[k].length, want_l[k]) << k;
        EXPECT_EQ(v.fx.channel[1].allpass[k].length, want_r[k]) << k;
    }
    v.size = 0.5f;
    std::vector<float> burst(2000);
    for (size_t i = 0; i < burst.size(); ++i)
        burst[i] = 0.5f * std::sin(0.02f * static_cast<float>(i));
    auto out = v.render(burst, 44100);
    // A tail rings long after the burst.
    EXPECT_GT(energy(out, 30000, 44100), 1e-3);
    v.size = 0.6f;
    out = v.render({}, 20000);
    EXPECT_EQ(energy(out, 0, out.size()), 0.0);
}

TEST(VudaDizi, SlotEmptiesItOnceFadedOutSoSwitchingOnStartsFromSilence)
{
    slot_test::SlotRig rig(10, 44100.0);
    auto block = [&](float v)
    {
        float l[64], r[64];
        std::fill(l, l + 64, v);
        std::fill(r, r + 64, v);
        rig.run(l, r, 64);
        return std::fabs(l[63]) + std::fabs(r[63]);
    };
    for (int b = 0; b < 200; ++b)
        block(b < 50 ? 0.3f : 0.0f);
    EXPECT_GT(block(0.0f), 0.0f); // ringing
    rig.set(8, 0.0f);             // off: fades out in 200 samples
    for (int b = 0; b < 5; ++b)
        block(0.0f);
    EXPECT_FALSE(rig.slot->get_is_active());
    rig.set(8, 1.0f);
    for (int b = 0; b < 400; ++b)
        ASSERT_EQ(block(0.0f), 0.0f) << b;
}

TEST(Reverbs, FiniteOnLoudAndBrokenInput)
{
    Turnix_FX_Freeverb fv(48000.0);
    fv.set_Samplerate(48000.0);
    Turnix_FX_Reverb vd(48000.0);
    const float mix = 1.0f, send = 1.0f;
    for (int b = 0; b < 300; ++b)
    {
        float l[64], r[64], l2[64], r2[64];
        for (int i = 0; i < 64; ++i)
            l[i] = r[i] = l2[i] = r2[i] = (i % 5 == 0) ? 1e30f : (b == 7 && i == 3 ? NAN : 2.0f);
        fv.process(l, r, static_cast<float>(b % 3) / 2.0f, static_cast<float>(b % 5) / 4.0f, &mix, 0, true, 64);
        vd.process(l2, r2, 1.0f, &send, 0, static_cast<float>(b % 5) / 4.0f, 0.3f, 0.9f, 0.1f, 0.2f, &mix, 0, true, 64);
    }
    for (int b = 0; b < 10; ++b)
    {
        float l[64] = {}, r[64] = {};
        fv.process(l, r, 1.0f, 0.0f, &mix, 0, true, 64);
        for (float v : l)
            ASSERT_TRUE(std::isfinite(v));
        vd.process(l, r, 1.0f, &send, 0, 0.0f, 0.3f, 0.9f, 0.1f, 0.2f, &mix, 0, true, 64);
        for (float v : l)
            ASSERT_TRUE(std::isfinite(v));
    }
}
