// The shared fills by what they put on the target: colours laid over every pixel in turn, rectangles
// covering pixels by area, columns taking the gradient's colour at their rows; pixels outside the
// clip or the filled areas never change. Checked against blends computed here, for ARGB and RGB
// targets drawn like an image and like a window (origin and a list of clip rectangles).
#include "gui/solid_fills.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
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
    for (int x = 0; x < w; ++x)
    {
        image.setPixelAt(x, 0, juce::Colours::white);
        image.setPixelAt(x, 1, juce::Colours::black);
        image.setPixelAt(x, 2, juce::Colours::transparentBlack);
    }
    return image;
}

// A pixel premultiplied, in 0..1 per channel: what a blend works on.
struct Premultiplied
{
    float a, r, g, b;
};

Premultiplied premultiplied(juce::Colour c)
{
    const float a = c.getFloatAlpha();
    return { a, c.getFloatRed() * a, c.getFloatGreen() * a, c.getFloatBlue() * a };
}

// `top` over `under` with the top's alpha scaled by `coverage`.
Premultiplied over(Premultiplied under, juce::Colour top, float coverage = 1.0f)
{
    const auto t = premultiplied(top);
    const float k = coverage;
    const float keep = 1.0f - t.a * k;
    return { t.a * k + under.a * keep, t.r * k + under.r * keep, t.g * k + under.g * keep, t.b * k + under.b * keep };
}

// The largest difference of a channel, in steps of 1/255.
float steps_apart(Premultiplied p, Premultiplied q)
{
    return 255.0f * std::max({ std::abs(p.a - q.a), std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b) });
}

// How the Graphics reaches the image, and which image pixels it may touch.
struct Target
{
    const char* name;
    std::function<void(juce::Image&, const std::function<void(juce::Graphics&)>&)> draw;
    juce::RectangleList<int> clip; // in image pixels
    juce::Point<int> origin;       // of user coordinates, in image pixels
};

std::vector<Target> targets(int w, int h)
{
    // A component at (9, 4) in a window at (-2, -5) whose repaint covers three rectangles of the image.
    juce::RectangleList<int> window_clip;
    window_clip.add({ 0, 0, 40, 11 });
    window_clip.add({ 13, 14, 51, 9 });
    window_clip.add({ 70, 3, 17, 30 });
    return {
        { "image",
          [](juce::Image& image, const auto& paint)
          {
              juce::Graphics g(image);
              paint(g);
          },
          juce::RectangleList<int>({ 0, 0, w, h }),
          { 0, 0 } },
        { "window",
          [window_clip](juce::Image& image, const auto& paint)
          {
              juce::LowLevelGraphicsSoftwareRenderer context(image, { -2, -5 }, window_clip);
              juce::Graphics g(context);
              g.setOrigin({ 9, 4 });
              paint(g);
          },
          window_clip,
          { 7, -1 } },
    };
}

const char* format_name(juce::Image::PixelFormat format)
{
    return format == juce::Image::ARGB ? "ARGB" : "RGB";
}

} // namespace

TEST(SolidFills, FillAllLaysEachColourOverEveryPixelOfTheClip)
{
    const auto violet = juce::Colours::mediumvioletred;
    const auto green = juce::Colours::lightgreen.interpolatedWith(juce::Colours::white, 0.7f);
    const std::vector<std::vector<juce::Colour>> cases {
        { green.withAlpha(0.0f) },
        { violet.withAlpha(0.5f) },
        { juce::Colours::black.withAlpha(1.0f) },
        { green.withAlpha(0.44f), violet.withAlpha(0.17f) },
        { violet.withAlpha(1.0f), green.withAlpha(0.5f), juce::Colours::black.withAlpha(0.3f) },
        { green.withAlpha(0.1f), violet.withAlpha(0.2f), juce::Colours::orange.withAlpha(0.3f),
          juce::Colours::black.withAlpha(0.9f), juce::Colours::white.withAlpha(0.0f) },
    };
    const int w = 91, h = 37;
    for (const auto format : { juce::Image::ARGB, juce::Image::RGB })
        for (const auto& target : targets(w, h))
            for (size_t c = 0; c < cases.size(); ++c)
            {
                const auto before = background(format, w, h);
                auto image = before.createCopy();
                target.draw(image, [&](juce::Graphics& g) { tessmar::gui::fill_all(g, cases[c]); });
                int wrong = 0;
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                    {
                        auto expected = premultiplied(before.getPixelAt(x, y));
                        if (target.clip.containsPoint({ x, y }))
                            for (const auto& colour : cases[c])
                                expected = over(expected, colour);
                        // Each blend works in bytes and may round by two steps.
                        wrong += steps_apart(premultiplied(image.getPixelAt(x, y)), expected) >
                                 2.01f * static_cast<float>(cases[c].size()) + 1.0f;
                    }
                EXPECT_EQ(wrong, 0) << format_name(format) << " " << target.name << ", case " << c;
            }
}

TEST(SolidFills, FillRectCoversPixelsByArea)
{
    struct Case
    {
        juce::Rectangle<float> area; // in user coordinates
        float edge_coverage;         // of the pixels on its left and right sides
    };
    // Whole pixels, half pixels on both sides, a sliver of a quarter pixel.
    const Case cases[] = {
        { { 2.0f, 3.0f, 40.0f, 20.0f }, 1.0f },
        { { 2.5f, 3.0f, 40.0f, 20.0f }, 0.5f },
        { { 10.25f, 3.0f, 0.25f, 20.0f }, 0.25f },
    };
    const int w = 91, h = 37;
    const auto colour = juce::Colours::cadetblue.withAlpha(0.8f);
    for (const auto format : { juce::Image::ARGB, juce::Image::RGB })
        for (const auto& target : targets(w, h))
            for (const auto& c : cases)
            {
                const auto before = background(format, w, h);
                auto image = before.createCopy();
                target.draw(image,
                            [&](juce::Graphics& g)
                            {
                                g.setColour(colour);
                                tessmar::gui::fill_rect(g, c.area);
                            });
                const auto device = c.area + target.origin.toFloat();
                int wrong = 0;
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                    {
                        const juce::Rectangle<float> pixel(static_cast<float>(x), static_cast<float>(y), 1.0f, 1.0f);
                        const auto part = pixel.getIntersection(device);
                        const float coverage =
                            target.clip.containsPoint({ x, y }) ? part.getWidth() * part.getHeight() : 0.0f;
                        const auto expected = over(premultiplied(before.getPixelAt(x, y)), colour, coverage);
                        wrong += steps_apart(premultiplied(image.getPixelAt(x, y)), expected) > 3.01f;
                    }
                EXPECT_EQ(wrong, 0) << format_name(format) << " " << target.name << ", coverage " << c.edge_coverage;
            }
}

TEST(SolidFills, RectangleListTakesTheGradientAtEachRowAndTheClipBoundsAreInUserUnits)
{
    const int w = 91, h = 37;
    juce::RectangleList<float> columns;
    for (int c = 0; c < 10; ++c)
        columns.addWithoutMerging({ static_cast<float>(2 + 3 * c), 4.0f + static_cast<float>(c), 2.0f, 20.0f });
    const juce::ColourGradient gradient(juce::Colour(0xffff0000), 0.0f, 4.0f, juce::Colour(0xff00ff40), 0.0f, 30.0f,
                                        false);
    for (const auto format : { juce::Image::ARGB, juce::Image::RGB })
        for (const auto& target : targets(w, h))
        {
            const auto before = background(format, w, h);
            auto image = before.createCopy();
            std::optional<juce::Rectangle<int>> bounds;
            target.draw(image,
                        [&](juce::Graphics& g)
                        {
                            bounds = tessmar::gui::plain_clip_bounds(g);
                            tessmar::gui::fill_rect_list(g, columns, gradient);
                        });
            ASSERT_TRUE(bounds.has_value()) << target.name;
            EXPECT_EQ(*bounds, target.clip.getBounds().getIntersection({ 0, 0, w, h }) - target.origin) << target.name;
            int wrong = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                {
                    const auto user = juce::Point<int>(x, y) - target.origin;
                    const bool inside =
                        target.clip.containsPoint({ x, y }) &&
                        columns.containsPoint(juce::Point<float>(user.toFloat()) + juce::Point(0.5f, 0.5f));
                    const auto colour = gradient.getColourAtPosition(
                        std::clamp((static_cast<double>(user.y) + 0.5 - 4.0) / 26.0, 0.0, 1.0));
                    const auto expected = inside ? premultiplied(colour) : premultiplied(before.getPixelAt(x, y));
                    // The renderer's gradient table steps by a few levels per row.
                    wrong += steps_apart(premultiplied(image.getPixelAt(x, y)), expected) > 6.0f;
                }
            EXPECT_EQ(wrong, 0) << format_name(format) << " " << target.name;
        }

    // A scaled context has no plain clip.
    juce::Image image(juce::Image::ARGB, 20, 20, true);
    juce::Graphics g(image);
    g.addTransform(juce::AffineTransform::scale(1.5f));
    EXPECT_FALSE(tessmar::gui::plain_clip_bounds(g).has_value());
}
