// The shape operations and undo exchanges bound to the curve view: they read the view's tool, block,
// remembered selection and grid, post to the window and rebuild the view's selection grid.
#include "../shapes_edit/shape_test_util.h"
#include "message_dispatch.h"

#include "shape_editor/KALP_SG_EDITOR_CURVE_VIEW.h"

#include <gtest/gtest.h>

#include <vector>
#include "curve_view_access.h"

namespace
{
// Stands in as the view's parent and records, in order of arrival, each command id posted to it.
struct Window : juce::Component
{
    std::vector<int> commands;
    void handleCommandMessage(int id) override { commands.push_back(id); }
};

struct CurveViewOperationsTest : ::testing::Test
{
    // Declared before the view so that it is destroyed after it; the destructor detaches the view
    // while both still exist.
    Window window;
    KALP_SG_EDITOR_CURVE_VIEW view { nullptr, shape_test::evaluator() };

    CurveViewOperationsTest()
    {
        window.addChildComponent(view);
        // deliver() dispatches whatever is queued, so a running timer could otherwise call into
        // the view in the middle of a test.
        view.stopTimer();
        CurveViewAccess::edited(view) = std::make_unique<KALP_SHAPE>();
        // Five points make four segments, each 0.25 wide, with the peak of 0.9 at 0.5.
        shape_test::fill_polyline(*CurveViewAccess::edited(view),
                                  { { 0.0f, 0.1f }, { 0.25f, 0.4f }, { 0.5f, 0.9f }, { 0.75f, 0.3f }, { 1.0f, 0.6f } });
    }
    ~CurveViewOperationsTest() override { window.removeChildComponent(&view); }

    // Command messages arrive asynchronously, so window.commands stays empty until this has run
    // the queue dry. The argument true makes the call return false instead of waiting once nothing
    // is pending.
    void deliver()
    {
        while (juce::dispatchNextMessageOnSystemQueue(true))
        {
        }
    }
};
} // namespace

TEST_F(CurveViewOperationsTest, AnOperationIsOneUndoStepOfTheViewAndRedoGivesItBack)
{
    CurveViewAccess::selection(view).remembered = { 0.25f, 0.5f };
    // Kept only to compare addresses, never dereferenced, since the view may no longer own that
    // shape later.
    KALP_SHAPE* const before = CurveViewAccess::edited(view).get();
    view.run_operation(7); // FLIP VERTICAL
    deliver();
    EXPECT_EQ(window.commands, (std::vector<int> { 5047, 5006 }));
    ASSERT_EQ(view.shape_history().undo_count(), 1u);
    // The peak at the end of the remembered range is mirrored about one half: 1 - 0.9 = 0.1.
    EXPECT_NEAR(view.edited_shape().get_value_at_X_Position(0.5f, shape_test::evaluator()), 0.1f, 1e-5f);
    // The remembered range is selected again and the selection grid has the points.
    for (const auto& s : CurveViewAccess::edited(view)->segments)
        EXPECT_EQ(s->selected_start, s->x1 >= 0.25f && s->x1 < 0.5f) << s->x1;
    for (const float x : { 0.25f, 0.5f, 0.75f })
        EXPECT_TRUE(CurveViewAccess::select_grid(view).contains(x)) << x;

    // Redo must hand back this very object, not an equal copy, so its address is kept across the
    // undo.
    KALP_SHAPE* const flipped = CurveViewAccess::edited(view).get();
    ASSERT_TRUE(view.undo_edit());
    EXPECT_NEAR(view.edited_shape().get_value_at_X_Position(0.5f, shape_test::evaluator()), 0.9f, 1e-5f);
    EXPECT_NE(CurveViewAccess::edited(view).get(), before); // the snapshot, a copy taken before the edit
    ASSERT_TRUE(view.redo_edit());
    EXPECT_EQ(CurveViewAccess::edited(view).get(), flipped);
    // With nothing left to redo the call returns false and leaves the current shape in place.
    EXPECT_FALSE(view.redo_edit());
    EXPECT_EQ(CurveViewAccess::edited(view).get(), flipped);
}

TEST_F(CurveViewOperationsTest, BlockModeActsOnTheBlockAndPencilsRandomiseSteps)
{
    CurveViewAccess::tools(view).set_block_mode(true);
    CurveViewAccess::block(view).range = { 0.5f, 0.75f };
    const KALP_SHAPE before(CurveViewAccess::edited(view).get());
    view.run_operation(7);
    // Looks the shape up through the view on each call, because an operation can replace the
    // object.
    auto at = [&](float x)
    { return CurveViewAccess::edited(view)->get_value_at_X_Position(x, shape_test::evaluator()); };
    auto was = [&](float x) { return before.get_value_at_X_Position(x, shape_test::evaluator()); };
    EXPECT_NEAR(at(0.25f), was(0.25f), 1e-5f);
    // Halfway between the points 0.9 and 0.3 a straight line gives 0.6, which the flip turns into
    // 0.4.
    EXPECT_NEAR(at(0.625f), 1.0f - was(0.625f), 1e-4f);
    EXPECT_NEAR(at(0.9f), was(0.9f), 1e-5f);
    EXPECT_TRUE(shape_test::is_valid_shape(view.edited_shape()));

    // The decay pencil turns RANDOM RE-ORDER into decaying steps on the view's X grid.
    CurveViewAccess::tools(view).set_block_mode(false);
    CurveViewAccess::tools(view).choose(KALP_SG_EDITOR_CURVE_VIEW::Tool::decay_pencil);
    CurveViewAccess::grid_x(view) = 100000; // read as 64
    view.run_operation(8);
    EXPECT_TRUE(shape_test::is_valid_shape(view.edited_shape()));
    int falls = 0;
    // Counts the segments one grid step wide that end at zero: a dx of 0.015625 times 64 is 1. A
    // vertical jump between steps has a dx of 0 and is left out.
    for (const auto& s : CurveViewAccess::edited(view)->segments)
        falls += s->dx > 0.0f && std::abs(s->dx * 64.0f - 1.0f) < 1e-3f && s->y2 == 0.0f ? 1 : 0;
    // 64 falls of 1/64 fill the curve from 0 to 1.
    EXPECT_EQ(falls, 64);
    // The limit applies only to the value as read; the stored grid is not overwritten.
    EXPECT_EQ(CurveViewAccess::grid_x(view), 100000);
    EXPECT_EQ(view.shape_history().undo_count(), 2u);
}
