// The editor's own constant-colour fills against JUCE's: every byte of the target equal, over a
// background of varied pixels, for ARGB and RGB targets drawn like an image, like a window (origin
// and a list of clip rectangles), scaled, and clipped to a path.
#include "gui/solid_fills.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{

juce::Image background(juce::Image::PixelFormat format, int w, int h)
{
    juce::Image image(format, w, h, false);
    juce::Random random(0x5eed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixelAt(x, y,
                             juce::Colour(static_cast<juce::uint32>(random.nextInt()))
                                 .withAlpha(static_cast<uint8_t>(random.nextInt(256))));
    // Some rows at the extremes: opaque white and black, and fully transparent.
    for (int x = 0; x < w; ++x)
    {
        image.setPixelAt(x, 0, juce::Colours::white);
        image.setPixelAt(x, 1, juce::Colours::black);
        image.setPixelAt(x, 2, juce::Colours::transparentBlack);
    }
    return image;
}

// Number of pixels whose bytes differ (alpha included).
int differing_bytes(const juce::Image& a, const juce::Image& b)
{
    const juce::Image::BitmapData p(a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData q(b, juce::Image::BitmapData::readOnly);
    int n = 0;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            n += std::memcmp(p.getPixelPointer(x, y), q.getPixelPointer(x, y), static_cast<size_t>(p.pixelStride)) != 0;
    return n;
}

// How the Graphics reaches the image.
struct Target
{
    const char* name;
    std::function<void(juce::Image&, const std::function<void(juce::Graphics&)>&)> draw;
};

const std::vector<Target>& targets()
{
    static const std::vector<Target> list {
        { "image",
          [](juce::Image& image, const auto& paint)
          {
              juce::Graphics g(image);
              paint(g);
          } },
        { "window",
          [](juce::Image& image, const auto& paint)
          {
              // A component at (9, 4) in a window whose repaint covers three rectangles of the image.
              juce::RectangleList<int> clip;
              clip.add({ 0, 0, 40, 11 });
              clip.add({ 13, 14, 51, 9 });
              clip.add({ 70, 3, 17, 30 });
              juce::LowLevelGraphicsSoftwareRenderer context(image, { -2, -5 }, clip);
              juce::Graphics g(context);
              g.setOrigin({ 9, 4 });
              paint(g);
          } },
        { "scaled",
          [](juce::Image& image, const auto& paint)
          {
              juce::Graphics g(image);
              g.addTransform(juce::AffineTransform::scale(1.5f));
              paint(g);
          } },
        { "path clip",
          [](juce::Image& image, const auto& paint)
          {
              juce::Graphics g(image);
              juce::Path p;
              p.addEllipse(3.3f, 2.1f, 60.0f, 27.0f);
              g.reduceClipRegion(p);
              paint(g);
          } },
    };
    return list;
}

} // namespace

TEST(SolidFills, FillAllEqualsJucesFillsInTurn)
{
    const auto violet = juce::Colours::mediumvioletred;
    const auto green = juce::Colours::lightgreen.interpolatedWith(juce::Colours::white, 0.7f);
    const std::vector<std::vector<juce::Colour>> cases {
        { green.withAlpha(0.0f) },
        { green.withAlpha(static_cast<uint8_t>(1)) },
        { violet.withAlpha(0.5f) },
        { juce::Colours::black.withAlpha(static_cast<uint8_t>(254)) },
        { juce::Colours::black.withAlpha(1.0f) },
        { juce::Colours::white.withAlpha(static_cast<uint8_t>(1)) },
        { green.withAlpha(0.44f), violet.withAlpha(0.17f) },
        { green.withAlpha(static_cast<uint8_t>(254)), violet.withAlpha(static_cast<uint8_t>(3)) },
        { violet.withAlpha(1.0f), green.withAlpha(0.5f), juce::Colours::black.withAlpha(0.3f) },
        { green.withAlpha(0.1f), violet.withAlpha(0.2f), juce::Colours::orange.withAlpha(0.3f),
          juce::Colours::black.withAlpha(0.9f), juce::Colours::white.withAlpha(0.0f) },
    };
    // 91 pixels wide: rows that end inside the sixteen-pixel steps.
    for (const auto format : { juce::Image::ARGB, juce::Image::RGB })
        for (const auto& target : targets())
            for (size_t c = 0; c < cases.size(); ++c)
            {
                const auto colours = cases[c];
                auto reference = background(format, 91, 37);
                auto fast = reference.createCopy();
                target.draw(reference,
                            [&](juce::Graphics& g)
                            {
                                for (const auto& colour : colours)
                                    g.fillAll(colour);
                            });
                target.draw(fast, [&](juce::Graphics& g) { tessmar::gui::fill_all(g, colours); });
                EXPECT_EQ(differing_bytes(reference, fast), 0)
                    << (format == juce::Image::ARGB ? "ARGB " : "RGB ") << target.name << ", case " << c;
            }
}

TEST(SolidFills, FillRectEqualsJucesFractionalRectangles)
{
    using R = juce::Rectangle<float>;
    // Edges on and between pixels; wider and narrower than a pixel; one row; crossing the clip
    // rectangles and the image's edges; empty; drawn one over another as the flash columns are.
    const std::vector<R> rectangles {
        { 2.0f, 3.0f, 40.0f, 20.0f },   { 2.3f, 3.7f, 40.45f, 20.2f }, { 10.2f, 0.5f, 0.6f, 30.0f },
        { 10.9f, 0.5f, 0.3f, 30.0f },   { 12.0f, 2.25f, 1.0f, 25.5f }, { 5.5f, 4.2f, 60.3f, 0.5f },
        { 5.5f, 4.7f, 60.3f, 0.6f },    { 5.5f, 4.7f, 60.3f, 1.5f },   { -3.4f, -2.6f, 100.0f, 50.0f },
        { 80.6f, 20.1f, 30.0f, 30.0f }, { 30.0f, 10.0f, 0.0f, 5.0f },  { 17.125f, 1.0f, 7.9f, 35.2f },
        { 33.0f, 1.0f, 7.9f, 35.2f },   { 35.5f, 1.0f, 3.3f, 35.2f },
    };
    const std::vector<juce::Colour> colours {
        juce::Colours::white.withAlpha(0.0f),
        juce::Colours::white.withAlpha(static_cast<uint8_t>(1)),
        juce::Colours::white.withAlpha(0.72f),
        juce::Colours::mediumvioletred.withAlpha(0.5f),
        juce::Colours::orange.withAlpha(static_cast<uint8_t>(254)),
        juce::Colours::cadetblue,
    };
    for (const auto format : { juce::Image::ARGB, juce::Image::RGB })
        for (const auto& target : targets())
            for (const auto& colour : colours)
            {
                auto reference = background(format, 91, 37);
                auto fast = reference.createCopy();
                target.draw(reference,
                            [&](juce::Graphics& g)
                            {
                                g.setColour(colour);
                                for (const auto& r : rectangles)
                                    g.fillRect(r);
                            });
                target.draw(fast,
                            [&](juce::Graphics& g)
                            {
                                g.setColour(colour);
                                for (const auto& r : rectangles)
                                    tessmar::gui::fill_rect(g, r);
                            });
                EXPECT_EQ(differing_bytes(reference, fast), 0) << (format == juce::Image::ARGB ? "ARGB " : "RGB ")
                                                               << target.name << ", " << colour.toDisplayString(true);
            }
}

TEST(SolidFills, FillRectListEqualsJucesGradientFill)
{
    // Whole-pixel sides; tops and bottoms on every kind of row fraction, one row or many, some
    // reaching outside the image: a preview tile's curve fill and more.
    juce::RectangleList<float> columns;
    const float tops[] = { 2.0f, 2.25f, 2.5f, 3.999f, 7.1f, 7.9f, 12.5f, 13.0f, 20.2f, -4.3f, 34.5f };
    for (int c = 0; c < 11; ++c)
        columns.addWithoutMerging({ static_cast<float>(2 + c), tops[c], 1.0f, 31.5f - tops[c] });
    columns.addWithoutMerging({ 14.0f, 8.0f, 9.0f, 23.5f });
    columns.addWithoutMerging({ 24.0f, 10.3f, 3.0f, 0.4f });
    columns.addWithoutMerging({ 30.0f, 5.6f, 70.0f, 30.0f });
    const juce::ColourGradient gradients[] = {
        { juce::Colour(0x75d3d3d3), 0.0f, 0.0f, juce::Colour(0xb2d3d3d3), 0.0f, 53.0f, false },
        { juce::Colour(0xffff0000), 0.0f, 4.0f, juce::Colour(0xff00ff40), 0.0f, 30.0f, false },
        { juce::Colour(0x20ffffff), 0.0f, 0.0f, juce::Colour(0xe0000000), 0.0f, 11.0f, false },
        { juce::Colour(0x80ff8000), 0.0f, 0.0f, juce::Colour(0xff0080ff), 40.0f, 30.0f, false }, // slanted
    };
    for (const auto format : { juce::Image::ARGB, juce::Image::RGB })
        for (const auto& target : targets())
            for (size_t k = 0; k < std::size(gradients); ++k)
            {
                const auto& gradient = gradients[k];
                auto reference = background(format, 91, 37);
                auto fast = reference.createCopy();
                target.draw(reference,
                            [&](juce::Graphics& g)
                            {
                                g.setGradientFill(gradient);
                                g.fillRectList(columns);
                            });
                bool taken = false;
                target.draw(fast,
                            [&](juce::Graphics& g)
                            {
                                taken = tessmar::gui::fill_rect_list(g, columns, gradient);
                                if (!taken)
                                {
                                    g.setGradientFill(gradient);
                                    g.fillRectList(columns);
                                }
                            });
                const bool plain = std::string(target.name) == "image" || std::string(target.name) == "window";
                EXPECT_EQ(taken, plain) << target.name;
                EXPECT_EQ(differing_bytes(reference, fast), 0)
                    << (format == juce::Image::ARGB ? "ARGB " : "RGB ") << target.name << ", gradient " << k;
            }
    // A side between pixels is left to the renderer.
    juce::Image image(juce::Image::ARGB, 20, 20, true);
    juce::Graphics g(image);
    juce::RectangleList<float> half;
    half.addWithoutMerging({ 1.5f, 1.0f, 3.0f, 4.0f });
    half.addWithoutMerging({ 6.0f, 1.0f, 3.0f, 4.0f });
    EXPECT_FALSE(tessmar::gui::fill_rect_list(g, half, gradients[0]));
    EXPECT_EQ(image.getPixelAt(7, 2), juce::Colour(0x00000000));
}
