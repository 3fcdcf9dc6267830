// Real FFTs: run-time sized forward transform and the fixed-length forward/inverse family.
#include "FFTReal.h"
#include "ffft/FFTRealFixLen.h"
#include "ffft/FFTRealSimd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>
#include <numbers>

namespace
{


std::vector<float> noise(long n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-1, 1);
    std::vector<float> v(std::size_t(n), 0.f);
    for (auto& x : v)
    {
        x = dist(gen);
    }
    return v;
}

// The spectrum layout written out as a naive DFT in double.
std::vector<double> naive_dft(const std::vector<float>& x)
{
    const long n = long(x.size());
    std::vector<double> f(std::size_t(n), 0.0);
    for (long k = 0; k <= n / 2; ++k)
    {
        double re = 0, im = 0;
        for (long t = 0; t < n; ++t)
        {
            const double a = 2 * std::numbers::pi * double((k * t) % n) / double(n);
            re += x[std::size_t(t)] * std::cos(a);
            im += x[std::size_t(t)] * std::sin(a);
        }
        f[std::size_t(k)] = re;
        if (k > 0 && k < n / 2)
        {
            f[std::size_t(n / 2 + k)] = im;
        }
    }
    return f;
}

// Relative error bound: float rounding grows with the number of passes, and the passes above
// 2048-point half-groups rotate a float oscillator over up to half a group, which adds error in
// proportion to the group size.
double tol_rel(int l2)
{
    return (l2 + 1) * ((l2 <= 13) ? 2e-6 : 2e-5 * double(1 << (l2 - 13)));
}

} // namespace

TEST(FFTReal, EightPointImpulseAndClosedForms)
{
    FFTReal fft(8);
    const float x[8] = { 0, 1, 0, 0, 0, 0, 0, 0 };
    float f[8];
    fft.do_fft(f, x);
    const float expected[8] = { 1, 0.70710677f, 0, -0.70710677f, -1, 0.70710677f, 1, 0.70710677f };
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_NEAR(f[i], expected[i], 1e-7f) << i;
    }
    // Constant input: only the DC bin.
    for (long n : { 1L, 2L, 4L, 16L, 512L })
    {
        FFTReal t(n);
        std::vector<float> c(std::size_t(n), 0.25f), s(static_cast<std::size_t>(n));
        t.do_fft(s.data(), c.data());
        EXPECT_FLOAT_EQ(s[0], 0.25f * float(n));
        for (long k = 1; k < n; ++k)
        {
            EXPECT_NEAR(s[std::size_t(k)], 0.f, 1e-5f * float(n)) << n << " " << k;
        }
    }
    FFTReal t2(2), t4(4);
    const float x2[2] = { 3, 5 };
    float f2[2];
    t2.do_fft(f2, x2);
    EXPECT_EQ(f2[0], 8.f);
    EXPECT_EQ(f2[1], -2.f);
    const float x4[4] = { 1, 2, 4, 8 };
    float f4[4];
    t4.do_fft(f4, x4);
    EXPECT_EQ(f4[0], 15.f);
    EXPECT_EQ(f4[1], -3.f); // Re X[1] = x0 - x2
    EXPECT_EQ(f4[2], -5.f); // alternating sum
    EXPECT_EQ(f4[3], -6.f); // sum x sin(pi n / 2) = x1 - x3
}

TEST(FFTReal, EveryPowerOfTwoAgainstReferences)
{
    for (int l2 = 0; l2 <= 17; ++l2)
    {
        const long n = 1L << l2;
        SCOPED_TRACE(n);
        FFTReal fft(n);
        EXPECT_EQ(fft.get_length(), n);
        std::vector<float> f(static_cast<std::size_t>(n));
        if (l2 <= 11)
        {
            const auto x = noise(n, unsigned(l2 + 1));
            fft.do_fft(f.data(), x.data());
            const auto ref = naive_dft(x);
            const double tol = 2e-6 * std::sqrt(double(n)) * (l2 + 1);
            for (long k = 0; k < n; ++k)
            {
                ASSERT_NEAR(f[std::size_t(k)], ref[std::size_t(k)], tol) << k;
            }
        }
        // A shifted impulse has closed-form bins: cos and sin of 2 pi k m / N.
        const long m = (n * 3) / 7 + (n > 1 ? 1 : 0);
        std::vector<float> imp(std::size_t(n), 0.f);
        imp[std::size_t(m % n)] = 1;
        fft.do_fft(f.data(), imp.data());
        for (long k = 0; k <= n / 2; ++k)
        {
            const double a = 2 * std::numbers::pi * double((k * (m % n)) % n) / double(n);
            ASSERT_NEAR(f[std::size_t(k)], std::cos(a), 2e-5 * (l2 + 1)) << k;
            if (k > 0 && k < n / 2)
            {
                ASSERT_NEAR(f[std::size_t(n / 2 + k)], std::sin(a), 2e-5 * (l2 + 1)) << k;
            }
        }
        // Round trip through the fixed-length inverse gives N times the signal.
        if (l2 >= 3)
        {
            const auto x = noise(n, 99);
            fft.do_fft(f.data(), x.data());
            ffft::FFTRealFixLenEngine fix(l2);
            std::vector<float> back(static_cast<std::size_t>(n));
            fix.do_ifft(f.data(), back.data());
            fix.rescale(back.data());
            double err = 0;
            for (long i = 0; i < n; ++i)
            {
                err = std::max(err, double(std::fabs(back[std::size_t(i)] - x[std::size_t(i)])));
            }
            EXPECT_LT(err, tol_rel(l2));
        }
    }
}

// Above 2048 points a forward and inverse transform keep the accuracy of the smaller sizes: no error
// builds up along the long passes.
TEST(FFTRealFixLen, LargeSizesRoundTripAtSinglePrecision)
{
    for (int l2 = 11; l2 <= 16; ++l2)
    {
        const long n = 1L << l2;
        SCOPED_TRACE(n);
        const auto x = noise(n, unsigned(l2));
        ffft::FFTRealFixLenEngine fix(l2);
        std::vector<float> f(static_cast<std::size_t>(n)), back(static_cast<std::size_t>(n));
        fix.do_fft(f.data(), x.data());
        fix.do_ifft(f.data(), back.data());
        double err = 0;
        for (long i = 0; i < n; ++i)
        {
            err = std::max(err, std::fabs(double(back[std::size_t(i)]) / double(n) - x[std::size_t(i)]));
        }
        EXPECT_LT(err, 4e-6);
    }
}

TEST(FFTRealFixLen, ForwardMatchesAndInverseScalesByN)
{
    for (int l2 = 3; l2 <= 16; ++l2)
    {
        const long n = 1L << l2;
        SCOPED_TRACE(n);
        const auto x = noise(n, unsigned(l2));
        ffft::FFTRealFixLenEngine fix(l2);
        FFTReal ref(n);
        std::vector<float> f(static_cast<std::size_t>(n)), g(static_cast<std::size_t>(n)),
            back(static_cast<std::size_t>(n));
        fix.do_fft(f.data(), x.data());
        ref.do_fft(g.data(), x.data());
        double peak = 0, diff = 0;
        for (long k = 0; k < n; ++k)
        {
            peak = std::max(peak, double(std::fabs(g[std::size_t(k)])));
            diff = std::max(diff, double(std::fabs(f[std::size_t(k)] - g[std::size_t(k)])));
        }
        EXPECT_LT(diff, tol_rel(l2) * peak);
        fix.do_ifft(f.data(), back.data());
        for (long i = 0; i < n; ++i)
        {
            ASSERT_NEAR(back[std::size_t(i)], float(n) * x[std::size_t(i)], 2 * tol_rel(l2) * double(n)) << i;
        }
    }
    // The 4096-point size through the pool and through the pass templates.
    mfx::pi::cdsp::FFTRealInternalRange<12, 16> pool;
    EXPECT_EQ(pool.use(12), nullptr);
    auto* fft = pool.create(12);
    ASSERT_NE(fft, nullptr);
    EXPECT_EQ(pool.create(12), fft);
    EXPECT_EQ(pool.create(17), nullptr);
    pool.create(13);
    pool.release_all_but(12);
    EXPECT_EQ(pool.use(13), nullptr);
    EXPECT_EQ(pool.use(12), fft);

    const long n = 4096;
    const auto x = noise(n, 1234);
    std::vector<float> f(n), tmp(n), g(n), back(n), scratch(n);
    fft->do_fft(f.data(), x.data());
    // Levels 1..10 by the template, the top level (11) by hand.
    ffft::FFTRealPassDirect<10>::process(n, g.data(), tmp.data(), x.data(), fft->use_cos_table(), 1024,
                                         fft->use_br_table(), fft->use_osc_list());
    ffft::fixlen::pass_direct(11, n, tmp.data(), g.data(), fft->use_cos_table(), fft->use_br_table(),
                              fft->use_osc_list());
    for (long k = 0; k < n; ++k)
    {
        ASSERT_EQ(tmp[std::size_t(k)], f[std::size_t(k)]) << k;
    }
    // Inverse: top level by hand, then the template, back to 4096 x.
    ffft::fixlen::pass_inverse(11, n, scratch.data(), f.data(), fft->use_cos_table(), fft->use_br_table(),
                               fft->use_osc_list());
    ffft::FFTRealPassInverse<10>::process_rec(n, back.data(), scratch.data(), fft->use_cos_table(), 1024,
                                              fft->use_br_table(), fft->use_osc_list());
    for (long i = 0; i < n; ++i)
    {
        ASSERT_NEAR(back[std::size_t(i)], 4096.f * x[std::size_t(i)], 0.05f) << i;
    }
}

// Up to 4096 points the engine's per-level tables hold the shared table's entries, so the fused
// vector inverse must give exactly what the plain passes give, one level at a time.
TEST(FFTRealFixLen, InverseEqualsThePlainPasses)
{
    for (int l2 = 3; l2 <= 12; ++l2)
    {
        const long n = 1L << l2;
        SCOPED_TRACE(n);
        ffft::FFTRealFixLenEngine fix(l2);
        const auto spectrum = noise(n, unsigned(200 + l2));
        std::vector<float> fused(static_cast<std::size_t>(n));
        fix.do_ifft(spectrum.data(), fused.data());
        std::vector<float> a(spectrum), b(static_cast<std::size_t>(n));
        for (int lvl = l2 - 1; lvl >= 1; --lvl)
        {
            ffft::fixlen::pass_inverse(lvl, n, b.data(), a.data(), fix.use_cos_table(), fix.use_br_table(),
                                       fix.use_osc_list());
            a.swap(b);
        }
        for (long i = 0; i < n; ++i)
        {
            ASSERT_EQ(fused[std::size_t(i)], a[std::size_t(i)]) << i;
        }
    }
}

// The inverse's output bits for every size, taken before its passes were fused: any arrangement of
// the passes must compute the same per-index formulas in the same order, so not one bit may move.
TEST(FFTRealFixLen, InverseKeepsItsBits)
{
    struct Row
    {
        int l2;
        uint64_t hash;
    };
    static const Row rows[] = {
        { 3, 0x834838de45d9febdull },  { 4, 0x006f75607278c1a6ull },  { 5, 0x1ff72785cd0e7f44ull },
        { 6, 0x911e63f0c48c7d71ull },  { 7, 0xf8a7e927cf9e2d66ull },  { 8, 0x3976d046d86787c1ull },
        { 9, 0xad3be1bdaf57bf93ull },  { 10, 0xe1181af9ce1d4913ull }, { 11, 0x6123fef677775a3dull },
        { 12, 0x4c1835af6ca7e704ull }, { 13, 0x4ce5c0b51369125aull }, { 14, 0xdadbc69368ecbe3aull },
        { 15, 0x2714652a0b0ae4f7ull }, { 16, 0x8246cf4fbe7a1ad9ull },
    };
    for (int l2 = 3; l2 <= 16; ++l2)
    {
        const long n = 1L << l2;
        ffft::FFTRealFixLenEngine fix(l2);
        const auto spectrum = noise(n, unsigned(100 + l2));
        std::vector<float> back(static_cast<std::size_t>(n));
        fix.do_ifft(spectrum.data(), back.data());
        uint64_t h = 1469598103934665603ull;
        for (const float v : back)
        {
            uint32_t bits;
            std::memcpy(&bits, &v, sizeof bits);
            h = (h ^ bits) * 1099511628211ull;
        }
        for (const Row& r : rows)
        {
            if (r.l2 == l2)
            {
                EXPECT_EQ(h, r.hash) << n;
            }
        }
    }
}

// The eight-lane inverse passes against the four-lane ones, bit for bit, for every half-group size
// they take and for blocks of signed zeros and equal values, where the first lane of a block takes
// its special values. The tables are arbitrary: both kernels must agree on whatever they read. Each
// output carries guards on both sides, and the input ends where its allocation does.
TEST(FFTRealFixLen, WideInversePassesGiveTheFourLaneBits)
{
    if (!ffft::simd::has_wide())
    {
        GTEST_SKIP() << "no eight-lane passes on this processor";
    }
    constexpr long guard = 16;
    const float sentinel = 12345.f;
    auto bits_equal = [](const std::vector<float>& a, const std::vector<float>& b)
    { return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0; };
    for (int l2 = 5; l2 <= 14; ++l2)
    {
        const long n = 1L << l2;
        const auto tabs = noise(2 * n, unsigned(300 + l2));
        const float* ct = tabs.data();
        const float* st = tabs.data() + n;
        for (int kind = 0; kind < 3; ++kind)
        {
            std::vector<float> src = noise(n, unsigned(400 + l2));
            for (long i = 0; i < n; ++i)
            {
                // Signed zeros, and values that cancel exactly against their mirrors.
                if (kind == 1)
                    src[std::size_t(i)] = ((i * 7) % 3 == 0) ? -0.f : ((i % 5 == 0) ? 0.f : src[std::size_t(i)]);
                if (kind == 2)
                    src[std::size_t(i)] = float((i * 13) % 4) - 1.5f;
            }
            for (long d = 16; d <= n / 2; d *= 2)
            {
                SCOPED_TRACE(::testing::Message() << "n " << n << " d " << d << " kind " << kind);
                std::vector<float> four(std::size_t(n + 2 * guard), sentinel), wide(four);
                ffft::simd::inverse_pass(four.data() + guard, src.data(), n, d, ct, st);
                ffft::simd::inverse_pass_wide(wide.data() + guard, src.data(), n, d, ct, st);
                EXPECT_TRUE(bits_equal(four, wide)) << "single pass";
                if (d <= n / 4)
                {
                    std::fill(four.begin(), four.end(), sentinel);
                    std::fill(wide.begin(), wide.end(), sentinel);
                    ffft::simd::inverse_pass_pair(four.data() + guard, src.data(), n, d, ct, st, ct + d, st + d);
                    ffft::simd::inverse_pass_pair_wide(wide.data() + guard, src.data(), n, d, ct, st, ct + d, st + d);
                    EXPECT_TRUE(bits_equal(four, wide)) << "pair";
                }
            }
        }
    }
}
