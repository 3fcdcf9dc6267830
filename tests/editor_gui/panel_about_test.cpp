// The panel's about box, painted into images at fixed fades, and the element view it replaces.
#include "panel/about_box.h"
#include "panel_fixtures.h"
#include "panel_access.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

using tessmar::panel::AboutBoxState;
using tessmar::panel::AboutPictures;
using tessmar::panel::AboutUnits;

// The image starts fully transparent, so the alpha read back from a pixel comes from the painting
// alone.
juce::Image paint_box(int w, int h, AboutBoxState box, AboutPictures& pictures)
{
    juce::Image image(juce::Image::ARGB, w, h, true);
    juce::Graphics g(image);
    tessmar::panel::paint_about_box(g, w, h, box, pictures);
    return image;
}

// The image is created without clearing because the fill below writes all its pixels.
juce::Image solid(int w, int h, juce::Colour colour)
{
    juce::Image image(juce::Image::ARGB, w, h, false);
    image.clear(image.getBounds(), colour);
    return image;
}

// The alpha test is needed because an unpainted pixel reads as 0, 0, 0 and would otherwise count
// as dark.
bool dark(juce::Colour c)
{
    return c.getAlpha() > 200 && c.getRed() < 40 && c.getGreen() < 40 && c.getBlue() < 40;
}

bool whiteish(juce::Colour c)
{
    return c.getAlpha() > 200 && c.getRed() > 200 && c.getGreen() > 200 && c.getBlue() > 200;
}

// Compares alpha as well as colour, each channel on its own, so a right colour at the wrong
// opacity fails.
bool near(juce::Colour got, juce::Colour want, int tolerance)
{
    return std::abs(got.getAlpha() - want.getAlpha()) <= tolerance &&
           std::abs(got.getRed() - want.getRed()) <= tolerance &&
           std::abs(got.getGreen() - want.getGreen()) <= tolerance &&
           std::abs(got.getBlue() - want.getBlue()) <= tolerance;
}

TEST(AboutBox, FadeZeroPaintsTheElementViewAndAnyPositiveFadeNoElement)
{
    tessmar_test::ParameterRecordingPanel panel;
    panel.setSize(600, 300);
    // The one element starts at 0.1, 0.2 and is 0.6 by 0.6 of the panel, so it covers x 60 to 420
    // and y 60 to 240, with the sampled point 300, 150 well inside.
    ASSERT_TRUE(panel.set_FFX_List_And_Rebuild_PANEL(tessmar_test::make_elements(1)));
    const auto element_pixel = juce::Point<int>(300, 150);
    juce::Image view(juce::Image::ARGB, 600, 300, true);
    {
        juce::Graphics g(view);
        panel.FFX_OR_paint(g);
    }
    const juce::uint32 view_pixel = view.getPixelAt(element_pixel.x, element_pixel.y).getARGB();
    // The element must be opaque here. If this pixel were transparent, it could not be told from
    // the empty pixel expected at fade 0.001.
    ASSERT_EQ(juce::Colour(view_pixel).getAlpha(), 255);

    for (const float fade : { 0.0f, 0.001f, 0.5f, 1.0f })
    {
        PanelAccess::set_fade(panel, &tessmar::panel::PanelFades::ABOUT_fade, fade);
        juce::Image image(juce::Image::ARGB, 600, 300, true);
        {
            juce::Graphics g(image);
            panel.paintEntireComponent(g, true);
        }
        const auto c = image.getPixelAt(element_pixel.x, element_pixel.y);
        SCOPED_TRACE(fade);
        // Equality is required at fade 0 and forbidden at the other fades, so an element view
        // still painted under a faint box fails too.
        EXPECT_EQ(c.getARGB() == view_pixel, fade == 0.0f);
        if (fade > 0.0f && fade < 0.01f)
        {
            // 0.001 squared times 255 rounds to 0, so any alpha here would come from an element
            // that was still painted.
            EXPECT_EQ(c.getAlpha(), 0); // the page at alpha f squared, nothing else there
        }
    }
}

TEST(AboutBox, BandAndTitleComeInFromTheRightInTheSecondHalf)
{
    // w = 2.33 x 500: U = 500, T = 38.85, M = 25, e = 3.885. No pictures: the texts stay.
    const int w = 1165;
    const int h = 400;
    const AboutUnits u(static_cast<float>(w));
    // M - e is 21.115, which rounds up to 22; one more row, 23, keeps clear of the band's blended
    // edge. The title rows then run from 28 up to, but not including, 67.
    const int band_row = static_cast<int>(std::ceil(u.M - u.e)) + 1;
    const int title_top = static_cast<int>(u.M + u.e);
    const int title_bottom = static_cast<int>(u.M + u.e + u.T);
    AboutPictures none;

    const auto at_one = paint_box(w, h, { 1.0f, true, 0.0f, 0 }, none);
    EXPECT_TRUE(dark(at_one.getPixelAt(0, band_row)));
    EXPECT_TRUE(dark(at_one.getPixelAt(w - 1, band_row)));
    // Starting at w means a title without any white pixel fails the upper bound below. The scan
    // also stops each row at the best column so far.
    int first_title_column = w;
    for (int y = title_top; y < title_bottom; ++y)
        for (int x = 0; x < w && x < first_title_column; ++x)
            if (whiteish(at_one.getPixelAt(x, y)))
                first_title_column = x;
    // The title's left edge is at 0.025 U = 12.5, so the first white column may be 12 at the
    // least. The upper bound adds 0.15 T for the space before the first letter's ink: 18.33, cut
    // to 18.
    EXPECT_GE(first_title_column, static_cast<int>(0.025f * u.U));
    EXPECT_LE(first_title_column, static_cast<int>(0.025f * u.U + 0.15f * u.T));

    for (const float fade : { 0.5f, 0.3f })
    {
        const auto image = paint_box(w, h, { fade, true, 0.0f, 0 }, none);
        // The page colour is sampled near the bottom edge, below the band and title. At fades up
        // to and including 0.5 the band and title rows must match it exactly.
        const auto page = image.getPixelAt(w / 2, h - 2);
        int other = 0;
        for (int y = band_row; y < title_bottom; ++y)
            for (int x = 0; x < w; ++x)
                other += image.getPixelAt(x, y) != page ? 1 : 0;
        EXPECT_EQ(other, 0) << "fade " << fade;
    }
}

TEST(AboutBox, ClosingPictureFadesWithTheCubeOverThePageSquare)
{
    const int w = 1165;
    const int h = 800;
    struct Case
    {
        bool open;
        juce::uint8 picture_alpha;
    };
    // At fade 0.5 a closing box draws the picture at 0.5 cubed, 255 x 0.125 = 32, and an opening
    // one at 0.5, which is 128. The page is at 0.5 squared in both cases, 64.
    for (const Case c : { Case { false, 32 }, Case { true, 128 } })
    {
        AboutPictures red;
        red.about = solid(1024, 680, juce::Colour(0xffff0000));
        const auto image = paint_box(w, h, { 0.5f, c.open, 0.0f, 0 }, red);
        const auto page = juce::Colour(juce::uint8(0xfc), juce::uint8(0xfc), juce::uint8(0xfc), juce::uint8(64));
        const auto want = page.overlaidWith(juce::Colour(juce::uint8(255), 0, 0, c.picture_alpha));
        // The renderer's premultiplied arithmetic rounds a little differently; a picture at twice or half
        // the alpha would be 20 or more off.
        EXPECT_TRUE(near(image.getPixelAt(300, 600), want, 6))
            << "open " << c.open << ": " << image.getPixelAt(300, 600).toDisplayString(true) << " want "
            << want.toDisplayString(true);
        // Above the picture only the page shows.
        EXPECT_TRUE(near(image.getPixelAt(300, 3), page, 1));
    }
}

TEST(AboutBox, ProductPictureIsAtMost256PixelsSquare)
{
    struct Case
    {
        int w, h;
        float side;
    };
    // The tall window reaches the 256 cap. In the low one the side is 0.7 of the height left under
    // the title: 67.735 is M + e + T at this width, so the side is about 162.6. The gap to the
    // right edge is 0.3 of the side in both.
    for (const Case c : { Case { 800, 2000, 256.0f }, Case { 1165, 300, 0.7f * (300.0f - 67.735f) } })
    {
        const auto area = tessmar::panel::product_picture_area(c.w, c.h, 1.0f);
        EXPECT_NEAR(area.getWidth(), c.side, 0.01f);
        EXPECT_EQ(area.getWidth(), area.getHeight());
        EXPECT_NEAR(area.getRight(), static_cast<float>(c.w) - 0.3f * c.side, 0.01f);
    }

    AboutPictures green;
    // The source is only 40 pixels wide, so a drawn width of 256 shows that the area sets the
    // size, not the picture.
    green.product = solid(40, 40, juce::Colour(0xff00ff00));
    const auto image = paint_box(800, 2000, { 1.0f, true, 0.0f, 0 }, green);
    juce::Rectangle<int> seen;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt(x, y).getGreen() > 250 && image.getPixelAt(x, y).getRed() < 5)
                seen = seen.isEmpty() ? juce::Rectangle<int>(x, y, 1, 1) : seen.getUnion({ x, y, 1, 1 });
    // Fully covered pixels; the square starts between pixels, so its edges are blended.
    EXPECT_NEAR(seen.getWidth(), 256, 1);
    EXPECT_NEAR(seen.getHeight(), 256, 1);
}

TEST(AboutBox, TextsAndFormatNames)
{
    // Kinds 3 and 4 share one name. Kinds outside 1 to 8 give a single space, so the version line
    // keeps its dash and ends in blanks.
    const std::pair<int, const char*> names[] = { { 0, " " },          { 1, "VST" },        { 2, "VST3" },
                                                  { 3, "Audio Unit" }, { 4, "Audio Unit" }, { 5, "AAX" },
                                                  { 6, "Standalone" }, { 7, "Unity" },      { 8, "LV2" },
                                                  { 9, " " },          { -1, " " } };
    for (const auto& [kind, name] : names)
    {
        EXPECT_EQ(tessmar::panel::format_name(kind), name) << kind;
        EXPECT_EQ(tessmar::panel::version_line(kind), juce::String("Version 1.0.2 - ") + name);
    }
    EXPECT_EQ(tessmar::panel::about_title(), "TESSMAR");
    EXPECT_EQ(tessmar::panel::about_link_text(), "HTTPS://TORV-AUDIO.EXAMPLE/");

    // The byte is the value times 255, rounded and clamped: 0.25 gives 63.75 and so 64. NaN needs
    // its own answer because converting it to an integer is undefined in C++.
    const std::pair<float, int> alphas[] = { { -1.0f, 0 },    { 0.0f, 0 },   { 0.25f, 64 }, { 0.5f, 128 },
                                             { 0.999f, 255 }, { 1.0f, 255 }, { 7.0f, 255 }, { NAN, 0 } };
    for (const auto& [a, byte] : alphas)
        EXPECT_EQ(tessmar::panel::alpha_byte(a), byte) << a;
}

TEST(AboutBox, TextLinesDrawWithoutPicturesAndTheLinkTurnsBlueOnHover)
{
    // The strip above the band holds the version line on the left and the link line on the right.
    const int w = 1165;
    const AboutUnits u(static_cast<float>(w));
    // M - e is 21.115 at this width, so the strip is 20 rows, 0 to 19, and stops short of the dark
    // band, whose pixels would count as ink.
    const int strip = static_cast<int>(u.M - u.e) - 1;
    struct Ink
    {
        int version = 0, link = 0, blue_link = 0;
    };
    // Counts pixels darker than an average channel of 150, split at the middle of the width. A
    // right-hand pixel is blue when its blue exceeds its red by more than 60, which grey text
    // edges do not reach.
    const auto ink = [&](float hover)
    {
        AboutPictures none;
        // Kind 8 puts a visible format name into the version line.
        const auto image = paint_box(w, 400, { 1.0f, true, hover, 8 }, none);
        Ink found;
        for (int y = 0; y < strip; ++y)
            for (int x = 0; x < w; ++x)
            {
                const auto c = image.getPixelAt(x, y);
                if (c.getRed() + c.getGreen() + c.getBlue() > 3 * 150)
                    continue;
                ++(x < w / 2 ? found.version : found.link);
                found.blue_link += x >= w / 2 && c.getBlue() > c.getRed() + 60 ? 1 : 0;
            }
        return found;
    };
    const Ink plain = ink(0.0f);
    EXPECT_GT(plain.version, 100);
    EXPECT_GT(plain.link, 50);
    EXPECT_EQ(plain.blue_link, 0);
    const Ink hovered = ink(1.0f);
    // Hovering must leave the left half alone, so its ink count stays exactly the same.
    EXPECT_EQ(hovered.version, plain.version);
    // Half of the unhovered count is enough, since blended pixels at the letters' edges may miss
    // the blue margin.
    EXPECT_GT(hovered.blue_link, plain.link / 2);
}

TEST(AboutBox, EmbeddedPicturesDecodeOnceAtTheirSizes)
{
    const auto pictures = tessmar::panel::load_about_pictures();
    EXPECT_EQ(pictures.about.getWidth(), 1024);
    EXPECT_EQ(pictures.about.getHeight(), 680);
    EXPECT_EQ(pictures.product.getWidth(), pictures.product.getHeight());
    EXPECT_GT(pictures.product.getWidth(), 0);
    EXPECT_LE(pictures.product.getWidth(), 256);
    // JUCE's image cache serves the same decoded pixels again.
    const auto again = tessmar::panel::load_about_pictures();
    // JUCE compares images by their shared pixel data, not by content, so a second decode with
    // identical pixels would fail here.
    EXPECT_EQ(again.about, pictures.about);
    EXPECT_EQ(again.product, pictures.product);
}

} // namespace
