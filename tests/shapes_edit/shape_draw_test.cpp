// Editable shape: template insertion and the STEP and LINE pencils.
#include "KALP_SHAPE.h"
#include "fast_Bezier.h"
#include "shape_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace shape_test;

namespace
{
// One straight segment on y = x. The height of the curve equals x everywhere, so the tests can
// write down the expected joints directly: a cut at 0.25 lies at (0.25, 0.25).
KALP_SHAPE diagonal()
{
    return make_shape_rows({ { 0, 0, 0.5f, 0.5f, 1, 1 } });
}

// The count is asserted first because the loop indexes both lists. A failed ASSERT leaves this
// helper alone, and the calling test goes on.
void expect_points(const KALP_SHAPE& shape, const std::vector<std::pair<float, float>>& expected, float tol = 1e-5f)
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

// After a stroke no point or handle may remain selected, anywhere in the shape. Segments that lie
// wholly within the stroke carry full highlight at both ends, and that includes the zero-width
// connections at its two borders.
void expect_stroke_marks(const KALP_SHAPE& shape, float from, float to)
{
    for (const auto& s : shape.segments)
    {
        EXPECT_FALSE(s->selected_start || s->selected_handle || s->selected_end);
        if (s->x1 >= from && s->x2 <= to)
        {
            EXPECT_EQ(s->highlight_start, 1.0f) << s->x1;
            EXPECT_EQ(s->highlight_end, 1.0f) << s->x1;
        }
    }
}
} // namespace

TEST(KalpShapeDraw, StepPencilDrawsALevelWithJumps)
{
    KALP_SHAPE shape = diagonal();
    // Selected before the stroke, so that the check of the marks below can show that drawing
    // clears the selection.
    shape.segments[0]->selected_start = true;
    shape.draw_step_H(0.25f, 0.5f, 0.8f, evaluator());
    EXPECT_TRUE(is_valid_shape(shape));
    expect_points(shape, { { 0, 0 }, { 0.25f, 0.25f }, { 0.25f, 0.8f }, { 0.5f, 0.8f }, { 0.5f, 0.5f }, { 1, 1 } });
    expect_stroke_marks(shape, 0.25f, 0.5f);
    // The first segment ends where the stroke begins, so it gets no highlight.
    EXPECT_EQ(shape.segments[0]->highlight_start, 0.0f);
    EXPECT_NEAR(shape.get_value_at_X_Position(0.3f, evaluator()), 0.8f, 1e-6);
    EXPECT_NEAR(shape.get_value_at_X_Position(0.75f, evaluator()), 0.75f, 1e-6);

    // Heights are clamped; an empty shape is left alone.
    KALP_SHAPE high = diagonal();
    high.draw_step_H(0.5f, 0.75f, 3.0f, evaluator());
    EXPECT_NEAR(high.get_value_at_X_Position(0.6f, evaluator()), 1.0f, 1e-6);
    KALP_SHAPE empty;
    empty.draw_step_H(0.25f, 0.5f, 0.5f, evaluator());
    EXPECT_EQ(empty.get_segment_count(), 0);
}

TEST(KalpShapeDraw, LevelAtTheCurveHeightLeavesAZeroLengthConnection)
{
    KALP_SHAPE shape = diagonal();
    shape.draw_step_H(0.25f, 0.5f, 0.25f, evaluator());
    // The five are the rest on the left, a connection, the level, a connection, and the rest on
    // the right. At x = 0.25 the curve is already at the level's height, so the left connection
    // has no length, but it stays in the list.
    ASSERT_EQ(shape.get_segment_count(), 5);
    const KALP_SHAPE_SEGMENT& joint = *shape.segments[1];
    EXPECT_EQ(joint.x1, joint.x2);
    EXPECT_EQ(joint.y1, joint.y2);
    EXPECT_TRUE(is_valid_shape(shape));
}

TEST(KalpShapeDraw, LinePencilJoinsTheCurveOnThePointersFarSide)
{
    struct Case
    {
        const char* name;
        float pointer_x;
        float y_start, y_end;
    };
    // Step 0.25 .. 0.5 on y = x: the ramp starts at the curve on the left when the pointer is in the
    // right half, and ends at the curve on the right when it is in the left half.
    const Case cases[] = { { "right half", 0.45f, 0.25f, 0.9f }, { "left half", 0.3f, 0.9f, 0.5f } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        KALP_SHAPE shape = diagonal();
        shape.draw_step_Lin(0.25f, 0.5f, c.pointer_x, 0.9f, evaluator());
        EXPECT_TRUE(is_valid_shape(shape));
        expect_stroke_marks(shape, 0.25f, 0.5f);
        // The border is a jump when the ramp does not start on the curve. The value read there is
        // the one after the jump: 0.9 in the left-half case, not the curve's 0.25.
        EXPECT_NEAR(shape.get_value_at_X_Position(0.25f, evaluator()), c.y_start, 1e-5);
        // Read just before 0.5, since at 0.5 itself a jump may follow. (0.4999 - 0.25) / 0.25 =
        // 0.9996 of the ramp has passed by then.
        EXPECT_NEAR(shape.get_value_at_X_Position(0.4999f, evaluator()), c.y_start + (c.y_end - c.y_start) * 0.9996f,
                    1e-4);
        EXPECT_NEAR(shape.get_value_at_X_Position(0.375f, evaluator()), (c.y_start + c.y_end) / 2, 1e-5);
    }
}

TEST(KalpShapeDraw, TemplateInsertionSqueezesAndMirrors)
{
    KALP_SHAPE piece = make_shape_rows({ { 0, 0.2f, 0.3f, 0.6f, 0.5f, 0.9f }, { 0.5f, 0.9f, 0.5f, 0.5f, 1, 0.1f } });
    KALP_SHAPE forward = diagonal();
    // Cutting at both borders first gives the insertion segment ends at exactly 0.25 and 0.75, so
    // that it replaces whole segments between them.
    forward.Chop_Segment(0.25f, evaluator());
    forward.Chop_Segment(0.75f, evaluator());
    forward.insert_shape_STEP_no_repare(&piece, 0.25f, 0.75f, false);
    // Before-run, connection, two mapped segments, connection, after-run.
    expect_points(
        forward,
        { { 0, 0 }, { 0.25f, 0.25f }, { 0.25f, 0.2f }, { 0.5f, 0.9f }, { 0.75f, 0.1f }, { 0.75f, 0.75f }, { 1, 1 } });
    // Segment 2 is the first one of the template, after the before-run and the connection. Its
    // controls stay as they were although its width is halved, so they are relative to the segment
    // and not to the shape.
    EXPECT_FLOAT_EQ(forward.segments[2]->c1, 0.3f);
    EXPECT_FLOAT_EQ(forward.segments[2]->c2, 0.6f);
    EXPECT_EQ(forward.segments[2]->highlight_start, 0.0f); // without mark no highlights

    KALP_SHAPE backward = diagonal();
    backward.Chop_Segment(0.25f, evaluator());
    backward.Chop_Segment(0.75f, evaluator());
    // Bounds in descending order ask for the mirrored template. Its first point, of height 0.2,
    // lands at x = 0.75 and its last one, of height 0.1, at x = 0.25.
    backward.insert_shape_STEP_no_repare(&piece, 0.75f, 0.25f, true);
    expect_points(
        backward,
        { { 0, 0 }, { 0.25f, 0.25f }, { 0.25f, 0.1f }, { 0.5f, 0.9f }, { 0.75f, 0.2f }, { 0.75f, 0.75f }, { 1, 1 } });
    // The mirrored first template segment is the old second one, its controls turned.
    EXPECT_FLOAT_EQ(backward.segments[2]->c1, 0.5f);
    // Turning a segment replaces each control by 1 minus itself: 0.3 becomes 0.7 and 0.6 becomes
    // 0.4.
    EXPECT_FLOAT_EQ(backward.segments[3]->c1, 0.7f);
    EXPECT_FLOAT_EQ(backward.segments[3]->c2, 0.4f);
    EXPECT_EQ(backward.segments[3]->highlight_start, 1.0f);
    // The mirrored curve is the template read backwards.
    for (float u = 0.05f; u < 1.0f; u += 0.1f)
        EXPECT_NEAR(backward.get_value_at_X_Position(0.25f + 0.5f * u, evaluator()),
                    piece.get_value_at_X_Position(1.0f - u, evaluator()), 2e-3)
            << u;

    // Equal or unordered bounds: nothing.
    KALP_SHAPE same = diagonal();
    same.insert_shape_STEP_no_repare(&piece, 0.4f, 0.4f, true);
    // Unordered means NaN here, which compares false with everything. Descending bounds are valid
    // and mirror, as above.
    same.insert_shape_STEP_no_repare(&piece, std::nanf(""), 0.4f, true);
    same.insert_shape_STEP_no_repare(nullptr, 0.1f, 0.4f, true);
    expect_points(same, { { 0, 0 }, { 1, 1 } });
}

TEST(KalpShapeDraw, PencilsOutsideTheSquareKeepTheShapeValid)
{
    const float inf_f = std::numeric_limits<float>::infinity();
    // The ranges stick out on one side or both, lie wholly outside, run backwards or are infinite.
    // What gets drawn is left open; the shape must merely stay valid.
    const std::pair<float, float> ranges[] = { { -0.5f, 0.25f }, { 0.75f, 1.5f }, { 1.2f, 1.6f },  { -2.0f, 3.0f },
                                               { 0.6f, 0.2f },   { 0.4f, inf_f }, { -inf_f, 0.3f } };
    for (auto [a, b] : ranges)
    {
        SCOPED_TRACE(a);
        KALP_SHAPE level = diagonal();
        level.draw_step_H(a, b, 0.6f, evaluator());
        EXPECT_TRUE(is_valid_shape(level));
        KALP_SHAPE ramp = diagonal();
        ramp.draw_step_Lin(a, b, 0.5f, 0.6f, evaluator());
        EXPECT_TRUE(is_valid_shape(ramp));
    }
}
