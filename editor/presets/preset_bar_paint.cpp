// The preset bar's own drawing under its children: background, auto-save frame, section name,
// favourite star, lock and MIDI-learn buttons, meter labels, undo and redo, logo and link strip; and
// the black cover over everything while the editor fades in.
#include "KALP_GUI_PRESET.h"

#include "gui/embedded_pictures.h"
#include "gui/fonts.h"

#include <array>
#include <cmath>

namespace
{

using juce::Colour;
namespace Colours = juce::Colours;

// Besides filling the bar, this colour serves as an eraser: paint_undo_redo draws thick lines in
// it to cut the icon outlines open. Those cuts stay invisible only while paint fills the bar with
// the same colour.
const Colour kBackground(0xff0a0c0e);

int R(float v)
{
    // In the default rounding mode ties go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4.
    return static_cast<int>(std::nearbyint(v));
}

// A padlock: a rounded body below a ring that stands for the shackle.
void draw_padlock(juce::Graphics& g, float bx, float by, float bw, float bh, float corner, float ring_thickness)
{
    g.fillRoundedRectangle(bx, by, bw, bh, corner);
    // The ring is centred on the body's top edge, so its lower half overlaps the body and its
    // upper half rises 0.37 of the body height above `by`. Callers push the body down to leave
    // room for it.
    const float r = 0.37f * bh;
    g.drawEllipse(bx + 0.5f * bw - r, by - r, 2.0f * r, 2.0f * r, ring_thickness);
}


// The MIDI socket inside the learn button: a ring of five pins (the one of the last activity lit
// while it flashes) over a key notch.
void draw_midi_socket(juce::Graphics& g, Colour c, float ix, float iy, float iw, float ih, int lit_pin, float flash)
{
    g.setColour(c);
    g.drawEllipse(ix, iy, iw, ih, 0.1f * ih);
    const float cx = ix + 0.5f * iw;
    const float cy = iy + 0.5f * ih;
    const float r = 0.325f * ih;
    // Pins sit at 0, 45, 90, 135 and 180 degrees. As y grows downwards, they run from the right
    // end through the bottom (k = 2) to the left end, which leaves the top free for the notch. A
    // `lit_pin` outside 0..4 lights none.
    for (int k = 0; k < 5; ++k)
    {
        const bool lit = k == lit_pin && flash > 0.0f;
        // The lit pin keeps its larger size for as long as `flash` is above 0; only its colour
        // fades with it.
        const float pr = (lit ? 0.088f : 0.07f) * ih;
        const float a = juce::MathConstants<float>::pi * 0.25f * static_cast<float>(k);
        g.setColour(lit ? c.interpolatedWith(Colour(0xff929292), flash) : c);
        g.fillEllipse(cx + r * std::cos(a) - pr, cy + r * std::sin(a) - pr, 2.0f * pr, 2.0f * pr);
    }
    // The loop may have ended on the lit pin's blended colour, so the base colour is set again for
    // the notch.
    g.setColour(c);
    g.fillRect(cx - 0.11f * ih, iy + 0.28f * 0.127f * ih, 0.22f * ih, 0.127f * ih);
}

// An undo or redo button's colour: dark while unavailable, brighter with hover, white with a press.
Colour undo_redo_colour(bool available, float hover, float press)
{
    Colour c(0xff232323);
    // Hover counts only for an available button, whereas the press blend below is applied to
    // either base colour.
    if (available)
        c = Colours::grey.interpolatedWith(Colours::lightgrey, hover);
    if (press > 0.0f)
        c = c.interpolatedWith(Colours::white, press);
    return c;
}

} // namespace

// The order matters. The lock's black column goes down before the padlock that stands on it, and
// the undo and redo icons wipe slanted strips with the background colour over the bar's full
// height, so whatever must survive there has to be drawn after them.
void KALP_GUI_PRESET::paint(juce::Graphics& g)
{
    if (getWidth() < 1 || getHeight() < 1)
        return;
    g.fillAll(kBackground);
    paint_autosave_frame(g);
    paint_section_name(g);
    paint_favorite_star(g);
    paint_lock_background(g);
    paint_midi_learn_button(g);
    paint_lock_button(g);
    paint_undo_redo(g);
    // The meter labels come after the undo and redo pair: where the window is narrow their column
    // reaches into the redo button, whose strokes would otherwise cover them.
    paint_meter_labels(g);
    paint_logo_and_links(g);
}

void KALP_GUI_PRESET::paint_autosave_frame(juce::Graphics& g)
{
    if (!autosave_on)
        return;
    // The frame is a filled rectangle reaching two pixels beyond the selector on each side: a
    // selector at 100, 5 sized 200 x 40 gives 98, 3 sized 204 x 44. The selector, a child, paints
    // later and on top, so the margin is what surely stays visible.
    const auto b = preset_selector->getBounds();
    g.setColour(Colour(0x80ff0000));
    g.fillRect(b.getX() - 2, b.getY() - 2, std::max(b.getWidth() + 4, 0), std::max(b.getHeight() + 4, 0));
}

void KALP_GUI_PRESET::paint_section_name(juce::Graphics& g)
{
    const float w_f = static_cast<float>(getWidth());
    g.setColour(Colours::grey);
    g.setFont(tessmar::gui::font("Tahoma", 0.34f * static_cast<float>(getHeight())));
    // At a width of 1000 the name ends at 105 + 70 = 175, just short of the star's mouse zone,
    // which starts at 176.
    g.drawFittedText(preset_selector->get_preset_section(), R(0.105f * w_f), 0, R(0.07f * w_f), getHeight(),
                     juce::Justification::centredRight, 2);
}

void KALP_GUI_PRESET::paint_favorite_star(juce::Graphics& g)
{
    const float w_f = static_cast<float>(getWidth());
    const float h_f = static_cast<float>(getHeight());
    // The path's origin lands at 0.186 of the width, the middle of the star's mouse zone (0.176 to
    // 0.196), so the two must move together. The transform is applied to the path's points before
    // stroking, so the outline stays 1.27 thick at any bar height.
    const auto t = juce::AffineTransform::scale(h_f / 55.0f).translated(0.186f * w_f, 0.5f * h_f);
    const juce::PathStrokeType stroke(1.27f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
    const Colour gold = Colours::orange.interpolatedWith(Colours::yellow, 0.5f);
    if (is_favorite)
    {
        g.setColour(gold);
        g.fillPath(star_path, t);
        // A favourite gets its outline only under the pointer, in the same gold, so it seems to
        // grow a little. The other star is outlined at all times and just lightens.
        if (favorite_hover)
            g.strokePath(star_path, stroke, t);
    }
    else
    {
        g.setColour(Colours::darkgrey.darker(3.0f));
        g.fillPath(star_path, t);
        g.setColour(favorite_hover ? Colours::lightgrey : Colours::grey);
        g.strokePath(star_path, stroke, t);
    }
}

void KALP_GUI_PRESET::paint_lock_background(juce::Graphics& g)
{
    const float h_f = static_cast<float>(getHeight());
    const float x = lock_area.getX();
    const float w = lock_area.getWidth();
    g.setColour(Colours::black);
    g.fillRect(static_cast<int>(x), 0, static_cast<int>(w), getHeight());
    g.setColour(Colours::darkgrey);
    // Puts the line on the centre of a whole pixel column: x = 100.4 and w = 40 give floor(140.4)
    // - 0.5 = 139.5, the column 139 that the fill above ends on.
    const float right = std::floor(x + w) - 0.5f;
    g.drawLine(x, 0.0f, x, h_f, 0.8f);
    g.drawLine(right, 0.0f, right, h_f, 0.8f);
    g.drawLine(x, h_f, x + w - 1.0f, h_f, 0.8f);
}

void KALP_GUI_PRESET::paint_midi_learn_button(juce::Graphics& g)
{
    const float h_f = static_cast<float>(getHeight());
    const auto [x, y, w, h] = std::array<float, 4> { midi_learn_area.getX(), midi_learn_area.getY(),
                                                     midi_learn_area.getWidth(), midi_learn_area.getHeight() };
    g.setColour(Colours::black.interpolatedWith(Colour(0xff000063), midi_learn_on_anim));
    // One pixel less than the area's width, which keeps the right edge free for the divider drawn
    // below.
    g.fillRect(x, y, w - 1.0f, h);
    if (midi_learn_flash > 0.0f)
    {
        g.setColour(Colours::white.withAlpha(midi_learn_flash));
        g.fillRect(x, y, w - 1.0f, h);
    }
    g.setColour(Colours::darkgrey);
    g.drawLine(x + w - 0.5f, 0.0f, x + w - 0.5f, h, 0.55f);

    // The stronger of the two wins, they don't add up: hover alone goes at most a quarter of the
    // way to light blue, learn mode the whole way.
    Colour c = Colours::darkgrey.interpolatedWith(Colours::lightblue,
                                                  std::max(midi_learn_on_anim, 0.25f * midi_learn_hover_anim));
    // With at least one mapping the socket has a fixed colour and no longer follows hover or learn
    // mode; the button's background still shows the latter.
    if (mapping_count >= 1)
        c = Colours::lightgrey.interpolatedWith(Colours::lightblue, 0.25f);
    const float m = 0.208f * h;
    draw_midi_socket(g, c, x + m, y + m, std::max(w - 2.0f * m, 0.0f), std::max(h - 2.0f * m, 0.0f), activity_step,
                     activity_flash);

    if (keep_midi_learn)
    {
        // This margin comes from the bar's height, while the space left inside it comes from the
        // button's. With both at 50, m2 is 19.5 and b is 11, so the small padlock sits in the
        // middle of the socket.
        const float m2 = 0.39f * h_f;
        const float b = std::max(h - 2.0f * m2, 0.0f);
        const float a = 0.13f * b;
        g.setColour(Colours::lightblue);
        draw_padlock(g, x + m2, y + m2 - 0.027f * h_f + 2.2f * a, std::max(w - 2.0f * m2, 0.0f),
                     std::max(b - 2.0f * a, 0.0f), 0.055f * m2, 0.09f * m2);
    }
}

void KALP_GUI_PRESET::paint_lock_button(juce::Graphics& g)
{
    const float h_f = static_cast<float>(getHeight());
    const auto [x, y, w, h] =
        std::array<float, 4> { lock_area.getX(), lock_area.getY(), lock_area.getWidth(), lock_area.getHeight() };
    // Chosen from the current state, not the one being left: when a click takes the lock from 2 to
    // 0, what remains of `lock_on_anim` is blended towards red, not orange.
    const Colour target = lock_state == 2 ? Colours::orange : Colours::red;
    g.setColour(Colours::darkgrey.interpolatedWith(target, lock_on_anim).brighter(lock_hover_anim));
    const float m = 0.27f * h_f;
    const float b = std::max(h - 2.0f * m, 0.0f);
    const float a = 0.13f * b;
    // The body moves down by 2.2a = 0.286b to make room for the ring, whose radius is 0.37 *
    // 0.74b, about 0.274b. For a height of 50, b is 23: the shift is 6.6 and the radius 6.3, so
    // the ring's centre line stays just below the margin.
    draw_padlock(g, x + m, y + m + 2.2f * a, std::max(w - 2.0f * m, 0.0f), std::max(b - 2.0f * a, 0.0f), 0.13f * m,
                 0.19f * m);

    // The lock area shrunk by `e` on each side and rounded to whole pixels, never with a negative
    // size.
    const auto label_box = [&](float e)
    { return juce::Rectangle<int>(R(x + e), R(y + e), std::max(R(w - 2.0f * e), 0), std::max(R(h - 2.0f * e), 0)); };
    if (lock_state == 2)
    {
        g.setColour(Colours::white);
        g.setFont(tessmar::gui::font("Tahoma", 0.25f * h_f));
        g.drawFittedText("USER", label_box(0.0777f * h), juce::Justification::bottomLeft, 2);
    }
    else if (lock_state == 1)
    {
        // The "1" keeps its corner, but at full size its foot runs into the padlock's body and shackle.
        paint_lock_digit(g, label_box(0.2f * h), y + m + 2.2f * a,
                         x + 0.5f * w - 0.37f * std::max(b - 2.0f * a, 0.0f) - 0.095f * m);
    }
}

// Draws the digit in the corner left free by the padlock. `body_top` is the body's upper edge and
// `shackle_left` the ring's outer left edge, half its stroke included; both repeat the geometry
// given to draw_padlock and must change with it.
void KALP_GUI_PRESET::paint_lock_digit(juce::Graphics& g, juce::Rectangle<int> box, float body_top, float shackle_left)
{
    const float room_w = shackle_left - 1.0f - static_cast<float>(box.getX());
    const float room_h = body_top - 1.0f - static_cast<float>(box.getY());
    const juce::String text(lock_state);
    auto font = tessmar::gui::font("Tahoma", 0.35f * static_cast<float>(getHeight()));
    juce::GlyphArrangement ink;
    // With the baseline at the ascent, the line's top is at 0, so the ink's right and bottom edges
    // measure from the same corner the text is later drawn from.
    ink.addLineOfText(font, text, 0.0f, font.getAscent());
    const auto inked = ink.getBoundingBox(0, -1, true);
    // Without ink the divisions below would be by zero; the font then keeps its full size.
    if (inked.getRight() > 0.0f && inked.getBottom() > 0.0f)
    {
        // Shrinks only, never enlarges: with 6 of 8 pixels available across and 12 of 10 down, the
        // scale is min(1, 0.75, 1.2) = 0.75.
        const float scale = std::min({ 1.0f, room_w / inked.getRight(), room_h / inked.getBottom() });
        // The room can be zero or negative in a very small bar, so the height is kept above zero.
        font = font.withHeight(std::max(0.1f, scale * font.getHeight()));
    }
    g.setColour(Colour(0xc9ffffff));
    g.setFont(font);
    g.drawFittedText(text, box, juce::Justification::topLeft, 2);
}

void KALP_GUI_PRESET::paint_undo_redo(juce::Graphics& g)
{
    const float h_f = static_cast<float>(getHeight());
    const auto [x, y, w, h] = std::array<float, 4> { undo_redo_area.getX(), undo_redo_area.getY(),
                                                     undo_redo_area.getWidth(), undo_redo_area.getHeight() };
    // Each half of the area holds one icon with this margin all round. An area of 100 x 50 gives m
    // = 8.5 and an icon box of 33 x 33. paint_meter_labels repeats these factors to find the redo
    // icon's right edge.
    const float m = 0.17f * h;
    const float iw = std::max(0.5f * w - 2.0f * m, 0.0f);
    const float ih = std::max(h - 2.0f * m, 0.0f);
    const float lx = x + m;
    const float rx = x + 0.5f * w + m;
    const float iy = y + m;
    const float t = 0.08f * ih;
    const float ay = iy + 0.315f * ih;

    const Colour cu = undo_redo_colour(undo_available, undo_hover_anim, undo_press_anim);
    g.setColour(cu);
    g.drawRoundedRectangle(lx, ay, 0.777f * iw, 0.37f * ih, 0.17f * ih, t);
    g.setColour(kBackground);
    // A thick slanted stroke in the background colour cuts away the loop's left end, leaving an
    // open curve for the arrowhead to finish.
    g.drawLine(lx - 0.05f * ih, 0.0f, lx + 0.25f * ih, h_f, 0.37f * ih);
    g.setColour(cu);
    const float ax = lx + 0.19f * ih;
    // The two strokes of the arrowhead start slightly past each other's side of `ay`, so they
    // cross and close the tip.
    g.drawLine(ax, ay + 0.35461f * t, ax + 0.127f * ih, ay - 0.127f * ih, t);
    g.drawLine(ax, ay - 0.35461f * t, ax + 0.127f * ih, ay + 0.127f * ih, t);

    const Colour cr = undo_redo_colour(redo_available, redo_hover_anim, redo_press_anim);
    g.setColour(cr);
    // The redo icon mirrors the undo one: the same loop, pushed right by the remaining 0.223 of
    // the icon's width.
    g.drawRoundedRectangle(rx + 0.223f * iw, ay, 0.777f * iw, 0.37f * ih, 0.17f * ih, t);
    g.setColour(kBackground);
    g.drawLine(rx + iw + 0.05f * ih, 0.0f, rx + iw - 0.25f * ih, h_f, 0.37f * ih);
    g.setColour(cr);
    const float bx = rx + iw - 0.19f * ih;
    g.drawLine(bx, ay + 0.5f * t, bx - 0.127f * ih, ay - 0.127f * ih, t);
    g.drawLine(bx, ay - 0.5f * t, bx - 0.127f * ih, ay + 0.127f * ih, t);

    g.setColour(Colour(0xff3c3c3c));
    // Drawn last, so the background-coloured cuts can't interrupt the dividers. The middle one
    // marks where pair_half switches from undo to redo.
    for (const float sx : { x, x + 0.5f * w, x + w })
        g.drawLine(sx, 0.0f, sx, y + h, 1.0f);
}

// The two half-height labels sit above and below the redo icon; a full-height label keeps to the
// room right of the icon and is shortened with an ellipsis there.
void KALP_GUI_PRESET::paint_meter_labels(juce::Graphics& g)
{
    const int H = getHeight();
    const float w_f = static_cast<float>(getWidth());
    const float h_f = static_cast<float>(H);
    g.setFont(tessmar::gui::font("Tahoma", 0.6f * 0.34f * h_f));
    // For a bar of 1000 x 50 the column starts at 550 - 25 - 50 = 475 and is 25 - 5 = 20 wide, so
    // labels end at 495.
    const int col_x = R(0.55f * w_f) - R(0.5f * h_f) - H;
    const int col_w = R(0.5f * h_f) - R(0.1f * h_f);
    const float m = 0.17f * undo_redo_area.getHeight();
    const float ih = std::max(undo_redo_area.getHeight() - 2.0f * m, 0.0f);
    // The icon box's right edge plus half the stroke, which is 0.08 of the icon's height thick.
    const float icon_right = undo_redo_area.getRight() - m + 0.04f * ih;
    const auto label = [&](const char* text, int y, int h, bool beside_icon)
    {
        // Only the left edge moves; the right one stays in place. With the icon ending at 480.2,
        // the label starts at 481 and keeps 14 of its 20 pixels, or none if the icon reaches past
        // the column.
        const int x = beside_icon ? std::max(col_x, static_cast<int>(std::ceil(icon_right))) : col_x;
        g.drawText(text, x, y, std::max(col_x + col_w - x, 0), h, juce::Justification::centredRight, true);
    };
    // Mode 0 labels both meters, 1 the input and 2 the output; any other value draws no label.
    if (meter_mode == 0)
    {
        g.setColour(Colour(0x5effffff));
        label("In", 0, R(0.5f * h_f), false);
        label("Out", R(0.5f * h_f), R(0.5f * h_f), false);
    }
    else if (meter_mode == 1 || meter_mode == 2)
    {
        g.setColour(Colour(0x80ffffff));
        label(meter_mode == 1 ? "In" : "Out", 0, H, true);
    }
}

// Without their pictures neither the logo nor the link strip is drawn.
void KALP_GUI_PRESET::paint_logo_and_links(juce::Graphics& g)
{
    const float w_f = static_cast<float>(getWidth());
    const float h_f = static_cast<float>(getHeight());
    float alpha = logo_hover ? 0xe2 / 255.0f : 0x9c / 255.0f;
    // While the intro blink runs it replaces the hover opacity, going from 0.4 at level 0 to full
    // at level 1.
    if (intro_blink_time > 0.0f)
        alpha = juce::jlimit(0.0f, 1.0f, 0.4f + 0.6f * intro_blink_level);
    // Decoded once per resource, not looked up in the image cache on every paint.
    if (logo_loaded_1 != logo_resource_1)
    {
        logo_image_1 = tessmar::gui::embedded_image(logo_resource_1);
        // Noted even when the picture turns out invalid, so a failed load isn't tried again on
        // each paint until the resource changes.
        logo_loaded_1 = logo_resource_1;
    }
    if (logo_loaded_2 != logo_resource_2)
    {
        logo_image_2 = tessmar::gui::embedded_image(logo_resource_2);
        logo_loaded_2 = logo_resource_2;
    }
    if (!logo_image_1.isValid() || !logo_image_2.isValid())
        return;
    g.setOpacity(alpha);
    g.drawImage(logo_image_1,
                juce::Rectangle<int>(R(-0.017f * w_f), R(0.17f * h_f), R(0.14f * w_f), R(0.66f * h_f)).toFloat(),
                juce::RectanglePlacement::centred);
    // The strip has its own hover opacity and takes no part in the intro blink.
    g.setOpacity(links_hover ? 0xe2 / 255.0f : 0x5e / 255.0f);
    // The strip is scaled to cover its rectangle, keeping its proportions, whereas the logo is
    // fitted inside its own.
    g.drawImage(
        logo_image_2,
        juce::Rectangle<int>(R(0.086f * w_f) + R(-0.044f * w_f), R(0.14f * h_f), R(0.017f * w_f), R(0.72f * h_f))
            .toFloat(),
        juce::RectanglePlacement::centred | juce::RectanglePlacement::fillDestination);
}

void KALP_GUI_PRESET::paintOverChildren(juce::Graphics& g)
{
    if (getWidth() < 1 || getHeight() < 1 || dim_level <= 0.0f)
        return;
    // A level above 1 counts as fully black; at 0 or below the test above has already left the bar
    // uncovered.
    g.fillAll(Colours::black.withAlpha(juce::jmin(dim_level, 1.0f)));
}
