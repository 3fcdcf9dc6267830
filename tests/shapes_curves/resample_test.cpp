// Grid resampling: the three forms on small curves with results known by hand and as properties over random curves.
#include "curve_test_util.h"

using namespace curves_test;

namespace
{
// In a Seg the first pair is the start point and the last pair the end point. The middle pair
// shapes the segment relative to its own box: it stays 0.5, 0.5 in every quarter of
// kQuarterDiagonal while the end points move, and the line stays straight.
const std::vector<Seg> kDiagonal = { { 0, 0, 0.5f, 0.5f, 1, 1 } };
// The middle segment starts and ends at x = 0.5, so it is a vertical jump from 0.2 to 0.8 between
// two flat pieces. Neighbours share their border point, which keeps the curve contiguous.
const std::vector<Seg> kStep = { { 0, 0.2f, 0.5f, 0.5f, 0.5f, 0.2f },
                                 { 0.5f, 0.2f, 0.5f, 0.5f, 0.5f, 0.8f },
                                 { 0.5f, 0.8f, 0.5f, 0.5f, 1, 0.8f } };
const std::vector<Seg> kQuarterDiagonal = { { 0, 0, 0.5f, 0.5f, 0.25f, 0.25f },
                                            { 0.25f, 0.25f, 0.5f, 0.5f, 0.5f, 0.5f },
                                            { 0.5f, 0.5f, 0.5f, 0.5f, 0.75f, 0.75f },
                                            { 0.75f, 0.75f, 0.5f, 0.5f, 1, 1 } };
fast_Bezier* fb()
{
    return &evaluator();
}
} // namespace

// Steps of 0.25 are exact in binary, so the tolerance can be zero. Each form works in place on the
// store it is called on, hence a fresh store for each.
TEST(GridResampling, DiagonalOnFourStepsByEveryForm)
{
    auto a = make_store(kDiagonal);
    a->chop_on_grid(4, fb());
    expect_segments_near(*a, kQuarterDiagonal, 0.0f);

    auto b = make_store(kDiagonal);
    b->chop_on_grid_keep_vertical(4, fb());
    expect_segments_near(*b, kQuarterDiagonal, 0.0f);

    auto c = make_store(kDiagonal);
    c->chop_on_grid_from_vector({ 0, 0.25f, 0.5f, 0.75f, 1 }, fb());
    expect_segments_near(*c, kQuarterDiagonal, 0.0f);
}

TEST(GridResampling, StepCurve)
{
    // Two steps put a grid position right on the jump at 0.5. Each form keeps the vertical
    // segment, so there are still three segments; what differs is the middle pair written into
    // them.
    auto a = make_store(kStep);
    a->chop_on_grid(2, fb());
    // chop_on_grid gives a flat piece a control y equal to its own value, 0.2 and 0.8 here, and
    // leaves the jump at 0.5.
    expect_segments_near(*a, { { 0, 0.2f, 0.5f, 0.2f, 0.5f, 0.2f },
                               { 0.5f, 0.2f, 0.5f, 0.5f, 0.5f, 0.8f },
                               { 0.5f, 0.8f, 0.5f, 0.8f, 1, 0.8f } });

    auto b = make_store(kStep);
    b->chop_on_grid_keep_vertical(2, fb());
    // This form is the other way round: the flat pieces get 0.5 and the vertical one a control y
    // of 1.
    expect_segments_near(*b, { { 0, 0.2f, 0.5f, 0.5f, 0.5f, 0.2f },
                               { 0.5f, 0.2f, 0.5f, 1, 0.5f, 0.8f },
                               { 0.5f, 0.8f, 0.5f, 0.5f, 1, 0.8f } });

    auto c = make_store(kStep);
    c->chop_on_grid_from_vector({ 0, 0.5f, 1 }, fb());
    expect_segments_near(*c, kStep);
}

TEST(GridResampling, FlatCurveControls)
{
    // The source's middle pair 0.2, 0.7 does not survive resampling. chop_on_grid writes the flat
    // value 0.3 as control y, the list form writes 0.5.
    const std::vector<Seg> flat = { { 0, 0.3f, 0.2f, 0.7f, 1, 0.3f } };
    auto a = make_store(flat);
    a->chop_on_grid(2, fb());
    expect_segments_near(*a, { { 0, 0.3f, 0.5f, 0.3f, 0.5f, 0.3f }, { 0.5f, 0.3f, 0.5f, 0.3f, 1, 0.3f } });
    auto c = make_store(flat);
    c->chop_on_grid_from_vector({ 0, 0.5f, 1 }, fb());
    expect_segments_near(*c, { { 0, 0.3f, 0.5f, 0.5f, 0.5f, 0.3f }, { 0.5f, 0.3f, 0.5f, 0.5f, 1, 0.3f } });
}

TEST(GridResampling, JumpThresholdIsStrict)
{
    struct Row
    {
        float jump;
        size_t segments;
    };
    // The limit is 1/256 = 0.00390625. Since 0.5 + 1/256 is exact in float, the first row has a
    // jump of exactly the limit, which is dropped and leaves two segments. 0.004 is just above it
    // and keeps its vertical segment. Comparing with "at least" instead of "more than" would break
    // the first row.
    for (const Row& r : { Row { 0.00390625f, 2 }, Row { 0.004f, 3 } })
    {
        SCOPED_TRACE(r.jump);
        auto s = make_store({ { 0, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f },
                              { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f + r.jump },
                              { 0.5f, 0.5f + r.jump, 0.5f, 0.5f, 1, 0.5f + r.jump } });
        s->chop_on_grid(2, fb());
        EXPECT_EQ(segs_of(*s).size(), r.segments) << describe(segs_of(*s));
        EXPECT_TRUE(well_formed(*s));
    }
}

TEST(GridResampling, KeepVerticalDropsPointsOffTheGrid)
{
    // The two pieces meet without a jump at x = 0.3, between the grid positions 0.25 and 0.5. Four
    // steps must give five border points, none of them at 0.3.
    auto s = make_store({ { 0, 0.1f, 0.3f, 0.6f, 0.3f, 0.9f }, { 0.3f, 0.9f, 0.5f, 0.5f, 1, 0.2f } });
    s->chop_on_grid_keep_vertical(4, fb());
    const auto p = s->get_points_vector();
    ASSERT_EQ(p.size(), 5u);
    for (size_t i = 0; i < p.size(); ++i)
        EXPECT_EQ(p[i].x, 0.25f * static_cast<float>(i));
    EXPECT_TRUE(well_formed(*s));
}

TEST(GridResampling, FromVectorKeepsAJumpAtZero)
{
    // The first segment climbs from 0.1 to 0.9 without leaving x = 0. One lookup at 0 can return
    // only one of the two values, so the jump needs its own segment: vertical, then 0 to 0.5, then
    // 0.5 to 1.
    auto s = make_store({ { 0, 0.1f, 0.5f, 0.5f, 0, 0.9f }, { 0, 0.9f, 0.5f, 0.5f, 1, 0.4f } });
    s->chop_on_grid_from_vector({ 0, 0.5f, 1 }, fb());
    const auto g = segs_of(*s);
    ASSERT_EQ(g.size(), 3u) << describe(g);
    EXPECT_EQ(g[0].x0, 0.0f);
    EXPECT_EQ(g[0].x1, 0.0f);
    EXPECT_EQ(g[0].y0, 0.1f);
    EXPECT_EQ(g[0].y1, 0.9f);
    EXPECT_TRUE(well_formed(*s));
}

TEST(GridResampling, FromVectorStretchesTheLastSegmentToOne)
{
    auto s = make_store(kDiagonal);
    // The list stops at 0.75, so the last piece has its end x moved to 1 while its end y stays the
    // value sampled at 0.75. The diagonal's own end value 1 is lost; a list has to contain 1 to
    // keep it.
    s->chop_on_grid_from_vector({ 0, 0.5f, 0.75f }, fb());
    const auto g = segs_of(*s);
    ASSERT_EQ(g.size(), 2u);
    EXPECT_EQ(g.back().x1, 1.0f);
    EXPECT_EQ(g.back().y1, 0.75f);
    // And a list that does not start at 0 still gives a curve that does.
    auto t = make_store(kDiagonal);
    t->chop_on_grid_from_vector({ 0.25f, 0.5f, 1 }, fb());
    EXPECT_TRUE(well_formed(*t));
}

TEST(GridResampling, DegenerateArgumentsLeaveTheCurveAlone)
{
    const auto before = describe(kStep);
    for (int steps : { 0, -3 })
    {
        // One store goes through both forms for each step count, which works because neither may
        // change it.
        auto s = make_store(kStep);
        s->chop_on_grid(steps, fb());
        s->chop_on_grid_keep_vertical(steps, fb());
        EXPECT_EQ(describe(segs_of(*s)), before);
    }
    auto s = make_store(kStep);
    s->chop_on_grid_from_vector({}, fb());
    EXPECT_EQ(describe(segs_of(*s)), before);
    // A single position that samples one point cannot make a segment: unchanged.
    s->chop_on_grid_from_vector({ 0.3f }, fb());
    EXPECT_EQ(describe(segs_of(*s)), before);
}

// The forms differ on a store without segments. The plain grid and the list build a curve that
// reads 0.5 at the sampled positions, while the vertical-keeping form leaves the store empty, so
// its callers must still expect size 0.
TEST(GridResampling, EmptyCurves)
{
    KALP_SHAPE_Store a;
    a.chop_on_grid(4, fb());
    ASSERT_TRUE(well_formed(a));
    for (float x : { 0.0f, 0.3f, 1.0f })
        EXPECT_EQ(a.get_value_at_X_Position(x, fb()), 0.5f);

    KALP_SHAPE_Store b;
    b.chop_on_grid_keep_vertical(4, fb());
    EXPECT_EQ(b.size(), 0);

    KALP_SHAPE_Store c;
    c.chop_on_grid_from_vector({ 0, 0.5f, 1 }, fb());
    ASSERT_TRUE(well_formed(c));
    EXPECT_EQ(c.get_value_at_X_Position(0.7f, fb()), 0.5f);
}

TEST(GridResampling, GridsWhoseStepDoesNotAddUpToOneStillEndAtOne)
{
    // (1/47) x 47 is 0.99999994 in single precision.
    ASSERT_NE((1.0f / 47.0f) * 47.0f, 1.0f);
    auto a = make_store(kStep);
    // A last position computed as step times 47 would fall just short of 1. The end has to be
    // placed at 1 itself for the curve to cover the whole range and read the final 0.8 there.
    a->chop_on_grid(47, fb());
    EXPECT_TRUE(well_formed(*a));
    EXPECT_EQ(a->get_value_at_X_Position(1.0f, fb()), 0.8f);
    auto b = make_store(kStep);
    b->chop_on_grid_keep_vertical(47, fb());
    EXPECT_TRUE(well_formed(*b));
}

TEST(GridResampling, CurveKeepsItsSettings)
{
    auto s = make_store(kStep);
    // LI, ST and SP are set away from the false, 0 and 1 that a new generator's first shape
    // carries, so a chop that reset them along with the segments would show.
    s->LI = true;
    s->ST = 0.3f;
    s->SP = 2.0f;
    s->extra_values[3] = 1.0f;
    s->chop_on_grid(8, fb());
    EXPECT_TRUE(s->LI);
    EXPECT_EQ(s->ST, 0.3f);
    EXPECT_EQ(s->SP, 2.0f);
    EXPECT_EQ(s->extra_values[3], 1.0f);
}

// Properties over random curves: the result is well formed (contiguous, monotone x, 0..1), keeps
// the end values and takes the old curve's value at every sampled position.
TEST(GridResamplingProperties, RandomCurves)
{
    // The fixed seed repeats the same trials on every run with a given standard library, so a
    // failing trial number can be reproduced.
    std::mt19937 rng(2024);
    std::uniform_int_distribution<int> steps_dist(1, 64);
    for (int trial = 0; trial < 300; ++trial)
    {
        auto original = random_curve(rng, 1 + trial % 12);
        const float v0 = original->get_value_at_X_Position(0.0f, fb());
        const float v1 = original->get_value_at_X_Position(1.0f, fb());
        const int steps = steps_dist(rng);
        SCOPED_TRACE(testing::Message() << "trial " << trial << " steps " << steps << " "
                                        << describe(segs_of(*original)));

        // Each form gets its own copy, so the original stays unchanged as the reference for the
        // lookups below.
        auto a = std::make_unique<KALP_SHAPE_Store>(original.get());
        a->chop_on_grid(steps, fb());
        ASSERT_TRUE(well_formed(*a));
        EXPECT_EQ(a->get_value_at_X_Position(1.0f, fb()), v1);
        // k stops before steps because the product may miss 1, as with 47; the end was compared
        // exactly just above. k = 0 covers the start value.
        for (int k = 0; k < steps; ++k)
        {
            const float x = (1.0f / static_cast<float>(steps)) * static_cast<float>(k);
            ASSERT_NEAR(a->get_value_at_X_Position(x, fb()), original->get_value_at_X_Position(x, fb()), 1e-6f) << x;
        }

        auto b = std::make_unique<KALP_SHAPE_Store>(original.get());
        b->chop_on_grid_keep_vertical(steps, fb());
        ASSERT_TRUE(well_formed(*b));
        EXPECT_EQ(b->get_value_at_X_Position(0.0f, fb()), v0);
        EXPECT_EQ(b->get_value_at_X_Position(1.0f, fb()), v1);
        for (const KALP_SHAPE_POINT& p : b->get_points_vector())
        {
            // Scaling by steps turns a grid position into a whole number, give or take rounding.
            // With 10 steps, 0.3 gives about 3 and passes, while 0.35 gives 3.5 and fails.
            const float k = p.x * static_cast<float>(steps);
            ASSERT_NEAR(k, std::round(k), 1e-3f) << "point off the grid at " << p.x;
        }

        // The engine's list: 0, every segment start inside (0, 1) once, and 1.
        std::vector<float> positions { 0.0f };
        // A vertical segment and the one after it start at the same x. Comparing with the last
        // entry is enough to drop the repeat because the starts never decrease. For kStep the
        // starts 0, 0.5, 0.5 give the list 0, 0.5, 1.
        for (const Seg& g : segs_of(*original))
            if (g.x0 > 0.0f && g.x0 < 1.0f && g.x0 != positions.back())
                positions.push_back(g.x0);
        positions.push_back(1.0f);
        auto c = std::make_unique<KALP_SHAPE_Store>(original.get());
        // The border check at the end of this trial uses exact float equality, so the list's
        // positions must reach the segments without being recomputed.
        c->chop_on_grid_from_vector(positions, fb());
        ASSERT_TRUE(well_formed(*c));
        EXPECT_EQ(c->get_value_at_X_Position(1.0f, fb()), v1);
        for (float x : positions)
            ASSERT_NEAR(c->get_value_at_X_Position(x, fb()), original->get_value_at_X_Position(x, fb()), 1e-6f) << x;
        // Segment borders now lie on the list (plus vertical duplicates).
        for (const KALP_SHAPE_POINT& p : c->get_points_vector())
            ASSERT_NE(std::find(positions.begin(), positions.end(), p.x), positions.end()) << p.x;
    }
}
