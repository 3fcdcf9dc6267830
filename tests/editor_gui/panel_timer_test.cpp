// The panel's timer on a hand-driven clock: the ring drain on every call, the visual tick's
// interval, the element-list request, the redraw delays and the fades' timing.
#include "gui/gui_clock.h"
#include "panel_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

class PanelTimer : public testing::Test
{
protected:
    PanelTimer()
    {
        panel.setSize(600, 300);
        panel.setVisible(true);
        panel.Last_Tick = panel.Last_Visual_Tick = clock.now();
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
        auto* m = new FINAL_FX_OPENGL_RING_MESSAGE();
        m->kind = FINAL_FX_OPENGL_RING_MESSAGE::shape_replacement;
        m->shape = tessmar_test::make_shape();
        ASSERT_TRUE(panel.Ring.push(m));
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
    EXPECT_EQ(panel.Empty_List_Poll, 1);
    push_message();
    call_after(3);
    EXPECT_EQ(panel.Ring.RING_Read.load(), 1u);
    EXPECT_EQ(panel.Empty_List_Poll, 1);
    push_message();
    call_after(3);
    EXPECT_EQ(panel.Ring.RING_Read.load(), 2u);
    EXPECT_EQ(panel.Empty_List_Poll, 2);

    // Without it: the 35 ms calls tick on every second one.
    panel.set_Preference(13, false, false);
    const int before = panel.Empty_List_Poll;
    for (int i = 1; i <= 8; ++i)
    {
        push_message();
        call_after(35);
        EXPECT_EQ(panel.Ring.RING_Read.load(), 2u + static_cast<uint64_t>(i));
        EXPECT_EQ(panel.Empty_List_Poll - before, i / 2) << "call " << i;
    }
}

TEST_F(PanelTimer, FastAnimationPreferenceSetsThePeriodOnceForEachChange)
{
    EXPECT_EQ(panel.getTimerInterval(), 0); // the fixture's panel was stopped
    panel.set_Preference(13, true, false);
    EXPECT_EQ(panel.getTimerInterval(), KALP_OPENGL_FINAL_FX::kFastTimerMs);
    EXPECT_EQ(KALP_OPENGL_FINAL_FX::kFastTimerMs, 1);
    panel.stopTimer();
    panel.set_Preference(13, true, true);
    EXPECT_FALSE(panel.isTimerRunning()) << "an unchanged preference restarted the timer";
    panel.set_Preference(13, false, true);
    EXPECT_EQ(panel.getTimerInterval(), 35);
    EXPECT_FALSE(panel.Pref_Fast_Animation);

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

    ASSERT_TRUE(panel.set_FFX_List_And_Rebuilt_OPENGL(tessmar_test::make_elements(3)));
    for (int tick = 0; tick < 70; ++tick)
        call_after(6);
    EXPECT_EQ(list_requests(), 0);
}

TEST_F(PanelTimer, HiddenPanelAnimatesNothingAndPostsNothing)
{
    panel.set_Preference(13, true, false);
    panel.setVisible(false);
    panel.ABOUT_open = true;
    panel.Knob_Hover = true;
    for (int tick = 0; tick < 100; ++tick)
        call_after(6);
    EXPECT_EQ(list_requests(), 0);
    EXPECT_EQ(panel.ABOUT_fade, 0.0f);
    EXPECT_EQ(panel.Knob_Hover_Fade, 0.0f);
    EXPECT_EQ(panel.Empty_List_Poll, 0);
}

TEST_F(PanelTimer, RedrawCountdownsAndDelays)
{
    panel.set_Preference(13, true, false);
    ASSERT_TRUE(panel.set_FFX_List_And_Rebuilt_OPENGL(tessmar_test::make_elements(2)));
    const auto redrawn = [this]
    {
        const bool all = panel.FFX_Dirty[0] && panel.FFX_Dirty[1] && panel.Layer_Dirty[0] && panel.Layer_Dirty[5];
        paint_once(); // clears the marks
        return all;
    };
    paint_once();

    panel.Redraw_Countdown = 1;
    call_after(6);
    EXPECT_TRUE(redrawn());
    EXPECT_EQ(panel.Redraw_Countdown, -1);
    call_after(6);
    EXPECT_FALSE(redrawn());

    panel.Redraw_Countdown = 0;
    call_after(6);
    EXPECT_FALSE(redrawn());
    EXPECT_EQ(panel.Redraw_Countdown, -1);

    // 1.0 falls by 10 x 0.006 per tick: after 16 ticks it is still above 0, the 17th redraws.
    panel.Full_Redraw_Delay = 1.0f;
    for (int tick = 1; tick <= 16; ++tick)
    {
        call_after(6);
        EXPECT_FALSE(redrawn()) << "tick " << tick;
    }
    call_after(6);
    EXPECT_TRUE(redrawn());
    EXPECT_EQ(panel.Full_Redraw_Delay, 0.0f);
}

TEST_F(PanelTimer, FadesMoveByTheTimeBetweenCalls)
{
    panel.set_Preference(13, true, false);
    // Knob hover at 0.777 per second: about 1.29 s of calls.
    panel.Knob_Hover = true;
    uint32_t elapsed = 0;
    while (panel.Knob_Hover_Fade < 1.0f && elapsed < 5000)
    {
        call_after(6);
        elapsed += 6;
    }
    EXPECT_NEAR(static_cast<double>(elapsed), 1000.0 / 0.777, 6.0);

    // The about box opens at 2.8 per second and closes at the same rate.
    panel.ABOUT_open = true;
    elapsed = 0;
    while (panel.ABOUT_fade < 1.0f && elapsed < 5000)
    {
        call_after(6);
        elapsed += 6;
    }
    EXPECT_NEAR(static_cast<double>(elapsed), 1000.0 / 2.8, 6.0);
    panel.ABOUT_open = false;
    for (int tick = 0; tick < 60; ++tick)
        call_after(6);
    EXPECT_EQ(panel.ABOUT_fade, 0.0f);

    // A press highlight fades out by 2 per second.
    panel.Overlay_Alpha = 1.0f;
    elapsed = 0;
    while (panel.Overlay_Alpha > 0.0f && elapsed < 2000)
    {
        call_after(6);
        elapsed += 6;
    }
    EXPECT_NEAR(static_cast<double>(elapsed), 500.0, 12.0);

    // The MIDI-learn blink wraps within 0..2 pi for every step below 2 pi / 3.7 s.
    panel.MIDI_Learn_Armed = true;
    for (const uint32_t step : { 1u, 6u, 35u, 400u, 1690u })
        for (int tick = 0; tick < 50; ++tick)
        {
            call_after(step);
            ASSERT_GE(panel.MIDI_Learn_Blink, 0.0f);
            ASSERT_LE(panel.MIDI_Learn_Blink, 6.2831855f) << "step " << step;
        }
}

} // namespace
