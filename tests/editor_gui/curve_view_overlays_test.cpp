// What the curve view draws over its layers, painted into images: captions and their alternates,
// the caption's size, pitch labels, the zoom span and speed readouts, the zoom bar's text, flashes
// and the dim, the playhead, the icons fitted to their boxes, and damaged live state.
#include "curve_view_fixture.h"
#include "gui/fonts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include "curve_view_access.h"

namespace
{

using namespace curve_view_fixture;

// Pixels whose colour channels differ by more than `tolerance` between two images of one size.
int differing(const juce::Image& a, const juce::Image& b, int tolerance = 2)
{
    int n = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt(x, y), q = b.getPixelAt(x, y);
            if (std::abs(p.getRed() - q.getRed()) > tolerance || std::abs(p.getGreen() - q.getGreen()) > tolerance ||
                std::abs(p.getBlue() - q.getBlue()) > tolerance)
                ++n;
        }
    return n;
}

// The bounding box of the pixels that differ between two images.
juce::Rectangle<int> changed_area(const juce::Image& a, const juce::Image& b)
{
    juce::Rectangle<int> area;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                area = area.isEmpty() ? juce::Rectangle<int>(x, y, 1, 1) : area.getUnion({ x, y, 1, 1 });
    return area;
}

// A copy of `base` with one text drawn on it.
juce::Image with_text(const juce::Image& base, const juce::String& text, const juce::Font& font, juce::Colour colour,
                      juce::Rectangle<float> box, juce::Justification justification)
{
    auto image = base.createCopy();
    juce::Graphics g(image);
    g.setColour(colour);
    g.setFont(font);
    g.drawText(text, box, justification, false);
    return image;
}

// A copy of `base` with the whole image filled by a colour.
juce::Image filled(const juce::Image& base, juce::Colour colour)
{
    auto image = base.createCopy();
    juce::Graphics g(image);
    g.fillAll(colour);
    return image;
}

} // namespace

TEST(CurveViewOverlays, CaptionsTheirAlternatesAndShiftWithoutAMove)
{
    ViewFixture f;
    auto& v = *f.view;
    using Tool = KALP_SG_EDITOR_CURVE_VIEW::Tool;
    struct Case
    {
        int id;
        Tool tool;
        bool shift;
        const char* text;
    };
    const Case cases[] = {
        { 11, Tool::point, false, "RANDOM RE-ORDER" },
        { 11, Tool::decay_pencil, false, "STEP RANDOM KEEP" },
        { 12, Tool::attack_pencil, false, "STEP RANDOM FEW" },
        { 13, Tool::step_pencil, false, "RANDOM SEQUENCE" },
        { 14, Tool::decay_pencil, false, "STEP RANDOM FULL" },
        { 14, Tool::point, true, "RANDOMIZE" },
        { 15, Tool::decay_pencil, true, "SMOOTH" },
        { 19, Tool::point, false, "SIMPLIFY" },
        { 19, Tool::point, true, "CHOP ON GRID" },
        { 19, Tool::decay_pencil, false, "SIMPLIFY" },
        { 20, Tool::point, true, "CHOP ALL ON GRID" },
        { 21, Tool::point, true, "ROLL ON GRID LEFT" },
        { 22, Tool::point, false, "ROLL POINTS RIGHT" },
        { 22, Tool::point, true, "ROLL ON GRID RIGHT" },
        { 23, Tool::point, false, "FLIP VERTICAL" },
        { 24, Tool::point, false, "FLIP HORIZONTAL" },
        { 25, Tool::point, false, "COPY" },
        { 26, Tool::point, false, "PASTE" },
        { 27, Tool::point, false, "LOAD MORPH" },
        { 28, Tool::point, false, "SAVE MORPH" },
        { 29, Tool::point, false, "UNDO" },
        { 30, Tool::point, false, "REDO" },
        { 32, Tool::point, false, "16" },
        { 33, Tool::point, false, "CAPTURE" },
        { 47, Tool::point, false, "ZOOM - MOUSEWHEEL" },
        { 48, Tool::point, false, "ECHO DISPLAY" },
        { 16, Tool::point, false, "NORMALIZE" },
        { 18, Tool::point, false, "MIRROR" },
        { 17, Tool::point, false, "DOUBLE" },
        { 31, Tool::point, false, "" },
        { 10, Tool::point, false, "" },
        { 49, Tool::point, false, "" },
        { -1, Tool::point, false, "" },
    };
    for (const auto& c : cases)
    {
        CurveViewAccess::overlay(v).shown_caption = c.id;
        CurveViewAccess::tools(v).choose(c.tool);
        CurveViewAccess::ticks(v).shift_down = c.shift;
        EXPECT_EQ(v.caption_text(), juce::String(c.text))
            << c.id << " tool " << static_cast<int>(c.tool) << " shift " << c.shift;
    }
    CurveViewAccess::tools(v).choose(KALP_SG_EDITOR_CURVE_VIEW::Tool::point);
    CurveViewAccess::ticks(v).shift_down = false;
    CurveViewAccess::zoom(v).current = { 0.2f, 0.3f };
    CurveViewAccess::overlay(v).shown_caption = 47;
    EXPECT_EQ(v.caption_text(), "UNZOOM - MOUSEWHEEL");
    CurveViewAccess::zoom(v).current = { 0.0f, 1.0f };

    // Drawn: the pointer on SIMPLIFY shows it; Shift pressed without a pointer move repaints and
    // shows CHOP ON GRID, released SIMPLIFY again.
    const auto base = f.paint();
    CurveViewAccess::overlay(v).caption_target = CurveViewAccess::overlay(v).shown_caption = 19;
    CurveViewAccess::overlay(v).caption_fade = 1.0f;
    const auto W = static_cast<float>(v.getWidth()), H = static_cast<float>(v.getHeight());
    const juce::Rectangle<float> box(20.0f, 20.0f, W - 40.0f, H - 40.0f);
    const auto colour = juce::Colours::white.interpolatedWith(juce::Colours::orange, 0.17f);
    const auto caption = [&](const char* text, float height)
    { return with_text(base, text, tessmar::gui::font("Impact", height), colour, box, juce::Justification::centred); };
    EXPECT_EQ(differing(f.paint(), caption("SIMPLIFY", 0.23f * H)), 0);
    EXPECT_GT(differing(caption("SIMPLIFY", 0.23f * H), caption("CHOP ON GRID", 0.23f * H)), 1000);

    f.tick(5);
    const auto repaints = CurveViewAccess::ticks(v).repaints;
    f.clock.set_modifiers(juce::ModifierKeys(juce::ModifierKeys::shiftModifier));
    f.tick(5);
    EXPECT_EQ(CurveViewAccess::ticks(v).repaints, repaints + 1);
    EXPECT_EQ(differing(f.paint(), caption("CHOP ON GRID", 0.23f * H)), 0);
    f.clock.set_modifiers({});
    f.tick(5);
    EXPECT_EQ(CurveViewAccess::ticks(v).repaints, repaints + 2);
    EXPECT_EQ(differing(f.paint(), caption("SIMPLIFY", 0.23f * H)), 0);

    // The caption's size follows the block's width: 0.8 wide, 0.16·H faded out to 0.184·H at full;
    // 0.2 wide, the smallest, 0.1·H.
    CurveViewAccess::block(v).range = { 0.1f, 0.9f };
    EXPECT_NEAR(v.caption_height(), 0.184f * H, 0.01f);
    EXPECT_EQ(differing(f.paint(), caption("SIMPLIFY", v.caption_height())), 0);
    CurveViewAccess::overlay(v).caption_fade = 0.0001f;
    EXPECT_NEAR(v.caption_height(), 0.16f * H, 0.01f);
    CurveViewAccess::block(v).range = { 0.4f, 0.6f };
    CurveViewAccess::overlay(v).caption_fade = 1.0f;
    EXPECT_FLOAT_EQ(v.caption_height(), 0.1f * H);
    EXPECT_EQ(differing(f.paint(), caption("SIMPLIFY", 0.1f * H)), 0);
    // Any other id draws nothing.
    CurveViewAccess::overlay(v).shown_caption = 31;
    EXPECT_EQ(differing(f.paint(), base, 0), 0);
}

// In a view narrower than the caption at its full size (the curve view of a 1200 x 800 window),
// the caption shrinks to the box's width and is drawn whole, where it was cut mid-word; a caption
// that fits keeps its size.
TEST(CurveViewOverlays, WideCaptionsShrinkToTheViewAndStayWhole)
{
    ViewFixture f(700, 780);
    auto& v = *f.view;
    const auto base = f.paint();
    const auto W = static_cast<float>(v.getWidth()), H = static_cast<float>(v.getHeight());
    const juce::Rectangle<float> box(20.0f, 20.0f, W - 40.0f, H - 40.0f);
    const auto colour = juce::Colours::white.interpolatedWith(juce::Colours::orange, 0.17f);
    CurveViewAccess::overlay(v).caption_fade = 1.0f;
    struct Case
    {
        int id;
        const char* text;
        bool shrinks;
    };
    for (const auto& c : { Case { 24, "FLIP HORIZONTAL", true }, Case { 20, "OPTIMIZE MORPHS", true },
                           Case { 47, "ZOOM - MOUSEWHEEL", true }, Case { 29, "UNDO", false } })
    {
        CurveViewAccess::overlay(v).shown_caption = CurveViewAccess::overlay(v).caption_target = c.id;
        const auto full = tessmar::gui::font("Impact", v.caption_height());
        ASSERT_EQ(full.getStringWidthFloat(c.text) > box.getWidth(), c.shrinks) << c.text;
        const auto font = v.caption_font(c.text);
        EXPECT_LE(font.getStringWidthFloat(c.text), box.getWidth()) << c.text;
        if (c.shrinks)
        {
            EXPECT_GT(font.getStringWidthFloat(c.text), 0.95f * box.getWidth()) << c.text;
        }
        else
        {
            EXPECT_FLOAT_EQ(font.getHeight(), full.getHeight()) << c.text;
        }
        const auto painted = f.paint();
        if (c.id == 47)
            continue; // its magnifier is drawn too
        // Every letter is drawn, at the fitted size, inside the box.
        EXPECT_EQ(differing(painted, with_text(base, c.text, font, colour, box, juce::Justification::centred)), 0)
            << c.text;
        const auto area = changed_area(base, painted);
        EXPECT_TRUE(box.toNearestInt().expanded(1).contains(area)) << c.text;
        if (c.shrinks)
        {
            EXPECT_GT(area.getWidth(), 0.9f * box.getWidth()) << c.text;
        }
    }
}

TEST(CurveViewOverlays, PitchLabels)
{
    struct Case
    {
        double a, b;
        const char *name, *cents;
    };
    const double octave = 94548.4622 * std::log(2.0); // a that doubles the frequency
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const auto midi = [](double m) { return 440.0 * std::pow(2.0, (m - 69.0) / 12.0); };
    const Case cases[] = {
        { 0.0, 440.0, "A4", "0" },           { 0.0, 0.0, "NA", "0.0" },           { 0.0, -5.0, "NA", "0.0" },
        { 0.0, 439.0, "A4", "-4" },          { 0.0, 441.0, "A4", "3" },           { octave, 221.0, "A4", "7" },
        { 0.0, midi(60.205), "C4", "20" },   { 0.0, midi(60.705), "C#4", "-30" }, { 0.0, midi(23.505), "B0", "50" },
        { 0.0, midi(-1.305), "B-1", "-30" }, { 0.0, midi(-0.705), "B-1", "30" },  { 0.0, midi(5.003), "F-1", "0" },
        { nan, 440.0, "NA", "0.0" },         { 0.0, nan, "NA", "0.0" },           { 0.0, inf, "NA", "0.0" },
        { 1.0e9, 440.0, "NA", "0.0" },
    };
    for (const auto& c : cases)
    {
        const auto label = KALP_SG_EDITOR_CURVE_VIEW::pitch_label(c.a, c.b);
        EXPECT_EQ(label.name, juce::String(c.name)) << c.a << " " << c.b;
        EXPECT_EQ(label.cents, juce::String(c.cents)) << c.a << " " << c.b;
    }

    // A unison generator in mode 0 draws its markers with these labels beside each cross.
    ViewFixture f;
    auto& v = *f.view;
    CurveViewAccess::sg_mode(v) = 0;
    CurveViewAccess::sg(v)->data->SG_MODE = 0;
    CurveViewAccess::unison(v) = true;
    v.mark_all_layers_dirty();
    const auto base = f.paint();
    CurveViewAccess::live(v).tuples = { { 0.25f, 0.5f, 0.0, 440.0 }, { 0.75f, 0.5f, 0.0, 0.0 } };
    const auto image = f.paint();
    const float r = 0.037f * v.zoom_window().draw_h();
    const auto H = static_cast<float>(v.getHeight());
    const auto font = tessmar::gui::font("Tahoma", 0.023f * H);
    const auto orange = juce::Colours::orange.withAlpha(static_cast<uint8_t>(0xcc));
    auto expected = base.createCopy();
    {
        juce::Graphics g(expected);
        g.setColour(orange);
        g.setFont(font);
        for (const auto& [x, y, label] :
             { std::tuple(0.25f, 0.5f, KALP_SG_EDITOR_CURVE_VIEW::PitchLabel { "A4", "0" }),
               std::tuple(0.75f, 0.5f, KALP_SG_EDITOR_CURVE_VIEW::PitchLabel { "NA", "0.0" }) })
        {
            const float px = v.zoom_window().draw_x0() + v.zoom_window().draw_w() * x,
                        py = v.zoom_window().draw_y0() + v.zoom_window().draw_h() * y;
            g.drawLine(px - r, py, px + r, py, 1.7f);
            g.drawLine(px, py - r, px, py + r, 1.7f);
            const juce::Rectangle<float> square(px + 0.25f * r, py - 0.85f * r, 1.7f * r, 1.7f * r);
            g.drawText(label.name, square, juce::Justification::topLeft, false);
            g.drawText(label.cents, square, juce::Justification::bottomLeft, false);
        }
    }
    EXPECT_EQ(differing(image, expected), 0);
    // One marker alone draws none.
    CurveViewAccess::live(v).tuples.resize(1);
    EXPECT_EQ(differing(f.paint(), base, 0), 0);
}

TEST(CurveViewOverlays, ZoomSpanAndSpeedReadouts)
{
    EXPECT_EQ(KALP_SG_EDITOR_CURVE_VIEW::zoom_span_text(0.1f, 2.0f), "200.0 milliseconds");
    EXPECT_EQ(KALP_SG_EDITOR_CURVE_VIEW::zoom_span_text(0.3f, 2.0f), "600.0 milliseconds");
    EXPECT_EQ(KALP_SG_EDITOR_CURVE_VIEW::zoom_span_text(0.45f, 2.0f), ""); // 0.9 s
    EXPECT_EQ(KALP_SG_EDITOR_CURVE_VIEW::zoom_span_text(0.5f, 1.0f), "");  // half the curve
    EXPECT_EQ(KALP_SG_EDITOR_CURVE_VIEW::zoom_span_text(0.1f, std::nanf("")), "");
    EXPECT_EQ(KALP_SG_EDITOR_CURVE_VIEW::zoom_span_text(0.1f, -2.0f), "");

    const float inf = std::numeric_limits<float>::infinity();
    const std::pair<float, const char*> speeds[] = { { 2.5f, "RATE: x 2.50" },
                                                     { 0.333f, "RATE: x 0.33" },
                                                     { 1.0f, "" },
                                                     { std::nanf(""), "" },
                                                     { inf, "" },
                                                     { -inf, "" } };
    for (const auto& [speed, text] : speeds)
        EXPECT_EQ(KALP_SG_EDITOR_CURVE_VIEW::speed_text(speed), juce::String(text)) << speed;

    ViewFixture f;
    auto& v = *f.view;
    const auto W = static_cast<float>(v.getWidth()), H = static_cast<float>(v.getHeight());
    // A 0.1 window of a 2-second cycle reads 200.0 milliseconds at the top; a 10-second cycle none.
    CurveViewAccess::zoom(v).current = CurveViewAccess::zoom(v).target = { 0.4f, 0.5f };
    v.visualiser_canvas()->cycle_seconds = 10.0f;
    v.mark_all_layers_dirty();
    const auto long_cycle = f.paint();
    v.visualiser_canvas()->cycle_seconds = 2.0f;
    EXPECT_EQ(differing(f.paint(), with_text(long_cycle, "200.0 milliseconds", tessmar::gui::font("Tahoma", 0.026f * H),
                                             juce::Colours::white.withAlpha(static_cast<uint8_t>(0xb2)),
                                             { 0.0f, 0.005f * H, W, H }, juce::Justification::centredTop)),
              0);
    CurveViewAccess::zoom(v).current = CurveViewAccess::zoom(v).target = { 0.0f, 1.0f };
    v.mark_all_layers_dirty();

    // The speed at the top left; none at 1 or at a speed that is not a number.
    const auto base = f.paint();
    CurveViewAccess::edited(v)->SP = 2.5f;
    EXPECT_EQ(differing(f.paint(), with_text(base, "RATE: x 2.50", tessmar::gui::font("Impact", 0.0385f * H),
                                             juce::Colours::orange.interpolatedWith(juce::Colours::yellow, 0.5f)
                                                 .withAlpha(static_cast<uint8_t>(0xbf)),
                                             { 5.0f, 1.0f, W, H / 5.0f }, juce::Justification::topLeft)),
              0);
    for (const float sp : { 1.0f, std::nanf(""), inf })
    {
        CurveViewAccess::edited(v)->SP = sp;
        EXPECT_EQ(differing(f.paint(), base, 0), 0) << sp;
    }
}

TEST(CurveViewOverlays, ZoomBarTextOnlyPastHalfTheZoomIn)
{
    ViewFixture f;
    auto& v = *f.view;
    // The picture at zoom animation position p, the window part of the way to 0.4..0.5.
    const auto at = [&](float p)
    {
        CurveViewAccess::zoom(v).on = true;
        CurveViewAccess::zoom(v).position = p;
        const float q = std::sqrt(p);
        CurveViewAccess::zoom(v).current = { q * 0.4f, (1.0f - q) + q * 0.5f };
        v.lay_out_zoom_bar(p);
        v.mark_all_layers_dirty();
        return f.paint();
    };
    const auto bar = [&] { return CurveViewAccess::zoom_bar(v).area().toNearestInt(); };
    const auto crop = [&](const juce::Image& image) { return image.getClippedImage(bar()).createCopy(); };
    // Just below and at half nothing but the bar and its thumb; just past half "MOUSEWHEEL ZOOM".
    const auto below = crop(at(0.499999f));
    const auto half = crop(at(0.5f));
    const auto past = crop(at(0.500001f));
    EXPECT_EQ(differing(below, half), 0);
    EXPECT_GT(differing(half, past), 30);
    // Beside the thumb the text reads ADJUST ZOOM, during a grab drag UP=ZOOM IN.
    CurveViewAccess::zoom_bar_hover(v).beside_thumb = true;
    CurveViewAccess::zoom_bar_hover(v).bar_cursor = 0.45f;
    const auto beside = crop(at(0.9f));
    CurveViewAccess::zoom_bar_hover(v).grab_drag = true;
    EXPECT_GT(differing(beside, crop(at(0.9f))), 30);
}

TEST(CurveViewOverlays, FlashesAndTheDimCoverTheWholeView)
{
    ViewFixture f;
    auto& v = *f.view;
    const auto base = f.paint();
    // The flashes lie under the zoom bar and button, which are drawn after them: compared above.
    const auto above_bar = [&](const juce::Image& image)
    {
        return image
            .getClippedImage(
                { 0, 0, image.getWidth(), static_cast<int>(CurveViewAccess::zoom_bar(v).area().getY()) - 2 })
            .createCopy();
    };
    CurveViewAccess::overlay(v).green_flash = 1.0f;
    const auto green = juce::Colours::lightgreen.interpolatedWith(juce::Colours::white, 0.7f).withAlpha(0.88f);
    EXPECT_EQ(differing(above_bar(f.paint()), above_bar(filled(base, green)), 0), 0);
    CurveViewAccess::overlay(v).green_flash = 0.0f;
    CurveViewAccess::overlay(v).violet_flash = 0.5f;
    const auto violet = juce::Colours::mediumvioletred.withAlpha(0.17f);
    EXPECT_EQ(differing(above_bar(f.paint()), above_bar(filled(base, violet)), 0), 0);
    CurveViewAccess::overlay(v).violet_flash = 0.0f;
    v.set_cover(0.6f);
    const auto dimmed = f.paint();
    EXPECT_EQ(differing(dimmed, filled(base, juce::Colours::black.withAlpha(0.6f)), 0), 0);
    // The dim is the last thing drawn: over a caption too.
    CurveViewAccess::overlay(v).shown_caption = CurveViewAccess::overlay(v).caption_target = 25;
    CurveViewAccess::overlay(v).caption_fade = 1.0f;
    v.set_cover(0.0f);
    const auto caption = f.paint();
    v.set_cover(0.6f);
    EXPECT_EQ(differing(f.paint(), filled(caption, juce::Colours::black.withAlpha(0.6f)), 0), 0);
}

TEST(CurveViewOverlays, PlayheadOnlyWhileItMoves)
{
    ViewFixture f;
    auto& v = *f.view;
    f.run(1000); // every fade at rest
    const auto base = f.paint();
    CurveViewAccess::live(v).curve_flag = 1;
    CurveViewAccess::live(v).play_position = 0.5f;
    f.tick(5);
    const auto moved = f.paint();
    const auto changed = changed_area(base, moved);
    // A line of 1.4·u over the drawing height at the inset position of 0.5.
    const float W = static_cast<float>(v.getWidth());
    const float b = tessmar::editor::CurveZoomWindow::display_factor_x - 1.0f / v.zoom_window().draw_w();
    const float x = W * (1.0f / v.zoom_window().draw_w() + (1.0f - b) / 2.0f + b * 0.5f);
    EXPECT_NEAR(changed.getCentreX(), x, 1.5f);
    EXPECT_LE(changed.getWidth(), 3);
    EXPECT_NEAR(changed.getHeight(), v.zoom_window().draw_h(), 2.0f);
    // Standing still: the timer asks one more frame, which has no playhead; then none.
    const auto repaints = CurveViewAccess::ticks(v).repaints;
    f.tick(5);
    EXPECT_EQ(CurveViewAccess::ticks(v).repaints, repaints + 1);
    EXPECT_EQ(differing(f.paint(), base, 0), 0);
    f.tick(5);
    EXPECT_EQ(CurveViewAccess::ticks(v).repaints, repaints + 1);
    // Moving again draws it at the new place; not a number reads 0.
    CurveViewAccess::live(v).play_position = 0.25f;
    f.tick(5);
    EXPECT_LT(changed_area(base, f.paint()).getCentreX(), x - 100.0f);
    CurveViewAccess::live(v).play_position = std::nanf("");
    f.tick(5);
    EXPECT_LT(changed_area(base, f.paint()).getCentreX(), v.zoom_window().draw_x0() + 3.0f);
}

TEST(CurveViewOverlays, IconsFittedToTheirBoxes)
{
    ViewFixture f;
    auto& v = *f.view;
    // The paths in their own units.
    const auto m = CurveViewAccess::icons(v).magnifier().getBounds();
    EXPECT_NEAR(m.getX(), -1.0f, 0.01f);
    EXPECT_NEAR(m.getY(), -1.0f, 0.01f);
    EXPECT_NEAR(m.getRight(), 1.7678f + 0.127f / 2.0f / std::sqrt(2.0f), 0.01f);
    EXPECT_EQ(CurveViewAccess::icons(v).arrows().getBounds(), juce::Rectangle<float>(192.0f, 323.0f, 484.0f, 96.0f));
    EXPECT_EQ(CurveViewAccess::icons(v).plus().getBounds(), juce::Rectangle<float>(324.0f, 293.0f, 148.0f, 151.0f));

    // The zoom button's magnifier inside the button shrunk by 0.197 bar heights and moved left by
    // a quarter of that: the changed pixels reach both its height's ends, centred in the box.
    const float bar_h = CurveViewAccess::zoom_bar(v).area().getHeight();
    const float inset = 0.197f * bar_h;
    const auto box = CurveViewAccess::zoom_bar(v).button().reduced(inset).translated(-inset / 4.0f, 0.0f);
    CurveViewAccess::zoom_bar_hover(v).button_fade = 0.0f;
    const auto dark = f.paint();
    CurveViewAccess::zoom_bar_hover(v).button_fade = 1.0f;
    const auto lit = f.paint();
    const auto drawn = changed_area(dark, lit).toFloat();
    const float stroke = 0.127f * bar_h;
    EXPECT_TRUE(box.expanded(stroke + 1.0f).contains(drawn)) << drawn.toString() << " in " << box.toString();
    EXPECT_NEAR(drawn.getCentreX(), box.getCentreX(), 1.5f);
    EXPECT_NEAR(drawn.getCentreY(), box.getCentreY(), 1.5f);
    EXPECT_NEAR(std::max(drawn.getWidth(), drawn.getHeight()), std::min(box.getWidth(), box.getHeight()) + stroke,
                2.5f);

    // The copy mark's arrows in block mode: as wide as their box of 10·H/70 + 0.08·H·c, centred on
    // the block, proportions kept (they are far wider than high).
    CurveViewAccess::tools(v).set_block_mode(true);
    CurveViewAccess::block(v).range = { 0.25f, 0.5f };
    CurveViewAccess::fades(v).block_tool = 0.0f;
    v.mark_all_layers_dirty();
    const auto plain = f.paint();
    CurveViewAccess::fades(v).copy = 1.0f;
    const auto copy = f.paint();
    const auto H = static_cast<float>(v.getHeight());
    const auto arrows = changed_area(plain, copy).toFloat();
    const float mid = (v.zoom_x(0.25f) + v.zoom_x(0.5f)) / 2.0f;
    EXPECT_NEAR(arrows.getWidth(), 10.0f * H / 70.0f + 0.08f * H, 2.5f);
    EXPECT_NEAR(arrows.getCentreX(), mid, 1.5f);
    EXPECT_NEAR(arrows.getCentreY(), v.zoom_window().draw_y0() + 0.085f * v.zoom_window().draw_h(), 2.0f);
    // The move mark's rectangle below it, k = H'/11 high and 0.707·k wide at the faintest.
    CurveViewAccess::fades(v).copy = 0.0f;
    CurveViewAccess::fades(v).selected_point_hover = 1.0f;
    const auto faint = f.paint();
    CurveViewAccess::fades(v).selected_point_hover = 0.0f;
    const auto move = changed_area(faint, f.paint()).toFloat();
    EXPECT_NEAR(move.getCentreX(), mid, 1.5f);
    EXPECT_GT(move.getBottom(),
              v.zoom_window().draw_y0() + 0.915f * v.zoom_window().draw_h() + v.zoom_window().draw_h() / 22.0f - 2.0f);
}

TEST(CurveViewOverlays, DamagedLiveStateAndTinyViewsDrawSafely)
{
    ViewFixture f;
    auto& v = *f.view;
    const float nan = std::nanf("");
    const float inf = std::numeric_limits<float>::infinity();
    CurveViewAccess::live(v).curve_flag = 1;
    CurveViewAccess::live(v).play_position = inf;
    CurveViewAccess::live(v).view_value = nan;
    CurveViewAccess::tools(v).set_block_mode(true);
    CurveViewAccess::block(v).range = { 0.5f, 0.5f }; // start = end
    CurveViewAccess::pointer(v).line = true;
    CurveViewAccess::pointer(v).position = { nan, inf };
    CurveViewAccess::fades(v).vertical_guide = CurveViewAccess::fades(v).tilted_guide = 1.0f;
    CurveViewAccess::block(v).tilt = inf;
    CurveViewAccess::block(v).flashes[0] = { nan, inf, 1.0f };
    CurveViewAccess::block(v).flashes[1] = { -1.0e9f, 1.0e9f, 1.0f };
    CurveViewAccess::tools(v).choose(KALP_SG_EDITOR_CURVE_VIEW::Tool::step_pencil);
    CurveViewAccess::pencil(v).preview_cell = { -inf, inf };
    CurveViewAccess::overlay(v).shown_caption = 32;
    CurveViewAccess::overlay(v).caption_fade = 1.0f;
    CurveViewAccess::zoom(v).position = 1.0f;
    CurveViewAccess::zoom_bar_hover(v).beside_thumb = true;
    CurveViewAccess::zoom_bar_hover(v).bar_cursor = nan;
    CurveViewAccess::edited(v)->SP = nan;
    CurveViewAccess::edited(v)->ST = nan;
    CurveViewAccess::sg(v)->data->SG_GRID_X = 100000;
    f.tick(5);
    v.mark_all_layers_dirty();
    f.paint();
    CurveViewAccess::sg_mode(v) = 0;
    CurveViewAccess::live(v).position = { nan, -inf };
    f.paint();
    CurveViewAccess::unison(v) = true;
    CurveViewAccess::live(v).tuples = { { nan, inf, 1.0e300, -1.0 }, { 0.5f, 0.5f, nan, nan } };
    f.paint();
    EXPECT_EQ(v.caption_text(), "64");
    for (const auto& [w, h] : { std::pair(1, 1), std::pair(2, 300), std::pair(300, 2), std::pair(0, 50) })
    {
        v.setBounds(0, 0, w, h);
        f.paint();
    }
}

TEST(CurveViewOverlays, BlockEdgesMarksStartMarkerAndLevelBar)
{
    ViewFixture f;
    auto& v = *f.view;
    CurveViewAccess::tools(v).set_block_mode(true);
    CurveViewAccess::block(v).range = { 0.25f, 0.5f };
    CurveViewAccess::fades(v).selected_point_hover = 1.0f; // no copy or move mark
    v.mark_all_layers_dirty();
    const auto plain = f.paint();
    const float u = 0.0007f * v.zoom_window().draw_w();
    const float L = v.zoom_x(0.25f), R = v.zoom_x(0.5f);
    const float top = v.zoom_window().draw_y0(), bottom = v.zoom_window().draw_y0() + v.zoom_window().draw_h();

    // Each edge a white line of 5·u over the drawing height; the right one alone with its fade.
    CurveViewAccess::fades(v).right_edge = 1.0f;
    const auto right = changed_area(plain, f.paint()).toFloat();
    EXPECT_NEAR(right.getRight(), R + 2.5f * u, 1.5f);
    // Its faint marks (alpha 0.3 with the edge) lie inside the block; the line spans the height.
    EXPECT_NEAR(right.getY(), top, 1.0f);
    EXPECT_NEAR(right.getBottom(), bottom, 1.0f);
    CurveViewAccess::fades(v).right_edge = 0.0f;

    // The repeat-left marks slide out of the block, left of L, as their fade rises.
    const float h = v.zoom_window().draw_h() / 20.0f;
    const auto marks_at = [&](float fade)
    {
        CurveViewAccess::fades(v).repeat_left = fade;
        const auto image = f.paint();
        CurveViewAccess::fades(v).repeat_left = 0.0f;
        return changed_area(plain, image).toFloat();
    };
    const auto in = marks_at(0.01f);
    const auto out = marks_at(1.0f);
    EXPECT_GT(in.getRight(), L);
    EXPECT_LT(out.getRight(), L);
    EXPECT_NEAR(out.getY(), top + h / 3.0f, 1.0f);
    EXPECT_NEAR(out.getHeight(), h, 1.5f);

    // The start marker: outside block mode at a start offset of 0.25 a line over the drawing
    // height; in block mode at the curve's start as well, with its flag in the top margin.
    CurveViewAccess::tools(v).set_block_mode(false);
    CurveViewAccess::block(v).range = { 0.0f, 0.0f };
    CurveViewAccess::fades(v) = {};
    v.mark_all_layers_dirty();
    const auto none = f.paint();
    CurveViewAccess::edited(v)->ST = 0.25f;
    const auto line = changed_area(none, f.paint()).toFloat();
    EXPECT_NEAR(line.getCentreX(), v.zoom_x(0.25f), 1.0f);
    EXPECT_NEAR(line.getY(), top, 1.0f);
    EXPECT_NEAR(line.getBottom(), bottom, 1.0f);
    CurveViewAccess::edited(v)->ST = 0.0f;
    CurveViewAccess::tools(v).set_block_mode(true);
    v.mark_all_layers_dirty();
    const juce::Rectangle<int> margin(0, 0, v.getWidth(), static_cast<int>(top) - 1);
    const auto flag =
        changed_area(none.getClippedImage(margin).createCopy(), f.paint().getClippedImage(margin).createCopy())
            .toFloat();
    EXPECT_LT(flag.getY(), 0.25f * top);
    EXPECT_NEAR(flag.getRight(), v.zoom_x(0.0f) - 1.6f * u + 0.5f * top, 1.5f);
    CurveViewAccess::tools(v).set_block_mode(false);
    v.mark_all_layers_dirty();

    // The level bar in the right margin, from the live level down to the drawing bottom.
    CurveViewAccess::live(v).curve_flag = 1;
    CurveViewAccess::live(v).view_value = 0.5f;
    f.paint(); // with the playhead, which the next paint leaves out
    const auto bar = changed_area(none, f.paint()).toFloat();
    EXPECT_GT(bar.getX(), v.zoom_window().draw_x1());
    EXPECT_NEAR(bar.getY(), v.value_y(0.5f), 1.0f);
    EXPECT_NEAR(bar.getBottom(), bottom, 1.0f);
}
