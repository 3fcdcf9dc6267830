// The curve view's undo exchanges and whole-curve operations on fixture shapes.
#include "shape_ops_fixture.h"

#include "gui/gui_clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

using namespace shape_ops_test;
using shape_test::is_valid_shape;
using tessmar::editor::redo_shape;
using tessmar::editor::undo_shape;

namespace
{
// A single flat segment spans x 0 to 1, so the height in y1 acts as a label that tells one
// snapshot from another after it has travelled through the undo list.
std::unique_ptr<KALP_SHAPE> tagged(float height)
{
    auto s = std::make_unique<KALP_SHAPE>();
    s->push_segment(new KALP_SHAPE_SEGMENT(0.0f, height, 0.5f, 0.5f, 1.0f, height));
    return s;
}

struct NamedShape
{
    std::string name;
    KALP_SHAPE shape;
};

// Each call builds the whole set anew, so a test may hold on to or change a fixture without
// affecting later rounds.
std::vector<NamedShape> fixtures()
{
    std::vector<NamedShape> out;
    out.push_back({ "empty", KALP_SHAPE() });
    out.push_back({ "one segment", polyline({ 0.2f, 0.9f }) });
    out.push_back({ "ramp", polyline({ 0.0f, 1.0f }) });
    // The middle row has x1 equal to x2 at 0.5, which makes it a vertical jump from 0.2 to 0.9.
    // Operations have to keep such zero-width segments in order instead of dividing by their
    // width.
    out.push_back({ "steps", shape_test::make_shape_rows({ { 0.0f, 0.2f, 0.5f, 0.5f, 0.5f, 0.2f },
                                                           { 0.5f, 0.2f, 0.5f, 0.5f, 0.5f, 0.9f },
                                                           { 0.5f, 0.9f, 0.5f, 0.5f, 1.0f, 0.9f } }) });
    out.push_back({ "curved", shape_test::make_shape_rows({ { 0.0f, 0.0f, 0.1f, 0.9f, 0.3f, 1.0f },
                                                            { 0.3f, 1.0f, 0.8f, 0.2f, 0.7f, 0.1f },
                                                            { 0.7f, 0.1f, 0.5f, 0.5f, 1.0f, 0.6f } }) });
    out.push_back({ "zigzag 256", zigzag(256, 0.1f, 0.8f) });
    // This one is longer than the 257 that the mirror test below uses for a shape mirror leaves
    // alone, so the general loops also cover an operation that declines to act.
    out.push_back({ "zigzag 300", zigzag(300, 0.0f, 1.0f) });
    return out;
}

// The shape the first undo brings back, compared with the shape before the operation.
void expect_undo_restores(FakeView& view, std::unique_ptr<KALP_SHAPE>& edited, const KALP_SHAPE& before)
{
    // A fatal assertion in a helper leaves only the helper. It keeps the next line from comparing
    // a shape that was never exchanged, while the calling loop goes on with its next case.
    ASSERT_TRUE(undo_shape(view.history, edited));
    EXPECT_TRUE(same_curve(*edited, before));
}
} // namespace

// The labels run from 0/170 to 169/170 and the edited shape starts at -1, outside that range. With
// 170 snapshots and room for 169, the one labelled 0 is dropped and the undo loop ends on 1/170.
TEST(ShapeUndoHistory, KeepsTheNewest169AndExchangesTheSameObjects)
{
    ChangesManager<KALP_SHAPE> history;
    auto edited = tagged(-1.0f);
    for (int k = 0; k < 170; ++k)
        history.AddPrevValue(new KALP_SHAPE(tagged(static_cast<float>(k) / 170.0f).get()));
    int undos = 0;
    while (undo_shape(history, edited))
        ++undos;
    EXPECT_EQ(undos, 169);
    // The oldest kept snapshot is the second one taken.
    EXPECT_FLOAT_EQ(edited->segments[0]->y1, 1.0f / 170.0f);
    // Each successful undo moves the shape being edited to the redo list, so the redo count equals
    // the number of undos.
    EXPECT_EQ(history.redo_count(), 169u);

    // Undo then redo hands back the very object that was edited before the undo.
    ASSERT_TRUE(redo_shape(history, edited));
    // Only the address is kept. While the shape is undone its object waits in the redo list, so it
    // must come back at this address; a history that copied shapes would fail the comparison
    // below.
    KALP_SHAPE* const before_undo = edited.get();
    ASSERT_TRUE(undo_shape(history, edited));
    EXPECT_NE(edited.get(), before_undo);
    ASSERT_TRUE(redo_shape(history, edited));
    EXPECT_EQ(edited.get(), before_undo);

    // A new snapshot ends every redo; empty lists change nothing.
    history.AddPrevValue(new KALP_SHAPE(edited.get()));
    // 168 redo entries were waiting here: 169 after the full undo, less one for the first redo,
    // with the undo and redo that follow cancelling out.
    EXPECT_EQ(history.redo_count(), 0u);
    KALP_SHAPE* const current = edited.get();
    EXPECT_FALSE(redo_shape(history, edited));
    EXPECT_EQ(edited.get(), current);
    history.Clear();
    // A failed undo must leave the caller's pointer alone, since the view would otherwise lose the
    // shape it is editing. The address check that follows covers this.
    EXPECT_FALSE(undo_shape(history, edited));
    EXPECT_EQ(edited.get(), current);
    EXPECT_EQ(history.undo_count() + history.redo_count(), 0u);
}

TEST(ShapeUndoHistory, RedoListIsCappedToo)
{
    ChangesManager<KALP_SHAPE> history;
    auto edited = tagged(0.0f);
    for (int k = 0; k < 169; ++k)
        history.AddPrevValue(new KALP_SHAPE(edited.get()));
    while (undo_shape(history, edited))
    {
    }
    EXPECT_EQ(history.redo_count(), 169u);
    // Redo all, then one more snapshot and one more round: neither list passes 169.
    while (redo_shape(history, edited))
    {
    }
    // After the redo loop the undo list holds 169 entries again, so this snapshot would be number
    // 170 and pushes out the oldest. Without the cap the next loop would move 170 entries to the
    // redo list.
    history.AddPrevValue(new KALP_SHAPE(edited.get()));
    while (undo_shape(history, edited))
    {
    }
    EXPECT_EQ(history.undo_count(), 0u);
    EXPECT_EQ(history.redo_count(), 169u);
}

// Every operation on every fixture: one undo entry, the two posts in order, a valid shape, and the
// undo brings back the shape as it was.
TEST(ShapeOperations, EveryCallLeavesOneUndoEntryAndPostsAroundTheChange)
{
    // The clock is not passed to the operations, yet they see the modifier keys set on it. It
    // therefore has to stay alive for the whole loop, and the result does not depend on a real
    // keyboard.
    tessmar::gui::ManualGuiClock clock;
    for (const bool shift : { false, true })
    {
        clock.set_modifiers(shift ? juce::ModifierKeys(juce::ModifierKeys::shiftModifier) : juce::ModifierKeys());
        // Operations run from 1 to 15; -1, 0, 16 and 17 probe both sides of that range. Seven
        // fixtures, 19 numbers and two Shift states give 266 calls.
        for (auto& fixture : fixtures())
            for (int op = -1; op <= 17; ++op)
            {
                SCOPED_TRACE(fixture.name + " op " + std::to_string(op) + (shift ? " shift" : ""));
                // A fresh view for each call starts with an empty history and no posts, which is
                // what makes the exact counts below meaningful.
                FakeView view;
                ShapeOperations ops(view, { 1, 2, 3, 4 });
                // The operation works on a copy, so the fixture stays as the reference for the
                // repair check and for the undo check.
                auto edited = std::make_unique<KALP_SHAPE>(&fixture.shape);
                view.watched = edited.get();
                ops.Global_Functions(edited.get(), op);
                EXPECT_EQ(view.history.undo_count(), 1u);
                // Comparing whole vectors checks number and order together: a missing, repeated or
                // swapped post fails. Numbers outside the range must post both as well.
                EXPECT_EQ(view.posts, (std::vector<int> { 5047, 5006 }));
                if (fixture.shape.get_segment_count() > 0)
                {
                    EXPECT_TRUE(is_valid_shape(*edited));
                }
                if (op < 1 || op > 15)
                {
                    // Nothing changes but what the repair does.
                    KALP_SHAPE repaired(&fixture.shape);
                    // The same repair is run on a second copy because it may itself alter a
                    // fixture. Comparing with the raw fixture would then report a difference the
                    // operation did not cause.
                    repaired.Repare_in_case_lot_of_point_mess(false);
                    EXPECT_TRUE(same_curve(*edited, repaired));
                }
                // This comes last because the undo replaces the object that edited holds. The
                // comparison is with the unrepaired fixture, so the snapshot has to be taken
                // before the repair runs.
                expect_undo_restores(view, edited, fixture.shape);
            }
    }
}

// The repeat counter selects an entry of smooth_levels, and a higher counter must not read past
// the end. Counters 17 to 20 therefore have to give the same grid as 16.
TEST(ShapeOperations, RepeatedSmoothCoarsensItsGridAndStopsAt8)
{
    // Joints of a smoothed curve lie on its resampling grid.
    for (int counter = 0; counter <= 20; ++counter)
    {
        SCOPED_TRACE(counter);
        FakeView view;
        view.repeat = counter;
        ShapeOperations ops(view, { 1, 2, 3, 4 });
        KALP_SHAPE shape = zigzag(7, 0.1f, 0.9f);
        ops.Global_Functions_ONLY_01(&shape, ShapeOperations::smooth);
        ASSERT_TRUE(is_valid_shape(shape));
        const float n = static_cast<float>(ShapeOperations::smooth_levels[static_cast<size_t>(std::min(counter, 16))]);
        int inner = 0;
        for (const auto& [x, y] : shape_test::points_of(shape))
        {
            // On a grid of n steps, x times n is a whole number: 0.25 on 256 steps gives 64. The
            // tolerance is in grid steps, so it allows about 0.000008 in x at 256 steps and
            // 0.00025 at 8.
            EXPECT_NEAR(x * n, std::round(x * n), 2e-3f) << "x " << x << " off a grid of " << n;
            inner += x > 0.0f && x < 1.0f ? 1 : 0;
        }
        // The end points 0 and 1 lie on any grid, so without an inner point the grid check would
        // pass without proving anything.
        EXPECT_GT(inner, 0);
    }
    EXPECT_EQ(ShapeOperations::smooth_levels.front(), 256);
    EXPECT_EQ(ShapeOperations::smooth_levels.back(), 8);
}

// Smoothing by itself pulls peaks towards the middle, so finding 0.2 and 0.7 again means the
// result is brought back to its former span. Counters 0, 5 and 16 cover the finest grid, one in
// between and the last index used.
TEST(ShapeOperations, SmoothKeepsTheVerticalSpan)
{
    for (const int counter : { 0, 5, 16 })
    {
        SCOPED_TRACE(counter);
        FakeView view;
        view.repeat = counter;
        ShapeOperations ops(view, { 1, 2, 3, 4 });
        KALP_SHAPE shape = zigzag(9, 0.2f, 0.7f);
        ops.Global_Functions(&shape, ShapeOperations::smooth);
        // The extremes start at the opposite ends of the value range, so the first point read
        // replaces both unless it sits on a limit.
        float low = 1.0f, high = 0.0f;
        for (const auto& [x, y] : shape_test::points_of(shape))
        {
            low = std::min(low, y);
            high = std::max(high, y);
        }
        EXPECT_NEAR(low, 0.2f, 1e-5f);
        EXPECT_NEAR(high, 0.7f, 1e-5f);
        // A smoothed zigzag has fewer, curved segments.
        EXPECT_LT(shape.get_segment_count(), 40);
    }
}

TEST(ShapeOperations, SmoothOnARangeMeetsTheCurveAndLeavesTheRestAlone)
{
    FakeView view;
    view.repeat = 0;
    view.remembered = { 0.25f, 0.75f };
    ShapeOperations ops(view, { 1, 2, 3, 4 });
    KALP_SHAPE shape = zigzag(16, 0.1f, 0.9f);
    select_points_in(shape, 0.25f, 0.75f);
    const KALP_SHAPE before(&shape);
    const float y_lo = value_at(before, 0.25f);
    // The curve is read just left of the border. At 0.75 itself a vertical jump could yield the
    // value from the other side, which does not belong to the range.
    const float y_hi = value_at(before, 0.75f - 0.00001f);

    ops.Global_Functions(&shape, ShapeOperations::smooth);
    ASSERT_TRUE(is_valid_shape(shape));
    EXPECT_NEAR(value_at(shape, 0.25f), y_lo, 1e-4f);
    EXPECT_NEAR(value_at(shape, 0.75f - 0.00001f), y_hi, 2e-3f);
    // Outside the range (what an insertion keeps): the same segments, bit for bit.
    auto outside = [](const KALP_SHAPE& s)
    {
        KALP_SHAPE out;
        // A segment counts as outside only if it lies wholly on one side. A vertical segment
        // standing exactly at 0.25 or 0.75 matches neither half, so a jump inserted at a border
        // does not upset the comparison.
        for (const auto& seg : s.segments)
            if ((seg->x1 < 0.25f && seg->x2 <= 0.25f) || (seg->x1 >= 0.75f && seg->x2 > 0.75f))
                out.push_segment(new KALP_SHAPE_SEGMENT(seg.get(), false, false));
        return out;
    };
    EXPECT_TRUE(same_curve(outside(shape), outside(before)));
    // Inside it changed.
    EXPECT_FALSE(same_curve(shape, before));
}

// A block with some width wins over selected points, and an empty block counts as none. Without a
// block, no points or every start point means the whole shape directly, two points mean the span
// between them, and a single point means 0 to 1 through the range form.
TEST(ShapeOperations, ScopeFollowsSelectionAndBlock)
{
    // The range form marks what it inserts: the highlights tell where an operation acted.
    auto highlighted = [](const KALP_SHAPE& s, float lo, float hi)
    {
        bool in = true, out = false;
        for (const auto& seg : s.segments)
        {
            const bool inside = seg->x1 >= lo - 1e-6f && seg->x2 <= hi + 1e-6f;
            if (inside && seg->highlight_start != 1.0f)
                in = false;
            if (!inside && seg->highlight_start != 0.0f)
                out = true;
        }
        return in && !out;
    };
    // Nine heights give eight segments with joints at multiples of 0.125. Floats hold these
    // exactly, so the selection loop can match positions with ==.
    const KALP_SHAPE base = polyline({ 0.1f, 0.3f, 0.6f, 0.2f, 0.9f, 0.4f, 0.5f, 0.7f, 0.2f });

    struct Case
    {
        const char* name;
        std::vector<float> selected; // point x positions
        bool block;
        std::pair<float, float> block_lr;
        // A single selected point also covers 0 to 1 but goes through the range form, so it leaves
        // highlights. That is why it is listed with a range and not as whole.
        bool whole;                    // acted on the whole shape directly
        std::pair<float, float> range; // else the range it acted on
    } cases[] = {
        { "no selection", {}, false, {}, true, {} },
        { "one point", { 0.5f }, false, {}, false, { 0.0f, 1.0f } },
        { "two points", { 0.25f, 0.5f }, false, {}, false, { 0.25f, 0.5f } },
        { "every start point", { 0.0f, 0.125f, 0.25f, 0.375f, 0.5f, 0.625f, 0.75f, 0.875f }, false, {}, true, {} },
        { "block, points elsewhere", { 0.125f, 0.25f }, true, { 0.5f, 0.75f }, false, { 0.5f, 0.75f } },
        { "block, no points", {}, true, { 0.375f, 0.625f }, false, { 0.375f, 0.625f } },
        { "empty block", { 0.125f }, true, { 0.3f, 0.3f }, false, { 0.0f, 1.0f } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FakeView view;
        view.block = c.block;
        view.block_lr = c.block_lr;
        ShapeOperations ops(view, { 1, 2, 3, 4 });
        KALP_SHAPE shape(&base);
        for (auto& s : shape.segments)
            for (float x : c.selected)
                if (s->x1 == x)
                    s->selected_start = true;
        // A vertical flip suits this test because the expected result is simply 1 - y at the same
        // x, with no other point involved.
        ops.Global_Functions(&shape, ShapeOperations::flip_vertical);
        ASSERT_TRUE(is_valid_shape(shape));
        if (c.whole)
        {
            for (const auto& s : shape.segments)
                EXPECT_EQ(s->highlight_start, 0.0f);
            for (float x : { 0.0f, 0.3f, 0.6f, 1.0f })
                EXPECT_NEAR(value_at(shape, x), 1.0f - value_at(base, x), 1e-5f);
        }
        else
        {
            EXPECT_TRUE(highlighted(shape, c.range.first, c.range.second));
            // For the range 0.25 to 0.5 the middle is 0.375, where the base has 0.2 and the
            // flipped shape must have 0.8.
            const float mid = (c.range.first + c.range.second) * 0.5f;
            EXPECT_NEAR(value_at(shape, mid), 1.0f - value_at(base, mid), 1e-4f);
        }
    }
}

// Mirror squeezes the curve into the first half and plays it backwards in the second. On the ramp,
// x = 0.25 reads the old 0.5, and x = 0.75 reads it again on the way down.
TEST(ShapeOperations, MirrorMakesATriangleAndSkipsLongShapes)
{
    FakeView view;
    ShapeOperations ops(view, { 1, 2, 3, 4 });
    KALP_SHAPE ramp = polyline({ 0.0f, 1.0f });
    ops.Global_Functions(&ramp, ShapeOperations::mirror);
    ASSERT_TRUE(is_valid_shape(ramp));
    for (const auto& [x, y] : std::vector<std::pair<float, float>> {
             { 0.0f, 0.0f }, { 0.25f, 0.5f }, { 0.5f, 1.0f }, { 0.75f, 0.5f }, { 1.0f, 0.0f } })
        EXPECT_NEAR(value_at(ramp, x), y, 1e-4f) << x;

    KALP_SHAPE long_shape = zigzag(257, 0.0f, 1.0f);
    const KALP_SHAPE before(&long_shape);
    ops.Global_Functions(&long_shape, ShapeOperations::mirror);
    EXPECT_TRUE(same_curve(long_shape, before));
    // Both calls share one view, so the count of 2 shows that a mirror which leaves the shape
    // alone still records its undo entry.
    EXPECT_EQ(view.history.undo_count(), 2u);
}

TEST(ShapeOperations, EachFlipTwiceGivesTheStartCurveBack)
{
    for (auto& fixture : fixtures())
    {
        if (fixture.shape.get_segment_count() == 0)
            continue;
        for (const int op : { ShapeOperations::flip_horizontal, ShapeOperations::flip_vertical })
        {
            SCOPED_TRACE(fixture.name + " op " + std::to_string(op));
            FakeView view;
            ShapeOperations ops(view, { 1, 2, 3, 4 });
            KALP_SHAPE shape(&fixture.shape);
            ops.Global_Functions(&shape, op);
            ops.Global_Functions(&shape, op);
            // This has to be a fatal check, because the loop below indexes both segment lists with
            // the same i.
            ASSERT_EQ(shape.get_segment_count(), fixture.shape.get_segment_count());
            for (size_t i = 0; i < shape.segments.size(); ++i)
            {
                const auto& a = *shape.segments[i];
                const auto& b = *fixture.shape.segments[i];
                // Control points are compared along with the end points, since a flip that forgot
                // to turn the bend would still put the joints back. A tolerance is needed because
                // 1 - (1 - v) can round differently from v.
                for (auto [u, v] : { std::pair { a.x1, b.x1 },
                                     { a.y1, b.y1 },
                                     { a.c1, b.c1 },
                                     { a.c2, b.c2 },
                                     { a.x2, b.x2 },
                                     { a.y2, b.y2 } })
                    EXPECT_NEAR(u, v, 1e-6f) << "segment " << i;
            }
        }
    }
}

TEST(ShapeOperations, RollsMoveByOneGridStepWithShiftAndOnePointWithout)
{
    tessmar::gui::ManualGuiClock clock;
    // The curve starts and ends with a flat segment at 0, so the wrap from x = 1 to x = 0 has no
    // jump and sampling near the seam stays stable.
    const KALP_SHAPE base = polyline({ 0.0f, 0.0f, 1.0f, 0.0f, 0.5f, 0.5f, 0.0f, 0.0f });
    for (const int grid : { 16, 4 })
        for (const int op : { ShapeOperations::roll_left, ShapeOperations::roll_right })
        {
            SCOPED_TRACE("grid " + std::to_string(grid) + " op " + std::to_string(op));
            clock.set_modifiers(juce::ModifierKeys(juce::ModifierKeys::shiftModifier));
            FakeView view;
            view.grid_x_count = grid;
            ShapeOperations ops(view, { 1, 2, 3, 4 });
            KALP_SHAPE shape(&base);
            ops.Global_Functions(&shape, op);
            ASSERT_TRUE(is_valid_shape(shape));
            // Rolling left means that the new curve at x shows what used to be at x + d. A right
            // roll takes the same formula with a negative d.
            const float d = (op == ShapeOperations::roll_left ? 1.0f : -1.0f) / static_cast<float>(grid);
            for (int k = 0; k < 50; ++k)
            {
                const float x = static_cast<float>(k) / 50.0f;
                float from = x + d;
                // Subtracting the floor wraps in both directions: 1.23 becomes 0.23, and -0.0625
                // becomes 0.9375.
                from -= std::floor(from);
                EXPECT_NEAR(value_at(shape, x), value_at(base, from), 1e-3f) << x;
            }
            // Straight runs come out as single segments.
            EXPECT_LE(shape.get_segment_count(), base.get_segment_count() + 1);
        }

    // Without Shift: one point, the first joint moves to x = 0.
    clock.set_modifiers(juce::ModifierKeys());
    FakeView view;
    ShapeOperations ops(view, { 1, 2, 3, 4 });
    KALP_SHAPE shape = polyline({ 0.0f, 1.0f, 0.3f, 0.0f });
    ops.Global_Functions(&shape, ShapeOperations::roll_left);
    ASSERT_TRUE(is_valid_shape(shape));
    // The list's second height is 1, so the curve must now begin there.
    EXPECT_NEAR(shape.segments.front()->y1, 1.0f, 1e-6f);
}

// The points selected beforehand lie in 0.7 to 1.0, away from the remembered range. A selection
// merely carried over from before the operation would therefore fail.
TEST(ShapeOperations, AfterAnOperationTheRememberedRangeIsSelectedAndTheGridHasTheNewPoints)
{
    for (int op = 1; op <= 15; ++op)
    {
        SCOPED_TRACE(op);
        FakeView view;
        view.remembered = { 0.25f, 0.5f };
        ShapeOperations ops(view, { 1, 2, 3, 4 });
        KALP_SHAPE shape = polyline({ 0.1f, 0.3f, 0.6f, 0.2f, 0.9f, 0.4f, 0.5f, 0.7f, 0.2f });
        select_points_in(shape, 0.7f, 1.0f);
        view.watched = &shape;
        ops.Global_Functions(&shape, op);
        for (const auto& s : shape.segments)
            EXPECT_EQ(s->selected_start, s->x1 >= 0.25f && s->x1 < 0.5f) << s->x1;
        // Calling back() on an empty vector is undefined, so the test must stop here if no rebuild
        // was recorded.
        ASSERT_FALSE(view.grid_rebuilds.empty());
        // Only the last rebuild counts, and it must hold the final points; one made before the
        // shape changed would still hold the old ones.
        EXPECT_EQ(view.grid_rebuilds.back(), shape_test::points_of(shape));
    }
}

TEST(ShapeOperations, BadGridsRollsAndRangesStayValid)
{
    // Grid counts are read within 1..64; the stored value stays.
    auto chopped = [](int grid)
    {
        FakeView view;
        view.grid_x_count = grid;
        ShapeOperations ops(view, { 1, 2, 3, 4 });
        KALP_SHAPE shape = shape_test::make_shape_rows({ { 0.0f, 0.0f, 0.2f, 0.8f, 1.0f, 1.0f } });
        ops.Global_Functions(&shape, ShapeOperations::chop_on_grid);
        EXPECT_EQ(view.grid_x_count, grid);
        EXPECT_TRUE(is_valid_shape(shape));
        return shape;
    };
    const KALP_SHAPE at64 = chopped(64);
    EXPECT_EQ(at64.get_segment_count(), 64);
    EXPECT_TRUE(same_curve(chopped(100000), at64));
    EXPECT_TRUE(same_curve(chopped(0), chopped(1)));
    EXPECT_TRUE(same_curve(chopped(-3), chopped(1)));

    // A roll of |d| >= 1 or NaN leaves the shape alone.
    FakeView view;
    ShapeOperations ops(view, { 1, 2, 3, 4 });
    const KALP_SHAPE base = polyline({ 0.0f, 1.0f, 0.3f });
    // NaN needs its own case because every ordered comparison with it is false, so a plain test
    // for |d| >= 1 would let it through.
    for (const float d : { 1.0f, -1.0f, 2.5f, std::nanf("") })
    {
        KALP_SHAPE shape(&base);
        ops.Global_Functions_Shift(&shape, d);
        EXPECT_TRUE(same_curve(shape, base)) << d;
    }

    // Selections at either end: the first point alone, the last point alone, both.
    for (const int ends : { 1, 2, 3 })
        for (int op = 1; op <= 15; ++op)
        {
            SCOPED_TRACE("ends " + std::to_string(ends) + " op " + std::to_string(op));
            FakeView v;
            ShapeOperations o(v, { 5, 6, 7, 8 });
            KALP_SHAPE shape = zigzag(6, 0.1f, 0.9f);
            // The value of ends is a bit mask: 1 marks the first point, 2 the last and 3 both. The
            // last point starts no segment, so it can only be selected through selected_end.
            shape.segments.front()->selected_start = (ends & 1) != 0;
            shape.segments.back()->selected_end = (ends & 2) != 0;
            o.Global_Functions(&shape, op);
            EXPECT_TRUE(is_valid_shape(shape));
        }

    // Bad grids through every operation and the blocks at the ends.
    for (const int grid : { 0, -3, 100000 })
        for (const auto& block : { std::pair { 0.0f, 0.0f }, { 1.0f, 1.0f }, { 0.0f, 0.001f }, { 0.999f, 1.0f } })
            for (int op = 1; op <= 15; ++op)
            {
                SCOPED_TRACE("grid " + std::to_string(grid) + " op " + std::to_string(op));
                FakeView v;
                v.grid_x_count = v.grid_y_count = grid;
                v.block = true;
                // The blocks have no width at either end, or a width of 0.001. That is narrower
                // than the finest grid step of 1/64, so no grid line falls strictly inside them,
                // and every operation must still return a valid shape.
                v.block_lr = block;
                ShapeOperations o(v, { 5, 6, 7, 8 });
                KALP_SHAPE shape = zigzag(5, 0.0f, 1.0f);
                o.Global_Functions(&shape, op);
                EXPECT_TRUE(is_valid_shape(shape));
            }
}
