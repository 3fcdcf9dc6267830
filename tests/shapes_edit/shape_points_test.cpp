// Editable shape: segments, point removal and insertion, chopping, linking and the repair pass.
#include "KALP_SHAPE.h"
#include "fast_Bezier.h"
#include "shape_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace shape_test;

namespace
{
// Invalid input for the tests below. Comparisons with it are false, so code that only tests for
// "below 0" or "above 1" would let it through.
constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();

// Exact point of the segment curve at parameter t (both inner control points at the handle).
std::pair<double, double> bezier_point(const KALP_SHAPE_SEGMENT& s, double t)
{
    // c1 and c2 are fractions of the segment's box, measured from its start point. dy is signed,
    // so on a falling segment c2 = 1 still means the height of the end point.
    const double hx = s.x1 + s.c1 * s.dx;
    const double hy = s.y1 + s.c2 * s.dy;
    const double u = 1.0 - t;
    // With both inner control points at the handle, the two middle terms of the cubic, 3*u*u*t*h
    // and 3*u*t*t*h, add up to 3*t*u*h because u + t = 1.
    return { u * u * u * s.x1 + 3 * t * u * hx + t * t * t * s.x2,
             u * u * u * s.y1 + 3 * t * u * hy + t * t * t * s.y2 };
}
} // namespace

TEST(KalpShapeSegment, ConstructorClampsOrdersAndDerives)
{
    // Arguments run x1, y1, c1, c2, x2, y2. Each one here breaks a rule: the x values are
    // reversed, -0.5 and 2.0 are clamped to 0 and 1, 1.7 is clamped to 1, and the NaN handle falls
    // back to the middle, 0.5.
    KALP_SHAPE_SEGMENT s(0.8f, -0.5f, 1.7f, nan_f, 0.2f, 2.0f);
    EXPECT_FLOAT_EQ(s.x1, 0.2f); // x values exchanged, heights kept in place
    EXPECT_FLOAT_EQ(s.x2, 0.8f);
    EXPECT_FLOAT_EQ(s.y1, 0.0f);
    EXPECT_FLOAT_EQ(s.y2, 1.0f);
    EXPECT_FLOAT_EQ(s.c1, 1.0f);
    EXPECT_FLOAT_EQ(s.c2, 0.5f);
    // The derived sizes have to come from the corrected values: 0.8 - 0.2 = 0.6 and 1 - 0 = 1.
    // Taken from the raw arguments they would be -0.6 and 2.5.
    EXPECT_FLOAT_EQ(s.dx, 0.6f);
    EXPECT_FLOAT_EQ(s.dy, 1.0f);
    EXPECT_FLOAT_EQ(s.handle_weight, 60.0f);
    EXPECT_EQ(s.previous_index, -1);
    EXPECT_EQ(s.end_partner_index, -1);
    EXPECT_FLOAT_EQ(s.pixel_factor_x, 1.0f);

    // The heights differ by only 0.004, which already counts as level: the handle weight is
    // exactly 0 although the segment is a full unit wide.
    KALP_SHAPE_SEGMENT flat(0.0f, 0.5f, 0.3f, 0.3f, 1.0f, 0.504f);
    EXPECT_EQ(flat.handle_weight, 0.0f);
}

TEST(KalpShapeSegment, QuarterTurnIsTheInverseFunction)
{
    // The turn maps a point (x, y) to (y, 1 - x). The start (0.1, 0.2) becomes (0.2, 0.9), the end
    // (0.6, 0.7) becomes (0.7, 0.4), and c1 and c2 change places.
    KALP_SHAPE_SEGMENT s(0.1f, 0.2f, 0.9f, 0.3f, 0.6f, 0.7f);
    s.selected_start = true;
    s.highlight_end = 0.4f;
    // The second argument asks for the turn and the third for keeping the selection. The highlight
    // is carried over even when the selection is not.
    KALP_SHAPE_SEGMENT turned(&s, true, false);
    EXPECT_FLOAT_EQ(turned.x1, 0.2f);
    EXPECT_FLOAT_EQ(turned.y1, 0.9f);
    EXPECT_FLOAT_EQ(turned.x2, 0.7f);
    EXPECT_FLOAT_EQ(turned.y2, 0.4f);
    EXPECT_FLOAT_EQ(turned.c1, 0.3f);
    EXPECT_FLOAT_EQ(turned.c2, 0.9f);
    EXPECT_FLOAT_EQ(turned.highlight_end, 0.4f);
    EXPECT_FALSE(turned.selected_start);
    EXPECT_FLOAT_EQ(turned.handle_weight, s.handle_weight); // taken from the source
    KALP_SHAPE_SEGMENT kept(&s, false, true);
    EXPECT_TRUE(kept.selected_start);
}

TEST(KalpShape, DeepCopyKeepsSelectionAndResetsDragRecord)
{
    KALP_SHAPE shape;
    fill_polyline(shape, { { 0, 0.1f }, { 0.5f, 0.9f }, { 1, 0.2f } });
    shape.segments[1]->selected_start = true;
    shape.linked = true;
    shape.ST = 0.25f;
    shape.SP = 2.0f;
    // The drag record belongs to a gesture in progress on this shape. Non-zero values are set here
    // so that the zeros expected in the copy show a real reset.
    shape.grabbed_index = 1;
    shape.anchor_x = 0.5f;
    KALP_SHAPE copy(&shape);
    ASSERT_EQ(copy.get_segment_count(), 2);
    // The segments must be separate objects. If both shapes shared them, editing the copy would
    // also change the original.
    EXPECT_NE(copy.segments[0].get(), shape.segments[0].get());
    EXPECT_TRUE(copy.segments[1]->selected_start);
    EXPECT_TRUE(copy.linked);
    EXPECT_EQ(copy.ST, 0.25f);
    EXPECT_EQ(copy.SP, 2.0f);
    EXPECT_EQ(copy.grabbed_index, 0);
    EXPECT_EQ(copy.anchor_x, 0.0f);
}

TEST(KalpShape, ValueFollowsJumpsAndEnds)
{
    // A jump from 0.2 up to 0.8 at x = 0.5.
    KALP_SHAPE shape = make_shape_rows({ { 0, 0.2f, 0.5f, 0.5f, 0.5f, 0.2f },
                                         { 0.5f, 0.2f, 0.5f, 0.5f, 0.5f, 0.8f },
                                         { 0.5f, 0.8f, 0.5f, 0.5f, 1, 0.8f } });
    fast_Bezier* fb = evaluator();
    // At the exact x of a jump the value after the jump counts, 0.8. Just left of it, at 0.4999,
    // the level before it still holds.
    EXPECT_FLOAT_EQ(shape.get_value_at_X_Position(0.5f, fb), 0.8f);
    EXPECT_FLOAT_EQ(shape.get_value_at_X_Position(0.4999f, fb), 0.2f);
    // Positions outside 0..1 give the value at the nearer end, and NaN is treated like the left
    // end, so the caller gets a usable height in each case.
    EXPECT_FLOAT_EQ(shape.get_value_at_X_Position(-3.0f, fb), 0.2f);
    EXPECT_FLOAT_EQ(shape.get_value_at_X_Position(7.0f, fb), 0.8f);
    EXPECT_FLOAT_EQ(shape.get_value_at_X_Position(nan_f, fb), 0.2f);

    // Beginning with a vertical: the editable shape gives its end value at x = 0.
    KALP_SHAPE vertical_first = make_shape_rows({ { 0, 0.1f, 0.5f, 0.5f, 0, 0.9f }, { 0, 0.9f, 0.5f, 0.5f, 1, 0.9f } });
    EXPECT_FLOAT_EQ(vertical_first.get_value_at_X_Position(0.0f, fb), 0.9f);

    KALP_SHAPE empty;
    // With no segments to evaluate, the answer is the middle height 0.5.
    EXPECT_EQ(empty.get_value_at_X_Position(0.3f, fb), 0.5f);
}

TEST(KalpShapePoints, RemoveRefusesFirstPointAndSingleSegment)
{
    // The index names the point at the start of that segment. Removing it joins the segment with
    // the one before it, so the first point and a single segment have nothing to join.
    KALP_SHAPE one = make_shape_rows({ { 0, 0.3f, 0.5f, 0.5f, 1, 0.6f } });
    EXPECT_FALSE(one.remove_point_X1(0));
    EXPECT_FALSE(one.remove_point_X1(1));
    EXPECT_EQ(one.get_segment_count(), 1);

    KALP_SHAPE three;
    fill_polyline(three, { { 0, 0 }, { 0.3f, 0.5f }, { 0.6f, 0.2f }, { 1, 1 } });
    // With three segments the removable points are 1 and 2. Index 3 would be the final point,
    // which has to stay so that the shape still reaches x = 1.
    for (int index : { 0, -1, 3, 99 })
    {
        SCOPED_TRACE(index);
        EXPECT_FALSE(three.remove_point_X1(index));
        EXPECT_EQ(three.get_segment_count(), 3);
    }
}

TEST(KalpShapePoints, RemovePutsTheHandleOnTheRemovedPoint)
{
    struct Case
    {
        const char* name;
        std::pair<float, float> p0, p1, p2;
        float c1, c2;
    };
    // The new handle is the removed point as a fraction of the joined box. In the bent run that is
    // 0.25 and 0.8. In the third case the height gives 0.7 / 0.3 = 2.33, which is clamped to 1.
    // The level run has no height to divide by and expects c2 = 0.4, the level of its ends. There
    // c2 has no influence on the curve, since it is multiplied by dy = 0.
    const Case cases[] = {
        { "straight run", { 0, 0 }, { 0.5f, 0.5f }, { 1, 1 }, 0.5f, 0.5f },
        { "bent run", { 0, 0 }, { 0.25f, 0.8f }, { 1, 1 }, 0.25f, 0.8f },
        { "point above the box", { 0, 0.2f }, { 0.5f, 0.9f }, { 1, 0.5f }, 0.5f, 1.0f },
        { "level run", { 0, 0.4f }, { 0.75f, 0.9f }, { 1, 0.4f }, 0.75f, 0.4f }, // no height: the raw height
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        KALP_SHAPE shape;
        fill_polyline(shape, { c.p0, c.p1, c.p2 });
        // remove_point_X1 returns whether the removed point was selected, not whether a point was
        // removed. This selection is what makes the call below return true.
        shape.segments[1]->selected_start = true;
        EXPECT_TRUE(shape.remove_point_X1(1));
        ASSERT_EQ(shape.get_segment_count(), 1);
        const KALP_SHAPE_SEGMENT& s = *shape.segments[0];
        EXPECT_FLOAT_EQ(s.x1, c.p0.first);
        EXPECT_FLOAT_EQ(s.y1, c.p0.second);
        EXPECT_FLOAT_EQ(s.x2, c.p2.first);
        EXPECT_FLOAT_EQ(s.y2, c.p2.second);
        EXPECT_NEAR(s.c1, c.c1, 1e-6);
        EXPECT_NEAR(s.c2, c.c2, 1e-6);
        EXPECT_FLOAT_EQ(s.dy, c.p2.second - c.p0.second);
    }
    KALP_SHAPE unselected;
    fill_polyline(unselected, { { 0, 0 }, { 0.5f, 0.5f }, { 1, 1 } });
    // False here does not mean refusal: the point was not selected, yet it is gone, as the segment
    // count shows. A caller must not use the result as a success flag.
    EXPECT_FALSE(unselected.remove_point_X1(1));
    EXPECT_EQ(unselected.get_segment_count(), 1);
}

TEST(KalpShapePoints, InsertOnStraightSegmentGivesStraightParts)
{
    KALP_SHAPE shape;
    // The second segment runs from (0.4, 0.6) to (1, 0.1), so the point (0.7, 0.35) inserted below
    // is exactly its midpoint. Both halves are straight and need centred handles.
    fill_polyline(shape, { { 0, 0.2f }, { 0.4f, 0.6f }, { 1, 0.1f } });
    shape.segments[0]->selected_start = true;
    shape.segments[1]->selected_handle = true;
    shape.segments[1]->highlight_start = 0.7f;
    shape.insert_point_in_segment(1, 0.7f, 0.35f, true);
    ASSERT_EQ(shape.get_segment_count(), 3);
    EXPECT_TRUE(is_valid_shape(shape));
    const auto pts = points_of(shape);
    ASSERT_EQ(pts.size(), 4u);
    EXPECT_FLOAT_EQ(pts[2].first, 0.7f);
    EXPECT_FLOAT_EQ(pts[2].second, 0.35f);
    for (int i : { 1, 2 })
    {
        EXPECT_FLOAT_EQ(shape.segments[static_cast<size_t>(i)]->c1, 0.5f);
        EXPECT_FLOAT_EQ(shape.segments[static_cast<size_t>(i)]->c2, 0.5f);
        EXPECT_FALSE(shape.segments[static_cast<size_t>(i)]->selected_handle);
        EXPECT_FLOAT_EQ(shape.segments[static_cast<size_t>(i)]->highlight_start, 0.7f); // copies of the split one
    }
    EXPECT_FALSE(shape.segments[0]->selected_start); // every selection is dropped

    // Refused: outside the segment, bad index, not a number.
    // Refused: outside the segment, bad index, a position or height that is not a finite number.
    struct Refused
    {
        int index;
        float x, y;
    };
    const float inf_f = std::numeric_limits<float>::infinity();
    // After the insertion segment 1 spans 0.4 to 0.7, so x = 0.5 is a proper position in it and
    // only the height can cause the last two refusals. The first entry fails because segment 0
    // ends at 0.4.
    for (const Refused& r :
         { Refused { 0, 0.5f, 0.5f }, Refused { 5, 0.5f, 0.5f }, Refused { -1, 0.5f, 0.5f }, Refused { 1, nan_f, 0.5f },
           Refused { 1, inf_f, 0.5f }, Refused { 1, 0.5f, nan_f }, Refused { 1, 0.5f, inf_f } })
    {
        SCOPED_TRACE(testing::Message() << r.index << " " << r.x << " " << r.y);
        shape.insert_point_in_segment(r.index, r.x, r.y, false);
        EXPECT_EQ(shape.get_segment_count(), 3);
        EXPECT_TRUE(is_valid_shape(shape));
    }
}

TEST(KalpShapePoints, InsertOnCurveFitsHandlesToTheTangents)
{
    KALP_SHAPE shape = make_shape_rows({ { 0, 0, 0.1f, 0.9f, 1, 1 } });
    // A copy is taken because the insertion below changes the segment in the shape, while the old
    // handle and ends are still needed for the tangent checks.
    const KALP_SHAPE_SEGMENT original(shape.segments[0].get(), false, false);
    // A point on the curve, found from the curve's own parameter.
    const auto [px, py] = bezier_point(original, 0.4);
    // At t = 0.4 the handle (0.1, 0.9) gives x = 0.72 * 0.1 + 0.064 = 0.136 and y = 0.72 * 0.9 +
    // 0.064 = 0.712. Using the parameter avoids solving the curve for x.
    shape.insert_point_in_segment(0, static_cast<float>(px), static_cast<float>(py), false);
    ASSERT_EQ(shape.get_segment_count(), 2);
    const KALP_SHAPE_SEGMENT& left = *shape.segments[0];
    const KALP_SHAPE_SEGMENT& right = *shape.segments[1];

    // Tangent directions of the original at its start, at the new point and at its end.
    const double hx = original.x1 + original.c1 * original.dx;
    const double hy = original.y1 + original.c2 * original.dy;
    const double t = 0.4;
    // Derivative of the formula in bezier_point. At t = 0.4 it gives (0.54, 1.02), a slope of
    // about 1.9 at the new point.
    const double dbx = 3 * (original.x2 * t * t + hx * (1 - 2 * t) - original.x1 * (1 - t) * (1 - t));
    const double dby = 3 * (original.y2 * t * t + hy * (1 - 2 * t) - original.y1 * (1 - t) * (1 - t));
    // The cross product is zero when two directions are parallel. It also grows with their
    // lengths, so the tolerances below are not angles.
    auto cross = [](double ax, double ay, double bx, double by) { return ax * by - ay * bx; };
    const double lhx = left.x1 + left.c1 * left.dx;
    const double lhy = left.y1 + left.c2 * left.dy;
    const double rhx = right.x1 + right.c1 * right.dx;
    const double rhy = right.y1 + right.c2 * right.dy;
    // The left handle lies on the start tangent (towards the old handle) and on the new point's tangent.
    EXPECT_NEAR(cross(lhx - original.x1, lhy - original.y1, hx - original.x1, hy - original.y1), 0.0, 2e-3);
    EXPECT_NEAR(cross(lhx - px, lhy - py, dbx, dby), 0.0, 2e-2);
    // The right handle on the new tangent and the end tangent.
    EXPECT_NEAR(cross(rhx - px, rhy - py, dbx, dby), 0.0, 2e-2);
    // At t = 1 the derivative is 3 * (end - handle), so the end tangent is the line from the old
    // handle to the end point.
    EXPECT_NEAR(cross(rhx - original.x2, rhy - original.y2, hx - original.x2, hy - original.y2), 0.0, 2e-3);

    // The two parts stay close to the old course (one handle per part cannot follow it exactly).
    KALP_SHAPE before = make_shape_rows({ { 0, 0, 0.1f, 0.9f, 1, 1 } });
    // Samples run from 0.02 to 0.97, so they fall on both sides of the new point at x = 0.136 and
    // leave out the fixed ends.
    for (float x = 0.02f; x < 1.0f; x += 0.05f)
        EXPECT_NEAR(shape.get_value_at_X_Position(x, evaluator()), before.get_value_at_X_Position(x, evaluator()), 0.05)
            << x;
}

TEST(KalpShapePoints, ChopMakesAPointOnTheCurve)
{
    fast_Bezier* fb = evaluator();
    KALP_SHAPE shape = make_shape_rows({ { 0, 0.1f, 0.8f, 0.2f, 0.6f, 0.9f }, { 0.6f, 0.9f, 0.5f, 0.5f, 1, 0.3f } });
    // The height is read before the cut, since afterwards the curve near this position is made of
    // two refitted segments.
    const float expected = shape.get_value_at_X_Position(0.25f, fb);
    shape.Chop_Segment(0.25f, fb);
    ASSERT_EQ(shape.get_segment_count(), 3);
    EXPECT_FLOAT_EQ(shape.segments[1]->x1, 0.25f);
    EXPECT_NEAR(shape.segments[1]->y1, expected, 1e-5);
    EXPECT_TRUE(is_valid_shape(shape));

    // Nothing to cut: the ends, an existing point, outside the square.
    struct Case
    {
        float x;
        bool nothing;
        int count;
    };
    // The cases run on one shape, one after another. The count stays at 3 while nothing is cut,
    // and the real cut at 0.8 comes last because it raises the count for whatever follows. 0.6 is
    // an existing join.
    const Case cases[] = { { 0.0f, true, 3 },  { 1.0f, true, 3 },  { 0.6f, true, 3 },
                           { -0.2f, true, 3 }, { nan_f, true, 3 }, { 0.8f, false, 4 } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.x);
        // Preset to the opposite of the expected answer, so a call that forgets to write the flag
        // fails the test.
        bool nothing_to_do = !c.nothing;
        shape.Chop_Segment_with_index_returned(c.x, fb, nothing_to_do);
        EXPECT_EQ(nothing_to_do, c.nothing);
        EXPECT_EQ(shape.get_segment_count(), c.count);
    }
}

TEST(KalpShapePoints, ChopRepairsFirst)
{
    KALP_SHAPE shape = make_shape_rows({ { 0.2f, 0.3f, 0.5f, 0.5f, 0.7f, 0.9f } });
    // There is nothing to cut at x = 0, yet the shape that spanned only 0.2 to 0.7 must be valid
    // afterwards. The repair therefore has to run before the early exit.
    shape.Chop_Segment(0.0f, evaluator());
    ASSERT_EQ(shape.get_segment_count(), 1);
    EXPECT_TRUE(is_valid_shape(shape));
}

TEST(KalpShapePoints, LinkCopiesTheLastHeightToPointZero)
{
    KALP_SHAPE shape;
    fill_polyline(shape, { { 0, 0.1f }, { 0.5f, 0.5f }, { 1, 0.7f } });
    // The arguments are a segment index and whether its start is meant. The start of segment 1 is
    // the inner point, and so is the end of segment 0 in the next call.
    shape.link_unlink(1, true); // neither end: nothing
    EXPECT_FALSE(shape.linked);
    shape.link_unlink(0, false); // the first point asks for is_start
    EXPECT_FALSE(shape.linked);
    shape.link_unlink(1, false); // the last point
    EXPECT_TRUE(shape.linked);
    EXPECT_FLOAT_EQ(shape.segments[0]->y1, 0.7f);
    // Moving the start height must refresh the derived height too: 0.5 - 0.7 = -0.2. A stale dy
    // would put the handle in the wrong place.
    EXPECT_FLOAT_EQ(shape.segments[0]->dy, 0.5f - 0.7f);
    // The two end heights are set apart on purpose. If unlinking copied one to the other, the last
    // checks would no longer find 0.7 and 0.2.
    shape.segments[1]->y2 = 0.2f;
    shape.segments[1]->normalise();
    shape.link_unlink(0, true); // unlink: no point moves
    EXPECT_FALSE(shape.linked);
    EXPECT_FLOAT_EQ(shape.segments[0]->y1, 0.7f);
    EXPECT_FLOAT_EQ(shape.segments[1]->y2, 0.2f);

    KALP_SHAPE one = make_shape_rows({ { 0, 0.1f, 0.5f, 0.5f, 1, 0.6f } });
    // The same arguments were refused above. With a single segment, segment 0 is also the last
    // one, so its end is the final point and can be linked.
    one.link_unlink(0, false);
    EXPECT_TRUE(one.linked);
    EXPECT_FLOAT_EQ(one.segments[0]->y1, 0.6f);
}

TEST(KalpShapeRepair, SingleSegmentSpansTheSquare)
{
    KALP_SHAPE shape = make_shape_rows({ { 0.2f, 0.3f, 0.5f, 0.5f, 0.7f, 0.9f } });
    // The outer x values are moved to 0 and 1 while the heights stay. The derived width and handle
    // weight must follow, here to 1 and 100.
    shape.Repare_in_case_lot_of_point_mess(false);
    const KALP_SHAPE_SEGMENT& s = *shape.segments[0];
    EXPECT_EQ(s.x1, 0.0f);
    EXPECT_EQ(s.x2, 1.0f);
    EXPECT_FLOAT_EQ(s.y1, 0.3f);
    EXPECT_FLOAT_EQ(s.y2, 0.9f);
    EXPECT_EQ(s.dx, 1.0f);
    EXPECT_FLOAT_EQ(s.handle_weight, 100.0f);
}

TEST(KalpShapeRepair, JoinsNeighboursAndClampsEverything)
{
    KALP_SHAPE shape = make_shape_rows({ { 0.1f, 0.2f, 0.5f, 0.5f, 0.3f, 0.4f },
                                         { 0.35f, 0.5f, 0.5f, 0.5f, 0.6f, 0.5f },
                                         { 0.6f, 0.7f, 0.5f, 0.5f, 0.9f, 0.8f } });
    // Writing the fields directly bypasses the constructor's clamping. Both writes come before the
    // null entry is inserted, so the indices still match the rows above.
    shape.segments[1]->y2 = 1.6f; // raw field writes outside 0..1
    shape.segments[2]->c1 = nan_f;
    shape.segments.insert(shape.segments.begin() + 1, nullptr);
    shape.Repare_in_case_lot_of_point_mess(false);
    EXPECT_TRUE(is_valid_shape(shape));
    ASSERT_EQ(shape.get_segment_count(), 3);
    EXPECT_FLOAT_EQ(shape.segments[0]->x2, 0.35f); // the earlier end takes the later start
    EXPECT_FLOAT_EQ(shape.segments[0]->y2, 0.5f);
    // The bad 1.6 becomes 0.7, the start height of the next segment, and not the clamped value 1.
    // At a join the later start decides.
    EXPECT_FLOAT_EQ(shape.segments[1]->y2, 0.7f);
    EXPECT_FLOAT_EQ(shape.segments[2]->c1, 0.5f);

    KALP_SHAPE empty;
    empty.Repare_in_case_lot_of_point_mess(true);
    EXPECT_EQ(empty.get_segment_count(), 0);
}

TEST(KalpShapeRepair, SegmentsOutOfOrderBecomeOrdered)
{
    // The third segment starts left of the second: it is moved to start where the second starts.
    KALP_SHAPE shape = make_shape_rows({ { 0, 0.1f, 0.5f, 0.5f, 0.3f, 0.2f },
                                         { 0.3f, 0.2f, 0.5f, 0.5f, 0.6f, 0.9f },
                                         { 0.1f, 0.4f, 0.5f, 0.5f, 0.2f, 0.5f },
                                         { 0.8f, 0.5f, 0.5f, 0.5f, 1, 0.7f } });
    shape.Repare_in_case_lot_of_point_mess(false);
    EXPECT_TRUE(is_valid_shape(shape));
    // The start at 0.1 is raised to 0.3 and keeps its height of 0.4. The segment before it then
    // ends where this one starts, so it shrinks from 0.3..0.6 to zero width at 0.3.
    EXPECT_FLOAT_EQ(shape.segments[2]->x1, 0.3f);
    EXPECT_FLOAT_EQ(shape.segments[2]->y1, 0.4f);
    EXPECT_FLOAT_EQ(shape.segments[1]->x2, 0.3f);
}

TEST(KalpShapeRepair, MergeJumpsJoinsOppositeVerticalsOnly)
{
    // Up then down at x = 0.5: one vertical remains; up then up stays as two.
    KALP_SHAPE opposite;
    // Four segments, two of them vertical: up from 0.2 to 0.9, then down to 0.4. Only the start
    // and the final height matter at a jump, so they merge into one from 0.2 to 0.4.
    fill_polyline(opposite, { { 0, 0.2f }, { 0.5f, 0.2f }, { 0.5f, 0.9f }, { 0.5f, 0.4f }, { 1, 0.4f } });
    KALP_SHAPE same;
    fill_polyline(same, { { 0, 0.2f }, { 0.5f, 0.2f }, { 0.5f, 0.5f }, { 0.5f, 0.9f }, { 1, 0.9f } });
    opposite.Repare_in_case_lot_of_point_mess(true);
    same.Repare_in_case_lot_of_point_mess(true);
    EXPECT_EQ(opposite.get_segment_count(), 3);
    EXPECT_EQ(same.get_segment_count(), 4);
    EXPECT_TRUE(is_valid_shape(opposite));
    EXPECT_FLOAT_EQ(opposite.segments[1]->y1, 0.2f);
    EXPECT_FLOAT_EQ(opposite.segments[1]->y2, 0.4f);

    KALP_SHAPE kept;
    fill_polyline(kept, { { 0, 0.2f }, { 0.5f, 0.2f }, { 0.5f, 0.9f }, { 0.5f, 0.4f }, { 1, 0.4f } });
    // Merging depends on the argument. With false the same opposite verticals stay, so a plain
    // repair does not remove points a user placed on a jump.
    kept.Repare_in_case_lot_of_point_mess(false);
    EXPECT_EQ(kept.get_segment_count(), 4);
}
