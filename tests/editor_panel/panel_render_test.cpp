// The panel's paint stage and element renderer, painted into images: which layers are redrawn and
// when, the glow sprite, the hints, the help band and the cover; titles and value texts.
#include "panel/element_kinds.h"
#include "element_fixtures.h"
#include "gui/embedded_pictures.h"
#include "gui/gui_clock.h"
#include "panel/panel_paint.h"
#include "panel/panel_titles.h"
#include "repaint_counter.h"

#include "KALP_SHAPE_Store.h"
#include "panel_access.h"
#include "preferences.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <tuple>

namespace redraw_request = tessmar::panel::redraw_request;
namespace paint_layer = tessmar::panel::paint_layer;
using tessmar::panel::ElementType;

namespace
{

using tessmar_test::ElementDef;
using tessmar_test::make_list;
using tessmar_test::ShownPanel;

// Calls FFX_OR_paint straight on a cleared, transparent image of the panel's own size, with no
// window involved, so one call is exactly one paint. Such a paint also spends the panel's redraw
// marks, which the tests rely on when they paint a second time.
juce::Image paint(ShownPanel& panel)
{
    juce::Image image(juce::Image::ARGB, panel.getWidth(), panel.getHeight(), true);
    juce::Graphics g(image);
    panel.FFX_OR_paint(g);
    return image;
}

// A list of visible elements.
std::vector<FFX_Element*>* visible_list(int n, const std::vector<std::pair<int, ElementDef>>& at = {})
{
    auto* list = make_list(n, at);
    // Elements with sg_flag 0 count as invisible: marking one of them dirty gives no redraw, so
    // the tests need the flag set before the list is handed to a panel.
    for (auto* e : *list)
        e->sg_flag = 1;
    return list;
}

using Redraws = std::array<uint32_t, paint_layer::count>;

// Redraws per layer over one paint.
Redraws redraws_of_paint(ShownPanel& panel)
{
    // Layer_Redraws keeps counting over the panel's life, so the counters are copied by value
    // before the paint and subtracted afterwards. A reference here would follow the paint and give
    // zero for each layer.
    const Redraws before = PanelAccess::stage(panel).Layer_Redraws;
    paint(panel);
    Redraws d {};
    for (size_t i = 0; i < d.size(); ++i)
        d[i] = PanelAccess::stage(panel).Layer_Redraws[i] - before[i];
    return d;
}

// Checks that a paint redraws exactly the layers that were marked, and that the marks are gone
// afterwards. The positions in a Redraws value are layer indices; as the cases show, 0 is the
// picture, 1 the grids, 2 the curves, 3 the buttons, 4 the knobs, 5 the value texts and 6 the
// marks.
TEST(PanelRender, LayersAreRedrawnOnlyWhenMarked)
{
    ShownPanel panel;
    // An empty list paints nothing at all, not even the composite.
    {
        // Goes through FFX_OR_render on a panel that has no list yet. The image starts
        // transparent, so an alpha of 0 in the middle shows that nothing was drawn, and the
        // counters must still be zero.
        juce::Image image(juce::Image::ARGB, 1000, 400, true);
        juce::Graphics g(image);
        panel.FFX_OR_render(g);
        EXPECT_EQ(image.getPixelAt(500, 200).getAlpha(), 0);
        EXPECT_EQ(PanelAccess::stage(panel).Layer_Redraws, Redraws {});
    }
    // Elements: 1 knob, 2 display, 3 button.
    ASSERT_TRUE(panel.set_FFX_List_And_Rebuild_PANEL(
        visible_list(6, { { 1, { 17, "K" } }, { 2, { 9, "D" } }, { 3, { 23, "B" } } })));
    // The seven ones mean that adopting a list marks each layer once, and the first paint redraws
    // each of them once, not several times for several elements.
    EXPECT_EQ(redraws_of_paint(panel), (Redraws { 1, 1, 1, 1, 1, 1, 1 })) << "a new list redraws everything";
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(redraws_of_paint(panel), Redraws {}) << "paint " << i;

    struct Case
    {
        const char* what;
        // Sets up one request on a panel whose marks are all spent, so the redraws that follow
        // come from this request alone.
        std::function<void(ShownPanel&)> mark;
        Redraws expected;
    };
    const Case cases[] = {
        { "the later value-text request alone",
          [](ShownPanel& p) { PanelAccess::mark_layer(p, redraw_request::value_texts_later); },
          {} },
        { "the grid request: every grid, no curve",
          [](ShownPanel& p) { PanelAccess::mark_layer(p, redraw_request::grids); },
          { 0, 1, 0, 0, 0, 0, 0 } },
        { "the value-text request",
          [](ShownPanel& p) { PanelAccess::mark_layer(p, redraw_request::value_texts); },
          { 0, 0, 0, 0, 0, 1, 0 } },
        { "the mark request",
          [](ShownPanel& p) { PanelAccess::mark_layer(p, redraw_request::marks); },
          { 0, 0, 0, 0, 0, 0, 1 } },
        { "one dirty display: its curve",
          [](ShownPanel& p) { PanelAccess::mark_element(p, 2); },
          { 0, 0, 1, 0, 0, 0, 0 } },
        { "one dirty knob", [](ShownPanel& p) { PanelAccess::mark_element(p, 1); }, { 0, 0, 0, 0, 1, 0, 0 } },
        { "one dirty button", [](ShownPanel& p) { PanelAccess::mark_element(p, 3); }, { 0, 0, 0, 1, 0, 0, 0 } },
        { "a dirty invisible element",
          [](ShownPanel& p)
          {
              // The element is hidden before it is marked, so the paint meets a dirty mark on
              // something it must not draw. The flag is set back at the end of the loop pass.
              p.element(1)->sg_flag = 0;
              PanelAccess::mark_element(p, 1);
          },
          {} },
    };
    for (const auto& c : cases)
    {
        // The cases share one panel, so each depends on the one before having left no marks
        // behind; the second paint below checks just that.
        c.mark(panel);
        EXPECT_EQ(redraws_of_paint(panel), c.expected) << c.what;
        EXPECT_EQ(redraws_of_paint(panel), Redraws {}) << c.what << ": the marks are spent";
        // Undoes what the invisible case did to element 1. For the other cases the flag is 1
        // already and this changes nothing.
        panel.element(1)->sg_flag = 1;
    }
}

// A layer at opacity 0 takes its mark off without being redrawn, and the pixels it had stay in its
// image. A foreign red pixel serves as the witness: a redraw would paint over it.
TEST(PanelRender, ADisabledLayerSpendsItsMarkAndKeepsItsPicture)
{
    ShownPanel panel;
    ASSERT_TRUE(panel.set_FFX_List_And_Rebuild_PANEL(visible_list(4, { { 1, { 17, "+K" } } })));
    paint(panel);
    // Keeps the proper colour of the witness pixel, to be compared once the layer has been
    // switched on and redrawn.
    const juce::Colour before = PanelAccess::stage(panel).Layer_Image[paint_layer::picture].getPixelAt(10, 10);
    PanelAccess::set_layer_opacity(panel, paint_layer::picture, 0.0f);
    PanelAccess::mark_layer(panel, redraw_request::picture);
    juce::Image layer = PanelAccess::stage(panel).Layer_Image[paint_layer::picture]; // shares the layer's pixels
    // A juce::Image is a counted handle to its pixels, so writing through this local copy changes
    // the panel's layer itself.
    layer.setPixelAt(10, 10, juce::Colours::red);
    EXPECT_EQ(redraws_of_paint(panel), Redraws {});
    // The mark must be gone although nothing was drawn. If it stayed, the panel would carry an
    // unserved request for as long as the layer is off.
    EXPECT_FALSE(PanelAccess::marks(panel).Layer_Dirty[redraw_request::picture]);
    EXPECT_EQ(PanelAccess::stage(panel).Layer_Image[paint_layer::picture].getPixelAt(10, 10), juce::Colours::red);
    PanelAccess::set_layer_opacity(panel, paint_layer::picture, 1.0f);
    // The earlier mark was spent while the layer was off, so a new one is set here; the redraw it
    // causes replaces the red pixel with the right colour.
    PanelAccess::mark_layer(panel, redraw_request::picture);
    paint(panel);
    EXPECT_EQ(PanelAccess::stage(panel).Layer_Image[paint_layer::picture].getPixelAt(10, 10), before);
}

// Follows a knob from the cached layer into the live pass and back. While Live_Knob is set the
// knob is drawn live; once the modulation is over, one paint has to put it back into the knob
// layer, and later paints must be idle again.
TEST(PanelRender, AKnobWhoseModulationStopsIsCachedAgain)
{
    ShownPanel panel;
    ASSERT_TRUE(panel.set_FFX_List_And_Rebuild_PANEL(visible_list(4, { { 1, { 17, "K" } } })));
    paint(panel);
    // An update with has_child set turns the knob live, which the next line confirms through
    // Live_Knob.
    panel.set_FFX_UPDATE_PANEL({ .out = 0.5f, .follow = 0.5f, .has_child = true, .panel_index = 1 });
    ASSERT_EQ(PanelAccess::live_values(panel).Live_Knob[1], 1);
    // The first paint after the live update takes the knob out of the live pass and draws it into
    // the knob layer.
    PanelAccess::unmark_element(panel, 1);
    // The dirty mark was taken off just before, so the one redraw of layer 4, the knob layer,
    // comes from the knob leaving the live pass and not from an ordinary mark.
    EXPECT_EQ(redraws_of_paint(panel)[4], 1u);
    EXPECT_EQ(PanelAccess::live_values(panel).Live_Knob[1], 0);
    EXPECT_FALSE(PanelAccess::marks(panel).FFX_Dirty[1]);
    // Without this a knob that is drawn into its layer again on each paint would go unnoticed, as
    // the picture would look the same.
    EXPECT_EQ(redraws_of_paint(panel), Redraws {});
}

// A switched-off display shows its dark cover whatever its curve, and the engine goes on sending it
// new curves: these ask for no frame (the paint they would give equals the one on screen) and keep
// their mark for the next paint. Switching the display off or on, and its curves while on, do ask.
TEST(PanelRender, NewCurvesOfASwitchedOffDisplayAskForNoFrame)
{
    // Time moves only when the test advances this clock, so the number of ticks decides how far
    // fades have got. It is declared before the panel and is therefore destroyed after it.
    tessmar::gui::ManualGuiClock clock;
    ShownPanel panel;
    // Element 27 is the switch of master slot 0; display 10 is one of its slaves.
    auto* list = visible_list(40, { { 27, { 17, "M0:MASTER1", 0.0f, 1.0f } }, { 10, { 10, "CURVE:SLAVE1" } } });
    (*list)[10]->shape = tessmar_test::make_store({ { 0.0f, 0.0f, 1.0f, 1.0f } });
    ASSERT_TRUE(panel.set_FFX_List_And_Rebuild_PANEL(list));
    // The counter takes the place of the component's cached image, which is where JUCE reports
    // repaint requests. The test keeps a raw pointer to read the count, valid only until the
    // cached image is replaced.
    auto* asked = new tessmar_test::RepaintCounter(panel); // owned by the panel
    panel.setCachedComponentImage(asked);
    juce::Image screen(juce::Image::ARGB, panel.getWidth(), panel.getHeight(), true);
    // No count equals -1, so the first tick paints in any case, even if the panel has asked for
    // nothing by then.
    int served = -1;
    // Panel ticks, each asked repaint served as the window would.
    const auto ticks = [&](int n)
    {
        for (int i = 0; i < n; ++i)
        {
            clock.advance(7);
            panel.timerCallback();
            // Compares counts instead of testing a flag: several requests within one tick are
            // served by a single paint, as a window would merge them.
            if (asked->count != served)
            {
                juce::Graphics g(screen);
                panel.paint(g);
                // Read after the paint, so requests made while painting also count as served and
                // do not cause another paint at the next tick.
                served = asked->count;
            }
        }
    };
    // Sends display 10 a one-segment curve that depends on y: 0.2 gives the numbers 0, 0.2, 1,
    // 0.8. Different values of y give different curves, so no update can be ignored as a repeat of
    // the last one.
    const auto new_curve = [&](float y)
    {
        panel.set_FFX_UPDATE_PANEL({ .panel_index = 10,
                                     .shape_count = 1,
                                     .shape = tessmar_test::make_store({ { 0.0f, y, 1.0f, 1.0f - y } }) });
    };
    // Runs the first paints and lets the panel come to rest with the display on, so that later
    // requests can be put down to what the test does.
    ticks(50);
    ASSERT_TRUE(PanelAccess::masters(panel).FFX_Active[10]);

    // An output of 0.2 on the switch turns its slave off; 0.8 further down turns it on again.
    // FFX_Active changes with the update itself, before any tick.
    panel.set_FFX_UPDATE_PANEL({ .out = 0.2f, .panel_index = 27 });
    ASSERT_FALSE(PanelAccess::masters(panel).FFX_Active[10]);
    int before = asked->count;
    ticks(20);
    EXPECT_GT(asked->count, before) << "the cover replaces the curve";

    // A deep copy is needed: a plain juce::Image copy would share pixels with screen and change
    // along with it, and the comparison below could not fail.
    const juce::Image covered = screen.createCopy();
    before = asked->count;
    // Ten different curves with three ticks after each, so a request put off for a tick or two
    // would still be counted.
    for (int i = 0; i < 10; ++i)
    {
        new_curve(0.1f * static_cast<float>(i));
        ticks(3);
    }
    EXPECT_EQ(asked->count, before);
    // The mark has to survive, or a display switched on later could show an old curve. It is also
    // what makes the paint below do real work.
    EXPECT_TRUE(PanelAccess::marks(panel).FFX_Dirty[10]);
    {
        // Paints although no frame was asked for. This backs the claim that leaving out the frames
        // is harmless: the result must match the covered picture pixel by pixel.
        juce::Graphics g(screen);
        panel.paint(g);
    }
    int differ = 0;
    for (int y = 0; y < screen.getHeight(); ++y)
        for (int x = 0; x < screen.getWidth(); ++x)
            differ += screen.getPixelAt(x, y) != covered.getPixelAt(x, y) ? 1 : 0;
    EXPECT_EQ(differ, 0) << "a paint after the new curves shows the same picture";

    // With the switch on again the cover has to go, so the panel must ask for frames, and a new
    // curve must do so too from here on.
    panel.set_FFX_UPDATE_PANEL({ .out = 0.8f, .panel_index = 27 });
    ASSERT_TRUE(PanelAccess::masters(panel).FFX_Active[10]);
    before = asked->count;
    ticks(20);
    EXPECT_GT(asked->count, before) << "switched on again";
    before = asked->count;
    new_curve(0.5f);
    ticks(3);
    EXPECT_GT(asked->count, before) << "a new curve of a display that is on";
    // Deletes the counter while the panel is still whole; asked dangles from here on.
    panel.setCachedComponentImage(nullptr);
}

// All images depend on the panel's size, so a change of a single pixel in width must replace the
// layers, the composite and the glow sprite, while a paint at the same size must reuse them.
TEST(PanelPaint, ANewSizeRebuildsEveryImageAndTheGlow)
{
    ShownPanel panel;
    panel.setSize(800, 400);
    ASSERT_TRUE(panel.set_FFX_List_And_Rebuild_PANEL(visible_list(4, { { 2, { 23, "B" } } })));
    paint(panel);
    // These copies are handles that share pixels with the panel's images, and comparing two
    // juce::Image objects compares which pixel data they refer to, not the colours. Holding them
    // also keeps the old pixel data alive, so a new image cannot turn up at the same address and
    // pass for the old one.
    const auto layers = PanelAccess::stage(panel).Layer_Image;
    const auto composite = PanelAccess::stage(panel).Composite_Image;
    const auto glow = PanelAccess::stage(panel).Glow_Sprite;
    paint(panel);
    EXPECT_TRUE(PanelAccess::stage(panel).Composite_Image == composite) << "the same size keeps the images";
    panel.setSize(801, 400);
    // Resizing sets no element mark here, yet each layer is redrawn once because its image is new
    // and empty.
    EXPECT_EQ(redraws_of_paint(panel), (Redraws { 1, 1, 1, 1, 1, 1, 1 }));
    for (size_t i = 0; i < layers.size(); ++i)
    {
        EXPECT_FALSE(PanelAccess::stage(panel).Layer_Image[i] == layers[i]) << i;
        EXPECT_EQ(PanelAccess::stage(panel).Layer_Image[i].getBounds(), juce::Rectangle<int>(0, 0, 801, 400)) << i;
    }
    EXPECT_FALSE(PanelAccess::stage(panel).Composite_Image == composite);
    EXPECT_FALSE(PanelAccess::stage(panel).Glow_Sprite == glow);
    // 400 is the panel's height, which did not change; the sprite is rebuilt all the same.
    EXPECT_EQ(PanelAccess::stage(panel).Glow_Sprite.getWidth(), 400);
}

// Checks chosen points of the sprite as the panel builds it, with the half-size glow preference
// on. The fall-off at each pixel is covered by a separate test.
TEST(PanelPaint, TheGlowSpriteFadesFromAWhiteCentre)
{
    ShownPanel panel;
    // The odd height shows the rounding: half of 301 is cut down to a sprite of 150 by 150.
    panel.setSize(600, 301);
    panel.set_Preference(tessmar::kPrefHalfGlow, true, false);
    paint(panel);
    ASSERT_EQ(PanelAccess::stage(panel).Glow_Sprite.getBounds(), juce::Rectangle<int>(0, 0, 150, 150));
    const juce::Image& s = PanelAccess::stage(panel).Glow_Sprite;
    // Pixel 75 is the centre, 150 / 2. The distance there is zero, the fall-off runs to infinity
    // and is clamped to 1, which gives opaque white.
    EXPECT_EQ(s.getPixelAt(75, 75).getARGB(), 0xffffffffu);
    // In the middle of an edge the distance term is sqrt(0.5), about 0.707, so the alpha is (1.7 /
    // 0.707 - 1.7) * 0.0055 * 255, about 0.99, which rounds to 1. In the corner the term is 1 and
    // the alpha exactly 0.
    EXPECT_NEAR(s.getPixelAt(75, 0).getAlpha(), 1, 1);
    EXPECT_NEAR(s.getPixelAt(0, 75).getAlpha(), 1, 1);
    EXPECT_EQ(s.getPixelAt(0, 0).getAlpha(), 0);
    // A size of zero gives a null image and not an error, so callers can meet a sprite without
    // pixels.
    EXPECT_TRUE(tessmar::panel::make_glow_sprite(0).isNull());
}

// A repaint of one area (as the window asks for a live knob or a display) shows there what a whole
// paint shows, also on a screen that scales the editor (there the filter reads across the area's
// edges).
TEST(PanelPaint, AClippedPaintShowsWhatAWholeOneShows)
{
    for (const float scale : { 1.0f, 1.5f, 2.0f })
    {
        ShownPanel panel;
        panel.setSize(600, 300);
        ASSERT_TRUE(panel.set_FFX_List_And_Rebuild_PANEL(visible_list(4, { { 1, { 17, "GAIN" } } })));
        // The target has the size of the scaled editor, for example 900 by 450 at scale 1.5, while
        // the panel itself stays at 600 by 300.
        const int w = juce::roundToInt(600.0f * scale);
        const int h = juce::roundToInt(300.0f * scale);
        // The clip is set before the transform, so it is given in target pixels and not in panel
        // units. The other way round it would be scaled as well and would no longer match the area
        // that is compared.
        const auto paint_at = [&](juce::Image& image, juce::Rectangle<int> clip)
        {
            juce::Graphics g(image);
            g.reduceClipRegion(clip);
            g.addTransform(juce::AffineTransform::scale(scale));
            panel.FFX_OR_paint(g);
        };
        juce::Image whole(juce::Image::ARGB, w, h, true);
        // The first paint draws the layers. The second finds the marks spent, as the clipped
        // paints below do, so both sides of the comparison are made from the same cached layers.
        paint_at(whole, whole.getBounds());
        paint_at(whole, whole.getBounds());
        // Edges on even and on odd pixels (a scaled clip starts on or inside a source pixel), in
        // several places of the picture.
        std::vector<juce::Rectangle<int>> areas;
        // The remainder makes the size odd where the position is odd: x = 100 gives a width of 60
        // and x = 251 a width of 61, so both edges vary against the source pixels.
        for (const int x : { 100, 251, 400, 555 })
            for (const int y : { 60, 181, 300 })
                areas.emplace_back(x, y, 60 + x % 2, 42 + y % 2);
        for (const auto& area : areas)
        {
            juce::Image part(juce::Image::ARGB, w, h, false);
            // Magenta marks what was not painted: a pixel inside the area that the clipped paint
            // left out keeps this colour and counts as a difference.
            part.clear(part.getBounds(), juce::Colours::magenta);
            paint_at(part, area);
            int differ = 0;
            // An area may reach past the image at the smaller scales. getPixelAt returns
            // transparent black outside an image, for both images alike, so those pixels count as
            // equal.
            for (int y = area.getY(); y < area.getBottom(); ++y)
                for (int x = area.getX(); x < area.getRight(); ++x)
                    differ += whole.getPixelAt(x, y) != part.getPixelAt(x, y) ? 1 : 0;
            EXPECT_EQ(differ, 0) << "scale " << scale << ", area " << area.toString();
        }
    }
}

// The composite equals its layers composited afresh after every kind of frame: one that redraws
// list-wide layers and one that redraws only some elements over the lower layers kept composited,
// also once those lower layers have changed (titles in contrast colours, a new size).
TEST(PanelPaint, ElementFramesShowTheLowerLayersAsTheyAreNow)
{
    // Takes one panel through a chain of frames and after each compares the composite with one
    // rebuilt from the layers. The order matters: a frame of a single element right after a change
    // of titles or size would show it if lower layers composited earlier were still in use.
    ShownPanel panel;
    panel.setSize(1200, 400);
    auto* list = visible_list(3, { { 1, { 17, "GAIN" } }, { 2, { 9, "CURVE" } } });
    FFX_Element& knob = *(*list)[1];
    FFX_Element& display = *(*list)[2];
    knob.x = 0.4f;
    knob.y = 0.2f;
    knob.w = 0.2f;
    knob.h = 0.3f;
    // The first two numbers place the title and the third sizes it; the second group of four does
    // the same for the value text. 0.5 means centred, and a value text y of 0.6 puts it 0.2 of the
    // panel's height below the element's middle.
    const float place[8] = { 0.5f, 0.5f, 0.2f, 0.0f, 0.5f, 0.6f, 0.2f, 0.0f };
    std::copy(place, place + 8, knob.label_place);
    // A bright red title, which contrast labels turn white.
    const float red[4] = { 250.0f, 20.0f, 20.0f, 255.0f };
    // Colours are stored as floats from 0 to 255. Slot 7 is the title's colour.
    std::copy(red, red + 4, knob.colours[7]);
    display.x = 0.05f;
    display.y = 0.1f;
    display.w = 0.3f;
    display.h = 0.5f;
    display.shape = new KALP_SHAPE_Store();
    display.shape->push_segment(new KALP_SHAPE_SEGMENT_Store(0.0f, 0.0f, 0.5f, 0.8f, 1.0f, 0.3f));
    ASSERT_TRUE(panel.set_FFX_List_And_Rebuild_PANEL(list));
    // Rebuilds the composite from scratch: each layer in ascending order, limited to its recorded
    // content region, and then a count of the pixels that differ. A content region smaller than
    // what its layer really shows makes no difference here, as both sides use it.
    const auto check = [&panel](const char* when)
    {
        juce::Image fresh(juce::Image::RGB, panel.getWidth(), panel.getHeight(), false);
        // The ground is a dark grey and not black on purpose of the comparison: a pixel that the
        // layers do not cover stays at 9, 9, 9 here and differs from a composite that starts
        // black.
        fresh.clear(fresh.getBounds(), juce::Colour(9, 9, 9));
        for (size_t layer = 0; layer < PanelAccess::stage(panel).Layer_Image.size(); ++layer)
            tessmar::panel::composite_layer(fresh, PanelAccess::stage(panel).Layer_Image[layer],
                                            PanelAccess::stage(panel).Layer_Content[layer]);
        // A failed ASSERT in a lambda leaves only the lambda, so the rest of the test still runs;
        // here it keeps images of different sizes from being compared pixel by pixel.
        ASSERT_EQ(PanelAccess::stage(panel).Composite_Image.getBounds(), fresh.getBounds()) << when;
        int differ = 0;
        for (int y = 0; y < fresh.getHeight(); ++y)
            for (int x = 0; x < fresh.getWidth(); ++x)
                differ += PanelAccess::stage(panel).Composite_Image.getPixelAt(x, y) != fresh.getPixelAt(x, y) ? 1 : 0;
        EXPECT_EQ(differ, 0) << when;
    };
    paint(panel);
    check("the list adopted");
    // Marks one element, paints, and demands that the picture and grid layers were not redrawn.
    // That puts the frame on the path that reuses the lower layers; whether the result is right is
    // left to the check that follows each call.
    const auto element_frame = [&panel](int index, const char* when)
    {
        PanelAccess::mark_element(panel, static_cast<size_t>(index));
        const Redraws d = redraws_of_paint(panel);
        EXPECT_EQ(d[0] + d[1], 0u) << when << ": a lower layer was redrawn";
    };
    element_frame(1, "a knob");
    check("a knob's frame");
    element_frame(2, "a display");
    check("a display's frame");
    // The titles are drawn into layer 0, so this preference changes a lower layer. The knob's
    // frame after it must then lie over the new white title and not the red one.
    panel.set_Preference(tessmar::kPrefContrastLabels, true, false);
    paint(panel);
    check("contrast labels");
    element_frame(1, "a knob after contrast labels");
    check("a knob's frame after the titles changed");
    // A value text update and a lock click redraw a whole layer above the lower two, which stay.
    std::strncpy(knob.value_text, "-3.5 dB", sizeof knob.value_text);
    std::strncpy(knob.value_text2, "-3.5 dB", sizeof knob.value_text2);
    // The label has no prefix, so its value text shows only while its countdown runs; without this
    // the value text layer would stay empty and the case below would prove nothing.
    PanelAccess::flash_value_text(panel, 1, 0.5f);
    // Each tuple holds a redraw request and the layer it leads to. The two are numbered
    // differently: request 3 redraws layer 5 and request 5 redraws layer 6.
    for (const auto& [flag, layer, when] : { std::tuple<size_t, size_t, const char*> { 3, 5, "a value text update" },
                                             std::tuple<size_t, size_t, const char*> { 5, 6, "a lock click" } })
    {
        PanelAccess::mark_layer(panel, flag);
        const Redraws d = redraws_of_paint(panel);
        EXPECT_EQ(d[0] + d[1], 0u) << when << ": a lower layer was redrawn";
        EXPECT_EQ(d[layer], 1u) << when;
        check(when);
    }
    // Guards the checks above: with an empty value text layer they would pass without having
    // blended any text.
    EXPECT_FALSE(PanelAccess::stage(panel).Layer_Content[paint_layer::value_texts].isEmpty())
        << "the value text is not shown";
    // The new size replaces the images, so the display's frame after it must build on lower layers
    // composited at 1000 by 400.
    panel.setSize(1000, 400);
    paint(panel);
    element_frame(2, "a display after a new size");
    check("a display's frame after a new size");
    // With every layer switched off nothing covers a new size's composite: it shows black.
    for (size_t layer = 0; layer < 7; ++layer)
        PanelAccess::set_layer_opacity(panel, layer, 0.0f);
    // One more size change while each layer has opacity 0, so the composite is new and nothing is
    // blended onto it. It must come out black and not hold left-over memory.
    panel.setSize(900, 400);
    paint(panel);
    int black = 0;
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 900; ++x)
            black += PanelAccess::stage(panel).Composite_Image.getPixelAt(x, y) == juce::Colours::black ? 1 : 0;
    EXPECT_EQ(black, 900 * 400);
}

// The composite takes each layer as JUCE's drawImageAt would, byte for byte: transparent, opaque
// and partly covering layer pixels, a wholly transparent block, an RGB layer, and a region of
// rectangles of every narrow width and of wide ones (rows are blended several pixels at a time).
TEST(PanelPaint, LayersBlendOntoTheCompositeAsJuceDrawsThem)
{
    // The fixed seed gives the same pixels on each run, so a failure can be repeated.
    juce::Random random(11);
    juce::Image argb(juce::Image::ARGB, 64, 64, true);
    juce::Image rgb(juce::Image::RGB, 64, 64, false);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
        {
            const int kind = random.nextInt(4);
            // A quarter of the pixels are fully transparent, a quarter opaque, and the rest get a
            // random alpha from 0 to 255, mixed at random so that neighbours blended together need
            // different treatment.
            const auto a = static_cast<juce::uint8>(kind == 0 ? 0 : kind == 1 ? 255 : random.nextInt(256));
            // setPixelAt premultiplies, as the layers' drawing leaves them.
            argb.setPixelAt(x, y, juce::Colour(static_cast<juce::uint32>(random.nextInt()) & 0x00ffffffu).withAlpha(a));
            rgb.setPixelAt(x, y, juce::Colour(static_cast<juce::uint32>(random.nextInt()) | 0xff000000u));
        }
    // This block lies inside the wide 37 by 8 rectangle added below, so rows blended there pass
    // through a long run of transparent pixels with mixed ones on both sides.
    argb.clear(juce::Rectangle<int>(8, 34, 30, 6));
    // The rectangles overlap in places. A RectangleList splits what is added so that its parts
    // stay disjoint, which matters because a half-transparent pixel blended twice would come out
    // wrong.
    juce::RectangleList<int> where(juce::Rectangle<int>(3, 2, 20, 30));
    where.add(juce::Rectangle<int>(40, 10, 30, 60)); // reaches past the images
    where.add(juce::Rectangle<int>(10, 25, 40, 5));
    where.add(juce::Rectangle<int>(5, 33, 37, 8));
    // Widths 1 to 11, each on a row of its own, starting at x = 1 to 4 in turn: width 1 starts at
    // (2, 49) and width 11 at (4, 59). This reaches the remainders that are left when pixels are
    // blended in groups, at different starting columns.
    for (int width = 1; width <= 11; ++width)
        where.add(juce::Rectangle<int>(1 + width % 4, 48 + width, width, 1));
    for (const auto* layer : { &argb, &rgb })
    {
        // Both results start from deep copies of the same pixels; with plain copies the two blends
        // would write into one shared image.
        juce::Image expected = rgb.createCopy();
        {
            juce::Graphics g(expected);
            g.reduceClipRegion(where);
            g.drawImageAt(*layer, 0, 0);
        }
        juce::Image got = rgb.createCopy();
        tessmar::panel::composite_layer(got, *layer, where);
        int differ = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                differ += expected.getPixelAt(x, y) != got.getPixelAt(x, y) ? 1 : 0;
        EXPECT_EQ(differ, 0) << (layer == &argb ? "ARGB layer" : "RGB layer");
    }
}

// The sprite is computed for the top half and mirrored: every pixel still follows the fall-off.
TEST(PanelPaint, TheGlowSpriteFollowsItsFormulaAtEveryPixel)
{
    // Size 1 has no distance to scale by, the odd sizes have a true middle row and the even ones
    // do not, so mirroring the top half is tried in each form.
    for (const int n : { 1, 2, 7, 150, 301 })
    {
        const juce::Image s = tessmar::panel::make_glow_sprite(n);
        const juce::Image::BitmapData pixels(s, juce::Image::BitmapData::readOnly);
        // The division is done in whole numbers. For n = 7 the half is 3 and columns 0 to 6 map
        // evenly onto -1 to 1; for n = 150 it is 75, so column 0 maps to -1 but column 149 only to
        // 74 / 75. Row 0 of an even sprite thus has no mirrored partner.
        const float half = static_cast<float>(n / 2);
        // For n = 1 the half is 0; without this case the scale would be infinite, and zero times
        // infinity is not a number.
        const float inv = half > 0.0f ? 1.0f / half : 0.0f;
        int wrong = 0;
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c)
            {
                const float dx = (static_cast<float>(c) - half) * inv;
                const float dy = (static_cast<float>(r) - half) * inv;
                // In the centre the root is 0 and the quotient infinite, which the clamp turns
                // into 1. In the far corner the root is 1 and the result 0, so the value does not
                // fall below zero inside the sprite.
                const float a = std::clamp((1.7f / std::sqrt((dx * dx + dy * dy) * 0.5f) - 1.7f) * 0.0055f, 0.0f, 1.0f);
                // White premultiplied by its alpha has the same value in all four channels, so one
                // multiplication spreads the byte: 255 becomes 0xffffffff. With four equal bytes
                // the channel order of the platform does not matter.
                const auto v = static_cast<juce::uint32>(a * 255.0f + 0.5f) * 0x01010101u;
                juce::uint32 pixel = 0;
                // Reads the stored bytes directly. getPixelAt would undo the premultiplication and
                // could hide small differences.
                std::memcpy(&pixel, pixels.getPixelPointer(c, r), sizeof(pixel));
                wrong += pixel != v ? 1 : 0;
            }
        EXPECT_EQ(wrong, 0) << "n = " << n;
    }
}

// The panel picture's scaling stands in for JUCE's medium-quality scaling into a black image: the
// same bytes at every size, down and up, on a noisy picture (every edge rule shows) and on the
// embedded one at window widths.
TEST(PanelPaint, ThePictureScalesAsJuceScalesIt)
{
    // The reference result: JUCE itself draws the source, stretched separately in x and y, into a
    // cleared and therefore black RGB image.
    const auto juce_scaled = [](const juce::Image& source, int w, int h)
    {
        juce::Image out(juce::Image::RGB, w, h, true);
        juce::Graphics g(out);
        g.setImageResamplingQuality(juce::Graphics::mediumResamplingQuality);
        g.drawImageTransformed(
            source,
            juce::AffineTransform::scale(static_cast<float>(w) / static_cast<float>(source.getWidth()),
                                         static_cast<float>(h) / static_cast<float>(source.getHeight())),
            false);
        return out;
    };
    const auto differing = [](const juce::Image& a, const juce::Image& b)
    {
        // A wrong size or format returns -1, which fails the comparison with 0 and keeps the loop
        // from reading past the smaller image.
        if (a.getBounds() != b.getBounds() || a.getFormat() != b.getFormat())
            return -1;
        const juce::Image::BitmapData da(a, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData db(b, juce::Image::BitmapData::readOnly);
        int n = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                n += std::memcmp(da.getPixelPointer(x, y), db.getPixelPointer(x, y), 3) != 0 ? 1 : 0;
        return n;
    };
    // Random colours with small odd dimensions: neighbouring pixels have nothing in common, so a
    // weight or a source column that is slightly off shows up in the result.
    juce::Image noise(juce::Image::RGB, 37, 23, false);
    juce::Random random(7);
    for (int y = 0; y < noise.getHeight(); ++y)
        for (int x = 0; x < noise.getWidth(); ++x)
            noise.setPixelAt(x, y, juce::Colour(static_cast<juce::uint32>(random.nextInt()) | 0xff000000u));
    // The sizes cover a single pixel, one pixel less or more than the source, exactly double (74
    // by 46), shrinking one way while growing the other (5 by 40), and the unchanged 37 by 23.
    const std::vector<std::pair<int, int>> noise_sizes { { 1, 1 },  { 2, 1 },    { 1, 5 },   { 36, 23 }, { 38, 22 },
                                                         { 12, 9 }, { 100, 61 }, { 74, 46 }, { 5, 40 },  { 37, 23 } };
    for (const auto& [w, h] : noise_sizes)
        EXPECT_EQ(differing(tessmar::panel::scale_picture(noise, w, h), juce_scaled(noise, w, h)), 0)
            << w << " x " << h;

    int size = 0;
    const void* data = tessmar::gui::embedded_picture("PLUGIN_IMAGE_PNG", size);
    ASSERT_NE(data, nullptr);
    const juce::Image picture = juce::ImageCache::getFromMemory(data, size);
    // The comparison looks at three bytes per pixel, so it holds only for a picture without an
    // alpha channel.
    ASSERT_EQ(picture.getFormat(), juce::Image::RGB);
    for (const int w : { 1200, 1201, 801, 1408, 2400 })
    {
        // The height follows the picture's proportions, rounded and at least 1, so the scale
        // factors in x and y can differ slightly.
        const int h = std::max(1, juce::roundToInt(static_cast<float>(picture.getHeight()) * static_cast<float>(w) /
                                                   static_cast<float>(picture.getWidth())));
        EXPECT_EQ(differing(tessmar::panel::scale_picture(picture, w, h), juce_scaled(picture, w, h)), 0)
            << "picture at " << w << " x " << h;
    }
}

TEST(PanelPaint, UpdateHintsNameTheVersion)
{
    // The code's hundreds, tens and ones are the three parts of the version: 112 gives 1.1.2. The
    // codes 100 and 99 give no hint.
    const std::pair<int, const char*> cases[] = {
        { 100, "" },
        { 99, "" },
        { 101, "Drop to Update to 1.0.1" },
        { 105, "Drop to Update to 1.0.5" },
        { 110, "Drop to Update to 1.1.0" },
        { 112, "Drop to Update to 1.1.2" },
    };
    for (const auto& [code, text] : cases)
        EXPECT_EQ(tessmar::panel::update_hint_text(code), juce::String(text)) << code;
    // The ids 40 and -1 have no help and give an empty text. With the second argument set, the
    // text of id 31 ends in the right-click sentence; for id 11 only the start is compared,
    // because what follows is the current folder.
    EXPECT_EQ(tessmar::panel::help_text(40, false), juce::String());
    EXPECT_EQ(tessmar::panel::help_text(-1, false), juce::String());
    EXPECT_TRUE(tessmar::panel::help_text(31, true).endsWith("Right-click to move to another pack"));
    EXPECT_TRUE(tessmar::panel::help_text(11, false).startsWith("Set custom export folder, current is: "));
}

TEST(PanelPaint, CoverHelpBandAndTopLine)
{
    // Without a panel picture layer 0 is plain dark grey.
    const juce::Colour grey = juce::Colours::darkgrey;
    // at_middle is the colour expected among the elements and in_band the one expected in the
    // strip at the bottom. Cover and help band are mixed to show how often each of them darkens
    // which part.
    struct Case
    {
        const char* what;
        float cover;
        float help;
        int help_id;
        juce::Colour at_middle, in_band;
    };
    // Scales the three channels and rounds to the nearest value, leaving the colour opaque. Dark
    // grey is 85 per channel, so a factor of 0.25 gives 21 and 0.12 gives 10.
    const auto times = [](juce::Colour c, float f)
    {
        return juce::Colour(static_cast<juce::uint8>(std::lround(c.getRed() * f)),
                            static_cast<juce::uint8>(std::lround(c.getGreen() * f)),
                            static_cast<juce::uint8>(std::lround(c.getBlue() * f)));
    };
    const Case cases[] = {
        { "plain", 0.0f, 0.0f, -1, grey, grey },
        { "a cover of 0.5 darkens the elements twice", 0.5f, 0.0f, -1, times(grey, 0.25f), times(grey, 0.25f) },
        { "a help band of id 40 has no text", 0.0f, 1.0f, 40, grey, times(grey, 0.12f) },
        { "a cover over the help band darkens it once", 0.5f, 1.0f, 40, times(grey, 0.25f),
          times(times(grey, 0.5f), 0.12f * 0.5f) },
    };
    for (const auto& c : cases)
    {
        ShownPanel panel;
        // A name that yields no picture makes layer 0 one flat colour, so the expected values can
        // be worked out from a single grey.
        PanelAccess::set_picture_resource(panel, "no such picture");
        ASSERT_TRUE(panel.set_FFX_List_And_Rebuild_PANEL(visible_list(2)));
        panel.set_cover(c.cover);
        PanelAccess::set_fade(panel, &tessmar::panel::PanelFades::Bar_Help_Fade, c.help);
        panel.hover_bar_item(c.help_id, true);
        const juce::Image image = paint(panel);
        // Two steps per channel are allowed, because the darkening is applied in several stages
        // and each may round differently from the single product expected here. Alpha is not
        // compared.
        const auto near = [](juce::Colour a, juce::Colour b)
        {
            return std::abs(a.getRed() - b.getRed()) <= 2 && std::abs(a.getGreen() - b.getGreen()) <= 2 &&
                   std::abs(a.getBlue() - b.getBlue()) <= 2;
        };
        const juce::Colour middle = image.getPixelAt(500, 200);
        EXPECT_TRUE(near(middle, c.at_middle)) << c.what << ": " << middle.toDisplayString(true);
        // The band is the bottom twelfth; without text it is one colour.
        for (const int x : { 10, 300, 500, 700, 990 })
            for (const int y : { 370, 385, 398 })
            {
                const juce::Colour band = image.getPixelAt(x, y);
                EXPECT_TRUE(near(band, c.in_band))
                    << c.what << " at " << x << "," << y << ": " << band.toDisplayString(true);
            }
        if (c.cover == 0.0f)
        {
            // Row 0 must have exactly the layer's colour, without the tolerance used above. It is
            // looked at only without a cover, which would darken it as well.
            EXPECT_EQ(image.getPixelAt(500, 0), juce::Colours::darkgrey) << c.what << ": the top line";
        }
    }
}

// ---- titles and value texts ----

TEST(PanelTitles, LabelsGiveTitles)
{
    struct Case
    {
        const char* label;
        const char* title;
        int characters, breaks;
    };
    // The title ends at the first colon and each semicolon becomes a line break, but a part that
    // starts with '-' is dropped with what follows. A run of one prefix sign is removed while a
    // different sign after it stays, so "++*GAIN:X" gives "*GAIN". Breaks count as characters:
    // "A;B;C" has five. Bytes that are not valid UTF-8 are taken one by one as characters.
    const Case cases[] = {
        { "GAIN:HASFOL:", "GAIN", 4, 0 },   { "+GAIN", "GAIN", 4, 0 },
        { "++*GAIN:X", "*GAIN", 5, 0 },     { "**DRIVE", "DRIVE", 5, 0 },
        { "LOW;CUT", "LOW\nCUT", 7, 1 },    { "A;B;C", "A\nB\nC", 5, 2 },
        { "FREQ;-hidden:X", "FREQ", 4, 0 }, { "FREQ;-", "FREQ", 4, 0 },
        { ":ONLYTAGS", "", 0, 0 },          { "\xff\xfe bad", "\xc3\xbf\xc3\xbe bad", 6, 0 },
    };
    for (const auto& c : cases)
    {
        const auto t = tessmar::panel::title_of(c.label);
        EXPECT_EQ(t.text, juce::String::fromUTF8(c.title)) << c.label;
        EXPECT_EQ(t.characters, c.characters) << c.label;
        EXPECT_EQ(t.breaks, c.breaks) << c.label;
    }
}

TEST(PanelTitles, TheBoxRuleSizesAndPlacesText)
{
    using tessmar::panel::text_box;
    // 1200 x 400 (K = 3): a four-character title at size 0.14 (no margin) centred at (0.5, 0.5).
    const auto one = text_box(0.5f, 0.5f, 4, 0.14f, false, 1200.0f, 400.0f);
    // Half the box's width as a fraction of the panel: (0.7 * 4 / 3 + 0.05) * 0.025 is about
    // 0.0246, or 29.5 pixels of 1200. The box thus starts near 570 and is about 59 wide, and its
    // 20 rows around the middle row 200 start at 190.
    const float hw = (0.7f * 4.0f / 3.0f + 0.05f) * 0.025f;
    EXPECT_NEAR(one.area.getX(), (0.5f - hw) * 1200.0f, 1.0f);
    EXPECT_NEAR(one.area.getWidth(), 2.0f * hw * 1200.0f, 1.0f);
    EXPECT_EQ(one.area.getY(), 190);
    EXPECT_EQ(one.area.getHeight(), 20);
    EXPECT_NEAR(one.font_height, 19.0f, 1e-4f);
    // A line break doubles the height; a value text is K times wider.
    EXPECT_EQ(text_box(0.5f, 0.5f, 4, 0.14f, false, 1200.0f, 400.0f, 1).area.getHeight(), 40);
    EXPECT_NEAR(text_box(0.5f, 0.5f, 4, 0.14f, true, 1200.0f, 400.0f).area.getWidth(),
                3.0f * static_cast<float>(one.area.getWidth()), 2.0f);
    // Damaged sizes saturate instead of overflowing.
    const float inf = std::numeric_limits<float>::infinity();
    // The same value goes in as position and as size. The comparison also catches a font height
    // that is not a number, since NaN is not greater than or equal to anything.
    for (const float v : { std::nanf(""), inf, -inf, 1e30f })
    {
        const auto box = text_box(v, v, 3, v, true, 1200.0f, 400.0f);
        EXPECT_GE(box.area.getWidth(), 0);
        EXPECT_GE(box.font_height, 0.1f);
    }

    FFX_Element e;
    e.x = 0.2f;
    e.y = 0.4f;
    e.w = 0.1f;
    e.h = 0.2f;
    // The centre is the element's middle, here (0.25, 0.5), plus twice the offset's distance from
    // 0.5, measured in panel units: an offset of 0 in x gives 0.25 - 1 = -0.75, and 1 in y gives
    // 0.5 + 1 = 1.5. An x of 0.5003 counts as centred, while the same value in y moves the centre
    // to 0.5006.
    const std::array<std::array<float, 4>, 4> offsets { {
        { 0.5f, 0.5f, 0.25f, 0.5f },       // centred
        { 0.5003f, 0.5f, 0.25f, 0.5f },    // inside the dead zone in x
        { 0.5f, 0.5003f, 0.25f, 0.5006f }, // y has none
        { 0.0f, 1.0f, -0.75f, 1.5f },      // a whole element size ... and more
    } };
    for (const auto& [dx, dy, cx, cy] : offsets)
    {
        e.label_place[0] = dx;
        e.label_place[1] = dy;
        const auto c = tessmar::panel::title_centre(e);
        EXPECT_NEAR(c.x, cx, 1e-6f) << dx;
        EXPECT_NEAR(c.y, cy, 1e-6f) << dy;
    }
}

TEST(PanelTitles, ABoxKeepsOnlyItsPartInsideTheLayer)
{
    // Damaged elements give boxes saturated at the int range; their part inside the layer must
    // come out without the int overflow of position plus size.
    constexpr int top = std::numeric_limits<int>::max();
    constexpr int bottom = std::numeric_limits<int>::min();
    const juce::Rectangle<int> layer(0, 0, 1000, 400);
    // Parts past an edge are cut: a box from -5 with width 20 keeps 15 columns. A box that just
    // touches the right edge keeps its position with width 0, while one further out gives an empty
    // rectangle. A box at the lowest int with the highest int as size ends at -1 and so misses the
    // layer; started at half the lowest int, it covers the layer completely.
    const struct
    {
        juce::Rectangle<int> box;
        juce::Rectangle<int> inside;
    } cases[] = {
        { { 10, 20, 30, 40 }, { 10, 20, 30, 40 } },
        { { -5, 390, 20, 20 }, { 0, 390, 15, 10 } },
        { { 990, -10, 30, 15 }, { 990, 0, 10, 5 } },
        { { 1000, 0, 5, 5 }, { 1000, 0, 0, 5 } },
        { { 2000, 0, 5, 5 }, {} },
        { { top, top, top, top }, {} },
        { { bottom, bottom, top, top }, {} },
        { { bottom / 2, bottom / 2, top, top }, layer },
        { { 500, 100, top, top }, { 500, 100, 500, 300 } },
        { { 0, 0, 0, 0 }, {} },
    };
    for (const auto& c : cases)
    {
        tessmar::panel::TextBox box;
        box.area = c.box;
        EXPECT_EQ(box.inside(layer), c.inside) << c.box.toString();
    }
}

TEST(PanelTitles, ContrastKeepsBlackAndWhitensBrightTitles)
{
    using tessmar::panel::contrast_colour;
    // A light grey close to 190 per channel, which is what titles get that are neither nearly
    // black nor bright.
    const juce::Colour grey = juce::Colours::lightgrey.interpolatedWith(juce::Colours::grey, 0.25f);
    EXPECT_EQ(contrast_colour(juce::Colours::black), juce::Colours::black);
    // The border of black lies between 4 and 5, and one channel is enough to cross it: (4, 4, 4)
    // turns black but (5, 0, 0) turns grey.
    EXPECT_EQ(contrast_colour(juce::Colour(4, 4, 4)), juce::Colours::black);
    EXPECT_EQ(contrast_colour(juce::Colour(5, 0, 0)), grey);
    EXPECT_EQ(contrast_colour(grey), grey);
    // A bright title turns white but not fully opaque: its alpha is 0xe0.
    EXPECT_EQ(contrast_colour(juce::Colour(250, 20, 20)).getARGB(), 0xe0ffffffu);
}

// Painted pixels that differ from the background inside an area of an image.
int text_pixels(const juce::Image& image, juce::Rectangle<int> area, juce::Colour background)
{
    int count = 0;
    // Outside an image getPixelAt gives transparent black, which would count as text against
    // another background, so the area is cut to the image first.
    area = area.getIntersection(image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += image.getPixelAt(x, y) != background;
    return count;
}

TEST(PanelTitles, LayersShowTitlesAndValueTextsByPrefix)
{
    // Elements on a plain blue picture, titles white at size 0.2, value texts below the element.
    const juce::Colour blue(0xff102060);
    // setup changes the panel and the element after the list is adopted and before the first
    // paint; title and value_text say which of the two must leave pixels in its layer.
    struct Case
    {
        const char* what;
        ElementDef def;
        std::function<void(ShownPanel&, FFX_Element&)> setup;
        bool title, value_text;
    };
    // The label's first sign decides on the value text: '-' hides it and the title too, no sign
    // shows it during a countdown, '+' while the knob is dragged or hovered far enough, and '*'
    // while the element is enabled. A morph display with '*' shows it at speed 2.5 but not at
    // speed 1.
    const Case cases[] = {
        { "'-' shows nothing",
          { 17, "-GAIN" },
          [](ShownPanel& p, FFX_Element&) { PanelAccess::flash_value_text(p, 1, 1.0f); },
          false,
          false },
        { "a plain label: the title, no value text", { 17, "GAIN" }, nullptr, true, false },
        { "a plain label with a countdown",
          { 17, "GAIN" },
          [](ShownPanel& p, FFX_Element&) { PanelAccess::flash_value_text(p, 1, 0.5f); },
          true,
          true },
        { "'+' under the mouse below the threshold",
          { 17, "+GAIN" },
          [](ShownPanel& p, FFX_Element&)
          {
              PanelAccess::hover_knob(p, 1);
              // Setting the hover fade directly puts the knob on either side of the threshold,
              // which lies between this 0.3 and the 1.0 of the next case, without running any
              // ticks.
              PanelAccess::set_fade(p, &tessmar::panel::KnobFades::Knob_Hover_Fade, 0.3f);
          },
          true,
          false },
        { "'+' under the mouse past the threshold",
          { 17, "+GAIN" },
          [](ShownPanel& p, FFX_Element&)
          {
              PanelAccess::hover_knob(p, 1);
              PanelAccess::set_fade(p, &tessmar::panel::KnobFades::Knob_Hover_Fade, 1.0f);
          },
          true,
          true },
        { "'+' dragged",
          { 17, "+GAIN" },
          [](ShownPanel& p, FFX_Element&) { PanelAccess::drag_knob(p, 1); },
          true,
          true },
        { "'+' idle", { 17, "+GAIN" }, nullptr, true, false },
        { "'*' enabled", { 17, "*GAIN" }, nullptr, true, true },
        { "'*' disabled",
          { 17, "*GAIN" },
          [](ShownPanel& p, FFX_Element&) { PanelAccess::set_element_enabled(p, 1, false); },
          true,
          false },
        { "a morph display at speed 2.5",
          { 10, "*MORPH" },
          [](ShownPanel&, FFX_Element& e) { e.shape->SP = 2.5f; },
          true,
          true },
        { "a morph display at speed 1", { 10, "*MORPH" }, nullptr, true, false },
        { "a title of zero alpha",
          { 17, "GAIN" },
          [](ShownPanel&, FFX_Element& e) { e.colours[7][3] = 0.0f; },
          false,
          false },
    };
    for (const auto& c : cases)
    {
        ShownPanel panel;
        panel.setSize(1200, 400);
        auto* list = visible_list(3, { { 1, c.def } });
        FFX_Element& e = *(*list)[1];
        e.x = 0.4f;
        e.y = 0.2f;
        e.w = 0.2f;
        e.h = 0.3f;
        const float place[8] = { 0.5f, 0.5f, 0.2f, 0.0f, 0.5f, 0.6f, 0.2f, 0.0f };
        std::copy(place, place + 8, e.label_place);
        // Slot 7 colours the title and slot 8 the value text. Both are opaque white, so text
        // stands out from the blue picture and from the transparent layer.
        for (const int slot : { 7, 8 })
            for (int k = 0; k < 4; ++k)
                e.colours[slot][k] = 255.0f;
        std::strncpy(e.value_text, "12.5 dB", sizeof e.value_text);
        std::strncpy(e.value_text2, "12.5 dB", sizeof e.value_text2);
        // The morph case writes the speed into the element's shape in its setup, so a store has to
        // exist before that.
        if (c.def.type == ElementType::curve_morph_mix)
            e.shape = new KALP_SHAPE_Store();
        ASSERT_TRUE(panel.set_FFX_List_And_Rebuild_PANEL(list));
        // A flat picture stays the same blue at whatever size it is scaled to, so each pixel of
        // layer 0 that is not blue belongs to a title.
        juce::Image picture(juce::Image::RGB, 100, 50, false);
        picture.clear(picture.getBounds(), blue);
        PanelAccess::set_picture(panel, picture);
        if (c.setup)
            c.setup(panel, e);
        paint(panel);
        // The title centres on the element (0.5, 0.35); the value text at (0.5, 0.35 + 0.2).
        const juce::Rectangle<int> title_area(480, 120, 240, 40);
        // The value text centres at 0.55 of the height, row 220, and this area spans rows 200 to
        // 239. The title area above spans 120 to 159, so neither text can be counted for the
        // other.
        const juce::Rectangle<int> value_area(200, 200, 800, 40);
        EXPECT_EQ(text_pixels(PanelAccess::stage(panel).Layer_Image[paint_layer::picture], title_area, blue) > 0,
                  c.title)
            << c.what;
        // Value texts have a layer of their own that is transparent where nothing is drawn, so the
        // background here is the default transparent colour and not the picture's blue.
        EXPECT_EQ(text_pixels(PanelAccess::stage(panel).Layer_Image[paint_layer::value_texts], value_area,
                              juce::Colour()) > 0,
                  c.value_text)
            << c.what;
    }
}

// The interactive help of the bar's items shows in a band at the panel's bottom that leaves the
// titles of the bottom row whole: every pixel of a title near the bottom edge is the same with and
// without the band. A title placed wholly below the panel does not push the band up.
TEST(PanelHelpLine, BarHelpBandLeavesTheBottomTitlesWhole)
{
    const juce::Colour blue(0xff102060);
    ShownPanel panel;
    panel.setSize(1200, 400);
    auto* list = visible_list(3, { { 1, { 17, "GAIN" } }, { 2, { 17, "HIDDEN" } } });
    // A title y of 0.57 lowers the title by 0.14 of the panel's height. Element 1 has its middle
    // at 0.8, which puts the title at 0.94, row 376; element 2 has its middle at 1.4, so its title
    // is at 1.54 and wholly below the panel.
    const float place[8] = { 0.5f, 0.57f, 0.2f, 0.0f, 0.5f, 0.5f, 0.2f, 0.0f };
    for (const int i : { 1, 2 })
    {
        FFX_Element& e = *(*list)[static_cast<size_t>(i)];
        e.x = 0.4f;
        e.y = i == 1 ? 0.7f : 1.3f;
        e.w = 0.2f;
        e.h = 0.2f;
        std::copy(place, place + 8, e.label_place);
        for (int k = 0; k < 4; ++k)
            e.colours[7][k] = 255.0f;
    }
    ASSERT_TRUE(panel.set_FFX_List_And_Rebuild_PANEL(list));
    juce::Image picture(juce::Image::RGB, 100, 50, false);
    picture.clear(picture.getBounds(), blue);
    PanelAccess::set_picture(panel, picture);
    panel.set_cover(0.0f);

    // The picture without help comes first, as the reference for the band and for the title's
    // pixels.
    const auto plain = paint(panel);
    panel.hover_bar_item(26, true);
    // The hover alone only names the item; its fade is set to full here, so the band shows at once
    // without ticks.
    PanelAccess::set_fade(panel, &tessmar::panel::PanelFades::Bar_Help_Fade, 1.0f);
    const auto helped = paint(panel);

    // The title centres at 0.94 of the height, inside the bottom twelfth.
    const juce::Rectangle<int> title(400, 340, 400, 60);
    int title_pixels = 0, covered = 0, lowest_title_row = 0;
    for (int y = title.getY(); y < title.getBottom(); ++y)
        for (int x = title.getX(); x < title.getRight(); ++x)
            if (plain.getPixelAt(x, y).getBrightness() > 0.6f)
            {
                ++title_pixels;
                lowest_title_row = std::max(lowest_title_row, y);
                covered += helped.getPixelAt(x, y) != plain.getPixelAt(x, y);
            }
    // Makes sure a title was found at all; with none, the check that nothing is covered would pass
    // for the wrong reason.
    EXPECT_GT(title_pixels, 20);
    EXPECT_EQ(covered, 0) << "the help band covers the bottom title";
    // The band is there, below the title.
    int band = 0;
    for (int x = 0; x < 1200; ++x)
        band += helped.getPixelAt(x, 399) != plain.getPixelAt(x, 399);
    EXPECT_GT(band, 1000);
    // It starts right under the title, not at the line's least height as the hidden title would make it.
    for (int y = lowest_title_row + 3; y < 400; ++y)
        EXPECT_NE(helped.getPixelAt(10, y), plain.getPixelAt(10, y)) << "row " << y;
}

TEST(PanelTitles, WithoutAPictureLayerZeroIsDarkGreyWithoutTitles)
{
    ShownPanel panel;
    PanelAccess::set_picture_resource(panel, "no such picture");
    ASSERT_TRUE(panel.set_FFX_List_And_Rebuild_PANEL(visible_list(3, { { 1, { 17, "GAIN" } } })));
    // The title gets an opaque white colour, so it would be seen if it were drawn; its absence
    // then comes from the missing picture.
    for (int k = 0; k < 4; ++k)
        panel.element(1)->colours[7][k] = 255.0f;
    paint(panel);
    ASSERT_FALSE(PanelAccess::stage(panel).Background_Image.isValid());
    EXPECT_EQ(text_pixels(PanelAccess::stage(panel).Layer_Image[paint_layer::picture],
                          PanelAccess::stage(panel).Layer_Image[paint_layer::picture].getBounds(),
                          juce::Colours::darkgrey),
              0);
    // The picture is tried again on every redraw of layer 0 until it loads.
    PanelAccess::set_picture_resource(panel, "PLUGIN_IMAGE_PNG");
    // Layer 0 is redrawn only when marked, so without this the paint would reuse the grey layer
    // and not look for the picture.
    PanelAccess::mark_layer(panel, redraw_request::picture);
    paint(panel);
    EXPECT_TRUE(PanelAccess::stage(panel).Background_Image.isValid());
}

// A resting panel asks for a frame at its next tick for a mark on any element of its list, the
// last one too, and for none on the places past the list's end.
TEST(PanelRender, MarksOfListedElementsAloneAskForFrames)
{
    tessmar::gui::ManualGuiClock clock;
    ShownPanel panel;
    // One more than the highest index in the list: kListed - 1 is the last element and kListed the
    // first place past it.
    constexpr int kListed = 40;
    ASSERT_TRUE(panel.set_FFX_List_And_Rebuild_PANEL(visible_list(kListed)));
    auto* asked = new tessmar_test::RepaintCounter(panel); // owned by the panel
    panel.setCachedComponentImage(asked);
    juce::Image screen(juce::Image::ARGB, panel.getWidth(), panel.getHeight(), true);
    // Ticks with each asked repaint served as the window would; true when one was asked.
    const auto ticks = [&](int n)
    {
        const int before = asked->count;
        for (int i = 0; i < n; ++i)
        {
            // Taken anew before each tick, so a request raised while the last paint ran does not
            // lead to a second paint here, though it still counts in the result.
            const int served = asked->count;
            clock.advance(7);
            panel.timerCallback();
            if (asked->count != served)
            {
                juce::Graphics g(screen);
                panel.paint(g);
            }
        }
        return asked->count != before;
    };
    const auto clear = [&] { PanelAccess::settle_elements(panel); };
    // Sixty ticks let what starts with a new list run out; the ten after them must ask for
    // nothing, or the cases below could not tell their own frames from these.
    ticks(60);
    ASSERT_FALSE(ticks(10)) << "at rest";

    // Each kind of mark comes as a pair, on the last element and one place further, so a scan that
    // ends one place early or late fails one of the two.
    const struct
    {
        const char* what;
        std::function<void(ShownPanel&)> mark;
        bool frame;
    } cases[] = {
        { "nothing", [](ShownPanel&) {}, false },
        { "first element dirty", [](ShownPanel& p) { PanelAccess::mark_element(p, 0); }, true },
        { "last element dirty", [](ShownPanel& p) { PanelAccess::mark_element(p, kListed - 1); }, true },
        { "past the list dirty", [](ShownPanel& p) { PanelAccess::mark_element(p, kListed); }, false },
        { "last element animating", [](ShownPanel& p) { PanelAccess::keep_animating(p, kListed - 1); }, true },
        { "past the list animating", [](ShownPanel& p) { PanelAccess::keep_animating(p, kListed); }, false },
        { "last element's value flashing", [](ShownPanel& p) { PanelAccess::flash_value_text(p, kListed - 1, 1.0f); },
          true },
        { "past the list flashing", [](ShownPanel& p) { PanelAccess::flash_value_text(p, kListed, 1.0f); }, false },
    };
    for (const auto& c : cases)
    {
        c.mark(panel);
        EXPECT_EQ(ticks(1), c.frame) << c.what;
        // Marks past the end ask for no frame and so are not spent by painting; they are cleared
        // by hand, or they would be carried into the next case.
        clear();
        ticks(60);
        ASSERT_FALSE(ticks(5)) << "at rest again after " << c.what;
    }
    // Frees the counter before the panel itself is taken down; the pointer must not be used after
    // this.
    panel.setCachedComponentImage(nullptr);
}

// A display whose module moves the level draws the level as its meter bar on every paint; the
// engine's new values ask for a frame of that display alone, whose bar then stands elsewhere. Values
// that hold, or a display switched off with its module, ask for nothing.
TEST(PanelRender, AMeterBarFollowsTheEnginesValuesInItsDisplayAlone)
{
    tessmar::gui::ManualGuiClock clock;
    ShownPanel panel;
    // Display 2 belongs to the switch that starts on and display 3 to the one that starts off, so
    // the same kind of update can be tried on both.
    constexpr int kShown = 2, kOff = 3;
    auto* list = visible_list(8, { { 0, { 23, "TESS;LEVEL:MASTER1", 1.0f, 1.0f } },
                                   { 1, { 23, "TESS;PAN:MASTER2", 0.0f, 0.0f } },
                                   { kShown, { 9, "LEVEL:SLAVE1:NOEDIT:ISBIPOLAR:" } },
                                   { kOff, { 9, "PAN:SLAVE2:NOEDIT:ISBIPOLAR:" } } });
    for (const int i : { kShown, kOff })
    {
        FFX_Element& e = *(*list)[static_cast<size_t>(i)];
        // The displays span 0.5 to 0.65 and 0.8 to 0.95 of the width and so do not overlap, which
        // lets a changed pixel be put down to one of them.
        e.x = i == kShown ? 0.5f : 0.8f;
        e.y = 0.1f;
        e.w = 0.15f;
        e.h = 0.6f;
        // The level starts in the middle, so the 0.95 sent later moves the bar clearly.
        e.follow = 0.5f;
        const float meter[4] = { 0.85f, 0.4f, 0.13f, 0.18571f }; // alpha, corner, width, position
        std::copy(meter, meter + 4, e.params + tessmar::panel::layout::meter_alpha);
        for (int k = 0; k < 4; ++k)
            e.colours[5][k] = 255.0f;
    }
    ASSERT_TRUE(panel.set_FFX_List_And_Rebuild_PANEL(list));
    panel.set_cover(0.0f); // the editor has opened
    ASSERT_TRUE(PanelAccess::masters(panel).FFX_Active[kShown]);
    ASSERT_FALSE(PanelAccess::masters(panel).FFX_Active[kOff]);
    auto* asked = new tessmar_test::RepaintCounter(panel); // owned by the panel
    panel.setCachedComponentImage(asked);
    juce::Image screen(juce::Image::ARGB, panel.getWidth(), panel.getHeight(), true);
    const auto ticks = [&](int n)
    {
        const int before = asked->count;
        // The recorded areas are emptied for each run, so the check of the area below sees only
        // what was asked for during that run.
        asked->areas.clear();
        for (int i = 0; i < n; ++i)
        {
            const int served = asked->count;
            clock.advance(7);
            panel.timerCallback();
            if (asked->count != served)
            {
                juce::Graphics g(screen);
                panel.paint(g);
            }
        }
        return asked->count != before;
    };
    // Sends the same level as in, out and follow, so the display gets one clear value whichever of
    // them its bar reads.
    const auto feed = [&](int i, float level)
    { panel.set_FFX_UPDATE_PANEL({ .in = level, .out = level, .follow = level, .panel_index = i }); };
    ticks(60);
    ASSERT_FALSE(ticks(10)) << "at rest";
    const FFX_Element& shown = *panel.element(kShown);
    // The display's rectangle in pixels, at 1000 by 400 roughly 500 to 650 across and 40 to 280
    // down. It is widened to whole pixels and by two more, to leave room for smoothed edges.
    const auto W = static_cast<float>(panel.getWidth()), H = static_cast<float>(panel.getHeight());
    const auto display = juce::Rectangle<float>(shown.x * W, shown.y * H, shown.w * W, shown.h * H)
                             .getSmallestIntegerContainer()
                             .expanded(2);
    const juce::Image before = screen.createCopy();

    feed(kShown, 0.95f);
    ASSERT_TRUE(ticks(1));
    // Checks the bounding box of the requested areas, so a second area elsewhere on the panel
    // fails it too, even if nothing changed there.
    EXPECT_TRUE(display.contains(asked->areas.getBounds())) << "only the display is painted again";
    int moved = 0;
    for (int y = 0; y < screen.getHeight(); ++y)
        for (int x = 0; x < screen.getWidth(); ++x)
            if (screen.getPixelAt(x, y) != before.getPixelAt(x, y))
            {
                ++moved;
                // The request alone does not show what was drawn; here the pixels themselves must
                // not have changed outside the display.
                EXPECT_TRUE(display.contains(x, y)) << x << " " << y;
            }
    EXPECT_GT(moved, 100) << "the bar grew from the middle towards the top";

    // The same value again must not ask for a frame, otherwise an engine that keeps sending a
    // steady level would keep the panel painting.
    feed(kShown, 0.95f);
    EXPECT_FALSE(ticks(5)) << "a value that holds";
    feed(kOff, 0.9f);
    EXPECT_FALSE(ticks(5)) << "a display switched off with its module";
    panel.setCachedComponentImage(nullptr);
}

TEST(PanelRender, HostileRectanglesSizesAndOffsetsPaintWithoutHarm)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each value goes into positions, sizes, text offsets and the morph speed at once. NaN fails
    // every ordered comparison, the infinities and 1e30 do not fit into an int, and the negative
    // ones also give sizes below zero.
    for (const float v : { nan, inf, -inf, 1e30f, -1e30f })
    {
        ShownPanel panel;
        auto* list =
            visible_list(6, { { 1, { 17, "+K" } }, { 2, { 9, "D" } }, { 3, { 23, "*B" } }, { 4, { 10, "*M" } } });
        for (auto* e : *list)
        {
            e->x = e->w = v;
            e->y = e->h = v;
            std::fill(std::begin(e->label_place), std::end(e->label_place), v);
            for (int k = 0; k < 4; ++k)
                e->colours[7][k] = e->colours[8][k] = 255.0f;
            // Bytes that are not valid UTF-8 go through the drawing of value texts; the countdown
            // set below makes element 1 show its text.
            std::strncpy(e->value_text, "\xff\xfe value", sizeof e->value_text);
        }
        (*list)[4]->shape = new KALP_SHAPE_Store();
        (*list)[4]->shape->SP = v;
        ASSERT_TRUE(panel.set_FFX_List_And_Rebuild_PANEL(list));
        PanelAccess::flash_value_text(panel, 1, 1.0f);
        paint(panel);
        // The first paint drew whole layers for the new list. These marks send the knob, the
        // display and the button through the path that redraws single elements, which works with
        // the elements' own rectangles.
        for (const size_t i : { size_t { 1 }, size_t { 2 }, size_t { 3 } })
            PanelAccess::mark_element(panel, i);
        paint(panel);
        // The main point is that both paints return. The width shows in addition that the layers
        // still follow the panel's size and not that of the damaged elements.
        EXPECT_EQ(PanelAccess::stage(panel).Layer_Image[paint_layer::picture].getWidth(), 1000) << v;
    }
}

} // namespace
