// The "+" tile: its arrival, hover and bob on the test clock, its hit area, its posts and paints.
#include "gui/gui_clock.h"
#include "gui/x11_host.h"
#include "gui_test_support.h"
#include "widgets/plus_tile.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

// Drives the tile by hand on a manual clock: run_for advances the time and calls the timer
// callback, and the tests then read the tile's public state, its snapshot pixels or the command
// ids its parent received. TileRig bundles clock, parent and tile for most tests. Commands arrive
// through the message loop, so tests of posts have to pump it before they look. The environment
// declared here installs the X error handler before the first test runs.
struct HostX : testing::Environment
{
    void SetUp() override { tessmar::gui::install_host_x_error_handler(); }
};
// Registered during static initialisation, ahead of the test run; GoogleTest takes ownership and
// deletes the object.
const auto* const host_x = testing::AddGlobalTestEnvironment(new HostX);

using tessmar::gui::KALP_FX_LOAD;
using tessmar::gui::ManualGuiClock;

// Keeps the ids in order of arrival, so a test can check the sequence as well as the set.
struct Recorder : juce::Component
{
    std::vector<int> ids;
    void handleCommandMessage(int id) override { ids.push_back(id); }
};

juce::MouseEvent mouse_event(juce::Component& c, juce::ModifierKeys mods = {})
{
    // Press time and event time are the same and the event counts as one click without a drag; the
    // position is (5, 5) whatever the component's size.
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), { 5.0f, 5.0f }, mods,
                            juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now,
                            { 5.0f, 5.0f }, now, 1, false);
}

juce::Image snapshot(juce::Component& c)
{
    // At scale 1 a pixel of the image has the same coordinates as in the component.
    return c.createComponentSnapshot(c.getLocalBounds(), false, 1.0f);
}

// Ticks the tile every 10 ms of the test clock for `ms`.
void run_for(KALP_FX_LOAD& tile, ManualGuiClock& clock, uint32_t ms)
{
    // A length that is no multiple of 10 is rounded up: 15 runs t = 0 and t = 10, which is 20 ms.
    for (uint32_t t = 0; t < ms; t += 10)
    {
        clock.advance(10);
        // Called whether or not the timer is running, so a test that cares about the timer has to
        // check isTimerRunning itself.
        tile.timerCallback();
    }
}

// A 300 x 300 tile: the disc of radius 40 is centred at (219, 150); (244, 175) lies on the disc
// beside the plus sign.
constexpr int kSide = 300;
// 25 px right of and 25 px below the centre is 35.4 px away, inside the radius of 40.
constexpr int kDiscX = 244;
constexpr int kDiscY = 175;

// Members are built in this order and destroyed in reverse: the clock exists before the tile, and
// the tile goes before its parent.
struct TileRig
{
    ManualGuiClock clock;
    Recorder parent;
    KALP_FX_LOAD tile;

    TileRig()
    {
        parent.setSize(kSide, kSide);
        parent.addAndMakeVisible(tile);
        tile.setSize(kSide, kSide);
        tile.clickable = 1;
    }

    // The disc is grey, so one channel is enough to give its shade.
    int disc_grey() { return snapshot(tile).getPixelAt(kDiscX, kDiscY).getGreen(); }
};

TEST(PlusTile, ArrivesAfterAMomentAndThenRests)
{
    TileRig rig;
    EXPECT_FLOAT_EQ(rig.tile.arrival, -0.2f);
    EXPECT_TRUE(rig.tile.isTimerRunning());

    // Arrival grows by 0.0115 per 10 ms. After 100 ms it is -0.2 + 0.115 = -0.085, still below
    // zero, and nothing is drawn; after 300 ms it is 0.145.
    run_for(rig.tile, rig.clock, 100);
    EXPECT_EQ(tessmar_test::covered_pixels(snapshot(rig.tile)), 0) << "drawn at 0.1 s";
    run_for(rig.tile, rig.clock, 200);
    EXPECT_GT(tessmar_test::covered_pixels(snapshot(rig.tile)), 1000) << "not drawn at 0.3 s";
    // Disc at rest: dark grey 45 % of the way to light grey.
    EXPECT_NEAR(rig.disc_grey(), 85 + 0.45 * (211 - 85), 1.0);

    // 104 ticks give -0.2 + 104 * 0.0115 = 0.996; the 105th would give 1.0075, so the exact 1
    // expected below shows that the value is clamped.
    run_for(rig.tile, rig.clock, 740); // 1.04 s
    EXPECT_LT(rig.tile.arrival, 1.0f);
    EXPECT_TRUE(rig.tile.isTimerRunning());
    run_for(rig.tile, rig.clock, 10); // 1.05 s
    EXPECT_EQ(rig.tile.arrival, 1.0f);
    EXPECT_FALSE(rig.tile.isTimerRunning());
}

TEST(PlusTile, HoverBrightensFastAndDimsSlowly)
{
    // 1100 ms is past the 1050 ms arrival takes, so the timer has stopped and only hover can start
    // it again.
    TileRig rig;
    run_for(rig.tile, rig.clock, 1100);
    ASSERT_FALSE(rig.tile.isTimerRunning());

    rig.tile.mouseEnter(mouse_event(rig.tile));
    EXPECT_TRUE(rig.tile.isTimerRunning());
    run_for(rig.tile, rig.clock, 100);
    EXPECT_GT(rig.tile.hover, 0.9f);
    EXPECT_LT(rig.tile.hover, 1.0f);
    run_for(rig.tile, rig.clock, 10);
    EXPECT_EQ(rig.tile.hover, 1.0f);
    // Full light grey, the disc bobbing while the pointer stays.
    rig.tile.bob_phase = 0.0f;
    // The phase was zeroed first, so the bob is measured from a known point.
    run_for(rig.tile, rig.clock, 300);
    EXPECT_GT(rig.tile.bob_angle, 1.0f);
    // Takes the bob out of the snapshot, so that the sampled point shows the disc in its rest
    // position.
    rig.tile.bob_angle = 0.0f;
    EXPECT_EQ(rig.disc_grey(), 211);

    rig.tile.mouseExit(mouse_event(rig.tile));
    // Brightening was complete after 110 ms; dimming needs between 700 and 720 ms.
    run_for(rig.tile, rig.clock, 700);
    EXPECT_GT(rig.tile.hover, 0.0f);
    EXPECT_TRUE(rig.tile.isTimerRunning());
    run_for(rig.tile, rig.clock, 20);
    EXPECT_EQ(rig.tile.hover, 0.0f);
    EXPECT_FALSE(rig.tile.isTimerRunning());
}

TEST(PlusTile, HoveredWhenArrivalEndsStaysBrightUntilTheNextHover)
{
    TileRig rig;
    run_for(rig.tile, rig.clock, 900);
    rig.tile.mouseEnter(mouse_event(rig.tile));
    // Ends at 1050 ms, just as arrival reaches 1; the 150 ms since the pointer entered also cover
    // the 110 ms of brightening.
    run_for(rig.tile, rig.clock, 150);
    ASSERT_EQ(rig.tile.arrival, 1.0f);
    EXPECT_FALSE(rig.tile.isTimerRunning());
    EXPECT_EQ(rig.tile.hover, 1.0f);

    // This exit does not restart the timer, so hover keeps its 1. The enter and exit pair below
    // does restart it, and 800 ms then outlasts the dimming.
    rig.tile.mouseExit(mouse_event(rig.tile));
    EXPECT_FALSE(rig.tile.isTimerRunning());
    EXPECT_EQ(rig.tile.hover, 1.0f);

    rig.tile.mouseEnter(mouse_event(rig.tile));
    rig.tile.mouseExit(mouse_event(rig.tile));
    run_for(rig.tile, rig.clock, 800);
    EXPECT_EQ(rig.tile.hover, 0.0f);
    EXPECT_FALSE(rig.tile.isTimerRunning());
}

TEST(PlusTile, DisabledParentFreezesItWithoutAJumpLater)
{
    TileRig rig;
    run_for(rig.tile, rig.clock, 300);
    const float arrival = rig.tile.arrival;
    rig.parent.setEnabled(false);
    run_for(rig.tile, rig.clock, 500);
    EXPECT_EQ(rig.tile.arrival, arrival);
    // The last tick follows the clock even while the tile is frozen. The next step therefore
    // covers 10 ms and adds 0.0115; measured from before the freeze it would cover 510 ms and add
    // about 0.59.
    EXPECT_EQ(rig.tile.last_tick, rig.clock.now());

    rig.parent.setEnabled(true);
    run_for(rig.tile, rig.clock, 10);
    EXPECT_NEAR(rig.tile.arrival, arrival + 0.0115f, 1e-5f);

    // A hidden tile waits the same way.
    rig.tile.setVisible(false);
    run_for(rig.tile, rig.clock, 500);
    EXPECT_NEAR(rig.tile.arrival, arrival + 0.0115f, 1e-5f);
}

TEST(PlusTile, OnlyTheDiscTakesThePointer)
{
    KALP_FX_LOAD tile;
    tile.setSize(300, 200); // disc centre (219, 100), hit radius 75
    struct Case
    {
        int x, y;
        bool hit;
    };
    // The radius is exclusive: 293 is 74 px from the centre and hits, 294 is 75 px away and
    // misses, and likewise 26 and 25 upwards.
    const Case cases[] = {
        { 219, 100, true }, { 293, 100, true }, { 294, 100, false }, { 219, 25, false },  { 219, 26, true },
        { 0, 0, false },    { 299, 0, false },  { 0, 199, false },   { 299, 199, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(tile.hitTest(c.x, c.y), c.hit) << c.x << "," << c.y;
}

TEST(PlusTile, PostsHoverAndPressesToItsParent)
{
    TileRig rig;
    auto& t = rig.tile;
    t.mouseEnter(mouse_event(t));
    t.mouseDown(mouse_event(t, juce::ModifierKeys::leftButtonModifier));
    t.mouseDown(mouse_event(t, juce::ModifierKeys::rightButtonModifier));
    t.mouseExit(mouse_event(t));
    // Four mouse calls lead to five ids, so the wait is for the number of ids and not of calls.
    ASSERT_TRUE(tessmar_test::pump_until([&] { return rig.parent.ids.size() >= 5; }));
    EXPECT_EQ(rig.parent.ids, (std::vector<int> { 5030, 5166, 5257, 5258, 5134 }));

    // A tile its owner did not make clickable reports hover only.
    rig.parent.ids.clear();
    t.clickable = 0;
    t.mouseDown(mouse_event(t, juce::ModifierKeys::leftButtonModifier));
    t.mouseExit(mouse_event(t));
    ASSERT_TRUE(tessmar_test::pump_until([&] { return !rig.parent.ids.empty(); }));
    // Gives a wrongly posted press id time to arrive; without it the check could pass too early.
    tessmar_test::pump_messages(20);
    EXPECT_EQ(rig.parent.ids, (std::vector<int> { 5134 }));

    // Without a parent nothing is posted, and the hover still animates.
    KALP_FX_LOAD alone(7, 9); // the preset bar's form ignores its numbers
    EXPECT_EQ(alone.arrival, -0.2f);
    EXPECT_EQ(alone.clickable, 0);
    alone.clickable = 1;
    alone.mouseEnter(mouse_event(alone));
    alone.mouseDown(mouse_event(alone, juce::ModifierKeys::leftButtonModifier));
    EXPECT_EQ(alone.hovered, 1);
}

TEST(PlusTile, ZeroSizeDrawsNothing)
{
    ManualGuiClock clock;
    KALP_FX_LOAD tile;
    // Arrival is set to finished, because a tile that has not arrived draws nothing at any size
    // and would pass for the wrong reason.
    tile.arrival = 1.0f;
    for (const auto& size : { juce::Point<int>(0, 0), juce::Point<int>(0, 50), juce::Point<int>(50, 0) })
    {
        tile.setSize(size.x, size.y);
        // Larger than each tested size, and painted directly without the clipping a parent would
        // apply, so stray pixels would be counted.
        juce::Image image(juce::Image::ARGB, 60, 60, true);
        juce::Graphics g(image);
        tile.paint(g);
        EXPECT_EQ(tessmar_test::covered_pixels(image), 0) << size.x << "x" << size.y;
    }
}

} // namespace
