// ADSR envelope against closed-form RC curves: each segment renders asymptote + offset m^k, switching
// segments after ceil(ln(threshold / |offset|) / ln m) samples.
#include "mfx/dsp/ctrl/env/AdsrRc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

using mfx::dsp::ctrl::env::AdsrRc;

constexpr double fs = 44100;

// Closed-form segment: start value v, end level e, threshold thr, per-sample factor m.
struct Rc
{
    double asym;
    double offset;
    double m;
    long count;
    Rc(double v, double e, double thr, float m_flt)
        : m(m_flt)
    {
        asym = (v > e) ? e - thr : e + thr;
        offset = v - asym;
        count = long(std::ceil(std::log(thr / std::fabs(offset)) / double(std::log(m_flt))));
    }
    double at(long k) const { return asym + offset * std::pow(m, double(k)); }
};

float m_of(double ln_ratio, double t)
{
    return std::exp(float(ln_ratio) / float(t * fs));
}

std::vector<float> render(AdsrRc& env, int n)
{
    std::vector<float> out(static_cast<std::size_t>(n));
    // Odd block sizes: the result does not depend on how the rendering is cut.
    int pos = 0;
    int blk = 1;
    while (pos < n)
    {
        const int len = std::min(blk, n - pos);
        env.process_block(out.data() + pos, len);
        pos += len;
        blk = blk * 3 % 61 + 1;
    }
    return out;
}

TEST(AdsrRc, FreshEnvelopeRendersZeros)
{
    AdsrRc env;
    for (float x : render(env, 300))
        EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(env.get_seg_index(), 0);
}

TEST(AdsrRc, DefaultCourseFollowsTheRcCurvesWithExactSegmentLengths)
{
    AdsrRc env;
    env.note_on();
    // Attack: 0 -> 1 aiming at 1.5, ln(1/3) over 5 ms.
    const Rc atk(0.0, 1.0, 0.5, m_of(std::log(1.0 / 3.0), 0.005));
    ASSERT_EQ(atk.count, 221);
    const auto a = render(env, 221);
    for (long k = 0; k < 221; ++k)
        ASSERT_NEAR(a[std::size_t(k)], atk.at(k), 2e-6) << k;
    EXPECT_NEAR(a[220], 0.9988, 1e-4);
    EXPECT_EQ(env.get_seg_index(), 2);
    const double v_dcy = env.get_val();
    EXPECT_NEAR(v_dcy, 1.0012, 1e-4);
    EXPECT_NEAR(v_dcy, atk.at(221), 2e-6);

    // Decay: to 0.75 aiming at 0.74; the offset falls to 1 % in 50 ms.
    const Rc dcy(v_dcy, 0.75, 0.01, m_of(-4.6051702, 0.05));
    const auto d = render(env, int(dcy.count) + 500);
    for (long k = 0; k < dcy.count; ++k)
        ASSERT_NEAR(d[std::size_t(k)], dcy.at(k), 2e-6) << k;
    // Then the endless sustain holds the value the decay ended on.
    const float held = float(dcy.at(dcy.count));
    EXPECT_NEAR(held, 0.75f, 1e-4);
    for (size_t k = size_t(dcy.count); k < d.size(); ++k)
        ASSERT_EQ(d[k], d[size_t(dcy.count)]);
    EXPECT_NEAR(d[size_t(dcy.count)], held, 2e-6);
    EXPECT_EQ(env.get_seg_index(), 3);

    // Release: to 0 aiming at -0.01 over 0.1 s, then idle zeros in the same block.
    env.note_off();
    EXPECT_EQ(env.get_seg_index(), 4);
    const Rc rls(env.get_val(), 0.0, 0.01, m_of(-4.6051702, 0.1));
    std::vector<float> r(size_t(rls.count) + 100, 5.0f);
    env.process_block(r.data(), int(r.size()));
    for (long k = 0; k < rls.count; ++k)
        ASSERT_NEAR(r[std::size_t(k)], rls.at(k), 2e-6) << k;
    for (size_t k = size_t(rls.count); k < r.size(); ++k)
        ASSERT_EQ(r[k], 0.0f) << k;
    EXPECT_EQ(env.get_seg_index(), 0);
    EXPECT_EQ(env.get_val(), 0.0f);
}

TEST(AdsrRc, GateChangesStartFromTheCurrentValue)
{
    AdsrRc env;
    env.note_off(); // idle: nothing happens
    EXPECT_EQ(env.get_seg_index(), 0);
    env.note_on();
    render(env, 100);
    const double v = env.get_val();
    // Note-off during the attack releases from the value reached so far.
    env.note_off();
    EXPECT_EQ(env.get_seg_index(), 4);
    const Rc rls(v, 0.0, 0.01, m_of(-4.6051702, 0.1));
    auto r = render(env, 300);
    for (long k = 0; k < 300; ++k)
        ASSERT_NEAR(r[std::size_t(k)], rls.at(k), 2e-6);
    // Note-off while releasing changes nothing.
    const float before = env.get_val();
    env.note_off();
    EXPECT_EQ(env.get_val(), before);
    EXPECT_EQ(env.get_seg_index(), 4);
    // A retrigger during the release continues from there, no jump to 0.
    env.note_on();
    const Rc atk(before, 1.0, 0.5, m_of(std::log(1.0 / 3.0), 0.005));
    r = render(env, 50);
    for (long k = 0; k < 50; ++k)
        ASSERT_NEAR(r[std::size_t(k)], atk.at(k), 2e-6);
    EXPECT_LT(atk.count, 221);
}

TEST(AdsrRc, NoteOnNearTheTopSkipsTheAttack)
{
    AdsrRc env;
    env.note_on();
    float x = 0;
    while (env.get_val() < 0.96f)
        env.process_block(&x, 1);
    ASSERT_EQ(env.get_seg_index(), 1);
    env.note_on(); // value within 0.05 of 1 and within the attack threshold: straight to the decay
    EXPECT_EQ(env.get_seg_index(), 2);
    const Rc dcy(env.get_val(), 0.75, 0.01, m_of(-4.6051702, 0.05));
    const auto d = render(env, 100);
    for (long k = 0; k < 100; ++k)
        ASSERT_NEAR(d[std::size_t(k)], dcy.at(k), 2e-6);
}

TEST(AdsrRc, SustainLevelChangeDuringEndlessSustain)
{
    AdsrRc env;
    env.note_on();
    render(env, 10000);
    ASSERT_EQ(env.get_seg_index(), 3);
    const float v = env.get_val();
    // Within 0.01 of the previous level: the output does not move.
    env.set_sus_lvl(0.755f);
    EXPECT_EQ(env.get_seg_index(), 3);
    for (float x : render(env, 500))
        ASSERT_EQ(x, v);
    // The comparison is with the previous level (0.755): still no move, 0.5 waits for the next decay.
    env.set_sus_lvl(0.5f);
    EXPECT_EQ(env.get_seg_index(), 3);
    for (float x : render(env, 500))
        ASSERT_EQ(x, v);
    // Now 0.75 is far from the previous level 0.5: glide to the new level over
    // floor(0.05 x 44100 + 0.5) = 2205 samples, then sustain.
    env.set_sus_lvl(0.4f);
    EXPECT_EQ(env.get_seg_index(), 2);
    const float md = m_of(-4.6051702, 0.05);
    const double asym = 0.39, off = v - 0.39;
    const auto g = render(env, 2205);
    for (long k = 0; k < 2205; ++k)
        ASSERT_NEAR(g[std::size_t(k)], asym + off * std::pow(double(md), double(k)), 2e-6) << k;
    EXPECT_EQ(env.get_seg_index(), 3);
    const float sus = env.get_val();
    EXPECT_NEAR(sus, 0.39 + off * 0.01, 1e-4);
    for (float x : render(env, 300))
        ASSERT_EQ(x, sus);
}

TEST(AdsrRc, SettersRetargetTheRunningSegment)
{
    AdsrRc env;
    env.note_on();
    render(env, 100);
    // A shorter attack while attacking: same curve shape from the current value, new factor.
    env.set_atk_time(0.001f);
    const Rc atk(env.get_val(), 1.0, 0.5, m_of(std::log(1.0 / 3.0), 0.001));
    const auto a = render(env, int(atk.count));
    for (long k = 0; k < atk.count; ++k)
        ASSERT_NEAR(a[std::size_t(k)], atk.at(k), 2e-6);
    EXPECT_EQ(env.get_seg_index(), 2);
    // A decay time below half a sample, set during the decay, ends it in that call.
    render(env, 100);
    const float v = env.get_val();
    env.set_dcy_time(0.00001f);
    EXPECT_EQ(env.get_seg_index(), 3);
    for (float x : render(env, 50))
        ASSERT_EQ(x, v);
}

TEST(AdsrRc, RatesAndOddSettingsKeepTheOutputFinite)
{
    for (float rate : { 8000.0f, 44100.0f, 384000.0f })
    {
        SCOPED_TRACE(rate);
        AdsrRc env;
        env.set_sample_freq(rate);
        const float odd[] = { NAN, -1.0f, 0.0f, INFINITY, 1e-30f, 1e30f, 0.01f };
        for (float t : odd)
        {
            env.set_atk_time(t);
            env.set_dcy_time(t);
            env.set_rls_time(t);
            env.set_sus_lvl(t);
            env.set_sample_freq(t); // invalid rates are ignored
            env.note_on();
            for (float x : render(env, 700))
                ASSERT_TRUE(std::isfinite(x)) << t;
            env.note_off();
            for (float x : render(env, 700))
                ASSERT_TRUE(std::isfinite(x)) << t;
        }
        std::vector<float> z(4, 3.0f);
        env.process_block(z.data(), 0);
        env.process_block(z.data(), -4);
        EXPECT_EQ(z[0], 3.0f);
    }
}

} // namespace
