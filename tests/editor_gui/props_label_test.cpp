// The tool panel's label strip: its fades on a hand clock and its picture painted into images.
#include "gui/gui_clock.h"
#include "shape_editor/KALP_SG_EDITOR_TOOLS_LABEL.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

using tessmar::gui::ManualGuiClock;

void tick(KALP_SG_EDITOR_TOOLS_LABEL& strip, ManualGuiClock& clock, uint32_t ms)
{
    clock.advance(ms);
    strip.timerCallback();
}

std::unique_ptr<KALP_SG_EDITOR_TOOLS_LABEL> shown_strip()
{
    auto strip = std::make_unique<KALP_SG_EDITOR_TOOLS_LABEL>();
    strip->setVisible(true);
    strip->setSize(120, 20);
    return strip;
}

juce::Image paint(KALP_SG_EDITOR_TOOLS_LABEL& strip, int w, int h)
{
    strip.setSize(w, h);
    juce::Image image(juce::Image::ARGB, std::max(w, 1), std::max(h, 1), true);
    juce::Graphics g(image);
    strip.paint(g);
    return image;
}

TEST(PropsLabel, FadesInOverAFifthAndOutOverAThirdOfASecond)
{
    ManualGuiClock clock;
    auto strip = shown_strip();
    EXPECT_EQ(strip->visibility, 0.0f);
    EXPECT_EQ(strip->fade_in, 0);
    EXPECT_TRUE(strip->text.isEmpty());
    EXPECT_TRUE(strip->isTimerRunning());
    EXPECT_EQ(strip->getTimerInterval(), 30);
    EXPECT_EQ(strip->last_tick, clock.now());

    // Nothing to fade: the strip stays at 0.
    tick(*strip, clock, 30);
    EXPECT_EQ(strip->visibility, 0.0f);

    strip->fade_in = 1;
    tick(*strip, clock, 100);
    EXPECT_NEAR(strip->visibility, 0.5f, 1e-6f);
    tick(*strip, clock, 90);
    EXPECT_LT(strip->visibility, 1.0f);
    tick(*strip, clock, 30);
    EXPECT_EQ(strip->visibility, 1.0f);
    tick(*strip, clock, 30);
    EXPECT_EQ(strip->visibility, 1.0f);

    // Out at 3 per second, 30 ms steps: 12 steps (0.36 s) end at -0.08, then it rests.
    strip->fade_in = 0;
    int steps = 0;
    while (strip->visibility > 0.0f && steps < 100)
    {
        tick(*strip, clock, 30);
        ++steps;
    }
    EXPECT_EQ(steps, 12);
    EXPECT_NEAR(strip->visibility, -0.08f, 1e-4f);
    const float rest = strip->visibility;
    tick(*strip, clock, 30);
    EXPECT_EQ(strip->visibility, rest);

    // Fading in again clamps at 0 first.
    strip->fade_in = 1;
    tick(*strip, clock, 5);
    EXPECT_EQ(strip->visibility, 0.0f);
    tick(*strip, clock, 20);
    EXPECT_NEAR(strip->visibility, 0.1f, 1e-6f);
}

TEST(PropsLabel, HiddenOrDisabledKeepsItsFadeAndFollowsTheClock)
{
    ManualGuiClock clock;
    juce::Component parent;
    auto strip = shown_strip();
    parent.addAndMakeVisible(*strip);
    strip->fade_in = 1;
    tick(*strip, clock, 60);
    const float start = strip->visibility;
    ASSERT_NEAR(start, 0.3f, 1e-6f);

    struct Case
    {
        const char* name;
        std::function<void(bool)> block;
    };
    const Case cases[] = {
        { "hidden", [&](bool on) { strip->setVisible(!on); } },
        { "disabled", [&](bool on) { strip->setEnabled(!on); } },
        { "parent disabled", [&](bool on) { parent.setEnabled(!on); } },
    };
    for (const auto& c : cases)
    {
        for (const uint8_t target : { uint8_t { 1 }, uint8_t { 0 } })
        {
            strip->fade_in = target;
            c.block(true);
            tick(*strip, clock, 500);
            EXPECT_EQ(strip->visibility, start) << c.name;
            EXPECT_EQ(strip->last_tick, clock.now()) << c.name;
            c.block(false);
            // Back on: one short step, not the time it was blocked.
            strip->fade_in = 1;
            tick(*strip, clock, 20);
            EXPECT_NEAR(strip->visibility, start + 0.1f, 1e-6f) << c.name;
            strip->visibility = start;
        }
    }
}

TEST(PropsLabel, PaintsTintHatchingOverTheCaptionAndOutlines)
{
    ManualGuiClock clock;
    auto strip = shown_strip();
    strip->text = "MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM";

    // The hatching colour laid over the tint, as JUCE blends them.
    juce::Image reference(juce::Image::ARGB, 1, 1, true);
    {
        juce::Graphics g(reference);
        g.fillAll(juce::Colour(0x26ff0000u));
        g.fillAll(juce::Colour(0x0fff0000u));
    }
    const auto hatched = reference.getPixelAt(0, 0).getARGB();
    ASSERT_NE(hatched, 0x26ff0000u);

    // No caption: tint on odd columns, tint and hatching on even ones in rows 2 .. h-5, black rims.
    const auto plain = paint(*strip, 40, 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x)
        {
            const bool rim = x < 3 || y < 3 || x >= 37 || y >= 17;
            if (rim)
                continue;
            const bool line = x % 2 == 0 && y >= 2 && y < 16;
            ASSERT_EQ(plain.getPixelAt(x, y).getARGB(), line ? hatched : 0x26ff0000u) << x << "," << y;
        }
    EXPECT_EQ(plain.getPixelAt(0, 10).getARGB(), 0xff000000u);
    EXPECT_EQ(plain.getPixelAt(20, 19).getARGB(), 0xff000000u);

    // The caption shows once the fade is above 0, and the hatching tints it on even columns only.
    struct Fade
    {
        float visibility;
        bool drawn;
    };
    for (const auto& f : { Fade { 0.0f, false }, Fade { -0.08f, false }, Fade { 1.0f, true }, Fade { 4.0f, true } })
    {
        strip->visibility = f.visibility;
        const auto image = paint(*strip, 240, 40);
        int brightest_even = 0;
        int brightest_odd = 0;
        for (int y = 3; y < 36; ++y)
            for (int x = 3; x < 237; ++x)
            {
                int& brightest = x % 2 == 0 ? brightest_even : brightest_odd;
                brightest = std::max(brightest, static_cast<int>(image.getPixelAt(x, y).getGreen()));
            }
        if (f.drawn)
        {
            EXPECT_EQ(brightest_odd, 255) << f.visibility;
            EXPECT_GT(brightest_even, 200) << f.visibility;
            EXPECT_LT(brightest_even, 250) << f.visibility;
        }
        else
        {
            EXPECT_EQ(brightest_odd, 0) << f.visibility;
            EXPECT_EQ(brightest_even, 0) << f.visibility;
        }
    }

    // Heights of 6 and below draw no hatching; 7 draws one row of it.
    for (const int h : { 6, 7 })
    {
        strip->visibility = 0.0f;
        const auto image = paint(*strip, 40, h);
        EXPECT_EQ(image.getPixelAt(20, 2).getARGB() != image.getPixelAt(21, 2).getARGB(), h == 7) << h;
    }

    // Sizes 0 and 1 paint without trouble.
    strip->visibility = 1.0f;
    for (const auto& [w, h] : { std::pair { 0, 20 }, std::pair { 20, 0 }, std::pair { 1, 1 } })
    {
        const auto image = paint(*strip, w, h);
        EXPECT_EQ(image.getPixelAt(0, 0).getAlpha() != 0, w > 0 && h > 0) << w << "x" << h;
    }
}

} // namespace
