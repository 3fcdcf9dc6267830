// The help line's texts, fades and paints, and the "?" toggle's posts and colours.
#include "gui/fonts.h"
#include "gui/gui_clock.h"
#include "gui/x11_host.h"
#include "gui_test_support.h"
#include "widgets/help_line.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

// gtest runs SetUp before the first test, so the handler is installed before
// NoRepaintWhileNothingMoves puts a real window on the desktop.
struct HostX : testing::Environment
{
    void SetUp() override { tessmar::gui::install_host_x_error_handler(); }
};
// gtest owns and deletes the environment; the constant exists just to make the registration run
// during static initialisation.
const auto* const host_x = testing::AddGlobalTestEnvironment(new HostX);

using tessmar::gui::KALP_HELP;
using tessmar::gui::KALP_HELP_SHOW;
using tessmar::gui::ManualGuiClock;

// Builds a single click at (5, 5) with no modifiers and no drag, so tests can call a component's
// mouse handlers directly without a window or a real pointer.
juce::MouseEvent mouse_event(juce::Component& c)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), { 5.0f, 5.0f }, {},
                            juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now,
                            { 5.0f, 5.0f }, now, 1, false);
}

// Ticks the line's timer by hand on the test clock.
void tick(KALP_HELP& help, ManualGuiClock& clock, uint32_t ms)
{
    // Time moves before the callback, which then sees exactly ms elapsed since the last tick.
    clock.advance(ms);
    help.timerCallback();
}

// Advances in 10 ms steps, so a time that is not a multiple of 10 is rounded up: 25 runs three
// ticks, or 30 ms.
void run_for(KALP_HELP& help, ManualGuiClock& clock, uint32_t ms)
{
    for (uint32_t t = 0; t < ms; t += 10)
        tick(help, clock, 10);
}

// Returns a line whose fades move just when the test ticks it. last_tick is set to the test
// clock's time so that the first tick measures its own step and not the gap from construction.
std::unique_ptr<KALP_HELP> make_line(ManualGuiClock& clock, bool help_on, bool always_listening)
{
    auto help = std::make_unique<KALP_HELP>();
    help->stopTimer(); // the test ticks it
    help->help_on = help_on ? 1 : 0;
    help->always_listening = always_listening ? 1 : 0;
    help->last_tick = clock.now();
    return help;
}

TEST(HelpLine, RequestSequences)
{
    struct Request
    {
        const char* text;
        int index;
    };
    // The requests are sent in order to a fresh line, and the remaining fields are the state
    // expected after the last one.
    struct Case
    {
        const char* name;
        bool help_on;
        bool always_listening;
        std::vector<Request> requests;
        const char* current;
        const char* previous;
        int shown_index;
        bool active;
    };
    // Index -1 makes the line inactive but leaves its texts and shown index alone. That is why
    // "Mix" at 5 straight after "Gain" at 5 is ignored, while "z" at 5 after a -1 replaces "x". A
    // full stop is added from three characters up, except on an always-listening line, where
    // "Word" stays as it is.
    const Case cases[] = {
        { "help off records nothing", false, false, { { "Gain", 5 } }, "", "", -1, false },
        { "same index keeps the first text", true, false, { { "Gain", 5 }, { "Mix", 5 } }, "Gain.", "", 5, true },
        { "new index replaces", true, false, { { "Gain", 5 }, { "Mix", 6 } }, "Mix.", "Gain.", 6, true },
        { "index -1 keeps both texts",
          true,
          false,
          { { "Gain", 5 }, { "Mix", 6 }, { "", -1 } },
          "Mix.",
          "Gain.",
          6,
          false },
        { "same index after a pause shows again",
          true,
          false,
          { { "x", 5 }, { "y", -1 }, { "z", 5 } },
          "z",
          "x",
          5,
          true },
        { "one character: no full stop", true, false, { { "A", 1 } }, "A", "", 1, true },
        { "two characters: no full stop", true, false, { { "Ok", 1 } }, "Ok", "", 1, true },
        { "three characters get one", true, false, { { "Pan", 1 } }, "Pan.", "", 1, true },
        { "a final full stop is kept", true, false, { { "Word.", 1 } }, "Word.", "", 1, true },
        { "characters, not bytes", true, false, { { "\xc3\xa4\xc3\xb6", 1 } }, "\xc3\xa4\xc3\xb6", "", 1, true },
        { "empty text", true, false, { { "", 1 } }, "", "", 1, true },
        { "always listening with help off", false, true, { { "Word", 2 } }, "Word", "", 2, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ManualGuiClock clock;
        auto help = make_line(clock, c.help_on, c.always_listening);
        // The texts go through fromUTF8 because one row has four bytes that make two characters;
        // the plain char constructor expects ASCII.
        for (const auto& r : c.requests)
            help->set_Current_Help(juce::String::fromUTF8(r.text), r.index);
        EXPECT_EQ(help->current_text, juce::String::fromUTF8(c.current));
        EXPECT_EQ(help->previous_text, juce::String::fromUTF8(c.previous));
        EXPECT_EQ(help->shown_index, c.shown_index);
        EXPECT_EQ(help->text_active != 0, c.active);
    }
}

TEST(HelpLine, FadesOutOnAnEmptyHoverThenCrossfadesToTheNextText)
{
    ManualGuiClock clock;
    auto help = make_line(clock, true, false);
    help->set_Current_Help("Gain", 5);
    // The text fades in at 2 per second and is full after 500 ms, and the crossfade is over after
    // about 205 ms, so 600 ms covers both.
    run_for(*help, clock, 600);
    EXPECT_FLOAT_EQ(help->text_fade, 1.0f);
    EXPECT_FLOAT_EQ(help->crossfade, 0.0f);

    // Fades out at 2 per second; both texts stay.
    help->set_Current_Help("", -1);
    // 250 ms at 2 per second takes 0.5 off. The 300 ms that follow would take 0.6 more, so the
    // fade has to stop at zero.
    run_for(*help, clock, 250);
    EXPECT_NEAR(help->text_fade, 0.5f, 1e-3f);
    run_for(*help, clock, 300);
    EXPECT_FLOAT_EQ(help->text_fade, 0.0f);
    EXPECT_EQ(help->current_text, "Gain.");

    // The same item again: shown again, crossfading from the old text at 4.9 per second.
    help->set_Current_Help("Gain again", 5);
    EXPECT_EQ(help->current_text, "Gain again.");
    EXPECT_EQ(help->previous_text, "Gain.");
    // crossfade is the share of the old text, so it starts at 1 and falls to 0.
    EXPECT_FLOAT_EQ(help->crossfade, 1.0f);
    // After 100 ms the crossfade is 1 - 0.49 = 0.51, while the text fade has climbed from 0 to
    // 0.2.
    run_for(*help, clock, 100);
    EXPECT_NEAR(help->crossfade, 0.51f, 1e-3f);
    EXPECT_NEAR(help->text_fade, 0.2f, 1e-3f);
    // 210 ms in all would take off 1.029, so the value is held at exactly 0.
    run_for(*help, clock, 110);
    EXPECT_FLOAT_EQ(help->crossfade, 0.0f);
}

TEST(HelpLine, IconAnimationAndClicks)
{
    ManualGuiClock clock;
    auto help = make_line(clock, true, false);
    // The icon fade rises by 0.65 per second: 0.65 after one second, and 1.3 held at 1 after two.
    run_for(*help, clock, 1000);
    EXPECT_NEAR(help->icon_fade, 0.65f, 1e-3f);
    run_for(*help, clock, 1000);
    EXPECT_FLOAT_EQ(help->icon_fade, 1.0f);

    // A click on the preset bar's line changes nothing.
    help->set_Current_Help("Gain", 5);
    help->mouseDown(mouse_event(*help));
    EXPECT_EQ(help->text_enabled, 1);

    // On an always-listening line a click hides the text and a second click brings it back.
    auto listening = make_line(clock, false, true);
    // This line took its start time from the clock when it was made, so the 2000 ms already run
    // for the first line do not count towards its fades.
    listening->set_Current_Help("Gain", 5);
    run_for(*listening, clock, 600);
    EXPECT_FLOAT_EQ(listening->text_fade, 1.0f);
    // Hiding by click uses the same rate as an empty hover: 250 ms bring the fade from 1 to 0.5.
    listening->mouseDown(mouse_event(*listening));
    run_for(*listening, clock, 250);
    EXPECT_NEAR(listening->text_fade, 0.5f, 1e-3f);
    run_for(*listening, clock, 300);
    EXPECT_FLOAT_EQ(listening->text_fade, 0.0f);
    listening->mouseDown(mouse_event(*listening));
    run_for(*listening, clock, 600);
    EXPECT_FLOAT_EQ(listening->text_fade, 1.0f);
}

juce::Image snapshot(juce::Component& c)
{
    // At scale 1 a pixel's position in the image equals its position in the component, which the
    // pixel checks below rely on.
    return c.createComponentSnapshot(c.getLocalBounds(), false, 1.0f);
}

// Brightest pixel of a grey-on-black paint inside an area.
int brightest(const juce::Image& image, juce::Rectangle<int> area)
{
    // The green channel is enough because grey has equal channels. The right and bottom edges are
    // excluded, and an area without ink gives 0.
    int best = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            best = std::max(best, static_cast<int>(image.getPixelAt(x, y).getGreen()));
    return best;
}

TEST(HelpLine, CrossfadePaintsBothTextsAtTheirShare)
{
    ManualGuiClock clock;
    auto help = make_line(clock, true, false);
    help->setSize(1000, 80);
    // With the icon finished and the text fully faded in, the brightness measured below depends on
    // the crossfade alone.
    help->icon_fade = 1.0f;
    help->text_fade = 1.0f;
    // The old text has its ink left and right, the new one in the middle.
    help->set_Current_Help("WWW                                WWW", 1);
    // The second request turns the first text into the previous one and starts the crossfade at 1.
    help->set_Current_Help("I", 2);
    run_for(*help, clock, 100);
    // The brightness figures below are worked out from this value, so the test stops here if it is
    // off.
    ASSERT_NEAR(help->crossfade, 0.51f, 1e-3f);
    const auto image = snapshot(*help);
    // The new text has the remaining share, 0.49 of 255 or about 125. The old text at the sides
    // has 0.51, about 130. The tolerance of 2 absorbs rounding.
    EXPECT_NEAR(brightest(image, { 490, 0, 20, 80 }), std::lround(0.49 * 255), 2);
    EXPECT_NEAR(brightest(image, { 100, 0, 380, 80 }), std::lround(0.51 * 255), 2);
}

TEST(HelpLine, IconOnlyOnThePresetBarsLine)
{
    ManualGuiClock clock;
    // Starts at x 1 to leave out the line drawn in column 0.
    const auto icon_area = juce::Rectangle<int>(1, 0, 50, 40);
    for (const bool listening : { false, true })
    {
        auto help = make_line(clock, true, listening);
        help->setSize(400, 40);
        // Help is on for both, so the listening flag alone makes the difference. A fresh line
        // draws its icon at full white, and an icon fade of 1 hides it.
        EXPECT_EQ(brightest(snapshot(*help), icon_area) == 255, !listening) << listening;
    }

    // At rest only the one-pixel left line and the text remain.
    auto help = make_line(clock, true, false);
    help->setSize(400, 40);
    help->icon_fade = 1.0f;
    const auto image = snapshot(*help);
    EXPECT_EQ(brightest(image, icon_area), 0);
    // Samples rows 0, 13, 26 and 39, which takes in both the top and the bottom row.
    for (int y = 0; y < 40; y += 13)
        EXPECT_EQ(image.getPixelAt(0, y).getARGB(), juce::Colours::darkgrey.getARGB());
}

TEST(HelpLine, AlwaysListeningLineUsesTheNarrowFont)
{
    ManualGuiClock clock;
    auto help = make_line(clock, false, true);
    help->setSize(400, 40);
    help->set_Current_Help("Narrow text here", 1);
    // Setting the fades by hand puts the text at full strength with nothing left of an older one,
    // so no ticks are needed.
    help->text_fade = 1.0f;
    help->crossfade = 0.0f;

    // The reference is drawn with the same font call the line is expected to use: 0.34 of the
    // height, here 13.6 px, centred in at most two lines.
    juce::Image expected(juce::Image::ARGB, 400, 40, true);
    {
        juce::Graphics g(expected);
        g.fillAll(juce::Colours::black);
        g.setColour(juce::Colours::white);
        g.setFont(tessmar::gui::font("Arial Narrow", 0.34f * 40.0f));
        g.drawFittedText("Narrow text here", 0, 0, 400, 40, juce::Justification::centred, 2);
    }
    const auto got = snapshot(*help);
    int differing = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 400; ++x)
            differing += got.getPixelAt(x, y) != expected.getPixelAt(x, y) ? 1 : 0;
    // The reference has no icon, left line or full stop, so a count of zero also shows that an
    // always-listening line draws none of them.
    EXPECT_EQ(differing, 0);
}

TEST(HelpLine, LongEmptyAndZeroSizeLines)
{
    ManualGuiClock clock;
    auto help = make_line(clock, true, false);
    help->text_fade = 1.0f;
    help->icon_fade = 1.0f;

    // A very long text is fitted into two lines at most.
    help->setSize(300, 60);
    juce::String text;
    for (int i = 0; i < 200; ++i)
        text << "word ";
    help->set_Current_Help(text, 1);
    help->crossfade = 0.0f;
    const auto image = snapshot(*help);
    // The two areas leave out the middle four rows, so ink in both means the 1000 characters were
    // set on two lines and not on a single centred one.
    EXPECT_GT(brightest(image, { 1, 0, 299, 28 }), 100);
    EXPECT_GT(brightest(image, { 1, 32, 299, 28 }), 100);

    help->set_Current_Help("", 2);
    // Without this the long text, now the previous one, would still be drawn at full share.
    help->crossfade = 0.0f;
    EXPECT_EQ(brightest(snapshot(*help), { 60, 0, 240, 60 }), 0);

    // No size: nothing to draw, nothing fails.
    help->setSize(0, 0);
    juce::Image none(juce::Image::ARGB, 4, 4, true);
    juce::Graphics g(none);
    // paint is called directly because JUCE returns an empty image for a snapshot of an empty
    // area, without painting.
    help->paint(g);
    EXPECT_EQ(tessmar_test::covered_pixels(none), 0);

    // Fades that are not numbers draw as zero.
    help->setSize(100, 30);
    // NaN fails every ordered comparison, so it can slip through a clamp built from them.
    help->text_fade = std::nanf("");
    help->icon_fade = std::nanf("");
    help->crossfade = std::nanf("");
    EXPECT_NO_THROW(snapshot(*help));
}

// Counts the paints that really arrive, then draws as usual.
struct CountingHelp : KALP_HELP
{
    int paints = 0;
    void paint(juce::Graphics& g) override
    {
        ++paints;
        KALP_HELP::paint(g);
    }
};

TEST(HelpLine, NoRepaintWhileNothingMoves)
{
    ManualGuiClock clock;
    CountingHelp help;
    help.stopTimer();
    help.help_on = 1;
    help.last_tick = clock.now();
    help.setBounds(50, 50, 300, 40);
    // JUCE delivers paints through the message loop just for components on screen, so this test
    // needs a real window.
    help.addToDesktop(0);
    help.setVisible(true);
    // The window system's paints can come late on a loaded machine: wait until a quarter of a
    // second passes without one before counting.
    ASSERT_TRUE(tessmar_test::pump_until([&] { return help.paints > 0; }));
    // Starting last at -1 forces at least one wait. Twenty rounds of 250 ms limit the settling to
    // about 5 seconds.
    for (int last = -1, i = 0; i < 20 && help.paints != last; ++i)
    {
        last = help.paints;
        tessmar_test::pump_messages(250);
    }

    // Runs the loop for 2 ms after each tick, so that a repaint requested by the tick can reach
    // paint.
    const auto ticks = [&](int n)
    {
        for (int i = 0; i < n; ++i)
        {
            tick(help, clock, 10);
            tessmar_test::pump_messages(2);
        }
    };
    help.set_Current_Help("Gain", 5);
    // 200 ticks are 2000 ms; the slowest fade, the icon's, needs about 1540 ms.
    ticks(200); // every fade has finished
    tessmar_test::pump_messages(50);
    // Reset after the loop has run once more, so paints left over from the fades are not counted.
    help.paints = 0;
    ticks(30);
    EXPECT_EQ(help.paints, 0);

    // A new text moves again.
    help.set_Current_Help("Mix", 6);
    // 100 ms falls inside the crossfade of about 205 ms, so the line is still changing.
    ticks(10);
    EXPECT_TRUE(tessmar_test::pump_until([&] { return help.paints > 0; }));
}

// Stands in as the toggle's parent and keeps the command ids in the order they arrive.
struct Recorder : juce::Component
{
    std::vector<int> ids;
    void handleCommandMessage(int id) override { ids.push_back(id); }
};

TEST(HelpToggle, PostsAndColours)
{
    Recorder parent;
    KALP_HELP_SHOW toggle;
    parent.addAndMakeVisible(toggle);
    toggle.setSize(56, 56);

    toggle.mouseEnter(mouse_event(toggle));
    EXPECT_TRUE(toggle.isTimerRunning());
    toggle.mouseDown(mouse_event(toggle));
    toggle.mouseDown(mouse_event(toggle));
    toggle.mouseExit(mouse_event(toggle));
    EXPECT_FALSE(toggle.isTimerRunning());
    // Command messages are delivered by the message loop, not during the handler calls. Waiting
    // for at least four lets an extra one show up in the comparison below.
    ASSERT_TRUE(tessmar_test::pump_until([&] { return parent.ids.size() >= 4; }));
    // In order: enter, the click that switches on, the click that switches off, and exit.
    EXPECT_EQ(parent.ids, (std::vector<int> { 5170, 5093, 5092, 5134 }));

    // The symbol ring's colour for each state; its top is at y 9 of a 56 px button.
    struct Case
    {
        bool on;
        bool hovered;
        juce::uint32 symbol;
        juce::uint32 fill;
    };
    // The on state picks the fill, while hovering changes just the symbol, making it lighter in
    // either state.
    const Case cases[] = {
        { false, false, 0xff555555, 0xff000000 },
        { false, true, 0xff808080, 0xff000000 },
        { true, false, 0xffd3d3d3, 0xff808080 },
        { true, true, 0xfff8f8f8, 0xff808080 },
    };
    for (const auto& c : cases)
    {
        // The state is set directly, so each row is independent of the mouse events above.
        toggle.on = c.on ? 1 : 0;
        toggle.hovered = c.hovered ? 1 : 0;
        const auto image = snapshot(toggle);
        EXPECT_EQ(image.getPixelAt(27, 9).getARGB(), c.symbol) << c.on << c.hovered;
        EXPECT_EQ(image.getPixelAt(3, 50).getARGB(), c.fill) << c.on << c.hovered;
    }

    // Without a parent a click still switches, but posts nothing.
    KALP_HELP_SHOW alone;
    alone.mouseDown(mouse_event(alone));
    EXPECT_EQ(alone.on, 1);
    alone.setSize(0, 0);
    EXPECT_NO_THROW(snapshot(alone));
}

} // namespace
