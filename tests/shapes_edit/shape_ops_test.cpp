// Editable shape: range copy, simplify, normalise, double, roll and clean.
#include "KALP_SHAPE.h"
#include "fast_Bezier.h"
#include "shape_test_util.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace shape_test;

namespace
{
// Makes one segment for each pair of neighbouring points: n points give n - 1 segments, and
// segments[i] starts at points[i]. The indices used in the tests below rely on this.
KALP_SHAPE polyline(const std::vector<std::pair<float, float>>& points)
{
    KALP_SHAPE shape;
    fill_polyline(shape, points);
    return shape;
}

// Compares the corner points alone, not the controls. The sizes must agree before the loop may
// index both lists.
void expect_points(const KALP_SHAPE& shape, const std::vector<std::pair<float, float>>& expected, float tol = 1e-6f)
{
    const auto pts = points_of(shape);
    ASSERT_EQ(pts.size(), expected.size());
    for (size_t i = 0; i < pts.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_NEAR(pts[i].first, expected[i].first, tol);
        EXPECT_NEAR(pts[i].second, expected[i].second, tol);
    }
}
} // namespace

TEST(KalpShapeRangeCopy, CopiesWholeSegmentsInsideTheRange)
{
    KALP_SHAPE source = polyline({ { 0, 0.1f }, { 0.25f, 0.5f }, { 0.5f, 0.9f }, { 0.75f, 0.3f }, { 1, 0.6f } });
    source.segments[1]->selected_start = true;
    source.segments[1]->highlight_start = 0.5f;
    source.ST = 0.3f;
    source.linked = true;
    bool ok = false;
    KALP_SHAPE part(&source, 0.25f, 0.75f, &ok);
    EXPECT_TRUE(ok);
    // Segments 1 and 2 fill the range, and their x is stretched back to 0 .. 1: (0.5 - 0.25) / 0.5
    // = 0.5. Heights are not scaled.
    expect_points(part, { { 0, 0.5f }, { 0.5f, 0.9f }, { 1, 0.3f } });
    // The selection stays behind in the source, while the highlight, ST and the linked flag come
    // along.
    EXPECT_FALSE(part.segments[0]->selected_start);
    EXPECT_EQ(part.segments[0]->highlight_start, 0.5f);
    EXPECT_EQ(part.ST, 0.3f);
    EXPECT_TRUE(part.linked);

    // A segment crossing the border is not copied.
    KALP_SHAPE crossing(&source, 0.2f, 0.75f, &ok);
    EXPECT_TRUE(ok);
    // The range now starts at 0.2, inside segment 0, so the copy still has segments 1 and 2 alone.
    EXPECT_EQ(crossing.get_segment_count(), 2);

    // An empty range copies everything and says so.
    for (auto [from, to] : { std::pair { 0.6f, 0.6f }, std::pair { 0.8f, 0.2f }, std::pair { std::nanf(""), 0.5f } })
    {
        KALP_SHAPE whole(&source, from, to, &ok);
        EXPECT_FALSE(ok);
        EXPECT_EQ(whole.get_segment_count(), 4);
    }
    KALP_SHAPE nothing(&source, 0.3f, 0.45f, &ok);
    // The range is valid but lies inside segment 1, so there is no whole segment to copy. The flag
    // is false as for an empty range, yet the result is empty here, so callers cannot tell from
    // the flag alone what they got.
    EXPECT_FALSE(ok);
    EXPECT_EQ(nothing.get_segment_count(), 0);
}

TEST(KalpShapeRangeCopy, DropsVerticalsAtTheEnds)
{
    KALP_SHAPE source =
        polyline({ { 0, 0 }, { 0.25f, 0 }, { 0.25f, 1 }, { 0.5f, 0.5f }, { 0.75f, 0.5f }, { 0.75f, 0.1f }, { 1, 0 } });
    bool ok = false;
    KALP_SHAPE part(&source, 0.25f, 0.75f, &ok);
    EXPECT_TRUE(ok);
    // The verticals at 0.25 and 0.75 lie on the borders and so count as inside. Without dropping
    // them the copy would begin with a jump from 0 to 1 and end with one from 0.5 to 0.1.
    expect_points(part, { { 0, 1 }, { 0.5f, 0.5f }, { 1, 0.5f } });

    KALP_SHAPE only_vertical = polyline({ { 0, 0 }, { 0.5f, 0 }, { 0.5f, 1 }, { 1, 1 } });
    KALP_SHAPE kept(&only_vertical, 0.4f, 0.6f, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(kept.get_segment_count(), 1); // a lone vertical stays
}

TEST(KalpShapeSimplify, RemovesLevelAndStraightRunsButKeepsPeaks)
{
    // points_left counts points, one more than segments, so a run of two segments merged into one
    // leaves 2.
    struct Case
    {
        const char* name;
        std::vector<std::pair<float, float>> points;
        int level;
        bool all;
        size_t points_left;
    };
    // At level 0 the limit is 1.7 degrees. The bend to 0.9851 turns from 45 to about 44.1 degrees
    // and is merged. The bend to 0.9 turns to about 38.7 degrees and stays, unless the last flag
    // lifts the angle limit. In the vertical run the middle one of the three points at x = 0.5
    // goes.
    const Case cases[] = {
        { "level run, level 0", { { 0, 0.5f }, { 0.5f, 0.5f }, { 1, 0.5f } }, 0, false, 2 },
        { "peak inside the tolerance", { { 0, 0.5f }, { 0.5f, 0.505f }, { 1, 0.5f } }, 32, false, 3 },
        { "dip inside the tolerance", { { 0, 0.5f }, { 0.5f, 0.495f }, { 1, 0.5f } }, 32, false, 3 },
        { "rising straight run", { { 0, 0 }, { 0.5f, 0.5f }, { 1, 1 } }, 0, false, 2 },
        { "falling straight run", { { 0, 1 }, { 0.5f, 0.5f }, { 1, 0 } }, 32, false, 3 },
        { "vertical run", { { 0, 0 }, { 0.5f, 0.2f }, { 0.5f, 0.5f }, { 0.5f, 0.8f }, { 1, 1 } }, 0, false, 4 },
        { "rising bend below the angle", { { 0, 0 }, { 0.5f, 0.5f }, { 1, 0.9851f } }, 0, false, 2 },
        { "rising bend above the angle", { { 0, 0 }, { 0.5f, 0.5f }, { 1, 0.9f } }, 0, false, 3 },
        { "rising bend, any angle", { { 0, 0 }, { 0.5f, 0.5f }, { 1, 0.9f } }, 0, true, 2 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        KALP_SHAPE shape = polyline(c.points);
        shape.SIMPLIFY(0.0f, 1.0f, c.level, c.all);
        EXPECT_EQ(points_of(shape).size(), c.points_left);
        EXPECT_TRUE(is_valid_shape(shape));
    }
}

TEST(KalpShapeSimplify, AngleToleranceGrowsWithTheLevel)
{
    // The run turns by 10.46 degrees at B: kept while (1.7 * 0.73 * level + 1.7) degrees is smaller.
    for (int level = 0; level <= 12; ++level)
    {
        SCOPED_TRACE(level);
        KALP_SHAPE shape = polyline({ { 0, 0.5f }, { 0.2f, 0.55f }, { 1, 0.6f } });
        shape.SIMPLIFY(0.0f, 1.0f, level, false);
        // The limit grows by 1.241 degrees a level. Level 7 gives 10.39, just below the turn of
        // 10.46, so both segments stay; level 8 gives 11.63 and they merge.
        const double tolerance = 1.7 * 0.73 * level + 1.7;
        // Each atan2 takes the width first and the negated rise second, which measures the
        // direction from the vertical. The difference of the two is the turn at the middle point.
        const double turn = (std::atan2(0.2, -0.05) - std::atan2(0.8, -0.05)) * 180.0 / 3.14159265358979;
        EXPECT_EQ(shape.get_segment_count(), turn < tolerance ? 1 : 2);
    }
}

TEST(KalpShapeSimplify, KeepsPointsOutsideTheRangeAndPutsTheHandleOnTheRemovedPoint)
{
    KALP_SHAPE shape =
        polyline({ { 0, 0.5f }, { 0.2f, 0.5f }, { 0.4f, 0.5f }, { 0.6f, 0.5f }, { 0.8f, 0.5f }, { 1, 0.5f } });
    shape.SIMPLIFY(0.3f, 0.7f, 0, false);
    // The points at 0.4 and 0.6 lie in the range and go. Those at 0.2 and 0.8 are just as level
    // but outside it, so they stay.
    expect_points(shape, { { 0, 0.5f }, { 0.2f, 0.5f }, { 0.8f, 0.5f }, { 1, 0.5f } });

    KALP_SHAPE bent = polyline({ { 0, 0.2f }, { 0.3f, 0.2f }, { 1, 0.205f } });
    bent.SIMPLIFY(0.0f, 1.0f, 0, false);
    ASSERT_EQ(bent.get_segment_count(), 1);
    // The removed point (0.3, 0.2) in the box of the merged segment: 0.3 of the width, and (0.2 -
    // 0.2) / 0.005 = 0 of the height.
    EXPECT_NEAR(bent.segments[0]->c1, 0.3f, 1e-6);
    EXPECT_NEAR(bent.segments[0]->c2, 0.0f, 1e-6);

    KALP_SHAPE empty;
    empty.SIMPLIFY(0.0f, 1.0f, 5, true);
    EXPECT_EQ(empty.get_segment_count(), 0);
}

TEST(KalpShapeNormalise, StretchesTheHeightRange)
{
    KALP_SHAPE shape = polyline({ { 0, 0.2f }, { 0.5f, 0.6f }, { 1, 0.4f } });
    shape.function_Normalize(0.0f, 1.0f);
    // Lowest and highest point go to the bounds, the rest in proportion: (0.4 - 0.2) / (0.6 - 0.2)
    // = 0.5.
    expect_points(shape, { { 0, 0 }, { 0.5f, 1 }, { 1, 0.5f } });

    KALP_SHAPE mapped = polyline({ { 0, 0.2f }, { 0.5f, 0.6f }, { 1, 0.4f } });
    mapped.function_Normalize(0.1f, 0.5f);
    // The same proportion within 0.1 .. 0.5: 0.1 + 0.5 * 0.4 = 0.3.
    expect_points(mapped, { { 0, 0.1f }, { 0.5f, 0.5f }, { 1, 0.3f } });

    for (auto points : { std::vector<std::pair<float, float>> { { 0, 0 }, { 0.5f, 1 }, { 1, 0.3f } },
                         std::vector<std::pair<float, float>> { { 0, 0.4f }, { 1, 0.4f } } })
    {
        KALP_SHAPE unchanged = polyline(points);
        // The first shape already fills 0 .. 1 and is left alone, whatever bounds are asked for.
        // The second one is level, and its height range of zero could not be divided by.
        unchanged.function_Normalize(0.2f, 0.8f);
        expect_points(unchanged, points);
    }
}

TEST(KalpShapeDouble, RisingLineBecomesASaw)
{
    KALP_SHAPE shape = make_shape_rows({ { 0, 0, 0.5f, 0.5f, 1, 1 } });
    // The result holds the curve twice, each copy at half width, so the value at x is the old one
    // at 2x without its whole part.
    shape.function_DIV(evaluator());
    EXPECT_TRUE(is_valid_shape(shape));
    for (float x : { 0.1f, 0.3f, 0.45f, 0.6f, 0.8f, 0.95f })
        EXPECT_NEAR(shape.get_value_at_X_Position(x, evaluator()), std::fmod(2.0f * x, 1.0f), 1e-5) << x;
    // The samples above leave out x = 0.5, where the saw falls from 1 to 0. This search checks
    // that the fall is a real vertical segment and not a steep ramp.
    bool drop = false;
    for (const auto& s : shape.segments)
        drop = drop || (s->x1 == 0.5f && s->x2 == 0.5f && s->y1 == 1.0f && s->y2 == 0.0f);
    EXPECT_TRUE(drop);

    KALP_SHAPE crowded;
    std::vector<std::pair<float, float>> points;
    for (int i = 0; i <= 257; ++i)
        points.emplace_back(static_cast<float>(i) / 257.0f, (i % 2) ? 0.8f : 0.2f);
    fill_polyline(crowded, points);
    crowded.function_DIV(evaluator());
    // 258 points make 257 segments, and this shape is too crowded to double, so it keeps its
    // count.
    EXPECT_EQ(crowded.get_segment_count(), 257);
}

TEST(KalpShapeRoll, MovesTheSegmentAtTheRollPointToTheOtherEnd)
{
    // With two segments both directions give the same picture, since moving the last one to the
    // front or the first one to the end swaps them. Rolling the other way then restores the shape.
    for (bool to_right : { true, false })
    {
        SCOPED_TRACE(to_right);
        KALP_SHAPE shape = polyline({ { 0, 0.2f }, { 0.25f, 0.9f }, { 1, 0.2f } });
        shape.linked = true;
        shape.do_Shift(to_right);
        expect_points(shape, { { 0, 0.9f }, { 0.75f, 0.2f }, { 1, 0.9f } });
        // The flag was set before the roll, so the roll is what cleared it.
        EXPECT_FALSE(shape.linked);
        shape.do_Shift(!to_right);
        expect_points(shape, { { 0, 0.2f }, { 0.25f, 0.9f }, { 1, 0.2f } });
    }

    // Ends at different heights: a vertical step joins them at the old seam.
    KALP_SHAPE ramp = polyline({ { 0, 0 }, { 0.25f, 0.5f }, { 1, 1 } });
    ramp.do_Shift(true);
    EXPECT_TRUE(is_valid_shape(ramp));
    // The last segment, 0.75 wide, comes first. The old end at height 1 then meets the old start
    // at height 0, which gives the vertical at x = 0.75.
    expect_points(ramp, { { 0, 0.5f }, { 0.75f, 1 }, { 0.75f, 0 }, { 1, 0.5f } });

    KALP_SHAPE single = make_shape_rows({ { 0, 0.2f, 0.5f, 0.5f, 1, 0.7f } });
    single.do_Shift(true);
    // A lone segment has nothing to change places with and stays as it is.
    expect_points(single, { { 0, 0.2f }, { 1, 0.7f } });
}

TEST(KalpShapeClean, RemovesCrowdedStartsAndMergesCollinearStraights)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<float, float>> points;
        std::vector<std::pair<float, float>> expected;
    };
    // Starts at 0.5 and 0.5005 are closer than 0.001, and the later one goes. The point (0.4, 0.4)
    // lies on the line from corner to corner and is merged away, whereas a level run keeps its
    // middle point although it is just as straight.
    const Case cases[] = {
        { "start within 0.001",
          { { 0, 0 }, { 0.5f, 0.6f }, { 0.5005f, 0.6f }, { 1, 0.2f } },
          { { 0, 0 }, { 0.5f, 0.6f }, { 1, 0.2f } } },
        { "collinear slope", { { 0, 0 }, { 0.4f, 0.4f }, { 1, 1 } }, { { 0, 0 }, { 1, 1 } } },
        { "level runs stay",
          { { 0, 0.3f }, { 0.4f, 0.3f }, { 1, 0.3f } },
          { { 0, 0.3f }, { 0.4f, 0.3f }, { 1, 0.3f } } },
        // A vertical starts at the same x as the segment after it, so it goes and the jump becomes a ramp.
        { "verticals",
          { { 0, 0 }, { 0.5f, 0 }, { 0.5f, 0.4f }, { 0.5f, 0.9f }, { 1, 0.9f } },
          { { 0, 0 }, { 0.5f, 0 }, { 1, 0.9f } } },
        { "bend stays", { { 0, 0 }, { 0.4f, 0.6f }, { 1, 1 } }, { { 0, 0 }, { 0.4f, 0.6f }, { 1, 1 } } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        KALP_SHAPE shape = polyline(c.points);
        shape.Clean_Segment(false, false);
        expect_points(shape, c.expected);
        EXPECT_TRUE(is_valid_shape(shape));
    }
    // A bent segment is never merged.
    KALP_SHAPE curved = make_shape_rows({ { 0, 0, 0.4f, 0.4f, 0.5f, 0.5f }, { 0.5f, 0.5f, 0.2f, 0.7f, 1, 1 } });
    // All three points lie on y = x, so judging by the ends alone would merge them. The controls
    // 0.2 and 0.7 bend the second segment, and that must prevent it even with both flags on.
    curved.Clean_Segment(true, true);
    EXPECT_EQ(curved.get_segment_count(), 2);
}
