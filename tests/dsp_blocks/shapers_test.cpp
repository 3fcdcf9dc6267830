// Tabulated waveshapers and the two stateful distortions.
#include "mfx/dsp/shape/DistAttract.h"
#include "mfx/dsp/shape/DistRandWalk.h"
#include "mfx/pi/cdsp/ShaperBag.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

using mfx::pi::cdsp::ShaperBag;

namespace
{

struct TableStats
{
    double max_err; // table against the double-precision function, over the range
    float val_min;  // what the table returns for x < MIN
    float val_max;  // and for x >= MAX
    double f_min;   // F(MIN), F(MAX) in double
    double f_max;
};

template <class S>
TableStats measure()
{
    S shaper; // builds the table if needed
    (void)shaper;
    TableStats st {};
    constexpr int steps_per_unit = 512;
    for (long i = 0; i < long(S::_max - S::_min) * steps_per_unit; ++i)
    {
        // Odd offsets land inside segments, not only on the knots.
        const float x = float(S::_min + (double(i) + 0.37) / steps_per_unit);
        const double err = std::fabs(double(S::process_sample(x)) - S::Fnc::eval(double(x)));
        st.max_err = std::max(st.max_err, err);
    }
    st.val_min = S::get_val_min();
    st.val_max = S::get_val_max();
    st.f_min = S::Fnc::eval(S::_min);
    st.f_max = S::Fnc::eval(S::_max);
    return st;
}

// Samples where the block routine's bits differ from process_sample's: a fine sweep across the range
// and beyond, the knots, the bounds and their neighbours, non-finite values; a length that leaves a
// tail and a source that is not 16-byte aligned.
template <class S>
int block_mismatches()
{
    S shaper;
    (void)shaper;
    std::vector<float> in { 1.0f }; // shifts the rest off 16-byte alignment
    for (long i = -3 * 97; i < long(S::_max - S::_min + 3) * 97; ++i)
        in.push_back(float(S::_min + (double(i) + 0.37) / 97));
    for (int k = 0; k <= (S::_max - S::_min) * S::_res; ++k)
    {
        const float x = float(S::_min) + float(k) / float(S::_res);
        in.insert(in.end(), { x, std::nextafter(x, -1e9f), std::nextafter(x, 1e9f) });
    }
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    in.insert(in.end(), { 0.0f, -0.0f, 1e-40f, -1e-40f, 1e30f, -1e30f, inf, -inf, nan, -nan, 3e9f, -3e9f, 5.0f });
    std::vector<float> out(in.size());
    S::process_block(out.data(), in.data() + 1, int(in.size()) - 1);
    int bad = 0;
    for (std::size_t i = 1; i < in.size(); ++i)
    {
        const float want = S::process_sample(in[i]);
        bad += (std::memcmp(&want, &out[i - 1], sizeof want) != 0) ? 1 : 0;
    }
    return bad;
}

struct ShaperCase
{
    const char* name;
    int idx;
    TableStats (*measure)();
    int (*block_mismatches)();
    double min, max;
    double bound; // measured error bound, rounded up
};

const ShaperCase shaper_cases[] = {
    { "tanh", 0, &measure<ShaperBag::ShaperTanh>, &block_mismatches<ShaperBag::ShaperTanh>, -8, 8, 6e-5 },
    { "atan", 1, &measure<ShaperBag::ShaperAtan>, &block_mismatches<ShaperBag::ShaperAtan>, -20, 20, 3e-3 },
    { "asinh", 2, &measure<ShaperBag::ShaperAsinh>, &block_mismatches<ShaperBag::ShaperAsinh>, -256, 256, 5e-3 },
    { "asinh_s4", 3, &measure<ShaperBag::ShaperAsinhS4>, &block_mismatches<ShaperBag::ShaperAsinhS4>, -20, 20, 7e-3 },
    { "prog_clip_a", 4, &measure<ShaperBag::ShaperProgClipA>, &block_mismatches<ShaperBag::ShaperProgClipA>, -20, 20,
      3e-3 },
    { "prog_clip_b", 5, &measure<ShaperBag::ShaperProgClipB>, &block_mismatches<ShaperBag::ShaperProgClipB>, -20, 20,
      8e-3 },
    { "puncher_b0", 6, &measure<ShaperBag::ShaperPuncherB0>, &block_mismatches<ShaperBag::ShaperPuncherB0>, -20, 20,
      2e-4 },
    { "puncher_b1", 7, &measure<ShaperBag::ShaperPuncherB1>, &block_mismatches<ShaperBag::ShaperPuncherB1>, -20, 20,
      6e-4 },
    { "puncher_a", 8, &measure<ShaperBag::ShaperPuncherA>, &block_mismatches<ShaperBag::ShaperPuncherA>, -8, 8, 7e-4 },
    { "overshoot", 9, &measure<ShaperBag::ShaperOvershoot>, &block_mismatches<ShaperBag::ShaperOvershoot>, -8, 8,
      7e-5 },
    { "lopsided", 10, &measure<ShaperBag::ShaperLopsided>, &block_mismatches<ShaperBag::ShaperLopsided>, -8, 8, 5e-5 },
    { "smarte1", 11, &measure<ShaperBag::ShaperSmartE1>, &block_mismatches<ShaperBag::ShaperSmartE1>, -16, 16, 0.03 },
    { "smarte2", 12, &measure<ShaperBag::ShaperSmartE2>, &block_mismatches<ShaperBag::ShaperSmartE2>, -8, 8, 4e-3 },
    { "lin0_tanh", 13, &measure<ShaperBag::ShaperLin0Tanh>, &block_mismatches<ShaperBag::ShaperLin0Tanh>, -8, 8, 4e-4 },
    { "lin0_break", 14, &measure<ShaperBag::ShaperLin0Break>, &block_mismatches<ShaperBag::ShaperLin0Break>, -8, 8,
      4e-4 },
    { "asym2", 15, &measure<ShaperBag::ShaperAsym2>, &block_mismatches<ShaperBag::ShaperAsym2>, -256, 8, 5e-3 },
};

} // namespace

TEST(ShaperTables, MatchTheirFunctionsAndSaturateOutsideTheRange)
{
    ShaperBag::use();
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const auto& c : shaper_cases)
    {
        SCOPED_TRACE(c.name);
        const TableStats st = c.measure();
        EXPECT_LE(st.max_err, c.bound);
        EXPECT_EQ(c.block_mismatches(), 0);
        EXPECT_EQ(st.val_min, float(st.f_min));
        EXPECT_EQ(st.val_max, float(st.f_max));

        const auto fnc = ShaperBag::get_fnc(c.idx);
        const float below[] = { float(c.min) - 0.01f, float(c.min) - 1000.0f, -1e30f, -inf, nan, -nan };
        for (float x : below)
        {
            EXPECT_EQ(fnc(x), st.val_min) << "x = " << x;
        }
        const float above[] = { float(c.max), float(c.max) + 0.01f, 1e30f, 3e38f, inf };
        for (float x : above)
        {
            EXPECT_EQ(fnc(x), st.val_max) << "x = " << x;
        }
    }
}

TEST(ShaperTables, CurvePeaksJustBeyondUnity)
{
    using namespace mfx::dsp::shape;
    ShaperBag::use();
    EXPECT_NEAR(WsOvershootAsym::eval(8), 1.0005758, 1e-7);
    EXPECT_NEAR((WsSmartE<std::ratio<-86, 100>, std::ratio<1, 1>>::eval(16)), 1.0660095, 1e-7);
    EXPECT_NEAR((WsSmartE<std::ratio<-86, 100>, std::ratio<2, 1>>::eval(8)), 1.0010515, 1e-7);
    EXPECT_NEAR(WsAsym2::eval(-256), -1.0095, 1e-4);
    // The swell of the asymmetric curve near -10.7, seen through its table.
    float lowest = 0;
    float where = 0;
    for (float x = -20; x < 0; x += 0.01f)
    {
        const float y = ShaperBag::ShaperAsym2::process_sample(x);
        if (y < lowest)
        {
            lowest = y;
            where = x;
        }
    }
    EXPECT_NEAR(lowest, -2.618, 2e-3);
    EXPECT_NEAR(where, -10.7, 0.2);
    EXPECT_NEAR(ShaperBag::ShaperAsym2::process_sample(8), 1.0f, 1e-4f);
    // PuncherB arguments reach 3pi/2 and 5pi/2 at 20: both end at -1 and +1.
    EXPECT_NEAR(WsPuncherB<0>::eval(20), -1.0, 1e-12);
    EXPECT_NEAR(WsPuncherB<1>::eval(20), 1.0, 1e-12);
    // Table 1 just below its range gives tanh(-8).
    EXPECT_EQ(ShaperBag::ShaperTanh::process_sample(-8.1f), float(std::tanh(-8.0)));
}

TEST(ShaperTables, ConcurrentFirstUseBuildsOneCorrectSet)
{
    constexpr int nbr_thr = 8;
    std::barrier sync(nbr_thr);
    std::vector<ShaperBag*> got(nbr_thr, nullptr);
    std::vector<float> val(nbr_thr, 0);
    std::vector<std::thread> thr;
    for (int t = 0; t < nbr_thr; ++t)
    {
        thr.emplace_back(
            [&, t]
            {
                sync.arrive_and_wait();
                got[std::size_t(t)] = &ShaperBag::use();
                val[std::size_t(t)] = ShaperBag::get_fnc(0)(0.5f) + ShaperBag::get_fnc(15)(-10.7f);
            });
    }
    for (auto& t : thr)
    {
        t.join();
    }
    const float expected = float(std::tanh(0.5)) + float(mfx::dsp::shape::WsAsym2::eval(-10.7));
    for (int t = 0; t < nbr_thr; ++t)
    {
        EXPECT_EQ(got[std::size_t(t)], got[0]);
        EXPECT_NEAR(val[std::size_t(t)], expected, 1e-4);
    }
}

TEST(DistAttract, QuietInputPassesLoudInputBounces)
{
    mfx::dsp::shape::DistAttract d;
    d.set_sample_freq(48000);
    d.clear_buffers();
    std::vector<float> x(512), y(512);
    for (int i = 0; i < 512; ++i)
    {
        x[std::size_t(i)] = 0.0009f * std::sin(0.01f * float(i));
    }
    d.process_block(y.data(), x.data(), 512);
    EXPECT_EQ(x, y);

    // Above the threshold the output oscillates between about +/-2 whatever the input does.
    std::vector<float> big(48000, 5.0f), out(48000);
    d.process_block(out.data(), big.data(), int(big.size()));
    float lo = 0, hi = 0;
    for (std::size_t i = 24000; i < out.size(); ++i)
    {
        ASSERT_TRUE(std::isfinite(out[i]));
        lo = std::min(lo, out[i]);
        hi = std::max(hi, out[i]);
    }
    EXPECT_GT(hi, 1.5f);
    EXPECT_LT(lo, -1.5f);
    EXPECT_LT(hi, 3.0f);
    EXPECT_GT(lo, -3.0f);

    // In place gives the same as out of place.
    mfx::dsp::shape::DistAttract a, b;
    a.set_sample_freq(44100);
    b.set_sample_freq(44100);
    std::vector<float> s(1000), r1(1000);
    for (int i = 0; i < 1000; ++i)
    {
        s[std::size_t(i)] = 3.0f * std::sin(0.05f * float(i));
    }
    a.process_block(r1.data(), s.data(), 1000);
    b.process_block(s.data(), s.data(), 1000);
    EXPECT_EQ(r1, s);
}

TEST(DistAttract, FiniteAndSettlingAtEveryRateFrom8kHz)
{
    // A loud input (100) that drops to 0.5: the oscillation stops and the output settles on the
    // attractor's pull, (1 - w) x + w with w = 1 - 1 / (4 x + 1), whatever the rate.
    const float settled = (1.0f / 3.0f) * 0.5f + (2.0f / 3.0f) * 1.0f;
    for (float rate : { 8000.0f, 11025.0f, 16000.0f, 22050.0f, 32000.0f, 44100.0f, 96000.0f })
    {
        SCOPED_TRACE(rate);
        mfx::dsp::shape::DistAttract d;
        d.set_sample_freq(rate);
        d.clear_buffers();
        const int n = int(rate); // one second loud, one second at 0.5
        std::vector<float> x(std::size_t(2 * n), 100.0f), y(x.size());
        std::fill(x.begin() + n, x.end(), 0.5f);
        d.process_block(y.data(), x.data(), int(x.size()));
        float peak = 0;
        for (float v : y)
        {
            ASSERT_TRUE(std::isfinite(v));
            peak = std::max(peak, std::fabs(v));
        }
        EXPECT_LT(peak, 20.0f);
        EXPECT_NEAR(y.back(), settled, 1e-4f);
    }
}

TEST(DistRandWalk, ReachesTheSegmentMeanAlongStraightLines)
{
    mfx::dsp::shape::DistRandWalk d;
    d.set_sample_freq(44100);
    d.clear_buffers();
    std::vector<float> x(4000, 1.0f), y(4000);
    d.process_block(y.data(), x.data(), 4000);
    EXPECT_EQ(y[0], 0.0f);
    // After two segments a constant input is reproduced exactly.
    EXPECT_NEAR(y[3999], 1.0f, 1e-5f);
    // Piecewise linear: second differences vanish except at a few segment joints.
    int joints = 0;
    for (int i = 2; i < 4000; ++i)
    {
        if (std::fabs(y[std::size_t(i)] - 2 * y[std::size_t(i - 1)] + y[std::size_t(i - 2)]) > 1e-5f)
        {
            ++joints;
        }
    }
    EXPECT_LE(joints, 4);
    for (float v : y)
    {
        EXPECT_GE(v, -1e-5f);
        EXPECT_LE(v, 1.0f + 1e-5f);
    }
}
