// The shape editor's knob: dragging, the pinned ends, the wheel, double clicks and hits, driven by
// mouse events made here and a hand clock; its messages through a slot legend; its picture painted
// into images and read pixel by pixel.
#include "gui/gui_clock.h"
#include "gui/x11_host.h"
#include "gui_test_support.h"
#include "shape_editor/KALP_KNOB_SHOW.h"
#include "shape_editor/KALP_SG_EDITOR_TOOLS.h"
#include "shape_editor/KALP_SG_KNOB.h"
#include "gui_command_ids.h"
#include "tool_panel_access.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{

using tessmar::gui::ManualGuiClock;

// The tests run the knobs' timers by hand on their clock: a driver keeps the timer service from
// running them as well.
struct HostX : testing::Environment
{
    void SetUp() override
    {
        tessmar::gui::install_host_x_error_handler();
        tessmar::gui::TimerService::instance().add_driver();
    }
    void TearDown() override { tessmar::gui::TimerService::instance().remove_driver(); }
};
const auto* const host_x = testing::AddGlobalTestEnvironment(new HostX);

struct Recorder : juce::Component
{
    std::vector<int> ids;
    void handleCommandMessage(int id) override { ids.push_back(id); }
};

// The messages posted so far, once the queue has run dry.
std::vector<int> take(Recorder& parent)
{
    tessmar_test::pump_messages(15);
    auto ids = std::move(parent.ids);
    parent.ids.clear();
    return ids;
}

juce::MouseEvent event(juce::Component& c, juce::Point<float> at, juce::Point<float> down, juce::ModifierKeys mods = {},
                       int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, mods,
                            juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, down, now,
                            clicks, false);
}

juce::MouseWheelDetails wheel(float dy, bool reversed = false)
{
    juce::MouseWheelDetails w {};
    w.deltaY = dy;
    w.isReversed = reversed;
    return w;
}

// A knob of 60 x 60 on its record, under a parent that records its messages.
struct Rig
{
    Recorder parent;
    SG_GUI record;
    KALP_SG_KNOB knob;

    explicit Rig(float value = 0.0f)
    {
        record.value = value;
        knob.record = &record;
        parent.addAndMakeVisible(knob);
        knob.setBounds(0, 0, 60, 60);
    }

    void press() { knob.mouseDown(event(knob, { 30, 30 }, { 30, 30 })); }
    // Drags to `dy` pixels below the press.
    void drag_to(float dy) { knob.mouseDrag(event(knob, { 30, 30 + dy }, { 30, 30 })); }
    void release(float dy) { knob.mouseUp(event(knob, { 30, 30 + dy }, { 30, 30 })); }
};

TEST(SgKnob, DragMovesByPixelsAndTurnsBackAtOnceFromAnEnd)
{
    struct Case
    {
        float start;
        std::vector<float> path; // pixels below the press, one drag step each
        std::vector<float> values;
    };
    const Case cases[] = {
        { 0.2f, { -100, -200, -190 }, { 0.88f, 1.0f, 0.932f } },
        { 0.8f, { 100, 200, 190 }, { 0.12f, 0.0f, 0.068f } },
        // Out of range or not a number, as the panel may have left it: the drag still gives 0..1.
        { 5.0f, { 0, 10 }, { 1.0f, 0.932f } },
        { -3.0f, { 0, -10 }, { 0.0f, 0.068f } },
        { std::numeric_limits<float>::quiet_NaN(), { 0, -10 }, { 0.0f, 0.068f } },
    };
    for (const auto& c : cases)
    {
        Rig rig(c.start);
        rig.press();
        EXPECT_TRUE(rig.knob.dragging);
        EXPECT_EQ(rig.knob.getTimerInterval(), KALP_SG_KNOB::drag_timer_ms);
        for (size_t i = 0; i < c.path.size(); ++i)
        {
            rig.drag_to(c.path[i]);
            EXPECT_NEAR(rig.record.value, c.values[i], 2e-6f) << c.start << " step " << i;
            EXPECT_EQ(rig.knob.last_drag_value, rig.record.value);
        }
        rig.release(c.path.back());
        EXPECT_FALSE(rig.knob.dragging);
        EXPECT_FALSE(rig.knob.isTimerRunning());
        std::vector<int> expected { 1 };
        expected.insert(expected.end(), c.path.size(), 0);
        expected.push_back(2);
        EXPECT_EQ(take(rig.parent), expected) << c.start;
    }
}

TEST(SgKnob, HeldAtAnEndEveryTickResendsTheEnd)
{
    for (const float end : { 1.0f, 0.0f })
    {
        ManualGuiClock clock;
        Rig rig(0.5f);
        rig.press();
        rig.drag_to(end == 1.0f ? -200.0f : 200.0f);
        ASSERT_EQ(rig.record.value, end);
        take(rig.parent);
        for (int i = 0; i < 20; ++i)
        {
            clock.advance(5);
            rig.knob.timerCallback();
            // The jitter's half width, plus the rounding of adding it to the end in float.
            EXPECT_LE(std::abs(rig.record.value - end), 5e-6f + std::numeric_limits<float>::epsilon()) << end;
            EXPECT_GE(rig.record.value, 0.0f);
            EXPECT_LE(rig.record.value, 1.0f);
        }
        EXPECT_EQ(rig.knob.last_drag_value, end);
        EXPECT_EQ(take(rig.parent), std::vector<int>(20, 0)) << end;

        // Away from the ends a tick sends nothing.
        rig.drag_to(end == 1.0f ? -180.0f : 180.0f);
        take(rig.parent);
        const float held = rig.record.value;
        clock.advance(5);
        rig.knob.timerCallback();
        EXPECT_EQ(rig.record.value, held);
        EXPECT_TRUE(take(rig.parent).empty());
    }
}

TEST(SgKnob, WheelStepsWhenAllowedAndEndsItsGesture)
{
    const auto shift = juce::ModifierKeys(juce::ModifierKeys::shiftModifier);
    struct Case
    {
        const char* name;
        float dy;
        bool reversed;
        juce::ModifierKeys mods;
        float expected; // from 0.5
    };
    const Case cases[] = {
        { "up", 0.1f, false, {}, 0.55f },
        { "shift", 0.1f, false, shift, 0.505f },
        { "reversed", 0.1f, true, {}, 0.45f },
        { "reversed shift", 0.1f, true, shift, 0.495f },
        { "huge up", 1.0e6f, false, {}, 1.0f },
        { "huge down", -1.0e6f, false, {}, 0.0f },
        { "huge reversed", 1.0e6f, true, {}, 0.0f },
    };
    for (const auto& c : cases)
    {
        ManualGuiClock clock;
        Rig rig(0.5f);
        // Off: nothing at all.
        rig.knob.mouseWheelMove(event(rig.knob, { 30, 30 }, { 30, 30 }, c.mods), wheel(c.dy, c.reversed));
        EXPECT_EQ(rig.record.value, 0.5f) << c.name;
        EXPECT_FALSE(rig.knob.isTimerRunning()) << c.name;
        EXPECT_TRUE(take(rig.parent).empty()) << c.name;

        rig.knob.wheel_enabled = true;
        rig.knob.mouseWheelMove(event(rig.knob, { 30, 30 }, { 30, 30 }, c.mods), wheel(c.dy, c.reversed));
        EXPECT_NEAR(rig.record.value, c.expected, 1e-6f) << c.name;
        EXPECT_EQ(rig.knob.wheel_activity, 1.0f);
        EXPECT_TRUE(rig.knob.is_dragged());
        EXPECT_EQ(rig.knob.getTimerInterval(), KALP_SG_KNOB::wheel_timer_ms);
        EXPECT_EQ(take(rig.parent), std::vector<int> { 0 }) << c.name;
    }

    // The gesture ends about 0.23 s after the last step: 23 ticks of 10 ms leave a little, the 24th
    // ends it.
    ManualGuiClock clock;
    Rig rig(0.5f);
    rig.knob.wheel_enabled = true;
    rig.knob.mouseWheelMove(event(rig.knob, { 30, 30 }, { 30, 30 }), wheel(0.1f));
    take(rig.parent);
    for (int i = 0; i < 23; ++i)
    {
        clock.advance(10);
        rig.knob.timerCallback();
    }
    EXPECT_GT(rig.knob.wheel_activity, 0.0f);
    EXPECT_TRUE(take(rig.parent).empty());
    clock.advance(10);
    rig.knob.timerCallback();
    EXPECT_EQ(rig.knob.wheel_activity, 0.0f);
    EXPECT_FALSE(rig.knob.isTimerRunning());
    EXPECT_EQ(take(rig.parent), std::vector<int> { 2 });

    // Leaving during the gesture ends it at once; leaving otherwise sends nothing.
    rig.knob.mouseWheelMove(event(rig.knob, { 30, 30 }, { 30, 30 }), wheel(-0.1f));
    rig.knob.mouseExit(event(rig.knob, { 70, 30 }, { 70, 30 }));
    EXPECT_FALSE(rig.knob.isTimerRunning());
    rig.knob.mouseExit(event(rig.knob, { 70, 30 }, { 70, 30 }));
    EXPECT_EQ(take(rig.parent), (std::vector<int> { 0, 2 }));
}

TEST(SgKnob, DoubleClickRestoresTheSlotsDefaultAndMessagesReachThePanel)
{
    for (const int slot : { 0, 4, 16, 17 })
    {
        Recorder panel;
        KALP_KNOB_SHOW legend(5200 + slot, 5219 + slot, 5238 + slot, slot);
        panel.addAndMakeVisible(legend);
        legend.setSize(80, 100);
        auto& knob = *legend.knob;
        ASSERT_EQ(knob.record, legend.record.get());
        EXPECT_EQ(knob.inner_disc, slot >= 15) << slot;
        EXPECT_EQ(knob.custom_colour_on, slot == 4) << slot;
        EXPECT_EQ(legend.record->kind, slot == 17 ? 1 : 0) << slot;

        // A press, two drag steps, a double click in the middle of the drag, one more step, release.
        legend.record->value = 0.3f;
        knob.mouseDown(event(knob, { 30, 30 }, { 30, 30 }));
        knob.mouseDrag(event(knob, { 30, 20 }, { 30, 30 }));
        knob.mouseDoubleClick(event(knob, { 30, 20 }, { 30, 30 }, {}, 2));
        EXPECT_EQ(legend.record->value, slot == 17 ? 0.5f : 0.0f) << slot;
        knob.mouseDrag(event(knob, { 30, 25 }, { 30, 30 }));
        EXPECT_NEAR(legend.record->value, 0.334f, 1e-6f) << slot;
        knob.mouseUp(event(knob, { 30, 25 }, { 30, 30 }));
        tessmar_test::pump_messages(15);
        const int value_id = GuiCommand::knob_value_first + slot;
        EXPECT_EQ(panel.ids, (std::vector<int> { value_id, value_id, value_id, GuiCommand::knob_release_first + slot }))
            << slot;
        EXPECT_EQ(legend.value, legend.record->value);
    }
}

TEST(SgKnob, ThePanelHandsWheelAndHiddenPointerToItsSlotKnobsAndHidesTheLabelStrip)
{
    KALP_SG_EDITOR_TOOLS panel(nullptr, nullptr);
    auto flags = [&](int i)
    {
        const auto& knob = *ToolPanelAccess::knobs(panel)[static_cast<size_t>(i)]->knob;
        return std::pair { knob.wheel_enabled, knob.hide_cursor };
    };
    struct Case
    {
        int option;
        bool on;
        bool wheel, hide;
    };
    // Only the wheel (7) and the hidden pointer (10) reach the knobs; other options change nothing.
    for (const auto& c : { Case { 7, true, true, false }, Case { 10, true, true, true }, Case { 16, false, true, true },
                           Case { 0, false, true, true }, Case { 7, false, false, true },
                           Case { 10, false, false, false }, Case { 13, true, false, false } })
    {
        panel.set_Preference(c.option, c.on);
        for (int i = 0; i < KALP_SG_EDITOR_TOOLS::kKnobs; ++i)
            EXPECT_EQ(flags(i), std::pair(c.wheel, c.hide)) << c.option << " " << c.on << " slot " << i;
    }

    // The label strip is the panel's child, hidden again after every layout.
    ASSERT_NE(ToolPanelAccess::message_label(panel), nullptr);
    EXPECT_EQ(ToolPanelAccess::message_label(panel)->getParentComponent(), &panel);
    ToolPanelAccess::message_label(panel)->setVisible(true);
    panel.setSize(300, 800);
    EXPECT_FALSE(ToolPanelAccess::message_label(panel)->isVisible());
}

TEST(SgKnob, HitsInsideTheRadiusOfTheHeightOnly)
{
    Rig rig;
    rig.knob.setSize(100, 60); // radius 17.58 around (50, 30)
    struct Case
    {
        int x, y;
        bool hit;
    };
    for (const auto& c : { Case { 50, 30, true }, Case { 67, 30, true }, Case { 68, 30, false }, Case { 50, 47, true },
                           Case { 50, 48, false }, Case { 0, 0, false }, Case { 99, 59, false }, Case { 62, 42, true },
                           Case { 63, 43, false } })
        EXPECT_EQ(rig.knob.hitTest(c.x, c.y), c.hit) << c.x << "," << c.y;
    for (const auto& size : { juce::Point<int> { 0, 0 }, juce::Point<int> { 1, 1 }, juce::Point<int> { 0, 40 } })
    {
        rig.knob.setSize(size.x, size.y);
        EXPECT_FALSE(rig.knob.hitTest(0, 0));
    }
}

// ---- the picture ----

constexpr float kStart = 4.08407f;
constexpr float kSweep = 4.3982306f;
constexpr float kTwoPi = 6.2831855f;

juce::Image draw(KALP_SG_KNOB& knob, int w = 60, int h = 60)
{
    knob.setSize(w, h);
    juce::Image image(juce::Image::ARGB, std::max(w, 1), std::max(h, 1), true);
    juce::Graphics g(image);
    knob.paint(g);
    return image;
}

// The pixel at `radius` from the centre of a 60 x 60 knob, at an angle clockwise from 12 o'clock.
juce::Colour at_angle(const juce::Image& image, float angle, float radius)
{
    const float x = 30.0f + radius * std::sin(angle);
    const float y = 30.0f - radius * std::cos(angle);
    return image.getPixelAt(static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)));
}

// On the value ring, outside the centre disc (radius 16.4) and inside the value arc (20.6).
constexpr float kRing = 18.6f;
constexpr juce::uint32 kTrack = 0xff212121;
constexpr juce::uint32 kArc = 0xff52a8f1;

// The glow over the arc may move a channel by one.
testing::AssertionResult near(juce::Colour c, juce::uint32 argb)
{
    const juce::Colour e(argb);
    const int most = std::max({ std::abs(c.getAlpha() - e.getAlpha()), std::abs(c.getRed() - e.getRed()),
                                std::abs(c.getGreen() - e.getGreen()), std::abs(c.getBlue() - e.getBlue()) });
    if (most <= 1)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << c.toDisplayString(true) << " is not " << e.toDisplayString(true);
}

TEST(SgKnobPaint, ArcReachesTheShownValuesAngle)
{
    Rig rig;
    for (const float v : { 0.0f, 0.5f, 1.0f })
    {
        rig.record.shown_value = v;
        rig.record.value = 0.25f;
        const auto image = draw(rig.knob);
        const float end = kStart + kSweep * v;
        if (v > 0.0f)
        {
            EXPECT_TRUE(near(at_angle(image, end - 0.12f, kRing), kArc)) << v;
            EXPECT_TRUE(near(at_angle(image, kStart + 0.12f, kRing), kArc)) << v;
        }
        if (v < 1.0f)
        {
            EXPECT_EQ(at_angle(image, end + 0.12f, kRing).getARGB(), kTrack) << v;
            EXPECT_EQ(at_angle(image, kStart + kSweep - 0.12f, kRing).getARGB(), kTrack) << v;
        }
        // The gap at the bottom stays empty.
        EXPECT_EQ(at_angle(image, juce::MathConstants<float>::pi, kRing).getAlpha(), 0) << v;
    }

    // A custom colour takes the arc and its glow: no trace of the usual blue on the arc.
    rig.knob.custom_colour_on = true;
    rig.knob.custom_colour = 0xff00ff00;
    rig.record.shown_value = 1.0f;
    const auto custom = draw(rig.knob);
    for (const float angle : { kStart + 0.3f, kTwoPi, kStart + kSweep - 0.3f })
        EXPECT_TRUE(near(at_angle(custom, angle, kRing), 0xff00ff00u)) << angle;
}

TEST(SgKnobPaint, BipolarCentreMarkAndArcFromTheTop)
{
    Rig rig;
    rig.record.kind = 1;
    rig.record.value = 0.5f;

    rig.record.shown_value = 0.5005f;
    const auto centred = draw(rig.knob);
    EXPECT_EQ(at_angle(centred, kTwoPi, kRing).getARGB(), 0xffcacacau);
    for (const float side : { -0.25f, 0.25f })
        EXPECT_EQ(at_angle(centred, kTwoPi + side, kRing).getARGB(), kTrack) << side;

    struct Case
    {
        float shown;
        float lit_from, lit_to; // angles clockwise from the top
    };
    for (const auto& c :
         { Case { 0.8f, kTwoPi, kStart + kSweep * 0.8f }, Case { 0.2f, kStart + kSweep * 0.2f, kTwoPi } })
    {
        rig.record.shown_value = c.shown;
        const auto image = draw(rig.knob);
        EXPECT_TRUE(near(at_angle(image, c.lit_from + 0.12f, kRing), kArc)) << c.shown;
        EXPECT_TRUE(near(at_angle(image, c.lit_to - 0.12f, kRing), kArc)) << c.shown;
        EXPECT_EQ(at_angle(image, c.lit_from - 0.12f, kRing).getARGB(), kTrack) << c.shown;
        EXPECT_EQ(at_angle(image, c.lit_to + 0.12f, kRing).getARGB(), kTrack) << c.shown;
    }

    // Kinds other than 0 and 1: no track and no arc.
    rig.record.kind = 7;
    const auto none = draw(rig.knob);
    for (const float angle : { kStart + 0.3f, kTwoPi, kStart + kSweep - 0.3f })
        EXPECT_EQ(at_angle(none, angle, kRing).getAlpha(), 0) << angle;
}

TEST(SgKnobPaint, PointerFollowsTheValueDiscsAndBadValues)
{
    Rig rig;
    rig.record.shown_value = 0.5f;
    const auto white = juce::Colour(0xffe7e7e7u);
    for (const float u : { 0.0f, 0.3f, 1.0f })
    {
        rig.record.value = u;
        const auto image = draw(rig.knob);
        const float angle = kStart + kSweep * u;
        EXPECT_EQ(at_angle(image, angle, 9.0f).getARGB(), white.getARGB()) << u;
        EXPECT_EQ(at_angle(image, angle + 0.8f, 9.0f).getARGB(), 0xff000000u) << u;
    }

    // The centre is black, tinted blue where the knob has the inner disc.
    rig.record.value = 0.0f;
    const auto plain = draw(rig.knob);
    EXPECT_EQ(plain.getPixelAt(30, 30).getARGB(), 0xff000000u);
    rig.knob.inner_disc = true;
    const auto tinted = draw(rig.knob);
    const auto centre = tinted.getPixelAt(30, 30);
    EXPECT_GT(centre.getBlue(), 0x20);
    EXPECT_GT(centre.getBlue(), centre.getRed());
    // The disc's edge (0.22 W) lies outside the black disc (0.226 H) on a wide knob.
    rig.knob.inner_disc = false;

    // Out-of-range and non-numbers are drawn at the ends; tiny and empty sizes draw nothing harmful.
    const float bad[] = { -5.0f, 7.0f, std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::infinity() };
    for (const float v : bad)
    {
        rig.record.value = v;
        rig.record.shown_value = v;
        const auto image = draw(rig.knob);
        const bool full = v > 1.0f;
        EXPECT_TRUE(near(at_angle(image, kStart + kSweep - 0.12f, kRing), full ? kArc : kTrack)) << v;
        for (const auto& size : { juce::Point<int> { 0, 60 }, juce::Point<int> { 1, 1 }, juce::Point<int> { 2, 2 } })
            draw(rig.knob, size.x, size.y);
    }
    EXPECT_EQ(tessmar_test::covered_pixels(draw(rig.knob, 0, 0)), 0);
}

} // namespace
