// The preferences as the panel keeps them, and the restart notice.
#include "element_fixtures.h"
#include "panel_family_fixtures.h"
#include "../editor_gui/gui_test_support.h"

#include "gui/async_boxes.h"
#include "gui/gui_clock.h"
#include "gui/tick_timer.h"
#include "gui/x11_host.h"
#include "preferences.h"
#include "panel_access.h"

#include <gtest/gtest.h>

namespace redraw_request = tessmar::panel::redraw_request;

namespace
{

using Flag = bool tessmar::panel::PanelPreferences::*;
using Prefs = tessmar::panel::PanelPreferences;

// Every flag a preference sets, in one list, so a case can tell that no other one moved.
constexpr Flag kFlags[] = {
    &Prefs::Pref_Escape_Speed,     &Prefs::Pref_Escape_Speed_Received,
    &Prefs::Pref_Animation,        &Prefs::Pref_OpenGL_Active,
    &Prefs::Pref_Mouse_Wheel,      &Prefs::Pref_Waveform,
    &Prefs::Pref_Mouse_Hide,       &Prefs::Pref_Hide_Glow,
    &Prefs::Pref_Fast_Animation,   &Prefs::Pref_Half_Glow,
    &Prefs::Pref_Wheel_Zoom,       &Prefs::Pref_Contrast_Labels,
    &Prefs::Pref_Right_Click_Menu, &Prefs::Pref_Wheel_Open,
    &Prefs::Pref_Reveal_Record,
};

// Entry k of the result belongs to kFlags[k]; the fixed index 1 used further down depends on that
// order.
std::vector<bool> flags(const KALP_FINAL_FX_PANEL& panel)
{
    const Prefs& s = PanelAccess::prefs(panel);
    std::vector<bool> out;
    for (const Flag f : kFlags)
        out.push_back(s.*f);
    return out;
}

TEST(PanelPreferences, EachPreferenceSetsItsOwnFlag)
{
    struct Case
    {
        int index;
        std::vector<Flag> set; // the flags that follow the value; none: the preference is not the panel's
    };
    // An empty set means that no flag may move, which includes indices such as -1 and
    // kNumPreferences. The OpenGL, fast animation and latency preferences have tests of their own
    // below.
    const Case cases[] = {
        { tessmar::kPrefEscapeExits, { &Prefs::Pref_Escape_Speed } },
        { tessmar::kPrefFastestAnimation, { &Prefs::Pref_Escape_Speed } },
        { tessmar::kPrefFullAnimation, { &Prefs::Pref_Animation } },
        { tessmar::kPrefMouseWheel, { &Prefs::Pref_Mouse_Wheel } },
        { tessmar::kPrefWaveform, { &Prefs::Pref_Waveform } },
        { tessmar::kPrefMouseHide, { &Prefs::Pref_Mouse_Hide } },
        { tessmar::kPrefHideGlow, { &Prefs::Pref_Hide_Glow } },
        { tessmar::kPrefHalfGlow, { &Prefs::Pref_Half_Glow } },
        { tessmar::kPrefWheelZoom, { &Prefs::Pref_Wheel_Zoom } },
        { tessmar::kPrefContrastLabels, { &Prefs::Pref_Contrast_Labels } },
        { tessmar::kPrefRightClickMenu, { &Prefs::Pref_Right_Click_Menu } },
        { tessmar::kPrefWheelOpen, { &Prefs::Pref_Wheel_Open } },
        { tessmar::kPrefRevealRecord, { &Prefs::Pref_Reveal_Record } },
        { tessmar::kPrefMidiToNote, {} },
        { tessmar::kPrefShowClicks, {} },
        { tessmar::kPrefMidiPresetSwitch, {} },
        { tessmar::kPrefExportPath, {} },
        { tessmar::kPrefAutoOptimize, {} },
        { tessmar::kPrefShowRouting, {} },
        { tessmar::kPrefNoteToHost, {} },
        { tessmar::kPrefMidiOut, {} },
        { tessmar::kNumPreferences, {} },
        { 25, {} },
        { -1, {} },
    };
    for (const auto& c : cases)
        for (const bool on : { true, false, true })
        {
            // The panel is built anew in each round, so the values don't follow one another: true
            // shows a flag that starts off being set, false shows one that starts on being
            // cleared.
            tessmar_test::ShownPanel panel;
            // Starts from the flags of this very panel, so the flags outside the case's set are
            // expected to keep their initial values.
            auto expected = flags(panel);
            for (size_t k = 0; k < std::size(kFlags); ++k)
                for (const Flag f : c.set)
                    if (kFlags[k] == f)
                        expected[k] = on;
            // Both escape preferences set Pref_Escape_Speed_Received, entry 1 of kFlags, to true
            // even when the value itself is false.
            if (c.index == tessmar::kPrefEscapeExits || c.index == tessmar::kPrefFastestAnimation)
                expected[1] = true; // the escape flag's received byte
            panel.set_Preference(c.index, on, false);
            EXPECT_EQ(flags(panel), expected) << c.index << " " << on;
        }
}

TEST(PanelPreferences, EscapeFlagIsTheLastOfItsTwoPreferences)
{
    // One flag holds whichever call came last, neither an "or" nor an "and" of the two: true then
    // false gives false, and a later true gives true again.
    tessmar_test::ShownPanel panel;
    panel.set_Preference(tessmar::kPrefEscapeExits, true, false);
    panel.set_Preference(tessmar::kPrefFastestAnimation, false, false);
    EXPECT_FALSE(PanelAccess::prefs(panel).Pref_Escape_Speed);
    panel.set_Preference(tessmar::kPrefFastestAnimation, true, false);
    EXPECT_TRUE(PanelAccess::prefs(panel).Pref_Escape_Speed);
}

TEST(PanelPreferences, OpenGLIsAlwaysOffAndGlowAndLabelsRedraw)
{
    tessmar_test::ShownPanel panel;
    panel.set_Preference(tessmar::kPrefOpenGLActive, true, true);
    EXPECT_FALSE(PanelAccess::prefs(panel).Pref_OpenGL_Active);

    // Half glow: the layers are rebuilt at the next paint and the panel is laid out again.
    tessmar_test::paint_panel(panel);
    // The paint fills the cache with the panel's size, so the -1 checked below is a real change.
    ASSERT_EQ(PanelAccess::stage(panel).Cached_Paint_Width, 1000);
    ASSERT_EQ(PanelAccess::stage(panel).Cached_Paint_Height, 400);
    // With the proportions forgotten, the 2.5 below has to be worked out again from 1000 / 400,
    // which shows that the panel was laid out.
    PanelAccess::forget_proportions(panel);
    panel.set_Preference(tessmar::kPrefHalfGlow, true, true);
    // -1 can't equal a real width, so the next paint can't take the cached layers as fitting.
    EXPECT_EQ(PanelAccess::stage(panel).Cached_Paint_Width, -1);
    EXPECT_EQ(PanelAccess::stage(panel).Cached_Paint_Height, -1);
    EXPECT_FLOAT_EQ(PanelAccess::stage(panel).Aspect_Ratio, 2.5f);

    // Contrasted labels redraw the titles only when the flag changes.
    panel.set_Preference(tessmar::kPrefContrastLabels, true, true);
    EXPECT_TRUE(PanelAccess::marks(panel).Layer_Dirty[redraw_request::picture]);
    // Clears the mark by hand; otherwise the first call's mark would hide whether the repeated
    // value sets it again.
    PanelAccess::unmark_layer(panel, redraw_request::picture);
    panel.set_Preference(tessmar::kPrefContrastLabels, true, true);
    EXPECT_FALSE(PanelAccess::marks(panel).Layer_Dirty[redraw_request::picture]);
    panel.set_Preference(tessmar::kPrefContrastLabels, false, true);
    EXPECT_TRUE(PanelAccess::marks(panel).Layer_Dirty[redraw_request::picture]);
}

TEST(PanelPreferences, FastAnimationSetsThePeriodOnceAndRestartsOnlyOnAChange)
{
    // Time moves just when the test sets it, so timer due times can be worked out exactly.
    tessmar::gui::ManualGuiClock clock(1000);
    struct CountingPanel : KALP_FINAL_FX_PANEL
    {
        // Replaces the panel's own tick work with a count.
        void timerCallback() override { ++ticks; }
        int ticks = 0;
    } panel;
    auto& service = tessmar::gui::TimerService::instance();
    ASSERT_EQ(panel.getTimerInterval(), KALP_FINAL_FX_PANEL::kTimerMs);
    // The flag starts on, and the first call applies its period all the same.
    panel.set_Preference(tessmar::kPrefFastAnimation, true, false);
    EXPECT_EQ(panel.getTimerInterval(), 1);
    EXPECT_TRUE(PanelAccess::prefs(panel).Pref_Fast_Animation);

    // Off: 35 ms from now (1000 -> due at 1035).
    panel.set_Preference(tessmar::kPrefFastAnimation, false, false);
    EXPECT_EQ(panel.getTimerInterval(), 35);
    // The same value again 20 ms later: a restart would move the next tick to 1055.
    clock.set(1020);
    panel.set_Preference(tessmar::kPrefFastAnimation, false, false);
    // With the due time still 1035 the tick fires once by 1036; restarted at 1020, it would be due
    // at 1055 and ticks would stay 0.
    service.run(1036);
    EXPECT_EQ(panel.ticks, 1) << "the timer was restarted";
    // A change restarts it.
    clock.set(1040);
    panel.set_Preference(tessmar::kPrefFastAnimation, true, false);
    EXPECT_EQ(panel.getTimerInterval(), 1);
    panel.set_Preference(tessmar::kPrefFastAnimation, true, false);
    EXPECT_EQ(panel.getTimerInterval(), 1);
    panel.stopTimer();
}

// The unnamed namespace keeps this apart from the struct of the same name in the parameter tests;
// gtest runs it before the first test.
struct HostX : testing::Environment
{
    void SetUp() override { tessmar::gui::install_host_x_error_handler(); }
};
const auto* const host_x = testing::AddGlobalTestEnvironment(new HostX);

TEST(PanelPreferences, LatencyShowsTheRestartNoticeOnlyWhenAsked)
{
    using tessmar::gui::AsyncBoxes;
    // showing() is shared by the whole process, so a box left open by an earlier test would spoil
    // the checks below.
    ASSERT_EQ(AsyncBoxes::showing(), nullptr);
    tessmar_test::ShownPanel panel;
    const auto before = flags(panel);
    for (const bool on : { true, false })
        panel.set_Preference(tessmar::kPrefLatencyCompensation, on, false);
    // The notice appears asynchronously, so messages are pumped before its absence is checked;
    // without that the check would pass too early.
    tessmar_test::pump_messages(50);
    EXPECT_EQ(AsyncBoxes::showing(), nullptr);
    EXPECT_EQ(flags(panel), before);

    panel.set_Preference(tessmar::kPrefLatencyCompensation, true, true);
    ASSERT_TRUE(tessmar_test::pump_until([] { return AsyncBoxes::showing() != nullptr; }));
    const auto options = AsyncBoxes::showing_options();
    EXPECT_EQ(options.getTitle(), "TORV Tessmar need restart.");
    EXPECT_EQ(options.getMessage(), "Changing TORV Tessmar latency compensation requires a restart.\n\nPlease save "
                                    "your project and reload it to activate changes.");
    EXPECT_EQ(options.getIconType(), juce::MessageBoxIconType::NoIcon);
    // The latency preference isn't kept among the panel's flags, even when the notice is shown.
    EXPECT_EQ(flags(panel), before);
    EXPECT_TRUE(AsyncBoxes::answer(1));
    // Waits until the box is gone, so that none is left for a later test.
    EXPECT_TRUE(tessmar_test::pump_until([] { return AsyncBoxes::showing() == nullptr; }));
}

} // namespace
