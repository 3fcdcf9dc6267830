// The curve view's drag steps and pencils, called directly with drawing-pixel positions, a hand
// clock and hand-set modifiers: the press's state is set up as the mouse handlers leave it.
#include "curve_view_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include "curve_view_access.h"

namespace
{

using Zone = KALP_SG_EDITOR_CURVE_VIEW::BlockZone;
using Help = KALP_SG_EDITOR_CURVE_VIEW::Help;
using MoveLock = tessmar::editor::CurveBlockTool::MoveLock;

// Each neighbouring pair of points becomes one segment, so n points give n - 1 segments and fewer
// than two give an empty shape. Point i is the start of segment i, which is why the tests read the
// middle of three points as segments[1]->x1. The two 0.5 values are the curve handle; the tests
// rely on it giving a straight line.
std::unique_ptr<KALP_SHAPE> shape_through(std::initializer_list<std::pair<float, float>> points)
{
    auto shape = std::make_unique<KALP_SHAPE>();
    const std::vector<std::pair<float, float>> p(points);
    for (size_t i = 0; i + 1 < p.size(); ++i)
        shape->push_segment(
            new KALP_SHAPE_SEGMENT(p[i].first, p[i].second, 0.5f, 0.5f, p[i + 1].first, p[i + 1].second));
    return shape;
}

// n straight segments on a sine.
std::unique_ptr<KALP_SHAPE> wave(int n)
{
    auto shape = std::make_unique<KALP_SHAPE>();
    // Both neighbours of a joint take their height from the same k, so they meet exactly. Heights
    // stay within 0.1..0.9, clear of the limits that valid() checks.
    const auto y = [n](int k)
    { return 0.5f + 0.4f * std::sin(6.2831853f * static_cast<float>(k) / static_cast<float>(n)); };
    for (int k = 0; k < n; ++k)
        shape->push_segment(new KALP_SHAPE_SEGMENT(static_cast<float>(k) / static_cast<float>(n), y(k), 0.5f, 0.5f,
                                                   static_cast<float>(k + 1) / static_cast<float>(n), y(k + 1)));
    return shape;
}

// Holds the coordinates by value, so later edits to the shape do not reach it. Selection flags are
// not part of it.
struct Snapshot
{
    std::vector<std::array<float, 6>> segments;
    // Floats are compared exactly: a restored shape has to match bit for bit, not just closely.
    bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot(const KALP_SHAPE& shape)
{
    Snapshot s;
    for (const auto& g : shape.segments)
        s.segments.push_back({ g->x1, g->y1, g->c1, g->c2, g->x2, g->y2 });
    return s;
}

// A usable shape: segments present, finite, in 0..1, joined and ordered from 0 to 1.
::testing::AssertionResult valid(const KALP_SHAPE& shape)
{
    if (shape.segments.empty())
        return ::testing::AssertionFailure() << "no segments";
    // The end of the previous segment; starting at 0 makes the first segment begin there.
    float x = 0.0f;
    for (size_t i = 0; i < shape.segments.size(); ++i)
    {
        const auto* s = shape.segments[i].get();
        if (s == nullptr)
            return ::testing::AssertionFailure() << "null segment " << i;
        // NaN compares false with both limits, so the range test alone would let it through.
        for (const float v : { s->x1, s->y1, s->c1, s->c2, s->x2, s->y2 })
            if (!std::isfinite(v) || v < 0.0f || v > 1.0f)
                return ::testing::AssertionFailure() << "segment " << i << " value " << v;
        // A segment of zero width passes, since vertical steps are made that way. Joints are
        // checked in x alone; heights of neighbours are not compared.
        if (std::abs(s->x1 - x) > 1e-5f || s->x2 < s->x1)
            return ::testing::AssertionFailure() << "segment " << i << " from " << s->x1 << " after " << x;
        x = s->x2;
    }
    if (std::abs(x - 1.0f) > 1e-5f)
        return ::testing::AssertionFailure() << "ends at " << x;
    return ::testing::AssertionSuccess();
}

// A 1000 x 600 view (drawing area 946 x 546) under a recording parent, its timer stopped.
struct DragFixture : ::testing::Test, curve_view_fixture::ViewFixture
{
    // The view's timer is stopped, so one callback is run by hand after the grid is stored. The
    // posted() call throws away the messages gathered so far, so that a test counts its own.
    DragFixture()
    {
        sg->data->SG_GRID_X = 4;
        sg->data->SG_GRID_Y = 4;
        clock.set(100000);
        view->timerCallback();
        posted();
    }
    // Modifiers are set on the clock, and a test may end with SHIFT held.
    ~DragFixture() override { clock.set_modifiers({}); }

    // Stores the counts and then runs a tick by hand, so that the view has seen them before the
    // test draws or drags.
    void set_grid(int x, int y, bool snap)
    {
        sg->data->SG_GRID_X = x;
        sg->data->SG_GRID_Y = y;
        sg->data->SG_GRID_SNAP = snap ? 1 : 0;
        clock.advance(5);
        view->timerCallback();
    }

    // Looks up the edited shape anew at each call, because the tests replace it; a reference taken
    // before such an assignment must not be used after it.
    KALP_SHAPE& shape() { return *CurveViewAccess::edited(*view); }
    float W() const { return view->zoom_window().draw_w(); }
    float H() const { return view->zoom_window().draw_h(); }

    // One drag step to curve position (cx, cy from the top) with the movement since the press in
    // component pixels.
    void drag(float cx, float cy, float dx, float dy, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        // Pointer position and movement are separate inputs and are not checked against each
        // other, so a test can hold the pointer still and vary the movement alone. Positions are
        // fractions scaled here, while dx and dy are already pixels: drag(0.6f, 0.5f, 0.25f * W(),
        // 0) puts the pointer at x = 567.6 with a movement of 236.5.
        view->GL_mouseDrag(tessmar_test::mouse_at(*view, 1.0f, 1.0f, mods), cx * W(), cy * H(), dx, dy, press[0] * W(),
                           press[1] * H());
    }

    // Block press on a zone, as the mouse handler does it.
    bool press_block(float start, float end, KALP_SG_EDITOR_CURVE_VIEW::BlockZone zone)
    {
        // The mode and range must be in place before the operation is prepared from them. The
        // result tells whether it was armed; a block of no width gives false. The press position
        // is not set here.
        CurveViewAccess::tools(*view).set_block_mode(true);
        CurveViewAccess::block(*view).range = { start, end };
        return view->prepare_block_operation(zone);
    }

    // A point press on point index, as the mouse handler does it.
    void press_point(int index)
    {
        // The index names a segment's start, so the shape's last point, which is only an end,
        // cannot be pressed this way.
        const auto& s = *shape().segments[static_cast<size_t>(index)];
        // Heights in a shape grow upwards while press counts from the top, hence the 1 - y1.
        press = { s.x1, 1.0f - s.y1 };
        shape().Drag_Start_X1(index, W(), H());
        // 3 is the held state that the tests look for; a shake brings it to 0.
        CurveViewAccess::point_drag(*view).snap_hold = 3;
        CurveViewAccess::point_drag(*view).shake = {};
        CurveViewAccess::point_drag(*view).shake.last_x = press[0] * W();
        // Time and place of the press stand in for the last reversal, so the first real one is
        // measured from here.
        CurveViewAccess::point_drag(*view).shake.reversal_ms = clock.now();
        CurveViewAccess::point_drag(*view).shake.reversal_x = press[0] * W();
        CurveViewAccess::point_drag(*view).pressed_point = { press[0] * W(), press[1] * H() };
    }

    float value_at(float x) { return shape().get_value_at_X_Position(x, &curve_view_fixture::curves()); }

    // Where the drag began, as fractions of the drawing area with y from the top. Tests that do
    // not set it pass 0, 0 as the press.
    std::array<float, 2> press {};
};

// ---- point drags ------------------------------------------------------------------------------

TEST_F(DragFixture, PointDragHoldsUntilEightPixelsAndAShakeReleasesItOnce)
{
    CurveViewAccess::edited(*view) = shape_through({ { 0.0f, 0.2f }, { 0.5f, 0.5f }, { 1.0f, 0.8f } });
    press_point(1);
    // Kept apart from press, which the second press_point() reads again from the shape.
    const float px = press[0], py = press[1];

    drag(px + 7.0f / W(), py, 7.0f, 0.0f);
    EXPECT_EQ(shape().segments[1]->x1, 0.5f) << "held before 8 pixels";
    // Once let go, the point takes the full movement and not just the part past the threshold: 8 /
    // 946 puts it at about 0.5085.
    drag(px + 8.0f / W(), py, 8.0f, 0.0f);
    EXPECT_NEAR(shape().segments[1]->x1, 0.5f + 8.0f / W(), 1e-5f);
    drag(px, py, 0.0f, 0.0f);
    EXPECT_EQ(view->hover_code(), Help::grid_snap);

    // From a new press: right 40 px in 20 ms, back, and right again: the second reversal comes 20 ms
    // after the first, 40 px from it (2 px/ms).
    const auto step = [&](uint32_t ms, float moved)
    {
        // Time moves before the step, so ms is how long the move took: 40 px in 20 ms is 2 px/ms.
        clock.advance(ms);
        drag(px + moved / W(), py, moved, 0.0f);
    };
    // Pressing again restores the hold and clears the shake history left by the steps above.
    press_point(1);
    step(20, 40.0f);
    step(20, 0.0f);
    EXPECT_EQ(CurveViewAccess::point_drag(*view).snap_hold, 3)
        << "the return to the press is the first reversal: nothing moved fast since the press";
    step(20, 40.0f);
    EXPECT_EQ(CurveViewAccess::point_drag(*view).snap_hold, 0) << "released by the shake";
    // 3 px is well under the 8 that were needed before, so the point moves here only because the
    // hold is gone.
    step(20, 3.0f);
    EXPECT_NEAR(shape().segments[1]->x1, 0.5f + 3.0f / W(), 1e-5f) << "moves freely";

    // Another fast shake within 2 s does nothing; after 2 s one holds again.
    step(20, 40.0f);
    step(20, 0.0f);
    step(20, 40.0f);
    EXPECT_EQ(CurveViewAccess::point_drag(*view).snap_hold, 0);
    // The next step ends a pause of 2120 ms and is too slow to count as a shake. The one after it
    // turns back within 20 ms over 40 px, and that one brings the hold back.
    clock.advance(2100);
    step(20, 0.0f);
    step(20, 40.0f);
    EXPECT_EQ(CurveViewAccess::point_drag(*view).snap_hold, 3);
}

TEST_F(DragFixture, SlowOrLateReversalsKeepTheHold)
{
    CurveViewAccess::edited(*view) = shape_through({ { 0.0f, 0.2f }, { 0.5f, 0.5f }, { 1.0f, 0.8f } });
    // Each row fails for its own reason. 200 px in 150 ms is 1.33 px/ms, more than three times the
    // speed of the second row, so there the time between reversals decides; in the second row it
    // is the speed.
    const struct
    {
        uint32_t ms;
        float travel;
        const char* what;
    } cases[] = {
        { 150, 200.0f, "reversals 150 ms apart" },
        { 100, 40.0f, "0.4 px/ms" },
    };
    for (const auto& c : cases)
    {
        press_point(1);
        // Odd steps go out and even ones return, so four steps make three reversals and end at the
        // press, with the point back where it began for the next case.
        for (int k = 1; k <= 4; ++k)
        {
            clock.advance(c.ms);
            const float moved = (k % 2) != 0 ? c.travel : 0.0f;
            drag(press[0] + moved / W(), press[1], moved, 0.0f);
        }
        EXPECT_EQ(CurveViewAccess::point_drag(*view).snap_hold, 3) << c.what;
        // Longer than the 2 s in which a further shake is ignored, so the cases stay independent.
        clock.advance(3000);
    }
}

TEST_F(DragFixture, SeveralSelectedPointsAlsoHoldVertically)
{
    CurveViewAccess::edited(*view) = shape_through({ { 0.0f, 0.2f }, { 0.25f, 0.5f }, { 0.5f, 0.5f }, { 1.0f, 0.8f } });
    // The flag on a segment's start selects that point. Point 2 is not pressed and moves only
    // through its selection.
    shape().segments[1]->selected_start = true;
    shape().segments[2]->selected_start = true;
    press_point(1);
    drag(press[0], press[1] + 7.0f / H(), 0.0f, 7.0f);
    EXPECT_EQ(shape().segments[1]->y1, 0.5f);
    EXPECT_EQ(shape().segments[2]->y1, 0.5f);
    // Moving down lowers the value: 20 / 546 takes both points from 0.5 to about 0.463.
    drag(press[0], press[1] + 20.0f / H(), 0.0f, 20.0f);
    EXPECT_NEAR(shape().segments[1]->y1, 0.5f - 20.0f / H(), 1e-4f);
    EXPECT_NEAR(shape().segments[2]->y1, 0.5f - 20.0f / H(), 1e-4f);
}

// ---- block operations ---------------------------------------------------------------------------

TEST_F(DragFixture, BlockMoveShiftsTheCurveAndMovingBackRestoresIt)
{
    CurveViewAccess::edited(*view) = shape_through({ { 0.0f, 0.1f }, { 0.25f, 0.3f }, { 0.5f, 0.9f }, { 1.0f, 0.4f } });
    const Snapshot before = snapshot(shape());
    ASSERT_TRUE(press_block(0.25f, 0.5f, Zone::move));
    EXPECT_EQ(CurveViewAccess::block(*view).pending, Zone::move);

    // The block is 0.25 wide and moves by as much, so its new start is its old end. The ramp from
    // 0.3 to 0.9 must then be found over 0.5..0.75; the samples stop at 0.99 because the height
    // may jump at the block's end.
    drag(0.6f, 0.5f, 0.25f * W(), 0.0f);
    EXPECT_EQ(view->block_range(), (std::array<float, 2> { 0.5f, 0.75f }));
    for (const float f : { 0.0f, 0.3f, 0.6f, 0.99f })
        EXPECT_NEAR(value_at(0.5f + 0.25f * f), 0.3f + 0.6f * f, 2e-3f) << f;
    EXPECT_NEAR(value_at(0.3f), 0.0f, 1e-4f) << "the block's old place is emptied";
    // On the line from 0.1 to 0.3 over 0..0.25, x = 0.1 gives 0.1 + 0.2 * 0.4 = 0.18.
    EXPECT_NEAR(value_at(0.1f), 0.18f, 2e-3f) << "left of it unchanged";
    EXPECT_TRUE(valid(shape()));

    // Movement counts from the press, so zero means back at the start. The exact comparison leaves
    // no room for rounding carried over from the first step.
    drag(0.3f, 0.5f, 0.0f, 0.0f);
    EXPECT_EQ(view->block_range(), (std::array<float, 2> { 0.25f, 0.5f }));
    EXPECT_EQ(snapshot(shape()), before);
}

TEST_F(DragFixture, BlockOperationsKeepTheirRanges)
{
    const struct
    {
        KALP_SG_EDITOR_CURVE_VIEW::BlockZone zone;
        // In widths of the drawing area, not of the block: 2.0 asks for far more than there is
        // room for, so the limit decides the result.
        float dx_in_widths;
        std::array<float, 2> range;
        const char* what;
    } cases[] = {
        { Zone::move, 2.0f, { 0.75f, 1.0f }, "MOVE stops at 1 - width" },
        { Zone::move, -2.0f, { 0.0f, 0.25f }, "MOVE stops at 0" },
        { Zone::copy, 2.0f, { 0.75f, 1.0f }, "COPY likewise" },
        { Zone::expand_left, 2.0f, { 0.49f, 0.5f }, "EXPAND Left keeps 0.01" },
        { Zone::expand_right, -2.0f, { 0.25f, 0.26f }, "EXPAND Right keeps 0.01" },
        { Zone::repeat_left, -2.0f, { 0.0f, 0.5f }, "REPEAT Left to 0" },
        { Zone::repeat_right, 2.0f, { 0.25f, 1.0f }, "REPEAT Right to 1" },
        { Zone::repeat_left, 2.0f, { 0.25f, 0.5f }, "REPEAT Left never shrinks" },
    };
    for (const auto& c : cases)
    {
        // A new wave for each case, as the operations change the shape. With 16 segments the
        // block's edges fall on joints, 4/16 and 8/16.
        CurveViewAccess::edited(*view) = wave(16);
        ASSERT_TRUE(press_block(0.25f, 0.5f, c.zone)) << c.what;
        drag(0.5f, 0.5f, c.dx_in_widths * W(), 0.0f);
        EXPECT_NEAR(view->block_range()[0], c.range[0], 1e-5f) << c.what;
        EXPECT_NEAR(view->block_range()[1], c.range[1], 1e-5f) << c.what;
        EXPECT_TRUE(valid(shape())) << c.what;
    }
}

TEST_F(DragFixture, RepeatLeftFillsThePieceCrossingZeroWithTheBlocksRightPart)
{
    // A ramp from 0 to 1 over the block 0.3..0.5: 0.3 is one and a half block widths.
    CurveViewAccess::edited(*view) = shape_through({ { 0.0f, 0.0f }, { 0.3f, 0.0f }, { 0.5f, 1.0f }, { 1.0f, 1.0f } });
    // Ten columns put the block's edges, 0.3 and 0.5, on grid lines.
    set_grid(10, 4, false);
    ASSERT_TRUE(press_block(0.3f, 0.5f, Zone::repeat_left));
    // Asks for 0.3 - 0.35 = -0.05, which is held at 0. Copies are laid leftwards from the block: a
    // whole one over 0.1..0.3 and half of one over 0..0.1.
    drag(0.0f, 0.5f, -0.35f * W(), 0.0f);
    EXPECT_NEAR(view->block_range()[0], 0.0f, 1e-6f);
    for (const float x : { 0.12f, 0.2f, 0.28f, 0.35f, 0.45f })
        EXPECT_NEAR(value_at(x), value_at(x < 0.3f ? x + 0.2f : x), 2e-3f) << "repeated at " << x;
    // The piece cut off at 0 keeps its right end against the next copy, so 0.02 repeats 0.42
    // (height 0.6), not 0.32 (height 0.1).
    EXPECT_NEAR(value_at(0.02f), value_at(0.42f), 2e-3f) << "the right part of the block";
    EXPECT_NEAR(value_at(0.08f), value_at(0.48f), 2e-3f);
    EXPECT_TRUE(valid(shape()));
    // The swept range shows which part of the block it repeats: 0..0.3 repeats it from 0.4 on, then
    // whole, so the flash runs from the block's middle to its end.
    EXPECT_EQ(CurveViewAccess::block(*view).flashes[0].fade, 1.0f);
    EXPECT_NEAR(CurveViewAccess::block(*view).flashes[0].start, 0.4f, 1e-5f);
    EXPECT_NEAR(CurveViewAccess::block(*view).flashes[0].end, 0.5f, 1e-5f);
    // The first flash went into slot 0, so the next one goes into slot 1.
    EXPECT_EQ(CurveViewAccess::block(*view).next_flash, 1);
}

TEST_F(DragFixture, RepeatRightEndsWithTheBlocksLeftPart)
{
    // A ramp over the block 0.5..0.7, repeated up to 1: one whole copy and a half.
    CurveViewAccess::edited(*view) = shape_through({ { 0.0f, 0.0f }, { 0.5f, 0.0f }, { 0.7f, 1.0f }, { 1.0f, 1.0f } });
    set_grid(10, 4, false);
    ASSERT_TRUE(press_block(0.5f, 0.7f, Zone::repeat_right));
    // Asks for 0.7 + 0.4 = 1.1, held at 1. The whole copy fills 0.7..0.9 and the left half fills
    // 0.9..1, so 0.92 repeats 0.52, two block widths back.
    drag(1.0f, 0.5f, 0.4f * W(), 0.0f);
    EXPECT_NEAR(view->block_range()[1], 1.0f, 1e-6f);
    for (const float x : { 0.72f, 0.8f, 0.88f, 0.92f, 0.98f })
        EXPECT_NEAR(value_at(x), value_at(x > 0.9f ? x - 0.4f : x - 0.2f), 2e-3f) << x;
    EXPECT_TRUE(valid(shape()));
    // The half copy at the end shows the block's left half, hence 0.5..0.6.
    EXPECT_NEAR(CurveViewAccess::block(*view).flashes[0].start, 0.5f, 1e-5f);
    EXPECT_NEAR(CurveViewAccess::block(*view).flashes[0].end, 0.6f, 1e-5f);
}

TEST_F(DragFixture, ShiftLetsBlockEdgesAndTheStartOffsetFollowThePointer)
{
    // Snapping is off here, yet the edges still fall on the grid of 1/8 unless SHIFT is held: 0.25
    // + 0.13 = 0.38 becomes 0.375.
    set_grid(8, 8, false);
    for (const bool shift : { false, true })
    {
        // SHIFT is set on the clock, since drag() passes just the left button in its event.
        clock.set_modifiers(shift ? juce::ModifierKeys::shiftModifier : juce::ModifierKeys());
        CurveViewAccess::edited(*view) = wave(16);
        ASSERT_TRUE(press_block(0.25f, 0.5f, Zone::move));
        drag(0.4f, 0.5f, 0.13f * W(), 0.0f);
        EXPECT_NEAR(view->block_range()[0], shift ? 0.38f : 0.375f, 1e-5f) << shift;

        // The block move has to be ended first, so that the following drags go to the start offset
        // instead.
        CurveViewAccess::block(*view).pending = Zone::free;
        CurveViewAccess::block(*view).start_drag = true;
        CurveViewAccess::block(*view).start_at_press = 0.0f;
        view->Generate_Move_All_Select_Grid(false);
        drag(0.4f, 0.5f, 0.13f * W(), 0.0f);
        EXPECT_NEAR(shape().ST, shift ? 0.13f : 0.125f, 1e-5f) << shift;
        drag(0.4f, 0.5f, -0.13f * W(), 0.0f);
        EXPECT_NEAR(shape().ST, shift ? -0.13f : -0.125f, 1e-5f) << shift;
        drag(0.4f, 0.5f, 5.0f * W(), 0.0f);
        EXPECT_EQ(shape().ST, 1.0f) << "held within -1..1";
        // Otherwise the block move of the next pass would begin with the start drag still set.
        CurveViewAccess::block(*view).start_drag = false;
    }
}

TEST_F(DragFixture, BlockWideMoveLocksAfterFourPixelsAndTiltsPastItsDeadZone)
{
    CurveViewAccess::edited(*view) = shape_through({ { 0.0f, 0.2f }, { 0.25f, 0.5f }, { 0.5f, 0.5f }, { 1.0f, 0.8f } });
    CurveViewAccess::tools(*view).set_block_mode(true);
    // The range takes in both selected points, at 0.25 and 0.5.
    CurveViewAccess::block(*view).range = { 0.2f, 0.6f };
    shape().segments[1]->selected_start = true;
    shape().segments[2]->selected_start = true;
    press_point(1);
    CurveViewAccess::block(*view).lock = MoveLock::undecided;

    // The lock compares the two movements with each other: 10 - 6 = 4 is still undecided, 11 - 6 =
    // 5 locks vertically. The pointer stays at the press throughout; only the movement changes.
    drag(press[0], press[1], 6.0f, 10.0f);
    EXPECT_EQ(CurveViewAccess::block(*view).lock, MoveLock::undecided) << "4 pixels more vertically is not enough";
    EXPECT_EQ(view->hover_code(), Help::choose_move_mode);
    drag(press[0], press[1], 6.0f, 11.0f);
    EXPECT_EQ(CurveViewAccess::block(*view).lock, MoveLock::vertical);
    drag(press[0], press[1], 17.0f, 11.0f);
    EXPECT_EQ(CurveViewAccess::block(*view).tilt, 0.0f) << "17 pixels sideways is inside the dead zone";
    EXPECT_EQ(view->hover_code(), Help::vertical_move);
    // The tilted guide is already on while the tilt itself is still 0.
    EXPECT_TRUE(CurveViewAccess::pointer(*view).tilted_guide);
    drag(press[0], press[1], -17.7f, 11.0f);
    EXPECT_EQ(CurveViewAccess::block(*view).tilt, 0.0f);
    // The dead zone ends between 17.7 and 18 px on both sides. Moving right gives a negative tilt,
    // moving left a positive one.
    drag(press[0], press[1], 18.0f, 11.0f);
    EXPECT_LT(CurveViewAccess::block(*view).tilt, 0.0f);
    drag(press[0], press[1], -18.0f, 11.0f);
    EXPECT_GT(CurveViewAccess::block(*view).tilt, 0.0f);
    EXPECT_TRUE(valid(shape()));
    // The guides follow the dragged point.
    EXPECT_EQ(CurveViewAccess::pointer(*view).position[0], shape().segments[1]->x1);
    // The guide holds the height as the shape does, growing upwards, unlike press.
    EXPECT_EQ(CurveViewAccess::pointer(*view).position[1], shape().segments[1]->y1);

    // Horizontal lock: after 4 pixels more sideways.
    press_point(1);
    // Has to be undone by hand, because press_point() leaves the vertical lock from above in
    // place.
    CurveViewAccess::block(*view).lock = MoveLock::undecided;
    drag(press[0], press[1], 14.0f, 10.0f);
    EXPECT_EQ(CurveViewAccess::block(*view).lock, MoveLock::undecided);
    drag(press[0], press[1], 15.0f, 10.0f);
    EXPECT_EQ(CurveViewAccess::block(*view).lock, MoveLock::horizontal);
    // The help text is read on the step after the lock is taken, as for the vertical move above.
    drag(press[0], press[1], 16.0f, 10.0f);
    EXPECT_EQ(view->hover_code(), Help::horizontal_move);
}

// ---- rubber band and reselection ---------------------------------------------------------------

TEST_F(DragFixture, RubberBandNeedsHorizontalMovement)
{
    CurveViewAccess::edited(*view) = shape_through({ { 0.0f, 0.2f }, { 0.25f, 0.5f }, { 0.5f, 0.5f }, { 1.0f, 0.8f } });
    // Tells that a band was begun; whether it is drawn is the separate flag rubber_band_shown.
    CurveViewAccess::selection(*view).rubber_band = true;
    press = { 0.2f, 0.1f };
    drag(0.2f, 0.9f, 0.0f, 0.8f * 546.0f);
    EXPECT_FALSE(CurveViewAccess::selection(*view).rubber_band_shown);
    for (const auto& s : shape().segments)
        EXPECT_FALSE(s->selected_start);
    // The band now spans 0.2..0.55 across and most of the height, taking in the points at 0.25 and
    // 0.5 but not the one at 0.
    drag(0.55f, 0.9f, 0.35f * W(), 0.8f * 546.0f);
    EXPECT_TRUE(CurveViewAccess::selection(*view).rubber_band_shown);
    EXPECT_TRUE(shape().segments[1]->selected_start);
    EXPECT_TRUE(shape().segments[2]->selected_start);
    EXPECT_FALSE(shape().segments[0]->selected_start);

    // Without SHIFT a new band starts afresh; with it the selection grows.
    press = { 0.45f, 0.1f };
    // This band covers 0.45..0.55, so the point at 0.25 drops out of the selection and the one at
    // 0.5 stays.
    drag(0.55f, 0.9f, 0.1f * W(), 0.8f * 546.0f);
    EXPECT_FALSE(shape().segments[1]->selected_start);
    EXPECT_TRUE(shape().segments[2]->selected_start);
    clock.set_modifiers(juce::ModifierKeys::shiftModifier);
    press = { 0.2f, 0.1f };
    // Covers the point at 0.25 alone; the one at 0.5 can stay selected only because SHIFT is held.
    drag(0.3f, 0.9f, 0.1f * W(), 0.8f * 546.0f);
    EXPECT_TRUE(shape().segments[1]->selected_start);
    EXPECT_TRUE(shape().segments[2]->selected_start);
}

TEST_F(DragFixture, BlockBandEndsFallOnTheGridWhenTheSelectionGridIsSmall)
{
    CurveViewAccess::edited(*view) = shape_through({ { 0.0f, 0.2f }, { 1.0f, 0.8f } });
    set_grid(2, 2, false);
    CurveViewAccess::tools(*view).set_block_mode(true);
    view->Generate_Move_All_Select_Grid(false);
    // The case depends on a small selection grid, so the test ends here if two columns give five
    // entries or more.
    ASSERT_LT(CurveViewAccess::select_grid(*view).size(), 5);
    CurveViewAccess::selection(*view).rubber_band = true;
    press = { 0.1f, 0.5f };
    // With two columns the grid lines are 0, 0.5 and 1: the press at 0.1 goes to 0 and the pointer
    // at 0.7 to 0.5.
    drag(0.7f, 0.5f, 0.6f * W(), 0.0f);
    EXPECT_EQ(view->block_range(), (std::array<float, 2> { 0.0f, 0.5f }));

    // Reselect right moves the block end, never before its start.
    CurveViewAccess::selection(*view).rubber_band = false;
    CurveViewAccess::selection(*view).reselect_right = true;
    drag(0.9f, 0.5f, 0.6f * W(), 0.0f);
    EXPECT_EQ(view->block_range(), (std::array<float, 2> { 0.0f, 1.0f }));
    CurveViewAccess::block(*view).range = { 0.5f, 1.0f };
    // The pointer at 0.1 would put the end at 0, before the start at 0.5, so the range stays as it
    // was.
    drag(0.1f, 0.5f, -0.6f * W(), 0.0f);
    EXPECT_EQ(view->block_range(), (std::array<float, 2> { 0.5f, 1.0f }));
    CurveViewAccess::selection(*view).reselect_right = false;
    CurveViewAccess::selection(*view).reselect_left = true;
    // The same pointer is fine for the left edge: the start goes to 0 and the end is not touched.
    drag(0.1f, 0.5f, -0.6f * W(), 0.0f);
    EXPECT_EQ(view->block_range(), (std::array<float, 2> { 0.0f, 1.0f }));
}

// ---- pencils ------------------------------------------------------------------------------------

// A pencil stroke begun at (x, y) in curve units, y from the top.
void begin_stroke(DragFixture& f, KALP_SG_EDITOR_CURVE_VIEW::Tool tool, float x, float y)
{
    CurveViewAccess::tools(*f.view).choose(tool);
    // Set as a press would leave them, so that the next drag step draws from last to the pointer.
    CurveViewAccess::pencil(*f.view).armed = CurveViewAccess::pencil(*f.view).stroke = true;
    CurveViewAccess::pencil(*f.view).last = { x * f.W(), y * f.H() };
}

TEST_F(DragFixture, FastStrokeDrawsEveryColumnBetween)
{
    set_grid(8, 8, false);
    CurveViewAccess::edited(*view) = shape_through({ { 0.0f, 0.5f }, { 1.0f, 0.5f } });
    // From value 0.05 at the left to 0.95 at the right in a single step: the six columns between
    // have no pointer position of their own and must be filled from the line.
    begin_stroke(*this, KALP_SG_EDITOR_CURVE_VIEW::Tool::step_pencil, 0.01f, 0.95f);
    drag(0.99f, 0.05f, 0.98f * W(), 0.0f);
    // Below the lowest possible height, so column 0 passes too.
    float previous = -1.0f;
    for (int c = 0; c < 8; ++c)
    {
        const float v = value_at((static_cast<float>(c) + 0.5f) / 8.0f);
        EXPECT_GT(v, previous) << "column " << c;
        EXPECT_NEAR(v, value_at((static_cast<float>(c) + 0.1f) / 8.0f), 1e-4f) << "flat column " << c;
        previous = v;
    }
    EXPECT_EQ(CurveViewAccess::pencil(*view).preview_cell, (std::array<float, 2> { 0.875f, 1.0f }));
    // The stroke goes on from whole pixels: 0.99 * 946 = 936.54 is kept as 936.
    EXPECT_EQ(CurveViewAccess::pencil(*view).last[0], std::floor(0.99f * W()));
    EXPECT_TRUE(valid(shape()));
}

TEST_F(DragFixture, OnlyTheStepPencilMergesEqualFlatSteps)
{
    set_grid(8, 8, false);
    using Tool = KALP_SG_EDITOR_CURVE_VIEW::Tool;
    const Tool step = Tool::step_pencil;
    for (const Tool tool : { step, Tool::decay_pencil, Tool::attack_pencil })
        for (const float height : { 0.6f, 0.0f })
        {
            // Columns 2, 3 and 4 at one height.
            CurveViewAccess::edited(*view) = shape_through({ { 0.0f, 0.2f }, { 1.0f, 0.9f } });
            // PENCIL_Draw takes whole pixels, so the height is cut to one first and the stroke's
            // start uses that same y. 0.6 gives row 218; height 0 gives 546, the bottom edge.
            const int y = static_cast<int>((1.0f - height) * H());
            begin_stroke(*this, tool, 2.5f / 8.0f, static_cast<float>(y) / H());
            view->PENCIL_Draw(static_cast<int>(3.5f / 8.0f * W()), y);
            view->PENCIL_Draw(static_cast<int>(4.5f / 8.0f * W()), y);
            int inside = 0;
            // Counts segments lying within columns 2 to 4, that is 0.25..0.625. Zero-width ones,
            // the vertical steps, are left out, so one merged step counts as 1 and separate
            // columns as at least 3.
            for (const auto& s : shape().segments)
                if (s->x1 >= 0.25f - 1e-5f && s->x2 <= 0.625f + 1e-5f && s->x2 > s->x1)
                    ++inside;
            if (tool == step)
                EXPECT_EQ(inside, 1) << height;
            else
                EXPECT_GE(inside, 3) << tool << " " << height;
            EXPECT_TRUE(valid(shape())) << tool;
        }
}

TEST_F(DragFixture, SnappedHeightsFallOnRows)
{
    set_grid(4, 4, true);
    const float H = this->H();
    // Rows of 1 / (M + 0.5) of the height: the lowest half row alone reaches 0.
    const struct
    {
        float y_fraction;
        float height;
    } cases[] = {
        { 0.0f, 1.0f },         { 0.99f / 4.5f, 1.0f }, { 1.01f / 4.5f, 0.75f }, { 3.99f / 4.5f, 0.25f },
        { 4.01f / 4.5f, 0.0f }, { 0.999f, 0.0f },       { 1.5f, 0.0f },
    };
    for (const auto& c : cases)
    {
        CurveViewAccess::edited(*view) = shape_through({ { 0.0f, 0.5f }, { 1.0f, 0.5f } });
        begin_stroke(*this, KALP_SG_EDITOR_CURVE_VIEW::Tool::step_pencil, 0.6f, 0.0f);
        view->PENCIL_Draw(static_cast<int>(0.6f * W()), static_cast<int>(c.y_fraction * H));
        EXPECT_NEAR(value_at(0.6f), c.height, 1e-5f) << c.y_fraction;
    }
}

TEST_F(DragFixture, HandleDragSetsThePencilCurvature)
{
    for (const auto tool :
         { KALP_SG_EDITOR_CURVE_VIEW::Tool::decay_pencil, KALP_SG_EDITOR_CURVE_VIEW::Tool::attack_pencil })
    {
        CurveViewAccess::edited(*view) = shape_through({ { 0.0f, 0.0f }, { 1.0f, 1.0f } });
        // Reset for each tool, or the first tool's result would carry over to the second.
        CurveViewAccess::pencil(*view).curvature = { 0.5f, 0.5f };
        begin_stroke(*this, tool, 0.5f, 0.5f);
        // Takes hold of segment 0's curve handle, so the drag bends the segment although a stroke
        // is set.
        shape().Drag_Start_XC(0, W(), H(), 1.0f);
        drag(0.6f, 0.4f, 60.0f, -40.0f);
        const auto& s = *shape().segments[0];
        // If the handle had not moved, both comparisons below would hold anyway, since 1 - 0.5 is
        // 0.5 again.
        ASSERT_TRUE(s.c1 != 0.5f || s.c2 != 0.5f);
        if (tool == KALP_SG_EDITOR_CURVE_VIEW::Tool::decay_pencil)
            EXPECT_EQ(CurveViewAccess::pencil(*view).curvature, (std::array<float, 2> { s.c1, s.c2 }));
        else
            EXPECT_EQ(CurveViewAccess::pencil(*view).curvature, (std::array<float, 2> { 1.0f - s.c1, 1.0f - s.c2 }));
        EXPECT_EQ(shape().get_segment_count(), 1) << "nothing drawn";
    }
}

// ---- through the mouse handlers ---------------------------------------------------------------

// A left-button event at component pixel p of a press at `down`.
juce::MouseEvent left_event(juce::Component& c, juce::Point<float> p, juce::Point<float> down, bool dragged)
{
    const auto now = juce::Time::getCurrentTime();
    // Event and press share one time and count as a single click; dragged alone tells the view
    // that the mouse moved since the press.
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), p,
                            juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier),
                            juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, down, now, 1,
                            dragged);
}

TEST_F(DragFixture, EveryDragStepSendsTheShapeAndAPencilClickDrawsNothing)
{
    // Takes the height as a value growing upwards, unlike drag(), whose cy counts from the top.
    const auto pixel = [&](float x, float value) { return juce::Point<float>(view->zoom_x(x), view->value_y(value)); };
    const auto steps = [&](juce::Point<float> from, std::initializer_list<juce::Point<float>> path)
    {
        view->mouseDown(left_event(*view, from, from, false));
        for (const auto p : path)
            view->mouseDrag(left_event(*view, p, from, true));
        // The release happens at the last point of the path, so the path must not be empty.
        view->mouseUp(left_event(*view, *(path.end() - 1), from, true));
        return posted();
    };
    const auto count = [](const std::vector<int>& ids, int id) { return std::count(ids.begin(), ids.end(), id); };

    // A point dragged in three steps, then a STEP PENCIL stroke in two.
    CurveViewAccess::edited(*view) = shape_through({ { 0.0f, 0.2f }, { 0.5f, 0.5f }, { 1.0f, 0.8f } });
    auto ids = steps(pixel(0.5f, 0.5f), { pixel(0.52f, 0.5f), pixel(0.55f, 0.6f), pixel(0.6f, 0.6f) });
    // One 5005 for each drag step, none added by press or release. Since posted() empties the
    // list, the pencil stroke below is counted from zero.
    EXPECT_EQ(count(ids, 5005), 3);
    EXPECT_NEAR(shape().segments[1]->x1, 0.6f, 0.01f);
    CurveViewAccess::tools(*view).choose(KALP_SG_EDITOR_CURVE_VIEW::Tool::step_pencil);
    CurveViewAccess::pencil(*view).armed = true;
    ids = steps(pixel(0.1f, 0.9f), { pixel(0.4f, 0.9f), pixel(0.9f, 0.9f) });
    EXPECT_EQ(count(ids, 5005), 2);
    EXPECT_NEAR(value_at(0.6f), 0.9f, 0.01f);

    // A click with each pencil changes nothing and still sends the shape.
    using Tool = KALP_SG_EDITOR_CURVE_VIEW::Tool;
    for (const Tool tool : { Tool::line_pencil, Tool::decay_pencil, Tool::attack_pencil, Tool::step_pencil })
    {
        CurveViewAccess::tools(*view).choose(tool);
        CurveViewAccess::edited(*view) = shape_through({ { 0.0f, 0.2f }, { 0.5f, 0.5f }, { 1.0f, 0.8f } });
        const Snapshot before = snapshot(shape());
        const auto p = pixel(0.3f, 0.9f);
        view->mouseDown(left_event(*view, p, p, false));
        // Released where it was pressed, with no drag step between.
        view->mouseUp(left_event(*view, p, p, false));
        EXPECT_EQ(snapshot(shape()), before) << tool;
        ids = posted();
        ASSERT_FALSE(ids.empty());
        // The last message has to be the one sent on release, even though the shape is unchanged.
        EXPECT_EQ(ids.back(), 5006) << tool;
    }
}

// ---- bad input ----------------------------------------------------------------------------------

TEST_F(DragFixture, FarDragsAndOddSizesLeaveAValidShape)
{
    constexpr float far = 1.0e7f;
    for (const Zone zone :
         { Zone::move, Zone::copy, Zone::repeat_left, Zone::expand_left, Zone::repeat_right, Zone::expand_right })
        for (const float d : { far, -far })
        {
            CurveViewAccess::edited(*view) = wave(256);
            ASSERT_TRUE(press_block(0.25f, 0.5f, zone));
            drag(d, -d, d, -d);
            EXPECT_TRUE(valid(shape())) << zone << " " << d;
            // Ends the operation so that the next press starts clean.
            CurveViewAccess::block(*view).pending = Zone::free;
        }

    // A 256-segment shape with every point selected, dragged as points and as a block-wide move.
    for (const bool block : { false, true })
    {
        CurveViewAccess::edited(*view) = wave(256);
        for (auto& s : shape().segments)
            s->selected_start = s->selected_end = true;
        CurveViewAccess::tools(*view).set_block_mode(block);
        CurveViewAccess::block(*view).range = { 0.0f, 1.0f };
        press_point(100);
        CurveViewAccess::block(*view).lock = MoveLock::undecided;
        // All eight steps belong to one press: after the far ones, the small movements of 0 and 30
        // px must still give a usable shape.
        for (const float d : { far, -far, 0.0f, 30.0f })
        {
            drag(d, d, d, d);
            drag(d, -d, d, -d);
        }
        EXPECT_TRUE(valid(shape())) << block;
    }

    // Pencil strokes far outside and at zero or negative drawing size.
    using Tool = KALP_SG_EDITOR_CURVE_VIEW::Tool;
    for (const Tool tool : { Tool::line_pencil, Tool::decay_pencil, Tool::attack_pencil, Tool::step_pencil })
    {
        CurveViewAccess::edited(*view) = wave(16);
        begin_stroke(*this, tool, 0.5f, 0.5f);
        view->PENCIL_Draw(2000000000, -2000000000);
        // The two calls lie 4,000,000,000 px apart, which no longer fits a 32-bit int, so the
        // stroke's width cannot be worked out in one.
        view->PENCIL_Draw(-2000000000, 2000000000);
        EXPECT_TRUE(valid(shape())) << tool;
    }
    const Snapshot before = snapshot(shape());
    for (const float size : { 0.0f, -5.0f })
    {
        // The view is called directly below with fixed pixels, because drag() would scale by this
        // size.
        CurveViewAccess::zoom(*view).draw_w = CurveViewAccess::zoom(*view).draw_h = size;
        view->PENCIL_Draw(10, 10);
        view->GL_mouseDrag(tessmar_test::mouse_at(*view), 10.0f, 10.0f, 10.0f, 10.0f, 0.0f, 0.0f);
    }
    EXPECT_EQ(snapshot(shape()), before);
    // Has the view work out its drawing size again before the next block press.
    view->resized();

    // A block of no width arms nothing.
    EXPECT_FALSE(press_block(0.4f, 0.4f, Zone::move));
    EXPECT_EQ(CurveViewAccess::working_shapes(*view)[0], nullptr);
}

TEST_F(DragFixture, StoredGridCountsAreReadWithinOneTo64)
{
    for (const int grid : { 0, 100000 })
    {
        set_grid(grid, grid, false);
        CurveViewAccess::edited(*view) = wave(16);
        begin_stroke(*this, KALP_SG_EDITOR_CURVE_VIEW::Tool::step_pencil, 0.0f, 0.9f);
        // The stroke runs from the first pixel column to the last with a steady slope, so
        // neighbouring steps differ in height and do not merge. The flat segments therefore count
        // the columns: one for a stored 0, up to 64 for 100000.
        view->PENCIL_Draw(static_cast<int>(W()) - 1, static_cast<int>(0.1f * H()));
        int flat = 0;
        for (const auto& s : shape().segments)
            flat += s->y1 == s->y2 ? 1 : 0;
        EXPECT_LE(flat, grid == 0 ? 1 : 64) << grid;
        EXPECT_GE(flat, 1) << grid;
        EXPECT_TRUE(valid(shape())) << grid;
    }
}

} // namespace
