// Text draws with the embedded typefaces on a machine without any usable system font.
#include "gui/fonts.h"
#include "gui_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace
{

// Before JUCE looks for fonts: no font folder and an empty fontconfig configuration.
const bool system_fonts_hidden = []
{
    // The process id in the folder name keeps test processes that run side by side from sharing
    // one folder.
    const auto dir = std::filesystem::temp_directory_path() / ("tessmar-no-fonts-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto conf = dir / "fonts.conf";
    // The unnamed stream is destroyed at the end of this statement, so the file is written and
    // closed before the environment points to it.
    std::ofstream(conf) << "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n";
    ::setenv("JUCE_FONT_PATH", dir.c_str(), 1);
    ::setenv("FONTCONFIG_FILE", conf.c_str(), 1);
    return true;
}();

// The image starts fully transparent, so a result of 0 means that no glyph was drawn at all.
int glyph_pixels(const juce::Font& font, const juce::String& text)
{
    juce::Image image(juce::Image::ARGB, 320, 60, true);
    juce::Graphics g(image);
    g.setColour(juce::Colours::white);
    g.setFont(font);
    g.drawText(text, image.getBounds(), juce::Justification::centred);
    return tessmar_test::covered_pixels(image);
}

using tessmar::gui::Face;

TEST(Fonts, FamiliesMapOntoTheEmbeddedFaces)
{
    struct Case
    {
        const char* family;
        bool bold;
        Face face;
    };
    // A weight in the name counts without the bold flag: "Arial Black" with false gives sans_bold.
    // Matching ignores case ("arial narrow"), an unknown family falls back to dejavu, and an empty
    // name gives sans.
    const Case cases[] = {
        { "Arial", false, Face::sans },
        { "Helvetica", true, Face::sans_bold },
        { "Arial Black", false, Face::sans_bold },
        { "Arial Bold", false, Face::sans_bold },
        { "Comic Sans MS", false, Face::sans },
        { "arial narrow", false, Face::sans_narrow },
        { "Impact", false, Face::sans_narrow_bold },
        { "Tahoma", false, Face::dejavu_condensed },
        { "Tahoma", true, Face::dejavu_condensed_bold },
        { "Verdana", false, Face::dejavu },
        { "Verdana", true, Face::dejavu_bold },
        { "Georgia", false, Face::serif },
        { "Lucida Console", false, Face::mono },
        { "Wingdings", false, Face::dejavu },
        { "No Such Family", false, Face::dejavu },
        { "", false, Face::sans },
    };
    for (const auto& c : cases)
        EXPECT_EQ(tessmar::gui::face_for_family(c.family, c.bold), c.face) << c.family << (c.bold ? " bold" : "");
    // JUCE's default sans-serif name is a placeholder, not a real family, so it needs a mapping of
    // its own.
    EXPECT_EQ(tessmar::gui::face_for_family(juce::Font::getDefaultSansSerifFontName(), false), Face::sans);
}

TEST(Fonts, EveryFamilyDrawsGlyphsWithoutSystemFonts)
{
    ASSERT_TRUE(system_fonts_hidden);
    // The control: JUCE alone finds nothing to draw "Tahoma" with here.
    EXPECT_EQ(glyph_pixels(juce::Font("Tahoma", 24.0f, juce::Font::plain), "Hello"), 0);

    struct Case
    {
        const char* family;
        const char* typeface;
    };
    const Case cases[] = {
        { "Tahoma", "DejaVu Sans" },
        { "Arial Narrow", "Liberation Sans Narrow" },
        { "Helvetica", "Liberation Sans" },
        { "Some Unknown Family", "DejaVu Sans" },
    };
    for (const auto& c : cases)
    {
        const juce::Font f = tessmar::gui::font(c.family, 24.0f);
        // The prefix match also accepts longer names, so this checks the group of typefaces only;
        // the exact face is pinned by the mapping test.
        EXPECT_TRUE(f.getTypefacePtr()->getName().startsWith(c.typeface)) << c.family;
        EXPECT_GT(glyph_pixels(f, "Hello 123"), 100) << c.family;
        EXPECT_GT(glyph_pixels(tessmar::gui::font(c.family, 24.0f, juce::Font::bold), "Hello 123"), 100) << c.family;
    }
    EXPECT_GT(glyph_pixels(tessmar::gui::menu_font(16.0f), "Load Preset"), 100);
}

TEST(Fonts, TypefacesAreMadeOncePerProcess)
{
    // Face::count ends the enumeration, so the loop needs the faces to be numbered from 0 without
    // gaps.
    for (int f = 0; f < static_cast<int>(Face::count); ++f)
    {
        const auto face = static_cast<Face>(f);
        const juce::Typeface::Ptr first = tessmar::gui::typeface(face);
        ASSERT_NE(first, nullptr);
        // Comparing addresses is sound because first still holds its reference: a freed typeface's
        // address cannot be reused by the second call.
        EXPECT_EQ(first.get(), tessmar::gui::typeface(face).get());
    }
}

TEST(Fonts, FontsNamedByFamilyDrawThroughTheLook)
{
    // JUCE's own widgets make fonts by family name; with the look installed they find a face.
    const juce::SharedResourcePointer<tessmar::gui::FontLookAndFeel> look;
    // The same font drew 0 pixels in the control of the earlier test; the difference is the look,
    // which has to stay alive while these lines draw.
    EXPECT_GT(glyph_pixels(juce::Font("Tahoma", 24.0f, juce::Font::plain), "Hello"), 100);
    EXPECT_GT(glyph_pixels(juce::Font(24.0f), "Hello"), 100);
    EXPECT_GT(glyph_pixels(juce::Font("Arial Narrow", 24.0f, juce::Font::bold), "Hello"), 100);
}

} // namespace
