// The shape editor's tool buttons and close button under a parent that records their posts, their
// pictures in every state, and the tool icon sheet.
#include "gui/embedded_pictures.h"
#include "recording_parent.h"
#include "shape_editor/KALP_SG_EDITOR_BUTTON.h"

#include <gtest/gtest.h>

#include <array>

namespace
{

using tessmar_test::RecordingParent;
using Ids = std::vector<int>;

juce::MouseEvent mouse_at(juce::Component& c, juce::ModifierKeys mods = {})
{
    const auto now = juce::Time::getCurrentTime();
    const juce::Point<float> at(2.0f, 2.0f);
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, mods,
                            juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, at, now, 1,
                            false);
}

const juce::ModifierKeys kLeft(juce::ModifierKeys::leftButtonModifier);
const juce::ModifierKeys kRight(juce::ModifierKeys::rightButtonModifier);

struct Fixture
{
    explicit Fixture(int kind)
        : button(kind)
    {
        parent.setSize(200, 100);
        parent.addAndMakeVisible(button);
        button.setBounds(0, 0, 120, 60);
    }
    Ids press(juce::ModifierKeys mods = kLeft)
    {
        button.mouseDown(mouse_at(button, mods));
        tessmar_test::deliver_posts();
        return parent.take();
    }
    void release()
    {
        button.mouseUp(mouse_at(button));
        tessmar_test::deliver_posts();
    }

    RecordingParent parent;
    KALP_SG_EDITOR_BUTTON button;
};

juce::Image picture(juce::Component& c, int w, int h)
{
    juce::Image image(juce::Image::ARGB, w, h, true);
    juce::Graphics g(image);
    c.setBounds(0, 0, w, h);
    c.paintEntireComponent(g, true);
    return image;
}

// A point of the face that no label, icon or glyph covers: left in the box of square kinds, between
// the two outlines of round ones.
juce::Point<int> face_point(int kind, int w, int h)
{
    const float p = 0.05f * static_cast<float>(h);
    const float bh = static_cast<float>(h) - 2.0f * p;
    if (KALP_SG_EDITOR_BUTTON::is_circle(kind))
        return { juce::roundToInt(static_cast<float>(w) / 2.0f - 0.92f * bh / 2.0f), h / 2 };
    return { juce::roundToInt(p + 3.0f), h / 2 };
}

int brightness_of_column(const juce::Image& image, int x)
{
    int sum = 0;
    for (int y = 0; y < image.getHeight(); ++y)
    {
        const auto c = image.getPixelAt(x, y);
        sum += c.getRed() + c.getGreen() + c.getBlue();
    }
    return sum;
}

} // namespace

TEST(ToolButton, PressesPostTheirKindsIdsAndKeepOrDropTheirState)
{
    struct Case
    {
        int kind;
        juce::ModifierKeys mods;
        Ids posts;
        int state_while_down;
        int state_after_up;
    };
    const juce::ModifierKeys shift_alt(juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier |
                                       juce::ModifierKeys::altModifier);
    const juce::ModifierKeys alt(juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier);
    const Case cases[] = {
        { 0, kLeft, { 5007 }, 1, 1 }, // a tool stays lit until the window switches it off
        { 3, kLeft, { 5010 }, 1, 1 },      { 5, kLeft, { 5012 }, 1, 1 },
        { 6, kLeft, { 5014 }, 1, 1 }, // snap toggles
        { 7, kLeft, { 5016 }, 1, 0 }, // grid X: lit only while pressed
        { 7, kRight, { 5017 }, 1, 0 },     { 9, kLeft, { 5018 }, 1, 0 },
        { 9, kRight, { 5019 }, 1, 0 },     { 8, kLeft, { 5020 }, 1, 1 },
        { 11, kLeft, { 5050 }, 1, 0 },     { 17, kRight, { 5035 }, 1, 0 },
        { 19, kLeft, { 5043 }, 1, 0 },     { 19, alt, { 5060 }, 1, 0 },
        { 19, shift_alt, { 5042 }, 1, 0 }, // Shift wins over Alt
        { 27, kLeft, { 5044 }, 1, 0 },     { 30, kLeft, { 5049 }, 1, 0 },
    };
    for (const auto& c : cases)
    {
        Fixture f(c.kind);
        EXPECT_EQ(f.press(c.mods), c.posts) << "kind " << c.kind;
        EXPECT_EQ(f.button.state, c.state_while_down) << "kind " << c.kind;
        f.release();
        EXPECT_EQ(f.button.state, c.state_after_up) << "kind " << c.kind;
    }

    // The toggles go back off with their second id.
    Fixture snap(6);
    snap.press();
    snap.release();
    EXPECT_EQ(snap.press(), Ids { 5015 });
    EXPECT_EQ(snap.button.state, 0);
    Fixture link(8);
    link.press();
    EXPECT_EQ(link.press(), Ids { 5021 });
}

TEST(ToolButton, MorphModeCyclesThroughItsThreeStates)
{
    Fixture f(KALP_SG_EDITOR_BUTTON::kind_morph_mode);
    EXPECT_EQ(f.button.label(), "OFF");
    const std::pair<int, const char*> steps[] = { { 5062, "SMOOTH" }, { 5063, "LINEAR" }, { 5061, "OFF" } };
    for (const auto& [id, label] : steps)
    {
        EXPECT_EQ(f.press(), Ids { id });
        f.release();
        EXPECT_EQ(f.button.label(), label);
    }
}

TEST(ToolButton, HoverPostsByKind)
{
    struct Case
    {
        int kind;
        Ids enter;
    };
    const Case cases[] = { { 0, { 5028 } },        { 10, { 5028 } },       { 11, { 5025, 5028 } },
                           { 14, { 5025, 5028 } }, { 24, { 5025, 5028 } }, { 25, { 5026, 5028 } },
                           { 26, { 5026, 5028 } }, { 27, { 5028 } } };
    for (const auto& c : cases)
    {
        Fixture f(c.kind);
        f.button.mouseEnter(mouse_at(f.button));
        tessmar_test::deliver_posts();
        EXPECT_EQ(f.parent.take(), c.enter) << "kind " << c.kind;
        EXPECT_EQ(f.button.hover, 1);
        f.button.mouseExit(mouse_at(f.button));
        tessmar_test::deliver_posts();
        EXPECT_EQ(f.parent.take(), (Ids { 5027, 5028 })) << "kind " << c.kind;
        EXPECT_EQ(f.button.hover, 0);
    }
    // Without a parent nothing is posted and nothing fails.
    KALP_SG_EDITOR_BUTTON alone(12);
    alone.mouseEnter(mouse_at(alone));
    alone.mouseDown(mouse_at(alone));
    EXPECT_EQ(alone.state, 1);
}

TEST(CloseButton, PostsOnPressNotOnRelease)
{
    RecordingParent parent;
    KALP_SG_EDITOR_CLOSE close;
    parent.setSize(50, 50);
    parent.addAndMakeVisible(close);
    close.setBounds(0, 0, 40, 40);
    close.mouseEnter(mouse_at(close));
    tessmar_test::deliver_posts();
    EXPECT_EQ(parent.take(), Ids { 5032 });
    close.mouseDown(mouse_at(close));
    tessmar_test::deliver_posts();
    EXPECT_EQ(parent.take(), Ids { 5000 });
    close.mouseUp(mouse_at(close));
    tessmar_test::deliver_posts();
    EXPECT_EQ(parent.take(), Ids {});

    // Grey, white while hovered; the X crosses the middle.
    const auto hovered = picture(close, 40, 40);
    close.mouseExit(mouse_at(close));
    const auto plain = picture(close, 40, 40);
    EXPECT_EQ(hovered.getPixelAt(20, 20).getRed(), 255);
    EXPECT_EQ(plain.getPixelAt(20, 20).getRed(), 0x80);
    EXPECT_EQ(plain.getPixelAt(20, 4).getAlpha(), 0) << "nothing between the arms";
}

TEST(ToolButton, FacesOfEveryKindOffOnAndHovered)
{
    constexpr int w = 120, h = 60;
    // Every kind in three columns (off, on, hovered), written out when TESSMAR_SHAPE_EDITOR_SHOTS names a
    // folder; the picture is kept as tests/editor_gui/reference/tool_buttons.png.
    juce::Image sheet(juce::Image::ARGB, 3 * w, KALP_SG_EDITOR_BUTTON::kinds * h, true);
    juce::Graphics all(sheet);
    for (int kind = 0; kind < KALP_SG_EDITOR_BUTTON::kinds; ++kind)
    {
        SCOPED_TRACE(kind);
        KALP_SG_EDITOR_BUTTON b(kind);
        b.accent = juce::Colour(0xff205080);
        // Round buttons sit in square cells.
        const int wk = KALP_SG_EDITOR_BUTTON::is_circle(kind) ? h : w;
        const auto off = picture(b, wk, h);
        b.state = 1;
        const auto on = picture(b, wk, h);
        b.state = 0;
        b.hover = 1;
        const auto hovered = picture(b, wk, h);
        all.drawImageAt(off, 0, kind * h);
        all.drawImageAt(on, w, kind * h);
        all.drawImageAt(hovered, 2 * w, kind * h);

        const auto at = face_point(kind, wk, h);
        EXPECT_EQ(off.getPixelAt(at.x, at.y).getARGB(), KALP_SG_EDITOR_BUTTON::off_face);
        EXPECT_EQ(hovered.getPixelAt(at.x, at.y).getARGB(), KALP_SG_EDITOR_BUTTON::off_face);
        // Kind 5 lights in its accent, brightened towards white: 255 - (255 - c) / 2.7.
        const juce::uint32 lit = kind == 5 ? 0xffacbecf : KALP_SG_EDITOR_BUTTON::on_face;
        const auto on_face = on.getPixelAt(at.x, at.y);
        EXPECT_NEAR(on_face.getRed(), (lit >> 16) & 0xff, 1);
        EXPECT_NEAR(on_face.getGreen(), (lit >> 8) & 0xff, 1);
        EXPECT_NEAR(on_face.getBlue(), lit & 0xff, 1);
        // The hovered outline is brighter than the plain one.
        const int edge = 3;
        EXPECT_GT(brightness_of_column(hovered, edge), brightness_of_column(off, edge));
    }
    if (const auto dir = juce::SystemStats::getEnvironmentVariable("TESSMAR_SHAPE_EDITOR_SHOTS", {}); dir.isNotEmpty())
    {
        juce::FileOutputStream out(juce::File(dir).getChildFile("tool_buttons.png"));
        out.setPosition(0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream(sheet, out);
    }
}

// A round button in a cell wider than tall draws the same face, ring and icon, only moved to the
// middle of the cell: the icon does not slide out of its ring towards the left edge.
TEST(ToolButton, RoundFacesKeepTheirIconInWideCells)
{
    constexpr int h = 60, extra = 60;
    for (const int kind : { 15, 17, 21, 25 })
    {
        KALP_SG_EDITOR_BUTTON b(kind);
        const auto square = picture(b, h, h);
        const auto wide = picture(b, h + extra, h);
        int differ = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < h; ++x)
                differ += square.getPixelAt(x, y) != wide.getPixelAt(x + extra / 2, y);
        EXPECT_EQ(differ, 0) << "kind " << kind;
    }
}

// Hovered, a round button with a sheet icon shows both rings whole: from the inner ring outwards it
// is pixel for pixel the face of the simplify button, whose dots stay well inside that ring.
TEST(ToolButton, HoveredRoundFacesShowBothRingsWhole)
{
    constexpr int h = 60;
    const float p = 0.05f * static_cast<float>(h);
    const float inner = 0.85f * 0.5f * (static_cast<float>(h) - 2.0f * p);
    const float c = 0.5f * static_cast<float>(h);
    const auto hovered = [](int kind)
    {
        KALP_SG_EDITOR_BUTTON b(kind);
        b.hover = 1;
        return picture(b, h, h);
    };
    const auto plain = hovered(19);
    for (const int kind : { 15, 16, 17, 18, 21, 22, 23, 24, 25, 26 })
    {
        const auto image = hovered(kind);
        int differ = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < h; ++x)
                if (std::hypot(static_cast<float>(x) + 0.5f - c, static_cast<float>(y) + 0.5f - c) >= inner - 0.7f)
                    differ += image.getPixelAt(x, y) != plain.getPixelAt(x, y);
        EXPECT_EQ(differ, 0) << "kind " << kind;
    }
}

TEST(ToolButton, VectorGlyphs)
{
    constexpr int w = 100, h = 100;
    auto probe = [&](int kind, int state, int step, int x, int y)
    {
        KALP_SG_EDITOR_BUTTON b(kind);
        b.state = state;
        b.step = step;
        return picture(b, w, h).getPixelAt(x, y);
    };
    // Spikes: the peak left for decay (kind 3), right for attack (kind 4); the ring in the middle
    // orange-yellow when off.
    EXPECT_GT(probe(3, 0, 0, 28, 31).getBrightness(), 0.6f);
    EXPECT_LT(probe(3, 0, 0, 72, 31).getBrightness(), 0.2f);
    EXPECT_GT(probe(4, 0, 0, 72, 31).getBrightness(), 0.6f);
    const auto ring = probe(3, 0, 0, 50 + 7, 50);
    EXPECT_GT(ring.getRed(), 200);
    EXPECT_GT(ring.getGreen(), 120);
    EXPECT_LT(ring.getBlue(), 80);

    // Dice: white body with face-coloured pips; orange-yellow in step mode; dark when on.
    struct Pip
    {
        int kind, x, y;
        bool pip;
    };
    const Pip pips[] = { { 11, 50, 50, true }, { 11, 40, 38, false }, { 12, 40, 38, true }, { 12, 60, 38, false },
                         { 13, 60, 38, true }, { 13, 50, 50, false }, { 14, 40, 50, true }, { 14, 50, 50, false } };
    for (const auto& p : pips)
    {
        const auto c = probe(p.kind, 0, 0, p.x, p.y);
        EXPECT_EQ(c.getBrightness() < 0.3f, p.pip) << "kind " << p.kind << " at " << p.x << "," << p.y;
    }
    const auto body = probe(12, 0, 0, 50, 50);
    EXPECT_GT(body.getBlue(), 200);
    const auto step_body = probe(12, 0, 1, 50, 50);
    EXPECT_LT(step_body.getBlue(), 80);
    EXPECT_GT(step_body.getRed(), 200);
    EXPECT_LT(probe(12, 1, 0, 50, 50).getBrightness(), 0.3f);

    // Two rings of the morph-mode bar: outlines when off, filled grey when on.
    KALP_SG_EDITOR_BUTTON bar(KALP_SG_EDITOR_BUTTON::kind_morph_mode);
    const auto bar_off = picture(bar, 200, 50);
    bar.state = 1;
    const auto bar_on = picture(bar, 200, 50);
    EXPECT_EQ(bar_off.getPixelAt(44, 18).getARGB(), KALP_SG_EDITOR_BUTTON::off_face) << "hollow ring";
    EXPECT_EQ(bar_on.getPixelAt(44, 18).getARGB(), juce::Colours::grey.getARGB()) << "filled disc";

    // Simplify dots: orange-yellow at the first dot; morph dots on both rows.
    const float c = 0.31f * h;
    const auto first = probe(19, 0, 0, juce::roundToInt(50 - 0.7f * c), juce::roundToInt(50 - 0.5f * c));
    EXPECT_GT(first.getRed(), 200);
    EXPECT_LT(first.getBlue(), 80);
    for (const int y0 : { 40, 60 })
    {
        const auto d = probe(20, 0, 0, 50, y0 + 5);
        EXPECT_GT(d.getRed(), 200) << y0;
        EXPECT_LT(d.getBlue(), 80) << y0;
    }
}

TEST(ToolSheet, TwoRowsOfIconsOnTheirFaces)
{
    int size = 0;
    ASSERT_NE(tessmar::gui::embedded_picture("alltools_png", size), nullptr);
    const auto sheet = tessmar::gui::tool_sheet();
    ASSERT_TRUE(sheet.isValid());
    EXPECT_EQ(sheet.getWidth(), 1408);
    EXPECT_EQ(sheet.getHeight(), 128);
    for (int y = 0; y < 128; y += 7)
        for (int x = 0; x < 64; x += 7)
            EXPECT_EQ(sheet.getPixelAt(x, y).getAlpha(), 0) << "cell 0 stays empty";
    for (int cell = 1; cell < 22; ++cell)
    {
        SCOPED_TRACE(cell);
        EXPECT_EQ(sheet.getPixelAt(cell * 64 + 1, 1).getARGB(), KALP_SG_EDITOR_BUTTON::on_face);
        EXPECT_EQ(sheet.getPixelAt(cell * 64 + 1, 65).getARGB(), KALP_SG_EDITOR_BUTTON::off_face);
        // Each icon has ink: dark on the top row, light on the bottom one.
        int dark = 0, light = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
            {
                dark += sheet.getPixelAt(cell * 64 + x, y).getBrightness() < 0.3f ? 1 : 0;
                light += sheet.getPixelAt(cell * 64 + x, 64 + y).getBrightness() > 0.7f ? 1 : 0;
            }
        EXPECT_GT(dark, 60);
        EXPECT_GT(light, 60);
    }
    // Every kind with an icon names a cell of the sheet; 5 and 24 share cell 11.
    for (int kind = 0; kind < KALP_SG_EDITOR_BUTTON::kinds; ++kind)
        EXPECT_LT(KALP_SG_EDITOR_BUTTON::icon_cell_of(kind), 22);
    EXPECT_EQ(KALP_SG_EDITOR_BUTTON::icon_cell_of(5), 11);
    EXPECT_EQ(KALP_SG_EDITOR_BUTTON::icon_cell_of(24), 11);
}
