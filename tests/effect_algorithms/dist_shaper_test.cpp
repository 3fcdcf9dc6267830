// The Dist 3 waveshaper: a table of (type, input, expected output) for the memoryless curves, and
// the stateful types on blocks.
#include "dist3/Shaper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{

using mfx::pi::dist3::Shaper;

// The curve tables are built with the first shaper.
class DistShaper : public testing::Test
{
protected:
    Shaper _shaper;
};

TEST_F(DistShaper, MemorylessCurvesTable)
{
    struct Case
    {
        int _type;
        float _x;
        float _y;
        float _tol;
    };
    const float denorm = std::numeric_limits<float>::denorm_min() * 1000;
    const std::vector<Case> cases = {
        // Closed forms
        { Shaper::Type_HARDCLIP, 2.0f, 1.0f, 0 },
        { Shaper::Type_HARDCLIP, -3.0f, -1.0f, 0 },
        { Shaper::Type_HARDCLIP, 0.3f, 0.3f, 0 },
        { Shaper::Type_BITCRUSH, 0.1f, 0.0f, 0 },
        { Shaper::Type_BITCRUSH, 0.13f, 0.25f, 0 },
        { Shaper::Type_BITCRUSH, -0.13f, -0.25f, 0 },
        { Shaper::Type_BITCRUSH, 0.375f, 0.5f, 0 }, // halves round away from zero
        { Shaper::Type_BITCRUSH, 7.0f, 1.0f, 0 },
        { Shaper::Type_BITCRUSH, -7.0f, -1.0f, 0 },
        { Shaper::Type_ASYM1, 0.0f, -std::pow(0.2f, 9.0f) / 9, 1e-8f },
        { Shaper::Type_ASYM1, 5.0f, 1 - 1.0f / 9 - 0.2f, 1e-6f },
        { Shaper::Type_ASYM1, -5.0f, -0.7f, 1e-6f },
        { Shaper::Type_PROG3, 1.0f, 0.5f, 1e-6f },
        { Shaper::Type_PROG3, -3.0f, -0.75f, 1e-6f },
        { Shaper::Type_SUDDEN, 0.4f, 0.4f, 1e-6f },
        { Shaper::Type_SUDDEN, 2.0f, 0.875f, 1e-6f },
        { Shaper::Type_SUDDEN, -2.0f, -0.875f, 1e-6f },
        // Bit forms
        { Shaper::Type_SQRT, 4.0f, 2.0f, 0 },
        { Shaper::Type_SQRT, -4.0f, -2.0f, 0 },
        { Shaper::Type_SQRT, 0.0f, 0.0f, 0 },
        { Shaper::Type_SQRT, denorm, 0.0f, 0 },
        { Shaper::Type_BELT, 4.0f, 1.0f, 0 },
        { Shaper::Type_BELT, 16.0f, 2.0f, 0 },
        { Shaper::Type_BELT, -8.0f, -2.0f, 0 },
        { Shaper::Type_BADMOOD, 4.0f, -1.0f, 0 }, // odd exponent field: sign flipped
        { Shaper::Type_BADMOOD, 8.0f, 2.0f, 0 },
        { Shaper::Type_LIGHT1, 1.5f, 1.25f, 0 },
        { Shaper::Type_LIGHT1, -3.0f, -2.5f, 0 },
        { Shaper::Type_LIGHT2, 1.5f, 1.080078125f, 0 },
        { Shaper::Type_LIGHT3, 1.5f, 1.0f, 0 },
        { Shaper::Type_LIGHT3, -3.0f, -2.0f, 0 },
        { Shaper::Type_LIGHT3, 0.3f, 0.25f, 0 },
        { Shaper::Type_LIGHT3, -5.0f, -4.0f, 0 },
        // Tables: curve values inside, held values outside the range (also for infinities)
        { Shaper::Type_TANH, 0.5f, float(std::tanh(0.5)), 2e-4f },
        { Shaper::Type_TANH, -2.0f, float(std::tanh(-2.0)), 2e-4f },
        { Shaper::Type_TANH, 100.0f, float(std::tanh(8.0)), 1e-5f },
        { Shaper::Type_TANH, -std::numeric_limits<float>::infinity(), float(std::tanh(-8.0)), 1e-5f },
        { Shaper::Type_TANHLIN, 0.0f, 0.0f, 1e-6f },
    };
    for (const auto& c : cases)
    {
        const float y = Shaper::shape_sample(c._type, c._x);
        EXPECT_NEAR(y, c._y, c._tol) << "type " << c._type << ", x " << c._x;
    }
}

TEST_F(DistShaper, TablesHoldTheirEndValuesAndAsym2AcceptsLargeNegativeInputs)
{
    struct Case
    {
        int _type;
        float _lo;
        float _hi;
    };
    // Range bounds of each table type
    const std::vector<Case> cases = {
        { Shaper::Type_ASINH, -20, 20 },   { Shaper::Type_PROG1, -20, 20 },  { Shaper::Type_PUNCHER3, -8, 8 },
        { Shaper::Type_OVERSHOOT, -8, 8 }, { Shaper::Type_LOPSIDED, -8, 8 }, { Shaper::Type_SMARTE1, -16, 16 },
        { Shaper::Type_SMARTE2, -8, 8 },   { Shaper::Type_BREAK, -8, 8 },    { Shaper::Type_ASYM2, -256, 8 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c._type);
        const float below = Shaper::shape_sample(c._type, c._lo - 1000);
        const float above = Shaper::shape_sample(c._type, c._hi + 1000);
        EXPECT_EQ(Shaper::shape_sample(c._type, std::numeric_limits<float>::quiet_NaN()), below);
        EXPECT_NEAR(Shaper::shape_sample(c._type, c._lo + 1e-3f), below, 0.05f);
        EXPECT_NEAR(Shaper::shape_sample(c._type, c._hi - 1e-3f), above, 0.05f);
        EXPECT_TRUE(std::isfinite(below) && std::isfinite(above));
    }
    // Inside its long negative range, Asym 2 still varies.
    EXPECT_NE(Shaper::shape_sample(Shaper::Type_ASYM2, -200.0f), Shaper::shape_sample(Shaper::Type_ASYM2, -100.0f));
}

TEST_F(DistShaper, LightTwoKeepsSignAndOctaveForEveryMantissa)
{
    for (uint32_t m = 0; m < (1u << 23); m += 97)
    {
        const float x = std::ldexp(1.0f + float(m) / float(1 << 23), 3);
        const float y = Shaper::shape_sample(Shaper::Type_LIGHT2, -x);
        ASSERT_LE(y, -8.0f) << m;
        ASSERT_GT(y, -16.0f) << m;
    }
}

TEST_F(DistShaper, StatefulTypesOnBlocks)
{
    Shaper shp;
    shp.set_sample_freq(176400);

    // Bounce: a constant input settles on it (the ball comes to rest on the floor).
    shp.set_type(Shaper::Type_BOUNCE);
    std::vector<float> buf(4096, 0.5f);
    shp.process_block(buf.data(), buf.data(), int(buf.size()));
    EXPECT_NEAR(buf.back(), std::tanh(0.5f), 1e-3f);

    // Porridge: a loud passage is normalised to a mean square of 1.
    shp.clear_buffers();
    shp.set_type(Shaper::Type_PORRIDGE);
    std::vector<float> sq(8192);
    for (size_t i = 0; i < sq.size(); ++i)
    {
        sq[i] = ((i / 20) % 2 == 0) ? 4.0f : -4.0f;
    }
    shp.process_block(sq.data(), sq.data(), int(sq.size()));
    EXPECT_NEAR(std::fabs(sq.back()), 1.0f, 0.05f);

    // A value outside the types copies the input.
    shp.set_type(99);
    std::vector<float> src = { 0.25f, -3.0f, 7.0f, 0.0f };
    std::vector<float> dst(4, 1.0f);
    shp.process_block(dst.data(), src.data(), 4);
    EXPECT_EQ(dst, src);
}

} // namespace
