// Editable shape: hit test, rectangle selection and dragging.
#include "KALP_SHAPE.h"
#include "fast_Bezier.h"
#include "shape_test_util.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace shape_test;

namespace
{
// Used as view size, pointer travel and height, to check that input that is not finite leaves
// points and results usable.
constexpr float inf_f = std::numeric_limits<float>::infinity();

// Result of one hit test. The starting values lie outside what a hit reports, so a field that was
// not written shows up in a failed check.
struct Hit
{
    // As the tests below use it: 0 is no hit, 1 the line, 2 the start point of segment index, 3
    // its handle and 4 the last point of the shape, reported with the index of the last segment.
    int kind = -1;
    float x = -9.0f, y = -9.0f;
    int index = -9;
};

// y_up is the pointer height with 0 at the bottom; the hit test takes it from the top.
Hit hit(KALP_SHAPE& shape, float x, float y_up, bool points_only = false, float zoom = 1.0f, float w = 400.0f,
        float h = 400.0f)
{
    Hit r;
    // The height goes in measured from the top and comes back measured from the bottom, so r.y
    // compares directly with the segments' own y values.
    r.kind = shape.get_X_Y_From_shape(x, 1.0f - y_up, w, h, &r.x, &r.y, &r.index, evaluator(), points_only, zoom);
    return r;
}
} // namespace

TEST(KalpShapeHit, PointsAndLastPointWithSelectionRadius)
{
    KALP_SHAPE shape;
    fill_polyline(shape, { { 0, 0.2f }, { 0.5f, 0.8f }, { 1, 0.2f } });
    struct Case
    {
        const char* name;
        float x, y;
        bool select;
        int kind, index;
    };
    // An unselected point is caught at 0.02 but no longer at 0.03, while a selected one still is
    // at 0.03. The last point is 0.014 away from its pointer. It has no segment of its own, so it
    // reports index 1, the segment that ends there.
    const Case cases[] = {
        { "on point 1", 0.5f, 0.8f, false, 2, 1 },          { "0.02 from point 1", 0.5f, 0.82f, false, 2, 1 },
        { "0.03 from point 1", 0.5f, 0.83f, false, 0, -9 }, { "0.03 from selected point 1", 0.5f, 0.83f, true, 2, 1 },
        { "last point", 0.99f, 0.21f, false, 4, 1 },        { "point 0", 0.01f, 0.2f, false, 2, 0 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Set anew for each case, so the selection of one case does not carry over to the next.
        shape.segments[1]->selected_start = c.select;
        const Hit r = hit(shape, c.x, c.y, true);
        EXPECT_EQ(r.kind, c.kind);
        if (c.kind != 0)
        {
            EXPECT_EQ(r.index, c.index);
        }
    }
    // The distance counts x in units of the view's height: a wide view makes x distances larger.
    EXPECT_EQ(shape.get_X_Y_From_shape(0.51f, 0.2f, 800.0f, 200.0f, nullptr, nullptr, nullptr, evaluator(), true, 1.0f),
              0); // 0.01 * 4 = 0.04 away
    EXPECT_EQ(
        shape.get_X_Y_From_shape(0.505f, 0.2f, 800.0f, 200.0f, nullptr, nullptr, nullptr, evaluator(), true, 1.0f),
        2); // 0.02 away
}

TEST(KalpShapeHit, HandleOnItsPointLeavesThePointPickable)
{
    // Handle at (0, 0), exactly on the start point.
    KALP_SHAPE on_point = make_shape_rows({ { 0, 0, 0, 0, 1, 1 } });
    // The handle covers its point here, so its reach has to be smaller than the point's: at 0.002
    // the handle is picked, at 0.01 the point beneath it. With equal reach the point could not be
    // grabbed at all.
    EXPECT_EQ(hit(on_point, 0.002f, 0.0f).kind, 3);
    EXPECT_EQ(hit(on_point, 0.01f, 0.0f).kind, 2);

    // A free handle is picked within the point radius and reported at its position.
    KALP_SHAPE free = make_shape_rows({ { 0, 0, 0.2f, 0.8f, 1, 1 } });
    const Hit r = hit(free, 0.21f, 0.79f);
    EXPECT_EQ(r.kind, 3);
    EXPECT_FLOAT_EQ(r.x, 0.2f);
    EXPECT_FLOAT_EQ(r.y, 0.8f);
    EXPECT_EQ(r.index, 0);
    // Zoomed out so far that weight * zoom <= 0.5: the handle is not there.
    EXPECT_NE(hit(free, 0.2f, 0.8f, false, 0.004f).kind, 3);

    // A flat segment has no handle weight.
    KALP_SHAPE flat = make_shape_rows({ { 0, 0.5f, 0.3f, 0.9f, 1, 0.502f } });
    EXPECT_EQ(flat.segments[0]->handle_weight, 0.0f);
    // The pointer is exactly on the handle, 0.5 + 0.9 * 0.002 = 0.5018, so the missing weight is
    // what rules it out, not the distance.
    EXPECT_NE(hit(flat, 0.3f, 0.5018f).kind, 3);
}

TEST(KalpShapeHit, LineFootIsThePerpendicularFootOnStraightLines)
{
    struct Case
    {
        const char* name;
        Row row;
        float x, y;
    };
    const Case cases[] = {
        { "rising", { 0, 0, 0.5f, 0.5f, 1, 1 }, 0.3f, 0.31f },
        { "falling, symmetric", { 0, 1, 0.5f, 0.5f, 1, 0 }, 0.3f, 0.71f },
        { "falling, asymmetric", { 0, 0.9f, 0.5f, 0.5f, 1, 0.5f }, 0.3f, 0.79f },
        { "rising, below", { 0, 0.1f, 0.5f, 0.5f, 1, 0.7f }, 0.6f, 0.45f },
        { "level", { 0, 0.4f, 0.5f, 0.5f, 1, 0.4f }, 0.6f, 0.41f },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        KALP_SHAPE shape = make_shape_rows({ c.row });
        const Hit r = hit(shape, c.x, c.y);
        // Exact foot of the perpendicular from the pointer onto the line.
        const double lx = c.row.x2 - c.row.x1, ly = c.row.y2 - c.row.y1;
        // Projects the pointer onto the line; t is the share of its length up to the foot. For
        // "rising" that is (0.3 + 0.31) / 2 = 0.305, so the foot is at (0.305, 0.305), not
        // straight below the pointer at x = 0.3.
        const double t = ((c.x - c.row.x1) * lx + (c.y - c.row.y1) * ly) / (lx * lx + ly * ly);
        EXPECT_EQ(r.kind, 1);
        EXPECT_EQ(r.index, 0);
        EXPECT_NEAR(r.x, c.row.x1 + t * lx, 2e-4);
        EXPECT_NEAR(r.y, c.row.y1 + t * ly, 2e-4);
    }
}

TEST(KalpShapeHit, LineMissesExactlyOnCurveFarAwayAndOnEmptyShapes)
{
    KALP_SHAPE shape = make_shape_rows({ { 0, 0, 0.5f, 0.5f, 1, 1 } });
    EXPECT_EQ(hit(shape, 0.3f, 0.3f).kind, 0);  // yc = Y
    EXPECT_EQ(hit(shape, 0.3f, 0.55f).kind, 0); // more than 0.2 away
    EXPECT_EQ(hit(shape, 0.3f, 0.33f).kind, 0); // 0.021 from the line
    EXPECT_EQ(hit(shape, 0.3f, 0.32f).kind, 1); // 0.014 from the line
    // Height 0.31 is 0.01 above the falling second segment, which is at 0.3 there. The index must
    // name that segment and not the first.
    const Hit second = [&]
    {
        KALP_SHAPE two;
        fill_polyline(two, { { 0, 0 }, { 0.5f, 0.5f }, { 1, 0 } });
        return hit(two, 0.7f, 0.31f);
    }();
    EXPECT_EQ(second.kind, 1);
    EXPECT_EQ(second.index, 1);

    KALP_SHAPE empty;
    EXPECT_EQ(hit(empty, 0.5f, 0.5f).kind, 0);
    // The size of the view scales the distances, so zero, negative and infinite sizes could spread
    // NaN or infinity into the reported position.
    for (float bad : { 0.0f, -5.0f, inf_f })
    {
        SCOPED_TRACE(bad);
        const Hit r = hit(shape, 0.5f, 0.505f, false, 1.0f, bad, bad);
        EXPECT_TRUE(std::isfinite(r.x) && std::isfinite(r.y));
    }
    const Hit outside = hit(shape, 3.0f, -2.0f);
    EXPECT_EQ(outside.kind, 0);
}

TEST(KalpShapeSelect, RectangleSelectsPointsAndSharedPointsOnTheStartSide)
{
    KALP_SHAPE shape;
    fill_polyline(shape, { { 0, 0.1f }, { 0.25f, 0.5f }, { 0.5f, 0.9f }, { 0.75f, 0.5f }, { 1, 0.1f } });
    // x 0.2 .. 0.8, heights 0.4 .. 1 (0 .. 0.6 from the top).
    const juce::Rectangle<float> rect(0.2f, 0.0f, 0.6f, 0.6f);
    // After the rectangle come the flag for handles and the flag that keeps the earlier selection.
    // Both are off, so this call selects points alone and starts afresh.
    shape.Selection_Point_Select(&rect, false, false, false);
    // Point 1 is also the end of segment 0. It is marked once, as the start of segment 1, so the
    // end flag of segment 0 stays off.
    const bool starts[] = { false, true, true, true };
    for (size_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(shape.segments[i]->selected_start, starts[i]);
        EXPECT_FALSE(shape.segments[i]->selected_end); // shared points sit on the start side
        EXPECT_FALSE(shape.segments[i]->selected_handle);
    }

    // Keep only adds; handles come with with_handles.
    const juce::Rectangle<float> last_corner(0.9f, 0.8f, 0.2f, 0.2f);
    shape.Selection_Point_Select(&last_corner, true, true, false);
    EXPECT_TRUE(shape.segments[1]->selected_start);
    // No segment starts at the last point, so it is the one that needs the end flag.
    EXPECT_TRUE(shape.segments[3]->selected_end);
    const juce::Rectangle<float> handle_area(0.3f, 0.2f, 0.1f, 0.2f); // handle of segment 1 at (0.375, 0.7)
    shape.Selection_Point_Select(&handle_area, true, false, false);
    EXPECT_TRUE(shape.segments[1]->selected_handle);
    // The keep flag was off in this call, so the point selected earlier is cleared while the
    // handle is added.
    EXPECT_FALSE(shape.segments[1]->selected_start);

    // Without keep an empty rectangle clears everything.
    const juce::Rectangle<float> empty(0.5f, 0.5f, 0.0f, 0.3f);
    shape.Selection_Point_Select(&empty, true, false, false);
    for (const auto& s : shape.segments)
        EXPECT_FALSE(s->selected_start || s->selected_end || s->selected_handle);
}

TEST(KalpShapeDrag, PointMovesWithinItsNeighbours)
{
    KALP_SHAPE shape;
    fill_polyline(shape, { { 0, 0.2f }, { 0.3f, 0.5f }, { 0.6f, 0.5f }, { 1, 0.2f } });
    // The two sizes turn pixels into shape units: in a view of 100 by 100, 10 pixels are 0.1.
    shape.Drag_Start_X1(1, 100.0f, 100.0f);
    EXPECT_EQ(shape.grabbed_index, 1);
    EXPECT_FLOAT_EQ(shape.anchor_x, 0.3f);
    struct Case
    {
        float mx, my;
        float x, y;
    };
    // Pointer y grows downwards, so -10 raises the point by 0.1. Travel of 100 pixels to the right
    // stops at the next point, x = 0.6, and to the left at x = 0. Heights stop at 0 and 1.
    const Case cases[] = {
        { 10, -10, 0.4f, 0.6f }, { 100, 0, 0.6f, 0.5f }, { -100, 100, 0.0f, 0.0f }, { 0, -99, 0.3f, 1.0f }
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mx);
        // Travel counts from the start of the drag and not from the previous call. Each case
        // therefore begins at (0.3, 0.5) again, wherever the case before left the point.
        shape.Drag(c.mx, c.my, 0, 0, true, 0, 0, 0, 0);
        EXPECT_NEAR(shape.segments[1]->x1, c.x, 1e-6);
        EXPECT_NEAR(shape.segments[1]->y1, c.y, 1e-6);
        EXPECT_EQ(shape.segments[0]->x2, shape.segments[1]->x1); // the previous segment follows
        EXPECT_EQ(shape.segments[0]->y2, shape.segments[1]->y1);
        EXPECT_TRUE(is_valid_shape(shape));
    }
}

TEST(KalpShapeDrag, GridSnapStaysInsideTheLimits)
{
    KALP_SHAPE shape;
    fill_polyline(shape, { { 0, 0 }, { 0.3f, 0.5f }, { 0.45f, 0.5f }, { 0.9f, 0.5f }, { 1, 0 } });
    shape.Drag_Start_X1(2, 100.0f, 100.0f);
    shape.Drag(16.0f, 0.0f, 4, 4, true, 0, 0, 0, 0); // to 0.61
    // Four grid steps put lines at multiples of 0.25. 0.45 + 0.16 = 0.61 is nearest to 0.5, which
    // lies between the neighbours at 0.3 and 0.9.
    EXPECT_FLOAT_EQ(shape.segments[2]->x1, 0.5f);
    EXPECT_FLOAT_EQ(shape.segments[2]->y1, 0.5f);

    KALP_SHAPE_SEGMENT s(0.3f, 0.5f, 0.5f, 0.5f, 0.9f, 0.5f);
    s.set_XY1_with_limit(0.61f, 0.5f, 0.55f, 0.9f, 0.0f, 1.0f, 4, 4);
    // The nearest line, 0.5, lies below the minimum 0.55, so the next line inside the limits is
    // taken instead.
    EXPECT_FLOAT_EQ(s.x1, 0.75f);
    s.set_XY1_with_limit(0.61f, 0.5f, 0.55f, 0.9f, 0.0f, 1.0f, 1, 1); // below 2: no snapping
    EXPECT_FLOAT_EQ(s.x1, 0.61f);
    s.set_XY1_with_limit(0.2f, 0.3f, 0.55f, 0.9f, 0.0f, 1.0f, 4, 0); // grid line below min: the first one above it
    EXPECT_FLOAT_EQ(s.x1, 0.75f);
    s.set_XY1_with_limit(std::nanf(""), inf_f, 0.0f, 1.0f, 0.0f, 1.0f, 0, 0); // ignored
    EXPECT_FLOAT_EQ(s.x1, 0.75f);
    // 0.3 comes from the call before: with a height grid of 0 it was not snapped, and the infinite
    // height did not replace it.
    EXPECT_FLOAT_EQ(s.y1, 0.3f);
}

TEST(KalpShapeDrag, EndsStayAtTheirXAndMoveTogetherWhenLinked)
{
    for (bool linked : { false, true })
    {
        SCOPED_TRACE(linked);
        KALP_SHAPE shape;
        fill_polyline(shape, { { 0, 0.2f }, { 0.5f, 0.5f }, { 1, 0.6f } });
        shape.linked = linked;
        shape.Drag_Start_X1(0, 100.0f, 100.0f);
        shape.Drag(30.0f, -10.0f, 0, 0, true, 0, 0, 0, 0);
        // The travel of 30 pixels to the right is dropped for an end point, while its height still
        // follows the pointer.
        EXPECT_EQ(shape.segments[0]->x1, 0.0f);
        EXPECT_FLOAT_EQ(shape.segments[0]->y1, 0.3f);
        EXPECT_FLOAT_EQ(shape.segments[1]->y2, linked ? 0.3f : 0.6f);
        EXPECT_EQ(shape.segments[1]->x2, 1.0f);

        // The last point moves as part of a selection.
        shape.segments[1]->selected_start = true;
        shape.segments[1]->selected_end = true;
        shape.Drag_Start_X1(1, 100.0f, 100.0f);
        // Grabbing the selected start of the last segment takes the selected last point along. The
        // end flag is what carries it, since it is not the start of any segment.
        EXPECT_TRUE(shape.segments[1]->drag_end);
        shape.Drag(40.0f, -20.0f, 0, 0, true, 0, 0, 0, 0);
        EXPECT_EQ(shape.segments[1]->x2, 1.0f);
        // The height rises by 0.2 from where the first drag left it: from 0.3 to 0.5 when linked,
        // from 0.6 to 0.8 when not. Linked ends pass the change on to point 0 as well.
        EXPECT_FLOAT_EQ(shape.segments[1]->y2, linked ? 0.5f : 0.8f);
        EXPECT_FLOAT_EQ(shape.segments[0]->y1, linked ? 0.5f : 0.3f);
        EXPECT_TRUE(is_valid_shape(shape));
    }
}

TEST(KalpShapeDrag, SelectedBlockMovesAsOne)
{
    KALP_SHAPE shape;
    fill_polyline(shape, { { 0, 0.2f }, { 0.2f, 0.4f }, { 0.4f, 0.6f }, { 0.7f, 0.4f }, { 1, 0.2f } });
    shape.segments[1]->selected_start = true;
    shape.segments[2]->selected_start = true;
    // Starting on a selected point takes the whole selection into the drag, here points 1 and 2.
    shape.Drag_Start_X1(1, 100.0f, 100.0f);
    EXPECT_TRUE(shape.segments[2]->drag_start);
    EXPECT_FALSE(shape.segments[3]->drag_start);
    // Both points share the block's limits: x from point 0 to point 3.
    EXPECT_FLOAT_EQ(shape.segments[1]->limit1_x_max, 0.7f);
    EXPECT_FLOAT_EQ(shape.segments[2]->limit1_x_min, 0.0f);
    shape.Drag(10.0f, -10.0f, 0, 0, true, 0, 0, 0, 0);
    EXPECT_NEAR(shape.segments[1]->x1, 0.3f, 1e-6);
    EXPECT_NEAR(shape.segments[2]->x1, 0.5f, 1e-6);
    EXPECT_NEAR(shape.segments[1]->y1, 0.5f, 1e-6);
    EXPECT_NEAR(shape.segments[2]->y1, 0.7f, 1e-6);
    EXPECT_TRUE(is_valid_shape(shape));

    // A second drag start on an unselected point drops the earlier drag flags.
    shape.segments[3]->selected_start = false;
    shape.Drag_Start_X1(3, 100.0f, 100.0f);
    EXPECT_FALSE(shape.segments[1]->drag_start);
    EXPECT_FALSE(shape.segments[2]->drag_start);
}

TEST(KalpShapeDrag, ABlockKeepsItsShapeForTravelsBeyondThePointSpacing)
{
    // Two selected points 0.1 apart, moved in one event by much more than that, both ways.
    struct Case
    {
        float a, b;   // the selected points' x
        float travel; // pixels of 1/100
    };
    // Travel of 0.25 takes the left point from 0.2 to 0.45, past the old place of its partner at
    // 0.3. If points were held back by a partner that has not moved yet, the block would collapse.
    // -0.45 tests the same for the right point.
    const Case cases[] = { { 0.2f, 0.3f, 25.0f }, { 0.2f, 0.3f, 5.0f }, { 0.7f, 0.8f, -45.0f }, { 0.7f, 0.8f, -5.0f } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.travel);
        KALP_SHAPE shape;
        fill_polyline(shape,
                      { { 0, 0.2f }, { 0.1f, 0.3f }, { c.a, 0.4f }, { c.b, 0.6f }, { 0.9f, 0.3f }, { 1, 0.2f } });
        shape.segments[2]->selected_start = true;
        shape.segments[3]->selected_start = true;
        shape.Drag_Start_X1(2, 100.0f, 100.0f);
        shape.Drag(c.travel, 0.0f, 0, 0, true, 0, 0, 0, 0);
        const float d = c.travel / 100.0f;
        EXPECT_NEAR(shape.segments[2]->x1, c.a + d, 1e-6);
        EXPECT_NEAR(shape.segments[3]->x1, c.b + d, 1e-6);
        EXPECT_NEAR(shape.segments[2]->y1, 0.4f, 1e-6);
        EXPECT_NEAR(shape.segments[3]->y1, 0.6f, 1e-6);
        for (int k = 0; k + 1 < 5; ++k)
        {
            // Compared exactly, since the end of a segment and the start of the next are one point
            // and may not drift apart by rounding.
            EXPECT_EQ(shape.segments[size_t(k)]->x2, shape.segments[size_t(k + 1)]->x1) << "joint " << k;
            EXPECT_EQ(shape.segments[size_t(k)]->y2, shape.segments[size_t(k + 1)]->y1) << "joint " << k;
        }
        EXPECT_TRUE(is_valid_shape(shape));
    }
}

TEST(KalpShapeDrag, StretchScalesAboutTheGrabbedPointAndTilts)
{
    auto make = []
    {
        KALP_SHAPE shape;
        fill_polyline(shape, { { 0, 0.5f }, { 0.25f, 0.8f }, { 0.5f, 0.5f }, { 0.75f, 0.2f }, { 1, 0.5f } });
        for (int i : { 1, 2, 3 })
            shape.segments[static_cast<size_t>(i)]->selected_start = true;
        // The middle point is grabbed and becomes the anchor, with one selected point on each side
        // of it.
        shape.Drag_Start_X1(2, 100.0f, 100.0f);
        return shape;
    };
    KALP_SHAPE shape = make();
    // The flag false stretches the selection instead of shifting it. Points left of the anchor
    // scale towards 0 and those on its right towards 1, the bounds passed here, so their order is
    // kept.
    shape.Drag(25.0f, -25.0f, 0, 0, false, 0.0f, 1.0f, 0.0f, 0);
    // Anchor (0.5, 0.5) moved to (0.75, 0.75).
    EXPECT_NEAR(shape.segments[2]->x1, 0.75f, 1e-6);
    EXPECT_NEAR(shape.segments[1]->x1, 0.375f, 1e-6); // 0.75 / 0.5 * 0.25
    EXPECT_NEAR(shape.segments[3]->x1, 0.875f, 1e-6); // 1 - 0.25 / 0.5 * 0.25
    EXPECT_NEAR(shape.segments[2]->y1, 0.75f, 1e-6);
    EXPECT_NEAR(shape.segments[1]->y1, 0.9f, 1e-6); // 1 - 0.25 / 0.5 * 0.2
    EXPECT_NEAR(shape.segments[3]->y1, 0.3f, 1e-6); // 0.75 / 0.5 * 0.2
    EXPECT_TRUE(is_valid_shape(shape));

    KALP_SHAPE tilted = make();
    // No travel, tilt alone: a height is multiplied by 1 plus the tilt times the x distance from
    // the anchor. Point 1 goes from 0.8 to 0.64, point 3 from 0.2 to 0.24, and the anchor itself
    // has distance 0 and stays.
    tilted.Drag(0.0f, 0.0f, 0, 0, false, 0.0f, 1.0f, 0.8f, 0);
    EXPECT_NEAR(tilted.segments[1]->y1, 0.8f * (1.0f - 0.25f * 0.8f), 1e-6);
    EXPECT_NEAR(tilted.segments[3]->y1, 0.2f * (1.0f + 0.25f * 0.8f), 1e-6);
    EXPECT_NEAR(tilted.segments[2]->y1, 0.5f, 1e-6);

    // A narrow range keeps everything inside it.
    // Points overtaking their unmoved right neighbour settle on the editor's repeated call.
    KALP_SHAPE narrow = make();
    narrow.Drag(60.0f, 0.0f, 0, 0, false, 0.2f, 0.8f, 0.0f, 0);
    EXPECT_TRUE(is_valid_shape(narrow));
    narrow.Drag(60.0f, 0.0f, 0, 0, false, 0.2f, 0.8f, 0.0f, 0);
    for (int i : { 1, 2, 3 })
    {
        EXPECT_GE(narrow.segments[static_cast<size_t>(i)]->x1, 0.2f);
        EXPECT_LE(narrow.segments[static_cast<size_t>(i)]->x1, 0.8f);
    }
    // The anchor would reach 0.5 + 0.6 = 1.1 and is held at the upper bound of the range.
    EXPECT_FLOAT_EQ(narrow.segments[2]->x1, 0.8f);
}

TEST(KalpShapeDrag, HandleDragFollowsThePointerAndSnaps)
{
    KALP_SHAPE shape = make_shape_rows({ { 0, 0, 0.5f, 0.5f, 1, 1 } });
    shape.Drag_Start_XC(0, 100.0f, 100.0f, 1.0f);
    ASSERT_TRUE(shape.segments[0]->drag_handle);
    // For a handle drag the returned pair is the new control position: 0.5 + 0.1 and 0.5 + 0.2,
    // since upward travel is negative.
    auto [c1, c2] = shape.Drag(10.0f, -20.0f, 0, 0, false, 0, 0, 0, 0);
    EXPECT_NEAR(c1, 0.6f, 1e-6);
    EXPECT_NEAR(c2, 0.7f, 1e-6);
    // The same travel with a grid of 4: 0.6 snaps to 0.5 and 0.7 to 0.75.
    std::tie(c1, c2) = shape.Drag(10.0f, -20.0f, 4, 4, false, 0, 0, 0, 0);
    EXPECT_NEAR(c1, 0.5f, 1e-6);
    EXPECT_NEAR(c2, 0.75f, 1e-6);
    std::tie(c1, c2) = shape.Drag(500.0f, 500.0f, 0, 0, false, 0, 0, 0, 0);
    EXPECT_EQ(c1, 1.0f);
    EXPECT_EQ(c2, 0.0f);

    // Falling segment: upward pointer travel raises the handle, which lowers c2 there.
    KALP_SHAPE falling = make_shape_rows({ { 0, 1, 0.5f, 0.5f, 1, 0 } });
    falling.Drag_Start_XC(0, 100.0f, 100.0f, 1.0f);
    std::tie(c1, c2) = falling.Drag(0.0f, -10.0f, 0, 0, false, 0, 0, 0, 0);
    // c2 counts from the segment's start height towards its end height. On a fall from 1 to 0, c2
    // = 0.4 means height 0.6, which is 0.1 higher than before.
    EXPECT_NEAR(c2, 0.4f, 1e-6);

    // Flat and vertical segments have no draggable handle.
    KALP_SHAPE flat = make_shape_rows({ { 0, 0.5f, 0.5f, 0.5f, 1, 0.5f } });
    flat.Drag_Start_XC(0, 100.0f, 100.0f, 1.0f);
    EXPECT_FALSE(flat.segments[0]->drag_handle);
    // Without a grabbed handle the drag returns the neutral pair and moves nothing.
    EXPECT_EQ(flat.Drag(10.0f, 10.0f, 0, 0, false, 0, 0, 0, 0), (std::pair { 0.5f, 0.5f }));
    KALP_SHAPE vertical = make_shape_rows({ { 0.5f, 0.0f, 0.5f, 0.5f, 0.5f, 1.0f } });
    // The large zoom shows that a vertical segment stays without a handle however far the view is
    // magnified.
    vertical.Drag_Start_XC(0, 100.0f, 100.0f, 1000.0f);
    EXPECT_FALSE(vertical.segments[0]->drag_handle);
}

TEST(KalpShapeDrag, BadInputLeavesAValidShape)
{
    KALP_SHAPE empty;
    // An empty shape has no segment to read a control from, so the neutral pair comes back.
    EXPECT_EQ(empty.Drag(1, 1, 4, 4, true, 0, 1, 0, 0), (std::pair { 0.5f, 0.5f }));
    empty.Drag_Start_X1(0, 100, 100);
    empty.Drag_Start_XC(0, 100, 100, 1);

    KALP_SHAPE shape;
    fill_polyline(shape, { { 0, 0.2f }, { 0.5f, 0.9f }, { 1, 0.1f } });
    // 7 lies past the last segment and -1 before the first, so both starts must be ignored and not
    // used as an index.
    shape.Drag_Start_X1(7, 100, 100);
    shape.Drag_Start_X1(-1, 100, 100);
    shape.Drag_Start_X1(1, 0.0f, 0.0f); // a view without size moves nothing
    shape.Drag(inf_f, std::nanf(""), 4, 4, true, 0, 0, 0, 0);
    // A range wider than the square and a huge tilt would push points far outside, yet the heights
    // and the order of x must still hold at the end.
    shape.Drag(50, 50, 4, 4, false, -3.0f, 7.0f, 1e9f, 0);
    EXPECT_TRUE(is_valid_shape(shape));
}
