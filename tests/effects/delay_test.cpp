// The feedback delay on rendered impulses: echo times from the t^4 law over an eight-second line,
// feedback per repeat, the left/right offset, the limited glide of a time change, and the chunked
// emptying of a switched-off delay.
#include "Turnix_FX_Delay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

struct DelayRig
{
    explicit DelayRig(double rate = 48000.0)
        : fx(rate)
    {
        fx.set_Samplerate(rate); // as the slot does right after construction
    }

    // Renders silence past the 200-sample fade-in; times and feedbacks jump to their targets.
    void settle()
    {
        std::vector<float> none, l, r;
        render(none, none, 256, l, r);
    }

    // Renders `total` samples of `in` (zero past its end) through the delay in 64-sample blocks.
    void render(const std::vector<float>& in_l, const std::vector<float>& in_r, size_t total, std::vector<float>& out_l,
                std::vector<float>& out_r)
    {
        out_l.assign(total, 0.0f);
        out_r.assign(total, 0.0f);
        for (size_t s = 0; s < total; s += 64)
        {
            const int n = static_cast<int>(std::min<size_t>(64, total - s));
            float l[64] = {}, r[64] = {};
            for (int i = 0; i < n; ++i)
            {
                l[i] = s + std::size_t(i) < in_l.size() ? in_l[s + std::size_t(i)] : 0.0f;
                r[i] = s + std::size_t(i) < in_r.size() ? in_r[s + std::size_t(i)] : 0.0f;
            }
            fx.process(l, r, time, feedback, mix, &send, 0, lr, on, n);
            std::copy(l, l + n, out_l.begin() + static_cast<long>(s));
            std::copy(r, r + n, out_r.begin() + static_cast<long>(s));
        }
    }

    Turnix_FX_Delay fx;
    float time = 0.1f;
    float feedback = 0.0f;
    float mix = 1.0f;
    float send = 1.0f;
    float lr = 0.5f;
    bool on = true;
};

// Sum and centre of mass of a signal over [from, to).
void mass(const std::vector<float>& x, size_t from, size_t to, double& sum, double& centre)
{
    sum = 0.0;
    double m = 0.0;
    for (size_t i = from; i < to && i < x.size(); ++i)
    {
        sum += x[i];
        m += x[i] * static_cast<double>(i);
    }
    centre = sum != 0.0 ? m / sum : -1.0;
}

} // namespace

TEST(Delay, EightSecondsAt48kHz)
{
    DelayRig d(48000.0);
    EXPECT_EQ(d.fx.line_length, 384000);
    d.time = 1.0f;
    std::vector<float> imp(1, 1.0f), ol, orr;
    d.render(imp, imp, 384064, ol, orr);
    // Time 1 reads (line length - 10) samples back: the impulse returns whole, 7.9998 s later.
    EXPECT_FLOAT_EQ(ol[383990], 1.0f);
    EXPECT_FLOAT_EQ(orr[383990], 1.0f);
    double sum = 0.0, centre = 0.0;
    mass(ol, 1, 384064, sum, centre);
    EXPECT_NEAR(sum, 1.0, 1e-6);
}

TEST(Delay, EchoTimesFeedbackAndTheLeftRightOffset)
{
    struct Case
    {
        float lr;
        double time_factor_l, time_factor_r; // factor on the normalised time per channel
        bool left_gets_offset;
    };
    const float t = 0.3f, f = 0.4f;
    const double span = 384000.0 - 10.0;
    for (Case c : { Case { 0.5f, 1.0, 1.0, false }, Case { 0.0f, 0.5, 1.0, true }, Case { 1.0f, 1.0, 0.5, false },
                    Case { 0.25f, 0.75, 1.0, true } })
    {
        DelayRig d;
        d.time = t;
        d.feedback = f;
        d.lr = c.lr;
        d.settle();
        std::vector<float> imp(1, 1.0f), ol, orr;
        const double dl = std::pow(t * c.time_factor_l, 4) * span;
        const double dr = std::pow(t * c.time_factor_r, 4) * span;
        d.render(imp, imp, static_cast<size_t>(3.5 * std::max(dl, dr)), ol, orr);
        // Feedback of the shortened channel: f^2 + (2 - 2p) f (1 - f) on the left, f^2 + 2p f (1 - f) on the right.
        double fl = f, fr = f;
        if (c.lr < 0.5f)
            fl = f * f + (2.0 - 2.0 * c.lr) * f * (1.0 - f);
        else if (c.lr > 0.5f)
            fr = f * f + 2.0 * c.lr * f * (1.0 - f);
        const std::vector<float>* outs[2] = { &ol, &orr };
        const double delays[2] = { dl, dr };
        const double fbs[2] = { fl, fr };
        for (int ch = 0; ch < 2; ++ch)
        {
            for (int k = 1; k <= 3; ++k)
            {
                double sum = 0.0, centre = 0.0;
                const double at = k * delays[ch];
                mass(*outs[ch], static_cast<size_t>(at - 8), static_cast<size_t>(at + 8), sum, centre);
                EXPECT_NEAR(centre, at, 0.05) << "lr " << c.lr << " ch " << ch << " echo " << k;
                EXPECT_NEAR(sum, std::pow(fbs[ch], k - 1), 1e-4) << "lr " << c.lr << " ch " << ch << " echo " << k;
            }
        }
    }
}

TEST(Delay, TimeZeroIsTenSamples)
{
    DelayRig d;
    d.time = 0.0f;
    d.settle();
    std::vector<float> imp(1, 1.0f), ol, orr;
    d.render(imp, imp, 128, ol, orr);
    EXPECT_NEAR(ol[10], 1.0f, 1e-6);
    EXPECT_NEAR(ol[9] + ol[11], 0.0f, 1e-6);
}

TEST(Delay, ATimeChangeGlidesAtTheLimitedRate)
{
    DelayRig d;
    const double span = 384000.0 - 10.0;
    d.time = static_cast<float>(std::pow(2000.0 / span, 0.25));
    std::vector<float> none, ol, orr;
    d.render(none, none, 64, ol, orr);
    const float from = d.fx.current[0];
    EXPECT_NEAR(from, 2000.0f, 0.5f);
    // 10 % longer: at most 0.3 x 1.1 samples per sample instead of the whole jump in one block.
    d.time = static_cast<float>(std::pow(2200.0 / span, 0.25));
    d.render(none, none, 64, ol, orr);
    const float ratio = d.fx.target[0] / from;
    EXPECT_NEAR(d.fx.current[0] - from, 64.0f * 0.3f * ratio, 0.05f);
    // It keeps gliding block by block until it arrives, and stays there.
    for (int b = 0; b < 20; ++b)
        d.render(none, none, 64, ol, orr);
    EXPECT_NEAR(d.fx.current[0], d.fx.target[0], 0.01f);
}

TEST(Delay, SwitchedOffItEmptiesItsLinesInChunksAndOldEchoesNeverReturn)
{
    DelayRig d;
    d.time = 0.8f; // about 2.5 s
    d.feedback = 0.9f;
    std::vector<float> noise(48000 * 3);
    uint32_t seed = 7;
    for (float& v : noise)
    {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
    }
    std::vector<float> ol, orr;
    d.render(noise, noise, noise.size(), ol, orr);
    // Off: the output fades to the (silent) input in 200 samples, then clearing starts.
    d.on = false;
    std::vector<float> none;
    d.render(none, none, 256, ol, orr);
    EXPECT_EQ(d.fx.fade_level, 0.0f);
    EXPECT_TRUE(d.fx.clearing);
    EXPECT_EQ(d.fx.clear_position, 8192);
    // One chunk of 8,192 samples per switched-off sub-block.
    d.render(none, none, 64 * 3, ol, orr);
    EXPECT_EQ(d.fx.clear_position, 4 * 8192);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 4 * 8192; ++i)
            ASSERT_EQ(d.fx.line[ch][i], 0.0f);
    bool rest_has_sound = false;
    for (int64_t i = 4 * 8192; i < d.fx.line_length; ++i)
        rest_has_sound |= d.fx.line[0][i] != 0.0f;
    EXPECT_TRUE(rest_has_sound);
    // On again before the clearing is through: it finishes first, so silence stays silence.
    d.on = true;
    d.render(none, none, 48000 * 6, ol, orr);
    EXPECT_FALSE(d.fx.clearing);
    for (size_t i = 0; i < ol.size(); ++i)
        ASSERT_EQ(ol[i], 0.0f) << i;
}

TEST(Delay, FiniteOnBrokenParametersAndInput)
{
    DelayRig d;
    const float weird[] = { NAN, INFINITY, -INFINITY, -5.0f, 7.0f, 0.5f };
    std::vector<float> in(64, 0.5f), ol, orr;
    in[3] = NAN;
    in[9] = INFINITY;
    for (float a : weird)
        for (float b : weird)
        {
            d.time = a;
            d.feedback = b;
            d.mix = b;
            d.lr = a;
            d.render(in, in, 64, ol, orr);
        }
    d.time = 0.01f;
    d.feedback = 0.5f;
    d.mix = 1.0f;
    d.lr = 0.5f;
    std::vector<float> clean(64, 0.5f);
    d.render(clean, clean, 48000, ol, orr);
    for (float v : ol)
        ASSERT_TRUE(std::isfinite(v));
}
