// The panel's pointer gestures on a small element list: hover geometry, help and step hints; knob
// drags as the host sees them; buttons, grids and display handles; MIDI learn, user locks and menu
// requests; double clicks and the wheel; a new element list arriving during a press.
#include "panel/element_kinds.h"
#include "element_fixtures.h"
#include "gesture_fixture.h"

#include "alloc_counter.h"
#include "gui/async_boxes.h"
#include "gui/maker_texts.h"
#include "launcher.h"
#include "panel/gesture_geometry.h"
#include "panel/knob_steps.h"
#include "panel/layout_steps.h"
#include "panel/user_lock_file.h"
#include "platform_paths.h"
#include "preferences.h"
#include "gui/x11_host.h"
#include "recording_parent.h"
#include "panel_access.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <memory>
#include <string>

namespace layout = tessmar::panel::layout;

namespace
{

// Runs once before the first test of the program, so the handler is in place before a fixture
// shows a panel.
struct HostX : testing::Environment
{
    void SetUp() override { tessmar::gui::install_host_x_error_handler(); }
};
// The pointer is there so that the registration runs during static initialisation, ahead of
// RUN_ALL_TESTS. GoogleTest owns the environment and deletes it, so it must not be deleted here.
const auto* const host_x = testing::AddGlobalTestEnvironment(new HostX);

namespace fx = tessmar::fixture;
using tessmar_test::SentPost;

// A processor that only owns host parameters, so their gestures reach listeners as in a host.
struct ParamOwner : juce::AudioProcessor
{
    const juce::String getName() const override { return "owner"; }
    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    using juce::AudioProcessor::processBlock;
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}
};

// What the host hears: "begin 4", "end 4", "set 4".
struct HostLog : juce::AudioProcessorParameter::Listener
{
    // The index is the parameter's position in its processor, that is, the order of the
    // addParameter calls. SetUp adds one parameter for each fixture element in list order, so "set
    // 4" belongs to fx::plain.
    void parameterValueChanged(int index, float) override { calls.push_back("set " + std::to_string(index)); }
    void parameterGestureChanged(int index, bool starting) override
    {
        calls.push_back((starting ? "begin " : "end ") + std::to_string(index));
    }
    // Compares whole strings, so "begin 1" does not count "begin 10".
    int count(const std::string& call) const { return static_cast<int>(std::count(calls.begin(), calls.end(), call)); }
    std::vector<std::string> calls;
};

// A rectangle in panel fractions, in pixels of the 1000 x 400 test panel.
juce::Rectangle<float> pixels(float x, float y, float w, float h)
{
    return { x * 1000.0f, y * 400.0f, w * 1000.0f, h * 400.0f };
}

// Asks the platform code for the preferences folder on each call, so the tests look at the path in
// force at that moment and keep no copy of their own.
juce::File lock_file()
{
    juce::String prefs;
    _get_path_TORV_CURRENT_PLUGIN_Preferences(prefs);
    return juce::File(prefs).getChildFile("userlock.txt");
}

// Drives a shown panel by calling its mouse handlers directly with made-up events. The results are
// read in four places: the host log, the parameter values, the posts taken from the panel and the
// ids that reach its parent. The last two are emptied by reading them, so a test sees just what
// has happened since its previous look.
class Gestures : public testing::Test
{
protected:
    // Builds the host side first, one parameter and one record for each fixture element, and then
    // shows the panel and gives it the list. An element's index therefore doubles as its
    // parameter's index, which param() and set_value() rely on.
    void SetUp() override
    {
        for (int i = 0; i < fx::count; ++i)
        {
            // With the range 0..1 the plain and the normalised value are the same number, so
            // getValue() can be compared with knob values directly. The default of 0 is what tests
            // expect of a parameter that nothing has touched.
            auto* p = new juce::AudioParameterFloat(juce::ParameterID("p" + juce::String(i), 1), "p",
                                                    juce::NormalisableRange<float>(0.0f, 1.0f), 0.0f);
            // The processor takes ownership of the parameter, so p is a plain pointer from here
            // on.
            owner.addParameter(p);
            p->addListener(&host);
            auto record = std::make_unique<KALP_HOST_PARAM>();
            record->param = p;
            // records is the raw list handed to the panel, while owned keeps the same objects
            // alive until the fixture is destroyed.
            records.push_back(record.get());
            owned.push_back(std::move(record));
        }
        parent.addAndMakeVisible(panel);
        panel.attach_host_parameters(&records);
        adopt();
    }

    // The host log is destroyed before the processor, so the listeners are taken off while both
    // still exist.
    void TearDown() override
    {
        for (auto* p : owner.getParameters())
            p->removeListener(&host);
    }

    // The fixture list, with every main module on and the displays in their slots.
    void adopt(const std::function<int(int)>& position = [](int i) { return i; })
    {
        // Replaces the whole list, so changes made through el() are gone afterwards and a
        // reference taken from el() earlier must not be used. The host parameters are not reset: a
        // value set before adopt() is still what param() returns.
        panel.set_FFX_List_And_Rebuild_PANEL(fx::make_gesture_list(position));
        PanelAccess::switch_on_masters(panel);
        panel.update_ACTIVE_OR_SLAVE();
        PanelAccess::place_display(panel, fx::curve, fx::kCurveSlot);
        PanelAccess::place_display(panel, fx::morph_dst, fx::kMorphSlot);
        // Comes last so that whatever the set-up steps posted or logged is not counted in the
        // test's own results.
        clear();
    }

    // Delivers the waiting messages before emptying the parent, because an id still in the queue
    // would otherwise arrive later and be taken for a result of the next gesture.
    void clear()
    {
        tessmar_test::take_posts(panel);
        tessmar_test::deliver_posts();
        parent.take();
        host.calls.clear();
    }

    FFX_Element& el(int i) { return *panel.element(i); }
    // Worked out from the live element at each call, so a test that moves an element gets its new
    // place.
    juce::Rectangle<float> rect(int i)
    {
        const auto& e = el(i);
        return pixels(e.x, e.y, e.w, e.h);
    }
    juce::Point<float> centre(int i) { return rect(i).getCentre(); }
    // The same 0.3 of the width that the geometry test expects of knob_disc(): a width of 250
    // gives 75.
    float radius(int i) { return 0.3f * rect(i).getWidth(); }
    float param(int i) { return owner.getParameters()[i]->getValue(); }

    // Makes the event in the panel's own coordinates, with the panel as both event component and
    // originator, so no conversion takes place. Press time and event time are equal, so the press
    // has lasted no time at all. The event counts as dragged exactly when its position differs
    // from `down`, so callers pass the press position there.
    juce::MouseEvent event(juce::Point<float> at, juce::ModifierKeys mods = {}, juce::Point<float> down = {},
                           int clicks = 1)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, mods,
                                juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &panel, &panel, now,
                                down, now, clicks, at != down);
    }
    // Passing the same point as the press position keeps the event from being marked as dragged.
    void move(juce::Point<float> at) { panel.mouseMove(event(at, {}, at)); }
    // Moves to the point first, as a real pointer would, so the hover state already belongs to
    // that point when the press arrives. That move can also post the help line's id, which ids()
    // filters out.
    void press(juce::Point<float> at, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        move(at);
        panel.mouseDown(event(at, mods, at));
    }
    // A press at `from`, drag events to each of `to`, and the release at the last.
    void drag(juce::Point<float> from, std::vector<juce::Point<float>> to,
              juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier, bool release = true)
    {
        press(from, mods);
        for (const auto& p : to)
            panel.mouseDrag(event(p, mods, from));
        if (release)
            panel.mouseUp(event(to.empty() ? from : to.back(), mods, from));
    }
    // An empty path means that no drag event is sent at all: the release follows the press at the
    // same point.
    void click(juce::Point<float> at, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        drag(at, {}, mods);
    }
    // Calls the double-click handler alone, without the presses and releases a desktop would send
    // around it. The ids and host calls seen afterwards thus come from the move and the double
    // click, not from a knob press.
    void double_click(juce::Point<float> at)
    {
        move(at);
        panel.mouseDoubleClick(event(at, juce::ModifierKeys::leftButtonModifier, at, 2));
    }
    // Sends no move first, unlike press(), so the hover state stays as the last move left it.
    void wheel(juce::Point<float> at, float dy, juce::ModifierKeys mods = {})
    {
        // The braces zero the whole structure, so horizontal motion and the reversed, smooth and
        // inertial flags are off and deltaY is the one input that varies.
        juce::MouseWheelDetails w {};
        w.deltaY = dy;
        panel.mouseWheelMove(event(at, mods, at), w);
    }
    // The ids posted to the parent, without the help line's (5080).
    std::vector<int> ids()
    {
        tessmar_test::deliver_posts();
        auto all = parent.take();
        // Each press and double click starts with a move, which posts 5080 when it changes the
        // help line. Dropping that id lets tests compare the rest exactly.
        all.erase(std::remove(all.begin(), all.end(), 5080), all.end());
        return all;
    }
    // Keeps 5080 in the result, for the tests that check when the help line is announced.
    std::vector<int> help_ids()
    {
        tessmar_test::deliver_posts();
        return parent.take();
    }
    std::vector<SentPost> posts() { return tessmar_test::take_posts(panel); }
    // Sets an element's value as the engine would have it.
    void set_value(int i, float v)
    {
        // Element and host parameter are set together, since a gesture starts from the first while
        // the tests read the second.
        el(i).knob = el(i).output = v;
        // setValue() does not notify listeners, unlike setValueNotifyingHost(), so this leaves no
        // "set" entry in the host log.
        owner.getParameters()[i]->setValue(v);
    }

    // The order of these members matters. They are destroyed from last to first, so the panel goes
    // before its parent, the records it was given, the listener and the parameters.
    ParamOwner owner;
    HostLog host;
    std::vector<std::unique_ptr<KALP_HOST_PARAM>> owned;
    std::vector<KALP_HOST_PARAM*> records;
    tessmar_test::RecordingParent parent;
    tessmar_test::ShownPanel panel;
};

// ---- geometry ----

TEST(GestureGeometry, RectanglesDiscZonesAndHandles)
{
    using namespace tessmar::panel;
    const auto r = pixels(0.1f, 0.2f, 0.25f, 0.5f);
    EXPECT_EQ(r, juce::Rectangle<float>(100.0f, 80.0f, 250.0f, 200.0f));
    // Half-open: the left and top edges are inside, the right and bottom ones outside.
    EXPECT_TRUE(holds(r, 100, 80));
    // 100 + 250 = 350 is the first x outside and 80 + 200 = 280 the first y outside. Elements that
    // touch therefore share no pixel, and a point on their common edge belongs to one of them.
    EXPECT_FALSE(holds(r, 350, 150));
    EXPECT_FALSE(holds(r, 200, 280));

    const auto disc = knob_disc(r); // centre (225, 180), radius 75
    EXPECT_FLOAT_EQ(disc.r, 75.0f);
    struct Case
    {
        int px, py;
        bool on;
        KnobZone zone;
    };
    // The zone boundary lies at 0.322 * 75 = 24.15 px from the centre.
    const Case cases[] = {
        { 225, 180, true, KnobZone::centre },       { 225 - 24, 180, true, KnobZone::centre },
        { 225 - 25, 180, true, KnobZone::left },    { 225 + 25, 180, true, KnobZone::right },
        { 225 + 74, 180, true, KnobZone::right },   { 225 + 75, 180, false, KnobZone::right },
        { 225, 180 - 75, false, KnobZone::centre },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(disc.holds(c.px, c.py), c.on) << c.px << "," << c.py;
        // zone() takes the x position alone, so it gives an answer off the disc too: (300, 180) is
        // outside yet in the right zone, and (225, 105) is outside yet in the centre zone. A
        // caller has to ask holds() as well.
        EXPECT_EQ(disc.zone(c.px), c.zone) << c.px;
    }

    // A 400 x 200 display: bars of max(0.16 * 200, 23) = 32 px.
    const juce::Rectangle<float> d(50.0f, 20.0f, 400.0f, 200.0f);
    const auto h = band_handles(d, { 0.5f, 0.5f }); // band 0.25 .. 0.75
    EXPECT_FLOAT_EQ(h.top.getHeight(), 32.0f);
    // Pixels grow downwards while band values grow upwards, so the band's top 0.75 lies a quarter
    // of the height below the display's top edge, at y = 70, and its bottom 0.25 lies at y = 170.
    EXPECT_FLOAT_EQ(h.top.getCentreY(), 20.0f + 0.25f * 200.0f);
    EXPECT_FLOAT_EQ(h.bottom.getCentreY(), 20.0f + 0.75f * 200.0f);
    // 0.32 * 0.118 * 400 = 15.104 px. The grip's centre lies 1.45 of these in from the right edge
    // at 450, and its hit area adds 0.88 of its size on both sides, about 41.7 px in all.
    const float g = 0.32f * 0.118f * 400.0f;
    EXPECT_FLOAT_EQ(h.grip.getWidth(), g);
    EXPECT_NEAR(h.grip.getX(), 450.0f - 1.45f * g - 0.5f * g, 1e-3f);
    EXPECT_FLOAT_EQ(h.grip.getCentreY(), 120.0f);
    EXPECT_NEAR(h.grip_hit.getWidth(), g * (1.0f + 2.0f * 0.88f), 1e-3f);
    // Range 0.05 pushes each bar 0.25 bar heights away from the band.
    const Band narrow { 0.05f, 0.5f };
    // The band is 0.475 .. 0.525, so its edges lie at y = 115 and 125, just 10 px apart. Pushed
    // out by 8 px each, the bars are centred at 107 and 133, which leaves more of each to take
    // hold of.
    const auto n = band_handles(d, narrow);
    EXPECT_NEAR(n.top.getCentreY(), 20.0f + (1.0f - narrow.top()) * 200.0f - 0.25f * 32.0f, 1e-3f);
    EXPECT_NEAR(n.bottom.getCentreY(), 20.0f + (1.0f - narrow.bottom()) * 200.0f + 0.25f * 32.0f, 1e-3f);
    // A low display takes a quarter of its height; range 1 puts the bars on its edges.
    const auto low = band_handles({ 0.0f, 0.0f, 100.0f, 30.0f }, { 1.0f, 0.0f });
    // 0.16 * 30 is 4.8 and the usual minimum of 23 px would nearly fill a display 30 px high, so
    // the quarter, 7.5 px, limits the bar. At range 1 half of each bar then lies outside the
    // display.
    EXPECT_FLOAT_EQ(low.top.getHeight(), 7.5f);
    EXPECT_FLOAT_EQ(low.top.getCentreY(), 0.0f);
    EXPECT_FLOAT_EQ(low.bottom.getCentreY(), 30.0f);
}

// Checks the stepping rules as plain functions, without a panel. The gesture tests below meet the
// same values again through hints and double clicks.
TEST(KnobSteps, NoteGridAndRateTables)
{
    using namespace tessmar::panel;
    // 0.25 * 127 = 31.75 is rounded to 32 before the step of twelve, which gives 44 upwards and 20
    // downwards. From 1.0 a step up would pass 127 and is held there.
    EXPECT_FLOAT_EQ(note_step(0.25f, true), 44.0f / 127.0f);
    EXPECT_FLOAT_EQ(note_step(0.25f, false), 20.0f / 127.0f);
    EXPECT_FLOAT_EQ(note_step(1.0f, true), 1.0f);
    struct Grid
    {
        float v;
        int n;
        bool up;
        float expected;
    };
    // A value close to a grid point counts as being on it. 0.245 * 4 = 0.98 is taken as point 1,
    // so the step up goes to 0.5, while 0.2 * 4 = 0.8 lies between points and goes up to 0.25. In
    // the same way 0.755 * 4 = 3.02 counts as 3 and steps down to 0.5. At the ends the value stays
    // within 0..1.
    const Grid grids[] = { { 0.245f, 4, true, 0.5f },  { 0.2f, 4, true, 0.25f },         { 0.2f, 4, false, 0.0f },
                           { 0.755f, 4, false, 0.5f }, { 0.999f, 4, true, 1.0f },        { 1.0f, 4, true, 1.0f },
                           { 0.0f, 8, false, 0.0f },   { 0.5f, 24, true, 13.0f / 24.0f } };
    for (const auto& c : grids)
        EXPECT_FLOAT_EQ(grid_step(c.v, c.n, c.up), c.expected) << c.v << " " << c.n << " " << c.up;
    // Positions are counted in 24ths. Steps from them go by a table rather than by a fixed
    // distance: 0 goes up to 3 and 24 goes down to 16, while -1 means that there is no step from
    // this position in that direction.
    EXPECT_EQ(rate_position(2.0f / 24.0f), 2);
    EXPECT_EQ(rate_step(2, true), -1);
    EXPECT_EQ(rate_step(2, false), -1);
    EXPECT_EQ(rate_step(0, true), 3);
    EXPECT_EQ(rate_step(24, false), 16);
    EXPECT_EQ(morph_link_number("x:MORPHMENUSRC3:y", "MORPHMENUSRC"), 3);
    // 0 stands for "no link": a digit that is not accepted gives the same answer as a missing tag
    // would need to.
    EXPECT_EQ(morph_link_number("x:MORPHMENUSRC9", "MORPHMENUSRC"), 0);
    EXPECT_TRUE(has_morph_link("A:MORPHMENUDST1", "MORPHMENUDST", 1));
    EXPECT_FALSE(has_morph_link("A:MORPHMENUDST1", "MORPHMENUDST", 2));
}

// ---- hover and help ----

TEST_F(Gestures, HoverFindsTheFirstElementAndKeepsOrClearsHelp)
{
    move(centre(fx::plain));
    EXPECT_EQ(PanelAccess::hints(panel).Hover_Element, fx::plain);
    EXPECT_TRUE(PanelAccess::hints(panel).Knob_Hover);
    EXPECT_EQ(panel.help_text(), "Gain help");
    EXPECT_EQ(help_ids(), std::vector<int> { 5080 });

    // Moving within the same element sends nothing; one without "::" keeps the text.
    move(centre(fx::plain) + juce::Point<float>(2.0f, 0.0f));
    // The hovered element changes while the text does not, so help_element() and help_text() can
    // belong to different elements.
    move(centre(fx::note));
    EXPECT_EQ(panel.help_element(), fx::note);
    EXPECT_EQ(panel.help_text(), "Gain help");
    EXPECT_TRUE(help_ids().empty());

    move({ 990.0f, 390.0f });
    EXPECT_EQ(panel.help_element(), -1);
    EXPECT_TRUE(panel.help_text().isEmpty());
    EXPECT_FALSE(PanelAccess::hints(panel).Knob_Hover);
    // Both moves over the empty corner are made before the ids are read, so a second clear would
    // show up as a second 5080.
    move({ 991.0f, 390.0f });
    EXPECT_EQ(help_ids(), std::vector<int> { 5080 }) << "one clear only";

    // Overlapping elements: the first in list order reacts.
    el(fx::note).x = el(fx::plain).x;
    // The second knob now lies over the first, so this one point is inside both. Once the first is
    // made invisible below, the same place finds the second.
    move(centre(fx::plain));
    EXPECT_EQ(PanelAccess::hints(panel).Hover_Element, fx::plain);
    el(fx::plain).visible = false;
    move(centre(fx::note));
    EXPECT_EQ(PanelAccess::hints(panel).Hover_Element, fx::note) << "an invisible element is passed over";

    // A display hovers with its help.
    move(centre(fx::curve) + juce::Point<float>(-100.0f, 0.0f));
    EXPECT_TRUE(PanelAccess::displays(panel).Display_Hover);
    EXPECT_EQ(PanelAccess::displays(panel).Display_Hover_Element, fx::curve);
    EXPECT_EQ(panel.help_text(), "Curve help");

    // With the about box shown only its link line is tracked.
    PanelAccess::set_fade(panel, &tessmar::panel::PanelFades::ABOUT_fade, 1.0f);
    // The pointer is right over the toggle, which would react without the box. The hover index of
    // -1 shows that elements are not searched while the box is shown.
    move(centre(fx::toggle));
    EXPECT_EQ(PanelAccess::hints(panel).Hover_Element, -1);
    EXPECT_FALSE(PanelAccess::about(panel).ABOUT_link_over);
    move({ 950.0f, 5.0f });
    EXPECT_TRUE(PanelAccess::about(panel).ABOUT_link_over);
    EXPECT_EQ(panel.getMouseCursor(), juce::MouseCursor(juce::MouseCursor::PointingHandCursor));
    // 25 px lower at the same x is already off the link line, so the link state has to be cleared
    // by a move and does not stay once set.
    move({ 950.0f, 30.0f });
    EXPECT_FALSE(PanelAccess::about(panel).ABOUT_link_over);
}

TEST_F(Gestures, HandleHoverFollowsTheBand)
{
    const auto d = rect(fx::curve); // 400 x 200 at (50, 20); band 0.25 .. 0.75
    // The handles are computed from the same rectangle and band that the panel works with, so the
    // pointer lands on them without pixel numbers being repeated here.
    const auto h = tessmar::panel::band_handles(d, { 0.5f, 0.5f });
    move(h.grip.getCentre());
    EXPECT_TRUE(PanelAccess::displays(panel).Visual_Handle_Hover[0][0]);
    EXPECT_FALSE(PanelAccess::displays(panel).Display_Hover) << "a handle keeps the display hover off";
    // Entry 0 is the grip, 2 the top bar and 3 the bottom bar; entry 1 stays clear.
    move({ 200.0f, h.top.getCentreY() });
    EXPECT_TRUE(PanelAccess::displays(panel).Visual_Handle_Hover[0][2]);
    EXPECT_FALSE(PanelAccess::displays(panel).Visual_Handle_Hover[0][0] ||
                 PanelAccess::displays(panel).Visual_Handle_Hover[0][1]);
    move({ 200.0f, h.bottom.getCentreY() });
    EXPECT_TRUE(PanelAccess::displays(panel).Visual_Handle_Hover[0][3]);
    EXPECT_FALSE(PanelAccess::displays(panel).Visual_Handle_Hover[0][1] ||
                 PanelAccess::displays(panel).Visual_Handle_Hover[0][2]);
    // The menu square at the left edge; its icon is drawn over the layers, so the display's stay.
    PanelAccess::unmark_element(panel, fx::curve);
    move({ d.getX() + 5.0f, d.getCentreY() });
    EXPECT_TRUE(PanelAccess::displays(panel).Display_Menu_Button_Hover);
    // The display's mark was taken away just before the move, so a mark found here could only have
    // been set by the hover change.
    EXPECT_FALSE(PanelAccess::marks(panel).FFX_Dirty[fx::curve]);

    // A slot other than 0 or 1, or a range of -1: no handles, but hover and help stay.
    for (const auto& spoil :
         std::vector<std::function<void()>> { [&] { PanelAccess::place_display(panel, fx::curve, 2); },
                                              [&] { PanelAccess::set_link_value(panel, fx::range_knob, 1, -1.0f); } })
    {
        // The new list undoes the damage of the previous round. It has to come before spoil(),
        // because adopt() puts the display back into its own slot and would cancel the change.
        adopt();
        spoil();
        // h still describes the undamaged band, so the pointer goes to where the grip would have
        // been.
        move(h.grip.getCentre());
        EXPECT_FALSE(PanelAccess::displays(panel).Visual_Handle_Hover[0][0]);
        EXPECT_TRUE(PanelAccess::displays(panel).Display_Hover);
        EXPECT_EQ(panel.help_text(), "Curve help");
    }
}

TEST_F(Gestures, StepHintsMarkTheSidesADoubleClickSteps)
{
    struct Case
    {
        int knob;
        float value;
        int shapes; // of the morph destination (-1: no destination)
        bool left, right;
    };
    // A side shows its arrow where a step from the current value exists. Notes and grids lose one
    // side at an end of their range. The morph source depends on its destination: one shape leaves
    // nothing to step to, while no shapes or no destination keep both sides. The rate knob follows
    // its table, so 2/24 has no arrow and 9/24 has the left one alone. A plain knob has no steps.
    const Case cases[] = {
        { fx::note, 0.0f, 3, false, true },       { fx::note, 1.0f, 3, true, false },
        { fx::note, 0.5f, 3, true, true },        { fx::lfe, 0.0f, 3, false, true },
        { fx::lfe, 1.0f, 3, true, false },        { fx::pitch24, 1.0f, 3, true, false },
        { fx::morph_src, 0.0f, 3, false, true },  { fx::morph_src, 1.0f, 3, true, false },
        { fx::morph_src, 0.5f, 1, false, false }, { fx::morph_src, 0.5f, 0, true, true },
        { fx::morph_src, 0.0f, -1, true, true },  { fx::rate, 0.0f, 3, false, true },
        { fx::rate, 2.0f / 24, 3, false, false }, { fx::rate, 9.0f / 24, 3, true, false },
        { fx::rate, 1.0f, 3, true, false },       { fx::plain, 0.5f, 3, false, false },
    };
    for (const auto& c : cases)
    {
        // The hints are worked out from the element's value, so the host parameter is left alone
        // here.
        el(c.knob).knob = c.value;
        // Without a destination the count stays at 3, so that the broken tag is the one
        // difference. The tag is then searched for without its first letter, which finds it again
        // in later rounds even after that letter has become an X.
        el(fx::morph_dst).shape_count = c.shapes < 0 ? 3 : c.shapes;
        // An X for the tag's first letter leaves the knob without a destination.
        std::strstr(el(fx::morph_dst).label, "ORPHMENUDST")[-1] = c.shapes < 0 ? 'X' : 'M';
        const auto at = centre(c.knob);
        // 0.6 of the radius lies beyond the zone boundary at 0.322 and still well inside the disc,
        // so the point is surely in a side zone of the knob.
        const float side = 0.6f * radius(c.knob);
        move(at - juce::Point<float>(side, 0.0f));
        EXPECT_EQ(PanelAccess::hints(panel).Knob_Arrow_Show, c.left) << c.knob << " at " << c.value << " left";
        // Read as "if the left arrow is expected, it must be the one pointing down"; where no
        // arrow is due, the direction is not checked.
        EXPECT_TRUE(!c.left || PanelAccess::hints(panel).Knob_Arrow_Down);
        move(at + juce::Point<float>(side, 0.0f));
        EXPECT_EQ(PanelAccess::hints(panel).Knob_Arrow_Show, c.right) << c.knob << " at " << c.value << " right";
        move(at);
        EXPECT_FALSE(PanelAccess::hints(panel).Knob_Arrow_Show) << "never in the centre";
    }
}

// ---- press, drag and release ----

TEST_F(Gestures, KnobDragsAreOneHostGesture)
{
    const auto at = centre(fx::plain);
    // A plain knob turns by 0.0058 per pixel, so 172 px upwards give 0.9976, just short of the
    // top. Two drag events are sent to show that they share one begin and one end.
    drag(at, { at - juce::Point<float>(0, 100), at - juce::Point<float>(0, 172) });
    EXPECT_NEAR(param(fx::plain), 0.9976f, 0.001f);
    EXPECT_EQ(host.count("begin 4"), 1);
    EXPECT_EQ(host.count("end 4"), 1);
    EXPECT_EQ(ids(), std::vector<int> { 5078 });
    const auto sent = tessmar_test::codes(posts());
    // One store and one overwrite for the whole drag, although the value changed twice: a drag
    // counts as a single change.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), PostCode::store_master_value), 1);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), PostCode::overwrite_knob_value), 1);

    // A click without movement: no gesture; a drag event inside the dead zone asks only for the text.
    set_value(fx::plain, 0.3f);
    clear();
    press(at);
    // The drag event is at the press point itself, so the motion is zero and no host gesture may
    // begin.
    panel.mouseDrag(event(at, juce::ModifierKeys::leftButtonModifier, at));
    panel.mouseUp(event(at, juce::ModifierKeys::leftButtonModifier, at));
    EXPECT_TRUE(host.calls.empty());
    EXPECT_EQ(tessmar_test::codes(posts()), std::vector<int> { PostCode::resend_value_text });

    // Fine drag (Shift): 10,000 px for the whole range.
    set_value(fx::plain, 0.0f);
    // 5000 / 10,000 = 0.5. At the normal rate the same drag would have run far past the top.
    drag(at, { at - juce::Point<float>(0, 5000) },
         juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier));
    EXPECT_NEAR(param(fx::plain), 0.5f, 1e-4f);

    // 30 steps: 0.0029 per pixel, on the knob's steps.
    set_value(fx::steps30, 0.0f);
    const auto s = centre(fx::steps30);
    // 100 * 0.0029 = 0.29 before snapping, half the rate of a plain knob. The expected value comes
    // from the panel's own snapping function, so what is tested here is the rate.
    drag(s, { s - juce::Point<float>(0, 100) });
    EXPECT_NEAR(param(fx::steps30), tessmar::panel::snap_to_steps(0.29f, 30), 1e-6f);

    // Past the top and back: the value turns at once.
    set_value(fx::plain, 0.5f);
    // 300 px would add 1.74 to 0.5, but the value stops at 1 and the excess is dropped. The 10 px
    // back then count at once: 1 - 10 * 0.0058 = 0.942. The wheel behaves differently, see its
    // test below.
    drag(at, { at - juce::Point<float>(0, 300), at - juce::Point<float>(0, 290) });
    EXPECT_NEAR(param(fx::plain), 1.0f - 0.058f, 1e-4f);
}

TEST_F(Gestures, LockModeTogglesTheLockFile)
{
    tessmar_test::deliver_posts();
    // Starts from a known state with no locks, since the lock file lies in the preferences folder
    // and may hold locks from earlier.
    std::array<bool, 256> none {};
    _TORV_set_all_lock_user(none.data());
    panel.set_lock_mode(true, false);
    const auto at = centre(fx::plain);
    // In lock mode a press that moves less than 18 px counts as a click and toggles the lock; from
    // 18 px on it turns the knob. 17 px is the longest drag that still toggles.
    drag(at, { at - juce::Point<float>(0, 17) });
    EXPECT_EQ(param(fx::plain), 0.0f) << "17 px turn nothing in lock mode";
    juce::MemoryBlock text;
    ASSERT_TRUE(lock_file().loadFileAsData(text));
    // The file holds one character for each of 256 host parameters, with no separators or line
    // end, so the parameter's index is also its byte offset.
    ASSERT_EQ(text.getSize(), 256u);
    const auto* c = static_cast<const char*>(text.getData());
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(c[i], i == fx::plain ? '1' : '0') << i;
    EXPECT_TRUE(host.calls.empty());
    // A second click unlocks it again.
    click(at);
    juce::MemoryBlock again;
    ASSERT_TRUE(lock_file().loadFileAsData(again));
    EXPECT_EQ(static_cast<const char*>(again.getData())[fx::plain], '0');
    // 18 px turn it.
    drag(at, { at - juce::Point<float>(0, 18) });
    // The knob was unlocked again by the click before, so this shows the threshold on its own,
    // without a lock taking part.
    EXPECT_GT(param(fx::plain), 0.0f);
}

TEST_F(Gestures, ButtonsAndGridCells)
{
    // The grid's cells as the renderer lays them out: bottom row first.
    const auto& g = el(fx::grid);
    const int columns = 3, rows = 2;
    // The unique_ptr frees the vector but not the elements it points to; these are deleted one by
    // one after the loop.
    std::unique_ptr<std::vector<FFX_Element*>> cells(KALP_FINAL_FX_PANEL::get_Button_Sub_Element(
        &g, columns, rows, 0, g.params[layout::cell_pad_x], g.params[layout::cell_pad_y]));
    ASSERT_EQ(cells->size(), 6u) << "0.22222 and 0.11111 make 3 x 2 cells";
    for (size_t k = 0; k < cells->size(); ++k)
    {
        const auto* cell = (*cells)[k];
        click(pixels(cell->x, cell->y, cell->w, cell->h).getCentre());
        // Six cells are spread over 0..1 in five equal steps: cell 0 gives 0, cell 2 gives 0.4 and
        // cell 5 gives 1.
        EXPECT_NEAR(param(fx::grid), static_cast<float>(k) / 5.0f, 1e-6f) << "cell " << k;
        const auto sent = tessmar_test::codes(posts());
        EXPECT_NE(std::find(sent.begin(), sent.end(), PostCode::resend_all_texts), sent.end());
        // Reading the ids and posts inside the loop empties them, so each cell is checked against
        // its own click alone.
        EXPECT_EQ(ids(), std::vector<int> { 5078 });
    }
    for (auto* cell : *cells)
        delete cell;

    // A momentary button is 1 while held and 0 after the release.
    const auto m = centre(fx::momentary);
    press(m);
    EXPECT_EQ(param(fx::momentary), 1.0f);
    panel.mouseUp(event(m, juce::ModifierKeys::leftButtonModifier, m));
    EXPECT_EQ(param(fx::momentary), 0.0f);
    // A momentary button changes its value at the press and again at the release, and the parent
    // hears of both, unlike the single 5078 of a knob drag.
    EXPECT_EQ(ids(), (std::vector<int> { 5078, 5078 }));

    // A toggle that is on goes off at the press and stays off.
    set_value(fx::toggle, 1.0f);
    const auto t = centre(fx::toggle);
    // Press and release are sent apart here to show that the value changes at the press and that
    // the release does not turn it back on.
    press(t);
    EXPECT_EQ(param(fx::toggle), 0.0f);
    panel.mouseUp(event(t, juce::ModifierKeys::leftButtonModifier, t));
    EXPECT_EQ(param(fx::toggle), 0.0f);
    click(t);
    EXPECT_EQ(param(fx::toggle), 1.0f);
}

TEST_F(Gestures, DisplayClickOpensTheShapeEditor)
{
    // (150, 120) on the 400 x 200 display is a point free of controls: the menu square is at the
    // left edge, the grip near the right edge, and the bars lie around y = 70 and y = 170.
    click(centre(fx::curve) - juce::Point<float>(100.0f, 0.0f));
    const auto sent = posts();
    const auto open =
        std::find_if(sent.begin(), sent.end(), [](const SentPost& p) { return p.code == PostCode::open_shape_editor; });
    ASSERT_NE(open, sent.end());
    EXPECT_EQ(open->b, el(fx::curve).level);
    EXPECT_EQ(open->d, el(fx::curve).number);
    EXPECT_EQ(open->v2, 1.0f);
    EXPECT_EQ(open->flag, 1);
    // The order is part of the check: 5079 reaches the parent before 5078.
    EXPECT_EQ(ids(), (std::vector<int> { 5079, 5078 }));
    // The first press on the display records its range and offset values for undo.
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(),
                            [](const SentPost& p) { return p.code == PostCode::store_master_value; }),
              2);

    // A right press on the morph display asks for its morph menu with the source knob.
    set_value(fx::morph_src, 0.5f);
    // The press is on the destination display itself, yet the request also names the source knob,
    // which the panel finds through the matching link tags. The count of 3 is the destination's
    // number of shapes.
    click(centre(fx::morph_dst), juce::ModifierKeys::rightButtonModifier);
    EXPECT_TRUE(PanelAccess::menus(panel).Morph_Menu_Request);
    EXPECT_EQ(PanelAccess::menus(panel).Morph_Menu_Target_Index, fx::morph_dst);
    EXPECT_EQ(PanelAccess::menus(panel).Morph_Menu_Source, fx::morph_src);
    EXPECT_EQ(PanelAccess::menus(panel).Morph_Menu_Count, 3);
    EXPECT_NE(PanelAccess::menus(panel).Morph_Menu_Shape, nullptr);
}

TEST_F(Gestures, DisplayClickOpensTheShapeEditorUnlessItSwitchesAModuleOn)
{
    // The curve display depends on module 2, whose level the engine last reported off. The press
    // ends at the module only when it switches the module on: a switch already on (the engine has
    // not answered yet) or missing from the list lets the display open its editor.
    struct Case
    {
        const char* name;
        int32_t master;   // the module's switch element
        float switch_was; // its value before the press
        bool opens;
    };
    for (const auto& c :
         { Case { "switch off", fx::toggle, 0.0f, false }, Case { "switch already on", fx::toggle, 1.0f, true },
           Case { "no switch in the list", -1, 0.0f, true } })
    {
        SCOPED_TRACE(c.name);
        // Each case needs a fresh list, because slave_to_master() changes the display's dependence
        // on its module. The toggle's host parameter outlives the list, so its value is set again
        // right after.
        adopt();
        set_value(fx::toggle, c.switch_was);
        // The last argument is the module's level as last reported, here 0 for off in all three
        // cases. What differs is the switch: its own value, and whether the list has one.
        PanelAccess::slave_to_master(panel, fx::curve, 2, c.master, 0.0f);
        clear();
        click(centre(fx::curve) - juce::Point<float>(100.0f, 0.0f));
        const auto sent = posts();
        const bool opened = std::any_of(sent.begin(), sent.end(),
                                        [](const SentPost& p) { return p.code == PostCode::open_shape_editor; });
        EXPECT_EQ(opened, c.opens);
        // A press that was used up by switching the module on sends nothing to the parent, while
        // one that opens the editor sends the usual pair.
        EXPECT_EQ(ids(), c.opens ? (std::vector<int> { 5079, 5078 }) : std::vector<int> {});
        EXPECT_EQ(param(fx::toggle), c.master >= 0 ? 1.0f : 0.0f) << "a switch in the list ends up on";
        // Only the first case has a switch that is both in the list and off, so only there does
        // the press begin a host gesture on it. A switch already on must not be touched again.
        EXPECT_EQ(host.count("begin " + std::to_string(fx::toggle)), c.switch_was < 0.5f && c.master >= 0 ? 1 : 0);
    }
}

// An independent evaluation of the handle drags.
struct BandDrag
{
    float range, offset;
};

// Takes the band at the press, the whole motion in pixels and the display's size. A drag of (100,
// -40) from 0.5 / 0.5 on 400 x 200 goes: 100 - 20 = 80 px count, range 0.5 + 80 * 1.7 / 400 =
// 0.84; offset 0.5 + 3.52 / 200 * 40 = 1.204; the excess 0.204 takes 0.102 off the range, which
// leaves range 0.738 and offset 1.
BandDrag grip_drag(float r, float o, float dx, float dy, float w, float h)
{
    const double dead = 0.1 * h;
    // The dead zone is subtracted rather than just tested, so the range starts to move from zero:
    // on a display 200 px high, 21 px sideways count as 1 px.
    double x = std::abs(dx) <= dead ? 0.0 : dx - std::copysign(dead, dx);
    double range = std::clamp(r + x * 1.7 / w, 0.0, 1.0);
    // Uses the new range, so the range has to be worked out first. A wide band moves its offset
    // faster: the factor grows from 1 at range 0 to 4 at range 1.
    double offset = o - (3.0 * range + 1.0) / h * dy;
    if (offset > 1.0)
        range = std::clamp(range - (offset - 1.0) / 2.0, 0.0, 1.0);
    // The offset is negative here, so adding half of it narrows the range: -0.2 takes off 0.1.
    // This mirrors the case above, and at most one of the two applies.
    if (offset < 0.0)
        range = std::clamp(range + offset / 2.0, 0.0, 1.0);
    return { static_cast<float>(range), static_cast<float>(std::clamp(offset, 0.0, 1.0)) };
}

TEST_F(Gestures, HandleDragsMoveRangeAndOffset)
{
    const auto d = rect(fx::curve);
    // The expected values below are worked out with 400 and 200 as plain numbers, so a fixture of
    // another size should stop the test here.
    ASSERT_EQ(d.getWidth(), 400.0f);
    ASSERT_EQ(d.getHeight(), 200.0f);
    const auto h = tessmar::panel::band_handles(d, { 0.5f, 0.5f });
    const auto grip = h.grip.getCentre();
    drag(grip, { grip + juce::Point<float>(50, -20), grip + juce::Point<float>(100, -40) });
    // Only the whole motion from the press enters the expected value, although the drag came in
    // two events. The panel must therefore measure from the press and not add up already limited
    // steps.
    const auto expected = grip_drag(0.5f, 0.5f, 100, -40, 400, 200);
    EXPECT_NEAR(param(fx::range_knob), expected.range, 1e-4f);
    EXPECT_NEAR(param(fx::offset_knob), expected.offset, 1e-4f);
    EXPECT_FALSE(PanelAccess::displays(panel).Visual_Handle_Active[0]) << "the grip's fade ends with the release";

    // Top bar 30 px up from the band 0.25 .. 0.75: the top goes to 0.9, the bottom stays.
    adopt();
    drag({ 200.0f, h.top.getCentreY() }, { { 200.0f, h.top.getCentreY() - 30.0f } });
    // 30 px upwards on a height of 200 add 0.15 to the top, so the range is 0.9 - 0.25 = 0.65. The
    // bottom is offset * (1 - range), hence the offset 0.25 / 0.35, about 0.714: it has to change
    // for the bottom to stay in place.
    float top = 0.75f + 30.0f / 200.0f, bottom = 0.25f;
    EXPECT_NEAR(param(fx::range_knob), top - bottom, 1e-4f);
    EXPECT_NEAR(param(fx::offset_knob), bottom / (1.0f - (top - bottom)), 1e-4f);
    // Bottom bar 20 px down: the bottom goes to 0.15.
    adopt();
    drag({ 200.0f, h.bottom.getCentreY() }, { { 200.0f, h.bottom.getCentreY() + 20.0f } });
    top = 0.75f;
    // Downwards lowers the bottom by 0.1 to 0.15. The range becomes 0.75 - 0.15 = 0.6 and the
    // offset 0.15 / 0.4 = 0.375.
    bottom = 0.25f - 20.0f / 200.0f;
    EXPECT_NEAR(param(fx::range_knob), top - bottom, 1e-4f);
    EXPECT_NEAR(param(fx::offset_knob), bottom / (1.0f - (top - bottom)), 1e-4f);

    // A grip press at range 1 first centres the offset.
    adopt();
    PanelAccess::set_link_value(panel, fx::range_knob, 1, 1.0f);
    PanelAccess::set_link_value(panel, fx::offset_knob, 2, 0.2f);
    const auto full = tessmar::panel::band_handles(d, { 1.0f, 0.2f }).grip.getCentre();
    // At range 1 the band fills the display whatever the offset is, since offset * (1 - 1) is 0,
    // so centring the offset moves nothing on the screen. A later drag can then move it equally
    // far either way.
    press(full);
    EXPECT_TRUE(PanelAccess::displays(panel).Visual_Grip_Drag.on);
    EXPECT_TRUE(PanelAccess::displays(panel).Visual_Handle_Active[0]);
    EXPECT_EQ(param(fx::offset_knob), 0.5f);
    // The drag must start from the centred value and not from the 0.2 before the press, or the
    // first motion would jump.
    EXPECT_EQ(PanelAccess::displays(panel).Visual_Grip_Drag.start_offset, 0.5f);
    panel.mouseUp(event(full, juce::ModifierKeys::leftButtonModifier, full));
}

TEST_F(Gestures, MidiLearnArmsDisarmsAndClears)
{
    panel.set_midi_learn_mode(true);
    const auto at = centre(fx::plain);
    // Empties the posts and keeps the two learning codes, so the sizes below count what a single
    // click sent.
    auto learn = [&]
    {
        std::vector<SentPost> out;
        for (const auto& p : posts())
            if (p.code == PostCode::learn_parameter || p.code == PostCode::forget_all_learned)
                out.push_back(p);
        return out;
    };
    click(at);
    auto sent = learn();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].b, el(fx::plain).level);
    EXPECT_EQ(sent[0].d, el(fx::plain).number);
    EXPECT_EQ(sent[0].e, fx::plain);
    EXPECT_EQ(sent[0].f, 0);
    EXPECT_EQ(sent[0].g, 1);
    EXPECT_TRUE(PanelAccess::midi_learn(panel).MIDI_Learn_Armed);
    // The same knob clicked again takes the request back: a second post goes out, this time with 0
    // in the field that was 1.
    click(at);
    sent = learn();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].g, 0);
    EXPECT_FALSE(PanelAccess::midi_learn(panel).MIDI_Learn_Armed);
    click(at, juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier));
    sent = learn();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].f, 1);
    EXPECT_TRUE(host.calls.empty()) << "learning moves no knob";

    // Alt with no mappings arms; with a mapping it asks, and OK clears them all.
    const juce::ModifierKeys alt(juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier);
    click(at, alt);
    EXPECT_EQ(learn().size(), 1u);
    // With one mapping in the map there is something to lose, so the Alt click now opens a
    // question and posts nothing until it is answered.
    auto* map = new std::vector<MIDIMAP_Structure*> { new MIDIMAP_Structure() };
    panel.take_MIDI_Map(map);
    click(at, alt);
    EXPECT_TRUE(learn().empty());
    const auto asked = tessmar::gui::AsyncBoxes::showing_options();
    EXPECT_EQ(asked.getTitle(), "Confirm Clearing All MIDI Learned Controls?");
    ASSERT_TRUE(tessmar::gui::AsyncBoxes::answer(1));
    // The answer is handled through the message queue, so the post is there only after the
    // messages have been delivered.
    tessmar_test::deliver_posts();
    sent = learn();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, PostCode::forget_all_learned);
    EXPECT_EQ(sent[0].a, -1);

    // A knob whose host index lies beyond the list is not learned.
    el(fx::plain).host_param_position = 999;
    click(at);
    EXPECT_TRUE(learn().empty());
}

TEST_F(Gestures, RightReleasesRequestMenus)
{
    const auto at = centre(fx::plain);
    click(at, juce::ModifierKeys::rightButtonModifier);
    EXPECT_FALSE(PanelAccess::menus(panel).Knob_Menu_Request) << "only with the preference";
    EXPECT_TRUE(host.calls.empty()) << "a right click is no host gesture";
    panel.set_Preference(tessmar::kPrefRightClickMenu, true, false);
    // The same click as before, so the preference alone makes the difference.
    click(at, juce::ModifierKeys::rightButtonModifier);
    EXPECT_TRUE(PanelAccess::menus(panel).Knob_Menu_Request);
    EXPECT_EQ(PanelAccess::menus(panel).Knob_Menu_Element, fx::plain);

    // A right click on the morph source without moving asks for its destination's morph menu.
    click(centre(fx::morph_src), juce::ModifierKeys::rightButtonModifier);
    // The press is on the source knob, but the request targets its destination, the same pair of
    // elements that a right press on the morph display gives.
    EXPECT_TRUE(PanelAccess::menus(panel).Morph_Menu_Request);
    EXPECT_EQ(PanelAccess::menus(panel).Morph_Menu_Target_Index, fx::morph_dst);
    EXPECT_EQ(PanelAccess::menus(panel).Morph_Menu_Source, fx::morph_src);
}

TEST_F(Gestures, AboutBoxPressesOpenItsLinkOrCloseIt)
{
    // The opener records its argument instead of starting a browser.
    const auto folder = juce::File::createTempFile("opener");
    ASSERT_TRUE(folder.createDirectory());
    const auto script = folder.getChildFile("opener.sh");
    const auto record = folder.getChildFile("opened.txt");
    // printf writes the argument without a line end, so the file can be compared with the address
    // exactly.
    ASSERT_TRUE(script.replaceWithText("#!/bin/sh\nprintf '%s' \"$1\" > \"" + record.getFullPathName() + "\"\n", false,
                                       false, "\n"));
    ASSERT_TRUE(script.setExecutePermission(true));
    // The program is a setting shared by the whole process, so the old one is kept and put back at
    // the end for the tests that follow.
    const juce::String opener = tessmar::gui::Launcher::program();
    tessmar::gui::Launcher::set_program(script.getFullPathName());

    ASSERT_FALSE(panel.about_open());
    panel.toggle_about();
    // Sets the fade to its end at once, so the test does not depend on the animation running.
    PanelAccess::set_fade(panel, &tessmar::panel::PanelFades::ABOUT_fade, 1.0f);
    move({ 950.0f, 5.0f });
    ASSERT_TRUE(PanelAccess::about(panel).ABOUT_link_over);
    click({ 950.0f, 5.0f });
    // The opener is a separate process and writes its file some time after the click. The wait
    // ends as soon as the file has content and gives up after 400 * 5 ms = 2 s.
    for (int i = 0; i < 400 && record.loadFileAsString().isEmpty(); ++i)
        juce::Thread::sleep(5);
    EXPECT_EQ(record.loadFileAsString(), tessmar::gui::kMakerWebAddress);
    EXPECT_TRUE(panel.about_open());
    EXPECT_TRUE(host.calls.empty());

    // Any other press closes the box and reaches no element.
    click(centre(fx::toggle));
    EXPECT_FALSE(panel.about_open());
    // The toggle would have gone to 1 if the press that closed the box had also been passed on to
    // the element under it.
    EXPECT_EQ(param(fx::toggle), 0.0f);

    tessmar::gui::Launcher::set_program(opener);
    folder.deleteRecursively();
}

// ---- double click and wheel ----

TEST_F(Gestures, DoubleClicksStepResetOrRandomise)
{
    // The values double as a factor for the sideways distance from the knob's centre, see `side`
    // in the loop.
    enum Zone
    {
        left = -1,
        centre_zone = 0,
        right = 1
    };
    struct Case
    {
        int knob;
        float value;
        Zone zone;
        float expected; // NAN: any value 0..1
    };
    el(fx::note).default_value = 0.5f;
    el(fx::plain).default_value = 0.7f;
    // On a stepped knob the side zones step and the centre resets to the default. A plain knob has
    // no steps, so its side resets too, to 0.7. The pitch knob goes from 0.5 to 0.375, one step of
    // 1/8. The rate knob at 2/24 has no step on either side and keeps its value.
    const Case cases[] = {
        { fx::note, 0.25f, right, 44.0f / 127.0f },
        { fx::note, 0.25f, centre_zone, 0.5f },
        { fx::lfe, 0.245f, right, 0.5f },
        { fx::lfe, 0.2f, right, 0.25f },
        { fx::rate, 2.0f / 24.0f, left, 2.0f / 24.0f },
        { fx::rate, 2.0f / 24.0f, right, 2.0f / 24.0f },
        { fx::rate, 0.0f, right, 3.0f / 24.0f },
        { fx::pitch24, 0.5f, left, 0.375f },
        { fx::morph_src, 0.0f, right, 0.5f }, // three shapes: steps of 1/2
        { fx::plain, 0.1f, right, 0.7f },
        { fx::random, 0.3f, centre_zone, NAN },
    };
    for (const auto& c : cases)
    {
        set_value(c.knob, c.value);
        clear();
        const float side = 0.6f * radius(c.knob) * static_cast<float>(c.zone);
        double_click(centre(c.knob) + juce::Point<float>(side, 0.0f));
        if (std::isnan(c.expected))
        {
            EXPECT_GE(param(c.knob), 0.0f);
            EXPECT_LE(param(c.knob), 1.0f);
            EXPECT_EQ(host.count("begin " + std::to_string(c.knob)), 1);
        }
        else
            EXPECT_NEAR(param(c.knob), c.expected, 1e-6f) << c.knob << " at " << c.value << " zone " << c.zone;
        // The parent gets one 5078 even in the cases where the value stays as it was, such as the
        // rate knob at 2/24.
        EXPECT_EQ(ids(), std::vector<int> { 5078 });
    }
    // One destination shape: nothing moves.
    el(fx::morph_dst).shape_count = 1;
    set_value(fx::morph_src, 0.0f);
    clear();
    double_click(centre(fx::morph_src) + juce::Point<float>(0.6f * radius(fx::morph_src), 0.0f));
    EXPECT_TRUE(host.calls.empty());
    // Lock mode: nothing.
    panel.set_lock_mode(true, false);
    // 0.1 differs from the default 0.7 set above, so a reset in lock mode would reach the host
    // log.
    set_value(fx::plain, 0.1f);
    clear();
    double_click(centre(fx::plain));
    EXPECT_TRUE(host.calls.empty());
    EXPECT_TRUE(ids().empty());
}

TEST_F(Gestures, DoubleClicksResetTheBand)
{
    const auto d = rect(fx::curve);
    struct Case
    {
        int handle;
        float range, offset;
    };
    // Band 0.3 .. 0.5 (range 0.2, offset 0.375).
    const Case cases[] = { { 0, 1.0f, 0.5f }, { 2, 0.7f, 1.0f }, { 3, 0.5f, 0.0f } };
    for (const auto& c : cases)
    {
        adopt();
        PanelAccess::set_link_value(panel, fx::range_knob, 1, 0.2f);
        PanelAccess::set_link_value(panel, fx::offset_knob, 2, 0.375f);
        const auto h = tessmar::panel::band_handles(d, { 0.2f, 0.375f });
        // Ordered like the hover entries, with an empty rectangle for the unused entry 1, so a
        // case's handle number indexes both.
        const juce::Rectangle<float> rects[] = { h.grip, {}, h.top, h.bottom };
        double_click({ c.handle == 0 ? rects[0].getCentreX() : 150.0f, rects[c.handle].getCentreY() });
        // Checks that the double click landed on the intended handle, so that a wrong position is
        // not mistaken for a wrong reset.
        ASSERT_TRUE(PanelAccess::displays(panel).Visual_Handle_Hover[0][c.handle]) << c.handle;
        EXPECT_NEAR(param(fx::range_knob), c.range, 1e-5f) << c.handle;
        EXPECT_NEAR(param(fx::offset_knob), c.offset, 1e-5f) << c.handle;
    }
}

TEST_F(Gestures, WheelTurnsKnobsWithThePreference)
{
    const auto at = centre(fx::plain);
    set_value(fx::plain, 0.5f);
    wheel(at, 0.1f);
    EXPECT_EQ(param(fx::plain), 0.5f) << "no wheel without the preference";
    panel.set_Preference(tessmar::kPrefMouseWheel, true, false);
    wheel(at, 0.1f);
    // The motion is 0.5 * 2.3 * 0.333 = 0.383 per unit of deltaY, so 0.1 turns the knob by 0.0383,
    // and Shift makes that a tenth.
    EXPECT_NEAR(param(fx::plain), 0.5f + 0.0383f, 1e-4f);
    wheel(at, 0.1f, juce::ModifierKeys::shiftModifier);
    EXPECT_NEAR(param(fx::plain), 0.5f + 0.0383f + 0.00383f, 1e-5f);
    EXPECT_TRUE(PanelAccess::hints(panel).Wheel_Highlight_On);
    EXPECT_EQ(PanelAccess::hints(panel).Wheel_Highlight_Element, fx::plain);

    // Five steps: 0.125 of motion from a grid point reaches the next one.
    el(fx::steps30).params[layout::step_setting] = 0.05f;
    set_value(fx::steps30, 0.0f);
    const auto s = centre(fx::steps30);
    const float unit = 0.5f * 2.3f * 0.333f; // motion per deltaY 1
    // 0.124 is just under half of the 0.25 step, so the knob stays, but the motion is remembered:
    // the next 0.002 brings the sum to 0.126 and the knob to 0.25.
    wheel(s, 0.124f / unit);
    EXPECT_EQ(param(fx::steps30), 0.0f);
    wheel(s, 0.002f / unit);
    EXPECT_EQ(param(fx::steps30), 0.25f);
    // Past the top it has to be wheeled back.
    wheel(s, 2.0f / unit);
    EXPECT_EQ(param(fx::steps30), 1.0f);
    // The motion past the top is kept, unlike in a drag. If it had been dropped, turning back by
    // 0.5 from 1 would show 0.5 here instead of 1.
    wheel(s, -0.5f / unit);
    EXPECT_EQ(param(fx::steps30), 1.0f);
    wheel(s, -0.9f / unit);
    EXPECT_EQ(param(fx::steps30), 0.75f);
}

// ---- a new element list and bad input ----

TEST_F(Gestures, NewListDuringAPressEndsOnlyTheFirstGesture)
{
    const auto at = centre(fx::plain);
    press(at);
    panel.mouseDrag(event(at - juce::Point<float>(0, 20), juce::ModifierKeys::leftButtonModifier, at));
    ASSERT_EQ(host.count("begin 4"), 1);
    // The new list puts another knob at index 4, on host parameter 7.
    adopt([](int i) { return i == fx::plain ? fx::lfe : i; });
    panel.mouseDrag(event(at - juce::Point<float>(0, 80), juce::ModifierKeys::leftButtonModifier, at));
    panel.mouseUp(event(at - juce::Point<float>(0, 80), juce::ModifierKeys::leftButtonModifier, at));
    // adopt() cleared the log in the middle of the press, so this entry came from the drag or
    // release after it. The open gesture is closed on the parameter it began on, and the knob now
    // at that index gets neither a begin nor a value.
    EXPECT_EQ(host.calls, std::vector<std::string> { "end 4" });
    EXPECT_TRUE(posts().empty());
    EXPECT_TRUE(ids().empty());
    EXPECT_FALSE(PanelAccess::menus(panel).Knob_Menu_Request || PanelAccess::menus(panel).Morph_Menu_Request);
    // -1 means that no knob is being dragged, so the next press starts afresh.
    EXPECT_EQ(PanelAccess::knob_drag(panel).Knob_Drag_Element, -1);
}

TEST_F(Gestures, BadInputChangesNothing)
{
    // Worked out once, while the list is whole: centre() reads the element, which is a null
    // pointer or does not exist in the later parts of this test.
    const auto at = centre(fx::plain);
    // Sends one gesture of each kind to the same point. The wheel preference is switched on first,
    // since without it the wheel would do nothing for a different reason.
    auto everything = [&]
    {
        move(at);
        drag(at, { at - juce::Point<float>(0, 50) });
        double_click(at);
        panel.set_Preference(tessmar::kPrefMouseWheel, true, false);
        wheel(at, 1.0f);
    };
    // ":NOEDIT:" knobs hover but take no press, double click or wheel.
    std::strcpy(el(fx::plain).label, "Gain:NOEDIT:");
    el(fx::plain).props[10] = -2;
    everything();
    EXPECT_EQ(PanelAccess::hints(panel).Hover_Element, fx::plain);
    EXPECT_TRUE(host.calls.empty());
    // A host index beyond the list, or no list of host parameters: no post, no host call.
    adopt();
    el(fx::plain).host_param_position = 999;
    everything();
    adopt();
    panel.attach_host_parameters({});
    everything();
    EXPECT_TRUE(host.calls.empty());
    // The codes from the value text to the knob overwrite form one range of post codes; nothing
    // within it may be sent without a host parameter behind the knob.
    for (const auto& p : posts())
        EXPECT_TRUE(p.code < PostCode::resend_value_text || p.code > PostCode::overwrite_knob_value) << p.code;
    // Brings the parameters back, so that in what follows the list is the one thing wrong.
    panel.attach_host_parameters(&records);
    // A null element and an empty list.
    auto* list = fx::make_gesture_list([](int i) { return i; });
    // Leaves a hole in the list instead of removing the entry, so the elements after it keep their
    // indexes.
    delete (*list)[fx::plain];
    (*list)[fx::plain] = nullptr;
    panel.set_FFX_List_And_Rebuild_PANEL(list);
    clear();
    everything();
    EXPECT_TRUE(host.calls.empty());
    panel.set_FFX_List_And_Rebuild_PANEL(new std::vector<FFX_Element*>());
    everything();
    EXPECT_TRUE(host.calls.empty());
}

TEST_F(Gestures, MovesAndDragsDoNotAllocate)
{
    const auto at = centre(fx::plain);
    move(at);
    set_value(fx::plain, 0.2f);
    press(at);
    // Takes the drag past its start before counting begins, so that the window covers the steady
    // part: further drag events of a gesture already under way.
    panel.mouseDrag(event(at - juce::Point<float>(0, 5), juce::ModifierKeys::leftButtonModifier, at));
    for (auto* p : owner.getParameters())
        p->removeListener(&host); // the log's strings would count
    // Counts this thread alone, so work on other threads does not disturb the result. The events
    // built inside the window count too, so making them must not allocate either.
    alloc_counter::Window window(alloc_counter::Window::Threads::this_thread);
    for (int k = 6; k < 40; ++k)
        panel.mouseDrag(
            event(at - juce::Point<float>(0, static_cast<float>(k)), juce::ModifierKeys::leftButtonModifier, at));
    window.close();
    EXPECT_EQ(window.count(), 0);
    // The release lies outside the window, since ending a gesture is not part of what is promised
    // here.
    panel.mouseUp(event(at, juce::ModifierKeys::leftButtonModifier, at));
    window.open();
    // The pointer stays within 4 px of the centre and thus on the same knob, which is the case
    // that repeats most often as a hand moves the mouse.
    for (int k = 0; k < 40; ++k)
        move(at + juce::Point<float>(static_cast<float>(k % 5), 0));
    window.close();
    EXPECT_EQ(window.count(), 0);
}

} // namespace
