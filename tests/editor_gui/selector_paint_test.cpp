// The selector painted into images: which text each kind draws, in which colour and size, the
// arrows and the pack button, and the children's places.
#include "gui/fonts.h"
#include "widgets/selector.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

using tessmar::gui::KALP_SG_SELECTOR;
using tessmar::gui::KALP_SG_SELECTOR_ARROW;

juce::Image paint(KALP_SG_SELECTOR& s, int w, int h)
{
    s.setSize(w, h);
    // An image needs at least one pixel each way, even when the selector has size zero. It starts
    // out transparent, so alpha 0 marks pixels that were not drawn.
    juce::Image image(juce::Image::ARGB, std::max(w, 1), std::max(h, 1), true);
    juce::Graphics g(image);
    // Calling paint() directly draws the selector without its children, so arrows and pack button
    // do not show up in the image.
    s.paint(g);
    return image;
}

juce::Image paint(KALP_SG_SELECTOR_ARROW& a, int w, int h)
{
    a.setSize(w, h);
    juce::Image image(juce::Image::ARGB, w, h, true);
    juce::Graphics g(image);
    a.paint(g);
    return image;
}

bool same_pixels(const juce::Image& a, const juce::Image& b)
{
    // Sizes are compared first, which keeps the pixel reads inside both images. Equality is exact,
    // so tests can describe an expected drawing as another selector state that must look the same.
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                return false;
    return true;
}

// The most opaque, then brightest pixel of an area: a fully covered text pixel.
juce::Colour strongest(const juce::Image& image, juce::Rectangle<int> area)
{
    // The search starts from transparent black, which is also the result for an empty area. On an
    // opaque background alpha ties and brightness decides, so this finds text that is lighter than
    // what lies behind it.
    juce::Colour best(0u);
    area = area.getIntersection(image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt(x, y);
            const int sum = c.getRed() + c.getGreen() + c.getBlue();
            const int best_sum = best.getRed() + best.getGreen() + best.getBlue();
            if (c.getAlpha() > best.getAlpha() || (c.getAlpha() == best.getAlpha() && sum > best_sum))
                best = c;
        }
    return best;
}

::testing::AssertionResult colour_is(juce::Colour got, juce::uint32 want, int tolerance = 2)
{
    const juce::Colour w(want);
    // Each channel, alpha included, may differ by the tolerance: 0xff2e2e2e with tolerance 1
    // accepts 0x2d to 0x2f per colour channel.
    if (std::abs(got.getAlpha() - w.getAlpha()) <= tolerance && std::abs(got.getRed() - w.getRed()) <= tolerance &&
        std::abs(got.getGreen() - w.getGreen()) <= tolerance && std::abs(got.getBlue() - w.getBlue()) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << got.toDisplayString(true) << ", want " << w.toDisplayString(true);
}

// Rows holding a pixel brighter than `level` in every channel.
int ink_height(const juce::Image& image, int level)
{
    int top = -1, bottom = -1;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = image.getPixelAt(x, y);
            // The comparison is strict, and one such pixel is enough for a row.
            if (c.getAlpha() > 0 && c.getRed() > level && c.getGreen() > level && c.getBlue() > level)
            {
                if (top < 0)
                    top = y;
                bottom = y;
                break;
            }
        }
    // Counts from the first to the last inked row, gaps included: rows 10 and 18 give 9. An image
    // without ink gives 0.
    return top < 0 ? 0 : bottom - top + 1;
}

int ink_height_of(const juce::Font& font, const juce::String& text, int w, int h)
{
    juce::Image image(juce::Image::ARGB, w, h, true);
    juce::Graphics g(image);
    // White on black at threshold 0x80 gives a reference height that can be compared with the ink
    // of a painted selector, whatever its text colour, as long as that is bright enough.
    g.fillAll(juce::Colours::black);
    g.setColour(juce::Colours::white);
    g.setFont(font);
    g.drawText(text, 0, 0, w, h, juce::Justification::centred, false);
    return ink_height(image, 0x80);
}

TEST(SelectorPaint, ListDrawsTheClampedItemInsideItsFrame)
{
    const juce::StringArray texts { "FLW", "LFO", "SEQ", "ENV", "WAV" };
    const auto drawn = [&](int selected, bool edited = false, juce::StringArray items = {})
    {
        KALP_SG_SELECTOR s(1, KALP_SG_SELECTOR::kind_list);
        // An empty items argument means the five default texts, so the empty list further down has
        // to be built by hand.
        s.items = items.isEmpty() ? texts : items;
        s.selected_index = selected;
        s.is_edited = edited;
        return paint(s, 200, 30);
    };

    KALP_SG_SELECTOR s(1, KALP_SG_SELECTOR::kind_list);
    s.items = texts;
    s.selected_index = 9;
    const auto clamped = paint(s, 200, 30);
    // Painting writes the clamped index back: 9 in a list of five becomes 4. The preset kind
    // behaves differently and keeps its index.
    EXPECT_EQ(s.selected_index, 4);
    EXPECT_TRUE(same_pixels(clamped, drawn(4)));
    EXPECT_FALSE(same_pixels(clamped, drawn(3)));
    // The area leaves out the two frame pixels on each side so that the frame cannot win over the
    // text.
    EXPECT_TRUE(colour_is(strongest(clamped, { 2, 2, 196, 26 }), KALP_SG_SELECTOR::list_text_argb));

    // Nothing selected reads "INIT"; edited marks go around it.
    EXPECT_TRUE(same_pixels(drawn(-1), drawn(0, false, { "INIT" })));
    EXPECT_TRUE(same_pixels(drawn(-1, true), drawn(0, false, { "* INIT *" })));
    EXPECT_TRUE(same_pixels(drawn(2, true), drawn(0, false, { "* SEQ *" })));

    // An empty list: black and the 2-pixel frame in white at 0x2e.
    KALP_SG_SELECTOR empty(1, KALP_SG_SELECTOR::kind_list);
    const auto bare = paint(empty, 200, 30);
    for (const auto& [x, y] : { std::pair { 0, 15 }, { 1, 15 }, { 100, 0 }, { 199, 29 } })
        EXPECT_TRUE(colour_is(bare.getPixelAt(x, y), 0xff2e2e2e, 1)) << x << " " << y;
    // The interior must be exactly black. ASSERT stops at the first wrong pixel instead of
    // reporting thousands.
    for (int y = 2; y < 28; ++y)
        for (int x = 2; x < 198; ++x)
            ASSERT_EQ(bare.getPixelAt(x, y).getARGB(), 0xff000000u) << x << " " << y;
}

// A list narrow for its height (the browser's sort order in a 1200 x 800 window) keeps its text
// between the two arrows, smaller, where the arrows covered both ends; a text that fits keeps the
// list font's size.
TEST(SelectorPaint, ListTextFitsBetweenTheArrows)
{
    // Integer arithmetic: m = 350 / 63 = 5. The ink must then lie between x = 30 and x = 133.
    const int w = 163, h = 35, m = 10 * h / 63;
    const auto drawn = [&](const char* text)
    {
        KALP_SG_SELECTOR s(1, KALP_SG_SELECTOR::kind_list);
        s.items = { text };
        s.selected_index = 0;
        return paint(s, w, h);
    };
    const auto ink_columns = [&](const juce::Image& image)
    {
        int left = w, right = -1;
        // The top and bottom frame rows are skipped. The frame's side columns have a red of 0x2e,
        // below the limit of 0x60, so they do not count as ink.
        for (int y = 2; y < h - 2; ++y)
            for (int x = 0; x < w; ++x)
                if (image.getPixelAt(x, y).getRed() > 0x60)
                    left = std::min(left, x), right = std::max(right, x);
        return juce::Range<int>(left, right + 1);
    };
    for (const char* text : { "LESS SHAPES", "MORE SHAPES" })
    {
        SCOPED_TRACE(text);
        const auto image = drawn(text);
        const auto ink = ink_columns(image);
        EXPECT_GE(ink.getStart(), h - m);
        EXPECT_LE(ink.getEnd(), w - h + m);
        // The text may shrink but should still use the room: more than (163 - 70) * 8 / 10 = 74
        // pixels.
        EXPECT_GT(ink.getLength(), (w - 2 * h) * 8 / 10);
        EXPECT_LT(ink_height(image, 0x80), ink_height_of(tessmar::gui::font("Verdana", 0.61f * h), text, w, h));
    }
    const auto image = drawn("OLDEST");
    // A short text must match the height of the unshrunk font exactly, so fitting does not touch
    // texts that have room.
    EXPECT_EQ(ink_height(image, 0x80), ink_height_of(tessmar::gui::font("Verdana", 0.61f * h), "OLDEST", w, h));
    EXPECT_GE(ink_columns(image).getStart(), h);
}

TEST(SelectorPaint, ToggleBoxAndLabel)
{
    const auto drawn = [](bool on, bool hover)
    {
        KALP_SG_SELECTOR s(3, KALP_SG_SELECTOR::kind_toggle);
        s.add_selection("Option", "");
        s.state = on;
        s.mouse_over = hover;
        return paint(s, 200, 30);
    };
    // h 30: the box is at y rnd(9) with side rnd(12); the label starts at x rnd(16.5) = 17.
    const auto on = drawn(true, false);
    const auto off = drawn(false, false);
    // These points lie on the filled box, which covers x 0 to 11 and y 9 to 20; the next loop
    // tests the pixels just outside it.
    for (const auto& [x, y] : { std::pair { 5, 9 }, { 5, 15 }, { 5, 20 }, { 11, 15 } })
        EXPECT_TRUE(colour_is(on.getPixelAt(x, y), 0xffffffff)) << x << " " << y;
    for (const auto& [x, y] : { std::pair { 5, 8 }, { 5, 21 }, { 12, 15 } })
    {
        EXPECT_EQ(on.getPixelAt(x, y).getAlpha(), 0) << x << " " << y;
        EXPECT_EQ(off.getPixelAt(x, y).getAlpha(), 0) << x << " " << y;
    }
    // Switched off, the box is an outline: its centre stays transparent while the edge pixels are
    // drawn.
    EXPECT_EQ(off.getPixelAt(5, 15).getAlpha(), 0);
    EXPECT_TRUE(colour_is(off.getPixelAt(0, 15), KALP_SG_SELECTOR::toggle_outline_argb, 2));
    EXPECT_TRUE(colour_is(off.getPixelAt(5, 9), KALP_SG_SELECTOR::toggle_outline_argb, 2));

    const juce::Rectangle<int> label(17, 0, 183, 30);
    EXPECT_TRUE(colour_is(strongest(off, label), KALP_SG_SELECTOR::toggle_off_argb, 2));
    EXPECT_TRUE(colour_is(strongest(on, label), KALP_SG_SELECTOR::toggle_on_argb, 2));
    // Hover decides the label colour whether the toggle is on or off.
    EXPECT_TRUE(colour_is(strongest(drawn(false, true), label), KALP_SG_SELECTOR::toggle_hover_argb, 2));
    EXPECT_TRUE(colour_is(strongest(drawn(true, true), label), KALP_SG_SELECTOR::toggle_hover_argb, 2));

    // A toggle without a label draws nothing at all.
    KALP_SG_SELECTOR empty(3, KALP_SG_SELECTOR::kind_toggle);
    // The state is on, so a box would be filled here if it were drawn without a label.
    empty.state = true;
    const auto nothing = paint(empty, 200, 30);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 200; ++x)
            ASSERT_EQ(nothing.getPixelAt(x, y).getAlpha(), 0);
}

// Made for designated initialisers: a field left out keeps its default, so naming just the items
// selects the first one.
struct Preset
{
    juce::StringArray items;
    int selected = 0;
    bool edited = false;
    // A borrowed pointer, so the text must live until draw_preset() has copied it into the
    // selector.
    const char* displayed = "";
};

juce::Image draw_preset(const Preset& p, juce::String* name = nullptr, int w = 400, int h = 40)
{
    KALP_SG_SELECTOR s(5126, KALP_SG_SELECTOR::kind_preset);
    s.items = p.items;
    s.selected_index = p.selected;
    s.is_edited = p.edited;
    s.displayed_name = p.displayed;
    auto image = paint(s, w, h);
    // Hands out the bare name the selector stored while painting; it is read after paint() because
    // that is where it is set.
    if (name != nullptr)
        *name = s.current_preset_name;
    EXPECT_EQ(s.selected_index, p.selected); // painting never moves the preset selection
    return image;
}

// A label too wide for its cell (the settings panel's cells narrow with the window) shrinks to fit,
// where an ellipsis would cut its last word; one that fits keeps its size.
TEST(SelectorPaint, ToggleLabelShrinksToItsCell)
{
    const auto label_ink = [](const juce::String& text, int w)
    {
        KALP_SG_SELECTOR s(3, KALP_SG_SELECTOR::kind_toggle);
        s.add_selection(text, "");
        s.mouse_over = true; // the brightest label colour
        const auto image = paint(s, w, 19);
        // The box at the left is cut off so that its rows do not count towards the height of the
        // label.
        return ink_height(image.getClippedImage({ 11, 0, w - 11, 19 }), 0x40);
    };
    struct Case
    {
        const char* label;
        int w;
        bool shrinks;
    };
    for (const auto& c : { Case { "R.Click Knob Menu", 89, true }, Case { "MouseWheel (MW)", 89, true },
                           Case { "Mouse Hide", 89, false }, Case { "R.Click Knob Menu", 300, false } })
    {
        SCOPED_TRACE(juce::String(c.label) + " " + juce::String(c.w));
        // The same label in a 400 pixel cell gives the unshrunk height to compare with.
        const int full = label_ink(c.label, 400);
        const int got = label_ink(c.label, c.w);
        // Guards the comparisons below: with a blank label both heights would be 0 and the cases
        // that keep their size would pass.
        ASSERT_GT(full, 4);
        if (c.shrinks)
        {
            EXPECT_LT(got, full);
            // The label may lose at most half its height, so text that has all but vanished does
            // not pass as shrunk.
            EXPECT_GE(got, full / 2);
        }
        else
            EXPECT_EQ(got, full);
    }
}

TEST(SelectorPaint, PresetNameWithoutTagAndFolder)
{
    juce::String name;
    const auto warm = draw_preset({ .items = { "INIT(A00)", "Pack1/Warm Pad(B01)" }, .selected = 1 }, &name);
    EXPECT_EQ(name, "Warm Pad");
    // The expected picture comes from a selector with no list that shows the plain name, which
    // must match the name cut out of the folder and tag.
    EXPECT_TRUE(same_pixels(warm, draw_preset({ .items = {}, .selected = -1, .displayed = "Warm Pad" })));
    EXPECT_TRUE(colour_is(strongest(warm, { 80, 2, 318, 36 }), KALP_SG_SELECTOR::preset_text_argb, 1));

    const auto edited = draw_preset({ .items = { "Pack1/Warm Pad(B01)" }, .selected = 0, .edited = true }, &name);
    // The edited marks belong to the drawing; the stored name stays without them.
    EXPECT_EQ(name, "Warm Pad");
    EXPECT_TRUE(same_pixels(edited, draw_preset({ .items = {}, .selected = -1, .displayed = "* Warm Pad *" })));

    // Indices past 10000 fold back onto the list; the stored index is kept.
    juce::StringArray six { "A0", "A1", "A2", "A3", "A4", "A5(C00)" };
    // 20005 less two times 10000 is 5, which is A5 here. Taking the remainder by the list size
    // would give 20005 % 6 = 1 instead. With three items, 5 is past the end and the last item A2
    // is shown.
    EXPECT_TRUE(same_pixels(draw_preset({ .items = six, .selected = 20005 }, &name),
                            draw_preset({ .items = {}, .selected = -1, .displayed = "A5" })));
    EXPECT_EQ(name, "A5");
    EXPECT_TRUE(same_pixels(draw_preset({ .items = { "A0", "A1", "A2" }, .selected = 20005 }),
                            draw_preset({ .items = {}, .selected = -1, .displayed = "A2" })));
    // No selection reads "INIT" and names nothing.
    EXPECT_TRUE(same_pixels(draw_preset({ .items = six, .selected = -1, .edited = true }, &name),
                            draw_preset({ .items = {}, .selected = -1, .displayed = "* INIT *" })));
    EXPECT_TRUE(name.isEmpty());
    // A preset that plays but is not listed (deleted) reads as the name shown, and is named.
    EXPECT_TRUE(same_pixels(draw_preset({ .items = six, .selected = -1, .edited = true, .displayed = "Gone" }, &name),
                            draw_preset({ .items = {}, .selected = -1, .displayed = "* Gone *" })));
    EXPECT_EQ(name, "Gone");
}

TEST(SelectorPaint, PresetColoursAndBackground)
{
    const juce::Rectangle<int> text_area(80, 2, 318, 36);
    // The marked colour depends on a leading "=" in the bare name, so a folder before it does not
    // matter and a name that is not in the list gets it too.
    for (const auto& p : { Preset { .items = { "=Lead(A00)" } }, Preset { .items = { "P/=Lead(A00)" }, .edited = true },
                           Preset { .items = {}, .selected = -1, .displayed = "=Lead" } })
        EXPECT_TRUE(colour_is(strongest(draw_preset(p), text_area), KALP_SG_SELECTOR::preset_marked_argb, 1))
            << p.items.joinIntoString(",");
    // Two cases stay unmarked: without a selection the text is "INIT" even though the list holds a
    // marked name, and an "=" at the end does not count.
    for (const auto& p : { Preset { .items = { "=Lead(A00)" }, .selected = -1 }, Preset { .items = { "Lead=(A00)" } } })
        EXPECT_TRUE(colour_is(strongest(draw_preset(p), text_area), KALP_SG_SELECTOR::preset_text_argb, 1));
    EXPECT_EQ(KALP_SG_SELECTOR::preset_marked_argb, 0xffffc355u); // orange 0xffffa500 brightened

    const auto image = draw_preset({ .items = {}, .selected = -1, .displayed = "" });
    // The column x = 40 lies left of the text area used above, so these samples show background
    // alone.
    EXPECT_EQ(image.getPixelAt(40, 37).getARGB(), KALP_SG_SELECTOR::preset_background_argb); // below half height
    EXPECT_TRUE(colour_is(image.getPixelAt(40, 2), 0xff000000, 2));                          // dark at the top
    EXPECT_LT(image.getPixelAt(40, 10).getBlue(), image.getPixelAt(40, 16).getBlue());       // fading out
    EXPECT_TRUE(colour_is(image.getPixelAt(0, 37), 0xff181a1c, 2));                          // 2-pixel frame
    EXPECT_TRUE(colour_is(image.getPixelAt(1, 37), 0xff181a1c, 2));
    EXPECT_EQ(image.getPixelAt(2, 37).getARGB(), KALP_SG_SELECTOR::preset_background_argb);
}

TEST(SelectorPaint, PresetNameShrinksPast22Characters)
{
    const int w = 1200, h = 50;
    const auto face = tessmar::gui::typeface(tessmar::gui::Face::menu);
    const auto ink = [&](int chars)
    {
        // The pointer from toRawUTF8() refers to a temporary string that lives until the end of
        // this full expression, which is long enough because draw_preset() runs inside it. Storing
        // the Preset first would leave the pointer dangling.
        return ink_height(
            draw_preset(
                { .items = {}, .selected = -1, .displayed = juce::String::repeatedString("H", chars).toRawUTF8() },
                nullptr, w, h),
            0x80);
    };
    // "H" has a flat top and bottom, so its ink height follows the font size and does not change
    // with the number of letters. The 1200 pixel width keeps the fit to the width out of the test.
    const int full = ink_height_of(juce::Font(face).withHeight(0.6f * h), "H", 200, h);
    ASSERT_GT(full, 10);
    EXPECT_NEAR(ink(5), full, 1);
    EXPECT_NEAR(ink(22), full, 1);
    // Above 22 characters the height is 0.6 * h * 21 / n. For n = 30 this is 30 * 21 / 30 = 21,
    // the 0.42 * h used here; for n = 60 it is 10.5.
    EXPECT_NEAR(ink(30), ink_height_of(juce::Font(face).withHeight(0.42f * h), "H", 200, h), 1);
    EXPECT_NEAR(ink(60), ink_height_of(juce::Font(face).withHeight(0.6f * h * 21 / 60), "H", 200, h), 1);
}

// A selector whose embedded typeface fails to load the first time.
class FailingFace : public KALP_SG_SELECTOR
{
public:
    FailingFace()
        : KALP_SG_SELECTOR(5126, kind_preset)
    {
    }
    int attempts = 0;

protected:
    juce::Typeface::Ptr make_preset_typeface() override
    {
        // The first call yields no typeface and later calls go to the real loader; attempts also
        // shows how often painting asks for one.
        return ++attempts == 1 ? nullptr : KALP_SG_SELECTOR::make_preset_typeface();
    }
};

TEST(SelectorPaint, FallbackFontWhenTheTypefaceFailsThenARetry)
{
    FailingFace s;
    s.displayed_name = "HHHH";
    const auto fallback = paint(s, 400, 50);
    EXPECT_EQ(s.attempts, 1);
    // The failure is not remembered: typeface stays null, which is why the next paint tries again.
    EXPECT_EQ(s.typeface, nullptr);
    // Verdana's face at 0.88 of the height.
    const int want = ink_height_of(tessmar::gui::font("Verdana", 0.88f * 30.0f), "H", 200, 50);
    EXPECT_NEAR(ink_height(fallback, 0x80), want, 1);

    const auto embedded = paint(s, 400, 50);
    EXPECT_EQ(s.attempts, 2);
    EXPECT_NE(s.typeface, nullptr);
    EXPECT_FALSE(same_pixels(fallback, embedded));
    paint(s, 400, 50);
    EXPECT_EQ(s.attempts, 2); // made once, then kept
    // After the retry the picture equals that of a selector whose typeface loaded at once, so
    // nothing of the fallback lingers.
    EXPECT_TRUE(
        same_pixels(embedded, draw_preset({ .items = {}, .selected = -1, .displayed = "HHHH" }, nullptr, 400, 50)));
}

TEST(SelectorPaint, ArrowColoursAndDirection)
{
    struct Case
    {
        bool over;
        bool pressed;
        juce::uint32 fill;
    };
    for (const auto& c : { Case { false, false, KALP_SG_SELECTOR_ARROW::arrow_argb },
                           Case { true, false, KALP_SG_SELECTOR_ARROW::hover_argb },
                           Case { false, true, KALP_SG_SELECTOR_ARROW::pressed_argb },
                           Case { true, true, KALP_SG_SELECTOR_ARROW::hover_argb } })
        for (const bool next : { false, true })
        {
            // The second argument picks the drawing: 0 gives an arrow, 1 the pack button.
            KALP_SG_SELECTOR_ARROW arrow(next, 0);
            arrow.mouse_over = c.over;
            arrow.pressed = c.pressed;
            const auto image = paint(arrow, 30, 30);
            SCOPED_TRACE(juce::String(c.over ? "over " : "") + (c.pressed ? "pressed " : "") +
                         (next ? "next" : "prev"));
            EXPECT_EQ(image.getPixelAt(15, 15).getARGB(), c.fill);
            // Next points right: its wide end is on the left.
            EXPECT_EQ(image.getPixelAt(8, 8).getAlpha() > 0, next);
            EXPECT_EQ(image.getPixelAt(22, 8).getAlpha() > 0, !next);
            EXPECT_EQ(image.getPixelAt(2, 15).getAlpha(), 0);
        }
    EXPECT_EQ(KALP_SG_SELECTOR_ARROW::arrow_argb, 0xff8c8c8cu); // light grey at two thirds, truncated
}

TEST(SelectorPaint, PackButtonColours)
{
    struct Case
    {
        bool over;
        bool pressed;
        juce::uint32 fill;
    };
    // Pressed wins over hover here, so the last two cases share the same white.
    for (const auto& c : { Case { false, false, 0xff808080 }, Case { true, false, 0xffd3d3d3 },
                           Case { false, true, 0xffffffff }, Case { true, true, 0xffffffff } })
    {
        KALP_SG_SELECTOR_ARROW pack(false, 1);
        pack.mouse_over = c.over;
        pack.pressed = c.pressed;
        const auto image = paint(pack, 40, 40);
        // Rounded square from 6 to 34, a dot of 6 at the centre.
        EXPECT_EQ(image.getPixelAt(10, 20).getARGB(), c.fill) << c.over << c.pressed;
        EXPECT_EQ(image.getPixelAt(20, 10).getARGB(), c.fill) << c.over << c.pressed;
        const juce::Colour fill(c.fill);
        // Black at alpha 0xb2 over the fill leaves about 30 % of each channel: 128 * (1 - 178 /
        // 255) = 38.65, rounded to 39.
        const auto dark = [](int v) { return static_cast<int>(std::lround(v * (1.0 - 0xb2 / 255.0))); };
        EXPECT_TRUE(colour_is(image.getPixelAt(20, 20),
                              0xff000000u | juce::uint32(dark(fill.getRed())) << 16 |
                                  juce::uint32(dark(fill.getGreen())) << 8 | juce::uint32(dark(fill.getBlue())),
                              2));
        EXPECT_EQ(image.getPixelAt(3, 20).getAlpha(), 0);
        EXPECT_EQ(image.getPixelAt(7, 7).getAlpha() < 255, true); // the rounded corner
    }
}

TEST(SelectorPaint, ChildrenFollowTheSize)
{
    using R = juce::Rectangle<int>;
    struct Case
    {
        int kind;
        int w, h;
        R previous, next, pack, label;
    };
    const Case cases[] = {
        // h 40: margin 6, arrows 28.
        { 0, 300, 40, R(6, 6, 28, 28), R(266, 6, 28, 28), {}, {} },
        { 3, 300, 40, R(34, 6, 28, 28), R(58, 6, 28, 28), R(8, 8, 24, 24), R(2, 2, 296, 36) },
        // h 63: margin 10, arrows 43.
        { 3, 500, 63, R(53, 10, 43, 43), R(91, 10, 43, 43), R(12, 12, 39, 39), R(2, 2, 496, 59) },
        { 0, 90, 7, R(1, 1, 5, 5), R(84, 1, 5, 5), {}, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.kind) + " " + juce::String(c.w) + "x" + juce::String(c.h));
        KALP_SG_SELECTOR s(1, c.kind);
        s.setSize(c.w, c.h);
        EXPECT_EQ(s.arrow_previous->getBounds(), c.previous);
        EXPECT_EQ(s.arrow_next->getBounds(), c.next);
        EXPECT_TRUE(s.arrow_previous->isVisible());
        // The pack button and the name label are checked for kind 3 alone; the label already has
        // its place while it is hidden.
        if (c.kind == 3)
        {
            EXPECT_EQ(s.pack_button->getBounds(), c.pack);
            EXPECT_EQ(s.name_label->getBounds(), c.label);
            EXPECT_FALSE(s.name_label->isVisible());
        }
        // A size of zero leaves the children where they are.
        s.setSize(0, 0);
        EXPECT_EQ(s.arrow_next->getBounds(), c.next);
    }
    KALP_SG_SELECTOR toggle(1, KALP_SG_SELECTOR::kind_toggle);
    toggle.setSize(100, 20);
    EXPECT_EQ(toggle.getNumChildComponents(), 0);
}

} // namespace
