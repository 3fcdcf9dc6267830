// Overlays that belong to no one family: the lock and kind marks of layer 6, the press highlight
// and the two press rings of the live pass, and the MIDI-learn overlay that dims the panel except
// over its controls and shows every control's mapping.
#include "KALP_FINAL_FX_PANEL.h"
#include "element_kinds.h"
#include "gui/fonts.h"
#include "layout_steps.h"
#include "panel_draw.h"
#include "pixel_math.h"

#include <algorithm>
#include <cmath>
#include <memory>

using tessmar::panel::ElementType;
namespace layout = tessmar::panel::layout;
namespace paint_layer = tessmar::panel::paint_layer;

namespace tessmar::panel
{

// Controllers 130 and 131 get fixed names and lower numbers are printed as they are, so 7 on
// channel 1 gives "7 (1)" and 130 gives "P.B. (1)". Above 131 the text is empty, which
// draw_midi_learn takes as nothing to write.
juce::String midi_map_label(int controller, int channel)
{
    const juce::String ch = " (" + juce::String(channel) + ")";
    if (controller == 130)
        return "P.B." + ch;
    if (controller == 131)
        return "AFT." + ch;
    if (controller < 130)
        return juce::String(controller) + ch;
    return {};
}

} // namespace tessmar::panel

namespace
{

bool is_knob(int type)
{
    return tessmar::panel::is_knob_type(type);
}

// The MIDI-learn overlay works on these elements only; the marks layer lets curve displays in as
// well.
bool is_control(int type)
{
    return is_knob(type) || type == ElementType::button;
}

} // namespace

// The diameter depends on the width alone: an element 100 pixels wide gets a disc of 74.6 pixels
// round its centre, which can reach above and below an element that is much flatter than wide.
juce::Rectangle<float> KALP_FINAL_FX_PANEL::marking_disc(const FFX_Element& e) const
{
    const juce::Rectangle<float> px = element_pixels(e);
    const float d = 0.746f * px.getWidth();
    return juce::Rectangle<float>(d, d).withCentre(px.getCentre());
}

// A knob's marking disc, or the element's rectangle with corner 0.01 H.
void KALP_FINAL_FX_PANEL::fill_marking(juce::Graphics& g, const FFX_Element& e)
{
    // The colour is the one the caller has set on g; the same holds for outline_marking.
    if (is_knob(e.type))
        g.fillEllipse(marking_disc(e));
    else
        g.fillRoundedRectangle(element_pixels(e), 0.01f * static_cast<float>(getHeight()));
}

// The corner counts only for elements that are not knobs. The line is centred on the edge, so half
// of its width falls outside the marking, and areas that are cleared later must allow for that.
void KALP_FINAL_FX_PANEL::outline_marking(juce::Graphics& g, const FFX_Element& e, float width, float corner)
{
    if (is_knob(e.type))
        g.drawEllipse(marking_disc(e), width);
    else
        g.drawRoundedRectangle(element_pixels(e), corner, width);
}

// Redraws the marks from the current lock state and fades, and notes where each one went in
// Layer_Content, so that the next call can erase just those places. The areas are cut to the layer
// image's bounds, so g is expected to draw into that image.
void KALP_FINAL_FX_PANEL::draw_marks_layer(juce::Graphics& g)
{
    juce::Image& layer = stage.Layer_Image[paint_layer::marks];
    // The old marks must go before new ones are drawn: they are translucent, and painting over
    // them would make them denser with each call.
    for (const auto& r : stage.Layer_Content[paint_layer::marks])
        tessmar::panel::clear_area(layer, r);
    stage.Layer_Content[paint_layer::marks].clear();
    const float H = static_cast<float>(getHeight());
    const size_t n = element_count();
    for (size_t i = 0; i < n; ++i)
    {
        FFX_Element* e = (*model.FFX_List)[i];
        if (e == nullptr || e->sg_flag == 0 || !(tessmar::panel::is_curve_display(e->type) || is_control(e->type)))
            continue;
        // The cast turns a negative group into a huge number, which matches none of the groups
        // below.
        const auto slot = static_cast<uint32_t>(e->lock_group);
        // These are the four groups that same_as_lock_1 in panel_menus.cpp tests, written out a
        // second time, so a change to one list has to be made in the other too.
        const bool kind = locks.Lock_Mode_Alt && (slot == 0 || slot == 3 || slot == 4 || slot == 6);
        bool lock = false;
        bool editable_colour = false;
        float fade = fades.Lock_Mode_Alt_Fade;
        // Lock_Mode decides the colour and the fade even when Lock_Mode_Alt is on as well. Without
        // it the mark is red and follows Lock_Mode_Alt_Fade.
        if (locks.Lock_Mode)
        {
            // User_Lock is indexed by the element's place in the list, so its entries mean
            // something only for the list they were set for.
            lock = FFX_PROPS_ALLOW_EDIT(e) && locks.User_Lock[i];
            editable_colour = true;
            fade = fades.Lock_Mode_Fade;
        }
        // Written as a negated comparison so that a fade that is not a number is skipped like a
        // zero one.
        if (!(lock || kind) || !(fade > 0.0f))
            continue;
        const juce::Colour fill = editable_colour ? juce::Colours::orange.interpolatedWith(juce::Colours::white, 0.22f)
                                                  : juce::Colours::red.interpolatedWith(juce::Colours::white, 0.12f);
        g.setColour(tessmar::panel::with_alpha(fill, fade * 0.46f));
        fill_marking(g, *e);
        g.setColour(tessmar::panel::with_alpha(juce::Colours::white, fade * 0.65f));
        outline_marking(g, *e, 3.0f, 0.01f * H);
        // The 3 pixel line reaches 1.5 pixels beyond the marking; expanding by 3 also covers its
        // soft edge. An area smaller than what was drawn would leave remains behind at the next
        // clearing.
        const auto area = (is_knob(e->type) ? marking_disc(*e) : element_pixels(*e)).expanded(3.0f);
        stage.Layer_Content[paint_layer::marks].add(
            area.getSmallestIntegerContainer().getIntersection(layer.getBounds()));
    }
}

// The highlight follows Overlay_Alpha and each ring follows its own alpha, so a ring can still be
// drawn when the highlight has gone.
void KALP_FINAL_FX_PANEL::draw_press_overlays(juce::Graphics& g)
{
    using tessmar::panel::drawable;
    using tessmar::panel::with_alpha;
    const float W = static_cast<float>(getWidth());
    const float H = static_cast<float>(getHeight());
    const tessmar::panel::ElementOverlay& o = overlay.Element_Overlay;
    const float a = fades.Overlay_Alpha;
    // Entries 1 to 4 are x, y, width and height as fractions of the panel. One value that cannot
    // be drawn turns the whole rectangle into an empty one at the origin.
    const auto pixels = [W, H](const float* r)
    {
        const juce::Rectangle<float> px(r[1] * W, r[2] * H, r[3] * W, r[4] * H);
        return drawable(px.getX()) && drawable(px.getY()) && drawable(px.getWidth()) && drawable(px.getHeight())
                   ? px
                   : juce::Rectangle<float>();
    };
    if (a > 0.0f)
    {
        const juce::Colour colour(o.colour);
        if (o.inner_shape != 0)
        {
            const auto r = pixels(o.inner);
            g.setColour(with_alpha(colour, a * o.inner[6]));
            // Entry 5 picks the shape. Up to 0.09 it is a rounded rectangle whose corner is 2.8
            // times that share of the height, so at most about a quarter of it (0.09 gives 0.252).
            // Above that it is a circle.
            if (o.inner[5] <= 0.09f)
            {
                const float corner = r.getHeight() * 2.8f * o.inner[5];
                if (drawable(corner))
                    g.fillRoundedRectangle(r, corner);
            }
            else
            {
                // The circle's diameter is the mean of the two sides: 60 by 40 pixels gives 50.
                const float d = (r.getWidth() + r.getHeight()) / 2.0f;
                g.fillEllipse(juce::Rectangle<float>(d, d).withCentre(r.getCentre()));
            }
        }
        // Drawn with or without an inner shape, and after it, so the two translucent fills add up
        // where they overlap.
        const auto outer = pixels(o.outer).expanded(2.0f);
        const float corner = o.outer[5] * H;
        g.setColour(with_alpha(colour, a * o.outer[6]));
        if (!outer.isEmpty() && drawable(corner))
            g.fillRoundedRectangle(outer, corner);
    }

    // About 0.00104 of the height: roughly one pixel on a panel 1000 pixels high.
    const float stroke = 0.0061f * 0.17f * H;
    for (const bool second : { false, true })
    {
        const tessmar::panel::PressRing& ring = second ? overlay.Press_Ring_B : overlay.Press_Ring_A;
        const float alpha = ring.alpha;
        // The test for a positive outer size also protects the division by ring.outer below.
        if (!(alpha > 0.0f) || !(ring.outer > 0.0f) || !drawable(ring.outer) || !drawable(ring.cx) ||
            !drawable(ring.cy) || !drawable(ring.inner))
            continue;
        // The first ring keeps half of the outer size. The second depends on its alpha, from 0.28
        // of the outer size at alpha 1 to nearly 0.38 close to 0, so it widens as it fades.
        const float d = second ? (0.38f - 0.1f * alpha) * ring.outer : ring.outer / 2.0f;
        // The pie segment takes its hole as a proportion of the whole, hence the clamp. An inner
        // size of 60 in an outer size of 100 gives 0.6 for the first ring and 0.516 for the
        // second.
        const float inner = std::clamp((second ? 0.86f : 1.0f) * ring.inner / ring.outer, 0.0f, 1.0f);
        juce::Path half;
        // JUCE measures these angles clockwise from the top, so a positive half turn is the right
        // half of the ring and a negative one, used when side is set, the left half.
        half.addPieSegment(juce::Rectangle<float>(d, d).withCentre({ ring.cx, ring.cy }), 0.0f,
                           ring.side ? -juce::MathConstants<float>::pi : juce::MathConstants<float>::pi, inner);
        const float shown = second ? 0.55f * alpha : alpha;
        g.setColour(with_alpha(second ? juce::Colours::white.interpolatedWith(juce::Colours::orange, 0.5f)
                                      : juce::Colours::lightgreen,
                               shown));
        g.fillPath(half);
        g.setColour(with_alpha(juce::Colours::white, shown));
        g.strokePath(half, juce::PathStrokeType(stroke));
    }
}

// Paints every shown control as a white shape in the background picture's pixels, then inverts the
// image so that the shapes become holes. Without a background picture the mask stays invalid;
// draw_midi_learn then draws no tint and asks again at its next call.
void KALP_FINAL_FX_PANEL::make_midi_learn_mask()
{
    const int wb = stage.Background_Image.getWidth();
    const int hb = stage.Background_Image.getHeight();
    ++midi_learn.MIDI_Learn_Masks_Made;
    // The scaled copy is made from the mask and has to go with it. draw_midi_learn compares only
    // its size, so a copy left here would go on showing the old holes.
    midi_learn.MIDI_Learn_Mask_Scaled = juce::Image();
    if (wb < 1 || hb < 1)
    {
        midi_learn.MIDI_Learn_Mask = juce::Image();
        return;
    }
    // Created cleared: whatever is not painted must be 0 to come out opaque after the inversion.
    midi_learn.MIDI_Learn_Mask = juce::Image(juce::Image::SingleChannel, wb, hb, true);
    const float fw = static_cast<float>(wb);
    const float fh = static_cast<float>(hb);
    juce::Graphics g(midi_learn.MIDI_Learn_Mask);
    g.setColour(juce::Colours::white);
    // Takes 4.1 percent off every side, so a button 100 pixels wide gets a hole of 91.8 and its
    // rim stays under the tint.
    const auto inside = [](juce::Rectangle<float> r)
    { return r.reduced(r.getWidth() * 0.041f, r.getHeight() * 0.041f); };
    const size_t n = std::min<size_t>(element_count(), 256);
    for (size_t i = 0; i < n; ++i)
    {
        const FFX_Element* e = (*model.FFX_List)[i];
        if (e == nullptr || e->sg_flag == 0)
            continue;
        const juce::Rectangle<float> r(e->x * fw, e->y * fh, e->w * fw, e->h * fh);
        if (!tessmar::panel::drawable(r.getX()) || !tessmar::panel::drawable(r.getY()) ||
            !tessmar::panel::drawable(r.getWidth()) || !tessmar::panel::drawable(r.getHeight()))
            continue;
        if (is_knob(e->type))
        {
            // The hole is about 0.613 of the knob's width across, smaller than the 0.746 of
            // marking_disc.
            const float radius = r.getWidth() * 0.262f * 1.17f;
            g.fillEllipse(juce::Rectangle<float>(2.0f * radius, 2.0f * radius).withCentre(r.getCentre()));
            continue;
        }
        // A button whose blank setting is 0.5 or more gets no hole and stays dimmed.
        if (e->type != ElementType::button || !(e->params[layout::button_blank] < 0.5f))
            continue;
        const tessmar::panel::ButtonGrid grid = tessmar::panel::button_grid(e->params);
        if (!grid.valid)
            continue;
        // A single button is cut as a whole; one with several cells is cut cell by cell, which
        // leaves the gaps between them dimmed.
        if (grid.cells() < 2)
        {
            if (const float corner = e->params[layout::button_corner] * r.getHeight(); tessmar::panel::drawable(corner))
                g.fillRoundedRectangle(inside(r), corner);
            continue;
        }
        const std::unique_ptr<std::vector<FFX_Element*>> cells(get_Button_Sub_Element(
            e, grid.columns, grid.rows, grid.extra, e->params[layout::cell_pad_x], e->params[layout::cell_pad_y]));
        if (cells == nullptr)
            continue;
        for (FFX_Element* cell : *cells)
        {
            const juce::Rectangle<float> c(cell->x * fw, cell->y * fh, cell->w * fw, cell->h * fh);
            const float corner = cell->params[layout::button_corner] * c.getHeight();
            if (tessmar::panel::drawable(c.getX()) && tessmar::panel::drawable(c.getY()) &&
                tessmar::panel::drawable(corner) && c.getWidth() > 0.0f && c.getHeight() > 0.0f)
                g.fillRoundedRectangle(inside(c), corner);
            // The unique_ptr frees only the vector, so each cell is deleted here by hand. A
            // continue or return added earlier in this loop would leak cells.
            delete cell;
        }
    }
    // Opaque everywhere but over the controls.
    const juce::Image::BitmapData pixels(midi_learn.MIDI_Learn_Mask, juce::Image::BitmapData::readWrite);
    // Inverting keeps the soft edges: 255 becomes 0, 0 becomes 255, and an edge pixel of 100
    // becomes 155.
    for (int y = 0; y < pixels.height; ++y)
    {
        juce::uint8* row = pixels.getLinePointer(y);
        for (int x = 0; x < pixels.width; ++x)
            row[x * pixels.pixelStride] = static_cast<juce::uint8>(255 - row[x * pixels.pixelStride]);
    }
}

// Painted from the back to the front: title texts, tint, outline of the hovered control, connector
// picture, mappings, and last the control being learned, so that it stays visible over its own
// mapping.
void KALP_FINAL_FX_PANEL::draw_midi_learn(juce::Graphics& g)
{
    using tessmar::panel::with_alpha;
    const float W = static_cast<float>(getWidth());
    const float H = static_cast<float>(getHeight());
    const float f = fades.MIDI_Learn_Flash;
    const float m = fades.MIDI_Learn_Fade;
    if (f > 0.0f)
    {
        // Lets the text appear and vanish as f runs from 1 to 0: c1 climbs from 0 to 1 by about f
        // = 0.706, after which f itself lowers the product. With m at 1, f = 0.9 gives 0.306 and f
        // = 0.5 gives 0.5.
        const float c1 = std::clamp((1.0f - f) * 3.4f, 0.0f, 1.0f);
        const float c2 = std::clamp(c1 * f * m, 0.0f, 1.0f);
        g.setColour(with_alpha(juce::Colours::white, m * c2));
        const int w = getWidth(), h = getHeight();
        g.setFont(tessmar::gui::font("Tahoma", 0.25f * H, juce::Font::bold));
        // The square of f moves the text: from 0.051 H below the centre at f = 1 to 0.119 H above
        // it at f = 0.
        g.drawFittedText("MIDI LEARN", { 0, static_cast<int>((f * f - 0.7f) * 0.17f * H), w, h },
                         juce::Justification::centred, 2);
        g.setFont(tessmar::gui::font("Tahoma", 0.088f * H));
        g.drawFittedText("SHIFT = DE-ASSIGN", { 0, static_cast<int>((f * f + 0.37f) * 0.16f * H), w, h },
                         juce::Justification::centred, 2);
    }
    if (!(m > 0.0f))
        return;

    // Cut once in the picture's pixels and scaled when drawn; a new list or a control shown or
    // hidden deletes it.
    if (!midi_learn.MIDI_Learn_Mask.isValid() ||
        midi_learn.MIDI_Learn_Mask.getBounds() != stage.Background_Image.getBounds())
        make_midi_learn_mask();
    const float phase = fades.MIDI_Learn_Blink;
    // The absolute value makes two pulses for each full turn of the phase, and keeps the alpha
    // from going negative.
    const float pulse = std::min(1.0f, std::abs(std::sin(phase)));
    // While armed the tint beats with the pulse; otherwise it is steady and follows the fade,
    // reaching an opacity of about 0.2 (0.55 times 0.37) when m is 1.
    const float t = midi_learn.MIDI_Learn_Armed ? pulse : 0.37f * m;
    if (t > 0.0f && midi_learn.MIDI_Learn_Mask.isValid())
    {
        // The tint's colour through the mask, scaled to the panel once per mask and size; each paint
        // draws it with the tint's alpha as opacity (masking and scaling on every paint took most of
        // the overlay's time).
        const juce::Colour tint = juce::Colours::blue.withSaturation(0.61f);
        // Only the size is compared, and the colour is fixed in the image, so a tint that could
        // change would also have to discard this copy.
        if (midi_learn.MIDI_Learn_Mask_Scaled.getBounds() != getLocalBounds())
        {
            midi_learn.MIDI_Learn_Mask_Scaled = juce::Image(juce::Image::ARGB, getWidth(), getHeight(), true);
            juce::Graphics sg(midi_learn.MIDI_Learn_Mask_Scaled);
            sg.setColour(tint);
            sg.drawImage(midi_learn.MIDI_Learn_Mask, { 0.0f, 0.0f, W, H }, juce::RectanglePlacement::fillDestination,
                         true);
        }
        g.setOpacity(with_alpha(tint, 0.55f * t).getFloatAlpha());
        g.drawImageAt(midi_learn.MIDI_Learn_Mask_Scaled, 0, 0);
        g.setOpacity(1.0f);
    }

    const size_t n = element_count();
    // Gives null for an index out of range, an empty entry, a hidden element or one that is
    // neither knob nor button, so stored indices such as the hovered element can be passed in as
    // they are.
    const auto control = [this, n](int32_t index) -> const FFX_Element*
    {
        if (index < 0 || static_cast<size_t>(index) >= n)
            return nullptr;
        const FFX_Element* e = (*model.FFX_List)[static_cast<size_t>(index)];
        return e != nullptr && e->sg_flag != 0 && is_control(e->type) ? e : nullptr;
    };
    if (const FFX_Element* target = midi_learn.MIDI_Learn_Mode ? control(hints.Hover_Element) : nullptr)
    {
        g.setColour(juce::Colours::white.withAlpha(static_cast<juce::uint8>(0xC6)));
        outline_marking(g, *target, 0.017f * H, 0.01f * H);
    }

    if (phase > 0.0f)
    {
        g.setColour(with_alpha(juce::Colours::white, pulse));
        // About 0.514 of the panel's height; all the parts of the connector picture are measured
        // from it.
        const float D = 0.88f * H * (1.0f - 2.0f * 0.208f);
        const juce::Point<float> c(W / 2.0f, H / 2.0f);
        const auto circle = juce::Rectangle<float>(D, D).withCentre(c);
        g.drawEllipse(circle, 0.1f * D);
        // With y running downwards, these angles put the five pins of a MIDI plug along the lower
        // half of the circle; the bar drawn after them is the notch at the top.
        for (const float degrees : { 0.0f, 45.0f, 90.0f, 135.0f, 180.0f })
        {
            const float r = juce::degreesToRadians(degrees);
            const float pin = 0.14f * D;
            g.fillEllipse(juce::Rectangle<float>(pin, pin).withCentre(
                { c.x + 0.325f * D * std::cos(r), c.y + 0.325f * D * std::sin(r) }));
        }
        g.fillRect(juce::Rectangle<float>(c.x - 0.197f * D / 2.0f, circle.getY() + 0.0777f * 0.88f * D, 0.197f * D,
                                          0.0777f * D));
    }

    if (midi_learn.MIDI_Map != nullptr)
    {
        g.setFont(tessmar::gui::font("Tahoma", std::clamp(0.037f * H, 0.1f, 10000.0f)));
        // Every mapping is compared with every control: controls that share a host parameter all
        // show it, and two mappings of one parameter are drawn over each other.
        for (const MIDIMAP_Structure* map : *midi_learn.MIDI_Map)
        {
            if (map == nullptr)
                continue;
            const juce::String text = tessmar::panel::midi_map_label(map->controller, map->channel);
            for (size_t i = 0; i < n; ++i)
            {
                const FFX_Element* e = control(static_cast<int32_t>(i));
                if (e == nullptr || e->host_param_position != map->position)
                    continue;
                g.setColour(with_alpha(juce::Colours::blue, 0.7f * m));
                fill_marking(g, *e);
                g.setColour(with_alpha(juce::Colours::white, m));
                // A knob's line is thinner than a button's: 3.7 against 10 pixels at a height of
                // 1000.
                if (is_knob(e->type))
                    g.drawEllipse(marking_disc(*e), 0.0037f * H);
                else
                    g.drawRoundedRectangle(element_pixels(*e), 0.01f * H, 0.01f * H);
                // The area is much larger than the control, so a label wider than a small knob is
                // still written in full, centred on it.
                if (text.isNotEmpty())
                    g.drawText(text, element_pixels(*e).expanded(0.2f * W, 0.2f * H), juce::Justification::centred,
                               false);
            }
        }
    }

    if (midi_learn.MIDI_Learn_Armed && midi_learn.MIDI_Learn_Element > 0)
        if (const FFX_Element* e = control(midi_learn.MIDI_Learn_Element))
        {
            // The fill swings between 0.37 and 0.87 and so never disappears, while the outline
            // fades out completely with each pulse.
            g.setColour(with_alpha(juce::Colours::lightblue, 0.5f * pulse + 0.37f));
            fill_marking(g, *e);
            g.setColour(with_alpha(juce::Colours::white, pulse));
            outline_marking(g, *e, 0.0037f * H, 0.01f * H);
        }
}
