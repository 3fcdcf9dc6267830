// The reorderable strip under synthetic mouse events, outside drags and its own clock.
#include "alloc_counter.h"
#include "gui/gui_clock.h"
#include "gui/x11_host.h"
#include "gui_test_support.h"
#include "widgets/reorder_strip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{

// Registering through a namespace-scope initialiser runs before main, so SetUp installs the X
// error handler before the first test of the binary. GoogleTest takes ownership of the
// environment, so the pointer must not be deleted here.
struct HostX : testing::Environment
{
    void SetUp() override { tessmar::gui::install_host_x_error_handler(); }
};
const auto* const host_x = testing::AddGlobalTestEnvironment(new HostX);

using tessmar::gui::KALP_ARRAY;
using tessmar::gui::ManualGuiClock;

// A solid tile that records the ids the strip sends it.
struct Tile : juce::Component
{
    explicit Tile(juce::Colour c)
        : colour(c)
    {
        // Clicks on the tile itself fall through to the strip behind it, while a child of the tile
        // could still take its own.
        setInterceptsMouseClicks(false, true);
    }
    void paint(juce::Graphics& g) override { g.fillAll(colour); }
    void handleCommandMessage(int id) override { ids.push_back(id); }
    juce::Colour colour;
    std::vector<int> ids;
};

struct Parent : juce::Component
{
    // Command messages posted through JUCE arrive from the message loop, so a test calls pump()
    // before it reads ids.
    void handleCommandMessage(int id) override { ids.push_back(id); }
    // Posts other than the animation tick.
    std::vector<int> events() const
    {
        std::vector<int> out;
        // Animation ticks depend on how many timer callbacks a test runs, so dropping them lets
        // the remaining ids be compared as an exact list. A test that cares about 2069 uses
        // count() instead.
        std::copy_if(ids.begin(), ids.end(), std::back_inserter(out), [](int id) { return id != 2069; });
        return out;
    }
    int count(int id) const { return static_cast<int>(std::count(ids.begin(), ids.end(), id)); }
    std::vector<int> ids;
};

// Plain opaque colours let the snapshot test tell neighbouring tiles apart by one pixel. The index
// wraps, so tile 4 is red again.
const juce::Colour tile_colours[] = { juce::Colours::red, juce::Colours::green, juce::Colours::blue,
                                      juce::Colours::yellow };

// A strip of `n` tiles, `w` wide, in a visible parent; the test drives its timer by hand.
struct Fixture
{
    // At the default width of 150 a tile is 100 high, so n tiles end at y = 100 * n. With 4 tiles,
    // the space from 400 down to 800 is free.
    explicit Fixture(int n, int w = 150, int h = 800)
    {
        parent.setSize(w, h);
        parent.setVisible(true);
        parent.addAndMakeVisible(strip);
        strip.setBounds(0, 0, w, h);
        for (int i = 0; i < n; ++i)
        {
            // The strip is handed a raw pointer. Holding each tile in its own allocation keeps
            // that address valid when the vector grows.
            tiles.push_back(std::make_unique<Tile>(tile_colours[i % 4]));
            // The id offset of 100 keeps ids distinct from places; order() takes it off again.
            EXPECT_TRUE(strip.COMP_ADD(tiles.back().get(), 100 + i));
        }
        // The layout comes first, then the real timer is stopped so that animation advances
        // through tick() alone. Resetting last_tick makes the first tick measure its own
        // milliseconds and not the time since construction.
        strip.refresh_comp_sizes();
        strip.stopTimer();
        strip.last_tick = clock.now();
    }

    juce::MouseEvent event(juce::Point<float> at, juce::Point<float> down_at, bool right = false)
    {
        const auto now = juce::Time::getCurrentTime();
        const juce::ModifierKeys mods(right ? juce::ModifierKeys::rightButtonModifier
                                            : juce::ModifierKeys::leftButtonModifier);
        // The strip is both the event component and the originator, so positions are in strip
        // coordinates. The event reports one click and no dragging even when it is passed to
        // mouseDrag or mouseDoubleClick.
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, mods,
                                juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &strip, &strip, now,
                                down_at, now, 1, false);
    }

    void press(float x, float y, bool right = false)
    {
        // The press point is kept because every later drag and release event has to carry the same
        // mouse-down position.
        down = { x, y };
        // The button state is put in the clock as well as in the event, so both sources agree
        // while the button is held.
        clock.set_modifiers(juce::ModifierKeys(right ? juce::ModifierKeys::rightButtonModifier
                                                     : juce::ModifierKeys::leftButtonModifier));
        strip.mouseDown(event(down, down, right));
    }
    void drag_to(float x, float y, bool right = false) { strip.mouseDrag(event({ x, y }, down, right)); }
    void release(float x, float y)
    {
        // The buttons are cleared before mouseUp, so a state read from the clock during the
        // release is already empty. The event itself still names the left button, also after a
        // right press.
        clock.set_modifiers({});
        strip.mouseUp(event({ x, y }, down));
    }
    void tick(uint32_t ms)
    {
        // Time moves before the callback, so the callback sees the full step. For example,
        // ticks(6, 50) gives six callbacks and 300 ms in total.
        clock.advance(ms);
        strip.timerCallback();
    }
    void ticks(int n, uint32_t ms)
    {
        for (int i = 0; i < n; ++i)
            tick(ms);
    }
    void pump() { tessmar_test::pump_messages(20); }
    std::vector<int> order() const
    {
        std::vector<int> ids;
        // Reads the tiles by place and turns each id back into its creation number: tile 0 dropped
        // in slot 2 of four reads 1, 2, 0, 3.
        for (int i = 0; i < strip.tile_count(); ++i)
            ids.push_back(strip.tile_id(i) - 100);
        return ids;
    }

    // Members are destroyed from the bottom up: the tiles go before the strip that shows them, the
    // strip before its parent, and the clock last. Keep this order when adding members.
    ManualGuiClock clock;
    Parent parent;
    KALP_ARRAY strip;
    std::vector<std::unique_ptr<Tile>> tiles;
    juce::Point<float> down;
};

TEST(ReorderStrip, LayoutShrinksTilesFromElevenOn)
{
    struct Case
    {
        int n;
        int h;
    };
    // Up to ten tiles keep two thirds of the width, here 100. Beyond that the heights match 1000 /
    // n truncated: 1000 / 11 = 90, 1000 / 20 = 50, 1000 / 31 = 32.
    for (const auto& c : { Case { 1, 100 }, Case { 10, 100 }, Case { 11, 90 }, Case { 20, 50 }, Case { 31, 32 } })
    {
        // The strip is 4000 high, so the smaller tiles come from the count and not from a lack of
        // room.
        Fixture f(c.n, 150, 4000);
        for (int i = 0; i < c.n; ++i)
            EXPECT_EQ(f.tiles[static_cast<size_t>(i)]->getBounds(), juce::Rectangle<int>(0, i * c.h, 150, c.h))
                << c.n << " tiles, tile " << i;
    }

    // Added tiles stack at two thirds of the width until the owner lays them out.
    Fixture f(0);
    Tile a(juce::Colours::red), b(juce::Colours::green);
    f.strip.COMP_ADD(&a, 1);
    // The overload with a float before the id stacks in the same way: b starts at y = 100, right
    // below a, and from_total holds the sum of both heights.
    f.strip.COMP_ADD(&b, 0.0f, 2);
    EXPECT_EQ(b.getBounds(), juce::Rectangle<int>(0, 100, 150, 100));
    EXPECT_FLOAT_EQ(f.strip.from_total, 200.0f);
    EXPECT_EQ(f.strip.getParentComponent(), &f.parent);
}

TEST(ReorderStrip, RefusesNullAndTilesPastTheTables)
{
    Fixture f(31);
    Tile extra(juce::Colours::red);
    // Tile 32 is refused without being adopted: it gets no parent and the count stays at 31.
    EXPECT_FALSE(f.strip.COMP_ADD(&extra, 99));
    EXPECT_FALSE(f.strip.COMP_ADD(nullptr, 99));
    EXPECT_EQ(f.strip.tile_count(), 31);
    EXPECT_EQ(extra.getParentComponent(), nullptr);

    // The largest strip still reorders: last tile to the top.
    const float h = static_cast<float>(f.tiles[0]->getHeight());
    // The 31 tiles are 32 high, so the middle of the last one is at y = 976, below the 800 of the
    // strip. That works because the events are passed straight to the strip without a hit test.
    f.press(50, 30.5f * h);
    f.drag_to(50, 2);
    f.release(50, 2);
    f.ticks(40, 20);
    EXPECT_EQ(f.order()[0], 30);
    EXPECT_EQ(f.strip.unit_count, 31);
}

TEST(ReorderStrip, ShortPressSelectsAndDoesNotDrag)
{
    Fixture f(4);
    f.press(75, 150);
    f.ticks(6, 50); // 0.3 s held
    f.release(75, 150);
    // These 400 ms would carry a press that was still pending past the long-press delay, so they
    // show that the release ended it.
    f.ticks(20, 20);
    f.pump();
    EXPECT_EQ(f.parent.events(), (std::vector<int> { 5270 }));
    EXPECT_EQ(f.strip.selected_index, 1);
    EXPECT_EQ(f.strip.drag_index, -1);
    EXPECT_EQ(f.strip.tile_lift(1), 0.0f);
    EXPECT_EQ(f.order(), (std::vector<int> { 0, 1, 2, 3 }));

    // Beside the tiles: nothing.
    f.parent.ids.clear();
    // The press lands below the last tile, which ends at 400. Dragging onto a tile afterwards must
    // not pick it up, and ids is checked unfiltered, so animation ticks are ruled out too.
    f.press(75, 700);
    f.drag_to(75, 100);
    f.ticks(30, 20);
    f.release(75, 100);
    f.pump();
    EXPECT_TRUE(f.parent.ids.empty());
    EXPECT_EQ(f.strip.pressed_index, -1);
    EXPECT_EQ(f.strip.drag_index, -1);

    // The right button selects with 5271 and never lifts.
    f.press(75, 250, true);
    // The pointer moves 200 pixels and the button is held for 600 ms, so both ways of starting a
    // drag would have fired for the left button.
    f.drag_to(75, 50, true);
    f.ticks(30, 20);
    f.release(75, 50);
    f.pump();
    EXPECT_EQ(f.parent.events(), (std::vector<int> { 5271 }));
    EXPECT_EQ(f.strip.selected_index, 2);
    EXPECT_EQ(f.strip.drag_index, -1);
    EXPECT_EQ(f.tiles[2]->getBounds(), juce::Rectangle<int>(0, 200, 150, 100));
}

TEST(ReorderStrip, LongPressLiftsTheTileOverItsShadow)
{
    struct Case
    {
        int place;
        int shadow_h; // 10 % of the width + 2, or 5 % + 2 in the last slot
    };
    // At width 150 the shadow is 15 + 2 = 17 high. In the last slot 5 % is 7.5, which truncates to
    // 7, plus 2 makes 9.
    for (const auto& c : { Case { 1, 17 }, Case { 3, 9 } })
    {
        Fixture f(4);
        f.press(75, 100.0f * c.place + 50);
        f.ticks(6, 50);
        f.tick(50); // 0.35 s: not yet
        EXPECT_EQ(f.strip.drag_index, -1);
        // This reaches 365 ms, so the delay lies above 350 ms and at most at 365. The tick that
        // starts the lift leaves its level at 0.
        f.tick(15);
        EXPECT_EQ(f.strip.drag_index, c.place);
        EXPECT_EQ(f.strip.tile_lift(c.place), 0.0f);

        f.ticks(3, 14);
        EXPECT_LT(f.strip.tile_lift(c.place), 1.0f);
        f.tick(14); // about 56 ms after the lift began
        EXPECT_FLOAT_EQ(f.strip.tile_lift(c.place), 1.0f);
        // 110 %: 5 % of each side added on every side.
        EXPECT_EQ(f.tiles[static_cast<size_t>(c.place)]->getBounds(),
                  juce::Rectangle<int>(-8, 100 * c.place - 5, 165, 110));
        ASSERT_TRUE(f.strip.shadow().isVisible());
        EXPECT_EQ(f.strip.shadow().getBounds(), juce::Rectangle<int>(0, 100 * c.place + 105, 150, c.shadow_h));

        // Release: the tile sinks back, the shadow goes.
        f.release(75, 100.0f * c.place + 50);
        f.ticks(10, 20);
        EXPECT_EQ(f.tiles[static_cast<size_t>(c.place)]->getBounds(), juce::Rectangle<int>(0, 100 * c.place, 150, 100));
        EXPECT_FALSE(f.strip.shadow().isVisible());
        f.pump();
        // The tile was lifted but kept its slot, so no new order is announced.
        EXPECT_EQ(f.parent.count(5269), 0);
    }
}

TEST(ReorderStrip, DragThresholdIsAFifthOfTheTile)
{
    // 99 px wide: 66 px tiles, threshold 13.
    struct Case
    {
        float dy;
        bool drags;
    };
    // A fifth of 66 is 13.2, yet 13.4 must not drag, so whole pixels count: 13 is not more than
    // 13, but 14 is. The sign of the move does not matter. The clock stands still here, which
    // keeps the long press out of the result.
    for (const auto& c : { Case { 13, false }, Case { 13.4f, false }, Case { 14, true }, Case { -14, true } })
    {
        Fixture f(4, 99);
        ASSERT_EQ(f.tiles[0]->getHeight(), 66);
        f.press(40, 100);
        f.drag_to(40, 100 + c.dy);
        EXPECT_EQ(f.strip.drag_index >= 0, c.drags) << c.dy;
    }
}

TEST(ReorderStrip, DropInANewSlotAnnouncesTheOrderAfterTheMoves)
{
    Fixture f(4);
    f.press(75, 50);
    // The first move of 70 pixels passes the threshold of 20 and starts the drag; the second takes
    // the tile to slot 2.
    f.drag_to(75, 120);
    f.drag_to(75, 250);
    EXPECT_EQ(f.strip.candidate_slot, 2);
    f.release(75, 250);
    // The order is already the new one before a single tick has run; the ticks below just animate
    // the tiles to their places.
    EXPECT_EQ(f.order(), (std::vector<int> { 1, 2, 0, 3 }));
    EXPECT_EQ(f.strip.unit_count, 4);
    // The table is compared up to unit_count entries, here four; what lies behind them is not part
    // of the order.
    EXPECT_EQ(std::vector<int>(f.strip.unit_order.begin(), f.strip.unit_order.begin() + 4),
              (std::vector<int> { 1, 2, 0, 3 }));

    // Every tick posts 2069 until the moves (0.25 s) and the lift have settled; then one 5269.
    int ms = 0;
    int announced_at = -1;
    while (ms < 600)
    {
        // Clearing before each tick makes the counts below apply to that tick alone.
        f.parent.ids.clear();
        f.tick(20);
        ms += 20;
        f.pump();
        if (f.parent.count(5269) > 0)
        {
            // A second 5269 would find announced_at already set and fail here.
            EXPECT_EQ(announced_at, -1);
            announced_at = ms;
        }
        // announced_at was updated just above, so the tick that posts 5269 must itself post no
        // 2069.
        if (announced_at < 0)
            EXPECT_EQ(f.parent.count(2069), 1) << ms;
        else
            EXPECT_EQ(f.parent.count(2069), 0) << ms;
    }
    // 250 ms falls between two 20 ms ticks, so 260 is the earliest possible; the upper limit
    // leaves two ticks for the lift to settle.
    EXPECT_GE(announced_at, 260);
    EXPECT_LE(announced_at, 300);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(f.strip.tile_component(i)->getBounds(), juce::Rectangle<int>(0, 100 * i, 150, 100)) << i;
}

TEST(ReorderStrip, ALayoutDuringADragKeepsTheMovingTiles)
{
    // The owner lays its panel out again while the lifted tile is on its way to slot 3: at the same
    // width (as when the engine answers the press), and narrower.
    struct Case
    {
        int width;
        int h; // tile height after the layout
    };
    for (const auto& c : { Case { 150, 100 }, Case { 120, 80 } })
    {
        Fixture f(4);
        f.press(75, 50);
        f.drag_to(75, 120);
        f.drag_to(75, 350);
        ASSERT_EQ(f.strip.candidate_slot, 3);
        f.ticks(2, 20); // tiles half way
        f.strip.setBounds(0, 0, c.width, 800);
        // JUCE does not call resized() when the size is unchanged, as in the 150 wide case, so the
        // test calls it to force a layout during the drag.
        f.strip.resized();
        EXPECT_EQ(f.strip.candidate_slot, 3) << c.width;
        f.ticks(20, 20); // held: every move ends, the tile stays lifted
        // The lifted tile over slot 3, grown by 5 % on every side; the others moved up.
        const float g = 0.05f;
        // For width 120 this is x = -6, y = 240 - 4 = 236, 132 wide and 88 high. For width 150 the
        // left edge of -7.5 rounds to the even -8.
        EXPECT_EQ(f.tiles[0]->getBounds(), juce::Rectangle<int>(static_cast<int>(std::nearbyint(-c.width * g)),
                                                                3 * c.h - static_cast<int>(std::nearbyint(c.h * g)),
                                                                static_cast<int>(std::nearbyint(c.width * (1 + 2 * g))),
                                                                static_cast<int>(std::nearbyint(c.h * (1 + 2 * g)))))
            << c.width;
        for (int i = 1; i < 4; ++i)
            EXPECT_EQ(f.tiles[static_cast<size_t>(i)]->getBounds(),
                      juce::Rectangle<int>(0, (i - 1) * c.h, c.width, c.h))
                << c.width << ", tile " << i;
        // Moving on inside slot 3 changes nothing; the drop gives the order the pointer showed.
        f.drag_to(75, 3.5f * static_cast<float>(c.h));
        f.release(75, 3.5f * static_cast<float>(c.h));
        EXPECT_EQ(f.order(), (std::vector<int> { 1, 2, 3, 0 })) << c.width;
        f.ticks(40, 20);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(f.strip.tile_component(i)->getBounds(), juce::Rectangle<int>(0, c.h * i, c.width, c.h))
                << c.width << ", place " << i;
    }
}

TEST(ReorderStrip, BackToItsOwnSlotChangesNothing)
{
    Fixture f(4);
    f.press(75, 150);
    f.drag_to(75, 350);
    // 100 ms is less than the 250 ms of a move, so the neighbours are still on their way when the
    // pointer turns back.
    f.ticks(5, 20);
    f.drag_to(75, 150);
    f.release(75, 150);
    f.ticks(40, 20);
    f.pump();
    EXPECT_EQ(f.parent.count(5269), 0);
    // A drop in the original slot leaves no order table behind, where a real reorder of four tiles
    // leaves 4.
    EXPECT_EQ(f.strip.unit_count, 0);
    EXPECT_EQ(f.order(), (std::vector<int> { 0, 1, 2, 3 }));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(f.tiles[static_cast<size_t>(i)]->getBounds(), juce::Rectangle<int>(0, 100 * i, 150, 100)) << i;
}

TEST(ReorderStrip, HoverIdsGoToTheTiles)
{
    Fixture f(3);
    f.strip.mouseEnter(f.event({ 75, 150 }, { 75, 150 }));
    f.strip.mouseMove(f.event({ 75, 250 }, { 75, 250 }));
    f.strip.mouseExit(f.event({ 75, 250 }, { 75, 250 }));
    f.pump();
    // 5281 marks the tile under the pointer and 5282 the others. Tile 2 gets two ids for the three
    // events and ends on 5281, so leaving the strip over it sends it no closing 5282.
    EXPECT_EQ(f.tiles[0]->ids, (std::vector<int> { 5282, 5282, 5282 }));
    EXPECT_EQ(f.tiles[1]->ids, (std::vector<int> { 5281, 5282, 5282 }));
    EXPECT_EQ(f.tiles[2]->ids, (std::vector<int> { 5282, 5281 }));
    EXPECT_EQ(f.parent.ids, (std::vector<int> { 5031 }));

    f.strip.mouseDoubleClick(f.event({ 75, 50 }, { 75, 50 }));
    // y = 500 is below the three tiles, so this second double click posts nothing.
    f.strip.mouseDoubleClick(f.event({ 75, 500 }, { 75, 500 }));
    f.pump();
    EXPECT_EQ(f.parent.ids, (std::vector<int> { 5031, 5272 }));
}

// A shape preview dragged in from outside.
struct Source : juce::Component, tessmar::gui::KALP_ARRAY_DRAG_SOURCE
{
    explicit Source(bool shape_set)
        : set(shape_set)
    {
    }
    bool holds_shape_set() const override { return set; }
    int drop_on_tile_id() const override { return 20003; }
    int drop_on_space_id() const override { return 30003; }
    bool set;
};

TEST(ReorderStrip, OutsideDragsOfSinglePreviews)
{
    Fixture f(2);
    Source source(false);
    const auto at = [&](int x, int y)
    { return juce::DragAndDropTarget::SourceDetails({}, &source, juce::Point<int>(x, y)); };

    // Free space: the "+" fades in over 0.2 s.
    f.strip.itemDragEnter(at(75, 500));
    EXPECT_TRUE(f.strip.plus_wanted);
    // 160 of 200 ms gives 0.8, and the next 40 ms complete the fade.
    f.ticks(4, 40);
    EXPECT_NEAR(f.strip.plus_level, 0.8f, 1e-4f);
    f.tick(40);
    EXPECT_FLOAT_EQ(f.strip.plus_level, 1.0f);

    // Over a tile: selects it and hides the "+".
    f.strip.itemDragMove(at(75, 150));
    EXPECT_FALSE(f.strip.plus_wanted);
    EXPECT_EQ(f.strip.selected_index, 1);
    f.ticks(5, 40);
    EXPECT_FLOAT_EQ(f.strip.plus_level, 0.0f);

    // Tile 1 was selected by the move above, so dropping on it posts the source's tile id without
    // a second 5270.
    f.strip.itemDropped(at(75, 150));
    f.strip.itemDropped(at(75, 500));
    f.pump();
    EXPECT_EQ(f.parent.events(), (std::vector<int> { 5270, 20003, 30003 }));
    EXPECT_TRUE(f.tiles[0]->isVisible());
}

TEST(ReorderStrip, OutsideDragOfAShapeSetHidesTheTilesUntilItLeaves)
{
    Fixture f(2);
    Source source(true);
    const juce::DragAndDropTarget::SourceDetails over_tile({}, &source, { 75, 50 });
    f.strip.itemDragEnter(over_tile);
    // The "+" is wanted on entry although the pointer is over tile 0.
    EXPECT_TRUE(f.strip.plus_wanted);
    f.strip.itemDragMove(over_tile);
    EXPECT_FALSE(f.tiles[0]->isVisible());
    EXPECT_FALSE(f.tiles[1]->isVisible());
    f.strip.itemDragExit(over_tile);
    EXPECT_FALSE(f.strip.plus_wanted);
    EXPECT_TRUE(f.tiles[0]->isVisible());
    EXPECT_TRUE(f.tiles[1]->isVisible());

    // The shape set passed over a tile and was dropped on one, but the log holds no 5270: unlike a
    // single preview it does not select.
    f.strip.itemDropped(over_tile);
    f.pump();
    EXPECT_EQ(f.parent.events(), (std::vector<int> { 20003 }));

    // A source that is gone, or that is no preview, changes nothing.
    f.parent.ids.clear();
    juce::Component other;
    // The details hold the source weakly, so a deleted component reads as null; the other case is
    // a live component without the drag-source interface.
    for (auto* gone : { static_cast<juce::Component*>(nullptr), &other })
    {
        const juce::DragAndDropTarget::SourceDetails details({}, gone, { 75, 50 });
        f.strip.itemDragEnter(details);
        f.strip.itemDragMove(details);
        f.strip.itemDropped(details);
    }
    f.pump();
    EXPECT_TRUE(f.parent.ids.empty());
    EXPECT_FALSE(f.strip.plus_wanted);
    EXPECT_TRUE(f.strip.isInterestedInDragSource(over_tile));
}

TEST(ReorderStrip, HiddenStripStopsAndResumesWithoutTheHiddenTime)
{
    Fixture f(2);
    f.strip.plus_wanted = true;
    f.tick(80);
    EXPECT_NEAR(f.strip.plus_level, 0.4f, 1e-4f);

    // The fixture stopped the timer. It must run again here, or the check that the hidden strip
    // stops it would pass without proving anything.
    f.strip.startTimer(15);
    f.strip.setVisible(false);
    f.tick(20);
    EXPECT_FALSE(f.strip.isTimerRunning());
    EXPECT_NEAR(f.strip.plus_level, 0.4f, 1e-4f);

    // No callback runs during these five seconds. If the strip counted them on waking, the next
    // tick would fill the level to 1.0 instead of adding 40 / 200 = 0.2 to the 0.4.
    f.clock.advance(5000);
    f.strip.setVisible(true);
    juce::Image image(juce::Image::ARGB, 150, 800, true);
    juce::Graphics g(image);
    f.strip.paint(g); // the first repaint wakes it
    EXPECT_TRUE(f.strip.isTimerRunning());
    f.strip.stopTimer();
    f.tick(40);
    EXPECT_NEAR(f.strip.plus_level, 0.6f, 1e-4f);

    // A disabled parent stops it too.
    f.strip.startTimer(15);
    f.parent.setEnabled(false);
    f.tick(20);
    EXPECT_FALSE(f.strip.isTimerRunning());
}

TEST(ReorderStrip, SnapshotShowsTheLiftedTileOverItsShadow)
{
    Fixture f(4);
    f.press(75, 150);
    // 30 pixels start the drag but stay within slot 1, so the tile rises in place. It then covers
    // y = 95 to 205, with the 17 pixel shadow right below.
    f.drag_to(75, 180);
    f.ticks(4, 20);
    f.strip.stopTimer();
    // The snapshot is taken from the parent so that the strip's children are drawn too, in their
    // stacking order.
    const auto image = f.parent.createComponentSnapshot(f.parent.getLocalBounds());
    // Tile 1 (green) is lifted: it covers the edge of tile 0 (red) above it.
    EXPECT_EQ(image.getPixelAt(75, 97).getARGB(), juce::Colours::green.getARGB());
    // Below it the shadow darkens tile 2 (blue) at its top and fades out.
    const auto under = image.getPixelAt(75, 206);
    EXPECT_LT(under.getBlue(), 60);
    const auto faded = image.getPixelAt(75, 220);
    EXPECT_GT(faded.getBlue(), under.getBlue());
    EXPECT_EQ(image.getPixelAt(75, 260).getARGB(), juce::Colours::blue.getARGB());
}

TEST(ReorderStrip, MouseEventsDuringADragAllocateNothing)
{
    Fixture f(8);
    f.press(75, 50);
    f.drag_to(75, 80); // the drag starts: tables are made here
    alloc_counter::Window window(alloc_counter::Window::Threads::this_thread);
    // One hundred moves from y = 80 to 773 cross the slots of the eight tiles, so changes of the
    // candidate slot are counted as well as plain moves.
    for (int y = 80; y < 780; y += 7)
        f.drag_to(75, static_cast<float>(y));
    // The window is closed before the check so that the test's own allocations stay out of the
    // count.
    window.close();
    EXPECT_EQ(window.count(), 0);
    f.release(75, 780);
    EXPECT_EQ(f.order().back(), 0);
}

TEST(ReorderStrip, ZeroSizeStripDoesNotFail)
{
    // With no width the tiles have no height either, so any division by a tile's size would be by
    // zero in the press, drag, long press and paint that follow.
    Fixture f(3, 0, 0);
    f.press(0, 0);
    f.drag_to(0, 50);
    f.ticks(30, 20);
    f.release(0, 50);
    // A full level asks for the "+" to be drawn, and even then not one pixel may be covered.
    f.strip.plus_level = 1.0f;
    juce::Image image(juce::Image::ARGB, 4, 4, true);
    juce::Graphics g(image);
    f.strip.paint(g);
    EXPECT_EQ(tessmar_test::covered_pixels(image), 0);
    EXPECT_EQ(f.strip.tile_count(), 3);
}

TEST(ReorderStrip, NoRepaintWhileNothingMoves)
{
    // Counts real window paints and still calls the base, because painting also wakes the strip's
    // timer.
    struct CountingStrip : KALP_ARRAY
    {
        int paints = 0;
        void paint(juce::Graphics& g) override
        {
            ++paints;
            KALP_ARRAY::paint(g);
        }
    };
    ManualGuiClock clock;
    juce::Component parent;
    CountingStrip strip;
    Tile a(juce::Colours::red), b(juce::Colours::green);
    parent.setBounds(50, 50, 150, 400);
    parent.addAndMakeVisible(strip);
    strip.setBounds(0, 0, 150, 400);
    strip.COMP_ADD(&a, 0);
    strip.COMP_ADD(&b, 1);
    strip.refresh_comp_sizes();
    // Without a native window JUCE would deliver no paints, and the zero expected below would mean
    // nothing.
    parent.addToDesktop(0);
    parent.setVisible(true);
    // The window system's paints can come late on a loaded machine: wait until a quarter of a
    // second passes without one before counting.
    ASSERT_TRUE(tessmar_test::pump_until([&] { return strip.paints > 0; }));
    // Starting from -1 forces at least one wait; the limit of 20 rounds keeps a strip that
    // repaints endlessly from hanging the test.
    for (int last = -1, i = 0; i < 20 && strip.paints != last; ++i)
    {
        last = strip.paints;
        tessmar_test::pump_messages(250);
    }

    const auto ticks = [&](int n)
    {
        for (int i = 0; i < n; ++i)
        {
            clock.advance(15);
            strip.timerCallback();
            tessmar_test::pump_messages(2);
        }
    };
    // The timer is stopped after the first paints have arrived, since a paint can start it again.
    strip.stopTimer();
    strip.last_tick = clock.now();
    strip.paints = 0;
    ticks(30);
    EXPECT_EQ(strip.paints, 0);

    // The "+" fading in does repaint.
    strip.plus_wanted = true;
    ticks(5);
    EXPECT_TRUE(tessmar_test::pump_until([&] { return strip.paints > 0; }));
}

} // namespace
