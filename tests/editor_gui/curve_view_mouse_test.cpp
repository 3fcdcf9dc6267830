// The curve view's pointer handling with synthesised mouse events under a recording parent and a
// hand clock: hover codes and cursors, block zones, presses, releases and double-clicks on fixture
// shapes, the start marker's menu, the zoom bar's drags and the wheel.
#include "curve_view_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include "curve_view_access.h"

namespace
{

using curve_view_fixture::Ids;
using Window = std::array<float, 2>;
using Points = std::vector<std::pair<float, float>>;
using View = KALP_SG_EDITOR_CURVE_VIEW;
using Zone = View::BlockZone;
using Help = View::Help;

const Points five_points { { 0.0f, 0.2f }, { 0.25f, 0.8f }, { 0.5f, 0.3f }, { 0.75f, 0.6f }, { 1.0f, 0.4f } };

int count(const Ids& ids, int id)
{
    return static_cast<int>(std::count(ids.begin(), ids.end(), id));
}

// A 1000 x 600 view bound to a one-shape generator under a visible recording parent; its timer is
// stopped and the tests tick it by hand. Positions are given in curve units (x, value).
struct MouseFixture : curve_view_fixture::ViewFixture
{
    explicit MouseFixture(const Points& points = five_points)
        : ViewFixture(1000, 600, curve_view_fixture::store_through(points))
    {
        posted();
    }

    static juce::ModifierKeys button(bool right)
    {
        return juce::ModifierKeys(right ? juce::ModifierKeys::rightButtonModifier
                                        : juce::ModifierKeys::leftButtonModifier);
    }

    void move_px(juce::Point<float> p, juce::ModifierKeys mods = {}) { view->mouseMove(event(p, mods)); }
    void move(float x, float v, juce::ModifierKeys mods = {}) { move_px(at(x, v), mods); }
    void press_px(juce::Point<float> p, bool right = false)
    {
        down = p;
        view->mouseDown(event(p, button(right)));
    }
    void press(float x, float v, bool right = false) { press_px(at(x, v), right); }
    void drag_px(juce::Point<float> p) { view->mouseDrag(event(p, button(false), 1, true)); }
    void release_px(juce::Point<float> p, bool right = false, bool dragged = false)
    {
        view->mouseUp(event(p, button(right), 1, dragged));
    }
    // A press and a release without movement.
    void click(float x, float v, bool right = false)
    {
        press(x, v, right);
        release_px(at(x, v), right);
    }
    // Two clicks and the double-click JUCE sends after the second release.
    void double_click(float x, float v, bool right = false)
    {
        click(x, v, right);
        click(x, v, right);
        view->mouseDoubleClick(event(at(x, v), button(right), 2));
    }
    void wheel(float x, float v, float dy, juce::ModifierKeys mods = {}, float dx = 0.0f)
    {
        juce::MouseWheelDetails w {};
        w.deltaX = dx;
        w.deltaY = dy;
        view->mouseWheelMove(event(at(x, v), mods), w);
    }

    KALP_SHAPE& shape() { return *CurveViewAccess::edited(*view); }
    int points() { return shape().get_segment_count() + 1; }
    int selected_points()
    {
        int n = 0;
        for (const auto& s : shape().segments)
            n += static_cast<int>(s->selected_start);
        return n + static_cast<int>(shape().segments.back()->selected_end);
    }
    void select_point(int i) { shape().segments[static_cast<size_t>(i)]->selected_start = true; }
    void use_block_tool()
    {
        CurveViewAccess::tools(*view).choose(View::Tool::block);
        CurveViewAccess::tools(*view).set_block_mode(true);
    }
};

// ---- hover ----------------------------------------------------------------------------------------

TEST(CurveViewHover, CodesCursorsAndPostsOnlyOnChange)
{
    struct Case
    {
        const char* name;
        std::function<void(MouseFixture&)> setup;
        float x, v;
        Help code;
    };
    const std::vector<Case> cases {
        { "unselected point", {}, 0.25f, 0.8f, Help::drag_points },
        { "selected point", [](MouseFixture& f) { f.select_point(1); }, 0.25f, 0.8f, Help::drag_selection },
        { "pencil",
          [](MouseFixture& f) {
              CurveViewAccess::pencil(*f.view).armed = true,
              CurveViewAccess::tools(*f.view).choose(View::Tool::line_pencil);
          },
          0.4f, 0.9f, Help::draw },
        { "line", {}, 0.3f, 0.705f, Help::add_point },
        { "nothing", {}, 0.4f, 0.95f, Help::select_points },
        { "handle", {}, 0.375f, 0.55f, Help::drag_handle },
        { "block, no block", [](MouseFixture& f) { f.use_block_tool(); }, 0.4f, 0.95f, Help::select_block },
        { "block, selected point inside",
          [](MouseFixture& f)
          {
              f.use_block_tool();
              CurveViewAccess::block(*f.view).range = { 0.2f, 0.6f };
              f.select_point(2);
          },
          0.5f, 0.3f, Help::global_move },
        { "last point", {}, 1.0f, 0.4f, Help::drag_points },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        MouseFixture f;
        if (c.setup)
            c.setup(f);
        f.move(c.x, c.v);
        EXPECT_EQ(f.view->hover_code(), c.code);
        EXPECT_EQ(count(f.posted(), 5104), 1);
        // Moving on inside the same place posts nothing more.
        f.move(c.x + 0.0005f, c.v);
        EXPECT_EQ(f.view->hover_code(), c.code);
        EXPECT_EQ(count(f.posted(), 5104), 0);
    }

    // The cursor follows the line outside block mode, and the hovered point is remembered.
    MouseFixture f;
    f.move(0.3f, 0.705f);
    EXPECT_EQ(f.view->getMouseCursor(), juce::MouseCursor(juce::MouseCursor::CrosshairCursor));
    f.move(0.5f, 0.3f);
    EXPECT_EQ(f.view->getMouseCursor(), juce::MouseCursor(juce::MouseCursor::NormalCursor));
    EXPECT_EQ(CurveViewAccess::selection(*f.view).hover_start[0], 2);
    EXPECT_TRUE(CurveViewAccess::pointer(*f.view).vertical_guide);
    f.move(0.4f, 0.95f);
    EXPECT_EQ(CurveViewAccess::selection(*f.view).hover_start[0], -1);
    EXPECT_FALSE(CurveViewAccess::pointer(*f.view).vertical_guide);
}

TEST(CurveViewHover, DragStepsPostTheirCodes)
{
    // A point drag: 2.
    MouseFixture f;
    f.press(0.5f, 0.3f);
    f.posted();
    const auto p = f.at(0.5f, 0.3f);
    f.drag_px(p + juce::Point<float>(20.0f, 0.0f));
    EXPECT_EQ(f.view->hover_code(), Help::grid_snap);
    const Ids ids = f.posted();
    EXPECT_EQ(count(ids, 5104), 1);
    EXPECT_EQ(count(ids, 5005), 1);
    EXPECT_TRUE(CurveViewAccess::pointer(*f.view).drag_step);
    f.release_px(p + juce::Point<float>(20.0f, 0.0f), false, true);
    EXPECT_FALSE(CurveViewAccess::pointer(*f.view).drag_step);
    EXPECT_EQ(count(f.posted(), 5103), 1);

    // The block-wide move: 9 until its direction is chosen, then 11 across or 10 up and down.
    for (const auto& [move, code] : std::vector<std::pair<juce::Point<float>, Help>> {
             { { 40.0f, 0.0f }, Help::horizontal_move }, { { 0.0f, 40.0f }, Help::vertical_move } })
    {
        MouseFixture g;
        g.use_block_tool();
        CurveViewAccess::block(*g.view).range = { 0.3f, 0.7f };
        g.select_point(2);
        g.press(0.5f, 0.3f);
        const auto q = g.at(0.5f, 0.3f);
        g.drag_px(q + juce::Point<float>(1.0f, 1.0f));
        EXPECT_EQ(g.view->hover_code(), Help::choose_move_mode);
        g.drag_px(q + move);
        g.drag_px(q + move * 1.5f);
        EXPECT_EQ(g.view->hover_code(), code);
    }
}

TEST(CurveViewHover, ZoomButtonCaptionAndZoomBarFlags)
{
    MouseFixture f;
    f.move_px(CurveViewAccess::zoom_bar(*f.view).button().getCentre());
    EXPECT_TRUE(CurveViewAccess::zoom_bar(*f.view).hover().button_lit);
    EXPECT_EQ(f.view->hover_code(), Help::zoom);
    EXPECT_EQ(CurveViewAccess::overlay(*f.view).caption_target, 47);
    EXPECT_EQ(f.posted(), Ids({ 5104 }));
    f.move(0.4f, 0.95f);
    EXPECT_FALSE(CurveViewAccess::zoom_bar(*f.view).hover().button_lit);
    EXPECT_EQ(CurveViewAccess::overlay(*f.view).caption_target, -1);

    // Zoomed in: over the bar beside the thumb, the bar cursor is the curve x there.
    CurveViewAccess::zoom(*f.view).on = true;
    CurveViewAccess::zoom(*f.view).target = CurveViewAccess::zoom(*f.view).current = { 0.6f, 0.7f };
    CurveViewAccess::zoom(*f.view).position = 1.0f;
    f.view->lay_out_zoom_bar(1.0f);
    f.view->update_mapping();
    const auto bar = CurveViewAccess::zoom_bar(*f.view).area();
    f.move_px({ bar.getX() + 0.2f * bar.getWidth(), bar.getCentreY() });
    EXPECT_TRUE(CurveViewAccess::zoom_bar(*f.view).hover().on_bar);
    f.move_px({ bar.getX() + 0.2f * bar.getWidth(), bar.getCentreY() });
    EXPECT_TRUE(CurveViewAccess::zoom_bar(*f.view).hover().beside_thumb);
    EXPECT_NEAR(CurveViewAccess::zoom_bar(*f.view).hover().bar_cursor, 0.2f, 0.01f);
    f.move_px({ bar.getX() + 0.65f * bar.getWidth(), bar.getY() + 0.6f * bar.getHeight() });
    EXPECT_TRUE(CurveViewAccess::zoom_bar(*f.view).hover().on_thumb);
    EXPECT_FALSE(CurveViewAccess::zoom_bar(*f.view).hover().beside_thumb);
    f.view->mouseExit(f.event({ 1.0f, 1.0f }, {}));
    EXPECT_FALSE(CurveViewAccess::zoom_bar(*f.view).hover().on_bar);
    EXPECT_FALSE(CurveViewAccess::zoom_bar(*f.view).hover().beside_thumb);
    EXPECT_TRUE(CurveViewAccess::pointer(*f.view).outside);
}

TEST(CurveViewHover, PencilPreviewCellIsTheGridColumn)
{
    MouseFixture f;
    CurveViewAccess::pencil(*f.view).armed = true;
    CurveViewAccess::tools(*f.view).choose(View::Tool::step_pencil);
    f.move(0.40f, 0.95f);
    EXPECT_FLOAT_EQ(CurveViewAccess::pencil(*f.view).preview_cell[0], 6.0f / 16.0f);
    EXPECT_FLOAT_EQ(CurveViewAccess::pencil(*f.view).preview_cell[1], 7.0f / 16.0f);
    // Over a point the cell stays.
    f.move(0.25f, 0.8f);
    EXPECT_FLOAT_EQ(CurveViewAccess::pencil(*f.view).preview_cell[0], 6.0f / 16.0f);
}

// ---- block zones ------------------------------------------------------------------------------------

TEST(CurveViewBlockZones, ClassificationAndCursors)
{
    struct Case
    {
        float x, y; // y from the top
        Zone zone;
    };
    // Block [0.3, 0.6] (wide: no pad), start offset 0.2.
    const std::vector<Case> wide {
        { 0.21f, -0.1f, Zone::start_marker }, { 0.5f, -0.1f, Zone::outside },      { 0.21f, -0.6f, Zone::outside },
        { 0.5f, 1.1f, Zone::outside },        { -0.01f, 0.5f, Zone::outside },     { 0.27f, 0.05f, Zone::repeat_left },
        { 0.63f, 0.05f, Zone::repeat_right }, { 0.27f, 0.95f, Zone::expand_left }, { 0.63f, 0.95f, Zone::expand_right },
        { 0.31f, 0.5f, Zone::left_edge },     { 0.59f, 0.3f, Zone::right_edge },   { 0.45f, 0.125f, Zone::copy },
        { 0.45f, 0.875f, Zone::move },        { 0.45f, 0.5f, Zone::middle },       { 0.45f, 0.3f, Zone::free },
        { 0.2f, 0.5f, Zone::free },           { 0.7f, 0.5f, Zone::free },
    };
    MouseFixture f;
    f.use_block_tool();
    f.shape().ST = 0.2f;
    CurveViewAccess::block(*f.view).range = { 0.3f, 0.6f };
    for (const auto& c : wide)
        EXPECT_EQ(f.view->block_zone_at(c.x, c.y), c.zone) << c.x << ", " << c.y;

    // A negative start offset shows at offset + 1.
    f.shape().ST = -0.25f;
    EXPECT_EQ(f.view->block_zone_at(0.75f, -0.1f), Zone::start_marker);
    // No block: zone 0 inside the area.
    CurveViewAccess::block(*f.view).range = { 0.0f, 0.0f };
    EXPECT_EQ(f.view->block_zone_at(0.45f, 0.875f), Zone::free);
    // The whole range is no block to move.
    CurveViewAccess::block(*f.view).range = { 0.0f, 1.0f };
    EXPECT_EQ(f.view->block_zone_at(0.45f, 0.875f), Zone::free);

    // A block narrower than 1/14 moves its reselect edges out by the pad.
    CurveViewAccess::block(*f.view).range = { 0.5f, 0.55f };
    EXPECT_EQ(f.view->block_zone_at(0.47f, 0.5f), Zone::left_edge);
    EXPECT_EQ(f.view->block_zone_at(0.58f, 0.5f), Zone::right_edge);
    EXPECT_EQ(f.view->block_zone_at(0.525f, 0.875f), Zone::move);
    CurveViewAccess::block(*f.view).range = { 0.5f, 0.6f };
    EXPECT_EQ(f.view->block_zone_at(0.465f, 0.5f), Zone::free);

    // Fully zoomed in every width scales with the span.
    CurveViewAccess::zoom(*f.view).on = true;
    CurveViewAccess::zoom(*f.view).target = CurveViewAccess::zoom(*f.view).current = { 0.5f, 0.6f };
    CurveViewAccess::zoom(*f.view).position = 1.0f;
    f.view->update_mapping();
    CurveViewAccess::block(*f.view).range = { 0.52f, 0.56f };
    EXPECT_EQ(f.view->block_zone_at(0.5185f, 0.5f), Zone::left_edge);   // |x - start| < 0.003
    EXPECT_EQ(f.view->block_zone_at(0.5150f, 0.5f), Zone::free);        // outside the scaled edge
    EXPECT_EQ(f.view->block_zone_at(0.517f, 0.05f), Zone::repeat_left); // within the scaled repeat width
    EXPECT_EQ(f.view->block_zone_at(0.5f, 0.05f), Zone::free);

    // Each zone's cursor and code through the hover.
    struct Hover
    {
        float x, v; // value, as the pointer sees it
        juce::MouseCursor::StandardCursorType cursor;
        Help code;
    };
    const std::vector<Hover> hovers {
        { 0.45f, 0.7f, juce::MouseCursor::IBeamCursor, Help::select_block },
        { 0.45f, 0.125f, juce::MouseCursor::DraggingHandCursor, Help::move_block },
        { 0.45f, 0.875f, juce::MouseCursor::DraggingHandCursor, Help::copy_block },
        { 0.31f, 0.5f, juce::MouseCursor::LeftRightResizeCursor, Help::reselect_left },
        { 0.27f, 0.95f, juce::MouseCursor::LeftRightResizeCursor, Help::repeat_left },
        { 0.27f, 0.05f, juce::MouseCursor::LeftRightResizeCursor, Help::expand_left },
        { 0.59f, 0.5f, juce::MouseCursor::LeftRightResizeCursor, Help::reselect_right },
        { 0.63f, 0.95f, juce::MouseCursor::LeftRightResizeCursor, Help::repeat_right },
        { 0.63f, 0.05f, juce::MouseCursor::LeftRightResizeCursor, Help::expand_right },
        { 0.21f, 1.05f, juce::MouseCursor::PointingHandCursor, Help::set_start },
        { 0.5f, 1.05f, juce::MouseCursor::NormalCursor, Help::select_points },
    };
    MouseFixture g({ { 0.0f, 0.5f }, { 1.0f, 0.5f } });
    g.use_block_tool();
    g.shape().ST = 0.2f;
    CurveViewAccess::block(*g.view).range = { 0.3f, 0.6f };
    g.view->Generate_Move_All_Select_Grid(false);
    for (const auto& h : hovers)
    {
        g.move(h.x, h.v);
        EXPECT_EQ(g.view->getMouseCursor(), juce::MouseCursor(h.cursor)) << h.x << ", " << h.v;
        EXPECT_EQ(g.view->hover_code(), h.code) << h.x << ", " << h.v;
    }
    // Zone 0 shows the grid position of the snapped pointer; other zones hide it.
    g.posted();
    g.move(0.2f, 0.5f);
    EXPECT_TRUE(CurveViewAccess::pointer(*g.view).line);
    EXPECT_EQ(CurveViewAccess::block(*g.view).zone, Zone::free);
    EXPECT_FLOAT_EQ(CurveViewAccess::pointer(*g.view).position[0], 0.1875f);
    EXPECT_FLOAT_EQ(g.view->drag_distance(), 3.0f);
    EXPECT_EQ(count(g.posted(), 5102), 1);
    g.move(0.2f, 0.5f, juce::ModifierKeys::shiftModifier);
    EXPECT_NEAR(CurveViewAccess::pointer(*g.view).position[0], 0.2f, 0.002f);
    g.move(0.45f, 0.875f);
    EXPECT_FALSE(CurveViewAccess::pointer(*g.view).line);
    EXPECT_EQ(count(g.posted(), 5103), 1);
}

// ---- press, release, double-click ------------------------------------------------------------------

TEST(CurveViewPress, ClicksOnPointsLinesAndSpace)
{
    // A click on an unselected point erases it; UNDO brings it back.
    {
        MouseFixture f;
        f.click(0.5f, 0.3f);
        EXPECT_EQ(f.points(), 4);
        EXPECT_TRUE(CurveViewAccess::point_removed(*f.view));
        const Ids ids = f.posted();
        EXPECT_EQ(count(ids, 5047), 1);
        EXPECT_EQ(count(ids, 5101), 1);
        EXPECT_EQ(ids.back(), 5006);
        EXPECT_TRUE(f.view->undo_edit());
        EXPECT_EQ(f.points(), 5);
        EXPECT_FLOAT_EQ(f.shape().segments[2]->x1, 0.5f);
    }
    // A click on a selected point erases nothing and keeps the selection.
    {
        MouseFixture f;
        f.select_point(2);
        f.click(0.5f, 0.3f);
        EXPECT_EQ(f.points(), 5);
        EXPECT_EQ(f.selected_points(), 1);
    }
    // A press on a line inserts a point there and a release without movement keeps it.
    {
        MouseFixture f;
        const auto repaints = CurveViewAccess::ticks(*f.view).repaints;
        f.press(0.3f, 0.705f);
        EXPECT_EQ(f.points(), 6);
        // The next frame tick shows it.
        f.tick(5);
        EXPECT_GT(CurveViewAccess::ticks(*f.view).repaints, repaints);
        EXPECT_EQ(CurveViewAccess::inserted_point(*f.view), 2);
        EXPECT_TRUE(f.shape().segments[2]->drag_start);
        f.release_px(f.at(0.3f, 0.705f));
        EXPECT_EQ(f.points(), 6);
        EXPECT_NEAR(f.shape().segments[2]->x1, 0.3f, 0.01f);
        EXPECT_NEAR(f.shape().segments[2]->y1, 0.7f, 0.01f);
        EXPECT_EQ(CurveViewAccess::inserted_point(*f.view), -1);
        EXPECT_FALSE(f.shape().segments[2]->drag_start);
    }
    // A press on the last point prepares it, and with it every selected point, for a drag.
    {
        MouseFixture f;
        f.press(1.0f, 0.4f);
        EXPECT_TRUE(f.shape().segments[3]->drag_end);
        EXPECT_FALSE(f.shape().segments[2]->drag_start);
        EXPECT_EQ(CurveViewAccess::selection(*f.view).hover_end[1], 3);
        f.release_px(f.at(1.0f, 0.4f));
        f.select_point(2);
        f.shape().segments[3]->selected_end = true;
        f.press(1.0f, 0.4f);
        EXPECT_TRUE(f.shape().segments[3]->drag_end);
        EXPECT_TRUE(f.shape().segments[2]->drag_start);
        EXPECT_FALSE(f.shape().segments[1]->drag_start);
    }
    // A click on empty space clears the selection; a click on the handle keeps it.
    {
        MouseFixture f;
        f.select_point(1);
        f.click(0.375f, 0.55f);
        EXPECT_EQ(f.selected_points(), 1);
        f.click(0.4f, 0.95f);
        EXPECT_EQ(f.selected_points(), 0);
    }
    // A release sets the repeat counter to 0 (a SMOOTH after it is the second level).
    {
        MouseFixture f;
        CurveViewAccess::repeat(*f.view).counter = -1;
        f.click(0.4f, 0.95f);
        EXPECT_EQ(CurveViewAccess::repeat(*f.view).counter, 0);
    }
    // A right release posts 5001 and edits nothing.
    {
        MouseFixture f;
        f.click(0.4f, 0.95f, true);
        const Ids ids = f.posted();
        EXPECT_EQ(count(ids, 5001), 1);
        EXPECT_EQ(count(ids, 5006), 0);
    }
}

TEST(CurveViewPress, DoubleClicks)
{
    // On empty space: every point and handle selected.
    {
        MouseFixture f;
        f.double_click(0.4f, 0.95f);
        EXPECT_EQ(f.selected_points(), 5);
        EXPECT_TRUE(std::all_of(f.shape().segments.begin(), f.shape().segments.end(),
                                [](const auto& s) { return s->selected_handle; }));
        EXPECT_EQ(f.posted().back(), 5006);
    }
    // Unless its first click erased a point (the same place holds nothing afterwards).
    {
        MouseFixture f({ { 0.0f, 0.2f }, { 0.4f, 0.9f }, { 1.0f, 0.2f } });
        f.double_click(0.4f, 0.9f);
        EXPECT_EQ(f.points(), 2);
        EXPECT_EQ(f.selected_points(), 0);
    }
    // On a selected point: every selected point but the shape's first goes.
    {
        MouseFixture f;
        f.select_point(0);
        f.select_point(1);
        f.select_point(3);
        f.double_click(0.25f, 0.8f);
        EXPECT_EQ(f.points(), 3);
        EXPECT_FLOAT_EQ(f.shape().segments[0]->x1, 0.0f);
        EXPECT_FLOAT_EQ(f.shape().segments[1]->x1, 0.5f);
        EXPECT_EQ(f.selected_points(), 0);
    }
    // On a handle: it and every selected handle straighten.
    {
        MouseFixture f({ { 0.0f, 0.2f }, { 0.5f, 0.8f }, { 1.0f, 0.4f } });
        f.shape().segments[0]->c1 = 0.3f;
        f.shape().segments[0]->c2 = 0.8f;
        f.shape().segments[1]->c1 = 0.2f;
        f.shape().segments[1]->selected_handle = true;
        const auto& s = *f.shape().segments[0];
        const float hx = s.x1 + s.c1 * s.dx, hy = s.y1 + s.c2 * s.dy;
        f.double_click(hx, hy);
        EXPECT_FLOAT_EQ(f.shape().segments[0]->c1, 0.5f);
        EXPECT_FLOAT_EQ(f.shape().segments[0]->c2, 0.5f);
        EXPECT_FLOAT_EQ(f.shape().segments[1]->c1, 0.5f);
    }
    // On the first or last point: the link toggles.
    {
        MouseFixture f;
        f.double_click(0.0f, 0.2f);
        EXPECT_TRUE(f.shape().linked);
        f.double_click(1.0f, 0.4f);
        EXPECT_FALSE(f.shape().linked);
        EXPECT_EQ(f.points(), 5);
    }
    // A right double-click does nothing more than its clicks.
    {
        MouseFixture f;
        f.double_click(0.4f, 0.95f, true);
        EXPECT_EQ(f.selected_points(), 0);
    }
}

TEST(CurveViewPress, BlockTool)
{
    // A click clears the block; a double-click with no block selects 0..1 and its points.
    MouseFixture f;
    f.use_block_tool();
    CurveViewAccess::block(*f.view).range = CurveViewAccess::selection(*f.view).remembered = { 0.3f, 0.6f };
    f.select_point(2);
    f.click(0.45f, 0.7f);
    EXPECT_EQ(f.view->block_range(), Window({ 0.0f, 0.0f }));
    EXPECT_EQ(CurveViewAccess::selection(*f.view).remembered, Window({ 0.0f, 0.0f }));
    EXPECT_EQ(f.selected_points(), 0);
    EXPECT_EQ(count(f.posted(), 5098), 1);
    f.view->mouseDoubleClick(f.event(f.at(0.45f, 0.7f), MouseFixture::button(false), 2));
    EXPECT_EQ(f.view->block_range(), Window({ 0.0f, 1.0f }));
    EXPECT_EQ(f.selected_points(), 5);
    // With a block, the double-click clears it.
    f.view->mouseDoubleClick(f.event(f.at(0.45f, 0.7f), MouseFixture::button(false), 2));
    EXPECT_EQ(f.view->block_range(), Window({ 0.0f, 0.0f }));
    EXPECT_EQ(f.selected_points(), 0);

    // A rubber band whose ends are at most 0.001 apart collapses to its start.
    f.press(0.3f, 0.7f);
    EXPECT_TRUE(CurveViewAccess::selection(*f.view).rubber_band);
    CurveViewAccess::selection(*f.view).rubber_band_area = { 0.3f, -0.0002f, 0.0008f, 1.0004f };
    f.release_px(f.at(0.3008f, 0.7f), false, true);
    EXPECT_EQ(f.view->block_range(), Window({ 0.3f, 0.3f }));
    f.press(0.3f, 0.7f);
    CurveViewAccess::selection(*f.view).rubber_band_area = { 0.25f, -0.0002f, 0.5f, 1.0004f };
    f.release_px(f.at(0.75f, 0.7f), false, true);
    EXPECT_EQ(f.view->block_range(), Window({ 0.25f, 0.75f }));
    EXPECT_EQ(f.view->tool(), View::Tool::block);
    EXPECT_EQ(f.selected_points(), 2); // 0.5 and 0.75 by the block's reselection

    // Zone presses arm their gestures.
    CurveViewAccess::block(*f.view).range = { 0.3f, 0.6f };
    f.press(0.31f, 0.5f);
    EXPECT_TRUE(CurveViewAccess::selection(*f.view).reselect_left);
    f.release_px(f.at(0.31f, 0.5f));
    CurveViewAccess::block(*f.view).range = { 0.3f, 0.6f };
    f.press(0.59f, 0.5f);
    EXPECT_TRUE(CurveViewAccess::selection(*f.view).reselect_right);
    f.release_px(f.at(0.59f, 0.5f));
    CurveViewAccess::block(*f.view).range = { 0.3f, 0.6f };
    f.shape().ST = 0.2f;
    f.posted();
    f.press(0.21f, 1.05f);
    EXPECT_TRUE(CurveViewAccess::block(*f.view).start_drag);
    EXPECT_FLOAT_EQ(CurveViewAccess::block(*f.view).start_at_press, 0.2f);
    EXPECT_EQ(count(f.posted(), 5047), 1);
}

TEST(CurveViewPress, StartMarkerMenuAndDoubleClick)
{
    juce::PopupMenu off, on;
    View::build_start_menu(off, false);
    View::build_start_menu(on, true);
    std::vector<std::pair<int, bool>> items_off, items_on;
    for (juce::PopupMenu::MenuItemIterator i(off); i.next();)
        items_off.emplace_back(i.getItem().itemID, i.getItem().isEnabled);
    for (juce::PopupMenu::MenuItemIterator i(on); i.next();)
        items_on.emplace_back(i.getItem().itemID, i.getItem().isEnabled);
    EXPECT_EQ(items_off, (std::vector<std::pair<int, bool>> { { 2, false }, { 0, true }, { 1, false } }));
    EXPECT_EQ(items_on, (std::vector<std::pair<int, bool>> { { 2, true }, { 0, true }, { 1, true } }));

    // With the curve: the shape rolls back by the offset, after an undo snapshot, and 5006 follows.
    MouseFixture f({ { 0.0f, 0.0f }, { 0.5f, 1.0f }, { 1.0f, 0.0f } });
    f.shape().ST = 0.25f;
    const float before = f.shape().get_value_at_X_Position(0.75f, &tessmar_test::shared_evaluator());
    f.view->start_menu_chosen(2);
    EXPECT_EQ(f.shape().ST, 0.0f);
    EXPECT_NEAR(f.shape().get_value_at_X_Position(0.5f, &tessmar_test::shared_evaluator()), before, 0.02f);
    EXPECT_EQ(f.posted(), Ids({ 5047, 5006 }));
    EXPECT_TRUE(f.view->undo_edit());
    EXPECT_EQ(f.shape().ST, 0.25f);

    // Without: only the offset goes, after a snapshot.
    f.view->start_menu_chosen(1);
    EXPECT_EQ(f.shape().ST, 0.0f);
    EXPECT_EQ(f.points(), 3);
    EXPECT_FLOAT_EQ(f.shape().segments[1]->x1, 0.5f);
    EXPECT_EQ(f.posted(), Ids({ 5047 }));

    // A double-click on the marker in block mode zeroes it with no snapshot of its own.
    f.shape().ST = 0.25f;
    f.use_block_tool();
    const auto marker = juce::Point<float>(f.view->zoom_x(0.25f), f.view->zoom_window().draw_y0() - 10.0f);
    f.view->mouseDoubleClick(f.event(marker, MouseFixture::button(false), 2));
    EXPECT_EQ(f.shape().ST, 0.0f);
    EXPECT_EQ(f.posted(), Ids({ 5006 }));
}

// ---- zoom bar and wheel -----------------------------------------------------------------------------

struct ZoomedFixture : MouseFixture
{
    explicit ZoomedFixture(Window w)
    {
        CurveViewAccess::zoom(*view).on = true;
        CurveViewAccess::zoom(*view).target = CurveViewAccess::zoom(*view).current = w;
        CurveViewAccess::zoom(*view).position = 1.0f;
        view->lay_out_zoom_bar(1.0f);
        view->update_mapping();
    }
    juce::Point<float> thumb_centre() const
    {
        const auto bar = CurveViewAccess::zoom_bar(*view).area();
        const auto w = view->zoom_window().current();
        return { bar.getX() + 0.5f * (w[0] + w[1]) * bar.getWidth(), bar.getY() + 0.67f * bar.getHeight() };
    }
};

TEST(CurveViewZoomBar, ThumbAndGrabDrags)
{
    // Thumb: the window moves by the ratio times whole pixels.
    {
        ZoomedFixture f({ 0.2f, 0.3f });
        const auto bar = CurveViewAccess::zoom_bar(*f.view).area();
        const auto p = f.thumb_centre();
        f.press_px(p);
        ASSERT_TRUE(CurveViewAccess::zoom_bar(*f.view).hover().thumb_drag);
        const float ratio = 0.7f / (bar.getRight() - (bar.getX() + 0.3f * bar.getWidth()));
        EXPECT_NEAR(CurveViewAccess::zoom_bar_drag(*f.view).ratio, ratio, 1e-6f);
        f.drag_px(p + juce::Point<float>(20.4f, 0.0f));
        EXPECT_NEAR(f.view->zoom_window().target()[1], 0.3f + 20.0f * ratio, 1e-5f);
        EXPECT_NEAR(f.view->zoom_window().target()[0], 0.2f + 20.0f * ratio, 1e-5f);
        EXPECT_EQ(f.view->zoom_window().current(), f.view->zoom_window().target());
        f.drag_px(p - juce::Point<float>(2000.0f, 0.0f));
        EXPECT_EQ(f.view->zoom_window().target()[0], 0.0f);
        EXPECT_NEAR(f.view->zoom_window().target()[1], 0.1f, 1e-6f);
        f.release_px(p, false, true);
        EXPECT_FALSE(CurveViewAccess::zoom_bar(*f.view).hover().thumb_drag);
        EXPECT_EQ(f.view->zoom_window().animation_trigger(), 1.0f);
    }
    // A window ending at 1 has no room on the right: the left side's ratio, never a NaN window.
    {
        ZoomedFixture f({ 0.4f, 1.0f });
        const auto bar = CurveViewAccess::zoom_bar(*f.view).area();
        const auto p = f.thumb_centre();
        f.press_px(p);
        ASSERT_TRUE(CurveViewAccess::zoom_bar(*f.view).hover().thumb_drag);
        EXPECT_NEAR(CurveViewAccess::zoom_bar_drag(*f.view).ratio, 0.4f / (0.4f * bar.getWidth()), 1e-6f);
        f.drag_px(p - juce::Point<float>(10.0f, 0.0f));
        EXPECT_TRUE(std::isfinite(f.view->zoom_window().target()[0]) &&
                    std::isfinite(f.view->zoom_window().target()[1]));
        EXPECT_NEAR(f.view->zoom_window().target()[0], 0.4f - 10.0f * CurveViewAccess::zoom_bar_drag(*f.view).ratio,
                    1e-5f);
        f.drag_px(p + juce::Point<float>(10.0f, 0.0f));
        EXPECT_NEAR(f.view->zoom_window().target()[0], 0.4f, 1e-6f);
        EXPECT_EQ(f.view->zoom_window().target()[1], 1.0f);
    }
    // Grab: up widens by 2^(s * dy) around the grabbed curve x, held to half widths 0.005..0.375.
    {
        ZoomedFixture f({ 0.4f, 0.5f });
        const auto bar = CurveViewAccess::zoom_bar(*f.view).area();
        const juce::Point<float> p { bar.getX() + 0.1f * bar.getWidth(), bar.getY() + 0.2f * bar.getHeight() };
        f.press_px(p);
        ASSERT_TRUE(CurveViewAccess::zoom_bar(*f.view).hover().grab_drag);
        const float grabbed = CurveViewAccess::zoom_bar_drag(*f.view).curve_x;
        const float s = f.view->zoom_window().grab_sensitivity();
        f.drag_px(p - juce::Point<float>(0.0f, 10.0f));
        const float half = 0.05f * std::exp2(s * 10.0f);
        const auto t = f.view->zoom_window().target();
        EXPECT_NEAR(t[1] - t[0], 2.0f * half, 1e-4f);
        EXPECT_NEAR(0.5f * (t[0] + t[1]), 0.45f, 1e-4f);
        // The curve x under the pointer stays the grabbed one.
        const auto c = f.view->zoom_window().current();
        EXPECT_NEAR(c[0] + (c[1] - c[0]) *
                               ((p.x / 1000.0f - 0.5f) / tessmar::editor::CurveZoomWindow::display_factor_x + 0.5f),
                    grabbed, 1e-3f);
        f.drag_px(p + juce::Point<float>(0.0f, 5000.0f));
        EXPECT_NEAR(f.view->zoom_window().target()[1] - f.view->zoom_window().target()[0], 0.01f, 1e-5f);
        f.drag_px(p - juce::Point<float>(0.0f, 5000.0f));
        EXPECT_NEAR(f.view->zoom_window().target()[1] - f.view->zoom_window().target()[0], 0.75f, 1e-5f);
        f.posted();
        f.release_px(p, false, true);
        EXPECT_FALSE(CurveViewAccess::zoom_bar(*f.view).hover().grab_drag);
        EXPECT_EQ(count(f.posted(), 5006), 0);
    }
}

TEST(CurveViewZoomBar, ButtonAndDoubleClick)
{
    MouseFixture f;
    CurveViewAccess::zoom(*f.view).auto_close = true;
    f.press_px(CurveViewAccess::zoom_bar(*f.view).button().getCentre());
    EXPECT_TRUE(f.view->zoom_window().on());
    EXPECT_EQ(f.view->zoom_window().target(), Window({ 0.45f, 0.55f }));
    EXPECT_FALSE(f.view->zoom_window().auto_close());
    f.release_px(CurveViewAccess::zoom_bar(*f.view).button().getCentre());
    f.run(400);
    EXPECT_EQ(f.view->zoom_window().current(), Window({ 0.45f, 0.55f }));
    // The button on the zoomed bar turns zoom off.
    f.press_px(CurveViewAccess::zoom_bar(*f.view).button().getCentre() +
               juce::Point<float>(0.0f, -0.4f * CurveViewAccess::zoom_bar(*f.view).button().getHeight()));
    EXPECT_FALSE(f.view->zoom_window().on());
    f.release_px(CurveViewAccess::zoom_bar(*f.view).button().getCentre());
    f.run(600);
    EXPECT_EQ(f.view->zoom_window().current(), Window({ 0.0f, 1.0f }));

    // A double-click on the bar while zoomed turns zoom off; 5000 only with preference 22 and the flag.
    for (const bool pref : { false, true })
    {
        ZoomedFixture z({ 0.4f, 0.5f });
        z.view->set_Preference(22, pref);
        CurveViewAccess::zoom(*z.view).auto_close = true;
        const auto bar = CurveViewAccess::zoom_bar(*z.view).area();
        z.view->mouseDoubleClick(z.event({ bar.getX() + 4.0f, bar.getY() + 2.0f }, MouseFixture::button(false), 2));
        EXPECT_FALSE(z.view->zoom_window().on());
        EXPECT_EQ(count(z.posted(), 5000), pref ? 1 : 0);
    }
}

TEST(CurveViewWheel, ZoomPanAndClose)
{
    // Wheel-down notches at x = 0.02 zoom to [0, 0.1] once the accumulator passes 1.
    MouseFixture f;
    f.wheel(0.02f, 0.5f, -0.5f);
    EXPECT_FALSE(f.view->zoom_window().on());
    f.wheel(0.02f, 0.5f, -0.5f);
    ASSERT_TRUE(f.view->zoom_window().on());
    EXPECT_EQ(f.view->zoom_window().target(), Window({ 0.0f, 0.1f }));
    // No zoom change while the animation runs.
    f.wheel(0.02f, 0.5f, 2.0f);
    EXPECT_TRUE(f.view->zoom_window().on());
    f.run(400);
    EXPECT_EQ(f.view->zoom_window().position(), 1.0f);

    // Fully zoomed in, the wheel with a modifier pans within 0..1 and leaves the accumulator.
    const float acc = CurveViewAccess::wheel(*f.view).accumulator;
    f.wheel(0.05f, 0.5f, 1.0f, juce::ModifierKeys::shiftModifier);
    EXPECT_NEAR(f.view->zoom_window().current()[0], 0.068f, 1e-4f);
    EXPECT_EQ(f.view->zoom_window().target(), f.view->zoom_window().current());
    EXPECT_EQ(CurveViewAccess::wheel(*f.view).accumulator, acc);
    f.wheel(0.05f, 0.5f, -50.0f, juce::ModifierKeys::shiftModifier);
    EXPECT_EQ(f.view->zoom_window().current()[0], 0.0f);
    f.wheel(0.05f, 0.5f, 500.0f, juce::ModifierKeys::shiftModifier);
    EXPECT_EQ(f.view->zoom_window().current()[1], 1.0f);

    // Wheel-up returns to the full view; preference 22 off never closes.
    CurveViewAccess::zoom(*f.view).auto_close = true;
    f.posted();
    f.wheel(0.95f, 0.5f, 1.0f);
    f.wheel(0.95f, 0.5f, 1.0f);
    EXPECT_FALSE(f.view->zoom_window().on());
    EXPECT_EQ(count(f.posted(), 5000), 0);
    f.run(600);
    EXPECT_EQ(f.view->zoom_window().current(), Window({ 0.0f, 1.0f }));

    // Preference 22 on with the flag: the return posts 5000 once and clears the flag.
    f.view->set_Preference(22, true);
    CurveViewAccess::wheel(*f.view).accumulator = 0.5f;
    f.wheel(0.5f, 0.5f, -2.0f);
    ASSERT_TRUE(f.view->zoom_window().on());
    EXPECT_EQ(f.view->zoom_window().target(), Window({ 0.45f, 0.55f }));
    f.run(400);
    CurveViewAccess::zoom(*f.view).auto_close = true;
    f.wheel(0.5f, 0.5f, 2.0f);
    EXPECT_FALSE(f.view->zoom_window().on());
    EXPECT_FALSE(f.view->zoom_window().auto_close());
    EXPECT_EQ(count(f.posted(), 5000), 1);

    // Preference 16 swaps the directions.
    MouseFixture g;
    g.view->set_Preference(16, true);
    g.wheel(0.5f, 0.5f, -2.0f);
    EXPECT_FALSE(g.view->zoom_window().on());
    g.wheel(0.5f, 0.5f, 2.0f);
    EXPECT_TRUE(g.view->zoom_window().on());
}

// ---- bad input --------------------------------------------------------------------------------------

TEST(CurveViewPress, BadInputChangesNothing)
{
    const auto snapshot = [](KALP_SHAPE& s)
    {
        std::vector<float> v;
        for (const auto& g : s.segments)
            v.insert(v.end(), { g->x1, g->y1, g->c1, g->c2, g->x2, g->y2 });
        return v;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const bool block : { false, true })
    {
        MouseFixture f;
        if (block)
            f.use_block_tool();
        const auto before = snapshot(f.shape());
        for (const juce::Point<float> p : { juce::Point<float> { -1e9f, -1e9f },
                                            { 1e9f, 1e9f },
                                            { -5.0f, 300.0f },
                                            { 2000.0f, 300.0f },
                                            { 500.0f, -400.0f },
                                            { 500.0f, 5000.0f },
                                            { nan, 3.0f },
                                            { inf, -inf } })
        {
            f.move_px(p);
            f.press_px(p);
            f.release_px(p);
            f.press_px(p, true);
            f.release_px(p, true);
            f.view->mouseDoubleClick(f.event(p, MouseFixture::button(false), 2));
            f.view->mouseWheelMove(f.event(p, {}), juce::MouseWheelDetails { 0.0f, -1e30f, false, false, false });
            EXPECT_TRUE(std::isfinite(f.view->zoom_window().current()[0]) &&
                        std::isfinite(f.view->zoom_window().current()[1]));
            EXPECT_TRUE(std::isfinite(CurveViewAccess::wheel(*f.view).accumulator));
        }
        EXPECT_EQ(f.points(), 5);
        if (!block)
        {
            EXPECT_EQ(snapshot(f.shape()), before);
        }
    }

    // Presses at both ends of the zoom bar, and during a zoom animation.
    {
        ZoomedFixture f({ 0.3f, 0.4f });
        const auto bar = CurveViewAccess::zoom_bar(*f.view).area().expanded(2.0f);
        for (const auto p : { bar.getTopLeft(), bar.getBottomRight() - juce::Point<float>(0.01f, 0.01f) })
        {
            f.press_px(p);
            f.drag_px(p + juce::Point<float>(30.0f, -30.0f));
            f.release_px(p + juce::Point<float>(30.0f, -30.0f), false, true);
            EXPECT_TRUE(std::isfinite(f.view->zoom_window().target()[0]) &&
                        std::isfinite(f.view->zoom_window().target()[1]));
            EXPECT_GE(f.view->zoom_window().target()[1] - f.view->zoom_window().target()[0], 0.0099f);
        }
        CurveViewAccess::zoom(*f.view).position = 0.5f;
        f.click(0.35f, 0.5f);
        EXPECT_TRUE(std::isfinite(f.view->zoom_window().current()[0]));
    }

    // A one-segment shape: its two points cannot be erased; a double-click on the first links.
    {
        MouseFixture f({ { 0.0f, 0.2f }, { 1.0f, 0.8f } });
        f.click(0.0f, 0.2f);
        f.click(1.0f, 0.8f);
        EXPECT_EQ(f.points(), 2);
        f.select_point(0);
        f.double_click(0.0f, 0.2f);
        EXPECT_EQ(f.points(), 2);
    }
}

} // namespace
