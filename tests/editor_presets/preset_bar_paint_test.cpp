// The preset bar's own drawing at 1200 x 44, read back pixel by pixel: background, auto-save frame,
// star, lock states, MIDI-learn button, meter labels, undo and redo, logo alpha and blink, the
// cover, and what a bar without size or without its logo pictures draws.
#include "presets/KALP_GUI_PRESET.h"
#include "preset_bar_access.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

namespace
{

// Renders the bar into off-screen images and compares single pixels, or counts of pixels in a box,
// with fixed colours. The fixture builds a fresh bar for each test, 1200 by 44 with the cover at
// 0. A test then sets state through the bar's own setters or through PresetBarAccess, paints again
// and looks. Fade values are written directly instead of being animated, so no test here has to
// advance a clock. An image is a snapshot: after a change of state it has to be taken anew before
// it can show the change.
constexpr int W = 1200;
constexpr int H = 44;

// Rounds to the nearest whole pixel and, in the default rounding mode, a tie to the even one:
// 0.186 * 1200 = 223.2 gives 223, and 21.5 gives 22. The sampled places are computed with it, so
// another rounding here would move them.
int R(float v)
{
    return static_cast<int>(std::nearbyint(v));
}

// JUCE gives transparent black for a place outside the image, so a wrong coordinate reads as 0 and
// does not fail by itself.
juce::uint32 argb(const juce::Image& im, int x, int y)
{
    return im.getPixelAt(x, y).getARGB();
}

// Blends may round a step either way.
bool near(juce::Colour a, juce::Colour b)
{
    // The channels become int before the subtraction, so a negative difference reaches abs intact.
    // Alpha gets no leeway, since the blends compared here end on an opaque bar.
    return std::abs(a.getRed() - b.getRed()) <= 2 && std::abs(a.getGreen() - b.getGreen()) <= 2 &&
           std::abs(a.getBlue() - b.getBlue()) <= 2 && a.getAlpha() == b.getAlpha();
}

// Owns the bar and what it is built on. Tests change only this bar, so state set early in a test
// stays until the same test resets it.
struct Paint : testing::Test
{
    Paint()
    {
        bar->setBounds(0, 0, W, H);
        bar->set_cover(0.0f);
    }
    // Posts taken from the bar's outbox belong to the taker. They are collected and deleted here,
    // while the bar still exists, because no test in this fixture reads them.
    ~Paint() override
    {
        std::vector<POST_RECORD*> posts;
        bar->fill_all_posts(&posts);
        for (auto* p : posts)
            POST_RECORD_delete(p);
    }
    // The bar's own drawing, children left out.
    juce::Image own() const
    {
        // The image starts cleared to transparent, so a pixel that paint() leaves alone keeps
        // alpha 0. Only paint() is called: neither the children nor paintOverChildren(), which the
        // cover needs, take part.
        juce::Image im(juce::Image::ARGB, W, H, true);
        juce::Graphics g(im);
        bar->paint(g);
        return im;
    }
    // Pixels in the box for which `pred` holds.
    static int count(const juce::Image& im, juce::Rectangle<int> box, const std::function<bool(juce::Colour)>& pred)
    {
        // Right and bottom edges are exclusive, as in JUCE rectangles, and an empty box gives 0.
        // The predicate runs once for each pixel of the box, which brightest() relies on.
        int n = 0;
        for (int y = box.getY(); y < box.getBottom(); ++y)
            for (int x = box.getX(); x < box.getRight(); ++x)
                n += pred(im.getPixelAt(x, y)) ? 1 : 0;
        return n;
    }
    static int brightest(const juce::Image& im, juce::Rectangle<int> box)
    {
        // Uses count() merely to visit the pixels; the predicate returns false and the count is
        // dropped. The result is the largest single channel in the box, not a luminance, so pure
        // red gives 255.
        int m = 0;
        count(im, box,
              [&](juce::Colour c)
              {
                  m = std::max({ m, (int)c.getRed(), (int)c.getGreen(), (int)c.getBlue() });
                  return false;
              });
        return m;
    }

    // Declared before the bar, which takes it in its constructor, so it is built earlier and
    // destroyed later.
    juce::MidiKeyboardState keys;
    std::unique_ptr<KALP_GUI_PRESET> bar = std::make_unique<KALP_GUI_PRESET>(keys);
};

TEST_F(Paint, BackgroundAutoSaveFrameAndCover)
{
    auto im = own();
    EXPECT_EQ(argb(im, 300, 2), 0xff0a0c0eu);
    const auto sel = bar->selector().getBounds();
    // Without auto-save the pixel just left of the selector is plain background. The frame checked
    // below would cover it, so this shows that the frame is absent at first.
    EXPECT_EQ(argb(im, sel.getX() - 1, sel.getY()), 0xff0a0c0eu);

    PresetBarAccess::set_autosave(*bar, true);
    im = own();
    const auto framed = juce::Colour(0xff0a0c0e).overlaidWith(juce::Colour(0x80ff0000));
    // Both samples lie two pixels outside the selector, whose bounds are (235, 8, 240, 28): the
    // first is (233, 6). The bottom right corner (475, 36) is already one past the last pixel, so
    // adding one more gives (476, 37).
    for (const auto p : { sel.getTopLeft() - juce::Point<int>(2, 2), sel.getBottomRight() + juce::Point<int>(1, 1) })
        EXPECT_TRUE(near(im.getPixelAt(p.x, p.y), framed)) << im.getPixelAt(p.x, p.y).toDisplayString(true);
    // Three pixels out is background again, so the frame is two pixels wide on this side.
    EXPECT_EQ(argb(im, sel.getX() - 3, sel.getY()), 0xff0a0c0eu);

    // The cover lies over the children too; at 0 the bar is as without it.
    juce::Image covered(juce::Image::ARGB, W, H, true);
    // Drawn at cover 0 as the reference. It must be taken before the cover goes up, because both
    // the covered image and the one after it are judged against it.
    juce::Image open(juce::Image::ARGB, W, H, true);
    {
        juce::Graphics g(open);
        bar->paintEntireComponent(g, false);
    }
    bar->set_cover(1.0f);
    {
        juce::Graphics g(covered);
        bar->paintEntireComponent(g, false);
    }
    EXPECT_EQ(count(covered, { 0, 0, W, H }, [](juce::Colour c) { return c.getARGB() != 0xff000000; }), 0);
    // Shows that the open bar has bright pixels to hide; otherwise an all-black result above would
    // prove nothing about the cover.
    EXPECT_GT(count(open, { 0, 0, W, H }, [](juce::Colour c) { return c.getBrightness() > 0.5f; }), 100);
    bar->set_cover(0.0f);
    juce::Image again(juce::Image::ARGB, W, H, true);
    {
        juce::Graphics g(again);
        bar->paintEntireComponent(g, false);
    }
    // Samples every seventh column of every third row, 172 * 15 = 2580 pixels. ASSERT stops at the
    // first difference, so one fault does not print thousands of lines.
    for (int y = 0; y < H; y += 3)
        for (int x = 0; x < W; x += 7)
            ASSERT_EQ(argb(again, x, y), argb(open, x, y)) << x << " " << y;
}

TEST_F(Paint, NoSizeDrawsNothingAndMissingLogoPicturesSkipOnlyTheLogo)
{
    // One dimension is zero at a time. The cover is at 1 and paintOverChildren() is called too, so
    // a cover drawn regardless of size would leave marks in the 20 by 20 image.
    for (const auto size : { juce::Point<int>(0, H), juce::Point<int>(W, 0) })
    {
        bar->setSize(size.x, size.y);
        bar->set_cover(1.0f);
        juce::Image im(juce::Image::ARGB, 20, 20, true);
        juce::Graphics g(im);
        bar->paint(g);
        bar->paintOverChildren(g);
        EXPECT_EQ(count(im, { 0, 0, 20, 20 }, [](juce::Colour c) { return c.getAlpha() != 0; }), 0);
    }
    bar->setSize(W, H);
    bar->set_cover(0.0f);
    const juce::Rectangle<int> logo(0, 0, 100, H);
    EXPECT_GT(brightest(own(), logo), 0x90);
    // Each pass takes away one of the two pictures and puts the kept name back at its end, so the
    // second pass lacks only the other. Either one missing drops the whole logo.
    for (const int k : { 0, 1 })
    {
        const char* kept = PresetBarAccess::logo_resource(*bar, k);
        PresetBarAccess::set_logo_resource(*bar, k, "no_such_picture");
        const auto im = own();
        // 0x0e is the blue of the background 0x0a0c0e, its largest channel. This exact maximum
        // means that nothing brighter is left in the logo's place.
        EXPECT_EQ(brightest(im, logo), 0x0e);
        EXPECT_EQ(argb(im, 300, 2), 0xff0a0c0eu);
        EXPECT_EQ(argb(im, W - 4 * H + H / 2, 25), 0xff555555u) << "the lock is still drawn";
        PresetBarAccess::set_logo_resource(*bar, k, kept);
    }
}

TEST_F(Paint, StarIsGoldWhenFavouriteAndOutlinedOnlyWhileHovered)
{
    const int cx = R(0.186f * W);
    const juce::Rectangle<int> box(cx - 12, 8, 24, 28);
    const auto goldish = [](juce::Colour c) { return c.getRed() > 0x60 && c.getBlue() < 0x30 && c.getGreen() > 0x40; };
    const auto greyish = [](juce::Colour c, int level)
    { return std::abs(c.getRed() - level) < 4 && c.getRed() == c.getGreen() && c.getGreen() == c.getBlue(); };

    // The states are walked in an order where each step changes one thing: favourite, then
    // hovered, then no longer favourite but still hovered, then neither. The third image therefore
    // depends on the hover set before the second.
    PresetBarAccess::mark_favorite(*bar, true);
    const auto plain = own();
    EXPECT_EQ(argb(plain, cx, H / 2), 0xffffd200u);
    PresetBarAccess::hover_favorite(*bar, true);
    const auto hovered = own();
    EXPECT_GT(count(hovered, box, goldish), count(plain, box, goldish) + 10) << "the outline adds gold at the edge";

    PresetBarAccess::mark_favorite(*bar, false);
    const auto dark_hovered = own();
    PresetBarAccess::hover_favorite(*bar, false);
    const auto dark = own();
    EXPECT_EQ(argb(dark, cx, H / 2), 0xff151515u);
    // A star that is not a favourite has an outline in both cases, 0x80 grey at rest and 0xd3 when
    // hovered. The absence of 0xd3 at rest is what tells the two apart.
    EXPECT_GT(count(dark, box, [&](juce::Colour c) { return greyish(c, 0x80); }), 5);
    EXPECT_EQ(count(dark, box, [&](juce::Colour c) { return greyish(c, 0xd3); }), 0);
    EXPECT_GT(count(dark_hovered, box, [&](juce::Colour c) { return greyish(c, 0xd3); }), 5);
}

TEST_F(Paint, LockShowsItsStateInColourAndLabel)
{
    const int x = W - 4 * H;
    const juce::Rectangle<int> square(x + 1, 1, H - 2, H - 2);
    const juce::Point<int> body(x + H / 2, 25);
    // Needs green and blue both above 0xb0, which leaves out the red padlock (both 0) and the
    // orange one (green 0xa5, blue 0), so only label pixels count.
    const auto whiteish = [](juce::Colour c) { return c.getGreen() > 0xb0 && c.getBlue() > 0xb0; };
    struct Row
    {
        int state;
        float on;
        juce::uint32 body;
        bool label;
        bool label_low;
    };
    const Row rows[] = {
        { 0, 0.0f, 0xff555555, false, false },
        { 1, 1.0f, 0xffff0000, true, false },
        { 2, 1.0f, 0xffffa500, true, true },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.state);
        bar->set_lock_state(r.state);
        // The state alone does not give the full colour at once, as the fade normally moves with
        // time; writing its end value stands for a finished animation.
        PresetBarAccess::set_fade(*bar, PresetBarAccess::Fade::lock_on, r.on);
        const auto im = own();
        EXPECT_EQ(argb(im, body.x, body.y), r.body);
        EXPECT_EQ(count(im, square, whiteish) > 0, r.label);
        if (r.label)
        {
            // "1" sits at the top left, "USER" at the bottom.
            const int low = count(im, square.withTop(H - 14), whiteish);
            // The strip covers rows 30 to 42 of the 44. "USER" must reach into it and "1" must
            // not, and the small box at the top left has to answer the other way round.
            EXPECT_EQ(low > 0, r.label_low);
            EXPECT_EQ(count(im, { x + 9, 9, 10, 12 }, whiteish) > 0, !r.label_low);
        }
    }
    bar->set_lock_state(0);
    PresetBarAccess::set_fade(*bar, PresetBarAccess::Fade::lock_on, 0.0f);
    PresetBarAccess::set_fade(*bar, PresetBarAccess::Fade::lock_hover, 1.0f);
    // At full hover the unlocked grey 0x55 goes halfway to white: brighter(1.0) gives 255 - 0.5 *
    // (255 - 85) = 170, or 0xaa.
    EXPECT_EQ(argb(own(), body.x, body.y), juce::Colours::darkgrey.brighter(1.0f).getARGB());
}

// The lock's "1" stays clear of the padlock: the pixels it adds to a red padlock without label keep
// a pixel's distance from every pixel of the padlock, at the bar heights of the default window and
// of the test fixture.
TEST_F(Paint, LockOneKeepsClearOfThePadlock)
{
    for (const int h : { 44, 48, 64 })
    {
        SCOPED_TRACE(h);
        bar->setBounds(0, 0, W, h);
        // Keeps the lock fade at 1 for state 0 as well, which gives a fully coloured padlock
        // without a label. Two pictures that differ only in the state then differ only in the
        // label.
        const auto paint = [&](int state)
        {
            bar->set_lock_state(state);
            PresetBarAccess::set_fade(*bar, PresetBarAccess::Fade::lock_on, 1.0f);
            juce::Image im(juce::Image::ARGB, W, h, true);
            juce::Graphics g(im);
            bar->paint(g);
            return im;
        };
        const auto plain = paint(0);
        const auto one = paint(1);
        const juce::Rectangle<int> square(W - 4 * h + 2, 1, h - 4, h - 2);
        const auto padlock = [&](int x, int y) { return plain.getPixelAt(x, y).getRed() > 0x40; };
        int label = 0, touching = 0;
        for (int y = square.getY(); y < square.getBottom(); ++y)
            for (int x = square.getX(); x < square.getRight(); ++x)
            {
                if (one.getPixelAt(x, y) == plain.getPixelAt(x, y))
                    continue;
                ++label;
                // Looks at the pixel itself and its eight neighbours in the unlabelled picture. A
                // neighbour shared by two label pixels counts twice, which does no harm because
                // the sum must be 0.
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        touching += padlock(x + dx, y + dy) ? 1 : 0;
            }
        // Without this a missing label would pass the distance check, having no pixels that could
        // touch.
        EXPECT_GT(label, 4) << "the 1 is gone";
        EXPECT_EQ(touching, 0) << "the 1 runs into the padlock";
    }
}

TEST_F(Paint, MidiLearnButtonBackgroundPinsAndPadlock)
{
    // With these sizes the button starts at x = 1068, its centre is (1090, 22) and the icon is
    // 25.696 high, so the pins lie on a circle of radius about 8.35.
    const float x = static_cast<float>(W - 3 * H);
    const float h = H;
    const float ih = h - 2.0f * 0.208f * h;
    const float cx = x + 0.5f * h;
    const float cy = 0.5f * h;
    const float r = 0.325f * ih;

    auto im = own();
    EXPECT_EQ(argb(im, (int)x + 1, 1), 0xff000000u);
    PresetBarAccess::set_fade(*bar, PresetBarAccess::Fade::midi_learn_on, 1.0f);
    im = own();
    EXPECT_EQ(argb(im, (int)x + 1, 1), 0xff000063u);

    // Pin k sits at 45 degrees times k from the right, turning down.
    const auto pin = [&](int k)
    {
        // Image y grows downwards, so a growing angle runs from the right through the bottom to
        // the left. Taking off 0.5 turns a point into the index of the pixel around it: pin 2, at
        // 90 degrees, is sampled at (1090, 30).
        const float a = juce::MathConstants<float>::pi * 0.25f * static_cast<float>(k);
        return juce::Point<int>(R(cx + r * std::cos(a) - 0.5f), R(cy + r * std::sin(a) - 0.5f));
    };
    PresetBarAccess::set_fade(*bar, PresetBarAccess::Fade::midi_learn_on, 0.0f);
    PresetBarAccess::set_activity_step(*bar, 2);
    PresetBarAccess::set_fade(*bar, PresetBarAccess::Fade::activity, 0.0f);
    im = own();
    // Activity step 2 is already chosen, yet with its fade at 0 pin 2 looks like the others. The
    // step picks the pin and the fade decides how bright it is.
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(argb(im, pin(k).x, pin(k).y), 0xff555555u) << k;
    PresetBarAccess::set_fade(*bar, PresetBarAccess::Fade::activity, 1.0f);
    im = own();
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(argb(im, pin(k).x, pin(k).y), k == 2 ? 0xff929292u : 0xff555555u) << k;
    PresetBarAccess::set_fade(*bar, PresetBarAccess::Fade::activity, 0.5f);
    const auto half = own().getPixelAt(pin(2).x, pin(2).y);
    EXPECT_GT(half.getRed(), 0x55);
    EXPECT_LT(half.getRed(), 0x92);

    PresetBarAccess::set_fade(*bar, PresetBarAccess::Fade::activity, 0.0f);
    const juce::Point<int> lock_body((int)cx, 22);
    EXPECT_EQ(argb(own(), lock_body.x, lock_body.y), 0xff000000u);
    // The first and last arguments hand back what the bar already holds, so the light blue padlock
    // comes from the two flags between them.
    bar->set_midi_state(PresetBarAccess::midi_learn_on(*bar), true, false, PresetBarAccess::mapping_count(*bar));
    EXPECT_EQ(argb(own(), lock_body.x, lock_body.y), 0xffadd8e6u);
}

TEST_F(Paint, MeterLabelsFollowTheMeterMode)
{
    const int col = R(0.55f * W) - R(0.5f * H) - H;
    const int col_w = R(0.5f * H) - R(0.1f * H);
    // The limit is just above 0x23, the grey of unavailable undo and redo icons, so neither these
    // nor the background count as label pixels.
    const auto lit = [](juce::Colour c) { return c.getRed() > 0x28; };
    struct Row
    {
        int mode;
        bool top, middle, bottom;
    };
    const Row rows[] = {
        { 0, true, false, true }, { 1, false, true, false }, { 2, false, true, false }, { 3, false, false, false }
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.mode);
        PresetBarAccess::set_meter_mode(*bar, r.mode);
        const auto im = own();
        // Right of the pair's last separator, so only the labels count.
        const int x0 = R(0.424f * W) + 2 * H + 1;
        // The column runs from 594 to 612 and the pair's last separator is at 597, so the box
        // starts at 598 and is 14 pixels wide. Its three row ranges leave gaps, which keeps a
        // centred label apart from the pair at top and bottom.
        const int w = col + col_w - x0;
        EXPECT_EQ(count(im, { x0, 0, w, 13 }, lit) > 0, r.top);
        EXPECT_EQ(count(im, { x0, 18, w, 8 }, lit) > 0, r.middle);
        EXPECT_EQ(count(im, { x0, 31, w, 13 }, lit) > 0, r.bottom);
    }
}

// In a window narrow enough for the label column to reach into the redo button (1200 wide, a
// 48-pixel bar), the labels show as many pixels as in a wide one where nothing is near them, and a
// full-height label never draws over the redo icon.
TEST_F(Paint, MeterLabelsStayVisibleBesideTheRedoButton)
{
    constexpr int h = 48;
    // The pixels that the labels of `mode` change against a bar without labels, and the changes
    // inside the redo icon's box.
    const auto label_pixels = [&](int w, int mode, int& over_icon)
    {
        bar->setBounds(0, 0, w, h);
        const auto paint = [&]
        {
            juce::Image im(juce::Image::ARGB, w, h, true);
            juce::Graphics g(im);
            bar->paint(g);
            return im;
        };
        // Mode 3 draws no labels, so it serves as the baseline. Both pictures are made at the same
        // size, which leaves the labels as the only difference.
        PresetBarAccess::set_meter_mode(*bar, 3);
        const auto plain = paint();
        PresetBarAccess::set_meter_mode(*bar, mode);
        const auto labelled = paint();
        const int col = R(0.55f * static_cast<float>(w)) - R(0.5f * h) - h;
        // The redo icon's outline and arrow: the rows of its rounded box, strokes included.
        const float m = 0.17f * h;
        const float ih = h - 2.0f * m;
        // Read after setBounds(), since the pair's place follows the width. At 1200 by 48 it spans
        // 509 to 605 and the label column starts at 588, inside the redo half; at 1600 the pair
        // ends at 774 and the column starts at 808.
        const auto pair = PresetBarAccess::undo_redo_area(*bar);
        const int left = R(pair.getX() + 0.5f * pair.getWidth() + m);
        const int top = R(m + 0.275f * ih);
        const juce::Rectangle<int> icon(left, top, R(pair.getRight() - m) - left, R(m + 0.725f * ih) - top);
        const auto changed = [&](juce::Rectangle<int> box)
        {
            int n = 0;
            for (int y = box.getY(); y < box.getBottom(); ++y)
                for (int x = box.getX(); x < box.getRight(); ++x)
                    n += plain.getPixelAt(x, y) != labelled.getPixelAt(x, y);
            return n;
        };
        over_icon = changed(icon);
        return changed({ col - 4, 0, R(0.5f * h) + 8, h });
    };
    int over_icon = 0;
    for (const int mode : { 0, 1, 2 })
    {
        SCOPED_TRACE(mode);
        // Each call overwrites over_icon. The narrow bar goes last because the check on the icon
        // below is meant for that one, where column and button overlap.
        const int wide = label_pixels(1600, mode, over_icon);
        const int narrow = label_pixels(1200, mode, over_icon);
        EXPECT_GT(wide, 20);
        if (mode == 0)
            EXPECT_GE(narrow, wide - 2) << "the redo button's strokes cover part of the labels";
        else
            EXPECT_GT(narrow, 0) << "the full-height label vanished";
        EXPECT_EQ(over_icon, 0) << "a label draws over the redo icon";
    }
}

TEST_F(Paint, UndoAndRedoStayDarkWhileUnavailable)
{
    const int x = R(0.424f * W);
    // Inset by two pixels at the sides to keep the separators out of the boxes, as their colour
    // would upset the brightness limits.
    const juce::Rectangle<int> undo(x + 2, 1, H - 4, H - 2);
    const juce::Rectangle<int> redo(x + H + 2, 1, H - 4, H - 2);
    const auto exact = [](juce::Colour c) { return c.getARGB() == 0xff232323; };
    auto im = own();
    for (const auto& box : { undo, redo })
    {
        EXPECT_GT(count(im, box, exact), 5);
        EXPECT_LE(brightest(im, box), 0x23);
    }
    // Only undo becomes available; redo gets its present value back. The redo box staying at 0x23
    // shows that the two icons are lit independently.
    bar->set_undo_redo(true, PresetBarAccess::redo_available(*bar));
    im = own();
    EXPECT_EQ(brightest(im, undo), 0x80);
    EXPECT_LE(brightest(im, redo), 0x23);
    PresetBarAccess::set_fade(*bar, PresetBarAccess::Fade::redo_press, 1.0f);
    EXPECT_EQ(brightest(own(), redo), 0xff) << "pressed, an unavailable icon goes white";
    PresetBarAccess::set_fade(*bar, PresetBarAccess::Fade::undo_hover, 1.0f);
    EXPECT_EQ(brightest(own(), undo), 0xd3);
}

TEST_F(Paint, LogoAlphaFollowsHoverAndTheBlink)
{
    const juce::Rectangle<int> logo(0, 0, 100, H);
    // Expected brightness of a white logo pixel at this alpha over the background's red, 0x0a:
    // alpha 0x9c gives 10 + 245 * 156 / 255 = 159. The background's blue is 0x0e and ends about
    // two higher, which the tolerance of 3 takes in.
    const auto over = [](int alpha) { return 0x0a + (0xff - 0x0a) * alpha / 255; };
    struct Row
    {
        bool hover;
        float blink_time, blink_level;
        int alpha;
    };
    // With a blink time of 0 the hover decides the alpha. During a blink the level does: level 1
    // gives full alpha, and level 0 gives 0.4, dimmer than the logo at rest.
    const Row rows[] = {
        { false, 0.0f, 0.0f, 0x9c },
        { true, 0.0f, 0.0f, 0xe2 },
        { true, 0.5f, 1.0f, 0xff },
        { false, 0.5f, 0.0f, R(0.4f * 255.0f) },
    };
    for (const auto& r : rows)
    {
        PresetBarAccess::hover_logo(*bar, r.hover);
        PresetBarAccess::set_intro_blink(*bar, r.blink_time, r.blink_level);
        EXPECT_NEAR(brightest(own(), logo), over(r.alpha), 3) << r.hover << " " << r.blink_time;
    }
}

} // namespace
