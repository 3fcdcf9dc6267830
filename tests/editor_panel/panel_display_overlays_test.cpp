// What the renderer's live pass draws over a curve display: meter bar and readout, edit icon,
// visualiser traces, playhead and start marker, trail points. Rendered over a plain composite
// (no panel picture) and probed at positions computed from the drawing rules.
#include "panel/element_kinds.h"
#include "panel/panel_draw.h"
#include "panel_family_fixtures.h"

#include "KALP_SHAPE_Store.h"
#include "panel_access.h"
#include "preferences.h"

#include <cmath>
#include <limits>

namespace paint_layer = tessmar::panel::paint_layer;
namespace layout = tessmar::panel::layout;
using tessmar::panel::ElementType;

namespace
{

using namespace tessmar_test;

// A dark grey that no overlay uses. Many probes compare with it exactly, so even a faint stray
// pixel fails them.
const juce::Colour ground(9, 9, 9);
const juce::Colour meter(0xff00ff00);
const juce::Colour playhead(0xffff00ff);

// A display at (100, 100, 400, 200) pixels over the plain ground, the engine alive and running.
struct OverlayPanel : ShownPanel
{
    FFX_Element* display = nullptr;
    // The display is filled in before it goes into the list and the panel is rebuilt. Tests then
    // change its fields directly and call render() without another rebuild, so what they set there
    // must be something the live pass reads on each call.
    explicit OverlayPanel(const std::string& label = "D", int type = 9, KALP_SHAPE_Store* shape = nullptr)
    {
        display = placed(type, label, 100, 100, 400, 200);
        // A count of -1 in both directions draws no grid lines that could be taken for an overlay.
        display->grid_x = display->grid_y = -1;
        display->shape = shape;
        set_colour(*display, 5, meter);
        set_colour(*display, 6, playhead);
        // With the picture layer at zero opacity, whatever differs from the plain ground comes
        // from the live pass.
        PanelAccess::set_layer_opacity(*this, paint_layer::picture, 0.0f);
        set_engine_alive(true);
        set_host_transport(true, false);
        set_FFX_List_And_Rebuild_PANEL(list_of({ display }));
        paint_panel(*this);
    }
    juce::Image render() { return render_panel(*this); }
};

// A tolerance of 30 allows for blending at edges while still keeping the test colours and the
// ground apart.
bool is(juce::Colour c, juce::Colour want)
{
    return near_rgb(c, want, 30);
}

// One-pixel lines at a half-pixel position cover two pixels half: a hue test, not an exact colour.
bool magenta(juce::Colour c)
{
    return c.getRed() > 90 && c.getBlue() > 90 && c.getGreen() < 40;
}

// The channels must lie within 10 of each other, and red must exceed 40 so that the ground, at 9,
// does not count as grey.
bool grey(juce::Colour c)
{
    return c.getRed() > 40 && std::abs(c.getRed() - c.getGreen()) < 10 && std::abs(c.getGreen() - c.getBlue()) < 10;
}

// A plain meter fills from the bottom: 0.5 reaches up to y = 300 - 0.5 x 200 = 200, so 250 is lit
// and 195 is not. A bipolar one fills from the centre line at 200: 0.75 goes up to 150, 0.25 goes
// down to 250, and 0.5 leaves no bar at all.
TEST(PanelDisplayOverlays, MeterBarsByPolarity)
{
    struct Case
    {
        const char* label;
        float level;
        std::vector<int> lit, dark; // rows probed at x = 310
    };
    const Case cases[] = {
        { "M", 0.5f, { 250, 295 }, { 150, 195 } },
        { "M", 0.0f, {}, { 295, 250 } },
        { "M:ISBIPOLAR:", 0.5f, {}, { 190, 199, 201, 210 } },
        { "M:ISBIPOLAR:", 0.75f, { 160, 195 }, { 140, 205 } },
        { "M:ISBIPOLAR:", 0.25f, { 205, 240 }, { 195, 260 } },
    };
    for (const auto& c : cases)
    {
        OverlayPanel panel(c.label);
        // Bar 20 pixels wide at x = 100 + 400 x (0.5 x 1.4 - 0.2) = 300.
        panel.display->params[layout::meter_alpha] = 1.0f;
        // A share of the display's width: 0.05 x 400 = 20 pixels, so column 310 is the middle of
        // the bar and 290 lies clear of it.
        panel.display->params[layout::meter_width] = 0.05f;
        panel.display->params[layout::meter_position] = 0.5f;
        // The level is read from follow; knob and output play no part in the expected rows.
        panel.display->follow = c.level;
        const juce::Image image = panel.render();
        for (const int y : c.lit)
            EXPECT_TRUE(is(image.getPixelAt(310, y), meter)) << c.label << " " << c.level << " at " << y;
        for (const int y : c.dark)
            EXPECT_EQ(image.getPixelAt(310, y), ground) << c.label << " " << c.level << " at " << y;
        EXPECT_EQ(image.getPixelAt(290, 250), ground) << "left of the bar";
    }
}

// The text has five decimals and a plus sign only above zero. Its colour tells the direction of
// the last change and not the sign of the value, which is why the engine value is set twice before
// rendering.
TEST(PanelDisplayOverlays, TheReadoutNamesTheLevelInTheColourOfItsLastMove)
{
    EXPECT_EQ(tessmar::panel::readout_text(0.0f), "0.00000 dB");
    EXPECT_EQ(tessmar::panel::readout_text(3.0f), "+3.00000 dB");
    EXPECT_EQ(tessmar::panel::readout_text(-6.5f), "-6.50000 dB");
    for (const bool rose : { true, false })
    {
        OverlayPanel panel("M:ISBIPOLAR::ISTHISONE1:");
        panel.display->params[layout::meter_alpha] = 1.0f;
        panel.display->params[layout::meter_width] = 0.05f;
        panel.display->params[layout::meter_position] = 0.5f;
        // The centre of a bipolar meter: no bar is drawn, and the tick, the bracket and the text
        // all sit about y = 200.
        panel.display->follow = 0.5f;
        // The first call only gives the second something to move from: -1 to 3 is a rise, 1 to 0 a
        // fall.
        panel.set_engine_value(rose ? -1.0f : 1.0f);
        panel.set_engine_value(rose ? 3.0f : 0.0f);
        // Checks the recorded direction first, so that a failure below points to the drawing and
        // not to the engine value.
        ASSERT_EQ(PanelAccess::engine(panel).Engine_Value_Rose, rose);
        const juce::Image image = panel.render();
        // The text box: from 300 + 20 + 0.43 x 20 to 74 pixels on, 18 high about y = 200.
        const juce::Rectangle<int> box(328, 190, 75, 20);
        // Text edges blend into the ground, so the two colours are told apart by which of red and
        // blue leads by more than 10. The level of 100 leaves out the faintest edge pixels.
        const auto light_blue = [](juce::Colour c) { return c.getBlue() > 100 && c.getBlue() > c.getRed() + 10; };
        const auto pink = [](juce::Colour c) { return c.getRed() > 100 && c.getRed() > c.getBlue() + 10; };
        EXPECT_GT(count_pixels(image, box, rose ? light_blue : pink), 15) << rose;
        // The other hue must be missing altogether, which also rules out a text drawn twice in
        // both colours.
        EXPECT_EQ(count_pixels(image, box, rose ? pink : light_blue), 0) << rose;
        // The grey tick from x = 321 to 330 at the level, and the bracket's upright at 330.
        EXPECT_TRUE(grey(image.getPixelAt(325, 200)));
        // The upright may fall between two columns, so either of them will do.
        EXPECT_TRUE(grey(image.getPixelAt(330, 195)) || grey(image.getPixelAt(329, 195)));
    }
}

// The column is 100 + 400 x value, so 0.25 gives 200, and a value of 1 is kept on the last column,
// 499. With a start of 0.5 on type 9 the same value wraps round to the left edge at 100. Type 10
// holds values beyond 1 at the right edge.
TEST(PanelDisplayOverlays, PlayheadsAndStartMarkers)
{
    struct Case
    {
        const char* what;
        int type;
        float value0;
        float start;
        int x; // the playhead's column, -1 for none
    };
    const Case cases[] = {
        { "type 9 at 1 ends on the right edge", 9, 1.0f, 0.0f, 499 },  { "type 9 at 0.25", 9, 0.25f, 0.0f, 200 },
        { "type 9 with a start wraps at 1", 9, 1.0f, 0.5f, 100 },      { "type 10 at 0.25", 10, 0.25f, 0.0f, 200 },
        { "type 10 beyond 1 stays on the edge", 10, 3.0f, 0.0f, 499 },
    };
    for (const auto& c : cases)
    {
        auto* shape = make_store({ { 0.0f, 0.0f, 1.0f, 1.0f } });
        shape->ST = c.start;
        OverlayPanel panel("D", c.type, shape);
        panel.display->knob = c.value0;
        // Gives type 9 its level line at y = 250, well away from row 120 where the playhead is
        // probed.
        panel.display->output = 0.25f;
        const juce::Image image = panel.render();
        EXPECT_TRUE(magenta(image.getPixelAt(c.x, 120)) || magenta(image.getPixelAt(c.x - 1, 120))) << c.what;
        // A column where no playhead is expected: 250, or 350 when the playhead is at 200. Both
        // also miss the start marker at 300.
        EXPECT_EQ(image.getPixelAt(c.x == 200 ? 350 : 250, 120), ground) << c.what;
        // Type 9 also marks its output level across the display: 300 - 0.25 x 200.
        EXPECT_EQ(magenta(image.getPixelAt(420, 250)) || magenta(image.getPixelAt(420, 249)),
                  c.type == ElementType::curve_follow)
            << c.what;
        // Only the case with a start of 0.5 has a marker, at 100 + 0.5 x 400 = 300. It is blended,
        // so the channels are checked against loose limits instead of a fixed colour.
        if (c.start > 0.0f)
        {
            const juce::Colour marker = image.getPixelAt(300, 120);
            EXPECT_GT(marker.getRed(), 70) << c.what;
            EXPECT_GT(marker.getGreen(), 30) << c.what << ": orange";
            EXPECT_LT(marker.getBlue(), 30) << c.what;
        }
    }
}

// Each block changes one condition on a fresh panel, so that one block's stopped transport cannot
// hide the playhead in the next.
TEST(PanelDisplayOverlays, StoppedTransportsDisabledAndLockedDisplaysShowNoPlayhead)
{
    const auto has_playhead = [](OverlayPanel& panel)
    {
        // Puts the playhead at x = 200, where a line at a half-pixel position may light column 199
        // or 200.
        panel.display->knob = 0.25f;
        const juce::Image image = panel.render();
        return magenta(image.getPixelAt(200, 120)) || magenta(image.getPixelAt(199, 120));
    };
    {
        OverlayPanel panel;
        EXPECT_TRUE(has_playhead(panel));
        // Clearing the first flag alone is not enough to hide the playhead; only the first clear
        // together with the second set counts as stopped.
        panel.set_host_transport(false, false);
        EXPECT_TRUE(has_playhead(panel)) << "flag 2 clear";
        panel.set_host_transport(false, true);
        EXPECT_FALSE(has_playhead(panel)) << "flag 1 clear, flag 2 set";
    }
    {
        OverlayPanel panel;
        PanelAccess::set_element_enabled(panel, 0, false);
        EXPECT_FALSE(has_playhead(panel)) << "disabled";
    }
    {
        OverlayPanel panel("D:NOEDIT:");
        EXPECT_FALSE(has_playhead(panel)) << "not editable";
    }
}

// The trace image is a ring: the write position marks the oldest column, which is drawn at the
// left edge, so the newest ends at the right. With position 100, image column 10 lands at 100 +
// (10 - 100 + 400) = 410 and column 150 at 100 + 50 = 150. A negative position means nothing has
// been written.
TEST(PanelDisplayOverlays, TracesEndAtTheRightEdge)
{
    struct Case
    {
        const char* what;
        float written;
        int red_at, blue_at; // columns of image columns 10 and 150; -1: not shown
    };
    const Case cases[] = {
        { "write position 0: one piece from the left", 0.0f, 110, 250 },
        { "write position 100: the ring turned", 100.0f, 410, 150 },
        { "nothing written yet", -1.0f, -1, -1 },
    };
    for (const auto& c : cases)
    {
        OverlayPanel panel;
        // As wide and as high as the display, so one image column stands for one pixel column.
        juce::Image trace(juce::Image::ARGB, 400, 200, true);
        trace.clear({ 10, 0, 1, 200 }, juce::Colours::red);
        trace.clear({ 150, 0, 1, 200 }, juce::Colours::blue);
        PanelAccess::show_trace(panel, 0, trace, 0, { c.written });
        const juce::Image image = panel.render();
        // Collects every matching column on row 150, starting and ending a little outside the
        // display, so that a trace spilling over an edge is found too.
        const auto lit_columns = [&](juce::Colour want)
        {
            std::vector<int> out;
            for (int x = 95; x < 506; ++x)
                if (is(image.getPixelAt(x, 150), want))
                    out.push_back(x);
            return out;
        };
        // A marked column comes out three pixels wide. The whole list is compared, so a second
        // copy of the column or a wider smear fails as well.
        const auto expect = [](int at) {
            return at < 0 ? std::vector<int> {} : std::vector<int> { at - 1, at, at + 1 };
        };
        EXPECT_EQ(lit_columns(juce::Colours::red), expect(c.red_at)) << c.what;
        EXPECT_EQ(lit_columns(juce::Colours::blue), expect(c.blue_at)) << c.what;
    }
    // Without a live engine, or with the transport stopped, no trace.
    for (const bool alive : { false, true })
    {
        OverlayPanel panel;
        juce::Image trace(juce::Image::ARGB, 400, 200, true);
        trace.clear({ 150, 0, 1, 200 }, juce::Colours::blue);
        PanelAccess::show_trace(panel, 0, trace, 0, { 0.0f });
        panel.set_engine_alive(alive);
        // Tests one reason at a time: the dead engine gets both flags clear, which does not count
        // as stopped, and the live engine gets the stopped pair.
        panel.set_host_transport(false, alive);
        EXPECT_EQ(count_pixels(panel.render(), { 100, 100, 400, 200 },
                               [](juce::Colour col) { return is(col, juce::Colours::blue); }),
                  0)
            << alive;
    }
}

// The three blocks cover the plain disc used without a sprite, the white disc with its glow, and
// the preference that must be set for trail points to show.
TEST(PanelDisplayOverlays, TrailPointsWithAndWithoutTheGlowSprite)
{
    // Point A at (0.25, 0.5) of the display: (200, 200); size 1.
    const auto make = [](bool glow_on, bool sprite)
    {
        // A true value of this preference is what lets the points be drawn, as the last block
        // shows by passing false.
        auto panel = std::make_unique<OverlayPanel>();
        panel->set_Preference(tessmar::kPrefHideGlow, glow_on, false);
        if (!sprite)
            PanelAccess::forget_glow_sprite(*panel);
        // Puts the playhead at x = 340, clear of the probes at 200, 210 and 400.
        panel->display->knob = 0.6f;
        // Stored in pairs: the two x positions, the two y positions, then the two sizes. Point B
        // lands at (400, 200) and with size 0 must leave the ground untouched.
        const float trail[6] = { 0.25f, 0.75f, 0.5f, 0.5f, 1.0f, 0.0f };
        std::copy(std::begin(trail), std::end(trail), std::begin(panel->display->trail));
        return panel;
    };
    {
        // A disc of 0.28 x 10.7 = 3 pixels in the playhead's colour; point B has no size.
        auto panel = make(true, false);
        const juce::Image image = panel->render();
        EXPECT_TRUE(is(image.getPixelAt(200, 200), playhead));
        EXPECT_EQ(image.getPixelAt(400, 200), ground);
    }
    {
        // A white disc and the glow sprite around it.
        auto panel = make(true, true);
        const juce::Image image = panel->render();
        EXPECT_GT(image.getPixelAt(200, 200).getBrightness(), 0.9f);
        EXPECT_GT(image.getPixelAt(210, 200).getBrightness(), 0.2f) << "glow";
        EXPECT_EQ(image.getPixelAt(400, 200), ground);
    }
    {
        auto panel = make(false, true);
        EXPECT_EQ(panel->render().getPixelAt(200, 200), ground) << "the preference is off";
    }
}

// The highlight is faint: white at 0.028 lifts the ground from 9 to about 16, so the probes ask
// only for something brighter than the ground.
TEST(PanelDisplayOverlays, TheEditIconOfTheHoveredDisplay)
{
    for (const char* label : { "D", "D:ISDYNA:" })
    {
        OverlayPanel panel(label);
        // The hover names the display and the fade gives the strength; both are set directly, so
        // no mouse movement or waiting is needed.
        PanelAccess::hover_display(panel, 0);
        PanelAccess::set_fade(panel, &tessmar::panel::PanelFades::Display_Hover_Fade, 1.0f);
        const juce::Image image = panel.render();
        // The highlight (white at 0.028), over the whole display or its top-right quarter.
        EXPECT_GT(image.getPixelAt(450, 120).getRed(), ground.getRed()) << label;
        // A point in the lower left: lit for the plain label, whose highlight covers everything,
        // and dark for ISDYNA, whose highlight keeps to the top-right quarter, x from 300 and y up
        // to 200.
        EXPECT_EQ(image.getPixelAt(150, 280).getRed() > ground.getRed(), std::string(label) == "D") << label;
        // The icon square: side 10 at (102, 195); its middle line brighter than its body.
        const juce::Colour body = image.getPixelAt(107, 195);
        // The middle of the square is at y = 200, on the border of two rows, so the brighter of
        // rows 199 and 200 is taken as the line.
        const juce::Colour line = image.getPixelAt(107, 199).getRed() > image.getPixelAt(107, 200).getRed()
                                      ? image.getPixelAt(107, 199)
                                      : image.getPixelAt(107, 200);
        EXPECT_GT(body.getRed(), 60) << label;
        EXPECT_GT(line.getRed(), body.getRed()) << label;
    }
}

// Feeds the same bad number into every value the overlays read here and compares the rest of the
// panel with an undamaged render. What appears inside the display is not judged, only that nothing
// outside it changes.
TEST(PanelDisplayOverlays, DamagedValuesDrawNothingUndefined)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The panel around the display, as an undamaged display leaves it.
    OverlayPanel reference("M:ISTHISONE1::ISBIPOLAR:", 9, make_store({ { 0.0f, 0.0f, 1.0f, 1.0f } }));
    reference.set_Preference(tessmar::kPrefHideGlow, true, false);
    const juce::Image around = reference.render();
    // The margin of 12 pixels leaves room for handles that stand over the display's edge.
    const auto display = juce::Rectangle<int>(100, 100, 400, 200).expanded(12);
    const auto differ_around = [&](const juce::Image& image)
    {
        // Counts differing pixels outside the widened display by exact comparison, so zero means
        // that the surroundings are identical.
        int n = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                n += !display.contains(x, y) && image.getPixelAt(x, y) != around.getPixelAt(x, y) ? 1 : 0;
        return n;
    };
    // 1.0e30 is finite and would pass a test for NaN and infinity alone, yet it is far beyond what
    // an int coordinate can hold.
    for (const float bad : { nan, inf, -inf, 1.0e30f })
    {
        auto* shape = make_store({ { 0.0f, 0.0f, 1.0f, 1.0f } });
        shape->ST = bad;
        shape->SP = bad;
        OverlayPanel panel("M:ISTHISONE1::ISBIPOLAR:", 9, shape);
        panel.set_Preference(tessmar::kPrefHideGlow, true, false);
        for (const int k : { 12, 13, 14, 15 })
            panel.display->params[k] = bad;
        panel.display->knob = panel.display->output = panel.display->follow = bad;
        std::fill(std::begin(panel.display->trail), std::end(panel.display->trail), bad);
        // The image itself is sound; only the write position is damaged.
        PanelAccess::show_trace(panel, 0, juce::Image(juce::Image::ARGB, 400, 200, true), 0, { bad });
        PanelAccess::hover_display(panel, 0);
        PanelAccess::set_fade(panel, &tessmar::panel::PanelFades::Display_Hover_Fade, 1.0f);
        panel.set_engine_value(bad);
        // Every overlay of the damaged display stays inside it (margin: its handles).
        EXPECT_EQ(differ_around(panel.render()), 0) << bad;
        // The second render gives the bar a usable alpha and width while the other values stay
        // damaged, so a bar can no longer be left out merely because these two are unusable.
        panel.display->params[layout::meter_alpha] = 1.0f;
        panel.display->params[layout::meter_width] = 0.05f;
        EXPECT_EQ(differ_around(panel.render()), 0) << bad;
    }
}

} // namespace
