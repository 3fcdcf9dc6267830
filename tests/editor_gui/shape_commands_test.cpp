// The shape editor window's and tool panel's command handlers: the posts each command sends to the
// engine (read from the outboxes), what it forwards, and what it does to the curve view and the
// panel's buttons and previews.
#include "../editor/post_fixtures.h"
#include "../shapes_edit/shape_test_util.h"
#include "curve_fixtures.h"
#include "KALP_SHAPE_Store.h"
#include "gui/async_boxes.h"
#include "gui/gui_clock.h"
#include "post_codes.h"
#include "recording_parent.h"
#include "platform_paths.h"
#include "shape_editor/KALP_SG_EDITOR_WINDOW.h"
#include "shape_editor/shape_file_commands.h"
#include "test_home.h"
#include "writes_fail.h"
#include "gui_command_ids.h"

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include "curve_view_access.h"
#include "preview_access.h"
#include "tool_panel_access.h"

namespace
{
// The boxes are real windows on the test screen.
const auto* const host_x = testing::AddGlobalTestEnvironment(new tessmar_test::HostX);

using tessmar_test::RecordingParent;
using Ids = std::vector<int>;

// A value copy of one outbox record, so tests can compare whole lists after the records are freed.
// Both drain() and post() fill it by position, so the order of the members must stay as it is.
struct Post
{
    // In post(), a to d are the four ids that address the generator, and e and f hold the
    // command's own arguments. The refused add is the exception, with -1 in all four ids.
    int code, a, b, c, d, e, f;
    // Taken from the record's val1 and compared exactly, so expected values have to be the very
    // floats the handler sends.
    float x0;
    bool flag;
    bool operator==(const Post&) const = default;
};

// GoogleTest finds this operator by argument-dependent lookup and prints the posts with it when
// two lists differ. It has to stay in the namespace of Post.
std::ostream& operator<<(std::ostream& os, const Post& p)
{
    return os << "{" << p.code << " " << p.a << "," << p.b << "," << p.c << "," << p.d << " e=" << p.e << " f=" << p.f
              << " x0=" << p.x0 << " flag=" << p.flag << "}";
}

// Every post of the outbox, which is left empty; payloads go to `payloads` when asked for.
std::vector<Post> drain(POST_SENDER& outbox, std::vector<KALP_SHAPE_Store*>* shapes = nullptr,
                        std::vector<std::vector<int>>* orders = nullptr)
{
    // Each record taken from the outbox is deleted once below, on the skipped path as well as on
    // the kept one.
    std::vector<POST_RECORD*> posts;
    outbox.fill_all_posts(&posts);
    std::vector<Post> out;
    for (auto* p : posts)
    {
        // The curve view asks for its visualiser data on its own whenever it is laid out.
        if (p->code == PostCode::reset_visualisers || p->code == PostCode::report_visualisers)
        {
            // Skipping these keeps the expected lists independent of how often a test lays out the
            // view, but the record still has to be freed.
            POST_RECORD_delete(p);
            continue;
        }
        // The fields are copied before the record is deleted at the end of the round. The flag is
        // reduced to true or false, so any non-zero value counts as set.
        out.push_back({ p->code, p->a, p->b, p->c, p->d, p->e, p->f, p->val1, p->flag != 0 });
        // The shape is copied because its record is about to be freed. The caller owns the copies
        // and has to delete them, as the tests that pass `shapes` do.
        if (shapes != nullptr && (p->code == PostCode::commit_shape || p->code == PostCode::replace_shape) &&
            p->payload != nullptr)
            shapes->push_back(new KALP_SHAPE_Store(static_cast<KALP_SHAPE_Store*>(p->payload)));
        // Here e is the number of ints behind the payload, so a reorder of four shapes with e = 4
        // yields a vector of four.
        if (orders != nullptr && p->code == PostCode::reorder_shapes && p->payload != nullptr)
        {
            const auto* o = static_cast<const int*>(p->payload);
            orders->emplace_back(o, o + p->e);
        }
        // Freed last, since the payload is read through the record until here.
        POST_RECORD_delete(p);
    }
    return out;
}

// Grid X (16) and grid Y (8) start different and unlinked, so a command that makes Y take X shows
// up as a post with 16. The ids have to match the id_ constants that post() uses.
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
    // The window gets a raw pointer to the generator and the same four ids the generator carries.
    // The polyline is put in after layout and belongs to the curve view, whereas the save tests
    // compare files with the generator's own shapes.
    explicit WindowFixture(int shapes = 4)
        : sg(generator(shapes))
        , window(sg.get(), 0, 36, 2, 5, shape_test::evaluator())
    {
        // With the three timers stopped, no tick can add posts while a test pumps messages. A test
        // that needs a tick calls timerCallback() itself.
        window.stopTimer();
        window.curve_view->stopTimer();
        window.tool_panel->stopTimer();
        frame.setSize(1200, 481);
        frame.addAndMakeVisible(window);
        window.setBounds(0, 0, 1200, 481);
        // Replaces whatever the view was editing. The points sit at quarters of the range, so
        // expected values can be read off: 0.9 at x = 0.5, and 0.1 there after a vertical flip.
        CurveViewAccess::edited(*window.curve_view) = std::make_unique<KALP_SHAPE>();
        shape_test::fill_polyline(*CurveViewAccess::edited(*window.curve_view),
                                  { { 0.0f, 0.1f }, { 0.25f, 0.4f }, { 0.5f, 0.9f }, { 0.75f, 0.3f }, { 1.0f, 0.6f } });
    }
    // Runs the queued commands (the window's own and the panel's) and returns what reached the frame.
    Ids run()
    {
        // Forwarded commands are queued, so the frame has nothing to report until the queue has
        // run. Taking the list also empties it, so each call reports what came since the last one.
        tessmar_test::deliver_posts();
        return frame.take();
    }
    // The window's posts come first and the panel's after them, whatever order they were sent in.
    // Order can be checked within one outbox but not across the two.
    std::vector<Post> engine()
    {
        auto out = drain(window);
        for (auto& p : drain(*window.tool_panel))
            out.push_back(p);
        return out;
    }
    // Evaluates the curve as the view holds it now, before any post has reached an engine.
    float value_at(float x) const
    {
        return CurveViewAccess::edited(*window.curve_view)->get_value_at_X_Position(x, shape_test::evaluator());
    }

    // Members are destroyed in reverse, so the window goes first, while the generator it points to
    // and the frame it sits in still exist.
    RecordingParent frame;
    std::unique_ptr<SG> sg;
    KALP_SG_EDITOR_WINDOW window;
};

// A tool panel of 298 x 768 under a recording parent, its timer stopped.
struct PanelFixture
{
    // The panel is built by its member initialiser from sg.get(), after the constructor's
    // initialiser list has filled sg.
    explicit PanelFixture(int shapes = 4)
        : sg(generator(shapes))
    {
        panel.stopTimer();
        parent.setSize(298, 768);
        parent.addAndMakeVisible(panel);
        panel.setBounds(0, 0, 298, 768);
    }

    // Must stay declared before the panel, which is built from this pointer and has to be
    // destroyed before the generator is.
    std::unique_ptr<SG> sg;
    RecordingParent parent;
    KALP_SG_EDITOR_TOOLS panel { sg.get(), nullptr };
};

// The same numbers that generator() stores and WindowFixture passes to the window. A change in one
// place makes the comparisons of whole posts fail.
constexpr int id_rk = 0, id_lv = 36, id_fx = 2, id_sg = 5;

// Builds an expected post addressed to the fixture's generator. The flag defaults to true, and the
// speed posts are the ones that pass false.
Post post(int code, int e = 0, int f = 0, float x0 = 0.0f, bool flag = true)
{
    return { code, id_rk, id_lv, id_fx, id_sg, e, f, x0, flag };
}
} // namespace

// Table test: each row names a command, the posts it must leave in the panel's outbox and the
// commands the parent must receive, both in order.
TEST(ToolPanelCommands, ControlsSendTheirPostsAndForwardToTheWindow)
{
    struct Case
    {
        int id;
        // In sending order. Linking the grids, for example, must send the link before the new grid
        // Y.
        std::vector<Post> posts;
        // What the parent component receives once the queue has run. An empty list means that the
        // panel keeps the command to itself.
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
        // A fresh panel for each row, so 5016 and 5017 both start from a grid X of 16 and give 12
        // and 24. On a shared panel the second would start from the first one's result.
        PanelFixture f;
        auto& panel = f.panel;
        panel.handleCommandMessage(c.id);
        // Has to run before the parent is asked, because forwarded commands arrive through the
        // message queue.
        tessmar_test::deliver_posts();
        EXPECT_EQ(drain(panel), c.posts) << c.id;
        EXPECT_EQ(f.parent.take(), c.forwarded) << c.id;
        if (c.id >= GuiCommand::tool_point_editor && c.id <= GuiCommand::tool_block_editor_all)
        {
            // 5013 has no button of its own and lights that of 5012, hence the min. The index
            // follows the buttons and not the tool numbers: 5009 lights button 2 while its post
            // carries 4.
            const int lit = std::min<int>(c.id, GuiCommand::tool_block_editor) - GuiCommand::tool_point_editor;
            for (int k = 0; k <= 5; ++k)
                EXPECT_EQ(ToolPanelAccess::buttons(panel)[static_cast<size_t>(k)]->state, k == lit ? 1 : 0)
                    << c.id << " button " << k;
        }
    }
}

// One panel is used throughout, so each step drains the outbox or empties the parent before the
// next one looks at it.
TEST(ToolPanelCommands, PreviewsStripAndAddButton)
{
    PanelFixture f;
    auto& panel = f.panel;
    // The steps below index previews 1 to 3 directly, so the test has to stop here if the strip
    // was not built with four.
    ASSERT_EQ(panel.strip().tile_count(), 4);

    // Close: the last flagged preview is deleted with a snapshot, and every flag is cleared.
    PreviewAccess::request_delete(*panel.strip_previews()[1]);
    // Previews 1 and 2 are both flagged, yet one post goes out, with shape 2 in e and the snapshot
    // mark 1 in f.
    PreviewAccess::request_delete(*panel.strip_previews()[2]);
    panel.handleCommandMessage(GuiCommand::delete_morph_shape);
    EXPECT_EQ(drain(panel), (std::vector<Post> { post(PostCode::delete_shape, 2, 1) }));
    EXPECT_FALSE(panel.strip_previews()[1]->delete_pending());
    // The first call also cleared the flag of preview 1, so a repeat finds nothing to delete. A
    // flag left standing would delete a second shape here.
    panel.handleCommandMessage(GuiCommand::delete_morph_shape);
    EXPECT_TRUE(drain(panel).empty());

    // Speeds: one post per changed preview, flag false.
    PreviewAccess::change_speed(*panel.strip_previews()[1], 3.5f);
    // Two previews are changed before the one command, which has to send both in strip order.
    PreviewAccess::change_speed(*panel.strip_previews()[3], 1000.0f);
    panel.handleCommandMessage(GuiCommand::speed_changed);
    EXPECT_EQ(drain(panel), (std::vector<Post> { post(PostCode::set_shape_speed, 1, 0, 3.5f, false),
                                                 post(PostCode::set_shape_speed, 3, 0, 1000.0f, false) }));
    // The pending mark goes as the post is sent. Otherwise the second command below would send the
    // same speeds again.
    EXPECT_FALSE(panel.strip_previews()[1]->speed_change_pending());
    panel.handleCommandMessage(GuiCommand::speed_changed);
    EXPECT_TRUE(drain(panel).empty());

    // Strip: a hit tile is selected; out-of-range hits send nothing.
    for (const int hit : { -1, 4, 99 })
    {
        // With four tiles the valid hits are 0 to 3, so 4 is the first value past the end and -1
        // stands for no tile.
        panel.strip().selected_index = hit;
        panel.handleCommandMessage(GuiCommand::strip_select);
        EXPECT_TRUE(drain(panel).empty()) << hit;
    }
    panel.strip().selected_index = 2;
    panel.handleCommandMessage(GuiCommand::strip_select);
    EXPECT_EQ(drain(panel), (std::vector<Post> { post(PostCode::select_shape, 2) }));

    // Reorder: the order travels as its own array.
    panel.strip().unit_count = 4;
    // Cleared first, so entries beyond the four in use hold no leftovers. The loop then writes 3 -
    // k, which gives 3, 2, 1, 0.
    panel.strip().unit_order = {};
    for (int k = 0; k < 4; ++k)
        panel.strip().unit_order[static_cast<size_t>(k)] = 3 - k;
    std::vector<std::vector<int>> orders;
    panel.handleCommandMessage(GuiCommand::strip_order_changed);
    // The post carries the number of units in e, and drain() uses it to know how many ints to copy
    // from the payload.
    EXPECT_EQ(drain(panel, nullptr, &orders), (std::vector<Post> { post(PostCode::reorder_shapes, 4) }));
    EXPECT_EQ(orders, (std::vector<std::vector<int>> { { 3, 2, 1, 0 } }));
    // Throws away what the earlier commands forwarded, so the loop below sees the 5105 of its own
    // press and nothing else.
    f.parent.take();

    // "+": the button and modifiers as they are when handled; 5105 always.
    struct Add
    {
        juce::ModifierKeys mods;
        // The value expected in x0 of the add_shape post. The negative value marks the row where
        // no button is held.
        float level; // -1: no post
    };
    using M = juce::ModifierKeys;
    // The right button gives 1.0, Alt with it 1.5 and Shift with it 2.0. With no button held
    // nothing is added, but 5105 still reaches the parent.
    for (const auto& a : std::vector<Add> { { M(M::leftButtonModifier), 0.0f },
                                            { M(M::rightButtonModifier), 1.0f },
                                            { M(M::rightButtonModifier | M::altModifier), 1.5f },
                                            { M(M::rightButtonModifier | M::shiftModifier), 2.0f },
                                            { M(), -1.0f } })
    {
        // Stands in for the real mouse and keyboard state that the handler would read. The
        // modifiers are captured by value, so the source does not depend on the loop variable.
        tessmar::gui::GuiClock::set_modifier_source([m = a.mods] { return m; });
        panel.handleCommandMessage(GuiCommand::plus_press);
        tessmar_test::deliver_posts();
        const auto expected =
            a.level < 0.0f ? std::vector<Post> {} : std::vector<Post> { post(PostCode::add_shape, 0, 0, a.level) };
        EXPECT_EQ(drain(panel), expected) << a.level;
        EXPECT_EQ(f.parent.take(), Ids { 5105 });
    }
    // The source is set through a static function and outlives this test, so it has to be cleared
    // or later tests would read the last row's state.
    tessmar::gui::GuiClock::set_modifier_source({});
}

// At ten shapes "+" sends a request_flash_reselect instead of an add_shape, and unlike an accepted
// press it does not forward 5105.
TEST(ToolPanelCommands, AddIsRefusedAtTenShapes)
{
    PanelFixture f(10);
    auto& panel = f.panel;
    // A left press is held, which adds a shape when there are four. The refusal can then come from
    // the number of shapes alone.
    tessmar::gui::GuiClock::set_modifier_source([]
                                                { return juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier); });
    panel.handleCommandMessage(GuiCommand::plus_press);
    // The press has already been handled in the direct call above, so the source can go before the
    // queue runs.
    tessmar::gui::GuiClock::set_modifier_source({});
    tessmar_test::deliver_posts();
    // Written out in full because this post carries -1 in all four ids, where post() would put the
    // fixture's own.
    EXPECT_EQ(drain(panel),
              (std::vector<Post> { { PostCode::request_flash_reselect, -1, -1, -1, -1, 0, 0, 0.0f, true } }));
    EXPECT_EQ(f.parent.take(), Ids {});
}

// Hovering a button sets the help text, and hovering an operation button also sets the operation
// under the pointer. Each change forwards 5056 once, leaving included.
TEST(ToolPanelCommands, ButtonHelpAndHoveredOperation)
{
    PanelFixture f;
    auto& panel = f.panel;
    // Takes a button index, or -1 for the pointer over none of them.
    auto hover = [&](int kind)
    {
        // All hover marks are cleared first, so the handler finds at most one button hovered.
        for (auto& b : ToolPanelAccess::buttons(panel))
            b->hover = 0;
        if (kind >= 0)
            ToolPanelAccess::buttons(panel)[static_cast<size_t>(kind)]->hover = 1;
        panel.handleCommandMessage(GuiCommand::tool_button_hover_changed);
        tessmar_test::deliver_posts();
    };
    hover(12);
    EXPECT_EQ(panel.help_display().current_text, "RANDOM CURVE\n(STEP RANDOM FEW)");
    EXPECT_EQ(panel.help_display().shown_index, 12);
    // Button 12 is an operation and reports its own index. Button 3 below is a pencil tool and
    // reports -1, although its help text is shown all the same.
    EXPECT_EQ(panel.operation_under_pointer(), 12);
    EXPECT_EQ(f.parent.take(), Ids { 5056 });
    hover(3);
    EXPECT_EQ(panel.help_display().current_text, "DECAY PENCIL\n");
    EXPECT_EQ(panel.operation_under_pointer(), -1);
    EXPECT_EQ(f.parent.take(), Ids { 5056 });
    // Leaving: the text stays, nothing is hovered.
    hover(19);
    // Discards the 5056 of entering button 19, so the last check counts only the one sent on
    // leaving.
    f.parent.take();
    hover(-1);
    EXPECT_EQ(panel.help_display().current_text, "SIMPLIFY / ALT=ALL\nSHIFT=CHOP ON GRID X");
    EXPECT_EQ(panel.operation_under_pointer(), -1);
    EXPECT_EQ(f.parent.take(), Ids { 5056 });
}

// Follows one curve through flip, undo and redo, checking each time both what the view holds and
// what the commit carries to the engine.
TEST(ShapeWindowCommands, OperationsUndoAndRedoReachTheEngine)
{
    WindowFixture f;
    auto& view = *f.window.curve_view;
    // The polyline has 0.9 here, so the flipped curve must give 0.1 and an undo must return to
    // 0.9.
    const float before = f.value_at(0.5f);
    // FLIP VERTICAL through the window: one undo entry, then 5047 and 5006 come back to the window.
    f.window.handleCommandMessage(GuiCommand::op_flip_vertical);
    EXPECT_EQ(view.shape_history().undo_count(), 1u);
    EXPECT_NEAR(f.value_at(0.5f), 1.0f - before, 1e-5f);
    // -1 means that no repeatable operation is being counted, since a flip does not build on the
    // press before it.
    EXPECT_EQ(CurveViewAccess::repeat(view).counter, -1);
    // The posts are made when the queued 5047 and 5006 come back to the window, so the outbox must
    // not be read before this.
    f.run();
    std::vector<KALP_SHAPE_Store*> stores;
    // The snapshot's clear_multi_undo has to come before the commit of the new curve.
    EXPECT_EQ(drain(f.window, &stores),
              (std::vector<Post> { post(PostCode::clear_multi_undo, 1), post(PostCode::commit_shape, 0) }));
    ASSERT_EQ(stores.size(), 1u);
    // Rebuilt from the payload, so the check covers the curve that was sent and not the one in the
    // view.
    KALP_SHAPE sent;
    stores[0]->update_to_SHAPE(&sent);
    EXPECT_NEAR(sent.get_value_at_X_Position(0.5f, shape_test::evaluator()), 1.0f - before, 1e-5f);
    for (auto* s : stores)
        delete s;
    stores.clear();

    // UNDO gives the start curve back and sends it; REDO the flipped one.
    f.window.handleCommandMessage(GuiCommand::undo);
    EXPECT_NEAR(f.value_at(0.5f), before, 1e-6f);
    f.run();
    // UNDO sends the commit alone, without the clear_multi_undo that accompanied the flip.
    EXPECT_EQ(drain(f.window, &stores), (std::vector<Post> { post(PostCode::commit_shape, 0) }));
    ASSERT_EQ(stores.size(), 1u);
    stores[0]->update_to_SHAPE(&sent);
    EXPECT_NEAR(sent.get_value_at_X_Position(0.5f, shape_test::evaluator()), before, 1e-6f);
    delete stores[0];
    f.window.handleCommandMessage(GuiCommand::redo);
    EXPECT_NEAR(f.value_at(0.5f), 1.0f - before, 1e-5f);
    f.run();
    EXPECT_EQ(drain(f.window).size(), 1u);

    // Nothing left to redo: only the violet flash.
    CurveViewAccess::overlay(view).violet_flash = 0.0f;
    f.window.handleCommandMessage(GuiCommand::redo);
    // The flash was set to 0 just before, so the 1 must come from this REDO.
    EXPECT_FLOAT_EQ(CurveViewAccess::overlay(view).violet_flash, 1.0f);
    f.run();
    EXPECT_TRUE(drain(f.window).empty());

    // SMOOTH counts up, any other command starts it over.
    f.window.handleCommandMessage(GuiCommand::op_smooth);
    f.window.handleCommandMessage(GuiCommand::op_smooth);
    EXPECT_EQ(CurveViewAccess::repeat(view).counter, 1);
    // Any command other than the repeated one will do as the interruption. This one also writes
    // the snap setting straight into the generator's data, checked below.
    f.window.handleCommandMessage(GuiCommand::snap_on);
    EXPECT_EQ(CurveViewAccess::repeat(view).counter, -1);
    EXPECT_EQ(f.sg->data->SG_GRID_SNAP, 1);
}

// Three windows with equal curves: one gets a real click, one has the counter set by hand, one is
// left alone. The first two must agree and differ from the third.
TEST(ShapeWindowCommands, SmoothAfterACurveReleaseWorksAtItsSecondLevel)
{
    // A click in the curve view (its release) sets the counter to 0, so SMOOTH raises it to 1.
    WindowFixture clicked, second, first;
    auto& view = *clicked.window.curve_view;
    const juce::ModifierKeys left(juce::ModifierKeys::leftButtonModifier);
    // Press and release fall on the same spot, so this is a click without a drag. What matters is
    // the release, which leaves the counter at 0.
    view.mouseDown(tessmar_test::mouse_at(view, 5.0f, 5.0f, left));
    view.mouseUp(tessmar_test::mouse_at(view, 5.0f, 5.0f, left));
    EXPECT_EQ(CurveViewAccess::repeat(view).counter, 0);
    clicked.window.handleCommandMessage(GuiCommand::op_smooth);
    EXPECT_EQ(CurveViewAccess::repeat(view).counter, 1);
    // Reproduces what the click leaves behind without any mouse event, which gives the reference
    // for the second level.
    CurveViewAccess::repeat(*second.window.curve_view).counter = 0;
    second.window.handleCommandMessage(GuiCommand::op_smooth);
    // Here the counter goes from -1 to 0, the first level.
    first.window.handleCommandMessage(GuiCommand::op_smooth);
    EXPECT_EQ(CurveViewAccess::repeat(*first.window.curve_view).counter, 0);
    std::vector<float> a, b, c;
    // Adding up 0.05 gathers rounding error, but all three curves are read at the same x in each
    // round, so the comparison is not affected.
    for (float x = 0.0f; x <= 1.0f; x += 0.05f)
    {
        a.push_back(clicked.value_at(x));
        b.push_back(second.value_at(x));
        c.push_back(first.value_at(x));
    }
    // Exact equality is fair here, since the same operation at the same level runs on equal
    // curves.
    EXPECT_EQ(a, b);
    // Without this the equality above would prove little, as it would also hold if the level made
    // no difference.
    EXPECT_NE(a, c);
}

// With no undo entry the command flashes, unless undo_all_shapes is set. Then it asks in a box and
// sends a post only when the answer is 1.
TEST(ShapeWindowCommands, EmptyUndoFlashesOrAsksForTheMultiShapeUndo)
{
    WindowFixture f;
    auto& view = *f.window.curve_view;
    f.window.handleCommandMessage(GuiCommand::undo);
    EXPECT_FLOAT_EQ(CurveViewAccess::overlay(view).violet_flash, 1.0f);
    EXPECT_EQ(tessmar::gui::AsyncBoxes::showing(), nullptr);

    for (const int answer : { 0, 1 })
    {
        CurveViewAccess::overlay(view).violet_flash = 0.0f;
        // Set again in each round, so the second answer starts from the same state as the first.
        f.window.undo_all_shapes = 1;
        f.window.handleCommandMessage(GuiCommand::undo);
        // The box is looked for after the queue has run, not straight after the command.
        f.run();
        ASSERT_NE(tessmar::gui::AsyncBoxes::showing(), nullptr);
        EXPECT_FLOAT_EQ(CurveViewAccess::overlay(view).violet_flash, 0.0f);
        // Nothing may reach the engine while the question is still open.
        EXPECT_TRUE(drain(f.window).empty());
        tessmar::gui::AsyncBoxes::answer(answer);
        f.run();
        const auto expected =
            answer == 1 ? std::vector<Post> { post(PostCode::undo_all_shapes, 1) } : std::vector<Post> {};
        EXPECT_EQ(drain(f.window), expected) << answer;
    }
}

// The fixture ends with the inner block while its box is still open.
TEST(ShapeWindowCommands, UndoBoxOutlivesTheWindow)
{
    {
        WindowFixture f;
        f.window.undo_all_shapes = 1;
        f.window.handleCommandMessage(GuiCommand::undo);
        f.run();
        ASSERT_NE(tessmar::gui::AsyncBoxes::showing(), nullptr);
    }
    // The window, its panel and its generator are gone by now, so the answer's callback must not
    // reach for any of them.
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
    // 5005 and 5006 each commit the shape on show. With four shapes a morph of 1.0 shows the last
    // one, hence the 3 in each post.
    for (const int id : { 5005, 5005, 5006 })
        f.window.handleCommandMessage(id);
    // The parentheses matter: this is a list of three equal posts.
    EXPECT_EQ(drain(f.window), std::vector<Post>(3, post(PostCode::commit_shape, 3)));
    // The stopped timer is ticked by hand, and twice, to show that the refresh goes out once and
    // is not repeated on the next tick.
    f.window.timerCallback();
    f.window.timerCallback();
    EXPECT_EQ(drain(f.window), (std::vector<Post> { post(PostCode::refresh_morph, 1) }));

    // 5013 with nothing selected takes the whole curve; 5012 none.
    f.window.handleCommandMessage(GuiCommand::tool_block_editor_all);
    EXPECT_EQ(view.tool(), KALP_SG_EDITOR_CURVE_VIEW::Tool::block);
    EXPECT_TRUE(view.block_mode());
    // With nothing selected the block spans the whole x range, 0 to 1.
    EXPECT_EQ(view.block_range(), (std::array<float, 2> { 0.0f, 1.0f }));
    EXPECT_EQ(ToolPanelAccess::buttons(*f.window.tool_panel)[5]->state, 1);
    // The panel's own flag followed by those of its four previews, five in all, so that one
    // comparison shows whether they changed together.
    auto block_flags = [&f]
    {
        std::vector<bool> flags { ToolPanelAccess::block_flag(*f.window.tool_panel) };
        for (int k = 0; k < 4; ++k)
            flags.push_back(f.window.tool_panel->strip_previews()[static_cast<size_t>(k)]->block_editing());
        return flags;
    };
    EXPECT_EQ(block_flags(), std::vector<bool>(5, true));
    f.window.handleCommandMessage(GuiCommand::tool_point_editor);
    EXPECT_EQ(view.tool(), KALP_SG_EDITOR_CURVE_VIEW::Tool::point);
    EXPECT_FALSE(view.block_mode());
    EXPECT_EQ(block_flags(), std::vector<bool>(5, false));
    // The point editor keeps the block's points selected.
    auto unselect = [&view] { CurveViewAccess::edited(view)->clear_selection(); };
    // The whole-curve block left its points selected. They have to be cleared, or 5012 would build
    // its block from them instead of starting empty.
    unselect();
    f.window.handleCommandMessage(GuiCommand::tool_block_editor);
    EXPECT_EQ(view.block_range(), (std::array<float, 2> { 0.0f, 0.0f }));
    EXPECT_TRUE(view.block_mode());
    f.window.handleCommandMessage(GuiCommand::tool_point_editor);
    unselect();
    // Selected points give the block.
    CurveViewAccess::edited(view)->segments[1]->selected_start = true;
    // Segment 1 starts at 0.25 and segment 2 ends at 0.75, so these two ends must give a block
    // from 0.25 to 0.75.
    CurveViewAccess::edited(view)->segments[2]->selected_end = true;
    f.window.handleCommandMessage(GuiCommand::tool_block_editor);
    EXPECT_EQ(view.block_range(), (std::array<float, 2> { 0.25f, 0.75f }));
    f.window.handleCommandMessage(GuiCommand::tool_point_editor);

    // Pencils take the pencil pointer.
    f.window.handleCommandMessage(GuiCommand::tool_decay_pencil);
    EXPECT_EQ(view.tool(), KALP_SG_EDITOR_CURVE_VIEW::Tool::decay_pencil);
    EXPECT_TRUE(CurveViewAccess::pencil(view).armed);
    f.window.handleCommandMessage(GuiCommand::tool_step_pencil);
    EXPECT_EQ(view.tool(), KALP_SG_EDITOR_CURVE_VIEW::Tool::step_pencil);
}

// The pointer on the window's curve view: presses, drags and releases at curve positions (x, value).
struct CurvePointer
{
    // The view must outlive this helper, which sends events straight to its mouse methods without
    // a real pointer.
    KALP_SG_EDITOR_CURVE_VIEW& view;
    // Pixel position of the last press. Every event hands it over as its press position, so it has
    // to be set before the first event of a drag.
    juce::Point<float> down;

    // The inverse of the view's own pointer mapping: it takes a curve position through the zoom
    // window and the display factors to pixels.
    juce::Point<float> at(float x, float value) const
    {
        const float W = static_cast<float>(view.getWidth()), H = static_cast<float>(view.getHeight());
        // Both axes are scaled about the centre. Unzoomed, x = 0.5 lands on W / 2 whatever the
        // factor, and value 0.9 lies 0.4 of the scaled height above the middle, because pixel y
        // grows downwards.
        return { W * (((x - view.zoom_window().current()[0]) / view.zoom_window().span() - 0.5f) *
                          tessmar::editor::CurveZoomWindow::display_factor_x +
                      0.5f),
                 H * (((1.0f - value) - 0.5f) * view.zoom_window().display_factor_y() + 0.5f) };
    }
    juce::MouseEvent event(juce::Point<float> p, bool held) const
    {
        const auto now = juce::Time::getCurrentTime();
        const juce::ModifierKeys mods(held ? juce::ModifierKeys::leftButtonModifier : 0);
        // The last argument tells whether the mouse has been dragged, which here means that the
        // event is not at the press position. Press and event share one time, so no press looks
        // long.
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), p, mods,
                                juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &view, &view, now,
                                down, now, 1, p != down);
    }
    // A left-button drag in steps from one curve position to another, released at the end.
    void drag(std::pair<float, float> from, std::pair<float, float> to, int steps = 8)
    {
        // Set before the first event is built, since event() reads it.
        down = at(from.first, from.second);
        // A real pointer reaches the spot before it presses, so the move without a button comes
        // first.
        view.mouseMove(event(down, false));
        view.mouseDown(event(down, true));
        const auto end = at(to.first, to.second);
        // With 8 steps the pointer covers an eighth of the way each time, and the last step lands
        // on the end point.
        for (int k = 1; k <= steps; ++k)
            view.mouseDrag(event(down + (end - down) * (static_cast<float>(k) / static_cast<float>(steps)), true));
        // JUCE delivers a release with the modifiers of the button that was let go, hence `held`
        // is still true.
        view.mouseUp(event(end, true));
    }
};

// Guards against state left over from another tool. After each detour, a point drag must still
// move its point and add exactly one undo entry.
TEST(ShapeWindowCommands, PointDragsMoveAfterAPencilStrokeOrABlockSelection)
{
    // Points, then another tool used once, then Points again: each drag of a point is one undo step
    // and moves the point.
    struct Detour
    {
        // Shown by SCOPED_TRACE, so a failure tells which detour it followed.
        const char* name;
        std::function<void(WindowFixture&, CurvePointer&)> use;
    };
    const Detour detours[] = {
        { "line pencil stroke",
          [](WindowFixture& f, CurvePointer& pointer)
          {
              // ASSERT macros need a function returning void, and a failed one leaves just this
              // lambda, not the whole test.
              f.window.handleCommandMessage(GuiCommand::tool_line_pencil);
              ASSERT_TRUE(CurveViewAccess::pencil(*f.window.curve_view).armed);
              // The stroke stays left of x = 0.25 and so clear of the point at 0.75 that is
              // dragged afterwards.
              pointer.drag({ 0.05f, 0.2f }, { 0.2f, 0.2f });
          } },
        { "step pencil stroke",
          [](WindowFixture& f, CurvePointer& pointer)
          {
              f.window.handleCommandMessage(GuiCommand::tool_step_pencil);
              pointer.drag({ 0.05f, 0.2f }, { 0.2f, 0.2f });
          } },
        { "block selected and cleared",
          [](WindowFixture& f, CurvePointer& pointer)
          {
              f.window.handleCommandMessage(GuiCommand::tool_block_editor);
              ASSERT_TRUE(f.window.curve_view->block_mode());
              // Marks out a block from 0.3 to 0.6.
              pointer.drag({ 0.3f, 0.5f }, { 0.6f, 0.5f });
              // A press and release on one spot outside the block, which clears it.
              pointer.drag({ 0.1f, 0.5f }, { 0.1f, 0.5f }, 1);
          } },
    };
    for (const auto& d : detours)
    {
        SCOPED_TRACE(d.name);
        WindowFixture f;
        auto& view = *f.window.curve_view;
        CurvePointer pointer { view, {} };
        // Cast to int so that it compares with `before + 1` without mixing signed and unsigned
        // values.
        const auto undo_steps = [&view] { return static_cast<int>(view.shape_history().undo_count()); };

        // Before any detour: the point at (0.5, 0.9) is pulled straight down, which shows that the
        // drag helper works. The tolerance of 0.01 leaves room for the way through pixels.
        pointer.drag({ 0.5f, 0.9f }, { 0.5f, 0.5f });
        EXPECT_NEAR(f.value_at(0.5f), 0.5f, 0.01f);
        EXPECT_EQ(undo_steps(), 1);

        d.use(f, pointer);
        // The detour may have added undo entries of its own, so the later counts are taken
        // relative to this one.
        const int before = undo_steps();
        f.window.handleCommandMessage(GuiCommand::tool_point_editor);
        ASSERT_EQ(view.tool(), KALP_SG_EDITOR_CURVE_VIEW::Tool::point);
        pointer.drag({ 0.75f, 0.3f }, { 0.75f, 0.75f });
        EXPECT_NEAR(f.value_at(0.75f), 0.75f, 0.01f);
        EXPECT_EQ(undo_steps(), before + 1);
        // Picks the point up where the last drag left it, which fails if that drag did not really
        // move it.
        pointer.drag({ 0.75f, 0.75f }, { 0.75f, 0.25f });
        EXPECT_NEAR(f.value_at(0.75f), 0.25f, 0.01f);
        EXPECT_EQ(undo_steps(), before + 2);
        // Runs what is still queued and frees the collected posts before the fixture goes.
        f.run();
        f.engine();
    }
}

// Codes 0 and 9 have texts of their own, while 21, 22 and -1 all end at the mousewheel line.
TEST(ShapeWindowCommands, HoverHelpLines)
{
    WindowFixture f;
    auto& help = f.window.tool_panel->help_display();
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
        // Written straight into the view's pointer state, since no mouse event is involved. The
        // cast lets -1 through as well.
        CurveViewAccess::pointer(*f.window.curve_view).hover_code =
            static_cast<KALP_SG_EDITOR_CURVE_VIEW::Help>(c.code);
        f.window.handleCommandMessage(GuiCommand::hover_code_changed);
        EXPECT_EQ(help.current_text, c.text) << c.code;
    }
}

namespace
{
using Segments = std::vector<tessmar_test::Seg>;

// Flattens a stored shape into plain segments that can be compared with ==.
Segments segments_of(KALP_SHAPE_Store& s)
{
    return tessmar_test::segments_of(&s);
}

// The const_cast is needed because the store is built from a non-const pointer. The shape goes
// through the store so that both overloads yield the same form.
Segments segments_of(const KALP_SHAPE& shape)
{
    KALP_SHAPE_Store store(const_cast<KALP_SHAPE*>(&shape));
    return tessmar_test::segments_of(&store);
}

// The segments of a shape that lie wholly in [from, to], vertical jumps left out.
Segments segments_within(const KALP_SHAPE& shape, float from, float to)
{
    // A segment that crosses a limit is left out altogether: for the range 0.5 to 1.0, one from
    // 0.3 to 0.5 is dropped and one from 0.5 to 1.0 stays.
    Segments out;
    for (const auto& s : segments_of(shape))
        if (s.x0 >= from && s.x1 <= to && s.x1 > s.x0)
            out.push_back(s);
    return out;
}

// Found through the clipboard file, so this is the folder in which a stray working file would show
// up.
juce::File shapes_folder()
{
    return tessmar::editor::clipboard_file().getParentDirectory();
}

// Takes over the raw pointer that the loader returns. Callers check for null before they use the
// shape.
std::unique_ptr<KALP_SHAPE_Store> load_file(const juce::File& file)
{
    auto path = file.getFullPathName();
    return std::unique_ptr<KALP_SHAPE_Store>(SG::Load_Current_Shape_from_Path(path));
}

// Returns nothing because ASSERT_TRUE needs a void function. The old file goes first, so no part
// of an earlier case can remain.
void write_bytes(const juce::File& file, const juce::MemoryBlock& bytes)
{
    file.deleteFile();
    ASSERT_TRUE(file.replaceWithData(bytes.getData(), bytes.getSize()));
}

// JUCE puts a binary header in front of the XML text, so a file with the bare text is not in this
// format.
juce::MemoryBlock binary_xml(const juce::XmlElement& root)
{
    juce::MemoryBlock bytes;
    juce::AudioProcessor::copyXmlToBinary(root, bytes);
    return bytes;
}

// Every file below the folder (hidden ones too), with its size.
std::map<juce::String, juce::int64> files_below(const juce::File& folder)
{
    // Comparing two of these maps shows files added, removed or changed in size, but not one
    // rewritten with the same size. The clipboard's bytes are therefore compared separately.
    std::map<juce::String, juce::int64> out;
    for (const auto& f : folder.findChildFiles(juce::File::findFilesAndDirectories, true, "*"))
        out[f.getRelativePathFrom(folder)] = f.getSize();
    return out;
}

// Sets the tool, the mode and the range directly, without going through a command, so no posts or
// selections come of it. The ends may be given in either order.
void enter_block(KALP_SG_EDITOR_CURVE_VIEW& view, float a, float b)
{
    CurveViewAccess::tools(view).choose(KALP_SG_EDITOR_CURVE_VIEW::Tool::block);
    CurveViewAccess::tools(view).set_block_mode(true);
    CurveViewAccess::block(view).range = { a, b };
}
} // namespace

// Three copies in a row to the same file: a block, an empty block that must leave the file alone,
// and the whole shape.
TEST(ShapeWindowCommands, CopyWritesTheOperationRangeRescaled)
{
    WindowFixture f;
    auto& view = *f.window.curve_view;
    const auto clip = tessmar::editor::clipboard_file();
    clip.deleteFile();
    auto* ev = shape_test::evaluator();

    // A block given right to left is the same block.
    enter_block(view, 0.75f, 0.25f);
    f.window.handleCommandMessage(GuiCommand::copy_shape);
    auto copied = load_file(clip);
    ASSERT_NE(copied, nullptr);
    const auto segs = segments_of(*copied);
    // The block from 0.25 to 0.75 holds the segments 0.25 to 0.5 and 0.5 to 0.75, which are
    // stretched to fill 0 to 1.
    ASSERT_EQ(segs.size(), 2u);
    EXPECT_EQ(segs.front().x0, 0.0f);
    EXPECT_EQ(segs.back().x1, 1.0f);
    // Position t in the copy corresponds to 0.25 + 0.5 t in the source, so t = 0.5 must give the
    // peak of 0.9 at x = 0.5.
    for (const float t : { 0.0f, 0.2f, 0.5f, 0.9f })
        EXPECT_NEAR(copied->get_value_at_X_Position(t, ev), f.value_at(0.25f + 0.5f * t), 1e-4f) << t;

    // An empty block leaves the clipboard as it was.
    juce::MemoryBlock before;
    // The bytes are kept, because a rewrite with the same content could not be told from no change
    // by the shape alone.
    ASSERT_TRUE(clip.loadFileAsData(before));
    enter_block(view, 0.3f, 0.3f);
    f.window.handleCommandMessage(GuiCommand::copy_shape);
    juce::MemoryBlock after;
    ASSERT_TRUE(clip.loadFileAsData(after));
    EXPECT_EQ(before, after);

    // Outside block editing the whole shape goes.
    CurveViewAccess::tools(view).set_block_mode(false);
    CurveViewAccess::tools(view).choose(KALP_SG_EDITOR_CURVE_VIEW::Tool::point);
    f.window.handleCommandMessage(GuiCommand::copy_shape);
    copied = load_file(clip);
    ASSERT_NE(copied, nullptr);
    // A polyline of five points has four segments, so nothing was cut off or added.
    EXPECT_EQ(segments_of(*copied).size(), 4u);
    for (const float t : { 0.1f, 0.4f, 0.8f })
        EXPECT_NEAR(copied->get_value_at_X_Position(t, ev), f.value_at(t), 1e-4f) << t;
    // COPY touches neither the shape nor the history, and tells the engine nothing.
    EXPECT_EQ(view.shape_history().undo_count(), 0u);
    // The queue runs first, so that a post hidden behind a queued command would be seen.
    f.run();
    EXPECT_TRUE(f.engine().empty());
}

// Copies the middle of one curve into the first half of another, then checks both halves, the
// posts and the undo.
TEST(ShapeWindowCommands, PasteReplacesTheBlockAndKeepsTheRest)
{
    WindowFixture f;
    auto& view = *f.window.curve_view;
    auto* ev = shape_test::evaluator();
    tessmar::editor::clipboard_file().deleteFile();
    enter_block(view, 0.25f, 0.75f);
    f.window.handleCommandMessage(GuiCommand::copy_shape);
    // The pasted half is compared with the file as read back, which is what the paste itself works
    // from.
    auto clip = load_file(tessmar::editor::clipboard_file());
    ASSERT_NE(clip, nullptr);

    // Another shape, pasted into its first half.
    CurveViewAccess::edited(view) = std::make_unique<KALP_SHAPE>();
    shape_test::fill_polyline(*CurveViewAccess::edited(view),
                              { { 0.0f, 0.8f }, { 0.3f, 0.2f }, { 0.5f, 0.5f }, { 1.0f, 0.0f } });
    // The shape was swapped underneath the view, so the history is emptied. The single entry
    // counted later is then the paste's own.
    view.clear_shape_history();
    // Recorded before the paste. Here it is the one segment from 0.5 to 1.0, which must come
    // through unchanged to the bit.
    const auto outside = segments_within(*CurveViewAccess::edited(view), 0.5f, 1.0f);
    enter_block(view, 0.0f, 0.5f);
    f.window.handleCommandMessage(GuiCommand::paste_shape);
    EXPECT_EQ(segments_within(view.edited_shape(), 0.5f, 1.0f), outside);
    // The samples stop short of t = 1, because the pasted part ends at 0.3 while the kept part
    // starts at 0.5, which makes a vertical jump at x = 0.5.
    for (const float t : { 0.0f, 0.3f, 0.7f, 0.95f })
        EXPECT_NEAR(f.value_at(0.5f * t), clip->get_value_at_X_Position(t, ev), 1e-4f) << t;
    EXPECT_EQ(view.shape_history().undo_count(), 1u);
    EXPECT_TRUE(shape_test::is_valid_shape(view.edited_shape()));

    // The snapshot ends the multi-shape undo, the result goes to the engine.
    f.run();
    std::vector<KALP_SHAPE_Store*> stores;
    EXPECT_EQ(drain(f.window, &stores),
              (std::vector<Post> { post(PostCode::clear_multi_undo, 1), post(PostCode::commit_shape, 0) }));
    ASSERT_EQ(stores.size(), 1u);
    EXPECT_EQ(segments_of(*stores[0]), segments_of(view.edited_shape()));
    delete stores[0];

    // UNDO gives the shape from before the paste back.
    f.window.handleCommandMessage(GuiCommand::undo);
    // The replaced curve had a point of value 0.2 at x = 0.3, inside the half that was pasted
    // over.
    EXPECT_NEAR(f.value_at(0.3f), 0.2f, 1e-5f);
}

// Files that cannot be used must leave the shape, the history and the outboxes alone. A file with
// one bad number is still taken, but with finite values.
TEST(ShapeWindowCommands, PasteOfABadClipboardChangesNothing)
{
    const auto clip = tessmar::editor::clipboard_file();
    // Builds a well-formed file of two segments and then lets the caller spoil one thing in it, so
    // each case fails for a single reason.
    auto shape_file = [](std::function<void(juce::XmlElement&)> edit)
    {
        juce::XmlElement root("OneShape");
        auto* shape = root.createNewChildElement("Shape");
        shape->setAttribute("nos", 2);
        for (int k = 0; k < 2; ++k)
        {
            auto* s = shape->createNewChildElement("S" + juce::String(k));
            s->setAttribute("a", 32.0 * k);
            // The two segments join end to end: S0 runs from 0 to 32 and S1 from 32 to 64.
            s->setAttribute("b", 50000.0);
            s->setAttribute("c", 50000.0);
            s->setAttribute("d", 50000.0);
            s->setAttribute("e", 32.0 * (k + 1));
            s->setAttribute("f", 100000.0);
        }
        // Runs after all attributes are written, so it can overwrite any of them, for example
        // `nos` with a number far above the two segments present.
        edit(*shape);
        return binary_xml(root);
    };
    juce::MemoryBlock oversized(2 * 1024 * 1024);
    oversized.fillWith(0x41);
    struct Case
    {
        const char* name;
        std::optional<juce::MemoryBlock> bytes; // none: no file
        bool taken;                             // the sanitised shape is pasted
    };
    const std::vector<Case> cases {
        { "missing", std::nullopt, false },
        { "empty", juce::MemoryBlock(), false },
        { "not XML", juce::MemoryBlock("<OneShape><Shape", 16), false },
        { "other root", binary_xml(juce::XmlElement("Preset")), false },
        { "a million segments promised", shape_file([](juce::XmlElement& s) { s.setAttribute("nos", 1000000); }),
          false },
        { "larger than any shape file", oversized, false },
        { "not a number", shape_file([](juce::XmlElement& s) { s.getChildElement(0)->setAttribute("b", "nan"); }),
          true },
    };
    for (const auto& c : cases)
    {
        // A fresh window per case, so the undo count and the shape do not carry over from the case
        // before.
        WindowFixture f;
        auto& view = *f.window.curve_view;
        // The clipboard file is shared by all the cases. Without this, "missing" would find
        // whatever the last test left there.
        clip.deleteFile();
        if (c.bytes)
            write_bytes(clip, *c.bytes);
        const auto before = segments_of(*CurveViewAccess::edited(view));
        f.window.handleCommandMessage(GuiCommand::paste_shape);
        f.run();
        const auto posts = f.engine();
        if (!c.taken)
        {
            EXPECT_EQ(segments_of(view.edited_shape()), before) << c.name;
            EXPECT_EQ(view.shape_history().undo_count(), 0u) << c.name;
            EXPECT_TRUE(posts.empty()) << c.name;
            continue;
        }
        EXPECT_NE(load_file(clip), nullptr) << c.name;
        EXPECT_EQ(view.shape_history().undo_count(), 1u) << c.name;
        EXPECT_TRUE(shape_test::is_valid_shape(view.edited_shape())) << c.name;
        // Every coordinate and control value is checked, since a NaN let through in one of them
        // would spread to the evaluated curve.
        for (const auto& s : segments_of(*CurveViewAccess::edited(view)))
            for (const float v : { s.x0, s.y0, s.c1, s.c2, s.x1, s.y1 })
                EXPECT_TRUE(std::isfinite(v)) << c.name;
        // One clear_multi_undo for the snapshot and one commit, as with any successful paste.
        EXPECT_EQ(posts.size(), 2u) << c.name;
    }
    // Later tests use the same clipboard path and should not meet the spoiled file.
    clip.deleteFile();
}

// Covers a failed save, the save of the shape on show and two whole morphs in a row, all in one
// folder that starts empty.
TEST(ShapeWindowCommands, SavesWriteWholeTimedGroupsInTheKindsFolder)
{
    WindowFixture f;
    juce::String path;
    _get_path_TORV_SHAPES_of_mode(path, f.sg->data->SG_MODE);
    const juce::File folder(path);
    // The group counts below assume an empty folder, so files of earlier runs have to go.
    folder.deleteRecursively();
    folder.createDirectory();
    // Groups the files by the name before the last underscore, so "Curve T_0.xml" becomes part
    // "0.xml" of "Curve T". It has to be the last one, as the time text contains underscores too.
    auto stems = [&folder]
    {
        std::map<juce::String, std::vector<juce::String>> groups;
        for (const auto& file : folder.findChildFiles(juce::File::findFiles, false, "*"))
        {
            const auto name = file.getFileName();
            groups[name.upToLastOccurrenceOf("_", false, false)].push_back(
                name.fromLastOccurrenceOf("_", false, false));
        }
        // A directory listing comes in no fixed order, so the parts are sorted before they are
        // compared.
        for (auto& [stem, parts] : groups)
            std::sort(parts.begin(), parts.end());
        return groups;
    };
    // Compares with the generator's own shape k and not with the curve in the view, which is a
    // different polyline in this fixture.
    auto same_as_shape = [&](const juce::File& file, int k)
    {
        auto read = load_file(file);
        return read != nullptr && segments_of(*read) == segments_of(*(*f.sg->SG_LFO_SHAPE)[static_cast<size_t>(k)]);
    };

    // A failed write leaves nothing and keeps the browser's list.
    f.window.browser_needs_loading = 0;
    {
        // Writes fail until the end of this block, so both kinds of save are tried under it.
        tessmar_test::ScopedWritesFail fail;
        f.window.handleCommandMessage(GuiCommand::save_morph);
        f.window.handleCommandMessage(GuiCommand::save_shape);
    }
    EXPECT_TRUE(stems().empty());
    EXPECT_EQ(f.window.browser_needs_loading, 0);

    // The shape on show, as part 0.
    f.sg->data->SGC_GUI_CURRENT_IN[SGC_MORPH] = 1.0f;
    f.window.handleCommandMessage(GuiCommand::save_shape);
    auto groups = stems();
    ASSERT_EQ(groups.size(), 1u);
    const auto single = groups.begin()->first;
    EXPECT_TRUE(single.startsWith("Curve ")) << single;
    // A colon cannot be used in a Windows file name.
    EXPECT_FALSE(single.containsChar(':'));
    EXPECT_EQ(groups.begin()->second, std::vector<juce::String> { "0.xml" });
    // The part number is 0 because the group has one member, but the content is shape 3, the one
    // on show at morph 1.0.
    EXPECT_TRUE(same_as_shape(folder.getChildFile(single + "_0.xml"), 3));
    EXPECT_EQ(f.window.browser_needs_loading, 1);

    // Two morphs at once: two whole groups, none mixed with the other or with the single shape.
    f.window.handleCommandMessage(GuiCommand::save_morph);
    // Two saves this close together can share the same time text, so the second needs a name of
    // its own or the groups would mix.
    f.window.handleCommandMessage(GuiCommand::save_morph);
    groups = stems();
    // The single shape's group plus one group for each morph.
    ASSERT_EQ(groups.size(), 3u);
    for (const auto& [stem, parts] : groups)
    {
        if (stem == single)
            continue;
        EXPECT_EQ(parts, (std::vector<juce::String> { "0.xml", "1.xml", "2.xml", "3.xml" })) << stem;
        for (int k = 0; k < 4; ++k)
            EXPECT_TRUE(same_as_shape(folder.getChildFile(stem + "_" + juce::String(k) + ".xml"), k)) << stem;
    }
    folder.deleteRecursively();
}

TEST(ShapeWindowCommands, SaveNamesNeverReuseAGroup)
{
    const auto folder = juce::File(tessmar_test::fresh_home()).getChildFile("save_names");
    folder.deleteRecursively();
    folder.createDirectory();
    // JUCE counts months from 0, so 11 is December. The hour 15 is written on the 12-hour clock,
    // hence "3_04_05".
    const auto t = tessmar::editor::save_time_text(juce::Time(2026, 11, 15, 15, 4, 5));
    EXPECT_FALSE(t.containsAnyOf(":/\\")) << t;
    EXPECT_TRUE(t.contains("3_04_05")) << t;
    EXPECT_EQ(tessmar::editor::free_save_stem(folder, "T"), "Curve T");
    // An empty file is enough, as it is the name that marks the stem as taken.
    folder.getChildFile("Curve T_0.xml").create();
    EXPECT_EQ(tessmar::editor::free_save_stem(folder, "T"), "Curve T (2)");
    // Part 3 without a part 0 also occupies the stem, so a leftover of any part keeps the name
    // from being reused.
    folder.getChildFile("Curve T (2)_3.xml").create();
    EXPECT_EQ(tessmar::editor::free_save_stem(folder, "T"), "Curve T (3)");
    folder.deleteRecursively();
}

// With Shift, each of the four shapes goes out as a replace_shape whose content has been through a
// file. That file must not be the clipboard and must not remain.
TEST(ShapeWindowCommands, ShiftOptimiseSendsEveryShapeThroughAPrivateFile)
{
    WindowFixture f;
    // An unmistakable value that must turn up in f of every replace_shape post.
    f.sg->data->SG_GRID_X = 100000;
    const auto clip = tessmar::editor::clipboard_file();
    const auto folder = shapes_folder();
    // Makes sure there is a clipboard file whose bytes can be compared afterwards.
    f.window.handleCommandMessage(GuiCommand::copy_shape);
    juce::MemoryBlock clip_before;
    ASSERT_TRUE(clip.loadFileAsData(clip_before));
    // Listed after the copy, so the clipboard itself is in both listings, and before
    // "expected.xml" is used.
    const auto files_before = files_below(folder);

    // What a save and a read give for each shape.
    std::vector<Segments> expected;
    for (int k = 0; k < 4; ++k)
    {
        // The expected segments take the same way through a file, because the comparison is exact
        // and writing numbers as text may round them.
        auto path = folder.getChildFile("expected.xml").getFullPathName();
        ASSERT_TRUE(f.sg->Save_Shape_to_Path(path, k));
        auto read = load_file(juce::File(path));
        ASSERT_NE(read, nullptr);
        expected.push_back(segments_of(*read));
        juce::File(path).deleteFile();
    }

    // This handler is given Shift through JUCE's global modifiers and not through GuiClock, so the
    // old value has to be put back afterwards.
    const auto saved = juce::ModifierKeys::currentModifiers;
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys(juce::ModifierKeys::shiftModifier);
    f.window.handleCommandMessage(GuiCommand::optimise_morphs);
    {
        tessmar_test::ScopedWritesFail fail;
        // A second run with failing writes. Were it to send anything, the list below would hold
        // more than four posts.
        f.window.handleCommandMessage(GuiCommand::optimise_morphs); // nothing can be written: nothing is sent
    }
    juce::ModifierKeys::currentModifiers = saved;

    std::vector<KALP_SHAPE_Store*> stores;
    std::vector<Post> sent;
    for (int k = 0; k < 4; ++k)
        sent.push_back(post(PostCode::replace_shape, k, 100000));
    EXPECT_EQ(drain(f.window, &stores), sent);
    ASSERT_EQ(stores.size(), 4u);
    for (size_t k = 0; k < 4; ++k)
    {
        EXPECT_EQ(segments_of(*stores[k]), expected[k]) << k;
        delete stores[k];
    }
    juce::MemoryBlock clip_after;
    ASSERT_TRUE(clip.loadFileAsData(clip_after));
    EXPECT_EQ(clip_after, clip_before);
    // Any working file left behind, hidden or not, would make the listings differ.
    EXPECT_EQ(files_below(folder), files_before);

    // Without Shift the engine optimises.
    f.window.handleCommandMessage(GuiCommand::optimise_morphs);
    EXPECT_EQ(drain(f.window), (std::vector<Post> { post(PostCode::optimise_morphs, 0) }));
}

TEST(ShapeWindowCommands, PointerOverButtonsPencilDataAndBrowserReload)
{
    WindowFixture f;
    auto& view = *f.window.curve_view;
    struct Case
    {
        KALP_SG_EDITOR_CURVE_VIEW::Tool tool;
        int id;
        bool flag;
    };
    for (const auto& c : std::vector<Case> { { KALP_SG_EDITOR_CURVE_VIEW::Tool::point, 5025, true },
                                             { KALP_SG_EDITOR_CURVE_VIEW::Tool::block, 5026, true },
                                             { KALP_SG_EDITOR_CURVE_VIEW::Tool::line_pencil, 5025, false },
                                             { KALP_SG_EDITOR_CURVE_VIEW::Tool::point, 5027, false } })
    {
        CurveViewAccess::tools(view).choose(c.tool);
        // Starts from the opposite of the expected value, so the check fails if the command does
        // nothing.
        CurveViewAccess::overlay(view).pointer_over_operation = !c.flag;
        f.window.handleCommandMessage(c.id);
        EXPECT_EQ(CurveViewAccess::overlay(view).pointer_over_operation, c.flag)
            << static_cast<int>(c.tool) << " " << c.id;
    }
    f.window.handleCommandMessage(GuiCommand::drawing_fade);
    EXPECT_EQ(CurveViewAccess::overlay(view).operation_fade, 1.0f);

    // The curve view takes its own copy of the panel's pencil settings.
    auto& panel = *f.window.tool_panel;
    // Put to the opposite first, so that the command is what turns it on.
    ToolPanelAccess::pencil(panel)->peak_on_grid = false;
    panel.handleCommandMessage(GuiCommand::pencil_peak_on_grid);
    EXPECT_TRUE(ToolPanelAccess::pencil(panel)->peak_on_grid);
    // The panel's change reaches the curve view when the queue runs, and nothing of it may travel
    // on to the frame.
    EXPECT_EQ(f.run(), Ids {});
    EXPECT_TRUE(CurveViewAccess::pencil_settings(view).peak_on_grid);
    EXPECT_NE(&CurveViewAccess::pencil_settings(view), ToolPanelAccess::pencil(panel));
    // The template shape is held by pointer, so a plain copy of the settings would share it and
    // changes in one would show in the other. The addresses must differ while the segments are
    // equal.
    EXPECT_NE(CurveViewAccess::pencil_settings(view).template_shape.get(),
              ToolPanelAccess::pencil(panel)->template_shape.get());
    EXPECT_EQ(segments_of(*CurveViewAccess::pencil_settings(view).template_shape),
              segments_of(*ToolPanelAccess::pencil(panel)->template_shape));
    panel.handleCommandMessage(GuiCommand::pencil_peak_free);
    f.run();
    EXPECT_FALSE(CurveViewAccess::pencil_settings(view).peak_on_grid);

    f.window.browser_needs_loading = 1;
    // With the reload mark set as after a save, the window handles the command itself and passes
    // nothing to the frame.
    f.window.handleCommandMessage(GuiCommand::shape_files_changed);
    EXPECT_EQ(f.run(), Ids {});
}

// The value, the legend click and the release of one slot each give a post of their own, with the
// slot in e.
TEST(ToolPanelCommands, MorphKnobPosts)
{
    PanelFixture f;
    auto& panel = f.panel;
    auto& legend = *ToolPanelAccess::knobs(panel)[SGC_MORPH];
    // 0.625 is exact in binary, so it survives the way into the post and compares equal.
    legend.value = 0.625f;
    // Sent as the 1 in f of connect_modulator.
    legend.toggled = 1;
    panel.handleCommandMessage(GuiCommand::knob_value_first + 4);
    panel.handleCommandMessage(GuiCommand::legend_click_first + 4);
    panel.handleCommandMessage(GuiCommand::knob_release_first + 4);
    EXPECT_EQ(drain(panel), (std::vector<Post> { post(PostCode::set_input_knob, 4, 0, 0.625f),
                                                 post(PostCode::connect_modulator, 4, 1),
                                                 post(PostCode::release_input_knob, 4, 0, 0.625f) }));
    // Other slots' legends post nothing here.
    panel.handleCommandMessage(GuiCommand::knob_value_first + 3);
    // Slots 3 and 5 lie on either side of the one that posts, which would show an offset that is
    // wrong by one.
    panel.handleCommandMessage(GuiCommand::legend_click_first + 5);
    EXPECT_TRUE(drain(panel).empty());
}

namespace
{
// Searches from the last desktop component, the frontmost, to the first. JUCE names its popup
// windows "menu", and one that is already hidden does not count.
juce::Component* top_menu_window()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* c = desktop.getComponent(i); c != nullptr && c->getName() == "menu" && c->isShowing())
            return c;
    return nullptr;
}

// Picks the item of that text in the open menu as a screen reader does.
bool pick_menu_item(const juce::String& text)
{
    // The menu opens asynchronously, so messages are pumped until it appears or two seconds have
    // passed.
    if (!tessmar_test::pump_until_true([] { return top_menu_window() != nullptr; }, 2000))
        return false;
    juce::Component* item = nullptr;
    // A std::function, because the lambda calls itself for the children of each component.
    std::function<void(juce::Component&)> find = [&](juce::Component& c)
    {
        for (auto* child : c.getChildren())
        {
            // Matches on role and full title, so the text must be exactly the item's, dots
            // included.
            if (auto* h = child->getAccessibilityHandler();
                h != nullptr && h->getRole() == juce::AccessibilityRole::menuItem && h->getTitle() == text)
                item = child;
            find(*child);
        }
    };
    find(*top_menu_window());
    // Pressing through the accessibility action needs no mouse position. False comes back both
    // when the item is not found and when it offers no press.
    if (item == nullptr || !item->getAccessibilityHandler()->getActions().invoke(juce::AccessibilityActionType::press))
        return false;
    // Waits for the menu to close, so that the next search cannot find this one again.
    return tessmar_test::pump_until_true([] { return top_menu_window() == nullptr; }, 2000);
}

// A tool panel of four shapes, with a window of the process holding the focus as the editor's
// does (a menu closes while none has it).
struct DeleteMenuRig : PanelFixture
{
    DeleteMenuRig()
    {
        focus.setBounds(0, 0, 100, 100);
        focus.setWantsKeyboardFocus(true);
        focus.addToDesktop(0);
        focus.setVisible(true);
        focus.grabKeyboardFocus();
    }
    // Runs while the panel in the base class still exists, so callbacks set off here meet a live
    // panel. Menus are dismissed, each open box is answered with 0, and the queue is then emptied.
    ~DeleteMenuRig()
    {
        juce::PopupMenu::dismissAllActiveMenus();
        while (tessmar::gui::AsyncBoxes::answer(0))
            tessmar_test::deliver_posts();
        tessmar_test::deliver_posts();
    }
    juce::Component focus;
};

using Deletion = KALP_SG_EDITOR_TOOLS::Deletion;
} // namespace

TEST(ToolPanelCommands, DeleteMenuItemsAndTheirDeletions)
{
    // Items enabled by position.
    struct Items
    {
        // Here i is the tile's position and c the number of shapes. The first of four has nothing
        // before it and the last nothing after it, so those items are greyed out.
        int i, c;
        std::vector<bool> enabled;
    };
    for (const auto& row : std::vector<Items> {
             { 0, 4, { false, true, true } }, { 2, 4, { true, true, true } }, { 3, 4, { true, true, false } } })
    {
        juce::PopupMenu menu;
        KALP_SG_EDITOR_TOOLS::build_delete_menu(menu, row.i, row.c);
        std::vector<bool> enabled;
        std::vector<juce::String> texts;
        // Separators are skipped, so the lists hold just the three items that can be chosen.
        for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
            if (!it.getItem().isSeparator)
            {
                enabled.push_back(it.getItem().isEnabled);
                texts.push_back(it.getItem().text);
            }
        EXPECT_EQ(enabled, row.enabled) << row.i;
        EXPECT_EQ(texts,
                  (std::vector<juce::String> { "Delete Before...", "Delete Other shapes...", "Delete After..." }));
    }
    struct Case
    {
        // Item 1 deletes before, 2 the others and 3 after, while 0 is what JUCE returns for a
        // dismissed menu.
        int item, i, c;
        std::vector<Deletion> deletions;
    };
    // Each deletion is a shape and a snapshot mark, and only the first of a list takes the
    // snapshot. Later shapes move down after each deletion: keeping shape 1 of four deletes index
    // 2 twice, then index 0.
    for (const auto& row : std::vector<Case> {
             { 1, 2, 4, { { 0, 1 }, { 0, 0 } } },
             // The last of four: the first post finds no shape 4 and only takes the snapshot.
             { 2, 3, 4, { { 4, 1 }, { 0, 0 }, { 0, 0 }, { 0, 0 } } },
             { 2, 1, 4, { { 2, 1 }, { 2, 0 }, { 2, 0 }, { 0, 0 } } },
             { 3, 1, 4, { { 2, 1 }, { 2, 0 }, { 2, 0 } } },
             { 0, 1, 4, {} },
         })
        EXPECT_EQ(KALP_SG_EDITOR_TOOLS::deletions_for(row.item, row.i, row.c), row.deletions)
            << row.item << " " << row.i;
}

TEST(ToolPanelCommands, DeleteMenuAsksThenDeletes)
{
    using tessmar::gui::AsyncBoxes;
    DeleteMenuRig rig;
    auto& panel = rig.panel;
    // Turns pairs of shape and snapshot mark into delete_shape posts, with the shape in e and the
    // mark in f.
    auto deletes = [](std::vector<std::pair<int, int>> list)
    {
        std::vector<Post> out;
        for (const auto& [shape, snapshot] : list)
            out.push_back(post(PostCode::delete_shape, shape, snapshot));
        return out;
    };

    // No tile hit: nothing at all.
    for (const int hit : { -1, 4, 99 })
    {
        panel.strip().selected_index = hit;
        panel.handleCommandMessage(GuiCommand::strip_select_right);
        // Gives a menu that should not open the time to do so, since it would appear
        // asynchronously.
        tessmar_test::pump_for(20);
        EXPECT_EQ(top_menu_window(), nullptr) << hit;
        EXPECT_TRUE(drain(panel).empty()) << hit;
    }

    struct Case
    {
        int hit;
        const char* item;
        bool ok;
        juce::String title, text;
        std::vector<Post> posts;
    };
    const std::vector<Case> cases {
        { 2, "Delete Before...", true, "Delete Before this shape ?",
          "The 2 shapes before this one will be deleted.\n\n Press OK to proceed.", deletes({ { 0, 1 }, { 0, 0 } }) },
        { 3, "Delete Other shapes...", true, "Delete Other shapes ?",
          "The 3 other shapes will be deleted.\n\nPress OK to proceed.",
          deletes({ { 4, 1 }, { 0, 0 }, { 0, 0 }, { 0, 0 } }) },
        { 1, "Delete After...", true, "Delete After this shape ?",
          "The 2 shapes after this one will be deleted.\n\n Press OK to proceed.",
          deletes({ { 2, 1 }, { 2, 0 }, { 2, 0 } }) },
        { 1,
          "Delete After...",
          false,
          "Delete After this shape ?",
          "The 2 shapes after this one will be deleted.\n\n Press OK to proceed.",
          {} },
    };
    for (const auto& c : cases)
    {
        panel.strip().selected_index = c.hit;
        panel.handleCommandMessage(GuiCommand::strip_select_right);
        // The tile is selected at once.
        EXPECT_EQ(drain(panel), (std::vector<Post> { post(PostCode::select_shape, c.hit) })) << c.item;
        ASSERT_TRUE(pick_menu_item(c.item)) << c.item;
        // The box follows the choice through the message queue and is not there as soon as the
        // menu closes.
        ASSERT_TRUE(tessmar_test::pump_until_true([] { return AsyncBoxes::showing() != nullptr; })) << c.item;
        const auto asked = AsyncBoxes::showing_options();
        EXPECT_EQ(asked.getTitle(), c.title);
        EXPECT_EQ(asked.getMessage(), c.text);
        EXPECT_EQ(asked.getIconType(), juce::MessageBoxIconType::NoIcon);
        // Choosing the item must not delete anything yet; the posts wait for the answer.
        EXPECT_TRUE(drain(panel).empty()) << c.item;
        AsyncBoxes::answer(c.ok ? 1 : 0);
        tessmar_test::deliver_posts();
        EXPECT_EQ(drain(panel), c.posts) << c.item << " " << c.ok;
    }

    // A strip rebuilt while the menu or the box is open voids the choice.
    panel.strip().selected_index = 2;
    panel.handleCommandMessage(GuiCommand::strip_select_right);
    drain(panel);
    ASSERT_TRUE(tessmar_test::pump_until_true([] { return top_menu_window() != nullptr; }));
    // Even the same generator counts as a rebuild, because the tile index that the menu was opened
    // for may no longer mean the same shape.
    panel.update_SG_Current(rig.sg.get());
    ASSERT_TRUE(pick_menu_item("Delete Before..."));
    tessmar_test::pump_for(30);
    EXPECT_EQ(AsyncBoxes::showing(), nullptr);

    panel.strip().selected_index = 2;
    panel.handleCommandMessage(GuiCommand::strip_select_right);
    ASSERT_TRUE(pick_menu_item("Delete Before..."));
    ASSERT_TRUE(tessmar_test::pump_until_true([] { return AsyncBoxes::showing() != nullptr; }));
    // The same rebuild one step later, with the box already open. Its OK must then have no effect.
    panel.update_SG_Current(rig.sg.get());
    AsyncBoxes::answer(1);
    tessmar_test::deliver_posts();
    auto posts = drain(panel);
    // Counts delete posts alone, so other posts such as the tile selection do not disturb the
    // check.
    EXPECT_EQ(std::count_if(posts.begin(), posts.end(), [](const Post& p) { return p.code == PostCode::delete_shape; }),
              0);

    // One shape: selected, no menu.
    auto one = generator(1);
    panel.update_SG_Current(one.get());
    panel.strip().selected_index = 0;
    panel.handleCommandMessage(GuiCommand::strip_select_right);
    tessmar_test::pump_for(30);
    EXPECT_EQ(top_menu_window(), nullptr);
    EXPECT_EQ(drain(panel), (std::vector<Post> { post(PostCode::select_shape, 0) }));
    // `one` is destroyed before the rig, so the panel has to be pointed back at the rig's
    // generator first.
    panel.update_SG_Current(rig.sg.get());
}

TEST(CurveViewStartMenu, RightReleaseOnTheMarkerOpensItsMenu)
{
    // A menu closes while no window of the process has the focus, so this one holds it for the
    // whole test.
    juce::Component focus;
    focus.setBounds(0, 0, 100, 100);
    focus.setWantsKeyboardFocus(true);
    focus.addToDesktop(0);
    focus.setVisible(true);
    focus.grabKeyboardFocus();
    WindowFixture f;
    // The frame goes on the desktop, so the view is really on screen when its menu opens.
    f.frame.addToDesktop(0);
    f.frame.setVisible(true);
    auto& view = *f.window.curve_view;
    CurveViewAccess::tools(view).choose(KALP_SG_EDITOR_CURVE_VIEW::Tool::block);
    CurveViewAccess::tools(view).set_block_mode(true);
    CurveViewAccess::edited(view)->ST = 0.25f;
    // The value at the start marker, which must sit at x = 0 once the curve has been rolled.
    const float at_1 = f.value_at(0.25f);
    const juce::ModifierKeys right(juce::ModifierKeys::rightButtonModifier);
    // Halfway between the top edge of the view and the top of the drawn curve area, above the
    // marker's x.
    const float x = view.zoom_x(0.25f), y = view.zoom_window().draw_y0() * 0.5f;
    const auto right_click = [&]
    {
        view.mouseDown(tessmar_test::mouse_at(view, x, y, right));
        view.mouseUp(tessmar_test::mouse_at(view, x, y, right));
    };

    // Dismissed: nothing changes and no tool switch is asked for.
    right_click();
    ASSERT_TRUE(tessmar_test::pump_until_true([] { return top_menu_window() != nullptr; }, 2000));
    // Closing the menu without a choice must leave the start, and with it the curve's tool, as
    // they were.
    juce::PopupMenu::dismissAllActiveMenus();
    ASSERT_TRUE(tessmar_test::pump_until_true([] { return top_menu_window() == nullptr; }, 2000));
    EXPECT_EQ(view.edited_shape().ST, 0.25f);
    EXPECT_EQ(view.tool(), KALP_SG_EDITOR_CURVE_VIEW::Tool::block);

    // "Reset Start With Curve": the curve rolls with the start, after an undo snapshot.
    right_click();
    // Read with the menu already open, so the extra entry counted below belongs to the choice and
    // not to the click.
    const auto undo = view.shape_history().undo_count();
    ASSERT_TRUE(pick_menu_item("Reset Start With Curve"));
    tessmar_test::deliver_posts();
    EXPECT_EQ(view.edited_shape().ST, 0.0f);
    // The tolerance is wider than elsewhere because rolling rebuilds the curve around the new
    // start.
    EXPECT_NEAR(f.value_at(0.0f), at_1, 0.02f);
    EXPECT_EQ(view.shape_history().undo_count(), undo + 1);
    EXPECT_EQ(view.tool(), KALP_SG_EDITOR_CURVE_VIEW::Tool::block);
    drain(f.window);
}

// Shows that each button id is wired to its operation number by comparing the result with a direct
// run on an equal curve.
TEST(ShapeWindowCommands, OperationButtonsRunTheirOperationNumbers)
{
    // Each id against the operation run directly on an equal shape; the random ones (8..11) draw from
    // generators and are left out.
    struct Case
    {
        int id, op;
    };
    for (const auto& c : std::vector<Case> { { 5033, 1 },
                                             { 5034, 2 },
                                             { 5035, 3 },
                                             { 5036, 4 },
                                             { 5037, 5 },
                                             { 5038, 6 },
                                             { 5039, 7 },
                                             { 5054, 12 },
                                             { 5055, 13 },
                                             { 5042, 14 },
                                             { 5043, 15 } })
    {
        WindowFixture through_window;
        through_window.window.handleCommandMessage(c.id);
        // A second fixture, built alike, so both runs start from the same polyline.
        WindowFixture direct;
        auto& view = *direct.window.curve_view;
        // SMOOTH and SIMPLIFY count their first press.
        CurveViewAccess::repeat(view).counter =
            c.id == GuiCommand::op_smooth || c.id == GuiCommand::op_simplify ? 0 : -1;
        // Called directly, this skips the command handler that does the counting, so the counter
        // had to be set by hand to what a first press leaves.
        view.run_operation(c.op);
        EXPECT_EQ(segments_of(through_window.window.curve_view->edited_shape()), segments_of(view.edited_shape()))
            << c.id;
        EXPECT_EQ(through_window.window.curve_view->shape_history().undo_count(), 1u) << c.id;
    }
}
