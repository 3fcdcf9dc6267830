// The ladder's shapers: the stage shaper against its piecewise definition, and the feedback
// shapers' vector lanes against their float forms (the vector floor included).
#include "moog1/MoogLadderDAngelo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <ratio>
#include <vector>

namespace
{

using namespace mfx::dsp::shape;
using V = fnd::Simd4f;

// Linear to 0.5, a quadratic bend to 1.5, then held at +-1.
double sq_lin(double x)
{
    // Clamping first keeps the bend part e within -1..1, where its slope 1 - |e| falls from 1 to
    // 0, so the curve joins both straight parts smoothly. For x = 1, a = 0.5 and e = 0.5, giving
    // 0.5 + 0.5 * 0.75 = 0.875.
    const double c = std::clamp(x, -1.5, 1.5);
    const double a = std::clamp(c, -0.5, 0.5);
    const double e = c - a;
    return a + e * (1 - 0.5 * std::abs(e));
}

TEST(LadderShaper, StageShaperFollowsItsCurve)
{
    // The extra 1e-7 moves the points off exact multiples of 1/1024.
    for (double x = -2; x <= 2; x += 1.0 / 1024 + 1e-7)
    {
        const float xf = float(x);
        // The reference takes the rounded xf, not x, so only the shaper's own error counts; 1.2e-7
        // is about one float step at 1.
        EXPECT_NEAR(WsSqLin::process(xf), sq_lin(xf), 1.2e-7) << x;
        // Halving a float of this size is exact, so strict equality can hold.
        EXPECT_EQ(WsSqLin::process_half(xf * 0.5f), WsSqLin::process(xf) * 0.5f) << x;
    }
    const struct
    {
        float _x;
        float _y;
    } table[] = { { 0.5f, 0.5f },
                  { 1.f, 0.875f },
                  { 1.5f, 1.f },
                  { -1.5f, -1.f },
                  { 100.f, 1.f },
                  { -1e30f, -1.f },
                  { std::numeric_limits<float>::infinity(), 1.f } };
    for (const auto& c : table)
    {
        EXPECT_EQ(WsSqLin::process(c._x), c._y) << c._x;
    }
    EXPECT_TRUE(std::isfinite(WsSqLin::process(std::numeric_limits<float>::quiet_NaN())));
}

// Each lane of the vector form gives the float form's value.
template <class X>
void check_lanes(const std::vector<float>& values)
{
    for (std::size_t i = 0; i < values.size(); i += 4)
    {
        float t[4];
        for (std::size_t k = 0; k < 4; ++k)
        {
            // The index wraps, so a last group of fewer than four is filled from the start of the
            // list.
            t[k] = values[(i + k) % values.size()];
        }
        const V y = X::process(V::set(t[0], t[1], t[2], t[3]));
        for (int k = 0; k < 4; ++k)
        {
            const float ref = X::process(t[k]);
            // NaN never equals itself, so it needs its own check.
            if (std::isnan(ref))
            {
                EXPECT_TRUE(std::isnan(y.lane(k))) << t[k];
            }
            else
            {
                EXPECT_EQ(y.lane(k), ref) << t[k];
            }
        }
    }
}

TEST(LadderShaper, FeedbackShapersLaneByLane)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Floats from 2^23 (8388608) up have no fraction bits, and 1e20 is beyond a 32-bit integer:
    // both test the vector floor.
    const std::vector<float> values = { -2.5f, -1.25f, -0.75f,    -0.25f,     -0.24f, -0.f, 0.f,  0.1f,
                                        0.25f, 0.26f,  0.49f,     0.5f,       0.75f,  1.2f, 3e7f, -3e7f,
                                        1e20f, -1e20f, 8388609.f, -8388609.f, nan,    inf,  -inf, 0.3f };
    check_lanes<WsBitcrush<std::ratio<2, 1>>>(values);
    check_lanes<WsNegCond<std::ratio<1, 4>, std::ratio<1, 2>>>(values);
    // Rounding half up to a multiple of 0.5
    using Crush = WsBitcrush<std::ratio<2, 1>>;
    // Ties go upward, not away from zero: in half steps, floor(0.5 + 0.5) = 1 gives 0.5, while
    // floor(-0.5 + 0.5) = 0 gives 0.
    EXPECT_EQ(Crush::process(0.25f), 0.5f);
    EXPECT_EQ(Crush::process(-0.25f), 0.f);
    EXPECT_EQ(Crush::process(-0.26f), -0.5f);
    EXPECT_EQ(Crush::process(0.24f), 0.f);
}

} // namespace
