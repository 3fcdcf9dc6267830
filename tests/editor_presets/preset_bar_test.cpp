// The preset bar alone on the GUI clock: its children's places for every meter mode and panel
// position, the engine's preset state, the timer's animations and the opening blink, and the preset
// list handed to the engine once per change.
#include "gui/gui_clock.h"
#include "preset_info.h"
#include "presets/KALP_GUI_PRESET.h"
#include "gui_command_ids.h"
#include "preset_bar_access.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{

using tessmar::gui::ManualGuiClock;
using Rect = juce::Rectangle<int>;

// Drives the bar by hand and checks numbers, flags and child bounds; one test also compares meter
// pictures. Time moves only through the manual clock: the fixture's tick advances it and then
// calls the timer callback, so an animation step is the elapsed time multiplied by a rate. State
// comes in through set_PRESET, command ids or PresetBarAccess. Tests that write a fade or meter
// mode directly lay the bar out afterwards, by resized() or a change of size. Posts taken from the
// bar's outbox are deleted here, and only preset lists are looked at. Expected places use the
// rounding below.
int R(double v)
{
    return juce::roundToInt(v);
}

struct Bar : testing::Test
{
    // A JUCE component starts out invisible, and a hidden bar does not animate, so without this
    // the fades would stand still in the animation tests.
    Bar() { bar->setVisible(true); }
    // Takes out and deletes posts that are still waiting. The null check is needed because a test
    // may destroy the bar itself, as the last one does.
    ~Bar() override
    {
        if (bar != nullptr)
            take_lists();
    }

    // The clock moves before the callback, so the callback already sees the new time. Calling it
    // directly keeps the test independent of a message loop and of real time.
    void tick(uint32_t ms)
    {
        clock.advance(ms);
        bar->timerCallback();
    }
    // The preset-list posts in the bar's outbox, taken out.
    std::vector<std::shared_ptr<juce::Array<PresetInfo>>> take_lists()
    {
        std::vector<POST_RECORD*> posts;
        bar->fill_all_posts(&posts);
        std::vector<std::shared_ptr<juce::Array<PresetInfo>>> lists;
        for (auto* p : posts)
        {
            // Other kinds of post are deleted unseen below, so a test that wants to look at one
            // has to empty the outbox itself instead of calling this.
            if (p->code == PostCode::set_preset_list)
            {
                EXPECT_EQ(p->flag, 1);
                EXPECT_EQ(p->text, nullptr);
                // Copies the shared pointer before the record is deleted. The list then lives on
                // in the result, whatever becomes of the post that carried it.
                lists.push_back(static_cast<PresetListHolder*>(p->payload)->list);
            }
            POST_RECORD_delete(p);
        }
        return lists;
    }

    // The bar comes last among the members, so it is destroyed first, while the clock and the
    // keyboard state still exist.
    ManualGuiClock clock;
    juce::MidiKeyboardState keys;
    std::unique_ptr<KALP_GUI_PRESET> bar = std::make_unique<KALP_GUI_PRESET>(keys);
};

TEST_F(Bar, ChildrenTakeTheirPlacesForEveryMeterMode)
{
    struct Size
    {
        int w, h;
    };
    for (const Size size : { Size { 1200, 44 }, Size { 1337, 57 }, Size { 1000, 40 } })
        for (const int mode : { 0, 1, 2, 3 })
        {
            const int W = size.w;
            const int H = size.h;
            PresetBarAccess::set_meter_mode(*bar, mode);
            bar->setSize(W, H);
            // JUCE calls resized() only when the size really changes. From the second mode on,
            // setSize() repeats the same size, so the new mode needs this explicit layout.
            bar->resized();
            const auto where = testing::Message() << W << "x" << H << " mode " << mode;
            EXPECT_EQ(bar->selector().getBounds(), Rect(R(0.196 * W), R(0.18 * H), R(0.2 * W), R(0.64 * H))) << where;
            EXPECT_EQ(PresetBarAccess::save_tile(*bar).getBounds(), Rect(R(0.373 * W), 0, R(0.05 * W), H)) << where;
            EXPECT_TRUE(PresetBarAccess::save_tile(*bar).isVisible());
            EXPECT_EQ(PresetBarAccess::gear(*bar).getBounds(), Rect(W - H, 0, H, H)) << where;
            EXPECT_EQ(PresetBarAccess::help_toggle(*bar).getBounds(), Rect(W - 2 * H, 0, H, H)) << where;
            EXPECT_EQ(PresetBarAccess::lock_area(*bar), Rect(W - 4 * H, 0, H, H).toFloat()) << where;
            EXPECT_EQ(PresetBarAccess::midi_learn_area(*bar), Rect(W - 3 * H, 0, H, H).toFloat()) << where;
            EXPECT_EQ(PresetBarAccess::undo_redo_area(*bar), Rect(R(0.424 * W), 0, 2 * H, H).toFloat()) << where;

            // The meters start one bar height left of 0.55 W and end at the lock: for 1200 by 44,
            // X = 660 - 44 = 616 and M = 540 - 132 = 408, so the right edge is 1024 = W - 4 H.
            const int X = R(0.55 * W) - H;
            const int M = R(0.45 * W) - 3 * H;
            const Rect full(X, 0, M, H);
            const Rect top(X, 0, M, R(0.5 * H));
            // Both halves have the same rounded height, so with an odd height such as 57 they
            // cannot add up to the whole bar. The lower one starts exactly where the upper one
            // ends.
            const Rect bottom(X, R(0.5 * H), M, R(0.5 * H));
            const bool in_shown = mode != 2;
            const bool out_shown = mode != 1;
            // A hidden meter has a place too, and the two differ: In keeps the upper half while
            // mode 2 hides it, whereas Out takes the full area while mode 1 hides it. Mode 3 is
            // laid out like mode 0.
            EXPECT_EQ(PresetBarAccess::meter_in(*bar).getBounds(), mode == 1 ? full : top) << where;
            EXPECT_EQ(PresetBarAccess::meter_out(*bar).getBounds(), mode == 0 || mode == 3 ? bottom : full) << where;
            EXPECT_EQ(PresetBarAccess::meter_in(*bar).isVisible(), in_shown) << where;
            EXPECT_EQ(PresetBarAccess::meter_in(*bar).isEnabled(), in_shown) << where;
            EXPECT_EQ(PresetBarAccess::meter_out(*bar).isVisible(), out_shown) << where;
            EXPECT_EQ(PresetBarAccess::meter_out(*bar).isEnabled(), out_shown) << where;

            // Both panels closed: no width, hidden, at the help button's left edge.
            const int E = R(0.514 * W) - 2 * H + R(0.486 * W);
            // The two rounded parts must add up to the whole width, for example 617 + 583 = 1200,
            // or the panels would end a pixel beside the help button.
            EXPECT_EQ(E, W - 2 * H) << where;
            for (juce::Component* panel :
                 { static_cast<juce::Component*>(&bar->help_line()), static_cast<juce::Component*>(bar->settings()) })
            {
                EXPECT_EQ(panel->getBounds(), Rect(E, 0, 0, H)) << where;
                EXPECT_FALSE(panel->isVisible()) << where;
            }
        }

    // The numbers of one size, as a check on the formulas above.
    PresetBarAccess::set_meter_mode(*bar, 0);
    // The loop ended at 1000 by 40, so this is a real change of size and lays the bar out without
    // a separate call. The mode has to be set before it.
    bar->setSize(1200, 44);
    EXPECT_EQ(bar->selector().getBounds(), Rect(235, 8, 240, 28));
    EXPECT_EQ(PresetBarAccess::meter_in(*bar).getBounds(), Rect(616, 0, 408, 22));
    EXPECT_EQ(PresetBarAccess::meter_out(*bar).getBounds(), Rect(616, 22, 408, 22));

    // A bar narrower than a pixel or without height is not laid out.
    for (const Size size : { Size { 1, 0 }, Size { 0, 44 }, Size { 1200, 0 } })
    {
        bar->setSize(size.w, size.h);
        bar->resized();
        // The children keep the places from the last valid size, 1200 by 44, instead of collapsing
        // to nothing, so the expected numbers are the ones just checked.
        EXPECT_EQ(bar->selector().getBounds(), Rect(235, 8, 240, 28)) << size.w << "x" << size.h;
        EXPECT_EQ(PresetBarAccess::meter_out(*bar).getBounds(), Rect(616, 22, 408, 22));
    }
}

TEST_F(Bar, PanelsSlideInFromTheRightAndAnOpenPanelHidesTheMeters)
{
    bar->setSize(1200, 44);
    // A is the width of a fully open panel, 617 - 88 = 529. E is the fixed right edge at the help
    // button; an opening panel grows to the left from there.
    const int A = R(0.514 * 1200) - 88;
    const int E = 1112;
    struct Case
    {
        float help, settings;
        int help_width, settings_width;
        bool meters;
    };
    // The width is the square root of the slide times A, cut to a whole number: 0.25 gives 0.5 *
    // 529 = 264, and 0.999 gives 528. At 1.0e-6 it is 0.529, which becomes 0, so the panel stays
    // hidden. The meters disappear only at a slide of exactly 1, not at 0.999.
    const Case cases[] = {
        { 0.25f, 0.0f, A / 2, 0, true },
        { 0.0f, 0.25f, 0, A / 2, true },
        { 1.0f, 0.0f, A, 0, false },
        { 0.0f, 1.0f, 0, A, false },
        { 0.999f, 0.0f, static_cast<int>(std::sqrt(0.999f) * static_cast<float>(A)), 0, true },
        { 1.0e-6f, 0.0f, 0, 0, true }, // below a pixel: hidden
    };
    for (const int mode : { 0, 1, 2 })
        for (const auto& c : cases)
        {
            PresetBarAccess::set_meter_mode(*bar, mode);
            PresetBarAccess::set_fade(*bar, PresetBarAccess::Fade::help_slide, c.help);
            PresetBarAccess::set_fade(*bar, PresetBarAccess::Fade::settings_slide, c.settings);
            bar->resized();
            const auto where = testing::Message()
                               << "help " << c.help << " settings " << c.settings << " mode " << mode;
            EXPECT_EQ(bar->help_line().getBounds(), Rect(E - c.help_width, 0, c.help_width, 44)) << where;
            EXPECT_EQ(bar->settings()->getBounds(), Rect(E - c.settings_width, 0, c.settings_width, 44)) << where;
            EXPECT_EQ(bar->help_line().isVisible(), c.help_width >= 1) << where;
            EXPECT_EQ(bar->settings()->isVisible(), c.settings_width >= 1) << where;
            if (c.help_width >= 1)
            {
                EXPECT_TRUE(bar->help_line().isAlwaysOnTop());
            }
            // An open panel hides both meters, but closing it does not show both: the meter mode
            // still has its say.
            const bool in = c.meters && mode != 2;
            const bool out = c.meters && mode != 1;
            EXPECT_EQ(PresetBarAccess::meter_in(*bar).isVisible() && PresetBarAccess::meter_in(*bar).isEnabled(), in)
                << where;
            EXPECT_EQ(PresetBarAccess::meter_out(*bar).isVisible() && PresetBarAccess::meter_out(*bar).isEnabled(), out)
                << where;
            // The checks above join the two flags, so a meter that is visible but disabled would
            // pass as hidden. This one requires the flags to agree.
            EXPECT_FALSE(PresetBarAccess::meter_in(*bar).isVisible() != PresetBarAccess::meter_in(*bar).isEnabled())
                << where;
            EXPECT_FALSE(PresetBarAccess::meter_out(*bar).isVisible() != PresetBarAccess::meter_out(*bar).isEnabled())
                << where;
        }
}

TEST_F(Bar, EnginePresetStateShowsOnTheBar)
{
    bar->setSize(1200, 44);
    struct Case
    {
        bool edited, help, settings;
        int meter_mode;
        bool learn, favorite;
    };
    // The last row opens both panels at once. Stored state is taken as it comes, unlike the help
    // and gear commands, where opening one panel closes the other.
    const Case cases[] = {
        { true, true, false, 1, true, false },
        { false, false, true, 2, false, true },
        { false, false, false, 3, false, false },
        { true, true, true, 0, true, true },
    };
    for (const auto& c : cases)
    {
        // Seeds the buttons with values that set_PRESET has to replace or leave. The angle 3 and
        // the hover on the gear must survive when settings are closed; the hover on the help
        // button must go in either case.
        PresetBarAccess::gear(*bar).on = 0;
        PresetBarAccess::gear(*bar).hovered = 1;
        PresetBarAccess::gear(*bar).angle = 3.0f;
        PresetBarAccess::help_toggle(*bar).hovered = 1;
        bar->set_PRESET("Pad", c.edited, c.help, c.settings, c.meter_mode, 7, c.learn, c.favorite);
        const auto where = testing::Message() << "help " << c.help << " settings " << c.settings;
        EXPECT_EQ(bar->selector().displayed_name, "Pad");
        EXPECT_EQ(bar->selector().is_edited, c.edited) << where;
        EXPECT_EQ(PresetBarAccess::midi_learn_on(*bar), c.learn) << where;
        EXPECT_EQ(PresetBarAccess::is_favorite(*bar), c.favorite) << where;
        EXPECT_EQ(PresetBarAccess::help_open(*bar), c.help) << where;
        EXPECT_EQ(PresetBarAccess::fade(*bar, PresetBarAccess::Fade::help_slide), c.help ? 1.0f : 0.0f) << where;
        EXPECT_EQ(bar->help_line().help_on, c.help ? 1 : 0) << where;
        EXPECT_EQ(PresetBarAccess::help_toggle(*bar).on, c.help ? 1 : 0) << where;
        EXPECT_EQ(PresetBarAccess::help_toggle(*bar).hovered, 0) << where;
        EXPECT_EQ(PresetBarAccess::settings_open(*bar), c.settings) << where;
        EXPECT_EQ(PresetBarAccess::fade(*bar, PresetBarAccess::Fade::settings_slide), c.settings ? 1.0f : 0.0f)
            << where;
        // An open settings panel sets the gear; a closed one leaves it alone.
        EXPECT_EQ(PresetBarAccess::gear(*bar).on, c.settings ? 1 : 0) << where;
        EXPECT_EQ(PresetBarAccess::gear(*bar).hovered, c.settings ? 0 : 1) << where;
        EXPECT_EQ(PresetBarAccess::gear(*bar).angle, c.settings ? 0.0f : 3.0f) << where;
        EXPECT_EQ(PresetBarAccess::meter_mode(*bar), c.meter_mode);
        // Selection follows the mode: In for 1, Out for 2, and neither for 0 and 3.
        EXPECT_EQ(PresetBarAccess::meter_in(*bar).is_selected, c.meter_mode == 1) << where;
        EXPECT_EQ(PresetBarAccess::meter_out(*bar).is_selected, c.meter_mode == 2) << where;

        // Laid out at once: the open panel at full width, without a slide.
        const int A = R(0.514 * 1200) - 88;
        EXPECT_EQ(bar->help_line().getWidth(), c.help ? A : 0) << where;
        EXPECT_EQ(bar->settings()->getWidth(), c.settings ? A : 0) << where;
        // Closes both slides and lays the bar out again, so that a full width in the next case
        // comes from its own set_PRESET and is not left over from this one.
        PresetBarAccess::set_fade(*bar, PresetBarAccess::Fade::help_slide, 0.0f);
        PresetBarAccess::set_fade(*bar, PresetBarAccess::Fade::settings_slide, 0.0f);
        bar->resized();
    }
}

// A meter mode looks the same whether clicks on the meters or the engine's stored state (an editor
// opening, a restored host state) brought it: the meters' places, which one shows, which one is
// selected, and their pictures once their highlights have settled.
TEST_F(Bar, AMeterModeLooksTheSameHoweverItWasReached)
{
    struct Row
    {
        const char* what;
        std::vector<int> clicks; // from both meters shown
        int mode;
    };
    const Row rows[] = {
        { "In", { KALP_VUMETER::id_press_in }, 1 },
        { "Out", { KALP_VUMETER::id_press_out }, 2 },
        { "In and back", { KALP_VUMETER::id_press_in, KALP_VUMETER::id_press_in }, 0 },
        { "Out and back", { KALP_VUMETER::id_press_out, KALP_VUMETER::id_press_out }, 0 },
    };
    const auto picture = [](juce::Component& c) { return c.createComponentSnapshot(c.getLocalBounds()); };
    // Compares the sizes first, because reading outside the smaller picture would give transparent
    // pixels and not an error.
    const auto same = [](const juce::Image& a, const juce::Image& b)
    {
        if (a.getBounds() != b.getBounds())
            return false;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                    return false;
        return true;
    };
    for (const auto& row : rows)
        for (const int start : { 0, 1, 2 })
        {
            SCOPED_TRACE(juce::String(row.what) + " after mode " + juce::String(start));
            // Two separate bars are compared here, and the fixture's own bar stays out of it. One
            // gets to the mode by clicks, the other by stored state, from the same start.
            KALP_GUI_PRESET clicked(keys);
            KALP_GUI_PRESET stored(keys);
            for (auto* b : { &clicked, &stored })
            {
                b->setSize(1200, 44);
                b->set_PRESET("INIT", false, false, false, start, 0, false, false);
            }
            // The click lists assume that both meters are shown. From mode 1 or 2 a single press
            // on In leads back there; were that not so, the mode asserted further down would be
            // wrong.
            if (start != 0)
                clicked.handleCommandMessage(KALP_VUMETER::id_press_in);
            for (const int id : row.clicks)
                clicked.handleCommandMessage(id);
            stored.set_PRESET("INIT", false, false, false, row.mode, 0, false, false);
            ASSERT_EQ(PresetBarAccess::meter_mode(clicked), row.mode);
            // 100 steps of 30 ms give the meters three seconds to finish their highlights. Only
            // the meters' own callbacks run, as their pictures are what is compared. Without the
            // wait a click's fading highlight could make equal modes look different.
            for (int i = 0; i < 100; ++i)
            {
                clock.advance(30);
                for (auto* b : { &clicked, &stored })
                    for (auto* m : { &PresetBarAccess::meter_in(*b), &PresetBarAccess::meter_out(*b) })
                        m->timerCallback();
            }
            for (const bool out : { false, true })
            {
                auto& a = out ? PresetBarAccess::meter_out(clicked) : PresetBarAccess::meter_in(clicked);
                auto& b = out ? PresetBarAccess::meter_out(stored) : PresetBarAccess::meter_in(stored);
                SCOPED_TRACE(out ? "Out meter" : "In meter");
                EXPECT_EQ(a.getBounds(), b.getBounds());
                EXPECT_EQ(a.isVisible(), b.isVisible());
                EXPECT_EQ(a.is_selected, b.is_selected);
                EXPECT_EQ(a.hover, b.hover);
                EXPECT_TRUE(same(picture(a), picture(b)));
            }
            // The fixture's destructor empties only its own bar, so the posts of these two are
            // taken out and deleted here.
            for (auto* b : { &clicked, &stored })
            {
                std::vector<POST_RECORD*> posts;
                b->fill_all_posts(&posts);
                for (auto* p : posts)
                    POST_RECORD_delete(p);
            }
        }
}

// The help and gear buttons set their own flag before they post; the panels exclude each other, and
// closing one panel brings back the other while its button is still on.
TEST_F(Bar, HelpAndGearIdsSetThePanelsSlideTargets)
{
    struct Case
    {
        int id;
        bool help_button_on, gear_on;
        bool help_open, settings_open;
    };
    const Case cases[] = {
        { 5093, true, true, true, false },    // help on
        { 5092, false, true, false, true },   // help off, the gear still on
        { 5092, false, false, false, false }, // help off, the gear off
        { 5095, true, true, false, true },    // settings on
        { 5094, true, false, true, false },   // settings off, help still on
        { 5094, false, false, false, false }, // settings off
    };
    for (const auto& c : cases)
    {
        // Starts from the opposite of the expected result, so a command that does nothing fails.
        // For help off with the gear still on, help starts open and settings closed, and the
        // command has to turn both round.
        PresetBarAccess::set_panels_open(*bar, !c.help_open, !c.settings_open);
        // Stands in for the buttons, which have changed their flags by the time the command
        // arrives. The handler's choice between closing both panels and bringing the other back
        // depends on these values.
        PresetBarAccess::help_toggle(*bar).on = c.help_button_on ? 1 : 0;
        PresetBarAccess::gear(*bar).on = c.gear_on ? 1 : 0;
        bar->handleCommandMessage(c.id);
        const auto where = testing::Message()
                           << "id " << c.id << " help button " << c.help_button_on << " gear " << c.gear_on;
        EXPECT_EQ(PresetBarAccess::help_open(*bar), c.help_open) << where;
        EXPECT_EQ(PresetBarAccess::settings_open(*bar), c.settings_open) << where;
        EXPECT_EQ(bar->help_line().help_on, c.help_open ? 1 : 0) << where;
    }
    // The panel then slides there on the clock.
    bar->setSize(1200, 44);
    // The last case left both panels closed, so the slide starts at 0 and has the whole way to go.
    PresetBarAccess::set_fade(*bar, PresetBarAccess::Fade::help_slide, 0.0f);
    bar->handleCommandMessage(GuiCommand::help_on);
    // At 4.9 per second, 500 ms would make 2.45, so the slide is stopped at 1. A full slide is
    // also what hides the meters.
    tick(500);
    EXPECT_EQ(PresetBarAccess::fade(*bar, PresetBarAccess::Fade::help_slide), 1.0f);
    EXPECT_FALSE(PresetBarAccess::meter_in(*bar).isVisible());
}

TEST_F(Bar, AnimationsMoveAtTheirRatesPerSecond)
{
    bar->setSize(1200, 44);
    // Brings the timer up to the present, so the next tick measures just its own 100 ms.
    tick(10);
    PresetBarAccess::set_panels_open(*bar, true, PresetBarAccess::settings_open(*bar));
    PresetBarAccess::hold_undo_redo(*bar, true, true);
    bar->set_lock_state(2);
    PresetBarAccess::hover_midi_learn(*bar, true);
    PresetBarAccess::set_fade(*bar, PresetBarAccess::Fade::activity, 1.0f);
    PresetBarAccess::set_fade(*bar, PresetBarAccess::Fade::midi_learn_flash, 1.0f);
    tick(100);
    // Most values rise by 4.9 per second: 0.1 s gives 0.49. Redo press is quicker and is already
    // at 1. Activity and learn flash were set to 1 and fall by 1.7 per second, to 0.83. Settings
    // stays at 0 because that panel is closed.
    const struct
    {
        const char* name;
        float value;
        float want;
    } after_100_ms[] = {
        { "help", PresetBarAccess::fade(*bar, PresetBarAccess::Fade::help_slide), 0.49f },
        { "settings", PresetBarAccess::fade(*bar, PresetBarAccess::Fade::settings_slide), 0.0f },
        { "undo press", PresetBarAccess::fade(*bar, PresetBarAccess::Fade::undo_press), 0.49f },
        { "redo press", PresetBarAccess::fade(*bar, PresetBarAccess::Fade::redo_press), 1.0f },
        { "lock", PresetBarAccess::fade(*bar, PresetBarAccess::Fade::lock_on), 0.49f },
        { "learn hover", PresetBarAccess::fade(*bar, PresetBarAccess::Fade::midi_learn_hover), 0.49f },
        { "activity", PresetBarAccess::fade(*bar, PresetBarAccess::Fade::activity), 0.83f },
        { "learn flash", PresetBarAccess::fade(*bar, PresetBarAccess::Fade::midi_learn_flash), 0.83f },
    };
    for (const auto& c : after_100_ms)
        EXPECT_NEAR(c.value, c.want, 1e-5f) << c.name;
    // Another 50 ms adds 0.245 to 0.49, which makes 0.735. The panel is then the square root of
    // that, about 0.857, times 529: 453 pixels.
    tick(50);
    EXPECT_NEAR(PresetBarAccess::fade(*bar, PresetBarAccess::Fade::help_slide), 0.735f, 1e-5f);
    // The help panel widens with the slide.
    const int A = R(0.514 * 1200) - 88;
    EXPECT_EQ(bar->help_line().getWidth(),
              static_cast<int>(std::sqrt(PresetBarAccess::fade(*bar, PresetBarAccess::Fade::help_slide)) *
                               static_cast<float>(A)));

    // Falling: 4.9 per second for both presses.
    PresetBarAccess::hold_undo_redo(*bar, false, false);
    tick(100);
    // Undo press falls from 0.735 to 0.245 and redo press from 1 to 0.51, so the quicker rise of
    // redo has no counterpart on the way down. Help meanwhile goes on rising and stops at 1.
    EXPECT_NEAR(PresetBarAccess::fade(*bar, PresetBarAccess::Fade::undo_press), 0.735f - 0.49f, 1e-5f);
    EXPECT_NEAR(PresetBarAccess::fade(*bar, PresetBarAccess::Fade::redo_press), 0.51f, 1e-5f);
    EXPECT_EQ(PresetBarAccess::fade(*bar, PresetBarAccess::Fade::help_slide), 1.0f);

    // A hidden bar does not animate, and its next tick after showing again takes the whole time.
    PresetBarAccess::set_panels_open(*bar, PresetBarAccess::help_open(*bar), true);
    bar->setVisible(false);
    tick(100);
    EXPECT_EQ(PresetBarAccess::fade(*bar, PresetBarAccess::Fade::settings_slide), 0.0f);
    bar->setVisible(true);
    tick(10);
    // The hidden 100 ms and the visible 10 ms count together: 0.11 * 4.9 = 0.539. Only the
    // movement was held back, not the time, so a bar shown again catches up in one step.
    EXPECT_NEAR(PresetBarAccess::fade(*bar, PresetBarAccess::Fade::settings_slide), 0.539f, 1e-5f);
}

TEST_F(Bar, OpeningBlinkRunsOnlyAtItsMinutesAndSeconds)
{
    const struct
    {
        int minute, second;
        bool due;
    } times[] = {
        { 3, 5, true }, { 3, 6, false }, { 0, 1, true }, { 59, 59, false }, { 59, 54, true }, { 0, 0, false }
    };
    // Only minute and second differ between the rows; the day and the hour are fixed. JUCE counts
    // months from 0, so 11 is a valid month here.
    for (const auto& t : times)
        EXPECT_EQ(KALP_GUI_PRESET::intro_blink_due(juce::Time(2026, 11, 14, 12, t.minute, t.second)), t.due)
            << t.minute << ":" << t.second;

    bar->setSize(1200, 44);
    // The same blink whether the bar's timer is called every 10 ms or, on an idle editor, every 30.
    for (const int cadence : { 10, 30 })
    {
        // Sets the delay afresh for each cadence, so the second pass runs the whole opening again
        // after the first has finished.
        PresetBarAccess::set_intro_delay(*bar, 1.0f);
        // -1 means not seen yet. The end is looked for only after a start, so the quiet time
        // before the blink is not taken for its end.
        int start_ms = -1;
        int end_ms = -1;
        int level_changes = 0;
        float last_level = 0.0f;
        // Five seconds leave more than a second after the expected end near 3860 ms, enough to see
        // that the level rests at 0.
        for (int t = cadence; t <= 5000; t += cadence)
        {
            tick(static_cast<uint32_t>(cadence));
            if (start_ms < 0 && PresetBarAccess::intro_blink_on(*bar))
                start_ms = t;
            if (start_ms >= 0 && end_ms < 0 && !PresetBarAccess::intro_blink_on(*bar))
                end_ms = t;
            level_changes += PresetBarAccess::intro_blink_level(*bar) != last_level ? 1 : 0;
            last_level = PresetBarAccess::intro_blink_level(*bar);
        }
        // A start is noticed only at a tick, so the tolerance grows with the cadence: 20 ms at 10,
        // 60 ms at 30.
        EXPECT_NEAR(start_ms, 2860, 2 * cadence) << "every " << cadence << " ms";
        EXPECT_NEAR(end_ms - start_ms, 1000, 2 * cadence) << "every " << cadence << " ms";
        // The level flips with each tick, not at a fixed frequency, so the count depends on the
        // cadence: a one-second blink must give at least 95 changes at 10 ms and 31 at 30 ms.
        EXPECT_GE(level_changes, 950 / cadence) << "alternates every tick, every " << cadence << " ms";
        EXPECT_EQ(PresetBarAccess::intro_blink_level(*bar), 0.0f);
    }
}

TEST_F(Bar, TheListGoesToTheEngineOncePerChangeAlsoWhileHidden)
{
    bar->setSize(1200, 44);
    tick(10);
    // Throws away whatever was posted up to here, so that the counts below start from an empty
    // outbox.
    take_lists();

    auto& cache = bar->cache();
    cache.presets.clearQuick();
    cache.presets.add({ "A", "A01", "/x/A.txt" });
    // The flag, not the array, tells the timer that there is something to publish. Whoever changes
    // the list has to set it, and the tick that publishes clears it again.
    cache.cacheChanged = true;
    cache.presets.add({ "B", "A02", "/x/B.txt" });
    cache.cacheChanged = true;
    tick(10);
    auto lists = take_lists();
    ASSERT_EQ(lists.size(), 1u) << "two changes within one tick, one post";
    ASSERT_EQ(lists[0]->size(), 2);
    EXPECT_EQ((*lists[0])[1].name, "B");
    EXPECT_FALSE(cache.cacheChanged);
    // The bar keeps its own list: the posted copy does not follow it.
    cache.presets.add({ "C", "A03", "/x/C.txt" });
    // The third entry was added without setting the flag, so the next tick posts nothing although
    // the list has grown.
    EXPECT_EQ(lists[0]->size(), 2);
    tick(10);
    EXPECT_TRUE(take_lists().empty()) << "nothing changed since";

    bar->setVisible(false);
    cache.cacheChanged = true;
    tick(10);
    lists = take_lists();
    ASSERT_EQ(lists.size(), 1u) << "a hidden bar publishes too";
    // The post carries the whole current list, so the entry added earlier without the flag is now
    // in it.
    EXPECT_EQ(lists[0]->size(), 3);

    // An empty list reads the cache file first.
    ASSERT_TRUE(cache.cacheFile.replaceWithText(R"([{"name":"F","rank":"A01","path":"/x/F.txt"}])"));
    cache.presets.clearQuick();
    cache.cacheChanged = true;
    tick(10);
    lists = take_lists();
    ASSERT_EQ(lists.size(), 1u);
    ASSERT_EQ(lists[0]->size(), 1);
    EXPECT_EQ((*lists[0])[0].name, "F");

    // A change not yet published goes with the bar.
    cache.cacheChanged = true;
    // Destroys the bar with the change still pending and no tick in between. The pointer is null
    // from here on, which the fixture's destructor allows for.
    bar.reset();
}

} // namespace
