// Lock and kind marks (layer 6), the press highlight and press rings, and the MIDI-learn overlay,
// rendered over a plain composite and probed at positions computed from the drawing rules.
#include "panel/element_kinds.h"
#include "panel/panel_draw.h"
#include "panel_family_fixtures.h"
#include "panel_access.h"

#include <cmath>
#include <limits>

namespace redraw_request = tessmar::panel::redraw_request;
namespace paint_layer = tessmar::panel::paint_layer;
namespace layout = tessmar::panel::layout;

namespace
{

using namespace tessmar_test;

// The render probes compare against this grey exactly, so a pixel that took even a trace of
// overlay colour fails them. Its equal channels also keep bare ground from passing tinted().
const juce::Colour ground(9, 9, 9);

// A panel over the plain ground whose picture (for the MIDI-learn mask) has the panel's size.
struct MarkPanel : ShownPanel
{
    // The order matters: the layer opacity and the picture are in place before the list is built,
    // and the closing paint gives each test a panel that has already been drawn once.
    explicit MarkPanel(std::initializer_list<FFX_Element*> elements)
    {
        // The picture layer is fully transparent, so the picture can serve the mask without
        // showing up in the probed composite.
        PanelAccess::set_layer_opacity(*this, paint_layer::picture, 0.0f);
        PanelAccess::set_picture(*this, juce::Image(juce::Image::RGB, 1000, 400, true));
        set_FFX_List_And_Rebuild_PANEL(list_of(elements));
        paint_panel(*this);
    }
    juce::Image render() { return render_panel(*this); }
    // Returns the marks layer by itself instead of the composite, so tests can read alpha 0 as
    // "nothing drawn here". The layer is flagged first to have this paint redraw it. A juce::Image
    // is a shared handle, so the result refers to the layer's own pixels and is not a copy.
    juce::Image marks()
    {
        PanelAccess::mark_layer(*this, redraw_request::marks);
        paint_panel(*this);
        return PanelAccess::stage(*this).Layer_Image[paint_layer::marks];
    }
};

// The position is the top left corner of a 100 by 100 box, so the probes look for the disc's
// centre at (x + 50, y + 50).
FFX_Element* knob_at(float x, float y, int lock_slot = 0, const std::string& label = "K")
{
    FFX_Element* e = placed(17, label, x, y, 100, 100);
    e->lock_group = lock_slot;
    return e;
}

// The alpha floor rejects untouched pixels of the transparent marks layer. The green limit of 90
// keeps this test apart from orange_white(), which needs more than 140.
bool reddish(juce::Colour c)
{
    return c.getAlpha() > 60 && c.getRed() > 200 && c.getGreen() < 90;
}

bool orange_white(juce::Colour c)
{
    return c.getAlpha() > 60 && c.getRed() > 200 && c.getGreen() > 140 && c.getBlue() < 120;
}

TEST(PanelMarks, MarkModeMarksSlotsZeroThreeFourAndSix)
{
    // The knobs stand 110 pixels apart with the lock slot equal to the list index, so knob n has
    // its centre at x = 110n + 50. The ninth is the exception: it has slot -1 and must stay
    // unmarked.
    MarkPanel panel({ knob_at(0, 0, 0), knob_at(110, 0, 1), knob_at(220, 0, 2), knob_at(330, 0, 3), knob_at(440, 0, 4),
                      knob_at(550, 0, 5), knob_at(660, 0, 6), knob_at(770, 0, 7), knob_at(880, 0, -1) });
    EXPECT_EQ(count_pixels(panel.marks(), { 0, 0, 1000, 400 }, [](juce::Colour c) { return c.getAlpha() > 0; }), 0);
    panel.set_lock_mode(false, true);
    // The fade is put straight to its end value, so the colours probed do not depend on how far an
    // animation has run.
    PanelAccess::set_fade(panel, &tessmar::panel::PanelFades::Lock_Mode_Alt_Fade, 1.0f);
    const juce::Image marks = panel.marks();
    for (int slot = 0; slot < 9; ++slot)
    {
        const bool marked = slot == 0 || slot == 3 || slot == 4 || slot == 6;
        EXPECT_EQ(reddish(marks.getPixelAt(slot * 110 + 50, 50)), marked) << "slot " << slot;
    }
    // The disc: 74.6 pixels across, outlined in white 3 pixels wide.
    EXPECT_EQ(marks.getPixelAt(50 + 40, 50).getAlpha(), 0);
    // A radius of 37.3 puts x = 87 on the outline, while x = 90 lies past its outer edge. The fill
    // has green below 90, so a green above 150 can come from the white line but not from the fill.
    const juce::Colour edge = marks.getPixelAt(50 + 37, 50);
    EXPECT_GT(edge.getGreen(), 150) << "white outline";
}

TEST(PanelMarks, LockModeMarksLockedEditableControlsOnly)
{
    FFX_Element* button = placed(23, "B", 600, 100, 200, 100);
    MarkPanel panel({ knob_at(0, 0), knob_at(110, 0), knob_at(220, 0, 0, "K:NOEDIT:"), button });
    panel.set_lock_mode(true, false);
    // With the locks forgotten, the reload flag must still be set after the paint that follows.
    // This has to come before set_user_locks(), which supplies the locks for the remaining probes.
    PanelAccess::forget_user_locks(panel);
    PanelAccess::set_fade(panel, &tessmar::panel::PanelFades::Lock_Mode_Fade, 1.0f);
    panel.marks();
    EXPECT_TRUE(PanelAccess::locks(panel).User_Lock_Reload) << "a paint never reads the lock file";
    // The numbers are list positions. Knob 1 is left out as the unlocked case, and element 2 is
    // locked although its label carries NOEDIT, which shows that a lock alone does not earn a
    // mark.
    PanelAccess::set_user_locks(panel, { 0, 2, 3 });
    const juce::Image marks = panel.marks();
    EXPECT_TRUE(orange_white(marks.getPixelAt(50, 50))) << "locked";
    EXPECT_EQ(marks.getPixelAt(160, 50).getAlpha(), 0) << "unlocked";
    EXPECT_EQ(marks.getPixelAt(270, 50).getAlpha(), 0) << "not editable";
    EXPECT_TRUE(orange_white(marks.getPixelAt(700, 150))) << "a button's rectangle";
    // Five pixels in from the corner at (600, 100), a point that a disc centred on the button
    // would miss.
    EXPECT_TRUE(orange_white(marks.getPixelAt(605, 105))) << "to its corner";
    // Switching the mode off clears the layer's marks.
    panel.set_lock_mode(false, false);
    PanelAccess::set_fade(panel, &tessmar::panel::PanelFades::Lock_Mode_Fade, 0.0f);
    EXPECT_EQ(count_pixels(panel.marks(), { 0, 0, 1000, 400 }, [](juce::Colour c) { return c.getAlpha() > 0; }), 0);
}

TEST(PanelPressOverlays, HighlightInnerShapeAndOuterFrame)
{
    // One value on each side of the 0.09 limit, so the same probes see the inner shape once as a
    // rectangle and once as a circle.
    for (const float shape : { 0.05f, 0.5f })
    {
        // The knob sits in the bottom right corner, away from every pixel probed below.
        MarkPanel panel({ knob_at(900, 300) });
        tessmar::panel::ElementOverlay o;
        o.colour = 0xff00ff00;
        // Entries 1 to 4 are x, y, width and height as fractions of the 1000 by 400 panel: 0.1 x
        // 1000 = 100, 0.25 x 400 = 100, 0.2 x 1000 = 200 and 0.25 x 400 = 100. Entry 5 is the
        // shape value and entry 6 the opacity.
        const float outer[7] = { 0, 0.1f, 0.25f, 0.2f, 0.25f, 0.01f, 0.5f };
        const float inner[7] = { 0, 0.15f, 0.3125f, 0.1f, 0.125f, shape, 1.0f };
        std::copy(std::begin(outer), std::end(outer), o.outer);
        std::copy(std::begin(inner), std::end(inner), o.inner);
        o.inner_shape = 1;
        PanelAccess::show_press_highlight(panel, o);
        PanelAccess::set_fade(panel, &tessmar::panel::PanelFades::Overlay_Alpha, 1.0f);
        const juce::Image image = panel.render();
        // Outer (100, 100, 200, 100) grown by 2, green at half alpha; inner (150, 125, 100, 50).
        EXPECT_NEAR(image.getPixelAt(110, 110).getGreen(), 9 + (255 - 9) / 2, 4);
        // x = 99 is outside the nominal left edge at 100, so only the growth can colour it. Half
        // of 255 plus half of the ground's 9 gives 127 + 4 = 131 in whole numbers.
        EXPECT_EQ(image.getPixelAt(99, 150).getGreen(), 255 / 2 + 4) << "grown by 2 pixels";
        EXPECT_GE(image.getPixelAt(200, 150).getGreen(), 254) << "the inner shape";
        // A shape value above 0.09 is a circle of 75 pixels on the inner rectangle's centre.
        EXPECT_EQ(image.getPixelAt(160, 130).getGreen() >= 254, shape < 0.09f) << shape;
        // The highlight's data stays set; the fade alone has to take the picture back to the exact
        // ground colour.
        PanelAccess::set_fade(panel, &tessmar::panel::PanelFades::Overlay_Alpha, 0.0f);
        EXPECT_EQ(panel.render().getPixelAt(200, 150), ground);
    }
}

TEST(PanelPressOverlays, PressRingsAreHalfRings)
{
    for (const bool side : { false, true })
    {
        MarkPanel panel({ knob_at(900, 300) });
        PanelAccess::show_press_rings(panel, { 1.0f, side, 500.0f, 200.0f, 40.0f, 200.0f });
        juce::Image image = panel.render();
        // Diameter 100, inner proportion 0.2: the right half, or the left one with the side flag.
        const juce::Colour right = image.getPixelAt(540, 200), left = image.getPixelAt(460, 200);
        EXPECT_TRUE(near_rgb(side ? left : right, juce::Colours::lightgreen, 12)) << side;
        EXPECT_EQ(side ? right : left, ground) << side;
        EXPECT_EQ(image.getPixelAt(500, 200), ground) << "the hole";
        // The empty first argument clears the ring tested above, so this render has the second
        // kind alone.
        PanelAccess::show_press_rings(panel, {}, { 1.0f, side, 500.0f, 200.0f, 40.0f, 200.0f });
        image = panel.render();
        // Diameter 0.28 x 200 = 56: a white-orange half ring at 0.55.
        const juce::Colour b = image.getPixelAt(side ? 475 : 525, 200);
        EXPECT_GT(b.getRed(), 120) << side;
        EXPECT_LT(b.getBlue(), b.getRed()) << side;
        EXPECT_EQ(image.getPixelAt(side ? 540 : 460, 200), ground) << side;
    }
}

// Knob 0 (host 5), button 1 (host 6), knob 2 (host 7) and a display.
struct LearnPanel : MarkPanel
{
    // The fades are set after learn mode is switched on, so the values given here are the ones the
    // tests start from. The display gets no host position in the loop, since only the first three
    // elements are mappable here.
    LearnPanel()
        : MarkPanel({ knob_at(100, 100), placed(23, "B", 300, 100, 200, 100), knob_at(600, 100),
                      placed(9, "D", 750, 100, 200, 200) })
    {
        for (int i = 0; i < 3; ++i)
            element(i)->host_param_position = 5 + i;
        set_midi_learn_mode(true);
        // The heading's flash is over.
        PanelAccess::set_fade(*this, &tessmar::panel::PanelFades::MIDI_Learn_Flash, 0.0f);
        PanelAccess::set_fade(*this, &tessmar::panel::PanelFades::MIDI_Learn_Fade, 1.0f);
    }
    // The engine's map grown by one mapping, handed over again.
    void map(int channel, int controller, int position)
    {
        // The whole map is rebuilt on every call: the vector and each entry are fresh heap copies,
        // and this method neither keeps nor deletes them after the hand-over. The member list lets
        // later calls repeat the earlier mappings.
        mappings.push_back({ channel, controller, position });
        auto* copy = new std::vector<MIDIMAP_Structure*>();
        for (const auto& m : mappings)
            copy->push_back(new MIDIMAP_Structure(m));
        take_MIDI_Map(copy);
    }
    std::vector<MIDIMAP_Structure> mappings;
};

// Compares channels instead of matching one colour, so the check holds for any strength of the
// blue tint that lifts blue more than 20 above red.
bool tinted(juce::Colour c)
{
    return c.getBlue() > c.getRed() + 20;
}

TEST(PanelMidiLearn, TheTintLeavesTheControlsClear)
{
    LearnPanel panel;
    const juce::Image image = panel.render();
    EXPECT_TRUE(tinted(image.getPixelAt(50, 350))) << "the panel";
    EXPECT_TRUE(tinted(image.getPixelAt(850, 200))) << "a display is no control";
    EXPECT_EQ(image.getPixelAt(150, 150), ground) << "a knob's disc";
    EXPECT_EQ(image.getPixelAt(400, 150), ground) << "a button";
    // Three pixels inside the button's own corner at (300, 100), yet still tinted, because the
    // clear area is smaller than the button.
    EXPECT_TRUE(tinted(image.getPixelAt(303, 103))) << "outside the button's inset";
    // Nothing of the overlay with the intensity at 0, the heading's flash included.
    PanelAccess::set_fade(panel, &tessmar::panel::PanelFades::MIDI_Learn_Fade, 0.0f);
    PanelAccess::set_fade(panel, &tessmar::panel::PanelFades::MIDI_Learn_Flash, 0.5f);
    PanelAccess::set_fade(panel, &tessmar::panel::PanelFades::MIDI_Learn_Blink, 1.0f);
    // Flash and blink are both running here, so a count of zero shows that the learn fade scales
    // every part of the overlay.
    EXPECT_EQ(count_pixels(panel.render(), { 0, 0, 1000, 400 }, [](juce::Colour c) { return c != ground; }), 0);
}

TEST(PanelMidiLearn, HeadingSocketAndTarget)
{
    LearnPanel panel;
    const auto white = [](juce::Colour c) { return c.getRed() > 150 && c.getGreen() > 150; };
    // The heading: flash 0.5 shows "MIDI LEARN" at half alpha, centred about y = -30 + 200.
    PanelAccess::set_fade(panel, &tessmar::panel::PanelFades::MIDI_Learn_Flash, 0.5f);
    PanelAccess::set_fade(panel, &tessmar::panel::PanelFades::MIDI_Learn_Fade, 1.0f);
    // White at half alpha stays below the 150 that the white test asks for, so this count uses a
    // lower limit of 90. The box is centred on (500, 170), the heading's middle.
    EXPECT_GT(count_pixels(panel.render(), { 250, 130, 500, 80 }, [](juce::Colour c) { return c.getRed() > 90; }), 200);
    PanelAccess::set_fade(panel, &tessmar::panel::PanelFades::MIDI_Learn_Flash, 0.0f);
    EXPECT_EQ(count_pixels(panel.render(), { 250, 130, 500, 80 }, white), 0);
    // The socket while the phase runs: ring D = 205.6 about (500, 200), pins, key notch.
    PanelAccess::set_fade(panel, &tessmar::panel::PanelFades::MIDI_Learn_Blink, juce::MathConstants<float>::halfPi);
    juce::Image image = panel.render();
    // The ring's radius is 102.8, so 100 pixels below the centre falls within its line. The pins
    // are probed about 66 pixels from the centre and the notch 80 above it.
    EXPECT_TRUE(white(image.getPixelAt(500, 300))) << "ring bottom";
    EXPECT_TRUE(white(image.getPixelAt(566, 200))) << "right pin";
    EXPECT_TRUE(white(image.getPixelAt(500, 267))) << "bottom pin";
    EXPECT_TRUE(white(image.getPixelAt(500, 120))) << "key notch";
    EXPECT_FALSE(white(image.getPixelAt(500, 200))) << "centre";
    // The control under the pointer gets a white outline 6.8 pixels wide.
    PanelAccess::set_fade(panel, &tessmar::panel::PanelFades::MIDI_Learn_Blink, 0.0f);
    PanelAccess::hover_element(panel, 1);
    image = panel.render();
    EXPECT_TRUE(white(image.getPixelAt(300, 150)));
    PanelAccess::hover_element(panel, 3);
    EXPECT_FALSE(white(panel.render().getPixelAt(750, 150))) << "a display is no target";
}

TEST(PanelMidiLearn, MappingsAndTheLearningPulse)
{
    // The controller comes first and the channel second, the reverse of LearnPanel::map(). 130 and
    // 131 have names of their own and 132 gives an empty text, while a negative number is printed
    // as it is.
    EXPECT_EQ(tessmar::panel::midi_map_label(74, 3), "74 (3)");
    EXPECT_EQ(tessmar::panel::midi_map_label(130, 1), "P.B. (1)");
    EXPECT_EQ(tessmar::panel::midi_map_label(131, 2), "AFT. (2)");
    EXPECT_EQ(tessmar::panel::midi_map_label(132, 2), "");
    EXPECT_EQ(tessmar::panel::midi_map_label(-5, 1), "-5 (1)");

    LearnPanel panel;
    panel.map(3, 74, 5);
    // Position 6 is the button. Controller 999 has no label text, so the button must turn blue
    // without any light pixels in its middle.
    panel.map(1, 999, 6);
    panel.map(1, 1, 99); // no such host parameter
    const juce::Image image = panel.render();
    const auto blue = [](juce::Colour c) { return c.getBlue() > 150 && c.getRed() < 100; };
    // Probed 25 pixels above the knob's centre, clear of the label, which is looked for in the 50
    // by 20 box around (150, 150).
    EXPECT_TRUE(blue(image.getPixelAt(150, 125))) << "knob 0's disc";
    EXPECT_TRUE(blue(image.getPixelAt(400, 110))) << "the button, with no label";
    EXPECT_EQ(image.getPixelAt(650, 125), ground) << "knob 2 has no mapping";
    EXPECT_GT(count_pixels(image, { 125, 140, 50, 20 }, [](juce::Colour c) { return c.getRed() > 150; }), 5)
        << "the label";
    EXPECT_EQ(count_pixels(image, { 350, 140, 100, 20 }, [](juce::Colour c) { return c.getRed() > 150; }), 0);

    // The pulse on the learning element, never on element 0 or past the list.
    PanelAccess::set_fade(panel, &tessmar::panel::PanelFades::MIDI_Learn_Blink, juce::MathConstants<float>::halfPi);
    // The list has four elements, so 3 is the last valid index, and 4, 1000 and -1 are out of
    // range. Each round probes knob 2, which may turn light blue only when it is the one armed.
    for (const int learning : { 0, 2, 4, 1000, -1 })
    {
        PanelAccess::arm_midi_learn(panel, learning);
        const juce::Colour c = panel.render().getPixelAt(650, 125);
        EXPECT_EQ(near_rgb(c, juce::Colours::lightblue, 40), learning == 2) << learning;
    }
}

TEST(PanelMidiLearn, TheMaskIsMadeOnceAndFollowsTheList)
{
    LearnPanel panel;
    panel.render();
    // The counter tells a reused mask from a remade one, which the pixels could not show, as both
    // would look the same.
    const uint32_t made = PanelAccess::midi_learn(panel).MIDI_Learn_Masks_Made;
    EXPECT_EQ(made, 1u);
    for (int i = 0; i < 10; ++i)
        panel.render();
    EXPECT_EQ(PanelAccess::midi_learn(panel).MIDI_Learn_Masks_Made, made) << "ten unchanged paints";
    EXPECT_EQ(panel.render().getPixelAt(150, 150), ground);
    // A new list (513) with the knob moved: the clear disc moves with it.
    panel.set_FFX_List_And_Rebuild_PANEL(list_of({ knob_at(400, 250), placed(9, "D", 750, 100, 200, 200) }));
    paint_panel(panel);
    juce::Image image = panel.render();
    // Exactly one more: the paint and the render after the list change share a single new mask.
    EXPECT_EQ(PanelAccess::midi_learn(panel).MIDI_Learn_Masks_Made, made + 1);
    EXPECT_TRUE(tinted(image.getPixelAt(150, 150)));
    EXPECT_EQ(image.getPixelAt(450, 300), ground);
    // A new size scales the same mask: the disc stays on the knob.
    panel.setSize(800, 320);
    paint_panel(panel);
    const juce::Image small = panel.render();
    EXPECT_EQ(small.getPixelAt(360, 240), ground);
    EXPECT_TRUE(tinted(small.getPixelAt(120, 120)));
    EXPECT_EQ(PanelAccess::midi_learn(panel).MIDI_Learn_Masks_Made, made + 1);
    // Back to full size, so the probes below can use the original coordinates again.
    panel.setSize(1000, 400);
    paint_panel(panel);
    // Hidden, the knob is tinted too; shown again, clear.
    panel.set_element_sg_flag(0, false);
    EXPECT_TRUE(tinted(panel.render().getPixelAt(450, 300)));
    panel.set_element_sg_flag(0, true);
    paint_panel(panel);
    EXPECT_EQ(panel.render().getPixelAt(450, 300), ground);
    // Without a picture there is no mask and no tint.
    PanelAccess::set_picture(panel, juce::Image());
    // Hiding the knob changes what the mask would have to cut out, so the earlier mask no longer
    // fits. With no picture to size a new one, even the open panel at (50, 350) must lose its
    // tint.
    panel.set_element_sg_flag(0, false);
    EXPECT_FALSE(tinted(panel.render().getPixelAt(50, 350)));
}

TEST(PanelMarks, DamagedOverlayStateDrawsNothingUndefined)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // 1.0e30 is finite and so passes a plain NaN or infinity check, but it is far outside the
    // range of int, where a float conversion is undefined in C++.
    for (const float bad : { nan, inf, -inf, 1.0e30f })
    {
        // Two panels in the same damaged state; only the first shows its overlay and press rings,
        // whose places are damaged too: they draw nothing, so both pictures are the same.
        const auto make = [&](LearnPanel& panel, bool marks_shown)
        {
            panel.map(1, 74, 5);
            tessmar::panel::ElementOverlay o = PanelAccess::overlay(panel).Element_Overlay;
            o.inner_shape = 1;
            std::fill(std::begin(o.outer), std::end(o.outer), bad);
            std::fill(std::begin(o.inner), std::end(o.inner), bad);
            PanelAccess::show_press_highlight(panel, o);
            PanelAccess::arm_midi_learn(panel, 2);
            PanelAccess::set_fade(panel, &tessmar::panel::PanelFades::MIDI_Learn_Blink, 1.0f);
            // An index past the four elements, so the hover outline has no element to look up.
            PanelAccess::hover_element(panel, 1000);
            // Damages the elements themselves, one by its width and one by a parameter. The mask
            // is then forgotten, so the next paint has to build it from these values.
            panel.element(0)->w = bad;
            panel.element(1)->params[layout::grid_columns] = bad;
            PanelAccess::forget_midi_learn_mask(panel);
            panel.set_lock_mode(false, true);
            PanelAccess::set_fade(panel, &tessmar::panel::PanelFades::Lock_Mode_Alt_Fade, 1.0f);
            if (marks_shown)
            {
                PanelAccess::set_fade(panel, &tessmar::panel::PanelFades::Overlay_Alpha, 1.0f);
                // The first ring has its centre and sizes all damaged. The second has a valid
                // centre at (10, 10) and damaged sizes only, so checking the position alone would
                // not be enough.
                PanelAccess::show_press_rings(panel, { 1.0f, false, bad, bad, bad, bad },
                                              { 1.0f, true, 10.0f, 10.0f, bad, bad });
            }
            panel.marks();
        };
        LearnPanel damaged, plain;
        make(damaged, true);
        make(plain, false);
        const juce::Image a = damaged.render();
        const juce::Image b = plain.render();
        // An assert, because the loop below reads both images within the first one's bounds.
        ASSERT_EQ(a.getBounds(), b.getBounds());
        int differ = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                differ += a.getPixelAt(x, y) != b.getPixelAt(x, y) ? 1 : 0;
        EXPECT_EQ(differ, 0) << bad;
        // The learn tint still covers the panel around the damaged element.
        EXPECT_TRUE(tinted(a.getPixelAt(50, 350))) << bad;
    }
}

} // namespace
