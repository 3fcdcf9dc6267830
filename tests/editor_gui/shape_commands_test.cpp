// The shape editor window's and tool panel's command handlers: the posts each command sends to the
// engine (read from the outboxes), what it forwards, and what it does to the curve view and the
// panel's buttons and previews.
#include "../editor/post_fixtures.h"
#include "../shapes_edit/shape_test_util.h"
#include "KALP_SHAPE_Store.h"
#include "gui/async_boxes.h"
#include "gui/x11_host.h"
#include "post_codes.h"
#include "recording_parent.h"
#include "shape_editor/KALP_SG_EDITOR_COMMON.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace
{
// The boxes are real windows on the test screen.
struct HostX : testing::Environment
{
    void SetUp() override { tessmar::gui::install_host_x_error_handler(); }
};
const auto* const host_x = testing::AddGlobalTestEnvironment(new HostX);

using tessmar_test::RecordingParent;
using Ids = std::vector<int>;

struct Post
{
    int code, a, b, c, d, e, f;
    float x0;
    bool flag;
    bool operator==(const Post&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Post& p)
{
    return os << "{" << p.code << " " << p.a << "," << p.b << "," << p.c << "," << p.d << " e=" << p.e << " f=" << p.f
              << " x0=" << p.x0 << " flag=" << p.flag << "}";
}

// Every post of the outbox, which is left empty; payloads go to `payloads` when asked for.
std::vector<Post> drain(POST_COMMAND& outbox, std::vector<KALP_SHAPE_Store*>* shapes = nullptr,
                        std::vector<std::vector<int>>* orders = nullptr)
{
    std::vector<COMMAND_POST*> posts;
    outbox.fill_all_posts(&posts);
    std::vector<Post> out;
    for (auto* p : posts)
    {
        // The curve view asks for its visualiser data on its own whenever it is laid out.
        if (p->code == PostCode::reset_visualisers || p->code == PostCode::report_visualisers)
        {
            COMMAND_POST_delete(p);
            continue;
        }
        out.push_back({ p->code, p->a, p->b, p->c, p->d, p->e, p->f, p->val1, p->flag != 0 });
        if (shapes != nullptr && p->code == PostCode::commit_shape && p->payload != nullptr)
            shapes->push_back(new KALP_SHAPE_Store(static_cast<KALP_SHAPE_Store*>(p->payload)));
        if (orders != nullptr && p->code == PostCode::reorder_shapes && p->payload != nullptr)
        {
            const auto* o = static_cast<const int*>(p->payload);
            orders->emplace_back(o, o + p->e);
        }
        COMMAND_POST_delete(p);
    }
    return out;
}

std::unique_ptr<SG> generator(int shapes)
{
    std::unique_ptr<SG> sg(tessmar_test::make_sg(shapes, 1));
    auto& d = *sg->data;
    d.ID_RK = 0;
    d.ID_LV = 36;
    d.ID_FX = 2;
    d.ID_SG = 5;
    d.SG_GRID_X = 16;
    d.SG_GRID_Y = 8;
    d.SG_GRID_XY_LINK = 0;
    return sg;
}

// A window of 1200 x 481 under a recording frame, its curve view editing a five-point polyline.
struct WindowFixture
{
    explicit WindowFixture(int shapes = 4)
        : sg(generator(shapes))
        , window(sg.get(), 0, 36, 2, 5, shape_test::evaluator())
    {
        window.stopTimer();
        window.curve_view->stopTimer();
        window.tool_panel->stopTimer();
        frame.setSize(1200, 481);
        frame.addAndMakeVisible(window);
        window.setBounds(0, 0, 1200, 481);
        window.curve_view->editable_shape = std::make_unique<KALP_SHAPE>();
        shape_test::fill_polyline(*window.curve_view->editable_shape,
                                  { { 0.0f, 0.1f }, { 0.25f, 0.4f }, { 0.5f, 0.9f }, { 0.75f, 0.3f }, { 1.0f, 0.6f } });
    }
    // Runs the queued commands (the window's own and the panel's) and returns what reached the frame.
    Ids run()
    {
        tessmar_test::deliver_posts();
        return frame.take();
    }
    std::vector<Post> engine()
    {
        auto out = drain(window);
        for (auto& p : drain(*window.tool_panel))
            out.push_back(p);
        return out;
    }
    float value_at(float x) const
    {
        return window.curve_view->editable_shape->get_value_at_X_Position(x, shape_test::evaluator());
    }

    RecordingParent frame;
    std::unique_ptr<SG> sg;
    KALP_SG_EDITOR_COMMON window;
};

constexpr int id_rk = 0, id_lv = 36, id_fx = 2, id_sg = 5;

Post post(int code, int e = 0, int f = 0, float x0 = 0.0f, bool flag = true)
{
    return { code, id_rk, id_lv, id_fx, id_sg, e, f, x0, flag };
}
} // namespace

TEST(ToolPanelCommands, ControlsSendTheirPostsAndForwardToTheWindow)
{
    struct Case
    {
        int id;
        std::vector<Post> posts;
        Ids forwarded;
    };
    // Tool numbers follow the curve view's order, not the buttons'.
    const std::vector<Case> cases {
        { 5007, { post(PostCode::set_pencil_mode, 0) }, { 5007 } },
        { 5008, { post(PostCode::set_pencil_mode, 1) }, { 5008 } },
        { 5009, { post(PostCode::set_pencil_mode, 4) }, { 5009 } },
        { 5010, { post(PostCode::set_pencil_mode, 2) }, { 5010, 5106 } },
        { 5011, { post(PostCode::set_pencil_mode, 3) }, { 5011, 5106 } },
        { 5012, { post(PostCode::set_pencil_mode, 5) }, { 5012 } },
        { 5013, { post(PostCode::set_pencil_mode, 5) }, { 5013 } },
        { 5014, { post(PostCode::set_grid_snap, 1) }, { 5014 } },
        { 5015, { post(PostCode::set_grid_snap, 0) }, { 5015 } },
        { 5061, { post(PostCode::set_morph_mode, 0) }, {} },
        { 5063, { post(PostCode::set_morph_mode, 2) }, {} },
        { 5016, { post(PostCode::set_grid_x, 12) }, { 5024 } },
        { 5017, { post(PostCode::set_grid_x, 24) }, { 5024 } },
        { 5021, { post(PostCode::set_grid_link, 0) }, { 5024 } },
        // Linking makes grid Y take grid X.
        { 5020, { post(PostCode::set_grid_link, 1), post(PostCode::set_grid_y, 16) }, { 5024 } },
        { 5039, {}, { 5039 } },
        { 5059, {}, { 5059 } },
        { 5000, {}, { 5000 } },
        { 5001, {}, {} },
        { 5270, {}, {} }, // no tile hit
        { 5263, {}, {} }, // no preview flagged
    };
    for (const auto& c : cases)
    {
        auto sg = generator(4);
        RecordingParent parent;
        KALP_SG_EDITOR_PROPS panel(sg.get(), nullptr);
        panel.stopTimer();
        parent.setSize(298, 768);
        parent.addAndMakeVisible(panel);
        panel.setBounds(0, 0, 298, 768);
        panel.handleCommandMessage(c.id);
        tessmar_test::deliver_posts();
        EXPECT_EQ(drain(panel), c.posts) << c.id;
        EXPECT_EQ(parent.take(), c.forwarded) << c.id;
        if (c.id >= 5007 && c.id <= 5013)
        {
            for (int k = 0; k <= 5; ++k)
                EXPECT_EQ(panel.buttons[static_cast<size_t>(k)]->state, k == std::min(c.id, 5012) - 5007 ? 1 : 0)
                    << c.id << " button " << k;
        }
    }
}

TEST(ToolPanelCommands, PreviewsStripAndAddButton)
{
    auto sg = generator(4);
    RecordingParent parent;
    KALP_SG_EDITOR_PROPS panel(sg.get(), nullptr);
    panel.stopTimer();
    parent.setSize(298, 768);
    parent.addAndMakeVisible(panel);
    panel.setBounds(0, 0, 298, 768);
    ASSERT_EQ(panel.shape_strip.tile_count(), 4);

    // Close: the last flagged preview is deleted with a snapshot, and every flag is cleared.
    panel.previews[1]->delete_requested = true;
    panel.previews[2]->delete_requested = true;
    panel.handleCommandMessage(5263);
    EXPECT_EQ(drain(panel), (std::vector<Post> { post(PostCode::delete_shape, 2, 1) }));
    EXPECT_FALSE(panel.previews[1]->delete_requested);
    panel.handleCommandMessage(5263);
    EXPECT_TRUE(drain(panel).empty());

    // Speeds: one post per changed preview, flag false.
    panel.previews[1]->speed = 3.5f;
    panel.previews[1]->speed_changed = true;
    panel.previews[3]->speed = 1000.0f;
    panel.previews[3]->speed_changed = true;
    panel.handleCommandMessage(5278);
    EXPECT_EQ(drain(panel), (std::vector<Post> { post(PostCode::set_shape_speed, 1, 0, 3.5f, false),
                                                 post(PostCode::set_shape_speed, 3, 0, 1000.0f, false) }));
    EXPECT_FALSE(panel.previews[1]->speed_changed);
    panel.handleCommandMessage(5278);
    EXPECT_TRUE(drain(panel).empty());

    // Strip: a hit tile is selected; out-of-range hits send nothing.
    for (const int hit : { -1, 4, 99 })
    {
        panel.shape_strip.selected_index = hit;
        panel.handleCommandMessage(5270);
        EXPECT_TRUE(drain(panel).empty()) << hit;
    }
    panel.shape_strip.selected_index = 2;
    panel.handleCommandMessage(5270);
    EXPECT_EQ(drain(panel), (std::vector<Post> { post(PostCode::select_shape, 2) }));

    // Reorder: the order travels as its own array.
    panel.shape_strip.unit_count = 4;
    panel.shape_strip.unit_order = {};
    for (int k = 0; k < 4; ++k)
        panel.shape_strip.unit_order[static_cast<size_t>(k)] = 3 - k;
    std::vector<std::vector<int>> orders;
    panel.handleCommandMessage(5269);
    EXPECT_EQ(drain(panel, nullptr, &orders), (std::vector<Post> { post(PostCode::reorder_shapes, 4) }));
    EXPECT_EQ(orders, (std::vector<std::vector<int>> { { 3, 2, 1, 0 } }));
    parent.take();

    // "+": the button and modifiers as they are when handled; 5105 always.
    struct Add
    {
        juce::ModifierKeys mods;
        float level; // -1: no post
    };
    using M = juce::ModifierKeys;
    for (const auto& a : std::vector<Add> { { M(M::leftButtonModifier), 0.0f },
                                            { M(M::rightButtonModifier), 1.0f },
                                            { M(M::rightButtonModifier | M::altModifier), 1.5f },
                                            { M(M::rightButtonModifier | M::shiftModifier), 2.0f },
                                            { M(), -1.0f } })
    {
        panel.modifier_source = [m = a.mods] { return m; };
        panel.handleCommandMessage(5257);
        tessmar_test::deliver_posts();
        const auto expected =
            a.level < 0.0f ? std::vector<Post> {} : std::vector<Post> { post(PostCode::add_shape, 0, 0, a.level) };
        EXPECT_EQ(drain(panel), expected) << a.level;
        EXPECT_EQ(parent.take(), Ids { 5105 });
    }
}

TEST(ToolPanelCommands, AddIsRefusedAtTenShapes)
{
    auto sg = generator(10);
    RecordingParent parent;
    KALP_SG_EDITOR_PROPS panel(sg.get(), nullptr);
    panel.stopTimer();
    parent.addAndMakeVisible(panel);
    panel.setBounds(0, 0, 298, 768);
    panel.modifier_source = [] { return juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier); };
    panel.handleCommandMessage(5257);
    tessmar_test::deliver_posts();
    EXPECT_EQ(drain(panel),
              (std::vector<Post> { { PostCode::request_flash_reselect, -1, -1, -1, -1, 0, 0, 0.0f, true } }));
    EXPECT_EQ(parent.take(), Ids {});
}

TEST(ToolPanelCommands, ButtonHelpAndHoveredOperation)
{
    auto sg = generator(4);
    RecordingParent parent;
    KALP_SG_EDITOR_PROPS panel(sg.get(), nullptr);
    panel.stopTimer();
    parent.addAndMakeVisible(panel);
    panel.setBounds(0, 0, 298, 768);
    auto hover = [&](int kind)
    {
        for (auto& b : panel.buttons)
            b->hover = 0;
        if (kind >= 0)
            panel.buttons[static_cast<size_t>(kind)]->hover = 1;
        panel.handleCommandMessage(5028);
        tessmar_test::deliver_posts();
    };
    hover(12);
    EXPECT_EQ(panel.help_line->current_text, "RANDOM CURVE\n(STEP RANDOM FEW)");
    EXPECT_EQ(panel.help_line->shown_index, 12);
    EXPECT_EQ(panel.hovered_operation, 12);
    EXPECT_EQ(parent.take(), Ids { 5056 });
    hover(3);
    EXPECT_EQ(panel.help_line->current_text, "DECAY PENCIL\n");
    EXPECT_EQ(panel.hovered_operation, -1);
    EXPECT_EQ(parent.take(), Ids { 5056 });
    // Leaving: the text stays, nothing is hovered.
    hover(19);
    parent.take();
    hover(-1);
    EXPECT_EQ(panel.help_line->current_text, "SIMPLIFY / ALT=ALL\nSHIFT=CHOP ON GRID X");
    EXPECT_EQ(panel.hovered_operation, -1);
    EXPECT_EQ(parent.take(), Ids { 5056 });
}

TEST(ShapeWindowCommands, OperationsUndoAndRedoReachTheEngine)
{
    WindowFixture f;
    auto& view = *f.window.curve_view;
    const float before = f.value_at(0.5f);
    // FLIP VERTICAL through the window: one undo entry, then 5047 and 5006 come back to the window.
    f.window.handleCommandMessage(5039);
    EXPECT_EQ(view.undo_history.undo_count(), 1u);
    EXPECT_NEAR(f.value_at(0.5f), 1.0f - before, 1e-5f);
    EXPECT_EQ(view.repeat_counter, -1);
    f.run();
    std::vector<KALP_SHAPE_Store*> stores;
    EXPECT_EQ(drain(f.window, &stores),
              (std::vector<Post> { post(PostCode::clear_multi_undo, 1), post(PostCode::commit_shape, 0) }));
    ASSERT_EQ(stores.size(), 1u);
    KALP_SHAPE sent;
    stores[0]->update_to_SHAPE(&sent);
    EXPECT_NEAR(sent.get_value_at_X_Position(0.5f, shape_test::evaluator()), 1.0f - before, 1e-5f);
    for (auto* s : stores)
        delete s;
    stores.clear();

    // UNDO gives the start curve back and sends it; REDO the flipped one.
    f.window.handleCommandMessage(5046);
    EXPECT_NEAR(f.value_at(0.5f), before, 1e-6f);
    f.run();
    EXPECT_EQ(drain(f.window, &stores), (std::vector<Post> { post(PostCode::commit_shape, 0) }));
    ASSERT_EQ(stores.size(), 1u);
    stores[0]->update_to_SHAPE(&sent);
    EXPECT_NEAR(sent.get_value_at_X_Position(0.5f, shape_test::evaluator()), before, 1e-6f);
    delete stores[0];
    f.window.handleCommandMessage(5049);
    EXPECT_NEAR(f.value_at(0.5f), 1.0f - before, 1e-5f);
    f.run();
    EXPECT_EQ(drain(f.window).size(), 1u);

    // Nothing left to redo: only the violet flash.
    view.violet_flash = 0.0f;
    f.window.handleCommandMessage(5049);
    EXPECT_FLOAT_EQ(view.violet_flash, 1.0f);
    f.run();
    EXPECT_TRUE(drain(f.window).empty());

    // SMOOTH counts up, any other command starts it over.
    f.window.handleCommandMessage(5033);
    f.window.handleCommandMessage(5033);
    EXPECT_EQ(view.repeat_counter, 1);
    f.window.handleCommandMessage(5014);
    EXPECT_EQ(view.repeat_counter, -1);
    EXPECT_EQ(f.sg->data->SG_GRID_SNAP, 1);
}

TEST(ShapeWindowCommands, EmptyUndoFlashesOrAsksForTheMultiShapeUndo)
{
    WindowFixture f;
    auto& view = *f.window.curve_view;
    f.window.handleCommandMessage(5046);
    EXPECT_FLOAT_EQ(view.violet_flash, 1.0f);
    EXPECT_EQ(tessmar::gui::AsyncBoxes::showing(), nullptr);

    for (const int answer : { 0, 1 })
    {
        view.violet_flash = 0.0f;
        f.window.undo_all_shapes = 1;
        f.window.handleCommandMessage(5046);
        f.run();
        ASSERT_NE(tessmar::gui::AsyncBoxes::showing(), nullptr);
        EXPECT_FLOAT_EQ(view.violet_flash, 0.0f);
        EXPECT_TRUE(drain(f.window).empty());
        tessmar::gui::AsyncBoxes::answer(answer);
        f.run();
        const auto expected =
            answer == 1 ? std::vector<Post> { post(PostCode::undo_all_shapes, 1) } : std::vector<Post> {};
        EXPECT_EQ(drain(f.window), expected) << answer;
    }
}

TEST(ShapeWindowCommands, UndoBoxOutlivesTheWindow)
{
    {
        WindowFixture f;
        f.window.undo_all_shapes = 1;
        f.window.handleCommandMessage(5046);
        f.run();
        ASSERT_NE(tessmar::gui::AsyncBoxes::showing(), nullptr);
    }
    tessmar::gui::AsyncBoxes::answer(1);
    tessmar_test::deliver_posts();
    EXPECT_EQ(tessmar::gui::AsyncBoxes::showing(), nullptr);
}

TEST(ShapeWindowCommands, ShapeCommitsAndToolSelection)
{
    WindowFixture f;
    auto& view = *f.window.curve_view;
    // Two 5005 and a 5006: three commits of the shape on show, one refresh on the next tick.
    f.sg->data->SGC_GUI_CURRENT_IN[SGC_MORPH] = 1.0f;
    for (const int id : { 5005, 5005, 5006 })
        f.window.handleCommandMessage(id);
    EXPECT_EQ(drain(f.window), std::vector<Post>(3, post(PostCode::commit_shape, 3)));
    f.window.timerCallback();
    f.window.timerCallback();
    EXPECT_EQ(drain(f.window), (std::vector<Post> { post(PostCode::refresh_morph, 1) }));

    // 5013 with nothing selected takes the whole curve; 5012 none.
    f.window.handleCommandMessage(5013);
    EXPECT_EQ(view.tool, KALP_SG_EDITOR_CURVE_GL::tool_block);
    EXPECT_TRUE(view.block_mode);
    EXPECT_EQ(view.block_range, (std::array<float, 2> { 0.0f, 1.0f }));
    EXPECT_EQ(f.window.tool_panel->buttons[5]->state, 1);
    f.window.handleCommandMessage(5007);
    EXPECT_EQ(view.tool, KALP_SG_EDITOR_CURVE_GL::tool_point);
    EXPECT_FALSE(view.block_mode);
    // The point editor keeps the block's points selected.
    auto unselect = [&view]
    {
        for (auto& s : view.editable_shape->segments)
            s->selected_start = s->selected_handle = s->selected_end = false;
    };
    unselect();
    f.window.handleCommandMessage(5012);
    EXPECT_EQ(view.block_range, (std::array<float, 2> { 0.0f, 0.0f }));
    EXPECT_TRUE(view.block_mode);
    f.window.handleCommandMessage(5007);
    unselect();
    // Selected points give the block.
    view.editable_shape->segments[1]->selected_start = true;
    view.editable_shape->segments[2]->selected_end = true;
    f.window.handleCommandMessage(5012);
    EXPECT_EQ(view.block_range, (std::array<float, 2> { 0.25f, 0.75f }));
    f.window.handleCommandMessage(5007);

    // Pencils take the pencil pointer.
    f.window.handleCommandMessage(5010);
    EXPECT_EQ(view.tool, KALP_SG_EDITOR_CURVE_GL::tool_decay_pencil);
    EXPECT_TRUE(view.pencil);
    f.window.handleCommandMessage(5009);
    EXPECT_EQ(view.tool, KALP_SG_EDITOR_CURVE_GL::tool_step_pencil);
}

TEST(ShapeWindowCommands, HoverHelpLines)
{
    WindowFixture f;
    auto& help = *f.window.tool_panel->help_line;
    struct Case
    {
        int code;
        juce::String text;
    };
    for (const auto& c : std::vector<Case> { { 0, "DRAG Point(s)\n(click to erase)" },
                                             { 9, "Drag to select MODE\n" },
                                             { 21, "MOUSEWHEEL ZOOM\nMousewheel to Zoom" },
                                             { 22, "MOUSEWHEEL ZOOM\nMousewheel to Zoom" },
                                             { -1, "MOUSEWHEEL ZOOM\nMousewheel to Zoom" } })
    {
        f.window.curve_view->hover_code = c.code;
        f.window.handleCommandMessage(5104);
        EXPECT_EQ(help.current_text, c.text) << c.code;
    }
}
