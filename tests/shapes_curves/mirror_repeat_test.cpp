// Mirrored repeat: the transfer curves of the diagonal and of a falling source, the dense collapse, depth, and the
// point symmetry f(1 - x) = 1 - f(x) on random sources.
#include "curve_test_util.h"

using namespace curves_test;

namespace
{
// The source is destroyed when this returns, so the repeated curve has to stand on its own and
// must not refer to the source's segments.
std::unique_ptr<KALP_SHAPE_Store> repeat(const std::vector<Seg>& source, float sp, float depth = 1.0f)
{
    auto src = make_store(source);
    src->SP = sp;
    return std::make_unique<KALP_SHAPE_Store>(src.get(), false, 0, depth, 0.0f, nullptr);
}

// Compares the joints only; the controls between them are not looked at. As in
// expect_segments_near, a wrong count ends this helper but not the test.
void expect_points(const KALP_SHAPE_Store& s, const std::vector<KALP_SHAPE_POINT>& expected, float tol)
{
    const auto p = s.get_points_vector();
    ASSERT_EQ(p.size(), expected.size()) << describe(segs_of(s));
    for (size_t i = 0; i < p.size(); ++i)
    {
        EXPECT_NEAR(p[i].x, expected[i].x, tol) << "point " << i;
        EXPECT_NEAR(p[i].y, expected[i].y, tol) << "point " << i;
    }
}

const std::vector<Seg> kDiagonal = { { 0, 0, 0.5f, 0.5f, 1, 1 } };
} // namespace

TEST(MirroredRepeat, DiagonalForSeveralRepeats)
{
    struct Row
    {
        float sp;
        std::vector<KALP_SHAPE_POINT> points;
        float tol;
    };
    // From the centre outwards each repeat of the diagonal is 0.5 / SP wide, and the heights at
    // the joints run 0.5, 1, 0.5, 0 and round again. For SP 1.5 a repeat is 1/3 wide: the peak
    // lies at 0.5 + 1/3 = 5/6, and the next repeat is cut half way down at x = 1, giving 0.75. The
    // left half is the point reflection, so 5/6 at 1 becomes 1/6 at 0, and 0.75 at x = 1 becomes
    // 0.25 at x = 0.
    const Row rows[] = {
        { 1.0f, { { 0, 0 }, { 0.5f, 0.5f }, { 1, 1 } }, 1e-6f },
        { 2.0f, { { 0, 0.5f }, { 0.25f, 0 }, { 0.5f, 0.5f }, { 0.75f, 1 }, { 1, 0.5f } }, 1e-6f },
        { 1.5f, { { 0, 0.25f }, { 1 / 6.0f, 0 }, { 0.5f, 0.5f }, { 5 / 6.0f, 1 }, { 1, 0.75f } }, 1e-5f },
        { 3.0f,
          { { 0, 1 },
            { 1 / 6.0f, 0.5f },
            { 1 / 3.0f, 0 },
            { 0.5f, 0.5f },
            { 2 / 3.0f, 1 },
            { 5 / 6.0f, 0.5f },
            { 1, 0 } },
          1e-6f },
        { 4.0f,
          { { 0, 0.5f },
            { 0.125f, 1 },
            { 0.25f, 0.5f },
            { 0.375f, 0 },
            { 0.5f, 0.5f },
            { 0.625f, 1 },
            { 0.75f, 0.5f },
            { 0.875f, 0 },
            { 1, 0.5f } },
          1e-6f },
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.sp);
        auto t = repeat(kDiagonal, r.sp);
        expect_points(*t, r.points, r.tol);
        EXPECT_TRUE(well_formed(*t));
        EXPECT_EQ(t->SP, r.sp);
    }
}

TEST(MirroredRepeat, FallingSourceJumpsAtTheCentre)
{
    auto t = repeat({ { 0, 1, 0.5f, 0.5f, 1, 0 } }, 1.0f);
    // The right half holds the source at 0.5 + 0.5 y, falling from 1 to 0.5. Its reflection falls
    // from 0.5 to 0, so the two halves meet at x = 0.5 with heights 0 and 1.
    expect_segments_near(*t, { { 0, 0.5f, 0.5f, 0.5f, 0.5f, 0 }, { 0.5f, 1, 0.5f, 0.5f, 1, 0.5f } });
    // On the joint itself the right-hand segment decides the value.
    EXPECT_EQ(t->get_value_at_X_Position(0.5f, &evaluator()), 1.0f);
}

TEST(MirroredRepeat, AJumpAtTheSourcesEndIsKeptAtBothEnds)
{
    // A rise to 0.5 and a vertical jump to 1 at x = 1: the jump lands on x = 1 (kept, reaching 1)
    // and its point reflection on x = 0 (reaching 0).
    auto t = repeat({ { 0, 0, 0.5f, 0.5f, 1, 0.5f }, { 1, 0.5f, 0.5f, 0.5f, 1, 1 } }, 1.0f);
    const auto p = t->get_points_vector();
    ASSERT_FALSE(p.empty());
    EXPECT_EQ(p.front().x, 0.0f);
    EXPECT_EQ(p.front().y, 0.0f);
    EXPECT_EQ(p.back().x, 1.0f);
    EXPECT_EQ(p.back().y, 1.0f);
    // The source's 0.5 is placed at 0.75 and its 1 at 1, so the jump at x = 1 runs from 0.75 to 1
    // and the lookup gives its upper end.
    EXPECT_EQ(t->get_value_at_X_Position(1.0f, &evaluator()), 1.0f);
    // The reflected jump at x = 0 runs from 0 to 0.25. The lookup must give its start, 1 - 1 = 0,
    // or the symmetry would break at the two ends.
    EXPECT_EQ(t->get_value_at_X_Position(0.0f, &evaluator()), 1.0f - t->get_value_at_X_Position(1.0f, &evaluator()));
    EXPECT_TRUE(well_formed(*t));
}

TEST(MirroredRepeat, DepthZeroGivesTheDiagonal)
{
    std::mt19937 rng(5);
    for (int n : { 1, 3, 8 })
    {
        auto src = random_curve(rng, n, false);
        src->SP = 1.0f;
        // The second, third and fifth arguments differ from those repeat() passes; at depth 0 the
        // result must be the diagonal all the same.
        KALP_SHAPE_Store t(src.get(), true, 7, 0.0f, 3.0f, nullptr);
        // With SP 1 each source segment appears once in the right half and once in its reflection,
        // so n = 8 gives 16.
        EXPECT_EQ(t.size(), 2 * n);
        for (float x : { 0.0f, 0.1f, 0.37f, 0.5f, 0.81f, 1.0f })
            EXPECT_NEAR(t.get_value_at_X_Position(x, &evaluator()), x, 2e-4f) << n << " " << x;
    }
}

TEST(MirroredRepeat, RepeatCountIsClamped)
{
    auto low = repeat(kDiagonal, 0.3f);
    auto one = repeat(kDiagonal, 1.0f);
    // describe prints floats with the stream's default six significant digits, so these
    // comparisons hold to that precision and not to the bit.
    EXPECT_EQ(describe(segs_of(*low)), describe(segs_of(*one)));
    // Only the count used for building is clamped; the stored SP keeps the value that was asked
    // for.
    EXPECT_EQ(low->SP, 0.3f);

    auto high = repeat(kDiagonal, 100.0f);
    auto max = repeat(kDiagonal, 64.0f);
    // 64 repeats of a one-segment source in each half make 128 segments.
    EXPECT_EQ(high->size(), 128);
    EXPECT_EQ(describe(segs_of(*high)), describe(segs_of(*max)));
    EXPECT_EQ(high->SP, 100.0f);

    auto nan = repeat(kDiagonal, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(describe(segs_of(*nan)), describe(segs_of(*one)));
    auto inf = repeat(kDiagonal, std::numeric_limits<float>::infinity());
    EXPECT_TRUE(well_formed(*inf));
}

TEST(MirroredRepeat, DenseSourceCollapsesEachPiece)
{
    std::vector<Seg> many;
    for (int i = 0; i < 600; ++i)
    {
        const float a = i / 600.0f, b = (i + 1) / 600.0f;
        many.push_back({ a, 0.2f + 0.5f * a, 0.5f, 0.5f, i == 599 ? 1.0f : b, 0.2f + 0.5f * b });
    }
    // The 600 short segments become one per half. Placed at 0.5 + 0.5 y, the heights 0.2 and 0.7
    // become 0.6 and 0.85, and the reflection turns these into 0.4 and 0.15.
    auto t = repeat(many, 1.0f);
    // Each piece is the straight segment from (0, 0.2) to (1, 0.7) before placement; the left one
    // is its point reflection.
    expect_segments_near(*t, { { 0, 0.15f, 0.5f, 0.5f, 0.5f, 0.4f }, { 0.5f, 0.6f, 0.5f, 0.5f, 1, 0.85f } }, 1e-6f);
}

TEST(MirroredRepeat, EmptySourceGivesAnEmptyCurve)
{
    KALP_SHAPE_Store empty;
    KALP_SHAPE_Store t(&empty, false, 0, 1.0f, 0.0f, nullptr);
    EXPECT_EQ(t.size(), 0);
    KALP_SHAPE_Store u(static_cast<KALP_SHAPE_Store*>(nullptr), false, 0, 1.0f, 0.0f, nullptr);
    EXPECT_EQ(u.size(), 0);
}

TEST(MirroredRepeatProperties, PointSymmetricAndWellFormed)
{
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> U(0.0f, 1.0f);
    for (int trial = 0; trial < 200; ++trial)
    {
        auto src = random_curve(rng, 1 + trial % 7, false);
        // The range starts at 0.5, so some trials fall below one repeat and go through the clamp
        // as well.
        src->SP = 0.5f + U(rng) * 8.0f;
        const float depth = trial % 3 == 0 ? 1.0f : U(rng);
        SCOPED_TRACE(testing::Message() << "SP " << src->SP << " depth " << depth << " " << describe(segs_of(*src)));
        KALP_SHAPE_Store t(src.get(), false, 0, depth, 0.0f, nullptr);
        ASSERT_TRUE(well_formed(t));
        // Compare at positions away from the joints, where the curve can jump.
        int checked = 0;
        for (int i = 0; i < 200; ++i)
        {
            const float x = U(rng);
            const float a = t.get_value_at_X_Position(x, &evaluator());
            const float b = t.get_value_at_X_Position(1.0f - x, &evaluator());
            const float a2 = t.get_value_at_X_Position(x + 1e-4f, &evaluator());
            const float b2 = t.get_value_at_X_Position(1.0f - x - 1e-4f, &evaluator());
            // A change of more than 0.05 over a step of 0.0001 is taken as a jump. Both x and its
            // mirror position are tested, because rounding may put the two samples on different
            // sides of a joint.
            if (std::fabs(a - a2) > 0.05f || std::fabs(b - b2) > 0.05f)
                continue; // near a jump
            ASSERT_NEAR(a + b, 1.0f, 5e-3f) << "x " << x;
            ++checked;
        }
        // Keeps the trial from passing with nearly all of its 200 samples skipped.
        EXPECT_GT(checked, 50);
    }
}
