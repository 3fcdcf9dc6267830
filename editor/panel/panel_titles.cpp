/*
 * Turns engine labels into drawable titles and works out the font, box, centre and colours they
 * are drawn with. title_of yields the text together with the character and line-break counts that
 * text_box needs for sizing; draw_box_text then takes such a box and gets its font from
 * element_font. Nothing is kept between calls: each result depends on the arguments alone, and
 * most steps limit odd input, such as NaN or huge sizes, instead of failing.
 */
#include "panel_titles.h"

#include "gui/fonts.h"
#include "pixel_math.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace tessmar::panel
{
namespace
{

// The order matters: element_font picks an entry by position, so moving or inserting a name
// changes the font behind existing selectors.
constexpr std::array<const char*, 18> families { "Arial",
                                                 "Arial Black",
                                                 "Comic Sans MS",
                                                 "Courier New",
                                                 "Georgia",
                                                 "Impact",
                                                 "Lucida Console",
                                                 "Lucida Sans Unicode",
                                                 "Palatino Linotype",
                                                 "Tahoma",
                                                 "Times New Roman",
                                                 "Trebuchet MS",
                                                 "Verdana",
                                                 "Symbol",
                                                 "MS Serif",
                                                 "MS Sans Serif",
                                                 "Webdings",
                                                 "Wingdings" };

} // namespace

juce::String engine_text(const char* text)
{
    const auto n = std::strlen(text);
    if (juce::CharPointer_UTF8::isValidString(text, static_cast<int>(n)))
        return juce::String::fromUTF8(text, static_cast<int>(n));
    // Latin-1 bytes equal their code points, so 0xE9 becomes é. The cast through unsigned char
    // keeps bytes above 127 from turning negative.
    juce::String latin;
    latin.preallocateBytes(n * 2);
    for (size_t i = 0; i < n; ++i)
        latin += static_cast<juce::juce_wchar>(static_cast<unsigned char>(text[i]));
    return latin;
}

Title title_of(const char* label)
{
    const char* p = label;
    // Only one kind of mark is stripped, whichever comes first: "+*Gain" becomes "*Gain", and
    // "**+Gain" becomes "+Gain".
    if (*p == '+')
        while (*p == '+')
            ++p;
    else
        while (*p == '*')
            ++p;
    juce::String text = engine_text(p);
    // The ":" cut comes first, so a ";-" among the tags after it has no effect.
    // "+Mix;Dry;-x:NOEDIT:" goes to "Mix;Dry;-x", then "Mix;Dry": 7 characters with the ";"
    // counted, 1 break, drawn as two lines.
    if (const int colon = text.indexOfChar(':'); colon >= 0)
        text = text.substring(0, colon);
    if (const int cut = text.indexOfIgnoreCase(";-"); cut >= 0)
        text = text.substring(0, cut);
    Title t;
    t.characters = text.length();
    t.breaks = text.indexOfChar(';') >= 0 ? text.retainCharacters(";").length() : 0;
    t.text = text.replaceCharacter(';', '\n');
    return t;
}

juce::Font element_font(float selector, float height)
{
    int index = 0;
    if (selector >= 1.0f)
        index = 53;
    else if (selector > 0.0f)
        index = std::min(53, static_cast<int>((selector + 0.009433962f) * 53.0f));
    const bool bold = index / 18 == 2;
    return tessmar::gui::font(families[static_cast<size_t>(index % 18)], std::max(0.1f, height),
                              bold ? juce::Font::bold : juce::Font::plain);
}

TextBox text_box(float cx, float cy, int n, float size, bool value_text, float width, float height, int breaks)
{
    // On an 800 x 400 panel k is 2. Four characters of a value text give base 1.45 and hw 0.03625,
    // so bw is 58 pixels and bh 20.
    const float k = height > 0.0f ? width / height : 1.0f;
    const float base = 0.7f * static_cast<float>(n) / k + 0.05f;
    const float hw = value_text ? 0.025f * k * base : base * 0.025f;
    const float x0 = cx - hw;
    const float y0 = cy - 0.025f;
    const float bw = 2.0f * hw * width;
    const float bh = 0.05f * height;
    // The margin grows with the box itself and is zero at size 0.14. At size 0.5 m is 1.08, so a
    // 20 pixel line becomes 63.2 high; below zero the margin shrinks the box, hence the floors at
    // 0.
    const float m = size * 3.0f - 0.42f;
    const float mx = bw * m;
    const float my = bh * m;
    const float th = std::max(0.0f, bh + 2.0f * my);
    TextBox box;
    box.font_height = std::max(0.1f, 0.95f * th);
    // Extra lines only add height below: the top edge is placed for a single line.
    const float h = th * static_cast<float>(1 + std::max(0, breaks));
    box.area = { saturating_round(x0 * width - mx), saturating_round(y0 * height - my),
                 saturating_round(std::max(0.0f, bw + 2.0f * mx)), saturating_round(h) };
    return box;
}

juce::Rectangle<int> TextBox::inside(juce::Rectangle<int> bounds) const noexcept
{
    const auto right = [](const juce::Rectangle<int>& r) { return std::int64_t { r.getX() } + r.getWidth(); };
    const auto bottom = [](const juce::Rectangle<int>& r) { return std::int64_t { r.getY() } + r.getHeight(); };
    const int x = std::max(area.getX(), bounds.getX());
    const int y = std::max(area.getY(), bounds.getY());
    // A negative span means the rectangles are apart and gives an empty result. Otherwise the span
    // is no wider than either rectangle, so it fits an int again.
    const std::int64_t w = std::min(right(area), right(bounds)) - x;
    const std::int64_t h = std::min(bottom(area), bottom(bounds)) - y;
    if (w < 0 || h < 0)
        return {};
    return { x, y, static_cast<int>(w), static_cast<int>(h) };
}

juce::Point<float> title_centre(const FFX_Element& e)
{
    const float dx = e.label_place[0];
    const float dy = e.label_place[1];
    float cx = e.x + e.w / 2.0f;
    // 0.5 is the neutral place. 0.6 adds 0.2 in the same units as e.x, while an offset under
    // 0.0007 leaves x exactly centred.
    if (std::abs(dx - 0.5f) >= 0.0007f)
        cx += (dx - 0.5f) * 2.0f;
    return { cx, e.y + e.h / 2.0f + (dy - 0.5f) * 2.0f };
}

juce::Colour contrast_colour(juce::Colour c)
{
    // The brightest channel decides, so pure blue counts as bright. Values up to 4 of 255 give
    // black, those up to the grey's own level (about 190) the grey.
    const int m = std::max({ c.getRed(), c.getGreen(), c.getBlue() });
    if (m < 1 || static_cast<float>(m) / 255.0f <= 0.017f)
        return juce::Colours::black;
    const juce::Colour grey = juce::Colours::lightgrey.interpolatedWith(juce::Colours::grey, 0.25f);
    const int g = std::max({ grey.getRed(), grey.getGreen(), grey.getBlue() });
    return m <= g ? grey : juce::Colours::white.withAlpha(static_cast<juce::uint8>(0xE0));
}

juce::Colour element_colour(const FFX_Element& e, int slot)
{
    const auto byte = [](float v) -> juce::uint8
    {
        // Written as a negated test so that NaN also gives 0; converting it to an integer would be
        // undefined.
        if (!(v > 0.0f))
            return 0;
        return static_cast<juce::uint8>(std::min(255.0f, v));
    };
    const float* c = e.colours[slot];
    return juce::Colour(byte(c[0]), byte(c[1]), byte(c[2]), byte(c[3]));
}

void draw_box_text(juce::Graphics& g, const juce::String& text, const TextBox& box, float selector)
{
    // Sizes from a damaged element give boxes and fonts far beyond any screen; the renderer's edge
    // tables do not survive such coordinates, and nothing of them would show.
    constexpr int far = 1 << 16;
    const auto& a = box.area;
    // The limits are tested before intersects, which adds positions and sizes as ints. The negated
    // height test rejects NaN too.
    if (a.getWidth() <= 0 || a.getHeight() <= 0 || a.getWidth() > far || a.getHeight() > far ||
        std::abs(a.getX()) > far || std::abs(a.getY()) > far || !(box.font_height <= 4096.0f) ||
        !a.intersects(g.getClipBounds()))
        return;
    g.setFont(element_font(selector, box.font_height));
    g.drawFittedText(text, box.area, juce::Justification::centred, 2, 0.0f);
}

} // namespace tessmar::panel
