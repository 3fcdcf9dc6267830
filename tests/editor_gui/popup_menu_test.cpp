// The shared popup-menu look: rows painted into images, and a real menu that outlives its caller.
#include "gui/fonts.h"
#include "gui/x11_host.h"
#include "gui_test_support.h"
#include "widgets/popup_menu.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

// Checks the menu look at two levels. Most tests describe a row with Row, let paint_row render it
// through drawPopupMenuItem into a transparent image, and probe that image with the pixel helpers
// for colour, position and ink height. The last test opens a real menu through the message loop,
// takes a snapshot of its window and dismisses it. Expected values are worked out here from the
// row geometry and blend formulas, so a change of look has to be matched by changes here.
struct HostX : testing::Environment
{
    void SetUp() override { tessmar::gui::install_host_x_error_handler(); }
};
// GoogleTest owns the object and calls its SetUp once before the tests.
const auto* const host_x = testing::AddGlobalTestEnvironment(new HostX);

using tessmar::gui::CustomPopupMenu;
using tessmar::gui::PopupMenuLookAndFeel;

// Has to equal the look's background colour, which ColoursOfTheLook checks; the gradient test
// blends against it.
constexpr juce::uint32 background = 0xff0a0c0e;

// The defaults describe a plain, active 200 x 30 row, so a test names only what differs.
// Designated initialisers must follow the declaration order, so moving a field breaks the tests
// that use it. The colour is only pointed to and must outlive the painting.
struct Row
{
    int w = 200;
    int h = 30;
    bool separator = false;
    bool active = true;
    bool highlighted = false;
    bool ticked = false;
    bool sub_menu = false;
    const char* text = "Hill";
    bool icon = false;
    const juce::Colour* colour = nullptr;
};

// A square red icon, so the strip it is fitted into shows where the row's margin ends.
std::unique_ptr<juce::Drawable> red_icon()
{
    auto icon = std::make_unique<juce::DrawableRectangle>();
    icon->setRectangle(juce::Parallelogram<float>(juce::Rectangle<float>(0.0f, 0.0f, 100.0f, 100.0f)));
    icon->setFill(juce::Colours::red);
    return icon;
}

// Paints one row at (0, 0), over the menu background or over nothing.
juce::Image paint_row(const Row& row, bool over_background)
{
    PopupMenuLookAndFeel look;
    // 4 px larger than the row each way, so there is room to see paint beyond its edges. The lower
    // bound of 1 keeps the image valid for a row of no height: h = 0 gives 5 px.
    juce::Image image(juce::Image::ARGB, std::max(row.w, 1) + 4, std::max(row.h, 1) + 4, true);
    juce::Graphics g(image);
    if (over_background)
        g.fillAll(juce::Colour(background));
    // Held here until the row is painted, since the look gets only a raw pointer.
    const auto icon = row.icon ? red_icon() : nullptr;
    look.drawPopupMenuItem(g, { 0, 0, row.w, row.h }, row.separator, row.active, row.highlighted, row.ticked,
                           row.sub_menu, row.text, {}, icon.get(), row.colour);
    return image;
}

// The most opaque, then brightest pixel inside a rectangle: a fully covered text pixel.
juce::Colour strongest(const juce::Image& image, juce::Rectangle<int> area)
{
    // Starts fully transparent, so an area without paint returns 0.
    juce::Colour best(0u);
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt(x, y);
            // Alpha decides first and red breaks ties. On a highlighted row both the fill
            // 0xff808080 and the text 0xffffffff are opaque, and the higher red picks the text.
            if (c.getAlpha() > best.getAlpha() || (c.getAlpha() == best.getAlpha() && c.getRed() > best.getRed()))
                best = c;
        }
    return best;
}

// Compares alpha and the three colours one by one; the tolerance is per channel and takes up the
// rounding of blending.
bool near(juce::Colour got, juce::uint32 want, int tolerance = 2)
{
    const juce::Colour w(want);
    return std::abs(got.getAlpha() - w.getAlpha()) <= tolerance && std::abs(got.getRed() - w.getRed()) <= tolerance &&
           std::abs(got.getGreen() - w.getGreen()) <= tolerance && std::abs(got.getBlue() - w.getBlue()) <= tolerance;
}

::testing::AssertionResult colour_is(juce::Colour got, juce::uint32 want, int tolerance = 2)
{
    if (near(got, want, tolerance))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << got.toDisplayString(true) << ", want "
                                         << juce::Colour(want).toDisplayString(true);
}

// Red pixels (the test icon) in a column range.
int red_pixels(const juce::Image& image, int x0, int x1)
{
    int n = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = x0; x < x1; ++x)
        {
            const auto c = image.getPixelAt(x, y);
            // A white tick and the pale green gradient both fail the limit on green, so only the
            // icon counts.
            n += (c.getAlpha() > 200 && c.getRed() > 200 && c.getGreen() < 60) ? 1 : 0;
        }
    return n;
}

// Goes through the image one column at a time and returns -1 when there is no icon pixel.
int leftmost_red(const juce::Image& image)
{
    for (int x = 0; x < image.getWidth(); ++x)
        if (red_pixels(image, x, x + 1) > 0)
            return x;
    return -1;
}

// The ink height of the row's text.
int ink_height(const juce::Image& image)
{
    // -1 means that no ink has been seen yet. First and last inked lines both count: ink from 5 to
    // 18 gives 14. Fills and ticks would count as ink too, so this suits only plain rows painted
    // over nothing.
    int top = -1, bottom = -1;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt(x, y).getAlpha() > 100)
            {
                if (top < 0)
                    top = y;
                bottom = y;
            }
    return top < 0 ? 0 : bottom - top + 1;
}

TEST(PopupMenuLook, ColoursOfTheLook)
{
    PopupMenuLookAndFeel look;
    EXPECT_EQ(look.findColour(juce::PopupMenu::backgroundColourId).getARGB(), 0xff0a0c0eu);
    EXPECT_EQ(look.findColour(juce::PopupMenu::highlightedBackgroundColourId).getARGB(), 0xff808080u);
    EXPECT_EQ(look.findColour(juce::PopupMenu::highlightedTextColourId).getARGB(), 0xffffffffu);
    EXPECT_EQ(look.findColour(juce::PopupMenu::textColourId).getARGB(), 0xffe5e5e5u);

    // The menu background the look paints behind the rows.
    juce::Image image(juce::Image::ARGB, 60, 40, true);
    {
        // The inner scope ends the Graphics object before the pixel is read.
        juce::Graphics g(image);
        look.drawPopupMenuBackground(g, 60, 40);
    }
    EXPECT_TRUE(colour_is(image.getPixelAt(30, 20), background, 0));
}

TEST(PopupMenuLook, TextAndFillOfEachRowKind)
{
    // Has to outlive the table, whose rows keep its address.
    const juce::Colour own(0xff20c0ff);
    struct Case
    {
        const char* name;
        Row row;
        juce::uint32 text;       // strongest pixel of the text, painted over nothing
        juce::uint32 right_fill; // the row's fill right of the text, painted over nothing
    };
    // Inactive halves the text's alpha, 0xff to 0x80, and cancels the highlight. A tick brings
    // white text and the gradient even on an inactive row, with three exceptions: an active
    // highlight replaces the gradient, a sub-menu drops it, and an icon keeps the normal text
    // colour.
    const Case cases[] = {
        { "plain", {}, 0xffe5e5e5, 0x00000000 },
        { "highlighted active", { .highlighted = true }, 0xffffffff, 0xff808080 },
        { "highlighted inactive", { .active = false, .highlighted = true }, 0x80e5e5e5, 0x00000000 },
        { "inactive", { .active = false }, 0x80e5e5e5, 0x00000000 },
        { "own colour", { .colour = &own }, 0xff20c0ff, 0x00000000 },
        { "own colour inactive", { .active = false, .colour = &own }, 0x8020c0ff, 0x00000000 },
        { "ticked highlighted active", { .highlighted = true, .ticked = true }, 0xffffffff, 0xff808080 },
        { "ticked with sub-menu", { .ticked = true, .sub_menu = true }, 0xffffffff, 0x00000000 },
        { "ticked with icon", { .ticked = true, .icon = true }, 0xffe5e5e5, 0xcce8fbe8 },
        { "ticked", { .ticked = true }, 0xffffffff, 0xcce8fbe8 },
        { "ticked inactive", { .active = false, .ticked = true }, 0xffffffff, 0xcce8fbe8 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto image = paint_row(c.row, false);
        // The text sits right of the icon strip (22 px from x 6) and its gap.
        EXPECT_TRUE(colour_is(strongest(image, { 40, 0, 100, 30 }), c.text, 3));
        // Near the end of the gradient: t = (197.5 - 50) / 149 = 0.99, which gives an alpha of
        // about 202, within 4 of the 0xcc (204) in the table.
        EXPECT_TRUE(colour_is(image.getPixelAt(197, 15), c.right_fill, 4));
        // Nothing outside the inset area.
        EXPECT_EQ(image.getPixelAt(0, 15).getAlpha(), 0);
        EXPECT_EQ(image.getPixelAt(100, 0).getAlpha(), 0);
        EXPECT_EQ(image.getPixelAt(100, 29).getAlpha(), 0);
    }
}

TEST(PopupMenuLook, TickedGradientMatchesAnIndependentComposite)
{
    for (const bool active : { true, false })
    {
        // Empty text keeps glyphs out of the probed pixels, and both active states must give the
        // same gradient.
        const auto image = paint_row({ .active = active, .ticked = true, .text = "" }, true);
        // Inset row: x 1..198, so the ramp runs from 1 + 198 / 4 = 50 to 199.
        const double x1 = 50.0, x2 = 199.0;
        // The first probe lies right of the tick's strip, which ends at 27. 30 and 45 come before
        // the ramp and must show its constant start.
        for (const int x : { 30, 45, 50, 70, 100, 130, 160, 190, 198 })
        {
            // Sampled at the pixel's centre and clamped. For x = 130, t = 80.5 / 149 = 0.540.
            const double t = std::clamp((x + 0.5 - x1) / (x2 - x1), 0.0, 1.0);
            // Alpha runs from 43 to 204 while the colour stays 0xe8fbe8. With t = 0.540 it is 130
            // / 255 = 0.51, and red becomes 10 + 222 * 0.51 = 123.
            const double a = (43.0 + t * (204.0 - 43.0)) / 255.0;
            const juce::Colour bg(background);
            const auto mix = [&](int fg, int b) { return static_cast<int>(std::lround(b + (fg - b) * a)); };
            const juce::uint32 want = 0xff000000u | (juce::uint32(mix(0xe8, bg.getRed())) << 16) |
                                      (juce::uint32(mix(0xfb, bg.getGreen())) << 8) |
                                      juce::uint32(mix(0xe8, bg.getBlue()));
            EXPECT_TRUE(colour_is(image.getPixelAt(x, 27), want, 3)) << "x " << x << " active " << active;
        }
    }
}

TEST(PopupMenuLook, TickIconAndArrowPlacement)
{
    // Icon strip: x 6..27 at 200 px. A tick is white there; an icon replaces it.
    const auto white_in_strip = [](const juce::Image& image) {
        // Wants a fully opaque white pixel, so the rows passed in have empty text that cannot
        // supply one.
        return strongest(image, { 6, 0, 22, 30 }).getARGB() == 0xffffffffu;
    };

    EXPECT_TRUE(white_in_strip(paint_row({ .ticked = true, .text = "" }, false)));
    EXPECT_TRUE(white_in_strip(paint_row({ .ticked = true, .sub_menu = true, .text = "" }, false)));
    EXPECT_FALSE(white_in_strip(paint_row({ .text = "" }, false)));

    // Tick and icon are both set, to show that the icon wins.
    const auto with_icon = paint_row({ .ticked = true, .text = "", .icon = true }, false);
    // The strip is 22 px wide, so a square icon fitted to it covers at most 22 * 22 = 484 pixels;
    // 300 leaves room for soft edges.
    EXPECT_GT(red_pixels(with_icon, 6, 28), 300);
    EXPECT_EQ(red_pixels(with_icon, 28, 200), 0);
    EXPECT_FALSE(white_in_strip(with_icon));

    // The sub-menu arrow sits at the right edge, in the text colour (white when ticked).
    const auto arrow = paint_row({ .sub_menu = true, .text = "" }, false);
    // Looks at the last 30 columns, 170 to 199; with no text and no tick only the arrow can be
    // found there.
    EXPECT_TRUE(colour_is(strongest(arrow, { 170, 0, 30, 30 }), 0xffe5e5e5, 3));
    const auto ticked_arrow = paint_row({ .ticked = true, .sub_menu = true, .text = "" }, false);
    EXPECT_TRUE(colour_is(strongest(ticked_arrow, { 170, 0, 30, 30 }), 0xffffffff, 3));
}

TEST(PopupMenuLook, MarginAndFontFollowTheRowSize)
{
    // Margin min(5, width / 20) after the 1 px inset: the icon strip starts there.
    struct Margin
    {
        int w;
        int first_x;
    };
    // The division drops the remainder: 99 / 20 gives 4, plus the inset makes 5, while 100 / 20
    // gives 5 and so 6. From 100 px on the margin stays at 5.
    for (const auto& c : { Margin { 200, 6 }, Margin { 100, 6 }, Margin { 99, 5 }, Margin { 80, 5 }, Margin { 40, 3 } })
        EXPECT_EQ(leftmost_red(paint_row({ .w = c.w, .text = "", .icon = true }, false)), c.first_x) << c.w;

    // Rows of 28 px and more keep the 20 px font; lower rows get (h - 2) / 1.3.
    const int full = ink_height(paint_row({ .h = 28, .text = "H" }, false));
    // At 28 px the formula gives (28 - 2) / 1.3 = 20, so both rules meet there and a taller row
    // must show the same ink height.
    EXPECT_EQ(ink_height(paint_row({ .h = 60, .text = "H" }, false)), full);
    for (const int h : { 16, 22 })
    {
        // Scales the full ink height by the font size: a 16 px row gets 14 / 1.3 = 10.8 px, a 22
        // px row 15.4 px.
        const double want = full * ((h - 2) / 1.3) / 20.0;
        // Ink is counted in whole pixels, so a difference of one is allowed.
        EXPECT_NEAR(ink_height(paint_row({ .h = h, .text = "H" }, false)), want, 1.01) << h;
    }
}

TEST(PopupMenuLook, Separators)
{
    // A strong red, to show that a separator ignores the row's own colour.
    const juce::Colour own(0xffff0000);
    // A 9 px row: the line lies 4 px down, from x 5 to x 194, in the look's text colour at 0x4c.
    for (const auto* colour : { static_cast<const juce::Colour*>(nullptr), &own })
    {
        const auto image = paint_row({ .h = 9, .separator = true, .colour = colour }, false);
        EXPECT_TRUE(colour_is(image.getPixelAt(100, 4), 0x4ce5e5e5, 1));
        EXPECT_TRUE(colour_is(image.getPixelAt(5, 4), 0x4ce5e5e5, 1));
        EXPECT_EQ(image.getPixelAt(4, 4).getAlpha(), 0);
        EXPECT_EQ(image.getPixelAt(195, 4).getAlpha(), 0);
        // 200 px less 5 at each end leaves 190, in a line one pixel high.
        EXPECT_EQ(tessmar_test::covered_pixels(image), 190);
    }
    // Ten pixels or narrower: a zero-width line. No height: nothing.
    for (const auto& row :
         { Row { .w = 10, .separator = true }, Row { .w = 4, .separator = true }, Row { .h = 0, .separator = true } })
        EXPECT_EQ(tessmar_test::covered_pixels(paint_row(row, false)), 0);
}

TEST(PopupMenuLook, DegenerateRowsDrawNothingAndDoNotFail)
{
    PopupMenuLookAndFeel look;
    juce::Image image(juce::Image::ARGB, 20, 20, true);
    juce::Graphics g(image);
    const auto icon = red_icon();
    // The counter's six bits switch separator, active, highlighted, ticked, sub-menu and icon, so
    // each area is drawn in all 64 combinations. The areas are empty, 2 x 2, which the 1 px inset
    // reduces to nothing, and negative. All calls share one image, which is checked once at the
    // end.
    for (const auto& area :
         { juce::Rectangle<int>(5, 5, 0, 0), juce::Rectangle<int>(5, 5, 2, 2), juce::Rectangle<int>(5, 5, -4, -7) })
        for (int flags = 0; flags < 64; ++flags)
            look.drawPopupMenuItem(g, area, (flags & 1) != 0, (flags & 2) != 0, (flags & 4) != 0, (flags & 8) != 0,
                                   (flags & 16) != 0, "Text", "Ctrl+X", (flags & 32) != 0 ? icon.get() : nullptr,
                                   nullptr);
    EXPECT_EQ(tessmar_test::covered_pixels(image), 0);
}

TEST(PopupMenuLook, TypefaceIsTheEmbeddedMenuFaceMadeOnce)
{
    CustomPopupMenu a;
    CustomPopupMenu b;
    // Separate menus return the same look object, so the look does not belong to a single menu.
    EXPECT_EQ(&a.look(), &b.look());
    const auto font = a.look().getPopupMenuFont();
    EXPECT_FLOAT_EQ(font.getHeight(), 20.0f);
    EXPECT_EQ(font.getTypefacePtr().get(), tessmar::gui::typeface(tessmar::gui::Face::menu).get());
    EXPECT_NE(a.look().typeface(), nullptr);

    // A typeface that failed to load: the default font at 20 px, and rows still draw.
    PopupMenuLookAndFeel without(nullptr);
    const auto fallback = without.getPopupMenuFont();
    EXPECT_FLOAT_EQ(fallback.getHeight(), 20.0f);
    // Compared with what JUCE picks for a plain 20 px font, so no font name has to be fixed here.
    EXPECT_EQ(fallback.getTypefaceName(), juce::Font(20.0f).getTypefaceName());
}

// JUCE names its menu windows "menu" and puts them on the desktop as top-level components. The
// pointer is not owned and is good only while that menu is open; null means that none is showing
// yet.
juce::Component* open_menu_window()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent(i); c != nullptr && c->getName() == "menu" && c->isShowing())
            return c;
    return nullptr;
}

// Every row kind in one menu.
void add_every_row_kind(juce::PopupMenu& menu)
{
    menu.addItem(1, "Plain item");
    menu.addItem(2, "Ticked item", true, true);
    menu.addItem(3, "Inactive item", false, false);
    menu.addItem(4, "Ticked inactive item", false, true);
    menu.addSeparator();
    juce::PopupMenu::Item with_icon("Item with icon");
    // The item takes ownership of the icon.
    with_icon.setID(5).setTicked(true).setImage(red_icon());
    menu.addItem(std::move(with_icon));
    menu.addColouredItem(6, "Coloured item", juce::Colour(0xff20c0ff));
    juce::PopupMenu::Item with_key("Item with key");
    with_key.setID(7);
    with_key.shortcutKeyDescription = "Ctrl+K";
    menu.addItem(std::move(with_key));
    juce::PopupMenu sub;
    sub.addItem(10, "Sub item");
    // The last argument ticks the sub-menu's row, the case with white text but no gradient.
    menu.addSubMenu("Sub-menu", sub, true, nullptr, true);
}

TEST(CustomPopupMenu, OpenMenuKeepsItsLookAfterTheCallerIsGone)
{
    juce::Component target;
    target.setBounds(100, 100, 200, 40);
    // The target goes on the desktop so that it has a screen position for the menu to open at.
    target.addToDesktop(0);
    target.setVisible(true);

    // -1 means that the callback has not run, since a menu reports 0 or an item's id.
    int result = -1;
    {
        // The menu object dies at the end of this block, before the message loop is pumped, so the
        // window has to appear and paint without it.
        auto menu = std::make_unique<CustomPopupMenu>();
        add_every_row_kind(*menu);
        menu->show_async(juce::PopupMenu::Options().withTargetComponent(&target), [&](int r) { result = r; });
    }
    ASSERT_TRUE(tessmar_test::pump_until([] { return open_menu_window() != nullptr; }));
    auto* window = open_menu_window();
    ASSERT_NE(window, nullptr);
    const auto shot = window->createComponentSnapshot(window->getLocalBounds());

    // Saves the picture for viewing only when the variable names a file; the checks do not depend
    // on it.
    if (const auto out = juce::SystemStats::getEnvironmentVariable("TESSMAR_MENU_SHOT", {}); out.isNotEmpty())
    {
        juce::FileOutputStream stream { juce::File(out) };
        // JUCE opens an existing file at its end, so without going back to 0 and truncating, the
        // new PNG would follow the old one.
        stream.setPosition(0);
        stream.truncate();
        juce::PNGImageFormat().writeImageToStream(shot, stream);
    }

    // The background and the ticked row's gradient are this look's, not JUCE's default look.
    const int w = shot.getWidth();
    EXPECT_TRUE(colour_is(shot.getPixelAt(w / 2, shot.getHeight() - 3), background, 0));
    int greenish = 0;
    for (int y = 0; y < shot.getHeight(); ++y)
    {
        // 12 px from the right edge the gradient is nearly at full strength: with alpha 0.8, green
        // is about 203 and red 188. The bare background has a green of 12 and is not counted.
        const auto c = shot.getPixelAt(w - 12, y);
        greenish += (c.getGreen() > c.getRed() + 5 && c.getGreen() > 120) ? 1 : 0;
    }
    EXPECT_GT(greenish, 10);

    juce::PopupMenu::dismissAllActiveMenus();
    // The callback writes to a local variable through a reference, so the test waits for it before
    // returning; 0 means that nothing was chosen.
    ASSERT_TRUE(tessmar_test::pump_until([&] { return result >= 0; }));
    EXPECT_EQ(result, 0);
}

} // namespace
