// Curve displays: the grid and zoom marks of layer 1 and the curve of layer 2, painted into the
// panel's layer images and probed at positions computed from the drawing rules.
#include "panel_family_fixtures.h"

#include "KALP_SHAPE_Store.h"
#include "panel_access.h"

#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace redraw_request = tessmar::panel::redraw_request;
namespace paint_layer = tessmar::panel::paint_layer;

namespace
{

using namespace tessmar_test;

bool lit(juce::Colour c)
{
    return c.getAlpha() > 0;
}

// Runs of lit pixels along a row or a column of an image between two positions.
int runs(const juce::Image& image, bool row, int at, int from, int to)
{
    int n = 0;
    bool on = false;
    for (int k = from; k < to; ++k)
    {
        const bool now = lit(row ? image.getPixelAt(k, at) : image.getPixelAt(at, k));
        n += now && !on ? 1 : 0;
        on = now;
    }
    return n;
}

// A display at (100, 100, 400, 200) pixels: index 0, with a range control (1) and an offset
// control (2) linked to destination 0 when `linked`.
struct DisplayPanel : ShownPanel
{
    FFX_Element* display = nullptr;
    explicit DisplayPanel(const std::string& label = "D", KALP_SHAPE_Store* shape = nullptr, bool linked = false,
                          float w = 400.0f)
    {
        display = placed(9, label, 100, 100, w, 200);
        display->grid_x = -1;
        display->grid_y = -1;
        display->shape = shape;
        set_colour(*display, 3, juce::Colours::blue);
        set_colour(*display, 4, juce::Colours::red);
        set_FFX_List_And_Rebuild_PANEL(
            list_of({ display, placed(17, "R", 600, 100, 100, 100), placed(17, "O", 800, 100, 100, 100) }));
        if (linked)
        {
            PanelAccess::link_band(*this, 0, 1, 2);
        }
    }
    void band(float r, float o)
    {
        PanelAccess::set_link_value(*this, 1, 1, r);
        PanelAccess::set_link_value(*this, 2, 2, o);
        redraw();
    }
    void redraw()
    {
        PanelAccess::mark_layer(*this, redraw_request::grids);
        PanelAccess::mark_layer(*this, redraw_request::curves);
        paint_panel(*this);
    }
    const juce::Image& grid() const { return PanelAccess::stage(*this).Layer_Image[paint_layer::grids]; }
    const juce::Image& curve() const { return PanelAccess::stage(*this).Layer_Image[paint_layer::curves]; }
};

TEST(PanelCurveGrid, PlainGridLinesFollowTheCounts)
{
    struct Case
    {
        int columns, rows;
        int vertical, horizontal; // lines crossed by a row and by a column
    };
    const Case cases[] = {
        { 4, 2, 5, 3 },
        { 1, 1, 2, 2 },
        { 0, -1, 0, 0 },
        { -5, 3, 0, 4 },
        // More than one line per pixel: one per pixel, a solid band.
        { std::numeric_limits<int>::max(), std::numeric_limits<int>::max(), 1, 1 },
    };
    for (const auto& c : cases)
    {
        DisplayPanel panel;
        panel.display->grid_x = c.columns;
        panel.display->grid_y = c.rows;
        panel.redraw();
        // Between the horizontal lines (y = 100 + k x 200 / rows) and the vertical ones.
        EXPECT_EQ(runs(panel.grid(), true, 161, 95, 506), c.vertical) << c.columns;
        EXPECT_EQ(runs(panel.grid(), false, 333, 95, 306), c.horizontal) << c.rows;
    }
    DisplayPanel panel;
    panel.display->grid_x = 4;
    panel.redraw();
    for (const int x : { 100, 200, 300, 400, 500 })
        EXPECT_TRUE(lit(panel.grid().getPixelAt(x, 150)) || lit(panel.grid().getPixelAt(x - 1, 150))) << x;
    EXPECT_FALSE(lit(panel.grid().getPixelAt(250, 150)));
}

TEST(PanelCurveGrid, TheDecibelGridHasNineLinesAndFourLabels)
{
    DisplayPanel panel("D:SHOWDBVISU:");
    panel.display->grid_x = 4;
    panel.redraw();
    // Centre 200, half height 100: lines at 200 +- 100, 75, 50, 25 and 200, one pixel wide.
    EXPECT_EQ(runs(panel.grid(), false, 300, 95, 306), 9);
    for (const int y : { 100, 125, 150, 175, 200, 225, 250, 275 })
        EXPECT_TRUE(lit(panel.grid().getPixelAt(300, y)) || lit(panel.grid().getPixelAt(300, y - 1))) << y;
    EXPECT_FALSE(lit(panel.grid().getPixelAt(300, 137)));
    // No plain grid: no vertical line at x = 200.
    EXPECT_FALSE(lit(panel.grid().getPixelAt(200, 190)));
    // Labels of height 10 just inside the lines, at both sides, above and below the centre.
    const auto text = [&](juce::Rectangle<int> r) { return count_pixels(panel.grid(), r, lit); };
    EXPECT_GT(text({ 101, 102, 30, 10 }), 10) << "0 dB, top left";
    EXPECT_GT(text({ 466, 102, 33, 10 }), 10) << "0 dB, top right";
    EXPECT_GT(text({ 101, 288, 30, 10 }), 10) << "0 dB, bottom left";
    EXPECT_GT(text({ 101, 127, 40, 10 }), 10) << "-3 dB";
    EXPECT_GT(text({ 101, 177, 40, 10 }), 10) << "-12 dB";
    EXPECT_EQ(text({ 200, 102, 200, 10 }), 0) << "nothing in the middle";
}

TEST(PanelCurveGrid, RangeAndOffsetMakeAWindow)
{
    const auto bright = [](juce::Colour c) { return c.getAlpha() > 30; };
    struct Case
    {
        const char* what;
        float r, o;
        int top_line, bottom_line; // -1: none expected
    };
    const Case cases[] = {
        { "range 1: unzoomed", 1.0f, 0.5f, -1, -1 },
        { "half, offset 0: the lowest half, no bottom line", 0.5f, 0.0f, 200, -1 },
        { "half, offset 1: the highest half, no top line", 0.5f, 1.0f, -1, 200 },
        { "half, centred", 0.5f, 0.5f, 150, 250 },
        { "range 0: no height, both edge lines", 0.0f, 0.5f, 200, 200 },
    };
    for (const auto& c : cases)
    {
        DisplayPanel panel("D", nullptr, true);
        panel.band(c.r, c.o);
        for (int y = 95; y < 306; ++y)
        {
            const bool line = bright(panel.grid().getPixelAt(300, y));
            const bool expected = (c.top_line >= 0 && std::abs(y - c.top_line) <= 1) ||
                                  (c.bottom_line >= 0 && std::abs(y - c.bottom_line) <= 1);
            if (!expected)
            {
                EXPECT_FALSE(line) << c.what << " at " << y;
            }
        }
        for (const int y : { c.top_line, c.bottom_line })
            if (y >= 0)
            {
                EXPECT_TRUE(bright(panel.grid().getPixelAt(300, y)) || bright(panel.grid().getPixelAt(300, y - 1)))
                    << c.what << " at " << y;
            }
        // The handle's ring (diameter 15.1 about x = 478.1, in the strip from x = 452.8) sits at the
        // window's centre, only when zoomed.
        const int centre = c.o == 0.0f ? 250 : (c.o == 1.0f ? 150 : 200);
        const auto ring = [&](int dy) {
            return bright(panel.grid().getPixelAt(478, centre + dy)) ||
                   bright(panel.grid().getPixelAt(478, centre + dy + 1));
        };
        EXPECT_EQ(ring(-8) && ring(7), c.r < 1.0f) << c.what;
        EXPECT_EQ(count_pixels(panel.grid(), { 120, 95, 320, 211 }, bright) > 0, c.r < 1.0f) << c.what;
    }
    // Range 1 with a grid draws it whole; range 0 draws no plain grid.
    DisplayPanel panel("D", nullptr, true);
    panel.display->grid_x = 4;
    panel.band(1.0f, 0.5f);
    EXPECT_TRUE(lit(panel.grid().getPixelAt(200, 110)) || lit(panel.grid().getPixelAt(199, 110)));
    panel.band(0.0f, 0.5f);
    EXPECT_FALSE(lit(panel.grid().getPixelAt(200, 110)) || lit(panel.grid().getPixelAt(199, 110)));
}

// A hovered top or bottom bar draws a pair of short marks about its edge (4 px above and below at
// this height); the hover entries are 2 for the top bar and 3 for the bottom bar.
TEST(PanelCurveGrid, HoveredBarsMarkTheirEdge)
{
    struct Case
    {
        int entry;
        bool top, bottom;
    };
    const Case cases[] = { { 1, false, false }, { 2, true, false }, { 3, false, true } };
    const auto bright = [](juce::Colour c) { return c.getAlpha() > 30; };
    for (const auto& c : cases)
    {
        DisplayPanel panel("D", nullptr, true);
        PanelAccess::set_handle_fades(panel, 0, static_cast<size_t>(c.entry), 1.0f);
        panel.band(0.5f, 0.5f); // edges at y = 150 and 250
        const auto marked = [&](int edge)
        { return bright(panel.grid().getPixelAt(300, edge - 4)) && bright(panel.grid().getPixelAt(300, edge + 4)); };
        EXPECT_EQ(marked(150), c.top) << c.entry;
        EXPECT_EQ(marked(250), c.bottom) << c.entry;
    }
}

TEST(PanelCurveGrid, TheHandleGrowsAndShowsItsIconWhenHovered)
{
    DisplayPanel panel("D", nullptr, true);
    panel.set_zoom_icon(juce::Drawable::parseSVGPath("M0,0L10,0L5,-10z"));
    panel.band(0.5f, 0.5f);
    const auto strip_pixels = [&](juce::Colour min)
    {
        return count_pixels(panel.grid(), { 453, 160, 48, 80 },
                            [min](juce::Colour c) { return c.getAlpha() >= min.getAlpha(); });
    };
    const int quiet = strip_pixels(juce::Colour(0xff000000));
    // Hovered and pressed: a filled disc and the two icon copies.
    PanelAccess::set_handle_fades(panel, 0, 0, 1.0f, 1.0f);
    panel.redraw();
    EXPECT_GT(strip_pixels(juce::Colour(0xff000000)), quiet + 20);
    // Nothing of the handle leaves the strip.
    EXPECT_EQ(count_pixels(panel.grid(), { 400, 160, 52, 80 }, [](juce::Colour c) { return c.getAlpha() > 30; }), 0);
}

// A two-segment curve: flat at 0.2 to the middle, then flat at `second` (a step) or rising.
KALP_SHAPE_Store* step_shape(bool step)
{
    return step ? make_store({ { 0.0f, 0.2f, 0.5f, 0.2f }, { 0.5f, 0.8f, 1.0f, 0.8f } })
                : make_store({ { 0.0f, 0.2f, 0.5f, 0.2f }, { 0.5f, 0.2f, 1.0f, 0.8f } });
}

TEST(PanelCurves, CurvesAreDrawnInTheirWindow)
{
    // The inner width 400 gives x = 0.5 at 0.5 x 401 + 100 = 300.5; y = 0.5 at 200.
    const auto red = [](juce::Colour c) { return c.getAlpha() > 100 && c.getRed() > 150 && c.getBlue() < 100; };
    for (const bool step : { true, false })
    {
        DisplayPanel panel("D", step_shape(step));
        paint_panel(panel);
        EXPECT_EQ(red(at(panel.curve(), 300.0f, 200.0f)) || red(at(panel.curve(), 301.0f, 200.0f)), step)
            << "the joint of a step";
        // The line at 0.2 (y = 260) and the area below it.
        EXPECT_TRUE(red(at(panel.curve(), 200.0f, 260.0f)) || red(at(panel.curve(), 200.0f, 259.0f)));
        const juce::Colour area = at(panel.curve(), 200.0f, 290.0f);
        EXPECT_EQ(area.getBlue(), 255);
        EXPECT_NEAR(area.getAlpha(), 0x5E + (0xC6 - 0x5E) * 10 / 200, 8) << "gradient near the bottom";
        EXPECT_FALSE(lit(at(panel.curve(), 200.0f, 200.0f))) << "nothing above the curve";
    }
    // A disabled display: the dark veil instead of the curve, its grid kept.
    DisplayPanel panel("D", step_shape(true));
    panel.display->grid_x = 4;
    PanelAccess::set_element_enabled(panel, 0, false);
    paint_panel(panel);
    const juce::Colour veil = at(panel.curve(), 250.0f, 150.0f);
    EXPECT_EQ(veil.getAlpha(), 0xBA);
    EXPECT_EQ(veil.getRed(), 0);
    EXPECT_TRUE(lit(panel.grid().getPixelAt(200, 150)) || lit(panel.grid().getPixelAt(199, 150)));
}

// 4000 segments, far narrower than a pixel, are drawn from a few points per pixel column: the
// line and the area below it where one flat segment draws them, and a spike one segment wide kept.
TEST(PanelCurves, AShapeOfThousandsOfSegmentsDrawsLikeASimpleOne)
{
    const auto red = [](juce::Colour c) { return c.getAlpha() > 100 && c.getRed() > 150 && c.getBlue() < 100; };
    std::vector<std::array<float, 4>> dense;
    for (int i = 0; i < 4000; ++i)
    {
        const float x0 = static_cast<float>(i) / 4000.0f, x1 = static_cast<float>(i + 1) / 4000.0f;
        dense.push_back({ x0, i == 2000 ? 0.8f : 0.2f, x1, i == 1999 ? 0.8f : 0.2f });
    }
    DisplayPanel big("D", make_store(dense));
    DisplayPanel flat("D", make_store({ { 0.0f, 0.2f, 1.0f, 0.2f } }));
    paint_panel(big);
    paint_panel(flat);
    for (const float x : { 120.0f, 200.0f, 250.0f, 350.0f, 480.0f })
    {
        for (float y = 250.0f; y < 270.0f; y += 1.0f)
            EXPECT_EQ(red(at(big.curve(), x, y)), red(at(flat.curve(), x, y))) << x << ", " << y;
        EXPECT_EQ(at(big.curve(), x, 290.0f), at(flat.curve(), x, 290.0f)) << x;
        EXPECT_FALSE(lit(at(big.curve(), x, 200.0f))) << x;
    }
    // The spike at x = 0.5 (300.5) reaches 0.8 (y = 140).
    bool spike = false;
    for (float x = 298.0f; x <= 303.0f; x += 1.0f)
        spike = spike || red(at(big.curve(), x, 142.0f));
    EXPECT_TRUE(spike);
}

TEST(PanelCurves, NoCurveWithoutWidthRangeOrEditing)
{
    const auto curve_pixels = [](DisplayPanel& p) { return count_pixels(p.curve(), { 95, 95, 420, 215 }, lit); };
    {
        // Inner width: left 100 rounded up, right 107.5 or 108.5 rounded down.
        DisplayPanel narrow("D", step_shape(true), false, 7.5f);
        paint_panel(narrow);
        EXPECT_EQ(curve_pixels(narrow), 0);
        DisplayPanel wide("D", step_shape(true), false, 8.5f);
        paint_panel(wide);
        EXPECT_GT(curve_pixels(wide), 0);
    }
    {
        DisplayPanel zero("D", step_shape(true), true);
        zero.band(0.0f, 0.5f);
        EXPECT_EQ(curve_pixels(zero), 0) << "range 0";
        zero.band(0.5f, 1.0f);
        // The upper half of the curve's range fills the upper half of the display.
        EXPECT_GT(count_pixels(zero.curve(), { 150, 100, 100, 100 }, lit), 0);
        EXPECT_EQ(count_pixels(zero.curve(), { 150, 203, 100, 97 }, lit), 0);
    }
    {
        DisplayPanel locked("D:NOEDIT:", step_shape(true));
        locked.display->grid_x = 4;
        paint_panel(locked);
        EXPECT_EQ(curve_pixels(locked), 0);
        EXPECT_GT(count_pixels(locked.grid(), { 95, 95, 420, 215 }, lit), 0);
    }
}

TEST(PanelCurves, AResponseTurnsRedAsItSinksToSilence)
{
    const std::pair<float, int> cases[] = { { 0.02f, 153 }, { 0.0f, 255 }, { 0.1f, 0 } };
    for (const auto& [level, alpha] : cases)
    {
        DisplayPanel panel("R:ISRESPONS:", make_store({ { 0.0f, level, 1.0f, level } }));
        paint_panel(panel);
        const juce::Colour c = at(panel.curve(), 300.0f, 120.0f);
        EXPECT_NEAR(c.getAlpha(), alpha, 2) << level;
        if (alpha > 0)
        {
            EXPECT_GE(c.getRed(), 250) << level;
        }
    }
}

TEST(PanelCurves, DamagedCurvesAndBandsDrawNothingUndefined)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const float bad : { nan, inf, -inf, 1.0e30f })
    {
        auto* shape = make_store({ { 0.0f, bad, 1.0f, 0.5f }, { bad, 0.5f, 1.0f, bad } });
        DisplayPanel panel("D:ISRESPONS:", shape, true);
        panel.display->grid_x = 3;
        panel.band(bad, bad);
        panel.band(0.5f, bad);
        for (const int entry : { 0, 2, 3 })
            PanelAccess::set_handle_fades(panel, 0, static_cast<size_t>(entry), bad);
        panel.redraw();
        // The display and the two band elements hold whatever is drawn: nothing lands elsewhere.
        const auto display = juce::Rectangle<int>(100, 100, 400, 200);
        const auto bands = { display, juce::Rectangle<int>(600, 100, 100, 100),
                             juce::Rectangle<int>(800, 100, 100, 100) };
        EXPECT_EQ(painted_outside(panel.grid(), bands, 4), 0) << bad;
        EXPECT_EQ(painted_outside(panel.curve(), bands, 4), 0) << bad;
        FFX_Element* sized = panel.element(1);
        sized->type = 10;
        sized->w = bad;
        sized->x = bad;
        panel.redraw();
        // An element with no place draws nowhere; the display keeps its own.
        EXPECT_EQ(painted_outside(panel.grid(), { display }, 4), 0) << bad;
        EXPECT_EQ(painted_outside(panel.curve(), { display }, 4), 0) << bad;
        EXPECT_EQ(panel.curve().getBounds(), panel.getLocalBounds());
    }
}

} // namespace
