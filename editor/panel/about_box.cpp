/*
 * Paints one frame of the about page from back to front: page tint, about picture, title band,
 * version line, link line and product picture. Positions and alphas follow from the fade, and the
 * text sizes from AboutUnits of the width, so the animation itself is not stored here. A frame
 * leaves only the rescaled about picture behind in AboutPictures, which is why the caller should
 * pass the same object for each frame.
 */
#include "about_box.h"

#include "gui/embedded_pictures.h"
#include "gui/fonts.h"
#include "gui/maker_texts.h"

#include <algorithm>
#include <cmath>

namespace tessmar::panel
{
namespace
{

constexpr const char* kVersion = "1.0.2";
constexpr const char* kTypeface = "Helvetica";

// juce::Colour reads the top byte of the number as alpha, so a constant such as 0xfcfcfc would be
// fully transparent; the colour is rebuilt from its three channels and the given fraction.
juce::Colour with_alpha(juce::uint32 rgb, float a)
{
    const juce::Colour c(rgb);
    return juce::Colour(c.getRed(), c.getGreen(), c.getBlue(), alpha_byte(a));
}

juce::Rectangle<int> rounded(float x, float y, float w, float h)
{
    return { juce::roundToInt(x), juce::roundToInt(y), juce::roundToInt(w), juce::roundToInt(h) };
}

// The size test matters to paint_about_box, which divides by the picture's width and height.
bool drawable(const juce::Image& image)
{
    return image.isValid() && image.getWidth() > 0 && image.getHeight() > 0;
}

} // namespace

AboutPictures load_about_pictures()
{
    AboutPictures pictures;
    pictures.about = tessmar::gui::embedded_image("PLUGIN_ABOUT_png");
    pictures.product = tessmar::gui::embedded_image("PLUGIN_3DBOX_jpg");
    return pictures;
}

juce::String format_name(int wrapper_type)
{
    switch (wrapper_type)
    {
        case 1:
            return "VST";
        case 2:
            return "VST3";
        case 3:
        case 4:
            return "Audio Unit";
        case 5:
            return "AAX";
        case 6:
            return "Standalone";
        case 7:
            return "Unity";
        case 8:
            return "LV2";
        // An unlisted number, including the 0 an AboutBoxState starts with, gives a blank, so
        // version_line still ends cleanly after its dash.
        default:
            return " ";
    }
}

juce::String version_line(int wrapper_type)
{
    return juce::String("Version ") + kVersion + " - " + format_name(wrapper_type);
}

juce::String about_title()
{
    // A name without a space comes back whole, since fromLastOccurrenceOf returns the full string
    // when nothing is found.
    return juce::String(tessmar::gui::kPluginName).fromLastOccurrenceOf(" ", false, false).toUpperCase();
}

juce::String about_link_text()
{
    return juce::String(tessmar::gui::kMakerWebAddress).toUpperCase();
}

juce::uint8 alpha_byte(float a) noexcept
{
    // Written as a negated comparison so that NaN also gives 0.
    if (!(a > 0.0f))
        return 0;
    if (a >= 1.0f)
        return 255;
    return static_cast<juce::uint8>(juce::roundToInt(255.0f * a));
}

juce::Rectangle<float> product_picture_area(int w, int h, float fade) noexcept
{
    const AboutUnits u(static_cast<float>(w));
    const float top = u.M + u.T + u.e;
    const float below = static_cast<float>(h) - top;
    const float side = std::min(0.7f * below, 256.0f);
    const float centre = top + 0.5f * below;
    // At fade 0 the square touches the right edge; at fade 1 it has moved left by 0.3 of its side,
    // 76.8 px for a side of 256.
    return { static_cast<float>(w) - side - 0.3f * side * fade, centre - 0.5f * side, side, side };
}

void paint_about_box(juce::Graphics& g, int width, int height, const AboutBoxState& box, AboutPictures& pictures)
{
    const float f = box.fade;
    if (!(f > 0.0f))
        return;
    const auto w = static_cast<float>(width);
    const auto h = static_cast<float>(height);
    const AboutUnits u(w);
    // Up to fade 0.5 this is 1 and the band waits a full width to the right. At 0.75 it is 0.5, so
    // the slide is a quarter of the width, and at 1 the band is in place.
    const float k = juce::jlimit(0.0f, 1.0f, 2.0f * (1.0f - f));
    const float slide = k * k * w;

    g.fillAll(with_alpha(0xfcfcfc, f * f));

    if (drawable(pictures.about))
    {
        const auto pw = static_cast<float>(pictures.about.getWidth());
        const auto ph = static_cast<float>(pictures.about.getHeight());
        const float scale = 1.3f * std::min(w / pw, (h - (u.M + u.T)) / ph);
        const float x = 1.3f * (0.88f * u.T - 0.07f * w * (1.0f - std::sqrt(f)));
        const float y = 1.3f * (u.M + u.T - 0.044f * h);
        // The scale depends on the box size and not on the fade, so one rescaled copy serves a
        // whole fade. Replacing the source picture alone does not refresh it; about_scaled has to
        // be reset too.
        if (pictures.about_scale != scale || !pictures.about_scaled.isValid())
        {
            // A box lower than its title band makes the scale negative, hence the minimum of one
            // pixel.
            pictures.about_scaled = pictures.about.rescaled(std::max(1, juce::roundToInt(pw * scale)),
                                                            std::max(1, juce::roundToInt(ph * scale)),
                                                            juce::Graphics::highResamplingQuality);
            pictures.about_scale = scale;
        }
        g.setColour(with_alpha(0xffffff, box.open ? f : f * f * f));
        g.drawImageAt(pictures.about_scaled, juce::roundToInt(x), juce::roundToInt(y));
    }

    g.setColour(with_alpha(0x000000, 0.96f * f));
    g.fillRect(juce::Rectangle<float>(slide, u.M - u.e, w, 1.2f * u.T));

    g.setColour(with_alpha(0xffffff, f));
    g.setFont(tessmar::gui::font(kTypeface, u.T, juce::Font::bold));
    g.drawFittedText(about_title(), rounded(0.025f * u.U + slide, u.M + u.e, w, u.T), juce::Justification::centredLeft,
                     4, 0.0f);

    g.setColour(with_alpha(0x000000, 0.73f * f));
    g.setFont(tessmar::gui::font(kTypeface, 0.37f * u.T));
    g.drawFittedText(version_line(box.wrapper_type), rounded(3.0f * u.e, u.e, w, u.T), juce::Justification::topLeft, 4,
                     0.0f);

    // Both colours carry the same alpha, so hovering changes the hue and not the strength.
    g.setColour(with_alpha(0x000000, 0.777f * f).interpolatedWith(with_alpha(0x0000ff, 0.777f * f), box.link_hover));
    g.setFont(tessmar::gui::font(kTypeface, 0.25f * u.T));
    g.drawFittedText(about_link_text(), rounded(-u.e, -1.0f, w, u.M), juce::Justification::centredRight, 4, 0.0f);

    if (drawable(pictures.product))
    {
        g.setColour(with_alpha(0xffffff, f * f));
        g.drawImage(pictures.product, product_picture_area(width, height, f), juce::RectanglePlacement::stretchToFit);
    }
}

} // namespace tessmar::panel
