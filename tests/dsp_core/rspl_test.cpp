// Hermite and linear interpolators: formulas at exact points, polynomial reproduction, and the block
// loop's stopping rules with 32.32 fixed-point positions and rates.
#include "mfx/dsp/rspl/InterpolatorHermite43.h"
#include "mfx/dsp/rspl/InterpolatorLerp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

using fnd::FixedPoint;
using mfx::dsp::rspl::InterpolatorHermite43;
using mfx::dsp::rspl::InterpolatorInterface;
using mfx::dsp::rspl::InterpolatorLerp;

TEST(Interpolators, ImpulseLengthsAndGroupDelays)
{
    InterpolatorHermite43 h;
    InterpolatorLerp l;
    EXPECT_EQ(h.do_get_impulse_len(), 4);
    EXPECT_EQ(l.do_get_impulse_len(), 2);
    EXPECT_EQ(h.do_get_group_delay(), FixedPoint(1, 0));
    EXPECT_EQ(l.do_get_group_delay(), FixedPoint(0, 0));
}

TEST(Interpolators, ExactPointsAndPolynomialsAreReproduced)
{
    InterpolatorHermite43 h;
    InterpolatorLerp l;
    const float odd[8] = { 0.3f, -1.7f, 2.5f, 0.125f, -0.9f, 4.0f, 1.0f, -2.0f };
    std::vector<float> ramp(16), quad(16), cst(16, -0.625f);
    for (int j = 0; j < 16; ++j)
    {
        ramp[std::size_t(j)] = float(j) * 0.5f - 3.0f;
        quad[std::size_t(j)] = float(j * j) * 0.25f;
    }
    for (int ip = 0; ip < 4; ++ip)
    {
        // Fraction 0: Hermite gives src[ip + 1], linear src[ip], bit for bit.
        EXPECT_EQ(h.do_process_sample(odd, FixedPoint(ip, 0), FixedPoint(1, 0)), odd[ip + 1]);
        EXPECT_EQ(l.do_process_sample(odd, FixedPoint(ip, 0), FixedPoint(1, 0)), odd[ip]);
        for (uint32_t frac : { 0u, 0x40000000u, 0x80000000u, 0xC0000000u, 0x12345678u })
        {
            const FixedPoint pos(ip, frac);
            const double q = double(frac) / 4294967296.0;
            SCOPED_TRACE(testing::Message() << "ip " << ip << " q " << q);
            // A line and a parabola are reproduced exactly by the Hermite cubic (group delay 1)...
            EXPECT_NEAR(h.do_process_sample(ramp.data(), pos, {}), (ip + 1 + q) * 0.5 - 3.0, 1e-5);
            EXPECT_NEAR(h.do_process_sample(quad.data(), pos, {}), (ip + 1 + q) * (ip + 1 + q) * 0.25, 1e-4);
            EXPECT_EQ(h.do_process_sample(cst.data(), pos, {}), -0.625f);
            // ...and a line by the linear interpolator (no group delay).
            EXPECT_NEAR(l.do_process_sample(ramp.data(), pos, {}), (ip + q) * 0.5 - 3.0, 1e-5);
            EXPECT_EQ(l.do_process_sample(cst.data(), pos, {}), -0.625f);
        }
    }
}

struct BlockCase
{
    const char* name;
    double pos;
    double rate;
    double rate_step;
    int end_dest;
    int beg_src;
    int end_src;
    int expect_hermite;
    int expect_lerp;
};

// Frame counts worked out by hand from the stopping rule (the first frame is always written; the next
// position must stay in [beg_src, end_src - impulse length]).
const BlockCase block_cases[] = {
    { "rate_1_stops_before_source_end", 0.0, 1.0, 0.0, 64, 0, 10, 7, 9 },
    { "half_rate", 0.0, 0.5, 0.0, 64, 0, 10, 14, 18 },
    { "destination_end_first", 0.0, 1.0, 0.0, 3, 0, 10, 3, 3 },
    // A delay read at its own rate: one fraction for every frame.
    { "rate_1_fraction_to_destination_end", 2.25, 1.0, 0.0, 20, 0, 32, 20, 20 },
    { "rate_1_fraction_to_source_end", 3.75, 1.0, 0.0, 64, 0, 32, 26, 28 },
    { "rate_1_one_frame_before_source_end", 28.5, 1.0, 0.0, 64, 0, 32, 1, 3 },
    { "one_frame_destination", 2.25, 1.0, 0.0, 1, 0, 10, 1, 1 },
    { "backwards_until_below_first_valid", 5.5, -1.0, 0.0, 64, 2, 10, 4, 4 },
    { "accelerating", 0.0, 0.5, 0.25, 64, 0, 20, 11, 11 },
};

class InterpolatorBlock : public testing::TestWithParam<BlockCase>
{
};

template <class I>
void check_block(const BlockCase& c, int expect)
{
    I interp;
    std::vector<float> src(32), src2(32);
    for (int j = 0; j < 32; ++j)
    {
        src[std::size_t(j)] = std::sin(0.7f * float(j)) + 0.1f * float(j);
        src2[std::size_t(j)] = -2.0f * src[std::size_t(j)] + 1.0f;
    }
    std::vector<float> dst(70, 99.0f), dst2(70, 99.0f);
    // Two channels: both follow the same positions.
    interp.do_start(2);
    float* const d_arr[2] = { dst.data(), dst2.data() };
    const float* const s_arr[2] = { src.data(), src2.data() };
    const int first = 1;
    const int count = interp.do_process_block(d_arr, s_arr, first, FixedPoint(c.pos), first + c.end_dest, c.beg_src,
                                              c.end_src, FixedPoint(c.rate), FixedPoint(c.rate_step));
    EXPECT_EQ(count, expect);
    FixedPoint pos(c.pos), rate(c.rate);
    for (int k = 0; k < count; ++k)
    {
        EXPECT_EQ(dst[std::size_t(first + k)], interp.do_process_sample(src.data(), pos, rate)) << k;
        EXPECT_EQ(dst2[std::size_t(first + k)], interp.do_process_sample(src2.data(), pos, rate)) << k;
        pos += rate;
        rate += FixedPoint(c.rate_step);
    }
    EXPECT_EQ(dst[0], 99.0f);
    EXPECT_EQ(dst[std::size_t(first + count)], 99.0f);
    EXPECT_EQ(dst2[std::size_t(first + count)], 99.0f);
}

TEST_P(InterpolatorBlock, FrameCountAndValuesFollowTheStoppingRule)
{
    const BlockCase& c = GetParam();
    {
        SCOPED_TRACE("hermite");
        check_block<InterpolatorHermite43>(c, c.expect_hermite);
    }
    {
        SCOPED_TRACE("linear");
        check_block<InterpolatorLerp>(c, c.expect_lerp);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, InterpolatorBlock, testing::ValuesIn(block_cases),
                         [](const testing::TestParamInfo<BlockCase>& param_info)
                         { return std::string(param_info.param.name); });

TEST(Interpolators, RateStepMakesPositionsQuadratic)
{
    // With a ramp source the linear interpolator returns its position: 0, 0.5, 1.25, 2.25, ...
    InterpolatorLerp l;
    std::vector<float> src(64);
    for (int j = 0; j < 64; ++j)
        src[std::size_t(j)] = float(j);
    std::vector<float> dst(8);
    float* const d_arr[1] = { dst.data() };
    const float* const s_arr[1] = { src.data() };
    const int count =
        l.do_process_block(d_arr, s_arr, 0, FixedPoint(0, 0), 8, 0, 64, FixedPoint(0.5), FixedPoint(0.25));
    ASSERT_EQ(count, 8);
    for (int k = 0; k < 8; ++k)
        EXPECT_DOUBLE_EQ(dst[std::size_t(k)], 0.5 * k + 0.125 * k * (k - 1)) << k;
}

} // namespace
