// The panel's timer on a hand-driven clock: the ring drain on every call, the visual tick's
// interval, the element-list request, the redraw delays and the fades' timing.
#include "gui/gui_clock.h"
#include "panel_fixtures.h"
#include "panel_access.h"

#include <gtest/gtest.h>

#include <cmath>

namespace redraw_request = tessmar::panel::redraw_request;

namespace
{

class PanelTimer : public testing::Test
{
protected:
    PanelTimer()
    {
        panel.setSize(600, 300);
        panel.setVisible(true);
    }

    // One timer call `ms` after the previous one.
    void call_after(uint32_t ms)
    {
        clock.advance(ms);
        panel.timerCallback();
    }

    // A shape replacement for element 0: the drain takes it whether or not there are elements.
    void push_message()
    {
        auto* m = new FINAL_FX_PANEL_RING_MESSAGE();
        m->kind = FINAL_FX_PANEL_RING_MESSAGE::shape_replacement;
        m->shape = tessmar_test::make_shape();
        ASSERT_TRUE(PanelAccess::push_ring_message(panel, m));
    }

    int list_requests()
    {
        int n = 0;
        for (const auto& p : tessmar_test::take_posts(panel))
        {
            EXPECT_EQ(p.code, PostCode::resend_elements);
            EXPECT_EQ(p.a, -1);
            EXPECT_EQ(p.d, -1);
            ++n;
        }
        return n;
    }

    void paint_once()
    {
        juce::Image image(juce::Image::ARGB, panel.getWidth(), panel.getHeight(), true);
        juce::Graphics g(image);
        panel.paintEntireComponent(g, true);
    }

    tessmar::gui::ManualGuiClock clock { 5000 };
    tessmar_test::ParameterRecordingPanel panel;
};

TEST_F(PanelTimer, DrainsOnEveryCallAndTicksOncePerVisualInterval)
{
    // Fast animation: calls 3 ms apart drain twice and tick once.
    panel.set_Preference(13, true, false);
    call_after(6);
    EXPECT_EQ(PanelAccess::clock(panel).Empty_List_Poll, 1);
    push_message();
    call_after(3);
    EXPECT_EQ(PanelAccess::ring_messages_read(panel), 1u);
    EXPECT_EQ(PanelAccess::clock(panel).Empty_List_Poll, 1);
    push_message();
    call_after(3);
    EXPECT_EQ(PanelAccess::ring_messages_read(panel), 2u);
    EXPECT_EQ(PanelAccess::clock(panel).Empty_List_Poll, 2);

    // Without it: the 35 ms calls tick on every second one.
    panel.set_Preference(13, false, false);
    const int before = PanelAccess::clock(panel).Empty_List_Poll;
    for (int i = 1; i <= 8; ++i)
    {
        push_message();
        call_after(35);
        EXPECT_EQ(PanelAccess::ring_messages_read(panel), 2u + static_cast<uint64_t>(i));
        EXPECT_EQ(PanelAccess::clock(panel).Empty_List_Poll - before, i / 2) << "call " << i;
    }
}

TEST_F(PanelTimer, FastAnimationPreferenceSetsThePeriodOnceForEachChange)
{
    EXPECT_EQ(panel.getTimerInterval(), 0); // the fixture's panel was stopped
    panel.set_Preference(13, true, false);
    EXPECT_EQ(panel.getTimerInterval(), KALP_FINAL_FX_PANEL::kFastTimerMs);
    EXPECT_EQ(KALP_FINAL_FX_PANEL::kFastTimerMs, 1);
    panel.stopTimer();
    panel.set_Preference(13, true, true);
    EXPECT_FALSE(panel.isTimerRunning()) << "an unchanged preference restarted the timer";
    panel.set_Preference(13, false, true);
    EXPECT_EQ(panel.getTimerInterval(), 35);
    EXPECT_FALSE(PanelAccess::prefs(panel).Pref_Fast_Animation);

    // The first call applies its period even when it matches the initial flag.
    tessmar_test::ParameterRecordingPanel fresh;
    fresh.set_Preference(13, true, false);
    EXPECT_EQ(fresh.getTimerInterval(), 1);
}

TEST_F(PanelTimer, AsksForAnElementListEvery31stTickUntilOneArrives)
{
    panel.set_Preference(13, true, false);
    int requests_by_tick_30 = 0;
    for (int tick = 1; tick <= 93; ++tick)
    {
        call_after(6);
        if (tick == 30)
            requests_by_tick_30 = list_requests();
        if (tick == 31)
        {
            EXPECT_EQ(list_requests(), 1);
        }
    }
    EXPECT_EQ(requests_by_tick_30, 0);
    EXPECT_EQ(list_requests(), 2); // ticks 62 and 93

    ASSERT_TRUE(panel.set_FFX_List_And_Rebuild_PANEL(tessmar_test::make_elements(3)));
    for (int tick = 0; tick < 70; ++tick)
        call_after(6);
    EXPECT_EQ(list_requests(), 0);
}

TEST_F(PanelTimer, HiddenPanelAnimatesNothingAndPostsNothing)
{
    panel.set_Preference(13, true, false);
    panel.setVisible(false);
    panel.toggle_about();
    PanelAccess::hover_knob(panel);
    for (int tick = 0; tick < 100; ++tick)
        call_after(6);
    EXPECT_EQ(list_requests(), 0);
    EXPECT_EQ(PanelAccess::fades(panel).ABOUT_fade, 0.0f);
    EXPECT_EQ(PanelAccess::knob_fades(panel).Knob_Hover_Fade, 0.0f);
    EXPECT_EQ(PanelAccess::clock(panel).Empty_List_Poll, 0);
}

TEST_F(PanelTimer, RedrawCountdownsAndDelays)
{
    panel.set_Preference(13, true, false);
    ASSERT_TRUE(panel.set_FFX_List_And_Rebuild_PANEL(tessmar_test::make_elements(2)));
    const auto redrawn = [this]
    {
        const bool all = PanelAccess::marks(panel).FFX_Dirty[0] && PanelAccess::marks(panel).FFX_Dirty[1] &&
                         PanelAccess::marks(panel).Layer_Dirty[redraw_request::picture] &&
                         PanelAccess::marks(panel).Layer_Dirty[redraw_request::marks];
        paint_once(); // clears the marks
        return all;
    };
    paint_once();

    PanelAccess::redraw_in_ticks(panel, 1);
    call_after(6);
    EXPECT_TRUE(redrawn());
    EXPECT_EQ(PanelAccess::clock(panel).Redraw_Countdown, -1);
    call_after(6);
    EXPECT_FALSE(redrawn());

    PanelAccess::redraw_in_ticks(panel, 0);
    call_after(6);
    EXPECT_FALSE(redrawn());
    EXPECT_EQ(PanelAccess::clock(panel).Redraw_Countdown, -1);

    // 1.0 falls by 10 per second of the animations' time, which runs at a sixth of real time with
    // fast animation: the redraw comes 0.6 s later, whether the calls come every 6 or every 30 ms.
    for (const uint32_t cadence : { 6u, 30u })
    {
        PanelAccess::redraw_after_delay(panel, 1.0f);
        uint32_t elapsed = 0;
        bool done = false;
        while (!done && elapsed < 2000)
        {
            call_after(cadence);
            elapsed += cadence;
            done = redrawn();
        }
        EXPECT_NEAR(static_cast<double>(elapsed), 600.0, cadence + 6.0) << "calls every " << cadence << " ms";
        EXPECT_EQ(PanelAccess::clock(panel).Full_Redraw_Delay, 0.0f);
    }

    // A countdown counts the visual ticks the time holds: 17 ticks of 6 ms, at any cadence.
    for (const uint32_t cadence : { 1u, 6u, 11u, 30u })
    {
        PanelAccess::redraw_in_ticks(panel, 17);
        uint32_t elapsed = 0;
        bool done = false;
        while (!done && elapsed < 1000)
        {
            call_after(cadence);
            elapsed += cadence;
            done = redrawn();
        }
        EXPECT_NEAR(static_cast<double>(elapsed), 102.0, cadence + 6.0) << "calls every " << cadence << " ms";
        EXPECT_EQ(PanelAccess::clock(panel).Redraw_Countdown, -1);
    }
}

// How long a fade takes when the calls come every `cadence` ms, or every millisecond for the first
// `busy_ms` and every `cadence` ms after that (the editor's tick after the user's last input).
struct Cadence
{
    uint32_t cadence;
    uint32_t busy_ms = 0;
};

TEST_F(PanelTimer, FadesTakeTheSameTimeAtEveryCadence)
{
    // The timer moves its animations by one timer period per visual tick: with fast animation (1 ms
    // period, a visual tick every 6 ms) a rate r per second moves r / 6 per second; without it (35 ms
    // period, a visual tick every 70 ms) r / 2. The editor's tick cadence must not change that.
    struct Fade
    {
        const char* name;
        bool fast;
        float rate;
        void (*start)(KALP_FINAL_FX_PANEL&);
        bool (*done)(const KALP_FINAL_FX_PANEL&);
    };
    const Fade fades[] = {
        { "about box opening", true, 2.8f, [](KALP_FINAL_FX_PANEL& p) { p.toggle_about(); },
          [](const KALP_FINAL_FX_PANEL& p) { return PanelAccess::fades(p).ABOUT_fade >= 1.0f; } },
        { "about box closing", true, 2.8f,
          [](KALP_FINAL_FX_PANEL& p) { PanelAccess::set_fade(p, &tessmar::panel::PanelFades::ABOUT_fade, 1.0f); },
          [](const KALP_FINAL_FX_PANEL& p) { return PanelAccess::fades(p).ABOUT_fade <= 0.0f; } },
        { "knob hover", true, 0.777f, [](KALP_FINAL_FX_PANEL& p) { PanelAccess::hover_knob(p); },
          [](const KALP_FINAL_FX_PANEL& p) { return PanelAccess::knob_fades(p).Knob_Hover_Fade >= 1.0f; } },
        { "display hover", true, 17.0f, [](KALP_FINAL_FX_PANEL& p) { PanelAccess::hover_display(p); },
          [](const KALP_FINAL_FX_PANEL& p) { return PanelAccess::fades(p).Display_Hover_Fade >= 1.0f; } },
        { "press highlight", true, 2.0f,
          [](KALP_FINAL_FX_PANEL& p) { PanelAccess::set_fade(p, &tessmar::panel::PanelFades::Overlay_Alpha, 1.0f); },
          [](const KALP_FINAL_FX_PANEL& p) { return PanelAccess::fades(p).Overlay_Alpha <= 0.0f; } },
        { "help line", true, 2.5f, [](KALP_FINAL_FX_PANEL& p) { p.hover_bar_item(3, false); },
          [](const KALP_FINAL_FX_PANEL& p) { return PanelAccess::fades(p).Bar_Help_Fade >= 1.0f; } },
        { "about box, slow animation", false, 2.8f, [](KALP_FINAL_FX_PANEL& p) { p.toggle_about(); },
          [](const KALP_FINAL_FX_PANEL& p) { return PanelAccess::fades(p).ABOUT_fade >= 1.0f; } },
        { "knob hover, slow animation", false, 0.777f, [](KALP_FINAL_FX_PANEL& p) { PanelAccess::hover_knob(p); },
          [](const KALP_FINAL_FX_PANEL& p) { return PanelAccess::knob_fades(p).Knob_Hover_Fade >= 1.0f; } },
    };
    const Cadence cadences[] = { { 1 }, { 6 }, { 11 }, { 30 }, { 35 }, { 30, 1000 } };

    for (const auto& fade : fades)
        for (const auto& c : cadences)
        {
            tessmar_test::ParameterRecordingPanel p;
            p.setSize(600, 300);
            p.setVisible(true);
            p.set_Preference(13, fade.fast, false);
            fade.start(p);
            uint32_t elapsed = 0;
            while (!fade.done(p) && elapsed < 20000)
            {
                const uint32_t step = elapsed < c.busy_ms ? 1 : c.cadence;
                clock.advance(step);
                elapsed += step;
                p.timerCallback();
            }
            const double share = fade.fast ? 1.0 / 6.0 : 35.0 / 70.0;
            const double expected = 1000.0 / (fade.rate * share);
            // Within one call, and one visual tick when calls come more often than visual ticks.
            const double tolerance = c.cadence + (fade.fast ? 6.0 : 70.0);
            EXPECT_NEAR(static_cast<double>(elapsed), expected, tolerance)
                << fade.name << ", calls every " << c.cadence << " ms after " << c.busy_ms << " ms at 1 ms";
        }
}

TEST_F(PanelTimer, MidiLearnBlinkWrapsForEveryStep)
{
    // The MIDI-learn blink wraps within 0..2 pi for every step below 2 pi / 3.7 s.
    panel.set_Preference(13, true, false);
    PanelAccess::arm_midi_learn(panel, 0);
    for (const uint32_t step : { 1u, 6u, 35u, 400u, 1690u, 10000u })
        for (int tick = 0; tick < 50; ++tick)
        {
            call_after(step);
            ASSERT_GE(PanelAccess::fades(panel).MIDI_Learn_Blink, 0.0f);
            ASSERT_LE(PanelAccess::fades(panel).MIDI_Learn_Blink, 6.2831855f) << "step " << step;
        }
}

} // namespace
