// The shape operations and undo exchanges bound to the curve view: they read the view's tool, block,
// remembered selection and grid, post to the window and rebuild the view's selection grid.
#include "../shapes_edit/shape_test_util.h"
#include "message_dispatch.h"

#include "shape_editor/KALP_SG_EDITOR_CURVE_GL.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
struct Window : juce::Component
{
    std::vector<int> commands;
    void handleCommandMessage(int id) override { commands.push_back(id); }
};

struct CurveViewOperationsTest : ::testing::Test
{
    Window window;
    KALP_SG_EDITOR_CURVE_GL view { nullptr, shape_test::evaluator() };

    CurveViewOperationsTest()
    {
        window.addChildComponent(view);
        view.stopTimer();
        view.editable_shape = std::make_unique<KALP_SHAPE>();
        shape_test::fill_polyline(*view.editable_shape,
                                  { { 0.0f, 0.1f }, { 0.25f, 0.4f }, { 0.5f, 0.9f }, { 0.75f, 0.3f }, { 1.0f, 0.6f } });
    }
    ~CurveViewOperationsTest() override { window.removeChildComponent(&view); }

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
    view.selection.remembered = { 0.25f, 0.5f };
    KALP_SHAPE* const before = view.editable_shape.get();
    view.Global_Functions(view.editable_shape.get(), 7); // FLIP VERTICAL
    deliver();
    EXPECT_EQ(window.commands, (std::vector<int> { 5047, 5006 }));
    ASSERT_EQ(view.undo_history.undo_count(), 1u);
    EXPECT_NEAR(view.editable_shape->get_value_at_X_Position(0.5f, shape_test::evaluator()), 0.1f, 1e-5f);
    // The remembered range is selected again and the selection grid has the points.
    for (const auto& s : view.editable_shape->segments)
        EXPECT_EQ(s->selected_start, s->x1 >= 0.25f && s->x1 < 0.5f) << s->x1;
    for (const float x : { 0.25f, 0.5f, 0.75f })
        EXPECT_TRUE(view.select_grid.contains(x)) << x;

    KALP_SHAPE* const flipped = view.editable_shape.get();
    ASSERT_TRUE(view.undo_edit());
    EXPECT_NEAR(view.editable_shape->get_value_at_X_Position(0.5f, shape_test::evaluator()), 0.9f, 1e-5f);
    EXPECT_NE(view.editable_shape.get(), before); // the snapshot, a copy taken before the edit
    ASSERT_TRUE(view.redo_edit());
    EXPECT_EQ(view.editable_shape.get(), flipped);
    EXPECT_FALSE(view.redo_edit());
    EXPECT_EQ(view.editable_shape.get(), flipped);
}

TEST_F(CurveViewOperationsTest, BlockModeActsOnTheBlockAndPencilsRandomiseSteps)
{
    view.block_mode = true;
    view.block_range = { 0.5f, 0.75f };
    const KALP_SHAPE before(view.editable_shape.get());
    view.Global_Functions(view.editable_shape.get(), 7);
    auto at = [&](float x) { return view.editable_shape->get_value_at_X_Position(x, shape_test::evaluator()); };
    auto was = [&](float x) { return before.get_value_at_X_Position(x, shape_test::evaluator()); };
    EXPECT_NEAR(at(0.25f), was(0.25f), 1e-5f);
    EXPECT_NEAR(at(0.625f), 1.0f - was(0.625f), 1e-4f);
    EXPECT_NEAR(at(0.9f), was(0.9f), 1e-5f);
    EXPECT_TRUE(shape_test::is_valid_shape(*view.editable_shape));

    // The decay pencil turns RANDOM RE-ORDER into decaying steps on the view's X grid.
    view.block_mode = false;
    view.tool = KALP_SG_EDITOR_CURVE_GL::tool_decay_pencil;
    view.grid_x = 100000; // read as 64
    view.Global_Functions(view.editable_shape.get(), 8);
    EXPECT_TRUE(shape_test::is_valid_shape(*view.editable_shape));
    int falls = 0;
    for (const auto& s : view.editable_shape->segments)
        falls += s->dx > 0.0f && std::abs(s->dx * 64.0f - 1.0f) < 1e-3f && s->y2 == 0.0f ? 1 : 0;
    EXPECT_EQ(falls, 64);
    EXPECT_EQ(view.grid_x, 100000);
    EXPECT_EQ(view.undo_history.undo_count(), 2u);
}
