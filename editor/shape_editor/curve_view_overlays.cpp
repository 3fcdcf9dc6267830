// What the curve view draws over its cached layers on every paint: the live overlays after the
// composite, then the flashes, caption, titles, speed, zoom bar, zoom button and the dim. Nothing
// here is cached; each painter draws a few lines, rectangles, texts or small paths, in the order
// the two draw functions call them.
#include "KALP_SG_EDITOR_CURVE_VIEW.h"

#include "KALP_SG_EDITOR_BUTTON.h"
#include "clamp01.h"
#include "gui/fonts.h"
#include "gui/solid_fills.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace
{
using Button = KALP_SG_EDITOR_BUTTON;
using Overlay = tessmar::editor::CurveOverlayState;
using tessmar::editor::CurveIcons;

// Halfway between orange and yellow; the speed text and the zoom bar share it.
const juce::Colour orange_yellow = juce::Colours::orange.interpolatedWith(juce::Colours::yellow, 0.5f);

juce::Rectangle<float> centred_box(float cx, float cy, float w, float h)
{
    return { cx - w / 2.0f, cy - h / 2.0f, w, h };
}

// A vertical line as a rectangle: the same pixels as a stroked line without building a path.
void vertical_line(juce::Graphics& g, float x, float top, float bottom, float width)
{
    // The line is centred on x, and min and max let callers give the two ends in either order; the
    // start marker passes the lower end first.
    tessmar::gui::fill_rect(g, juce::Rectangle<float>::leftTopRightBottom(x - width / 2.0f, std::min(top, bottom),
                                                                          x + width / 2.0f, std::max(top, bottom)));
}

} // namespace

// ---- texts --------------------------------------------------------------------------------------

juce::String KALP_SG_EDITOR_CURVE_VIEW::caption_text() const
{
    // Button kinds and the overlay's own caption ids arrive in the same integer and share this
    // switch, so their values must stay distinct.
    const int id = overlay.shown_caption();
    const bool pencil_pair = tools.template_pencil();
    const bool shift = ticks.shift_down;
    // Picks the second text when the flag is set: the template pencil turns the random captions
    // into their STEP variants, and shift turns simplify, optimise and roll into their grid
    // variants.
    const auto pick = [](bool second, const char* a, const char* b) { return juce::String(second ? b : a); };
    juce::String text;
    switch (id)
    {
        case Button::kind_random_reorder:
            text = pick(pencil_pair, "RANDOM RE-ORDER", "STEP RANDOM KEEP");
            break;
        case Button::kind_random_curve:
            text = pick(pencil_pair, "RANDOM CURVE", "STEP RANDOM FEW");
            break;
        case Button::kind_random_sequence:
            text = pick(pencil_pair, "RANDOM SEQUENCE", "STEP RANDOM MORE");
            break;
        case Button::kind_randomize:
            text = pick(pencil_pair, "RANDOMIZE", "STEP RANDOM FULL");
            break;
        case Button::kind_smooth:
            text = "SMOOTH";
            break;
        case Button::kind_normalize:
            text = "NORMALIZE";
            break;
        case Button::kind_double:
            text = "DOUBLE";
            break;
        case Button::kind_mirror:
            text = "MIRROR";
            break;
        case Button::kind_simplify:
            text = pick(shift, "SIMPLIFY", "CHOP ON GRID");
            break;
        case Button::kind_optimise_morphs:
            text = pick(shift, "OPTIMIZE MORPHS", "CHOP ALL ON GRID");
            break;
        case Button::kind_roll_left:
            text = pick(shift, "ROLL POINTS LEFT", "ROLL ON GRID LEFT");
            break;
        case Button::kind_roll_right:
            text = pick(shift, "ROLL POINTS RIGHT", "ROLL ON GRID RIGHT");
            break;
        case Button::kind_flip_vertical:
            text = "FLIP VERTICAL";
            break;
        case Button::kind_flip_horizontal:
            text = "FLIP HORIZONTAL";
            break;
        case Button::kind_copy:
            text = "COPY";
            break;
        case Button::kind_paste:
            text = "PASTE";
            break;
        case Button::kind_load_morph:
            text = "LOAD MORPH";
            break;
        case Button::kind_save_morph:
            text = "SAVE MORPH";
            break;
        case Button::kind_undo:
            text = "UNDO";
            break;
        case Button::kind_redo:
            text = "REDO";
            break;
        case Overlay::caption_grid_count:
            text = juce::String(grid_x_count());
            break;
        case Overlay::caption_capture:
            text = "CAPTURE";
            break;
        case Overlay::caption_zoom:
            // Names what the zoom will do next: ZOOM while the whole curve is shown, UNZOOM
            // otherwise.
            text = zoom.shows_whole() ? "ZOOM - MOUSEWHEEL" : "UNZOOM - MOUSEWHEEL";
            break;
        case Overlay::caption_echo_display:
            text = "ECHO DISPLAY";
            break;
        default:
            // An id without a text gives an empty string, which paint_caption takes as no text to
            // draw.
            return {};
    }
    return juce::translate(text);
}

// The height is a share of the view that grows slightly with the fade and shrinks with a narrow
// block, but not below a tenth of the view. At full fade the share is 0.23; a block half the width
// makes it 0.115, or 46 pixels in a view 400 high. A quarter-width block would give 0.0575 and is
// raised to 0.1.
float KALP_SG_EDITOR_CURVE_VIEW::caption_height() const noexcept
{
    float c = 0.2f + 0.03f * overlay.caption_fade();
    const auto& r = block.range();
    const float block_width = r[1] - r[0];
    // A missing or nearly empty block leaves the height alone instead of shrinking the caption to
    // the minimum.
    if (block_width > 0.001f)
        c *= std::min(block_width, 1.0f);
    return std::max(0.1f, static_cast<float>(getHeight()) * std::max(0.1f, c));
}

juce::Font KALP_SG_EDITOR_CURVE_VIEW::caption_font(const juce::String& text) const
{
    auto font = tessmar::gui::font("Impact", caption_height());
    // The 40 pixels are the two 20 pixel margins paint_caption leaves around the text; change them
    // together.
    const float room = std::max(0.0f, static_cast<float>(getWidth()) - 40.0f);
    // A little short of the room: the text layout drops any glyph that ends past it.
    if (const float natural = font.getStringWidthFloat(text); natural > 0.99f * room)
        font = font.withHeight(std::max(0.1f, font.getHeight() * 0.99f * room / natural));
    return font;
}

// Turns a frequency into the nearest note name and its distance in cents, counting half steps from
// 69 at 440 Hz. With a at 0 the frequency is b: 440 gives n = 69, index 9 and octave 4, so A4 with
// 0 cents. 430 gives m of about 68.60, so n = 68 with 60 cents, which becomes A4 with -40.
KALP_SG_EDITOR_CURVE_VIEW::PitchLabel KALP_SG_EDITOR_CURVE_VIEW::pitch_label(double a, double b)
{
    static const char* const noteNames[12] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    const double f = b * std::exp(a / 94548.4622);
    // Not a number or beyond the doubles: no note, like a frequency of 0.
    if (!(f > 0.0) || !std::isfinite(f))
        return { "NA", "0.0" };
    // The frequency is finite and above 0 from here on, so the logarithm is finite and the
    // conversion to int below is well defined.
    const double m = 12.0 * std::log2(f / 440.0) + 69.0;
    // The cast drops the fraction towards zero, so a negative m leaves negative cents; that is why
    // both directions are corrected below.
    int n = static_cast<int>(m);
    int cents = static_cast<int>(100.0 * (m - n));
    // Cents beyond a half step belong to the neighbouring note.
    if (cents > 50)
    {
        cents -= 100;
        ++n;
    }
    else if (cents < -50)
    {
        cents += 100;
        --n;
    }
    const int octave = n / 12 - 1;
    // The remainder of a negative n is negative in C++, so 12 is added and the remainder taken
    // again to keep the index within 0 to 11: -3 becomes 9.
    return { juce::String(noteNames[((n % 12) + 12) % 12]) + juce::String(octave), juce::String(cents) };
}

// Gives the length of the visible stretch in milliseconds, or an empty string when half the cycle
// or more is shown or the stretch lasts 0.8 seconds or longer. A span of 0.1 in a 2 second cycle
// gives "200.0 milliseconds".
juce::String KALP_SG_EDITOR_CURVE_VIEW::zoom_span_text(float shown_span, float cycle_seconds)
{
    const float seconds = shown_span * cycle_seconds;
    // The comparisons are negated so that a NaN fails them and gives no text; a zero or negative
    // duration does too.
    if (!(shown_span < 0.5f) || !(seconds < 0.8f) || !(seconds > 0.0f))
        return {};
    return juce::String(static_cast<double>(seconds) * 1000.0, 1) + " milliseconds";
}

// Empty at the normal rate of exactly 1 and for values that are not finite, which keeps
// paint_speed from drawing; 1.5 gives "RATE: x 1.50".
juce::String KALP_SG_EDITOR_CURVE_VIEW::speed_text(float speed)
{
    if (!std::isfinite(speed) || speed == 1.0f)
        return {};
    return "RATE: x " + juce::String(static_cast<double>(speed), 2);
}

// ---- live overlays ------------------------------------------------------------------------------

KALP_SG_EDITOR_CURVE_VIEW::InsetMapping KALP_SG_EDITOR_CURVE_VIEW::inset_mapping() const noexcept
{
    // The divisions below need a height, draw width and draw height other than 0.
    const auto H = static_cast<float>(getHeight());
    const float bx = zoom.display_factor_x - 1.0f / zoom.draw_w();
    const float dy = zoom.draw_h() / H - 0.5f / zoom.draw_h();
    // The values are given by position, so their order must follow the struct's fields. Each
    // offset starts from half of what its scale leaves over: a horizontal scale of 0.9 leaves 0.05
    // on either side, before the small correction of a pixel or half a pixel.
    return { static_cast<float>(getWidth()),           H, 1.0f / zoom.draw_w() + (1.0f - bx) / 2.0f, bx, dy,
             (1.0f - dy) / 2.0f - 0.5f / zoom.draw_h() };
}

// Gathers the measures the live painters share, computed once per call of draw_live_overlays so
// that they all work from the same zoom state.
KALP_SG_EDITOR_CURVE_VIEW::OverlayGeometry KALP_SG_EDITOR_CURVE_VIEW::overlay_geometry() const noexcept
{
    return { static_cast<float>(getWidth()),
             static_cast<float>(getHeight()),
             0.0007f * zoom.draw_w(),
             zoom.draw_y0(),
             zoom.draw_y0() + zoom.draw_h(),
             zoom.current()[0],
             zoom.inv_span(),
             inset_mapping() };
}

// Later painters cover earlier ones, so the images lie at the bottom and the guides and the
// pencil's column on top. The painters decide for themselves whether they have anything to show;
// only the live position and the block parts are chosen here.
void KALP_SG_EDITOR_CURVE_VIEW::draw_live_overlays(juce::Graphics& g, const KALP_SHAPE& shape)
{
    const auto o = overlay_geometry();
    paint_visualiser_images(g, o);
    paint_start_marker(g, o, shape);
    // The live position: the playhead, the input crosshair or the pitch markers.
    overlay.no_playhead();
    // Mode 1 gets the playhead. Mode 0 without dynamics gets the pitch markers with unison and the
    // crosshair without it. Other combinations show no live position.
    if (sg_mode == 1)
        paint_playhead(g, o);
    else if (sg_mode == 0 && !dynamics)
    {
        if (!unison)
            paint_crosshair(g, o);
        else
            paint_pitch_markers(g, o, shape);
    }
    paint_zoom_span(g, o);
    if (tools.block_mode())
    {
        paint_pointer_line(g, o);
        // An empty block has no edges to draw.
        if (const auto [b0, b1] = block.range(); b1 > b0)
        {
            // When zoomed in, an edge of the block can lie outside the visible stretch; the clamp
            // then keeps its line and marks at the border of the drawn area.
            const float left = std::clamp(o.held(zoom_x(b0)), zoom.draw_x0(), zoom.draw_x1());
            const float right = std::clamp(o.held(zoom_x(b1)), zoom.draw_x0(), zoom.draw_x1());
            paint_block_edges(g, o, left, right);
            // A block that covers the whole curve gets edges but no copy or move marks.
            if (b0 != 0.0f || b1 != 1.0f)
                paint_block_marks(g, o, left, right);
        }
    }
    paint_level_bar(g, o);
    paint_flash_columns(g, o);
    paint_guides(g, o);
    paint_pencil_column(g, o);
}

// The visualiser images; with the echo display a soft glow of nine copies.
void KALP_SG_EDITOR_CURVE_VIEW::paint_visualiser_images(juce::Graphics& g, const OverlayGeometry& o) const
{
    for (size_t i = 0; i < 2; ++i)
    {
        const auto& image = visualiser.images[i];
        // An image is drawn only when its own switch is on and it holds valid pixels, so either of
        // the two can appear alone.
        if (visualiser_switch[i] == 0 || !image.isValid())
            continue;
        if (!echo_display)
        {
            g.drawImageAt(image, juce::roundToInt(visualiser.bounds.getX()),
                          juce::roundToInt(visualiser.bounds.getY()));
            continue;
        }
        const int px = juce::roundToInt(zoom_x(0.0f));
        const int py = juce::roundToInt(o.top);
        // The eight shifted copies go down first, the four diagonal ones fainter than the four
        // straight ones, and the sharper centre copy lies over them.
        for (int oy = -1; oy <= 1; ++oy)
            for (int ox = -1; ox <= 1; ++ox)
                if (ox != 0 || oy != 0)
                {
                    g.setOpacity(ox != 0 && oy != 0 ? 0.3535f : 0.5f);
                    g.drawImageAt(image, px + ox, py + oy);
                }
        g.setOpacity(0.8f);
        g.drawImageAt(image, px, py);
        // The opacity stays set on the graphics context, so it is put back to full for whatever is
        // drawn next.
        g.setOpacity(1.0f);
    }
}

// The start offset: a line, and in block editing a taller line with the flag the pointer takes.
void KALP_SG_EDITOR_CURVE_VIEW::paint_start_marker(juce::Graphics& g, const OverlayGeometry& o,
                                                   const KALP_SHAPE& shape) const
{
    // A negative offset counts back from the end of the cycle: -0.25 is shown at 0.75. The sign
    // then survives only in the colour, cadet blue instead of orange.
    const float t = shape.ST < 0.0f ? shape.ST + 1.0f : shape.ST;
    const float x = zoom_x(t);
    const bool block_mode = tools.block_mode();
    // An offset of 0 is hidden in normal editing but still drawn in block editing, so that there
    // is a flag to take hold of.
    if ((shape.ST == 0.0f && !block_mode) || !o.on_view(x))
        return;
    const auto base = shape.ST < 0.0f ? juce::Colours::cadetblue : juce::Colours::orange;
    // Faint outside block editing, stronger inside it, and opaque while the pointer is in the
    // marker's zone.
    const float a = !block_mode ? 0.37f : block.zone() == BlockZone::start_marker ? 1.0f : 0.61f;
    g.setColour(base.withAlpha(a));
    const float u = o.u, top = o.top;
    if (!block_mode)
    {
        vertical_line(g, x, top, o.bottom, 2.5f * u);
        return;
    }
    // The line reaches above the curve area to just inside the flag's lower corner, so the two
    // join.
    vertical_line(g, x, o.bottom, 0.798f * top, 2.5f * u);
    const float edge = x - 1.6f * u;
    juce::Path flag;
    // The flag's size follows the space above the curve. With top at 40 its straight side runs
    // from 8 to 32, moved down by one unit, and its tip points 20 pixels to the right.
    flag.addTriangle(edge, 0.8f * top + u, edge, 0.2f * top + u, edge + 0.5f * top, 0.5f * top + u);
    g.fillPath(flag);
}

// Modes 1 and 2's playhead, drawn only while it moves.
void KALP_SG_EDITOR_CURVE_VIEW::paint_playhead(juce::Graphics& g, const OverlayGeometry& o)
{
    if (live.curve_flag == 0)
        return;
    const float x = o.x_of(clamp01_finite_or(live.play_position, 0.0f));
    // The overlay is given the new pixel position and whether it is visible, and its answer
    // decides whether a line is drawn.
    if (!overlay.playhead_moves_to(x, o.on_view(x)))
        return;
    g.setColour(colours.playhead.withAlpha(static_cast<uint8_t>(0xc6)));
    vertical_line(g, x, o.top, o.bottom, 1.4f * o.u);
}

// Mode 0's input and output as a crosshair.
void KALP_SG_EDITOR_CURVE_VIEW::paint_crosshair(juce::Graphics& g, const OverlayGeometry& o) const
{
    g.setColour(juce::Colours::white.withAlpha(static_cast<uint8_t>(0xc6)));
    const float x = o.x_of(clamp01_finite_or(live.position[0], 0.0f));
    // Only the vertical line depends on being in view; the horizontal one is drawn for the output
    // in either case.
    if (o.on_view(x))
        vertical_line(g, x, o.top, o.bottom, 1.4f * o.u);
    const float y = o.y_of(clamp01_finite_or(live.position[1], 0.0f));
    g.drawLine(o.held(zoom_x(0.0f)), y, o.held(zoom_x(1.0f)), y, 1.4f * o.u);
}

// A unison generator's voices: a cross each with its note and cents.
void KALP_SG_EDITOR_CURVE_VIEW::paint_pitch_markers(juce::Graphics& g, const OverlayGeometry& o,
                                                    const KALP_SHAPE& shape) const
{
    // With fewer than two voices there is nothing to tell apart, and no marker is drawn.
    if (live.tuples.size() < 2)
        return;
    const auto colour =
        (shape.ST < 0.0f ? juce::Colours::blue.interpolatedWith(juce::Colours::lightblue, 0.5f) : juce::Colours::orange)
            .withAlpha(static_cast<uint8_t>(0xcc));
    g.setColour(colour);
    g.setFont(tessmar::gui::font("Tahoma", std::max(0.1f, 0.023f * o.H)));
    // Half the length of a cross's arms; the label's offset and box are multiples of it, so cross
    // and label scale together with the drawn height.
    const float r = 0.037f * zoom.draw_h();
    // The first two values place the cross as fractions of the drawn area, and the last two go to
    // pitch_label.
    for (const auto& [mx, my, a, b] : live.tuples)
    {
        const float x = zoom.draw_x0() + zoom.draw_w() * mx;
        const float y = o.top + zoom.draw_h() * my;
        // One voice with a position that is not finite is skipped without losing the others.
        if (!std::isfinite(x) || !std::isfinite(y))
            continue;
        g.drawLine(x - r, y, x + r, y, 1.7f);
        g.drawLine(x, y - r, x, y + r, 1.7f);
        const auto label = pitch_label(a, b);
        // The box begins a quarter arm to the right of the centre and is centred on the cross in
        // height, so the note sits above the horizontal arm's level and the cents below it.
        const auto box = juce::Rectangle<float>(x + 0.25f * r, y - 0.85f * r, 1.7f * r, 1.7f * r);
        g.drawText(label.name, box, juce::Justification::topLeft, false);
        g.drawText(label.cents, box, juce::Justification::bottomLeft, false);
    }
}

// Draws nothing when zoom_span_text finds the visible stretch too long to be worth a label.
void KALP_SG_EDITOR_CURVE_VIEW::paint_zoom_span(juce::Graphics& g, const OverlayGeometry& o) const
{
    const auto text = zoom_span_text(zoom.span(), visualiser.cycle_seconds);
    if (text.isEmpty())
        return;
    g.setColour(juce::Colours::white.withAlpha(static_cast<uint8_t>(0xb2)));
    g.setFont(tessmar::gui::font("Tahoma", std::max(0.1f, 0.026f * o.H)));
    g.drawText(text, juce::Rectangle<float>(0.0f, 0.005f * o.H, o.W, o.H), juce::Justification::centredTop, false);
}

// The block tool's line under the pointer, where a press starts a new block.
void KALP_SG_EDITOR_CURVE_VIEW::paint_pointer_line(juce::Graphics& g, const OverlayGeometry& o) const
{
    if (!pointer.line)
        return;
    // Converts a position on the whole curve to a fraction of the visible stretch. With the
    // stretch starting at 0.4 and an inverse span of 5, a pointer at 0.5 gives 0.5, the middle of
    // the view.
    const float x = o.inset.x(clamp01_finite_or((pointer.position[0] - o.s) * o.inv_span, 0.0f));
    if (!o.on_view(x))
        return;
    g.setColour(colours.playhead.withAlpha(static_cast<uint8_t>(0x80)));
    vertical_line(g, x, o.top, o.bottom, 1.4f * o.u);
}

// The block's edges at pixels left and right, each with its repeat marks (three bars, high; only
// where there is room to repeat into) and its expand mark (an angle, low).
void KALP_SG_EDITOR_CURVE_VIEW::paint_block_edges(juce::Graphics& g, const OverlayGeometry& o, float left,
                                                  float right) const
{
    const auto& f = overlay.fades();
    const auto [b0, b1] = block.range();
    const float h_draw = zoom.draw_h();
    // The mark sizes follow the drawn height but do not fall below one pixel. At a height of 300
    // the gap is 2, a bar is 3 wide and 15 high, and the slide distance v is 20.
    const float gap = std::max(1.0f, h_draw / 150.0f);
    const float w = std::max(1.0f, h_draw / 100.0f);
    const float h = std::max(1.0f, h_draw / 20.0f);
    const float v = std::max(1.0f, h_draw / 15.0f);
    // The mark's own hover gives 0.7 of the brightness and the edge's hover 0.3, so hovering over
    // the edge alone already shows its marks faintly.
    const auto white = [&](float mark, float edge)
    { g.setColour(juce::Colours::white.withAlpha(clamp01(0.7f * mark + 0.3f * edge))); };
    const float mark_top = o.top + h / 3.0f;
    const float mark_bottom = o.bottom - h / 3.0f - h;
    if (b0 > 0.0f)
    {
        white(f.repeat_left, f.left_edge);
        // The mark slides outward as it fades in. With the sizes for a height of 300, the first
        // bar starts 13 pixels inside the block at fade 0 and ends 7 pixels outside it at fade 1;
        // the other two follow to the left in steps of 5.
        const float x = left - w - 2.0f * gap + v * (1.0f - f.repeat_left * f.repeat_left);
        for (int k = 0; k < 3; ++k)
            g.fillRect(x - static_cast<float>(k) * (w + gap), mark_top, w, h);
    }
    {
        // Unlike the repeat marks, the expand mark has no range condition; it slides by the same
        // formula with its own fade.
        white(f.expand_left, f.left_edge);
        const float x = left - w - 2.0f * gap + v * (1.0f - f.expand_left * f.expand_left);
        g.fillRect(x, mark_bottom, w, h);
        g.fillRect(x - h / 2.0f, mark_bottom, h / 2.0f, w);
    }
    // The edge line is drawn after its marks, so it stays on top while they slide across it.
    g.setColour(juce::Colours::white.withAlpha(clamp01(f.left_edge)));
    vertical_line(g, left, o.top, o.bottom, 5.0f * o.u);
    if (b1 < 1.0f)
    {
        white(f.repeat_right, f.right_edge);
        // The mirror of the left side, moving right: with the same sizes the first bar goes from
        // 18 pixels inside the edge to 2 pixels outside it.
        const float x = right - 1.0f - 7.0f * gap - w + v * f.repeat_right * f.repeat_right;
        for (int k = 0; k < 3; ++k)
            g.fillRect(x + static_cast<float>(k) * (w + gap), mark_top, w, h);
    }
    {
        white(f.expand_right, f.right_edge);
        const float x = right - 1.0f - 7.0f * gap - w + v * f.expand_right * f.expand_right;
        g.fillRect(x, mark_bottom, w, h);
        g.fillRect(x + w, mark_bottom, h / 2.0f, w);
    }
    g.setColour(juce::Colours::white.withAlpha(clamp01(f.right_edge)));
    vertical_line(g, right, o.top, o.bottom, 5.0f * o.u);
}

// The copy mark (a plus, high) and the move mark (a square, low) in the block's middle, each with
// its arrows while the pointer is on it.
void KALP_SG_EDITOR_CURVE_VIEW::paint_block_marks(juce::Graphics& g, const OverlayGeometry& o, float left,
                                                  float right) const
{
    const auto& f = overlay.fades();
    const float u = o.u, H = o.H;
    const float mid = (left + right) / 2.0f;
    // As this fade rises, the copy and move marks give way, and at 1 they and their arrows are
    // gone.
    const float q = f.selected_point_hover;
    const auto arrows = [&](float cy_, float fade)
    {
        // The arrows have no resting brightness, so they are absent until the mark's own fade
        // rises above 0, and they grow with it.
        const float strength = fade * (1.0f - q);
        if (strength <= 0.0f)
            return;
        g.setColour(juce::Colours::white.withAlpha(clamp01(strength)));
        g.fillPath(CurveIcons::fitted(
            icons.arrows(), centred_box(mid, cy_, 10.0f * H / 70.0f + 0.08f * H * fade, H / 17.0f + 0.08f * H * fade)));
    };
    const float copy_y = o.top + 0.085f * zoom.draw_h();
    // This equals (copy + 0.2) * (1 - q): a resting mark keeps 0.2, a hovered one is clamped to 1,
    // and q at 1 removes it.
    if (const float ac = clamp01(f.copy * (1.0f - q) + 0.2f - 0.2f * q); ac > 0.0f)
    {
        g.setColour(juce::Colours::white.withAlpha(ac));
        const float side = zoom.draw_h() / 17.0f + 4.0f * u * ac;
        g.strokePath(CurveIcons::fitted(icons.plus(), centred_box(mid, copy_y, side, side)),
                     juce::PathStrokeType(7.77f * u));
        arrows(copy_y, f.copy);
    }
    // The same distance from the bottom as the copy mark has from the top, 0.085 of the drawn
    // height.
    const float move_y = o.top + 0.915f * zoom.draw_h();
    if (const float am = clamp01(f.move * (1.0f - q) + 0.2f - 0.2f * q); am > 0.0f)
    {
        const float k = zoom.draw_h() / 11.0f;
        g.setColour(juce::Colours::white.withAlpha(am));
        g.fillRect(centred_box(mid, move_y, 0.707f * k + 4.0f * u * am, k + 4.0f * u * am));
        arrows(move_y, f.move);
    }
}

// The level in the right margin, brighter while the pointer is outside the view.
void KALP_SG_EDITOR_CURVE_VIEW::paint_level_bar(juce::Graphics& g, const OverlayGeometry& o) const
{
    // The bar needs an active curve and a level above 0, and in mode 0 it also needs both dynamics
    // and unison to be off. The negated comparison drops a NaN level too.
    if (live.curve_flag == 0 || !(sg_mode != 0 || (!dynamics && !unison)) || !(live.view_value > 0.0f))
        return;
    const float x = zoom.draw_x1() + 7.7f * o.u;
    // Leaves 7.7 units free on the left and 6.3 on the right of the margin; a margin too narrow
    // for that gives no positive width and no bar.
    const float w = (o.W - zoom.draw_x1()) - 14.0f * o.u;
    // A level above 1 is drawn as 1, so the bar does not rise past the top value.
    const float y = value_y(std::min(live.view_value, 1.0f));
    if (w > 0.0f && o.bottom > y)
    {
        g.setColour(colours.level.withAlpha(clamp01(0.2f + 0.18f * overlay.fades().pointer_outside)));
        g.fillRoundedRectangle(x, y, w, o.bottom - y, 2.5f * o.u);
    }
}

// The columns a block repeat flashed.
void KALP_SG_EDITOR_CURVE_VIEW::paint_flash_columns(juce::Graphics& g, const OverlayGeometry& o) const
{
    const float shown = overlay.fades().selection_shown;
    for (const auto& column : block.flash_columns())
        if (column.fade > 0.0f)
        {
            // A flash gives way as the selection becomes visible: a column fade of 0.5 with the
            // selection shown at 0.25 gives 0.72 * 0.5 * 0.75 = 0.27.
            const float a = 0.72f * column.fade * (1.0f - shown);
            if (a <= 0.0f)
                continue;
            const float l = o.held(zoom_x(column.start));
            const float r = o.held(zoom_x(column.end));
            g.setColour(juce::Colours::white.withAlpha(clamp01(a)));
            tessmar::gui::fill_rect(
                g, juce::Rectangle<float>::leftTopRightBottom(std::min(l, r), o.top, std::max(l, r), o.bottom));
        }
}

// The guides through the hovered point in block editing: vertical, and tilted with a vertical move.
void KALP_SG_EDITOR_CURVE_VIEW::paint_guides(juce::Graphics& g, const OverlayGeometry& o) const
{
    const auto& f = overlay.fades();
    if (!tools.block_mode() || !(f.vertical_guide + f.tilted_guide > 0.0f))
        return;
    const float x = o.x_of(pointer.position[0]);
    const float y = o.y_of(pointer.position[1]);
    if (!o.on_view(x) || !std::isfinite(y))
        return;
    // Twice the view's height in each direction, so the vertical guide crosses the whole view
    // wherever the point lies; the excess is clipped.
    const float half = 2.0f * o.H;
    if (f.tilted_guide > 0.0f)
    {
        // The tilt is turned into an angle using the view's proportions. A tilt of 1 in a view
        // twice as wide as high gives atan(0.25), about 14 degrees, and a positive tilt rises to
        // the right because y grows downward.
        const float theta = std::atan(0.5f * block.tilt() * o.H / o.W);
        const float ex = half * std::cos(theta);
        const float ey = half * std::sin(theta);
        g.setColour(colours.playhead.withAlpha(clamp01(f.tilted_guide)));
        g.drawLine(x - ex, y + ey, x + ex, y - ey, 2.0f * o.u);
    }
    g.setColour(colours.playhead.withAlpha(clamp01(f.vertical_guide)));
    vertical_line(g, x, y - half, y + half, 2.0f * o.u);
}

// The pencil's column, brighter during a stroke.
void KALP_SG_EDITOR_CURVE_VIEW::paint_pencil_column(juce::Graphics& g, const OverlayGeometry& o) const
{
    if (!tools.pencil())
        return;
    const auto [a, b] = pencil.preview_cell();
    // An empty or reversed cell, or one with a NaN, fails the comparison and draws nothing.
    if ((a == 0.0f && b == 0.0f) || !(a < b))
        return;
    const float l = zoom_x(a);
    if (!(l < o.W))
        return;
    g.setColour(juce::Colours::white.withAlpha(static_cast<uint8_t>(pencil.stroking() ? 0x2b : 0x09)));
    tessmar::gui::fill_rect(g,
                            juce::Rectangle<float>::leftTopRightBottom(o.held(l), o.top, o.held(zoom_x(b)), o.bottom));
}

// ---- the paint's own overlays -------------------------------------------------------------------

void KALP_SG_EDITOR_CURVE_VIEW::draw_paint_overlays(juce::Graphics& g)
{
    paint_flashes(g);
    paint_caption(g);
    paint_block_title(g);
    paint_speed(g);
    paint_zoom_bar(g);
    paint_zoom_button(g);
    paint_dim(g);
}

// Both flashes in one pass over the view.
void KALP_SG_EDITOR_CURVE_VIEW::paint_flashes(juce::Graphics& g) const
{
    // Filled from the front and counted, so the fill receives only the flashes that are active,
    // green before violet. With none active the span is empty.
    std::array<juce::Colour, 2> flashes;
    size_t flash_count = 0;
    if (const float green = overlay.green_flash(); green > 0.0f)
        flashes[flash_count++] =
            juce::Colours::lightgreen.interpolatedWith(juce::Colours::white, 0.7f).withAlpha(clamp01(0.88f * green));
    if (const float violet = overlay.violet_flash(); violet > 0.0f)
        flashes[flash_count++] = juce::Colours::mediumvioletred.withAlpha(clamp01(0.34f * violet));
    tessmar::gui::fill_all(g, std::span(flashes.data(), flash_count));
}

// The caption of the operation under the pointer; the zoom's with its magnifier.
void KALP_SG_EDITOR_CURVE_VIEW::paint_caption(juce::Graphics& g) const
{
    const int shown = overlay.shown_caption();
    // A negative id stands for no caption, and a fade of 0 would be invisible, so both leave
    // early.
    if (!(overlay.caption_fade() > 0.0f) || shown < 0)
        return;
    const auto W = static_cast<float>(getWidth());
    const auto H = static_cast<float>(getHeight());
    const float fade = clamp01(overlay.caption_fade());
    auto colour = juce::Colours::white.interpolatedWith(juce::Colours::orange, 0.17f);
    if (shown == Overlay::caption_zoom)
        colour = juce::Colours::lightgoldenrodyellow;
    else if (shown == Overlay::caption_echo_display)
        colour = juce::Colours::lightgrey;
    if (shown == Overlay::caption_zoom)
    {
        // The magnifier grows and rises into place as the fade completes. In a view 400 high at
        // half fade e is 2.8, so its box sits about 7.6 pixels lower and is 5.6 pixels smaller
        // each way; at full fade e is 0.
        const float e = 0.014f * H * (1.0f - fade);
        const juce::Rectangle<float> box(0.43f * W + 0.223f * e, 0.15f * H + 2.7f * e, 0.2f * W - 2.0f * e,
                                         0.2f * H - 2.0f * e);
        g.setColour(juce::Colours::lightgoldenrodyellow.withAlpha(fade));
        g.strokePath(CurveIcons::fitted(icons.magnifier(), box), juce::PathStrokeType(0.028f * H));
    }
    if (const auto text = caption_text(); text.isNotEmpty())
    {
        g.setColour(colour.withAlpha(fade));
        g.setFont(caption_font(text));
        // The 20 pixel margins match the room caption_font fits the text into.
        g.drawText(text, juce::Rectangle<float>(20.0f, 20.0f, std::max(0.0f, W - 40.0f), std::max(0.0f, H - 40.0f)),
                   juce::Justification::centred, false);
    }
}

// The fade drives both brightness and size: at full fade in a view 400 high, the title is 11
// pixels high at half opacity.
void KALP_SG_EDITOR_CURVE_VIEW::paint_block_title(juce::Graphics& g) const
{
    const float b = overlay.fades().block_tool;
    if (!(b > 0.0f))
        return;
    const auto W = static_cast<float>(getWidth());
    const auto H = static_cast<float>(getHeight());
    g.setColour(colours.accent.withAlpha(clamp01(0.5f * b)));
    g.setFont(tessmar::gui::font("Verdana", std::max(0.1f, (0.045f + 0.01f * b) * H / 2.0f)));
    g.drawText("SELECT & RATE MODE", juce::Rectangle<float>(0.0f, 1.0f, W, H / 5.0f), juce::Justification::centredTop,
               false);
}

void KALP_SG_EDITOR_CURVE_VIEW::paint_speed(juce::Graphics& g) const
{
    // There may be no shape to show, so this is checked before its speed is read.
    const auto* shape = shown_shape();
    if (shape == nullptr)
        return;
    const auto text = speed_text(shape->SP);
    if (text.isEmpty())
        return;
    const auto W = static_cast<float>(getWidth());
    const auto H = static_cast<float>(getHeight());
    g.setColour(orange_yellow.withAlpha(static_cast<uint8_t>(0xbf)));
    g.setFont(tessmar::gui::font("Impact", std::max(0.1f, 0.0385f * H)));
    g.drawText(text, juce::Rectangle<float>(5.0f, 1.0f, W, H / 5.0f), juce::Justification::topLeft, false);
}

// The zoom bar, its text, thumb and the cursor line beside the thumb.
void KALP_SG_EDITOR_CURVE_VIEW::paint_zoom_bar(juce::Graphics& g) const
{
    const auto W = static_cast<float>(getWidth());
    const auto H = static_cast<float>(getHeight());
    const auto& area = zoom_bar.area();
    const auto& hover = zoom_bar.hover();
    const float bar_h = area.getHeight();
    const float p = zoom.position();
    // The bar is never fainter than 0.7, and either zooming in or hovering brings it to full.
    const auto bar_colour = orange_yellow.withAlpha(clamp01(0.7f + 0.3f * std::max(p, hover.bar_fade)));
    g.setColour(bar_colour);
    g.fillRoundedRectangle(area, 0.17f * bar_h);
    // With no zoom the plain bar is all there is; text, thumb and cursor line come only above 0.
    if (!(p > 0.0f))
        return;
    // The text waits for the second half of the zoom movement, then offers the wheel, or the drag
    // hints while the pointer is beside the thumb.
    if (p > 0.5f)
    {
        const bool beside = hover.beside_thumb;
        g.setColour(juce::Colours::black.withAlpha(static_cast<uint8_t>(beside ? 0xba : 0x8c)));
        g.setFont(tessmar::gui::font("Tahoma", std::max(0.1f, 0.91f * bar_h), juce::Font::bold));
        const char* text = !beside ? "MOUSEWHEEL ZOOM" : hover.grab_drag ? "UP=ZOOM IN" : "ADJUST ZOOM";
        g.drawText(text, area.translated(0.17f * bar_h, 0.0f), juce::Justification::centredLeft, false);
    }
    // Squaring the position makes the thumb appear late: resting, it has 0.3 at full zoom but only
    // 0.075 at 0.5. Hovering adds up to 0.4 and dragging up to 0.3.
    g.setColour(juce::Colours::black.withAlpha(
        clamp01(p * p * clamp01(0.3f + 0.4f * hover.thumb_fade + 0.3f * hover.thumb_drag_fade))));
    g.fillRoundedRectangle(zoom_bar.thumb(clamp01(zoom.current()[0]), clamp01(zoom.span())).reduced(1.6f, 0.0f),
                           0.07f * bar_h);
    if (!hover.beside_thumb)
        return;
    const float c = clamp01_finite_or((hover.bar_cursor - zoom.current()[0]) * zoom.inv_span(), 0.0f);
    // Scales around the middle of the view, so a fraction of 0.5 lands at half the width whatever
    // the factor; with a factor of 0.9 a fraction of 0 lands at 0.05 of the width.
    const float x = ((c - 0.5f) * zoom.display_factor_x + 0.5f) * W;
    g.setColour(bar_colour);
    vertical_line(g, x, 0.0f, H - 3.0f, 2.0f);
    const float k = 0.055f * H;
    // The magnifier stands just right of the cursor line, its box ending 0.17 k above the bar.
    g.strokePath(
        CurveIcons::fitted(icons.magnifier(), { x + 0.17f * k, area.getY() - 0.83f * k, 0.66f * k, 0.66f * k }),
        juce::PathStrokeType(0.127f * bar_h));
}

// Hovering only darkens the icon, from alpha 0xb2 to 0xe0. The stroke follows the bar's height by
// the same factor as the magnifier beside the cursor line.
void KALP_SG_EDITOR_CURVE_VIEW::paint_zoom_button(juce::Graphics& g) const
{
    const auto light = juce::Colours::black.withAlpha(static_cast<uint8_t>(0xb2));
    g.setColour(light.interpolatedWith(juce::Colours::black.withAlpha(static_cast<uint8_t>(0xe0)),
                                       clamp01(zoom_bar.hover().button_fade)));
    g.strokePath(icons.zoom_button(), juce::PathStrokeType(0.127f * zoom_bar.area().getHeight()));
}

void KALP_SG_EDITOR_CURVE_VIEW::paint_dim(juce::Graphics& g) const
{
    if (!(overlay.cover() > 0.0f))
        return;
    const auto dim = juce::Colours::black.withAlpha(clamp01(overlay.cover()));
    // The span only points at the local colour, which outlives the call.
    tessmar::gui::fill_all(g, std::span(&dim, 1));
}
