// Knobs (layer 4) and buttons and button grids (layer 3), painted into the panel's layer images and
// probed at positions computed from the drawing rules.
#include "panel/element_kinds.h"
#include "panel/layout_steps.h"
#include "panel/panel_draw.h"
#include "panel_family_fixtures.h"
#include "panel_access.h"

#include <cmath>
#include <limits>

namespace paint_layer = tessmar::panel::paint_layer;
namespace layout = tessmar::panel::layout;

namespace
{

using namespace tessmar_test;
constexpr float pi = juce::MathConstants<float>::pi;

// A knob on a 200 x 200 pixel element: centre (200, 180), R = 58.69, ring from 0.89 R.
struct KnobPanel : ShownPanel
{
    // The tests go on writing through this pointer after the list has been handed to the panel.
    FFX_Element* knob = nullptr;
    explicit KnobPanel(int type = 17, float steps = 0.0f)
    {
        knob = placed(type, "K", 100, 80, 200, 200);
        set_colour(*knob, 4, juce::Colours::red);
        set_colour(*knob, 6, juce::Colour(0xff00ff00));
        knob->params[layout::knob_inner_reach] = 0.2f;
        knob->params[layout::knob_outer_reach] = 0.8f;
        knob->params[layout::knob_thickness] = 0.5f;
        knob->params[layout::step_setting] = steps;
        // The probed knob stands second in the list, so every call that takes an element index
        // uses 1; an index mix-up would touch the other knob instead.
        set_FFX_List_And_Rebuild_PANEL(list_of({ placed(17, "other", 600, 80, 100, 100), knob }));
    }
    // Value 0 turns the pointer and value 2 the arc. Writing the fields directly marks nothing, so
    // the element is marked before the layer is painted.
    void set(float value0, float value2)
    {
        knob->knob = value0;
        knob->follow = value2;
        mark(*this, 1);
        paint_panel(*this);
    }
    // Whether the arc covers the ring at angle a.
    bool arc_at(float a) const
    {
        // 55.5 is the middle of the ring, which runs from 0.89 x 58.69 = 52.2 to 58.69 pixels, so
        // the probe stays clear of both soft edges.
        const auto p = polar(200.0f, 180.0f, 55.5f, a);
        const juce::Colour c = at(PanelAccess::stage(*this).Layer_Image[paint_layer::knobs], p.x, p.y);
        // The alpha limit of 200 also rejects the disc of a disabled knob, which has an alpha of
        // 0xB5 = 181.
        return c.getAlpha() > 200 && near_rgb(c, juce::Colour(0xff00ff00), 40);
    }
    // The pointer's colour along angle a, halfway out.
    juce::Colour pointer_at(float a) const
    {
        const auto p = polar(200.0f, 180.0f, 20.0f, a);
        return at(PanelAccess::stage(*this).Layer_Image[paint_layer::knobs], p.x, p.y);
    }
};

// Each case builds a fresh panel and holds value 0 at 0, so only the step setting and value 2
// decide which angles of the ring are lit.
TEST(PanelKnobs, ArcsByStepSetting)
{
    struct Case
    {
        const char* what;
        int type;
        float steps;
        float value2;
        // Angles count clockwise from the top, so negative ones lie on the left. A value v sits at
        // -0.75 pi + 1.5 pi x v: 0.75 gives 0.375 pi, which is why the bipolar case is lit at 0.3
        // pi and dark at 0.45 pi.
        std::vector<float> lit, dark; // angles
    };
    // Half of the 0.06 pi band. At value 0.5 the band is centred on the top and reaches d to each
    // side, so 0.8 d is lit and 1.5 d is dark.
    const float d = 0.03f * pi;
    const Case cases[] = {
        { "continuous at 0: empty", 17, 0.0f, 0.0f, {}, { -0.74f * pi, -0.5f * pi, 0.0f, 0.5f * pi } },
        { "continuous at 0.5: from the minimum",
          17,
          0.0f,
          0.5f,
          { -0.7f * pi, -0.5f * pi, -0.05f * pi },
          { 0.05f * pi, 0.5f * pi } },
        { "continuous at 1", 18, 0.0f, 1.0f, { -0.7f * pi, 0.0f, 0.7f * pi }, { pi } },
        { "bipolar at 0.5: empty at the top", 17, 1.0f, 0.5f, {}, { -0.05f * pi, 0.05f * pi, -0.7f * pi } },
        { "bipolar at 0.75: right of the top",
          17,
          1.0f,
          0.75f,
          { 0.05f * pi, 0.3f * pi },
          { -0.05f * pi, 0.45f * pi } },
        { "bipolar at 0.25: left of the top", 17, 1.0f, 0.25f, { -0.05f * pi, -0.3f * pi }, { 0.05f * pi } },
        { "five steps: a band of 0.06 pi", 17, 0.05f, 0.5f, { 0.0f, 0.8f * d, -0.8f * d }, { 1.5f * d, -1.5f * d } },
        { "type 19 at 0 is stepped", 19, 0.0f, 0.5f, { 0.0f }, { 1.5f * d, -0.5f * pi } },
        { "type 19 at 1 is bipolar", 19, 1.0f, 0.75f, { 0.05f * pi, 0.3f * pi }, { -0.05f * pi } },
    };
    for (const auto& c : cases)
    {
        KnobPanel panel(c.type, c.steps);
        panel.set(0.0f, c.value2);
        for (const float a : c.lit)
            EXPECT_TRUE(panel.arc_at(a)) << c.what << " at " << a / pi << " pi";
        for (const float a : c.dark)
            EXPECT_FALSE(panel.arc_at(a)) << c.what << " at " << a / pi << " pi";
    }
}

TEST(PanelKnobs, AStepBandWidensWithTheDragGlow)
{
    const float d = 0.03f * pi;
    KnobPanel panel(17, 0.05f);
    panel.set(0.0f, 0.5f);
    // The baseline without a drag: 1.5 d lies outside the plain band, so the same probe shows the
    // widening below.
    EXPECT_FALSE(panel.arc_at(1.5f * d));
    // Full glow while dragged (the second index counts as well): the band doubles.
    for (const bool second : { false, true })
    {
        // Both ways of being the glowing knob are tried: as the one being dragged, and as the one
        // whose drag is fading out.
        if (second)
            PanelAccess::fade_out_knob_drag(panel, 1);
        else
            PanelAccess::drag_knob(panel, 1, false);
        // Fade and pulse are both set to 1 to get the full glow; the knob has to be painted again
        // afterwards for it to show.
        PanelAccess::set_fade(panel, &tessmar::panel::KnobFades::Knob_Drag_Fade, 1.0f);
        PanelAccess::set_fade(panel, &tessmar::panel::KnobFades::Knob_Drag_Pulse, 1.0f);
        panel.set(0.0f, 0.5f);
        EXPECT_TRUE(panel.arc_at(1.5f * d)) << second;
        EXPECT_TRUE(panel.arc_at(-1.5f * d)) << second;
        // The band now reaches 2 d to each side, so 2.5 d bounds the widening from above.
        EXPECT_FALSE(panel.arc_at(2.5f * d)) << second;
        // Drops the drag state so that the second pass cannot pass on what the first one left
        // behind.
        PanelAccess::forget_knob_drag(panel);
    }
}

TEST(PanelKnobs, PointerFollowsValueZeroAndTheArcValueTwo)
{
    KnobPanel panel;
    const juce::Colour red = juce::Colours::red;
    // The two values are set to opposite ends, so a drawing that swapped them would fail both the
    // pointer and the arc checks.
    panel.set(0.0f, 1.0f);
    EXPECT_TRUE(near_rgb(panel.pointer_at(-0.75f * pi), red)) << "7:30";
    // Halfway out nothing but the pointer is painted, so a fully transparent pixel means that the
    // pointer is elsewhere.
    EXPECT_EQ(panel.pointer_at(0.75f * pi).getAlpha(), 0);
    EXPECT_TRUE(panel.arc_at(0.7f * pi));
    panel.set(1.0f, 0.0f);
    EXPECT_TRUE(near_rgb(panel.pointer_at(0.75f * pi), red)) << "4:30";
    EXPECT_EQ(panel.pointer_at(-0.75f * pi).getAlpha(), 0);
    EXPECT_FALSE(panel.arc_at(0.0f));
    panel.set(0.5f, 0.0f);
    EXPECT_TRUE(near_rgb(panel.pointer_at(0.0f), red)) << "top";
}

TEST(PanelKnobs, ADisabledKnobIsADarkDiscOverItsPointer)
{
    KnobPanel panel;
    // The state is changed before painting. Value 2 is then set to 1, which would light the ring
    // at 0.5 pi if the knob were enabled.
    PanelAccess::set_element_enabled(panel, 1, false);
    panel.set(0.5f, 1.0f);
    // Red under black at 0xB5: 255 x (1 - 181/255) = 74 of red left.
    const juce::Colour p = panel.pointer_at(0.0f);
    EXPECT_NEAR(p.getRed(), 74, 2);
    EXPECT_EQ(p.getAlpha(), 255);
    const auto ring = polar(200.0f, 180.0f, 55.5f, 0.5f * pi);
    const juce::Colour r = at(PanelAccess::stage(panel).Layer_Image[paint_layer::knobs], ring.x, ring.y);
    EXPECT_EQ(r.getGreen(), 0) << "no arc";
    EXPECT_NEAR(r.getAlpha(), 0xB5, 2);
    // Drawn again and again, the disc keeps its darkness.
    for (int i = 0; i < 5; ++i)
        panel.set(0.5f, 1.0f);
    // The probe is 57 pixels below the centre, inside the ring's radii. A second disc laid over
    // the first without clearing would raise the alpha to 255 x (1 - 0.29 x 0.29) = 234, far
    // outside the tolerance of 6.
    EXPECT_NEAR(at(PanelAccess::stage(panel).Layer_Image[paint_layer::knobs], 200.0f, 180.0f + 57.0f).getAlpha(), 0xB5,
                6);
}

// Draws the same knob state twice, once through the layer and once straight into a separate image,
// and compares the pixels exactly. The partial fade makes the glow part of the comparison.
TEST(PanelKnobs, TheLiveDrawingHasTheLayersPixels)
{
    KnobPanel panel(17, 0.05f);
    PanelAccess::drag_knob(panel, 1, false);
    PanelAccess::set_fade(panel, &tessmar::panel::KnobFades::Knob_Drag_Fade, 0.7f);
    PanelAccess::set_fade(panel, &tessmar::panel::KnobFades::Knob_Drag_Pulse, 1.0f);
    panel.set(0.3f, 0.6f);
    // Has the panel's size of 1000 x 400, so that a pixel has the same coordinates in both images.
    juce::Image live(juce::Image::ARGB, 1000, 400, true);
    {
        juce::Graphics g(live);
        panel.draw_knob(g, 1, *panel.knob);
    }
    // The comparison covers the area that is cleared for this knob, which keeps the other knob of
    // the list out of it.
    const auto area = tessmar::panel::knob_clear_area(panel.element_pixels(*panel.knob), 400.0f);
    int lit = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            ASSERT_EQ(live.getPixelAt(x, y).getARGB(),
                      PanelAccess::stage(panel).Layer_Image[paint_layer::knobs].getPixelAt(x, y).getARGB())
                << x << "," << y;
            lit += live.getPixelAt(x, y).getAlpha() > 0 ? 1 : 0;
        }
    // Two empty images would also be equal, so this makes sure that something was drawn.
    EXPECT_GT(lit, 100);
}

// A button on a 300 x 100 pixel element at (100, 100), colour 1 blue.
struct ButtonPanel : ShownPanel
{
    FFX_Element* button = nullptr;
    // A columns value of 0 gives a single button, larger ones a grid. The button is the only
    // element, so its index is 0.
    explicit ButtonPanel(float columns_value, float range_switch = 0.0f, int unit = 0)
    {
        button = placed(23, "B", 100, 100, 300, 100);
        set_colour(*button, 1, juce::Colour(0xffa0c0ff));
        button->params[layout::grid_columns] = columns_value;
        button->params[layout::grid_range] = range_switch;
        button->params[layout::cell_text_size] = 0.3f;
        button->unit = unit;
        set_FFX_List_And_Rebuild_PANEL(list_of({ button }));
    }
    void set(float value)
    {
        button->knob = value;
        mark(*this, 0);
        paint_panel(*this);
    }
    juce::Colour pixel(float x, float y) const
    {
        return at(PanelAccess::stage(*this).Layer_Image[paint_layer::buttons], x, y);
    }
};

TEST(PanelButtons, ASingleButtonsFillFollowsItsValue)
{
    ButtonPanel panel(0.0f);
    // The alpha is the value times 255: 0.5 gives 127.5, taken as 128, and 2.0 is held at 255.
    const std::pair<float, int> cases[] = { { 0.005f, 0 }, { 0.5f, 128 }, { 1.0f, 255 }, { 2.0f, 255 } };
    for (const auto& [value, alpha] : cases)
    {
        panel.set(value);
        EXPECT_NEAR(panel.pixel(250, 150).getAlpha(), alpha, 1) << value;
        // Inset by 4.1 % of the width: 12.3 pixels.
        EXPECT_EQ(panel.pixel(105, 150).getAlpha(), 0) << value;
    }
    panel.set(1.0f);
    EXPECT_TRUE(near_rgb(panel.pixel(250, 150), juce::Colour(0xffa0c0ff), 2));
    // A disabled button is cleared from the layer.
    PanelAccess::set_element_enabled(panel, 0, false);
    // The value is still 1, which would fill the button, so the empty pixel comes from the
    // disabled state alone.
    panel.set(1.0f);
    EXPECT_EQ(panel.pixel(250, 150).getAlpha(), 0);
}

TEST(PanelButtons, AGridLightsTheSelectedCell)
{
    struct Case
    {
        float columns_value, range_switch, value;
        int columns, lit;
    };
    // The lit cell is the value times (columns - 1), rounded: with 3 columns 0.74 x 2 = 1.48 gives
    // cell 1 and 0.76 x 2 = 1.52 gives cell 2; with 10 columns 0.45 x 9 = 4.05 gives cell 4.
    const Case cases[] = {
        { 0.25f, 0.0f, 0.5f, 3, 1 },  { 0.25f, 0.0f, 0.74f, 3, 1 },   { 0.25f, 0.0f, 0.76f, 3, 2 },
        { 0.25f, 0.0f, 0.0f, 3, 0 },  { 0.25f, 0.0f, 1.0f, 3, 2 },    { 0.1f, 1.0f, 1.0f, 10, 9 },
        { 0.1f, 1.0f, 0.45f, 10, 4 }, { 0.11111f, 0.0f, 0.6f, 2, 1 },
    };
    for (const auto& c : cases)
    {
        ButtonPanel panel(c.columns_value, c.range_switch);
        panel.set(c.value);
        // Three columns are 100 pixels wide each, so the centres probed are x = 150, 250 and 350.
        const float cw = 300.0f / static_cast<float>(c.columns);
        // Each cell is compared with its expected state, so a second lit cell fails just as a
        // missing one does.
        for (int k = 0; k < c.columns; ++k)
            EXPECT_EQ(panel.pixel(100.0f + cw * (static_cast<float>(k) + 0.5f), 150.0f).getAlpha() > 200, k == c.lit)
                << c.columns << " columns at " << c.value << ", cell " << k;
    }
}

TEST(PanelButtons, GridSizesFromFiveDecimalLayoutValues)
{
    const auto grid = [](float extra, float columns, float rows, float range)
    {
        float p[64] = {};
        p[15] = extra;
        p[16] = columns;
        p[17] = rows;
        p[20] = range;
        return tessmar::panel::button_grid(p);
    };
    // With the range switch at 0 the count is the value times 9, plus one. 0.11111 x 9 = 0.99999
    // has to count as 1 and give 2 columns; plain truncation would lose one.
    EXPECT_EQ(grid(0, 0.11111f, 0.22222f, 0).columns, 2);
    EXPECT_EQ(grid(0, 0.11111f, 0.22222f, 0).rows, 3);
    EXPECT_EQ(grid(0.33333f, 0.88888f, 0, 0).extra, 3);
    EXPECT_EQ(grid(0, 0.88888f, 0, 0).columns, 9);
    // With the switch at 1 the factor is 90: 0.1 x 90 + 1 = 10.
    EXPECT_EQ(grid(0, 0.1f, 0, 1).columns, 10);
    EXPECT_EQ(grid(0, 0.01111f, 0, 1).columns, 2);
    // Damaged values: NaN is no grid, huge counts stop at 90, negative ones give no cells.
    EXPECT_FALSE(grid(0, std::numeric_limits<float>::quiet_NaN(), 0, 0).valid);
    // The limit of 90 applies before the one is added, hence 91.
    EXPECT_EQ(grid(0, 1.0e30f, 0, 1).columns, 91);
    EXPECT_EQ(grid(0, -1.0f, 0, 0).columns, 0);
    EXPECT_EQ(grid(-5.0f, 0, 0, 0).extra, 0);
}

TEST(PanelButtons, OnlyTheTablesUnitsWriteTheirChoiceInTheLitCell)
{
    // Unit 17 names its choices; unit 0 does not. Black text shows as dark pixels in the lit cell.
    for (const int unit : { 17, 25, 0, 3 })
    {
        // A columns value of 0.25 gives three cells of 100 pixels, and value 0.5 lights the middle
        // one, which is the rectangle counted below.
        ButtonPanel panel(0.25f, 0.0f, unit);
        panel.set(0.5f);
        const int dark =
            count_pixels(PanelAccess::stage(panel).Layer_Image[paint_layer::buttons], { 200, 100, 100, 100 },
                         [](juce::Colour c) { return c.getAlpha() > 200 && c.getBrightness() < 0.4f; });
        const bool named = unit == 17 || unit == 25;
        EXPECT_EQ(dark > 20, named) << "unit " << unit << ": " << dark;
    }
}

// Converting a NaN or an out-of-range float to an integer is undefined in C++, so painting these
// values without trouble is itself part of the test.
TEST(PanelKnobsButtons, DamagedValuesDrawNothingUndefined)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const float bad : { nan, inf, -inf, 1.0e30f, -1.0e30f })
    {
        ShownPanel panel;
        FFX_Element* k = placed(17, "K", 100, 80, 200, 200);
        FFX_Element* b = placed(23, "B", 400, 80, 200, 200);
        FFX_Element* g = placed(23, "G", 700, 80, 200, 200);
        g->params[layout::grid_columns] = 0.25f;
        for (FFX_Element* e : { k, b, g })
        {
            e->knob = e->follow = bad;
            for (const int i : { 6, 12, 13, 14, 15, 16, 17, 18, 19, 22, 48 })
                e->params[i] = bad;
        }
        // Here only the size is damaged, which sends the bad value through the element's rectangle
        // instead of its settings.
        FFX_Element* sized = placed(17, "S", 0, 0, 10, 10);
        sized->w = sized->h = bad;
        panel.set_FFX_List_And_Rebuild_PANEL(list_of({ k, b, g, sized }));
        paint_panel(panel);
        // The knob's arc is undefined: only a NaN value leaves the ring empty.
        if (std::isnan(bad))
        {
            EXPECT_EQ(count_pixels(PanelAccess::stage(panel).Layer_Image[paint_layer::knobs], { 100, 80, 200, 200 },
                                   [](juce::Colour c) { return c.getAlpha() > 0; }),
                      0);
        }
        EXPECT_EQ(count_pixels(PanelAccess::stage(panel).Layer_Image[paint_layer::buttons], { 700, 80, 200, 200 },
                               [](juce::Colour c) { return c.getAlpha() > 0; }),
                  0)
            << bad;
    }
}

} // namespace
