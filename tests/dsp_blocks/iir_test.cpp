// Biquads, all-pass chains, the half-band designer, the 90-degree splitter and the 4x resamplers.
#include "halfband/PhaseHalfPiNeon.h"
#include "halfband/PolyphaseIir2Designer.h"
#include "mfx/dsp/FilterBypass.h"
#include "mfx/dsp/FilterCascade.h"
#include "mfx/dsp/dyn/EnvFollowerARHelper.h"
#include "mfx/dsp/dyn/LimiterRms.h"
#include "mfx/dsp/iir/AllPass1pChain.h"
#include "mfx/dsp/iir/Biquad.h"
#include "mfx/dsp/iir/Biquad4Simd.h"
#include "mfx/dsp/iir/Downsampler4xSimd.h"
#include "mfx/dsp/iir/OnePole.h"
#include "mfx/dsp/iir/Upsampler4xSimd.h"
#include "mfx/dsp/rspl/InterpFirMakerLagrange4.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <random>
#include <vector>
#include <numbers>

namespace
{


// Fills n samples in [-1, 1) from a generator seeded by the caller, so two filters under
// comparison can be fed the same signal and a failure repeats on the next run.
std::vector<float> noise(int n, unsigned seed)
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

// Plain direct form I, written out as the difference equation.
struct RefBiquad
{
    // Expects coefficients already divided by a[0]; step() doesn't read a[0] at all.
    float b[3], a[3];
    float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    float step(float x)
    {
        // The grouping of the sums matters: the Biquad4Simd tests compare with this result for
        // exact equality, and float addition in another order may round differently.
        const float y = b[0] * x + (b[1] * x1 + b[2] * x2) - (a[1] * y1 + a[2] * y2);
        // The older sample is moved before the newer one overwrites it; swapping these lines would
        // leave x1 and x2 equal.
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// A resonant low-pass (RBJ form) at f0 / fs, q.
void design_lpf(float b[3], float a[3], double f, double q)
{
    // f is in cycles per sample, so 0.5 is Nyquist. With f = 0.25 and q = 0.5, al is 1 and a0 is
    // 2, giving b = 0.25, 0.5, 0.25 and feedback terms of about 0; b sums to 1, the gain at DC.
    const double w = 2 * std::numbers::pi * f;
    const double al = std::sin(w) / (2 * q);
    const double a0 = 1 + al;
    b[0] = float((1 - std::cos(w)) / 2 / a0);
    b[1] = float((1 - std::cos(w)) / a0);
    b[2] = b[0];
    a[0] = 1;
    a[1] = float(-2 * std::cos(w) / a0);
    a[2] = float((1 - al) / a0);
}

// Random block lengths from 1 to max_len covering n samples.
std::vector<int> random_split(int n, int max_len, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> dist(1, max_len);
    std::vector<int> v;
    int left = n;
    while (left > 0)
    {
        // The last length is cut to what is left, so the lengths add up to exactly n: with 5
        // samples left, a draw of 12 yields 5. Each draw is at least 1, so the loop ends.
        const int len = std::min(left, dist(gen));
        v.push_back(len);
        left -= len;
    }
    return v;
}

} // namespace

// Builds one exact float reference, checks that reference against a double version, then demands
// the same bits from the filter however the signal is cut into blocks.
TEST(Biquad, EqualsTheDirectFormForAnyBlockSplit)
{
    const auto x = noise(3000, 1);
    float b[3], a[3];
    design_lpf(b, a, 0.05, 4.0);
    // The difference equation with the latest output entering last, sample by sample.
    std::vector<float> expected(x.size());
    {
        float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (std::size_t i = 0; i < x.size(); ++i)
        {
            // a[1] * y1 is subtracted last, unlike in RefBiquad::step. The exact comparison
            // further down depends on this order of rounding.
            const float y = (b[0] * x[i] + (b[1] * x1 + b[2] * x2) - a[2] * y2) - a[1] * y1;
            x2 = x1;
            x1 = x[i];
            y2 = y1;
            y1 = y;
            expected[i] = y;
        }
    }
    // Within float rounding of the plain grouping, in double.
    {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (std::size_t i = 0; i < x.size(); ++i)
        {
            const double y = b[0] * double(x[i]) + b[1] * x1 + b[2] * x2 - a[1] * y1 - a[2] * y2;
            x2 = x1;
            x1 = x[i];
            y2 = y1;
            y1 = y;
            // This guards the reference itself: a slip in the float recurrence above would show
            // here before the filter is judged against it.
            ASSERT_NEAR(expected[i], y, 1e-4);
        }
    }
    // Lengths from 1 to 17 mix odd and even blocks, so the filter state has to carry over
    // correctly from any position.
    for (unsigned seed : { 1u, 2u, 3u })
    {
        SCOPED_TRACE(seed);
        mfx::dsp::iir::Biquad biq;
        biq.set_z_eq(b, a);
        std::vector<float> y(x); // in place
        int pos = 0;
        for (int len : random_split(int(x.size()), 17, seed))
        {
            // Source and destination are the same pointer, so the filter must read each input
            // sample before it writes over it.
            biq.process_block(y.data() + pos, y.data() + pos, len);
            pos += len;
        }
        EXPECT_EQ(y, expected);
    }
    // Identity coefficients copy the input, and a zero-length block changes nothing.
    mfx::dsp::iir::Biquad id;
    std::vector<float> y(x.size());
    id.process_block(y.data(), x.data(), 0);
    // No coefficients were set on this filter, so this also pins down that a new one passes its
    // input through. The odd length makes the next call start after an odd number of samples.
    id.process_block(y.data(), x.data(), 7);
    id.process_block(y.data() + 7, x.data() + 7, int(x.size()) - 7);
    EXPECT_EQ(y, x);
}

// Two sections run as a pair give, block by block, the bits of each section run alone, whatever
// slot each one's latest sample sits in when the pair starts (an odd count of samples before).
TEST(Biquad, PairEqualsEachSectionAloneForAnyBlockSplit)
{
    // The two sections get different signals and different designs, so a pair that mixed up its
    // channels or coefficients would not match.
    const auto x0 = noise(2000, 4);
    const auto x1 = noise(2000, 5);
    const auto warm = noise(3, 6);
    float b0[3], a0[3], b1[3], a1[3];
    design_lpf(b0, a0, 0.05, 4.0);
    design_lpf(b1, a1, 0.21, 0.7);
    for (int warm_a : { 0, 1, 2, 3 })
        for (int warm_b : { 0, 1, 2 })
            for (unsigned seed : { 7u, 8u })
            {
                SCOPED_TRACE(testing::Message() << "warm " << warm_a << " " << warm_b << " seed " << seed);
                mfx::dsp::iir::Biquad sa, sb, pa, pb;
                // sa and sb are run alone; pa and pb are their twins, given the same coefficients
                // and the same warm-up, and run as a pair.
                for (auto* q : { &sa, &pa })
                    q->set_z_eq(b0, a0);
                for (auto* q : { &sb, &pb })
                    q->set_z_eq(b1, a1);
                // The warm-up output is thrown away; only the state it leaves matters. A count of
                // 0 leaves the filters fresh.
                float w[3];
                for (auto* q : { &sa, &pa })
                    q->process_block(w, warm.data(), warm_a);
                for (auto* q : { &sb, &pb })
                    q->process_block(w, warm.data(), warm_b);
                std::vector<float> ya(x0.size()), yb(x1.size());
                std::vector<float> za(x0), zb(x1); // the pair runs in place
                int pos = 0;
                for (int len : random_split(int(x0.size()), 19, seed))
                {
                    sa.process_block(ya.data() + pos, x0.data() + pos, len);
                    sb.process_block(yb.data() + pos, x1.data() + pos, len);
                    mfx::dsp::iir::Biquad::process_block_pair(pa, za.data() + pos, za.data() + pos, pb, zb.data() + pos,
                                                              zb.data() + pos, len);
                    pos += len;
                }
                EXPECT_EQ(za, ya);
                EXPECT_EQ(zb, yb);
                // The states go on alike after the pair.
                EXPECT_EQ(pa.process_sample(0.25f), sa.process_sample(0.25f));
                EXPECT_EQ(pb.process_sample(-0.5f), sb.process_sample(-0.5f));
            }
}

// Checks that the four sections act as a cascade with no added latency, for fixed block lengths
// and for a random split.
TEST(Biquad4Simd, SerialEqualsFourSectionsWithoutDelay)
{
    const auto x = noise(2000, 5);
    const double freqs[4] = { 0.02, 0.08, 0.15, 0.3 };
    RefBiquad ref[4];
    mfx::dsp::iir::Biquad4Simd<> b4;
    for (int k = 0; k < 4; ++k)
    {
        float b[3], a[3];
        design_lpf(b, a, freqs[k], 0.7 + k);
        // Only the coefficients are given, so the four history values keep their zero
        // initialisers.
        ref[k] = RefBiquad { { b[0], b[1], b[2] }, { a[0], a[1], a[2] } };
        b4.set_z_eq_one(k, b, a);
    }
    std::vector<float> expected(x.size());
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        float v = x[i];
        for (auto& r : ref)
        {
            // Each section takes the output the one before it made for the same sample, which is
            // what "without delay" means here: expected[i] depends on x[i] already.
            v = r.step(v);
        }
        expected[i] = v;
    }
    // The lengths lie below, at, just above and far above the number of sections. With 64 the 2000
    // samples end in a block of 16.
    const int fixed[] = { 1, 4, 5, 64 };
    for (int len : fixed)
    {
        SCOPED_TRACE(len);
        // Works on a copy with its state cleared, so each block length starts from silence with
        // the coefficients of b4.
        auto f = b4;
        f.clear_buffers();
        std::vector<float> y(x.size());
        for (std::size_t pos = 0; pos < x.size(); pos += std::size_t(len))
        {
            const int n = std::min<int>(len, int(x.size() - pos));
            f.process_block_serial_immediate(y.data() + pos, x.data() + pos, n);
        }
        EXPECT_EQ(y, expected);
    }
    auto f = b4;
    f.clear_buffers();
    std::vector<float> y(x); // in place, random split
    int pos = 0;
    for (int len : random_split(int(x.size()), 70, 9))
    {
        f.process_block_serial_immediate(y.data() + pos, y.data() + pos, len);
        pos += len;
    }
    EXPECT_EQ(y, expected);
}

// Checks interleaved stereo through two sections per channel, where the output comes one frame
// after its input.
TEST(Biquad4Simd, TwoByTwoIsTwoSectionsPerChannelOneFrameLate)
{
    const int n = 500;
    const auto x = noise(2 * n, 11);
    mfx::dsp::iir::Biquad4SimdData data {};
    RefBiquad ref[4]; // ch0 s1, ch1 s1, ch0 s2, ch1 s2
    for (int k = 0; k < 4; ++k)
    {
        float b[3], a[3];
        // The designs sit at 0.03, 0.06, 0.09 and 0.12, all different, so coefficients landing in
        // the wrong lane change the result.
        design_lpf(b, a, 0.03 * (k + 1), 1.5);
        ref[k] = RefBiquad { { b[0], b[1], b[2] }, { a[0], a[1], a[2] } };
        for (int i = 0; i < 3; ++i)
        {
            // The coefficient order is the first index and the lane the second; the lanes follow
            // the order noted at ref.
            data._z_eq_b[i][k] = b[i];
            data._z_eq_a[i][k] = a[i];
        }
    }
    std::vector<float> y(2 * n);
    // The length counts frames, not floats: 200 frames cover 400 values, hence the offset of 400
    // in the next call, which goes on from the state kept in data.
    mfx::dsp::iir::Biquad4Simd_Proc<>::process_block_2x2_latency(data, y.data(), x.data(), 200);
    mfx::dsp::iir::Biquad4Simd_Proc<>::process_block_2x2_latency(data, y.data() + 400, x.data() + 400, n - 200);
    EXPECT_EQ(y[0], 0.f);
    EXPECT_EQ(y[1], 0.f);
    // Stops one frame early because the output for the last input frame would fall at frame n,
    // past the end of y.
    for (int i = 0; i + 1 < n; ++i)
    {
        // step() changes the state of its section, so each reference section must be stepped
        // exactly once per frame, first stage before second.
        const float e0 = ref[2].step(ref[0].step(x[std::size_t(2 * i)]));
        const float e1 = ref[3].step(ref[1].step(x[std::size_t(2 * i + 1)]));
        ASSERT_EQ(y[std::size_t(2 * (i + 1))], e0) << i;
        ASSERT_EQ(y[std::size_t(2 * (i + 1) + 1)], e1) << i;
    }
}

TEST(Biquad4Simd, TwoByTwoPassThroughDelaysOneFrameInPlace)
{
    mfx::dsp::iir::Biquad4SimdData data {};
    for (int k = 0; k < 4; ++k)
    {
        // With b0 = 1 and the other terms zero each section passes its input unchanged, so only
        // the latency is left to observe.
        data._z_eq_b[0][k] = 1;
        data._z_eq_a[0][k] = 1;
    }
    const auto x = noise(2 * 101, 12);
    auto y = x;
    int pos = 0;
    // The lengths add up to the 101 frames of the signal; pos counts frames and is doubled to
    // index the interleaved floats.
    for (int len : { 1, 3, 64, 33 })
    {
        mfx::dsp::iir::Biquad4Simd_Proc<>::process_block_2x2_latency(data, y.data() + 2 * pos, y.data() + 2 * pos, len,
                                                                     nullptr, nullptr);
        pos += len;
    }
    EXPECT_EQ(y[0], 0.f);
    EXPECT_EQ(y[1], 0.f);
    for (int i = 2; i < 2 * 101; ++i)
    {
        // One frame of delay is two floats, so each channel is compared with its own earlier
        // sample.
        ASSERT_EQ(y[std::size_t(i)], x[std::size_t(i - 2)]) << i;
    }
}

// Covers the chain as a plain delay, growth that keeps state, the all-pass recurrence, and a chain
// with no stages.
TEST(AllPass1pChain, DelaysWithZeroCoefsAndMatchesTheFirstOrderAllPass)
{
    mfx::dsp::iir::AllPass1pChain chain;
    // The new stages have coefficient 0, which turns y(n) = c x(n) + x(n-1) - c y(n-1) into y(n) =
    // x(n-1): three stages delay by three samples.
    chain.set_length(3);
    const auto x = noise(50, 2);
    for (int i = 0; i < 50; ++i)
    {
        const float y = chain.process_sample(x[std::size_t(i)]);
        EXPECT_EQ(y, (i >= 3) ? x[std::size_t(i - 3)] : 0.f);
    }
    // This is the 51st sample, index 50, so the value that comes out is x[47].
    EXPECT_EQ(chain.process_sample(0), x[47]);

    // Growing keeps the existing stages.
    mfx::dsp::iir::AllPass1pChain c2;
    c2.set_length(2);
    c2.set_coef(0, 0.3f);
    c2.set_coef(1, -0.6f);
    // Runs one sample through so that the stages have been used before the chain grows.
    c2.process_sample(1.0f);
    // Copies of the stages, not references, taken before set_length(4) so that they still hold the
    // old values afterwards.
    const auto s0 = c2._stage_arr[0];
    const auto s1 = c2._stage_arr[1];
    c2.set_length(4);
    EXPECT_EQ(c2._stage_arr[0]._coef, s0._coef);
    EXPECT_EQ(c2._stage_arr[0]._mem, s0._mem);
    EXPECT_EQ(c2._stage_arr[1]._mem, s1._mem);
    // A stage added by growing starts with coefficient 0 and empty memory, that is, as a
    // one-sample delay.
    EXPECT_EQ(c2._stage_arr[3]._coef, 0.f);
    EXPECT_EQ(c2._stage_arr[3]._mem, 0.f);

    // Against y(n) = c x(n) + x(n-1) - c y(n-1) per stage, in double.
    const double c[3] = { 0.5, -0.25, 0.8 };
    mfx::dsp::iir::AllPass1pChain c3;
    c3.set_length(3);
    for (int k = 0; k < 3; ++k)
    {
        c3.set_coef(k, float(c[k]));
    }
    double xm[3] = {}, ym[3] = {};
    for (int i = 0; i < 50; ++i)
    {
        double v = x[std::size_t(i)];
        for (int k = 0; k < 3; ++k)
        {
            // For the first sample x the histories are zero, so the stages give 0.5x, then
            // -0.125x, then -0.1x. Each stage's output is the next one's input.
            const double y = c[k] * v + xm[k] - c[k] * ym[k];
            xm[k] = v;
            ym[k] = y;
            v = y;
        }
        EXPECT_NEAR(c3.process_sample(x[std::size_t(i)]), v, 1e-5);
    }
    mfx::dsp::iir::AllPass1pChain empty;
    // A chain without stages returns its input.
    EXPECT_EQ(empty.process_sample(0.25f), 0.25f);
}

namespace
{

// The designer's formula, written independently: fixed long sums and std::pow.
std::vector<double> reference_design(int n, double tbw)
{
    // A smaller tbw brings the tangent closer to 1 and so k closer to 1. For tbw = 0.1, k is about
    // 0.528 and q comes out at about 0.0204.
    const double k = std::pow(std::tan((1 - 2 * tbw) * std::numbers::pi / 4), 2);
    const double kk = std::pow(1 - k * k, 0.25);
    const double e = 0.5 * (1 - kk) / (1 + kk);
    const double e4 = std::pow(e, 4);
    // A truncated power series in e, written in nested form: e + 2e^5 + 15e^9 + 150e^13.
    const double q = e * (1 + e4 * (2 + e4 * (15 + 150 * e4)));
    const int order = 2 * n + 1;
    std::vector<double> c(std::size_t(n), 0.0);
    for (int i = 0; i < n; ++i)
    {
        const int cc = i + 1;
        double num = 0, den = 0;
        // The exponents grow with the square of j and q is below 1, so 40 terms are far more than
        // double precision needs.
        for (int j = 0; j < 40; ++j)
        {
            num += std::pow(-1.0, j) * std::pow(q, j * (j + 1)) * std::sin((2 * j + 1) * cc * std::numbers::pi / order);
        }
        // Starts at 1 because the term for j = 0 is the constant 0.5 added to den below.
        for (int j = 1; j < 40; ++j)
        {
            den += std::pow(-1.0, j) * std::pow(q, j * j) * std::cos(2 * j * cc * std::numbers::pi / order);
        }
        const double w = std::pow(q, 0.25) * num / (den + 0.5);
        const double w2 = w * w;
        const double x = std::sqrt((1 - w2 * k) * (1 - w2 / k)) / (1 + w2);
        c[std::size_t(i)] = (1 - x) / (1 + x);
    }
    return c;
}

// Half-band response (A0(z^2) + z^-1 A1(z^2)) / 2 at relative frequency f, in double.
std::complex<double> halfband_response(const std::vector<double>& c, double f)
{
    // z1 stands for z^-1 and z2 for z^-2 on the unit circle. At f = 0 both are 1, every section is
    // 1 and the result is 1; at f = 0.5 z1 is -1 and the two branches cancel to 0.
    const std::complex<double> z1 = std::polar(1.0, -2 * std::numbers::pi * f);
    const std::complex<double> z2 = z1 * z1;
    std::complex<double> a0 = 1, a1 = 1;
    for (std::size_t i = 0; i < c.size(); ++i)
    {
        // One all-pass section in z^-2. Coefficients with an even index go into the first branch
        // and those with an odd index into the second, so their order in c matters.
        const std::complex<double> s = (c[i] + z2) / (1.0 + c[i] * z2);
        ((i & 1) == 0 ? a0 : a1) *= s;
    }
    return 0.5 * (a0 + z1 * a1);
}

} // namespace

// Compares the designer with the independent formula, looks at the response its coefficients give,
// and checks the shared designs and the zero-coefficient case.
TEST(PolyphaseIir2Designer, FollowsItsFormulaAndMeetsTheTransition)
{
    struct Case
    {
        int n;
        double tbw;
        // An upper bound on the stop-band level in dB, not the exact attenuation of the design.
        double stop_db;
    };
    // The first four designs are the ones the Resampler4x tests use. At the same count a narrower
    // transition costs attenuation: 8 coefficients are held to -50 dB at 0.01 but only -25 dB at
    // 0.001.
    const Case cases[] = { { 8, 0.0159287, -60 }, { 3, 0.225513, -60 }, { 8, 0.01, -50 }, { 3, 0.255, -65 },
                           { 8, 0.001, -25 },     { 7, 0.05, -80 },     { 1, 0.1, -10 } };
    for (const auto& cs : cases)
    {
        SCOPED_TRACE(::testing::Message() << cs.n << " coefs, tbw " << cs.tbw);
        std::vector<double> c(std::size_t(cs.n), 0.0);
        halfband::PolyphaseIir2Designer::compute_coefs_spec_order_tbw(c.data(), cs.n, cs.tbw);
        const auto ref = reference_design(cs.n, cs.tbw);
        for (int i = 0; i < cs.n; ++i)
        {
            EXPECT_NEAR(c[std::size_t(i)], ref[std::size_t(i)], 1e-12);
            // The poles of a section satisfy z^2 = -c, so a coefficient between 0 and 1 keeps them
            // inside the unit circle.
            EXPECT_GT(c[std::size_t(i)], 0.0);
            EXPECT_LT(c[std::size_t(i)], 1.0);
            if (i > 0)
            {
                // Strictly rising order fixes which coefficients fall on even and odd indices, and
                // with that the branch each belongs to.
                EXPECT_GT(c[std::size_t(i)], c[std::size_t(i) - 1]);
            }
        }
        // Stop band above 0.25 + tbw/2... the image half of the spectrum is attenuated.
        double worst_stop = -1000;
        for (double f = 0.25 + cs.tbw; f <= 0.5; f += 0.001)
        {
            worst_stop = std::max(worst_stop, 20 * std::log10(std::abs(halfband_response(c, f))));
        }
        EXPECT_LT(worst_stop, cs.stop_db);
        // Pass band: unit gain below 0.25 - tbw (power complementary with the stop band).
        for (double f = 0; f <= 0.25 - cs.tbw; f += 0.001)
        {
            EXPECT_NEAR(std::abs(halfband_response(c, f)), 1.0, 0.01);
        }
        // The shared design is the same.
        const double* shared = halfband::PolyphaseIir2Designer::use_coefs(cs.n, cs.tbw);
        for (int i = 0; i < cs.n; ++i)
        {
            // Exact equality: the shared table must hold the same bits as a direct computation.
            EXPECT_EQ(shared[i], c[std::size_t(i)]);
        }
    }
    // With a count of 0 the designer must write nothing, so the 7 has to survive; use_coefs
    // returns null for that count.
    double untouched[2] = { 7, 7 };
    halfband::PolyphaseIir2Designer::compute_coefs_spec_order_tbw(untouched, 0, 0.1);
    EXPECT_EQ(untouched[0], 7.0);
    EXPECT_EQ(halfband::PolyphaseIir2Designer::use_coefs(0, 0.1), nullptr);
}

namespace
{

// Amplitude and phase of a steady sine in v at frequency f (cycles per sample), by correlation.
std::complex<double> tone(const std::vector<float>& v, std::size_t start, std::size_t len, double f)
{
    std::complex<double> acc = 0;
    for (std::size_t i = start; i < start + len; ++i)
    {
        // The phase refers to index 0 of v, not to start, so results for two signals over the same
        // window can be compared directly.
        acc += double(v[i]) * std::polar(1.0, -2 * std::numbers::pi * f * double(i));
    }
    // A real sine puts half its amplitude at f and half at -f; the factor 2 restores it, so a sine
    // of amplitude 1 gives a magnitude near 1.
    return acc * (2.0 / double(len));
}

// Sweeps a sine over the band, measures both outputs in the steady state, and judges the worst
// phase and gain error found anywhere in the sweep.
template <int NC>
void check_splitter(double tbw, double f_lo, double f_hi)
{
    SCOPED_TRACE(::testing::Message() << NC << " coefs");
    std::vector<double> c(NC, 0.0);
    halfband::PolyphaseIir2Designer::compute_coefs_spec_order_tbw(c.data(), NC, tbw);
    halfband::PhaseHalfPiNeon<NC> ph;
    ph.set_coefs(c.data());
    double worst_deg = 0, worst_gain = 0;
    for (int step = 0; step <= 24; ++step)
    {
        // Geometric steps: step 0 is f_lo, step 24 is f_hi, and step 12 is their geometric mean,
        // about 0.0445 for 0.004 and 0.496.
        const double f = f_lo * std::pow(f_hi / f_lo, step / 24.0);
        ph.clear_buffers();
        const std::size_t n = 40000;
        std::vector<float> x(n), a(n), b(n);
        for (std::size_t i = 0; i < n; ++i)
        {
            x[i] = float(std::sin(2 * std::numbers::pi * f * double(i)));
        }
        // Two calls make the state cross a block boundary. Only the second half is measured, so
        // the first gives the start-up transient time to die away.
        ph.process_block(a.data(), b.data(), x.data(), long(n / 2));
        ph.process_block(a.data() + n / 2, b.data() + n / 2, x.data() + n / 2, long(n / 2));
        // Whole number of periods for a clean correlation.
        const std::size_t len = std::size_t(std::floor(double(n / 2) * f) / f);
        const auto ta = tone(a, n / 2, len, f);
        const auto tb = tone(b, n / 2, len, f);
        // The angle of the quotient is how far output a leads output b, and its sign counts: -90
        // degrees would fail.
        double deg = std::arg(ta / tb) * 180 / std::numbers::pi;
        worst_deg = std::max(worst_deg, std::fabs(deg - 90));
        worst_gain = std::max({ worst_gain, std::fabs(std::abs(ta) - 1), std::fabs(std::abs(tb) - 1) });
    }
    EXPECT_LT(worst_deg, 1.0);
    EXPECT_LT(worst_gain, 0.01);
}

} // namespace

// Each band is symmetric about 0.25, and the bands reach closer to 0 and 0.5 as the transition
// narrows and the number of coefficients grows.
TEST(PhaseHalfPiNeon, NinetyDegreesWithUnitGainAcrossTheBand)
{
    check_splitter<8>(0.001, 0.004, 0.496);
    check_splitter<4>(0.05, 0.06, 0.44);
    check_splitter<16>(0.001, 0.002, 0.498);
    check_splitter<32>(0.0005, 0.001, 0.499);
}

// Checks the two outputs sample by sample, including start-up, which the steady-state sweep leaves
// out.
TEST(PhaseHalfPiNeon, EightCoefsMatchTheAnalyticChains)
{
    // out_0 = z^-2 A_even(z), out_1 = z^-3 A_odd(z) with sections (c - z^-2)/(1 - c z^-2).
    std::vector<double> c(8, 0.0);
    halfband::PolyphaseIir2Designer::compute_coefs_spec_order_tbw(c.data(), 8, 0.01);
    halfband::PhaseHalfPiNeon<8> ph;
    ph.set_coefs(c.data());
    const int n = 400;
    std::vector<float> x = noise(n, 4), a(n), b(n);
    ph.process_block(a.data(), b.data(), x.data(), n);
    auto run_chain = [&](int first, int delay)
    {
        std::vector<double> v(std::size_t(n), 0.0);
        // Applies the pure delay first; the first delay samples stay zero.
        for (int i = delay; i < n; ++i)
        {
            v[std::size_t(i)] = x[std::size_t(i - delay)];
        }
        // Starting at 0 takes coefficients 0, 2, 4, 6 and starting at 1 takes 1, 3, 5, 7.
        for (int k = first; k < 8; k += 2)
        {
            std::vector<double> y(std::size_t(n), 0.0);
            for (int i = 0; i < n; ++i)
            {
                const double x2 = (i >= 2) ? v[std::size_t(i - 2)] : 0.0;
                const double y2 = (i >= 2) ? y[std::size_t(i - 2)] : 0.0;
                // The section solved for y(n): c x(n) + c y(n-2) - x(n-2).
                y[std::size_t(i)] = c[std::size_t(k)] * (v[std::size_t(i)] + y2) - x2;
            }
            v = y;
        }
        return v;
    };
    const auto ea = run_chain(0, 2);
    const auto eb = run_chain(1, 3);
    for (int i = 0; i < n; ++i)
    {
        ASSERT_NEAR(a[std::size_t(i)], ea[std::size_t(i)], 1e-4) << i;
        ASSERT_NEAR(b[std::size_t(i)], eb[std::size_t(i)], 1e-4) << i;
    }
}

// Measures the upsampled tone, its images and the tone after the round trip, then feeds the
// downsampler a tone it must reject.
TEST(Resampler4x, UnitGainInBandAndImagesRejected)
{
    const double* c8 = halfband::PolyphaseIir2Designer::use_coefs(8, 0.0159287);
    const double* c3 = halfband::PolyphaseIir2Designer::use_coefs(3, 0.225513);
    mfx::dsp::iir::Upsampler4xSimd<3, 8> up;
    mfx::dsp::iir::Downsampler4xSimd<3, 8> dn;
    up.set_coefs(c3, c8);
    dn.set_coefs(c3, c8);
    const double freqs[] = { 0.001, 0.05, 0.15, 0.3, 0.45 };
    for (double f : freqs)
    {
        SCOPED_TRACE(f);
        // Clears both filters so that the tail of the previous frequency doesn't leak into this
        // one.
        up.clear_buffers();
        dn.clear_buffers();
        const std::size_t n = 16384;
        std::vector<float> x(n), x4(4 * n), y(n);
        for (std::size_t i = 0; i < n; ++i)
        {
            x[i] = float(std::sin(2 * std::numbers::pi * f * double(i)));
        }
        up.process_block(x4.data(), x.data(), long(n));
        dn.process_block(y.data(), x4.data(), long(n));
        // On the 4x side the tone sits at f / 4. For f = 0.05 the second half holds 409.6 periods
        // of 0.0125, cut to 409 periods or 32720 samples.
        const std::size_t len4 = std::size_t(std::floor(double(2 * n) * f / 4) / (f / 4));
        const auto main = tone(x4, 2 * n, len4, f / 4);
        EXPECT_NEAR(std::abs(main), 1.0, 0.002);
        // Images of f at 1 - f, 1 + f, 2 - f (in units of the 1x rate) on the 4x side.
        for (double img : { 1 - f, 1 + f, 2 - f })
        {
            // The tiny addend keeps the logarithm finite if the image is exactly zero. -55 dB is
            // an amplitude of about 0.0018.
            EXPECT_LT(20 * std::log10(std::abs(tone(x4, 2 * n, len4, img / 4)) + 1e-30), -55) << img;
        }
        const std::size_t len = std::size_t(std::floor(double(n / 2) * f) / f);
        EXPECT_NEAR(std::abs(tone(y, n / 2, len, f)), 1.0, 0.002);
    }
    // A tone above the 1x Nyquist on the 4x side does not come back down.
    dn.clear_buffers();
    const std::size_t n = 8192;
    std::vector<float> x4(4 * n), y(n);
    for (std::size_t i = 0; i < 4 * n; ++i)
    {
        // 0.7 of the 1x rate is above its Nyquist of 0.5; if it got through it would fold to 0.3
        // and show up in y.
        x4[i] = float(std::sin(2 * std::numbers::pi * (0.7 / 4) * double(i)));
    }
    dn.process_block(y.data(), x4.data(), long(n));
    float peak = 0;
    // The first half is skipped because the sudden start of the tone isn't a steady sine and may
    // pass in part.
    for (std::size_t i = n / 2; i < n; ++i)
    {
        peak = std::max(peak, std::fabs(y[i]));
    }
    EXPECT_LT(20 * std::log10(peak), -55);
}

// The vector resamplers run one channel per lane: each lane equals the float resampler on that
// channel alone, sample for sample.
TEST(Resampler4x, VectorLanesEqualTheFloatResamplers)
{
    const double* c8 = halfband::PolyphaseIir2Designer::use_coefs(8, 0.01);
    const double* c3 = halfband::PolyphaseIir2Designer::use_coefs(3, 0.255);
    using V = fnd::Simd4f;
    mfx::dsp::iir::Upsampler4xSimd<3, 8, V> up_v;
    mfx::dsp::iir::Downsampler4xSimd<3, 8, V> dn_v;
    up_v.set_coefs(c3, c8);
    dn_v.set_coefs(c3, c8);
    up_v.clear_buffers();
    dn_v.clear_buffers();
    std::array<mfx::dsp::iir::Upsampler4xSimd<3, 8>, 4> up;
    std::array<mfx::dsp::iir::Downsampler4xSimd<3, 8>, 4> dn;
    std::array<std::vector<float>, 4> x;
    for (std::size_t c = 0; c < 4; ++c)
    {
        up[c].set_coefs(c3, c8);
        dn[c].set_coefs(c3, c8);
        // A different seed per channel, so crosstalk between lanes can't go unnoticed.
        x[c] = noise(500, unsigned(40 + c));
    }
    for (std::size_t i = 0; i < 500; ++i)
    {
        V up4[4];
        up_v.process_sample(up4, V::set(x[0][i], x[1][i], x[2][i], x[3][i]));
        // The down-sampler takes a different signal than the up-sampler's output, reversed lanes.
        V dn4[4];
        for (int k = 0; k < 4; ++k)
        {
            // Lane c now carries channel 3 - c, which is why d_in below reads lane 3 - c for the
            // float downsampler of lane c.
            dn4[k] = fnd::reverse(up4[k]);
        }
        const V y = dn_v.process_sample(dn4);
        for (std::size_t c = 0; c < 4; ++c)
        {
            float u[4];
            up[c].process_sample(u, x[c][i]);
            float d_in[4];
            for (int k = 0; k < 4; ++k)
            {
                ASSERT_EQ(up4[k].lane(int(c)), u[k]) << i << " lane " << c;
                d_in[k] = up4[k].lane(int(3 - c));
            }
            ASSERT_EQ(y.lane(int(c)), dn[c].process_sample(d_in)) << i << " lane " << c;
        }
    }
}

// Short checks of small blocks, each against a recurrence, a settled level or values worked out by
// hand.
TEST(SmallFilters, OnePoleCascadeLimiterFollowerLagrange)
{
    // One-pole low-pass against its recurrence; cascade with a bypass gives the same.
    mfx::dsp::FilterCascade<mfx::dsp::iir::OnePole, mfx::dsp::FilterBypass> casc;
    // A reference into the cascade: the coefficients set through it are the ones process_sample
    // uses, and the cleared memory is read through it later.
    auto& op = casc.use_filter<0>();
    op._z_eq_b = { 0.2f, 0.1f };
    op._z_eq_a = { 1, -0.7f };
    const auto x = noise(100, 3);
    float x1 = 0, y1 = 0;
    for (float v : x)
    {
        // Written with the same signs and order as the filter is expected to use, since the
        // comparison is exact.
        const float e = 0.2f * v + 0.1f * x1 - (-0.7f) * y1;
        x1 = v;
        y1 = e;
        EXPECT_EQ(casc.process_sample(v), e);
    }
    casc.clear_buffers();
    EXPECT_EQ(op._mem_x, 0.f);

    // The RMS limiter holds a loud steady sine at its level.
    mfx::dsp::dyn::LimiterRms lim;
    lim.set_sample_freq(48000);
    lim.set_time(0.01f);
    lim.set_level(0.5f);
    // 0.01 s at 48000 Hz is 480 samples, so the coefficient is 1 / 480.501, about 0.00208.
    EXPECT_FLOAT_EQ(lim._coef, 1.0f / (0.01f * 48000 + 0.501f));
    double acc = 0;
    for (int i = 0; i < 48000; ++i)
    {
        const float y = lim.process_sample(4.0f * std::sin(0.05f * float(i)));
        // Only the second half second counts, after the limiter has settled. The input has an RMS
        // of about 2.83 and must come down to 0.5.
        if (i >= 24000)
        {
            acc += double(y) * y;
        }
    }
    EXPECT_NEAR(std::sqrt(acc / 24000), 0.5, 0.05);

    mfx::dsp::dyn::EnvFollowerARHelper<1> env;
    env.set_atk_coef(0.5f);
    env.set_rls_coef(0.25f);
    // From 0 the attack covers half the distance to 1, giving 0.5; the release then covers a
    // quarter of the distance back to 0, giving 0.375.
    EXPECT_EQ(env.process_sample(1.0f), 0.5f);
    EXPECT_EQ(env.process_sample(0.0f), 0.375f);

    // Lagrange weights reproduce any cubic exactly and sum to 1.
    for (float t : { 0.0f, 0.25f, 0.5f, 0.9f, 1.0f })
    {
        float w[4];
        mfx::dsp::rspl::InterpFirMakerLagrange4<float>::make_interpolator(w, t);
        auto cubic = [](float u) { return 0.3f * u * u * u - u * u + 2 * u - 1; };
        // The four weights belong to positions -1, 0, 1 and 2, and t runs between the middle two.
        // At t = 1 the result must be cubic(1) = 0.3.
        const float v = w[0] * cubic(-1) + w[1] * cubic(0) + w[2] * cubic(1) + w[3] * cubic(2);
        EXPECT_NEAR(v, cubic(t), 1e-5f);
        EXPECT_NEAR(w[0] + w[1] + w[2] + w[3], 1.0f, 1e-6f);
    }
}
