// The level meters on the GUI clock: the bars' rise and fall, the red after a clip, the held values,
// the scale, the bypass text, the ids they post, and repaints dropped only when nothing would change.
#include "../editor_gui/plain_context.h"
#include "gui/gui_clock.h"
#include "presets/KALP_VUMETER.h"
#include "recording_parent.h"
#include "repaint_counter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace
{

using tessmar::gui::ManualGuiClock;

struct Meter : testing::Test
{
    // Ticks of 30 ms until `ms` have passed.
    void run(int ms)
    {
        for (int t = 0; t < ms; t += 30)
            tick();
    }
    void tick()
    {
        clock.advance(30);
        meter.timerCallback();
    }
    juce::Image paint(int w, int h)
    {
        meter.setSize(w, h);
        juce::Image image(juce::Image::ARGB, w, h, true);
        juce::Graphics g(image);
        meter.paint(g);
        return image;
    }

    ManualGuiClock clock;
    KALP_VUMETER meter { KALP_VUMETER::kind_in };
};

TEST_F(Meter, AClipLightsTheBarRedAtOnceAndOnlyGreaterPeaksCount)
{
    meter.report(1.2f, -0.5f);
    EXPECT_EQ(meter.input_peak[0], 1.0f);
    EXPECT_EQ(meter.input_peak[1], 0.0f);
    tick();
    EXPECT_NEAR(meter.level[0], 0.994f, 1e-6f);
    EXPECT_EQ(meter.clip[0], 1.0f);
    EXPECT_EQ(meter.level[1], 0.0f);
    EXPECT_EQ(meter.clip[1], 0.0f);

    // Red at 0xcc over black where the top bar is, nothing below.
    const auto image = paint(200, 40);
    const auto red = image.getPixelAt(100, 10);
    EXPECT_NEAR(red.getRed(), 0xcc, 1);
    EXPECT_EQ(red.getGreen() + red.getBlue(), 0);
    EXPECT_EQ(image.getPixelAt(100, 30), juce::Colours::black);

    // Smaller peaks, NaN and infinities change nothing or stay within 0..1.
    const float before = meter.input_peak[0];
    meter.report(0.5f, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(meter.input_peak[0], before);
    EXPECT_EQ(meter.input_peak[1], 0.0f);
    meter.report(-std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity());
    EXPECT_EQ(meter.input_peak[0], before);
    EXPECT_EQ(meter.input_peak[1], 1.0f);
}

TEST_F(Meter, AfterSilenceTheBarEmptiesInFiveSecondsAndTheRedFadesInTwo)
{
    meter.report(1.0f, 1.0f);
    tick();
    int below_ms = -1; // when the level last fell to 0.99 or below
    int empty_ms = -1;
    int red_gone_ms = -1;
    for (int t = 30; t <= 7000; t += 30)
    {
        tick();
        if (below_ms < 0 && meter.level[0] <= 0.99f)
            below_ms = t;
        if (empty_ms < 0 && meter.level[0] == 0.0f)
            empty_ms = t;
        if (red_gone_ms < 0 && meter.clip[0] == 0.0f)
            red_gone_ms = t;
        EXPECT_TRUE(std::isfinite(meter.level[0]) && meter.level[0] >= 0.0f && meter.level[0] <= 1.0f);
    }
    EXPECT_NEAR(empty_ms, 5000, 100);
    EXPECT_NEAR(red_gone_ms - below_ms, 2000, 60);
    EXPECT_EQ(meter.level[1], 0.0f);
}

TEST_F(Meter, HeldValuesStartAtMinusInfinityAndHoldForAboutASecondsTwoThirds)
{
    EXPECT_EQ(meter.held_db[0], -180.0f);
    EXPECT_EQ(KALP_VUMETER::held_text(meter.held_db[0]), "-inf.");
    tick();
    EXPECT_EQ(meter.held_db[0], -200.0f);
    EXPECT_EQ(KALP_VUMETER::held_text(meter.held_db[0]), "-inf.");

    const struct
    {
        float db;
        const char* text;
    } texts[] = { { -60.0f, "-inf." }, { -59.96f, "-60.0 dB" }, { -3.21f, "-3.2 dB" }, { 0.0f, "0.0 dB" } };
    for (const auto& c : texts)
        EXPECT_EQ(KALP_VUMETER::held_text(c.db), c.text) << c.db;

    meter.report(0.5f, 0.0f);
    tick();
    const float held = meter.held_db[0];
    EXPECT_NEAR(held, 20.0f * std::log10(0.494f), 0.01f);
    run(570); // 0.6 s after the peak
    EXPECT_EQ(meter.held_db[0], held);
    run(60);
    EXPECT_LT(meter.held_db[0], held - 1.0f);
    EXPECT_NEAR(meter.held_db[0], 20.0f * std::log10(meter.level[0]), 0.01f);
}

// Runs of lit pixels in one row between the meter's left edge and the frame's right edge: the scale's
// lines.
int lines_in_row(const juce::Image& image, int y)
{
    int n = 0;
    bool lit = false;
    for (int x = 1; x < image.getWidth() - 1; ++x)
    {
        const bool on = image.getPixelAt(x, y) != juce::Colours::black;
        n += on && !lit ? 1 : 0;
        lit = on;
    }
    return n;
}

TEST_F(Meter, TheScaleShowsOnlyOnAWideMeterWhileHovered)
{
    EXPECT_EQ(KALP_VUMETER::scale_ticks(150).back(), 150);
    juce::StringArray texts;
    for (const auto& label : KALP_VUMETER::scale_labels(150, 50))
        texts.add(label.text);
    EXPECT_EQ(texts, (juce::StringArray { "-24dB", "-15dB", "-12dB", "-9dB", "-6dB", "-3dB" }));
    // Each label sits just right of the tick before the one it names: -3dB after the -3 dB tick.
    const auto ticks = KALP_VUMETER::scale_ticks(150);
    EXPECT_EQ(KALP_VUMETER::scale_labels(150, 50).back().area,
              juce::Rectangle<int>(ticks[ticks.size() - 2] + 2, 0, 62, 15));

    meter.is_selected = true;
    run(600);
    ASSERT_EQ(meter.hover, 1.0f);
    // Row 25 lies between the held values and below the labels; a line on every tick but the last
    // (the line at x = 0 lies on the edge).
    EXPECT_EQ(lines_in_row(paint(150, 50), 25), static_cast<int>(ticks.size()) - 1);
    EXPECT_EQ(lines_in_row(paint(100, 50), 25), 0);

    // Not hovered: only the background, the bars and the frame.
    meter.is_selected = false;
    run(600);
    ASSERT_EQ(meter.hover, 0.0f);
    const auto plain = paint(150, 50);
    EXPECT_EQ(lines_in_row(plain, 25), 0);
    EXPECT_EQ(plain.getPixelAt(149, 25), juce::Colour(0xff303030u));
    EXPECT_EQ(plain.getPixelAt(140, 5), juce::Colours::black) << "no held value";
}

TEST_F(Meter, BypassTextWhileTheHostIsStopped)
{
    const auto running = paint(150, 30);
    meter.set_host_stopped(true);
    const auto stopped = paint(150, 30);
    int text = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 149; ++x)
            text += stopped.getPixelAt(x, y) != running.getPixelAt(x, y) ? 1 : 0;
    EXPECT_GT(text, 100);
    meter.set_host_stopped(false);
    for (int x = 0; x < 149; ++x)
        ASSERT_EQ(paint(150, 30).getPixelAt(x, 15), running.getPixelAt(x, 15));
}

TEST_F(Meter, SizesBelowOnePixelDrawNothing)
{
    meter.setSize(0, 20);
    juce::Image image(juce::Image::ARGB, 4, 4, true);
    juce::Graphics g(image);
    meter.paint(g);
    EXPECT_EQ(image.getPixelAt(1, 1), juce::Colour(0u));
}

TEST_F(Meter, MouseActionsPostTheirIdsToTheParent)
{
    for (const int kind : { KALP_VUMETER::kind_in, KALP_VUMETER::kind_out })
    {
        tessmar_test::RecordingParent parent;
        KALP_VUMETER m(kind);
        const auto event = tessmar_test::mouse_at(m);
        m.mouseDown(event); // no parent: nothing
        parent.addAndMakeVisible(m);
        m.mouseEnter(event);
        EXPECT_TRUE(m.mouse_over);
        m.mouseDown(event);
        m.mouseExit(event);
        EXPECT_FALSE(m.mouse_over);
        tessmar_test::deliver_posts();
        const std::vector<int> want = kind == KALP_VUMETER::kind_in ? std::vector<int> { 5167, 5267, 5134 }
                                                                    : std::vector<int> { 5168, 5268, 5134 };
        EXPECT_EQ(parent.take(), want) << kind;
        parent.removeChildComponent(&m);
    }
}

// The bytes of two images of one size, row by row.
bool same_bytes(const juce::Image& a, const juce::Image& b)
{
    const juce::Image::BitmapData da(a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db(b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        if (std::memcmp(da.getLinePointer(y), db.getLinePointer(y),
                        static_cast<size_t>(a.getWidth() * da.pixelStride)) != 0)
            return false;
    return true;
}

// The frame, drawn with plain fills where nothing scales, sets the bytes the rectangle stroke sets in
// a meter painted as JUCE paints a child: over see-through and opaque backgrounds, inside clips that
// cut it anywhere, at every size down to one pixel; scaled, it is the stroke.
TEST(MeterFrame, SetsTheBytesOfTheRectangleStroke)
{
    juce::Random random(54);
    for (const float scale : { 1.0f, 1.25f, 2.0f })
        for (const int w : { 1, 2, 3, 7, 150, 490 })
            for (const int h : { 1, 2, 3, 24, 50 })
                for (int variant = 0; variant < 4; ++variant)
                {
                    const int iw = static_cast<int>(std::ceil(static_cast<float>(w + 6) * scale));
                    const int ih = static_cast<int>(std::ceil(static_cast<float>(h + 6) * scale));
                    juce::Image background(juce::Image::ARGB, iw, ih, true);
                    for (int y = 0; y < ih; ++y)
                        for (int x = 0; x < iw; ++x)
                        {
                            const auto argb = static_cast<juce::uint32>(random.nextInt());
                            background.setPixelAt(x, y, juce::Colour(variant % 2 == 0 ? argb | 0xff000000u : argb));
                        }
                    // A clip that cuts through the frame (the whole image in the first variant).
                    const juce::Rectangle<int> clip =
                        variant == 0 ? background.getBounds()
                                     : juce::Rectangle<int>(random.nextInt(iw), random.nextInt(ih),
                                                            1 + random.nextInt(iw), 1 + random.nextInt(ih));
                    auto draw = [&](bool plain)
                    {
                        juce::Image image = background.createCopy();
                        juce::Graphics g(image);
                        g.reduceClipRegion(clip);
                        if (scale != 1.0f)
                            g.addTransform(juce::AffineTransform::scale(scale));
                        // Placed in its parent, and clipped to its bounds as JUCE clips every child.
                        g.setOrigin(3, 2);
                        g.reduceClipRegion(0, 0, w, h);
                        if (plain)
                        {
                            g.setColour(juce::Colour(0xff303030u));
                            g.drawRect(juce::Rectangle<float>(-2.0f, -1.0f, static_cast<float>(w) + 2.0f,
                                                              static_cast<float>(h) + 1.0f),
                                       1.0f);
                        }
                        else
                        {
                            KALP_VUMETER::draw_frame(g, w, h);
                        }
                        return image;
                    };
                    const juce::Image fast = draw(false);
                    ASSERT_TRUE(same_bytes(fast, draw(true)))
                        << w << "x" << h << " scale " << scale << " variant " << variant;
                    // Unclipped, the frame shows.
                    if (variant == 0)
                    {
                        EXPECT_FALSE(same_bytes(fast, background)) << w << "x" << h << " scale " << scale;
                    }
                }
}

// A meter at rest sets its pixels through the software renderer's clip fills: the bytes equal those
// its plain Graphics calls give (through a context that only hands calls on), for bars from empty to
// full in calm, fading and red colours, at sizes down to one pixel, placed anywhere in its parent over
// see-through and opaque backgrounds, in clips of one rectangle, of several, and of a bar's end
// columns; scaled (the fills' own path is left) and with held values or bypass text the same.
TEST(MeterAtRest, SetsTheBytesOfItsPlainPaint)
{
    struct Row
    {
        int w, h;
        float level0, level1, clip0, clip1, hover;
        bool stopped;
    };
    const Row rows[] = {
        { 163, 28, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, false },    { 163, 28, 0.5f, 0.31f, 0.0f, 0.0f, 0.0f, false },
        { 163, 28, 1.0f, 0.999f, 1.0f, 1.0f, 0.0f, false },  { 163, 28, 0.02f, 0.7f, 0.35f, 0.0f, 0.0f, false },
        { 97, 14, 0.123f, 0.877f, 0.0f, 0.6f, 0.0f, false }, { 60, 30, 0.004f, 0.996f, 0.0f, 0.0f, 0.0f, false },
        { 240, 17, 0.66f, 0.33f, 0.1f, 0.9f, 0.0f, false },  { 7, 3, 0.5f, 0.5f, 0.0f, 0.0f, 0.0f, false },
        { 2, 2, 1.0f, 0.5f, 0.0f, 0.0f, 0.0f, false },       { 1, 1, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, false },
        { 163, 28, 0.5f, 0.4f, 0.0f, 0.0f, 0.6f, false },    { 163, 28, 0.5f, 0.4f, 0.0f, 0.0f, 0.0f, true },
    };
    juce::Random random(61);
    for (const auto& row : rows)
        for (const float scale : { 1.0f, 1.5f })
            for (int variant = 0; variant < 12; ++variant)
            {
                KALP_VUMETER meter { KALP_VUMETER::kind_in };
                meter.setSize(row.w, row.h);
                meter.level[0] = row.level0;
                meter.level[1] = row.level1;
                meter.clip[0] = row.clip0;
                meter.clip[1] = row.clip1;
                meter.hover = row.hover;
                meter.host_stopped = row.stopped;
                if (variant >= 8) // random levels
                    for (float& l : meter.level)
                        l = random.nextFloat();
                const int iw = static_cast<int>(std::ceil(static_cast<float>(row.w + 9) * scale));
                const int ih = static_cast<int>(std::ceil(static_cast<float>(row.h + 7) * scale));
                juce::Image background(juce::Image::ARGB, iw, ih, true);
                for (int y = 0; y < ih; ++y)
                    for (int x = 0; x < iw; ++x)
                    {
                        const auto argb = static_cast<juce::uint32>(random.nextInt());
                        background.setPixelAt(x, y, juce::Colour(variant % 2 == 0 ? argb | 0xff000000u : argb));
                    }
                // The whole image; one rectangle cutting anywhere; two apart; the columns around the
                // In bar's end, as a tick repaints them.
                juce::RectangleList<int> clip(background.getBounds());
                const int end = 5 + static_cast<int>(std::floor(0.7f + std::max(row.w - 1.4f, 0.0f) * meter.level[0]));
                if (variant % 4 == 1)
                    clip = juce::Rectangle<int>(random.nextInt(iw), random.nextInt(ih), 1 + random.nextInt(iw),
                                                1 + random.nextInt(ih));
                else if (variant % 4 == 2)
                {
                    clip = juce::Rectangle<int>(0, 0, 1 + random.nextInt(iw), 1 + random.nextInt(ih / 2 + 1));
                    clip.add(juce::Rectangle<int>(random.nextInt(iw), ih / 2 + 1, 1 + random.nextInt(iw), ih));
                }
                else if (variant % 4 == 3)
                    clip = juce::Rectangle<int>(end - 3, 0, 6, ih);
                auto draw = [&](bool plain)
                {
                    juce::Image image = background.createCopy();
                    std::unique_ptr<juce::LowLevelGraphicsContext> context;
                    if (plain)
                        context = std::make_unique<tessmar_test::PlainContext>(image);
                    else
                        context = std::make_unique<juce::LowLevelGraphicsSoftwareRenderer>(image);
                    juce::Graphics g(*context);
                    g.reduceClipRegion(clip);
                    if (scale != 1.0f)
                        g.addTransform(juce::AffineTransform::scale(scale));
                    // Placed in its parent and clipped to its bounds, as JUCE paints a child.
                    g.setOrigin(5, 3);
                    g.reduceClipRegion(0, 0, row.w, row.h);
                    meter.paint(g);
                    return image;
                };
                const juce::Image fast = draw(false);
                ASSERT_TRUE(same_bytes(fast, draw(true)))
                    << row.w << "x" << row.h << " levels " << meter.level[0] << ", " << meter.level[1] << " clip "
                    << row.clip0 << ", " << row.clip1 << " hover " << row.hover << " scale " << scale << " variant "
                    << variant;
                if (variant == 0)
                {
                    EXPECT_FALSE(same_bytes(fast, background)) << row.w << "x" << row.h;
                }
            }
}

bool same_pixels(const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                return false;
    return true;
}

// A meter that skips repaints, and repaints only the pixels that change, shows at every tick the
// picture of one that repaints whole at every tick; it asks for nothing once everything rests.
TEST_F(Meter, DroppedRepaintsWouldHaveDrawnTheSamePixels)
{
    struct Side
    {
        explicit Side(bool skip)
            : skipping(skip)
        {
            m.setSize(150, 50);
            m.setVisible(true);                  // hidden components ask for no repaint
            m.setCachedComponentImage(repaints); // owned by the meter
            repaints->count = 0;
            image = juce::Image(juce::Image::ARGB, 150, 50, true);
            paint(m.getLocalBounds());
        }
        // Paints over the kept picture inside `area` only, as the window does.
        void paint(const juce::RectangleList<int>& area)
        {
            KALP_VUMETER::set_unchanged_frame_skipping(skipping);
            juce::Graphics g(image);
            g.reduceClipRegion(area);
            m.paint(g);
            painted = repaints->count;
            repaints->areas.clear();
        }
        // Paints as the window would after requests.
        void serve()
        {
            if (repaints->count != painted)
                paint(repaints->areas);
        }
        bool skipping;
        KALP_VUMETER m { KALP_VUMETER::kind_in };
        tessmar_test::RepaintCounter* repaints = new tessmar_test::RepaintCounter(m);
        int painted = 0;
        juce::Image image;
    };
    Side skip(true);
    Side every(false);
    auto step = [&](auto&& action)
    {
        for (Side* s : { &skip, &every })
        {
            KALP_VUMETER::set_unchanged_frame_skipping(s->skipping);
            action(s->m);
            s->serve();
        }
        KALP_VUMETER::set_unchanged_frame_skipping(true);
        return same_pixels(skip.image, every.image);
    };
    auto ticks = [&](int n)
    {
        for (int i = 0; i < n; ++i)
        {
            clock.advance(30);
            if (!step([](KALP_VUMETER& m) { m.timerCallback(); }))
                return false;
        }
        return true;
    };

    EXPECT_TRUE(ticks(10));
    const int idle = skip.repaints->count;
    EXPECT_TRUE(ticks(30));
    EXPECT_EQ(skip.repaints->count, idle) << "a meter at rest asks for no repaint";
    EXPECT_EQ(every.repaints->count, 40);

    // At rest under the pointer: the hover fade settles at full and the held values show.
    EXPECT_TRUE(step([](KALP_VUMETER& m) { m.mouse_over = true; }));
    EXPECT_TRUE(ticks(40));
    const int hovered = skip.repaints->count;
    EXPECT_TRUE(ticks(10));
    EXPECT_EQ(skip.repaints->count, hovered);
    // Selected as the pointer leaves, and unselected, between ticks: the fade never moves.
    EXPECT_TRUE(step(
        [](KALP_VUMETER& m)
        {
            m.mouse_over = false;
            m.is_selected = true;
        }));
    EXPECT_TRUE(ticks(3));
    EXPECT_TRUE(step([](KALP_VUMETER& m) { m.is_selected = false; }));
    EXPECT_TRUE(ticks(60));
    // State set from outside while resting is drawn at the next tick.
    const int rested = skip.repaints->count;
    EXPECT_TRUE(step([](KALP_VUMETER& m) { m.level[1] = 0.4f; }));
    EXPECT_TRUE(ticks(1));
    EXPECT_GT(skip.repaints->count, rested);
    EXPECT_TRUE(step([](KALP_VUMETER& m) { m.clip[0] = 0.5f; }));
    EXPECT_TRUE(ticks(250));
    // A peak at or below 0 after a long rest raises nothing; any above it shows.
    EXPECT_TRUE(step([](KALP_VUMETER& m) { m.report(0.0f, -1.0f); }));
    EXPECT_TRUE(ticks(5));
    EXPECT_TRUE(step([](KALP_VUMETER& m) { m.report(0.001f, 0.0f); }));
    EXPECT_TRUE(ticks(5));

    EXPECT_TRUE(step([](KALP_VUMETER& m) { m.report(0.9f, 0.3f); }));
    EXPECT_TRUE(ticks(20));
    EXPECT_TRUE(step([](KALP_VUMETER& m) { m.report(1.0f, 0.2f); }));
    EXPECT_TRUE(step([](KALP_VUMETER& m) { m.mouse_over = true; }));
    EXPECT_TRUE(ticks(40));
    EXPECT_TRUE(step([](KALP_VUMETER& m) { m.set_host_stopped(true); }));
    EXPECT_TRUE(step([](KALP_VUMETER& m) { m.mouse_over = false; }));
    EXPECT_TRUE(ticks(250));

    // A steady tone: the bars' ends move at every tick. Only the columns around them are asked for,
    // unless those reach the bypass text.
    juce::Rectangle<int> asked;
    auto tone = [&](int n, float peak)
    {
        for (int i = 0; i < n; ++i)
        {
            clock.advance(30);
            const float p = peak + 0.01f * static_cast<float>(i % 3);
            for (Side* s : { &skip, &every })
            {
                KALP_VUMETER::set_unchanged_frame_skipping(s->skipping);
                s->m.report(p, p * 0.5f);
                s->m.timerCallback();
                if (s == &skip)
                    asked = s->repaints->areas.getBounds();
                s->serve();
            }
            KALP_VUMETER::set_unchanged_frame_skipping(true);
            if (!same_pixels(skip.image, every.image))
                return false;
        }
        return true;
    };
    EXPECT_TRUE(tone(40, 0.5f)) << "under the bypass text";
    EXPECT_EQ(asked, skip.m.getLocalBounds());
    EXPECT_TRUE(step([](KALP_VUMETER& m) { m.set_host_stopped(false); }));
    EXPECT_TRUE(tone(1, 0.5f));
    for (int i = 0; i < 40; ++i)
    {
        EXPECT_TRUE(tone(1, 0.5f)) << "tick " << i;
        EXPECT_FALSE(asked.isEmpty()) << "tick " << i;
        EXPECT_LT(asked.getWidth(), 75) << "tick " << i;
    }
    EXPECT_TRUE(ticks(300));
    const int rest = skip.repaints->count;
    EXPECT_TRUE(ticks(30));
    EXPECT_EQ(skip.repaints->count, rest);
    EXPECT_LT(skip.repaints->count, every.repaints->count / 2);
}

} // namespace
