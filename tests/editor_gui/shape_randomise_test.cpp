// The curve view's randomisers with seeded generators, and a property run over random shapes,
// selections, blocks and operation sequences.
#include "shape_ops_fixture.h"

#include "gui/gui_clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

using namespace shape_ops_test;
using shape_test::is_valid_shape;

namespace
{
const juce::ModifierKeys shift_key(juce::ModifierKeys::shiftModifier);

// Segments spanning exactly grid step i of n.
std::vector<const KALP_SHAPE_SEGMENT*> full_steps(const KALP_SHAPE& shape, int n)
{
    std::vector<const KALP_SHAPE_SEGMENT*> out;
    for (const auto& s : shape.segments)
    {
        // Both ends are scaled to grid units and compared with a small tolerance. With n = 16, a
        // segment from 0.125 to 0.1875 gives 2 and 3 and is kept; a vertical segment at 0.125
        // gives 2 and 2 and is skipped, as is one that covers half a step.
        const float i = std::round(s->x1 * static_cast<float>(n));
        if (std::fabs(s->x1 * static_cast<float>(n) - i) < 1e-3f &&
            std::fabs(s->x2 * static_cast<float>(n) - (i + 1.0f)) < 1e-3f)
            out.push_back(s.get());
    }
    return out;
}
} // namespace

TEST(ShapeRandomise, ReorderKeepsWidthsAndHeightsAndSpansTheRange)
{
    FakeView view;
    ShapeOperations ops(view, { 11, 22, 33, 44 });
    // The five widths all differ, 0.1, 0.25, 0.05, 0.4 and 0.2, so a segment that came out with
    // another one's width would show in the comparison below.
    KALP_SHAPE shape = shape_test::make_shape_rows({ { 0.0f, 0.1f, 0.5f, 0.5f, 0.1f, 0.2f },
                                                     { 0.1f, 0.2f, 0.3f, 0.7f, 0.35f, 0.9f },
                                                     { 0.35f, 0.9f, 0.5f, 0.5f, 0.4f, 0.4f },
                                                     { 0.4f, 0.4f, 0.5f, 0.5f, 0.8f, 0.0f },
                                                     { 0.8f, 0.0f, 0.5f, 0.5f, 1.0f, 0.6f } });
    // Makes shapes comparable regardless of segment order. Moving a segment recomputes both of its
    // x values, so widths can differ in their last float bits; they are rounded to units of 1e-5,
    // and 0.35 - 0.1 becomes 25000. Start heights are compared exactly, because a move along x has
    // no reason to touch them.
    auto widths_and_starts = [](const KALP_SHAPE& s)
    {
        std::vector<std::pair<float, float>> v;
        for (const auto& seg : s.segments)
            v.emplace_back(std::round((seg->x2 - seg->x1) * 1e5f), seg->y1);
        std::sort(v.begin(), v.end());
        return v;
    };
    const auto before = widths_and_starts(shape);
    const auto order_before = shape_test::points_of(shape);
    ops.Global_Functions(&shape, ShapeOperations::random_reorder);
    ASSERT_TRUE(is_valid_shape(shape));
    EXPECT_EQ(widths_and_starts(shape), before);
    EXPECT_NE(shape_test::points_of(shape), order_before);
}

TEST(ShapeRandomise, SnappedHeightsOfModes0And1AreOnTheYGrid)
{
    for (const int mode : { 0, 1 })
        for (int64_t counter = 0; counter < 20; ++counter)
        {
            SCOPED_TRACE("mode " + std::to_string(mode) + " counter " + std::to_string(counter));
            FakeView view;
            view.snap = true;
            view.grid_y_count = 4;
            ShapeOperations ops(view, { counter, counter, counter, counter });
            KALP_SHAPE shape = polyline({ 0.3f, 0.6f });
            ops.random_pattern(&shape, mode, 8);
            ASSERT_TRUE(is_valid_shape(shape));
            for (int i = 0; i <= 8; ++i)
            {
                // Several points can share a step's x where the curve jumps, and the highest of
                // them is taken as the step's height. The start value of -1 stays when no point
                // lies there, and that step is then passed over.
                float peak = -1.0f;
                for (const auto& [x, y] : shape_test::points_of(shape))
                    if (std::fabs(x - static_cast<float>(i) / 8.0f) < 1e-5f)
                        peak = std::max(peak, y);
                // Points a hair above 0 are where a neighbour's fall was cut, not step heights.
                if (peak >= 0.001f)
                {
                    // One row is 0.25 high, so heights are checked in rows: 0.75 becomes 3 and
                    // passes, 0.6 becomes 2.4 and misses the nearest row by 0.4.
                    EXPECT_NEAR(peak * 4.0f, std::round(peak * 4.0f), 1e-5f) << "step " << i << " height " << peak;
                }
            }
            // The pencil template is left as it was.
            EXPECT_FALSE(view.pencil.peak_on_grid);
            EXPECT_EQ(view.pencil.attack_length, 0.0f);
            EXPECT_EQ(view.pencil.decay_length, 1.0f);
            EXPECT_EQ(shape_test::points_of(*view.pencil.template_shape),
                      shape_test::points_of(*SHAPE_DRAW_Data().template_shape));
        }
}

TEST(ShapeRandomise, TheUseCounterDecidesThePattern)
{
    for (int mode = 0; mode < 4; ++mode)
    {
        SCOPED_TRACE(mode);
        FakeView view;
        ShapeOperations a(view, { 500, 600, 700, 800 });
        ShapeOperations b(view, { 500, 600, 700, 800 });
        // Other draws in between do not change what the counter gives.
        for (auto& g : b.random)
            g.nextInt();
        KALP_SHAPE first = polyline({ 0.0f, 1.0f });
        KALP_SHAPE second = polyline({ 0.0f, 1.0f });
        a.random_pattern(&first, mode, 16);
        b.random_pattern(&second, mode, 16);
        EXPECT_TRUE(same_curve(first, second));
        // Mode k draws on counter k and moves it on by one: mode 0 leaves 501, mode 3 leaves 801.
        EXPECT_EQ(a.use_counter[static_cast<size_t>(mode)], 501 + 100 * mode);
        // The next press walks on.
        KALP_SHAPE third = polyline({ 0.0f, 1.0f });
        a.random_pattern(&third, mode, 16);
        EXPECT_FALSE(same_curve(first, third));
    }

    // Whole operations from equal counters give equal curves.
    for (const int op : { ShapeOperations::random_curve, ShapeOperations::random_sequence })
    {
        // Two views, because an operation can write to its view, as it does with the repeat in the
        // curve test below; a shared one would let the first run influence the second.
        FakeView va, vb;
        ShapeOperations a(va, { 7, 8, 9, 10 });
        ShapeOperations b(vb, { 7, 8, 9, 10 });
        KALP_SHAPE first = polyline({ 0.0f, 1.0f });
        KALP_SHAPE second = polyline({ 0.0f, 1.0f });
        a.Global_Functions(&first, op);
        b.Global_Functions(&second, op);
        EXPECT_TRUE(same_curve(first, second)) << op;
    }
}

TEST(ShapeRandomise, BarSyncedGeneratorsTakeTheStepCountFromTheRate)
{
    const float bar = 0.22f, midishot = 0.33f;
    // The two named sync values ignore the grid: at rate 0.5, grids of 16, 3 and 100000 each give
    // 4 steps. For the other sync values the steps are the grid count held to 1..64, so 100000
    // gives 64 and -3 gives 1. The count does not fall steadily as the rate rises, since 0.38
    // gives 6 but 0.4 gives 8, and a rate that is not a number gives the same 64 as rate 0.
    struct Case
    {
        float sync, rate;
        int grid, steps;
    } cases[] = {
        { bar, 0.5f, 16, 4 },       { bar, 0.5f, 3, 4 },    { midishot, 0.5f, 100000, 4 },
        { bar, 1.0f, 16, 2 },       { bar, 0.0f, 16, 64 },  { bar, std::nanf(""), 16, 64 },
        { bar, 0.05f, 16, 64 },     { bar, 0.1f, 16, 48 },  { bar, 0.3f, 16, 8 },
        { bar, 0.38f, 16, 6 },      { bar, 0.4f, 16, 8 },   { bar, 0.58f, 16, 3 },
        { bar, 0.63f, 16, 2 },      { 0.0f, 0.5f, 16, 16 }, { 0.5f, 0.5f, 12, 12 },
        { 1.0f, 0.5f, 100000, 64 }, { 0.0f, 0.5f, -3, 1 },
    };
    for (const Case& c : cases)
    {
        FakeView view;
        view.sync_rate = { c.sync, c.rate };
        view.grid_x_count = c.grid;
        ShapeOperations ops(view, { 1, 2, 3, 4 });
        EXPECT_EQ(ops.randomize_step_count(), c.steps) << c.sync << " " << c.rate << " " << c.grid;
        KALP_SHAPE shape = polyline({ 0.0f, 1.0f });
        ops.Global_Functions(&shape, ShapeOperations::random_sequence);
        EXPECT_TRUE(is_valid_shape(shape));
        // The step count taken from the rate must not end up in the user's grid: at rate 0.5 the
        // count is 4 while the view keeps its 16.
        EXPECT_EQ(view.grid_x_count, c.grid);
    }
}

TEST(ShapeRandomise, RandomCurveIsSmoothAndTallEnough)
{
    for (int64_t counter = 0; counter < 12; ++counter)
    {
        SCOPED_TRACE(counter);
        FakeView view;
        view.repeat = 3;
        ShapeOperations ops(view, { counter * 7, counter * 11, counter * 13, counter * 17 });
        KALP_SHAPE shape = polyline({ 0.0f, 1.0f });
        ops.Global_Functions(&shape, ShapeOperations::random_curve);
        ASSERT_TRUE(is_valid_shape(shape));
        float low = 1.0f, high = 0.0f;
        for (const auto& [x, y] : shape_test::points_of(shape))
        {
            low = std::min(low, y);
            high = std::max(high, y);
        }
        EXPECT_TRUE(high >= 0.15f || (low == 0.0f && high == 1.0f) || high == 0.0f) << low << " " << high;
        // No jumps, but where a roll wrapped the curve's two ends round.
        int vertical = 0;
        for (const auto& s : shape.segments)
            vertical += s->x1 == s->x2 ? 1 : 0;
        EXPECT_LE(vertical, 1);
        EXPECT_EQ(view.repeat, -1);
    }
}

TEST(ShapeRandomise, StepModeRefillsEveryGridStep)
{
    tessmar::gui::ManualGuiClock clock;
    juce::Random steps(1234);
    const KALP_SHAPE base = zigzag(7, 0.2f, 0.8f);

    // Decay pencil, RANDOM RE-ORDER: decaying steps with the pencil's curvature.
    {
        FakeView view;
        view.tool = 2;
        view.curvature = { 0.3f, 0.8f };
        view.remembered = { 0.0f, 1.0f };
        ShapeOperations ops(view, { 1, 2, 3, 4 });
        ops.step_random = &steps;
        KALP_SHAPE shape(&base);
        view.watched = &shape;
        // Only part of the range is selected, yet sixteen refilled steps are expected: the
        // operation must not confine itself to the selection.
        select_points_in(shape, 0.2f, 0.4f);
        ops.Global_Functions(&shape, ShapeOperations::random_reorder);
        ASSERT_TRUE(is_valid_shape(shape));
        // Vertical rises between the steps are dropped by full_steps; what remains must be one
        // fall per grid step.
        const auto falls = full_steps(shape, 16);
        ASSERT_EQ(falls.size(), 16u);
        for (const auto* s : falls)
        {
            EXPECT_EQ(s->y2, 0.0f);
            EXPECT_FLOAT_EQ(s->c1, 0.3f);
            EXPECT_FLOAT_EQ(s->c2, 0.8f);
        }
        // No reselection, no grid rebuild: the selection stays as it was.
        EXPECT_TRUE(view.grid_rebuilds.empty());
        EXPECT_EQ(view.posts, (std::vector<int> { 5047, 5006 }));
        EXPECT_EQ(view.curvature, (std::pair { 0.3f, 0.8f }));
    }
    // RANDOMIZE: every step its own curvature.
    {
        FakeView view;
        view.tool = 2;
        view.grid_x_count = 8;
        ShapeOperations ops(view, { 1, 2, 3, 4 });
        ops.step_random = &steps;
        KALP_SHAPE shape(&base);
        ops.Global_Functions(&shape, ShapeOperations::randomize);
        const auto falls = full_steps(shape, 8);
        ASSERT_EQ(falls.size(), 8u);
        int neutral = 0;
        for (const auto* s : falls)
            neutral += s->c1 == 0.5f && s->c2 == 0.5f ? 1 : 0;
        EXPECT_EQ(neutral, 0);
        std::vector<float> c1s;
        for (const auto* s : falls)
            c1s.push_back(s->c1);
        // std::unique compares neighbours, hence the sort. It returns the end iterator when
        // nothing was removed, which means that the eight c1 values all differ.
        std::sort(c1s.begin(), c1s.end());
        EXPECT_EQ(std::unique(c1s.begin(), c1s.end()), c1s.end());
    }
    // Attack pencil: rising steps; with Shift, attack and decay steps mixed.
    for (const bool shift : { false, true })
    {
        clock.set_modifiers(shift ? shift_key : juce::ModifierKeys());
        FakeView view;
        view.tool = 3;
        ShapeOperations ops(view, { 1, 2, 3, 4 });
        ops.step_random = &steps;
        KALP_SHAPE shape(&base);
        ops.Global_Functions(&shape, ShapeOperations::random_sequence);
        ASSERT_TRUE(is_valid_shape(shape));
        int rising = 0, falling = 0;
        for (const auto* s : full_steps(shape, 16))
        {
            // A step flat at 0 counts as neither, and so the checks ask for at least one rising
            // step instead of sixteen.
            rising += s->y1 == 0.0f && s->y2 > 0.0f ? 1 : 0;
            falling += s->y1 > 0.0f && s->y2 == 0.0f ? 1 : 0;
        }
        EXPECT_GT(rising, 0);
        if (shift)
            EXPECT_GT(falling, 0);
        else
            EXPECT_EQ(falling, 0);
    }
}

TEST(ShapeRandomise, Kind3ReseedsEveryGenerator)
{
    FakeView va, vb;
    ShapeOperations a(va, { 3, 3, 3, 3 });
    ShapeOperations b(vb, { 3, 3, 3, 3 });
    KALP_SHAPE first = polyline({ 0.0f, 1.0f });
    KALP_SHAPE second = polyline({ 0.0f, 1.0f });
    a.Randomize(&first, 3);
    b.Randomize(&second, 3);
    EXPECT_TRUE(is_valid_shape(first));
    EXPECT_TRUE(is_valid_shape(second));
    // One mode re-seeds its own generator from its counter; the others keep the clock's seeds.
    int differ = 0;
    for (size_t k = 0; k < 4; ++k)
        differ += a.random[k].nextInt() != b.random[k].nextInt() ? 1 : 0;
    // Both objects start with equal counters, so if they pick the same mode, that one generator
    // ends up alike in both and three pairs differ; if they pick different modes, four should. A
    // draw is 32 bits wide, so a chance match is very unlikely.
    EXPECT_GE(differ, 3);

    // Kinds outside 0..3 do nothing.
    for (const int kind : { -1, 4, 99 })
    {
        KALP_SHAPE shape = polyline({ 0.0f, 1.0f });
        a.Randomize(&shape, kind);
        EXPECT_TRUE(same_curve(shape, polyline({ 0.0f, 1.0f })));
    }
}

// Random shapes, selections, blocks, tools, grids and operation sequences: every result is a valid
// shape, and undoing the whole sequence gives the first shape back exactly.
TEST(ShapeOperationsProperty, ValidResultsAndAFullUndo)
{
    tessmar::gui::ManualGuiClock clock;
    // The fixed seed repeats the same runs, but only with the same standard library, since the
    // distributions may turn equal generator output into different numbers elsewhere. The runs
    // also share this generator and steps, so a failing run depends on those before it and cannot
    // be replayed by starting at its number.
    std::mt19937 rng(20261215);
    auto uni = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
    auto pick = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
    const int grids[] = { -3, 0, 1, 2, 3, 4, 7, 16, 33, 64, 100000 };
    juce::Random steps(99);

    for (int run = 0; run < 60; ++run)
    {
        SCOPED_TRACE(run);
        const int n = pick(0, 3) == 0 ? pick(250, 300) : pick(1, 20);
        std::vector<float> xs { 0.0f, 1.0f };
        // About one x in six repeats the last one added, which after sorting becomes a vertical
        // segment. With n = 1 nothing is added and a single segment spans the range.
        for (int k = 1; k < n; ++k)
            xs.push_back(pick(0, 5) == 0 ? xs[xs.size() - 1] : uni(0.0f, 1.0f));
        std::sort(xs.begin(), xs.end());
        KALP_SHAPE shape;
        for (size_t k = 0; k + 1 < xs.size(); ++k)
            shape.push_segment(new KALP_SHAPE_SEGMENT(xs[k], uni(0, 1), uni(0, 1), uni(0, 1), xs[k + 1], uni(0, 1)));
        // Each segment got its own random end heights, so neighbours do not meet; this call has to
        // join them before the shape counts as valid.
        shape.Repare_in_case_lot_of_point_mess(false);
        for (auto& s : shape.segments)
            s->selected_start = pick(0, 4) == 0;
        ASSERT_TRUE(is_valid_shape(shape));

        FakeView view;
        ShapeOperations ops(view, { run, run + 1, run + 2, run + 3 });
        ops.step_random = &steps;
        auto edited = std::make_unique<KALP_SHAPE>(&shape);
        const int length = pick(1, 6);
        for (int k = 0; k < length; ++k)
        {
            view.tool = pick(0, 5);
            view.block = view.tool == 5;
            // One draw in four puts an edge at 0, and one in four makes both edges equal, which
            // gives a block of no width. The pair is then ordered, left first.
            const float a = pick(0, 3) == 0 ? 0.0f : uni(0, 1);
            const float b = pick(0, 3) == 0 ? a : uni(0, 1);
            view.block_lr = { std::min(a, b), std::max(a, b) };
            view.remembered = { uni(0, 0.5f), uni(0.5f, 1.0f) };
            view.grid_x_count = grids[pick(0, 10)];
            view.grid_y_count = grids[pick(0, 10)];
            view.snap = pick(0, 1) == 1;
            view.repeat = pick(-1, 20);
            view.sync_rate = { pick(0, 1) == 0 ? 0.22f : 0.0f, uni(0, 1) };
            clock.set_modifiers(pick(0, 1) == 1 ? shift_key : juce::ModifierKeys());
            const int op = pick(-1, 16);
            ops.Global_Functions(edited.get(), op);
            ASSERT_TRUE(is_valid_shape(*edited)) << "op " << op << " step " << k;
        }
        // Each call must add exactly one undo entry, whatever operation was drawn and whether or
        // not it changed the shape; otherwise the loop below could not lead back to the start.
        EXPECT_EQ(view.history.undo_count(), static_cast<size_t>(length));
        while (tessmar::editor::undo_shape(view.history, edited))
        {
        }
        EXPECT_TRUE(same_curve(*edited, shape));
    }
}
