// What the curve view draws over its cached layers on every paint: the live overlays after the
// composite, then the flashes, caption, titles, speed, zoom bar, zoom button and the dim. Nothing
// here is cached; each item is a few lines, rectangles, texts or small paths.
#include "KALP_SG_EDITOR_CURVE_GL.h"

#include "clamp01.h"
#include "gui/fonts.h"
#include "gui/solid_fills.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace
{

const juce::Colour orange_yellow = juce::Colours::orange.interpolatedWith(juce::Colours::yellow, 0.5f);

// The icon's path bounds scaled uniformly into the box and centred there; JUCE leaves the path as it
// is for an empty box or a path without extent.
juce::Path fitted(const juce::Path& icon, juce::Rectangle<float> box)
{
    juce::Path p(icon);
    p.applyTransform(icon.getTransformToScaleToFit(box, true));
    return p;
}

juce::Rectangle<float> centred_box(float cx, float cy, float w, float h)
{
    return { cx - w / 2.0f, cy - h / 2.0f, w, h };
}

// A vertical line as a rectangle: the same pixels as a stroked line without building a path.
void vertical_line(juce::Graphics& g, float x, float top, float bottom, float width)
{
    tessmar::gui::fill_rect(g, juce::Rectangle<float>::leftTopRightBottom(x - width / 2.0f, std::min(top, bottom),
                                                                          x + width / 2.0f, std::max(top, bottom)));
}

} // namespace

void KALP_SG_EDITOR_CURVE_GL::build_icons()
{
    magnifier_icon.clear();
    constexpr int steps = 80;
    for (int i = 0; i < steps; ++i)
    {
        const float a = static_cast<float>(i) * juce::MathConstants<float>::pi / 40.0f;
        const juce::Point<float> p(std::sin(a), -std::cos(a));
        if (i == 0)
            magnifier_icon.startNewSubPath(p);
        else
            magnifier_icon.lineTo(p);
    }
    magnifier_icon.closeSubPath();
    magnifier_icon.addLineSegment({ 0.7071f, 0.7071f, 1.7678f, 1.7678f }, 0.127f);

    arrows_icon.clear();
    arrows_icon.addTriangle(564.0f, 323.0f, 676.0f, 371.0f, 564.0f, 419.0f);
    arrows_icon.addTriangle(300.0f, 323.0f, 192.0f, 376.0f, 300.0f, 419.0f);

    plus_icon.clear();
    constexpr float plus[][2] = { { 324, 357 }, { 324, 380 }, { 386, 380 }, { 386, 444 }, { 410, 444 }, { 410, 380 },
                                  { 472, 380 }, { 472, 357 }, { 410, 357 }, { 410, 293 }, { 386, 293 }, { 386, 357 } };
    plus_icon.startNewSubPath(plus[0][0], plus[0][1]);
    for (size_t i = 1; i < std::size(plus); ++i)
        plus_icon.lineTo(plus[i][0], plus[i][1]);
    plus_icon.closeSubPath();
}

void KALP_SG_EDITOR_CURVE_GL::fit_zoom_button_icon()
{
    const float m = 0.197f * zoom_bar.area.getHeight();
    zoom_button_icon = fitted(magnifier_icon, zoom_bar.button.reduced(m).translated(-m / 4.0f, 0.0f));
}

// ---- texts --------------------------------------------------------------------------------------

juce::String KALP_SG_EDITOR_CURVE_GL::caption_text() const
{
    const int id = shown_caption;
    const bool pencil_pair = tool == tool_decay_pencil || tool == tool_attack_pencil;
    const auto pick = [](bool second, const char* a, const char* b) { return juce::String(second ? b : a); };
    juce::String text;
    switch (id)
    {
        case 11:
            text = pick(pencil_pair, "RANDOM RE-ORDER", "STEP RANDOM KEEP");
            break;
        case 12:
            text = pick(pencil_pair, "RANDOM CURVE", "STEP RANDOM FEW");
            break;
        case 13:
            text = pick(pencil_pair, "RANDOM SEQUENCE", "STEP RANDOM MORE");
            break;
        case 14:
            text = pick(pencil_pair, "RANDOMIZE", "STEP RANDOM FULL");
            break;
        case 15:
            text = "SMOOTH";
            break;
        case 16:
            text = "NORMALIZE";
            break;
        case 17:
            text = "DOUBLE";
            break;
        case 18:
            text = "MIRROR";
            break;
        case 19:
            text = pick(shift_down, "SIMPLIFY", "CHOP ON GRID");
            break;
        case 20:
            text = pick(shift_down, "OPTIMIZE MORPHS", "CHOP ALL ON GRID");
            break;
        case 21:
            text = pick(shift_down, "ROLL POINTS LEFT", "ROLL ON GRID LEFT");
            break;
        case 22:
            text = pick(shift_down, "ROLL POINTS RIGHT", "ROLL ON GRID RIGHT");
            break;
        case 23:
            text = "FLIP VERTICAL";
            break;
        case 24:
            text = "FLIP HORIZONTAL";
            break;
        case 25:
            text = "COPY";
            break;
        case 26:
            text = "PASTE";
            break;
        case 27:
            text = "LOAD MORPH";
            break;
        case 28:
            text = "SAVE MORPH";
            break;
        case 29:
            text = "UNDO";
            break;
        case 30:
            text = "REDO";
            break;
        case 32:
            text = juce::String(grid_x_count());
            break;
        case 33:
            text = "CAPTURE";
            break;
        case 47:
            text = zoom.current[0] == 0.0f && zoom.current[1] == 1.0f ? "ZOOM - MOUSEWHEEL" : "UNZOOM - MOUSEWHEEL";
            break;
        case 48:
            text = "ECHO DISPLAY";
            break;
        default:
            return {};
    }
    return juce::translate(text);
}

float KALP_SG_EDITOR_CURVE_GL::caption_height() const noexcept
{
    float c = 0.2f + 0.03f * caption_fade;
    const float block_width = block_range[1] - block_range[0];
    if (block_width > 0.001f)
        c *= std::min(block_width, 1.0f);
    return std::max(0.1f, static_cast<float>(getHeight()) * std::max(0.1f, c));
}

juce::Font KALP_SG_EDITOR_CURVE_GL::caption_font(const juce::String& text) const
{
    auto font = tessmar::gui::font("Impact", caption_height());
    const float room = std::max(0.0f, static_cast<float>(getWidth()) - 40.0f);
    // A little short of the room: the text layout drops any glyph that ends past it.
    if (const float natural = font.getStringWidthFloat(text); natural > 0.99f * room)
        font = font.withHeight(std::max(0.1f, font.getHeight() * 0.99f * room / natural));
    return font;
}

KALP_SG_EDITOR_CURVE_GL::PitchLabel KALP_SG_EDITOR_CURVE_GL::pitch_label(double a, double b)
{
    static const char* const noteNames[12] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    const double f = b * std::exp(a / 94548.4622);
    // Not a number or beyond the doubles: no note, like a frequency of 0.
    if (!(f > 0.0) || !std::isfinite(f))
        return { "NA", "0.0" };
    const double m = 12.0 * std::log2(f / 440.0) + 69.0;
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
    return { juce::String(noteNames[((n % 12) + 12) % 12]) + juce::String(octave), juce::String(cents) };
}

juce::String KALP_SG_EDITOR_CURVE_GL::zoom_span_text(float shown_span, float cycle_seconds)
{
    const float seconds = shown_span * cycle_seconds;
    if (!(shown_span < 0.5f) || !(seconds < 0.8f) || !(seconds > 0.0f))
        return {};
    return juce::String(static_cast<double>(seconds) * 1000.0, 1) + " milliseconds";
}

juce::String KALP_SG_EDITOR_CURVE_GL::speed_text(float speed)
{
    if (!std::isfinite(speed) || speed == 1.0f)
        return {};
    return "RATE: x " + juce::String(static_cast<double>(speed), 2);
}

// ---- live overlays ------------------------------------------------------------------------------

KALP_SG_EDITOR_CURVE_GL::InsetMapping KALP_SG_EDITOR_CURVE_GL::inset_mapping() const noexcept
{
    const auto H = static_cast<float>(getHeight());
    const float bx = zoom.display_factor_x - 1.0f / zoom.draw_w;
    const float dy = zoom.draw_h / H - 0.5f / zoom.draw_h;
    return { static_cast<float>(getWidth()),         H, 1.0f / zoom.draw_w + (1.0f - bx) / 2.0f, bx, dy,
             (1.0f - dy) / 2.0f - 0.5f / zoom.draw_h };
}

void KALP_SG_EDITOR_CURVE_GL::draw_live_overlays(juce::Graphics& g, const KALP_SHAPE& shape)
{
    const auto W = static_cast<float>(getWidth());
    const auto H = static_cast<float>(getHeight());
    const float u = 0.0007f * zoom.draw_w;
    const float top = zoom.draw_y0;
    const float bottom = zoom.draw_y0 + zoom.draw_h;
    const float s = zoom.current[0];
    const auto on_view = [W](float x) { return x >= 0.0f && x < W; };
    // Held within the view; not a number reads 0.
    const auto clamp_w = [W](float x) { return x >= 0.0f ? std::min(x, W) : 0.0f; };
    // The drawing area inset by about a pixel, for a fraction of the window and a value.
    const auto inset = inset_mapping();
    const auto inset_x = [&](float fraction) { return inset.x(fraction); };
    const auto inset_y = [&](float value) { return inset.y(1.0f - value); };

    // 1. Visualiser images; with the echo display a soft glow of nine copies.
    for (size_t i = 0; i < 2; ++i)
    {
        const auto& image = visualiser.images[i];
        if (visualiser_switch[i] == 0 || !image.isValid())
            continue;
        if (!echo_display)
        {
            g.drawImageAt(image, juce::roundToInt(visualiser.bounds.getX()),
                          juce::roundToInt(visualiser.bounds.getY()));
            continue;
        }
        const int px = juce::roundToInt(zoom_x(0.0f));
        const int py = juce::roundToInt(top);
        for (int oy = -1; oy <= 1; ++oy)
            for (int ox = -1; ox <= 1; ++ox)
                if (ox != 0 || oy != 0)
                {
                    g.setOpacity(ox != 0 && oy != 0 ? 0.3535f : 0.5f);
                    g.drawImageAt(image, px + ox, py + oy);
                }
        g.setOpacity(0.8f);
        g.drawImageAt(image, px, py);
        g.setOpacity(1.0f);
    }

    // 2. Start-offset marker.
    {
        const float t = shape.ST < 0.0f ? shape.ST + 1.0f : shape.ST;
        const float x = zoom_x(t);
        if ((shape.ST != 0.0f || block_mode) && on_view(x))
        {
            const auto base = shape.ST < 0.0f ? juce::Colours::cadetblue : juce::Colours::orange;
            const float a = !block_mode ? 0.37f : block_zone == 11 ? 1.0f : 0.61f;
            g.setColour(base.withAlpha(a));
            if (!block_mode)
            {
                vertical_line(g, x, top, bottom, 2.5f * u);
            }
            else
            {
                vertical_line(g, x, bottom, 0.798f * top, 2.5f * u);
                const float edge = x - 1.6f * u;
                juce::Path flag;
                flag.addTriangle(edge, 0.8f * top + u, edge, 0.2f * top + u, edge + 0.5f * top, 0.5f * top + u);
                g.fillPath(flag);
            }
        }
    }

    // 3. Live position: the playhead, the input crosshair or the pitch markers.
    playhead_drawn = false;
    if (sg_mode == 1)
    {
        if (curve_flag != 0)
        {
            const float x = inset_x((clamp01_finite_or(play_position, 0.0f) - s) * zoom.inv_span);
            if (on_view(x) && x != last_playhead_x)
            {
                playhead_drawn = true;
                g.setColour(playhead_colour.withAlpha(static_cast<uint8_t>(0xc6)));
                vertical_line(g, x, top, bottom, 1.4f * u);
            }
            last_playhead_x = x;
        }
    }
    else if (sg_mode == 0 && !dynamics)
    {
        if (!unison)
        {
            g.setColour(juce::Colours::white.withAlpha(static_cast<uint8_t>(0xc6)));
            const float x = inset_x((clamp01_finite_or(position[0], 0.0f) - s) * zoom.inv_span);
            if (on_view(x))
                vertical_line(g, x, top, bottom, 1.4f * u);
            const float y = inset_y(clamp01_finite_or(position[1], 0.0f));
            g.drawLine(clamp_w(zoom_x(0.0f)), y, clamp_w(zoom_x(1.0f)), y, 1.4f * u);
        }
        else if (tuples.size() >= 2)
        {
            const auto colour = (shape.ST < 0.0f ? juce::Colours::blue.interpolatedWith(juce::Colours::lightblue, 0.5f)
                                                 : juce::Colours::orange)
                                    .withAlpha(static_cast<uint8_t>(0xcc));
            g.setColour(colour);
            g.setFont(tessmar::gui::font("Tahoma", std::max(0.1f, 0.023f * H)));
            const float r = 0.037f * zoom.draw_h;
            for (const auto& [mx, my, a, b] : tuples)
            {
                const float x = zoom.draw_x0 + zoom.draw_w * mx;
                const float y = top + zoom.draw_h * my;
                if (!std::isfinite(x) || !std::isfinite(y))
                    continue;
                g.drawLine(x - r, y, x + r, y, 1.7f);
                g.drawLine(x, y - r, x, y + r, 1.7f);
                const auto label = pitch_label(a, b);
                const auto box = juce::Rectangle<float>(x + 0.25f * r, y - 0.85f * r, 1.7f * r, 1.7f * r);
                g.drawText(label.name, box, juce::Justification::topLeft, false);
                g.drawText(label.cents, box, juce::Justification::bottomLeft, false);
            }
        }
    }

    // 4. Zoom span readout.
    if (const auto text = zoom_span_text(zoom.span, visualiser.cycle_seconds); text.isNotEmpty())
    {
        g.setColour(juce::Colours::white.withAlpha(static_cast<uint8_t>(0xb2)));
        g.setFont(tessmar::gui::font("Tahoma", std::max(0.1f, 0.026f * H)));
        g.drawText(text, juce::Rectangle<float>(0.0f, 0.005f * H, W, H), juce::Justification::centredTop, false);
    }

    // 5. Block decorations.
    if (block_mode)
    {
        const auto& f = fades;
        if (pointer_line)
        {
            const float x = inset_x(clamp01_finite_or((pointer_position[0] - s) * zoom.inv_span, 0.0f));
            if (on_view(x))
            {
                g.setColour(playhead_colour.withAlpha(static_cast<uint8_t>(0x80)));
                vertical_line(g, x, top, bottom, 1.4f * u);
            }
        }
        const auto [b0, b1] = block_range;
        if (b1 > b0)
        {
            const float L = std::clamp(clamp_w(zoom_x(b0)), zoom.draw_x0, zoom.draw_x1);
            const float R = std::clamp(clamp_w(zoom_x(b1)), zoom.draw_x0, zoom.draw_x1);
            const float gap = std::max(1.0f, zoom.draw_h / 150.0f);
            const float w = std::max(1.0f, zoom.draw_h / 100.0f);
            const float h = std::max(1.0f, zoom.draw_h / 20.0f);
            const float v = std::max(1.0f, zoom.draw_h / 15.0f);
            const auto white = [&](float mark, float edge)
            { g.setColour(juce::Colours::white.withAlpha(clamp01(0.7f * mark + 0.3f * edge))); };
            const float mark_top = top + h / 3.0f;
            const float mark_bottom = bottom - h / 3.0f - h;
            if (b0 > 0.0f)
            {
                white(f.repeat_left, f.left_edge);
                const float x = L - w - 2.0f * gap + v * (1.0f - f.repeat_left * f.repeat_left);
                for (int k = 0; k < 3; ++k)
                    g.fillRect(x - static_cast<float>(k) * (w + gap), mark_top, w, h);
            }
            {
                white(f.expand_left, f.left_edge);
                const float x = L - w - 2.0f * gap + v * (1.0f - f.expand_left * f.expand_left);
                g.fillRect(x, mark_bottom, w, h);
                g.fillRect(x - h / 2.0f, mark_bottom, h / 2.0f, w);
            }
            g.setColour(juce::Colours::white.withAlpha(clamp01(f.left_edge)));
            vertical_line(g, L, top, bottom, 5.0f * u);
            if (b1 < 1.0f)
            {
                white(f.repeat_right, f.right_edge);
                const float x = R - 1.0f - 7.0f * gap - w + v * f.repeat_right * f.repeat_right;
                for (int k = 0; k < 3; ++k)
                    g.fillRect(x + static_cast<float>(k) * (w + gap), mark_top, w, h);
            }
            {
                white(f.expand_right, f.right_edge);
                const float x = R - 1.0f - 7.0f * gap - w + v * f.expand_right * f.expand_right;
                g.fillRect(x, mark_bottom, w, h);
                g.fillRect(x + w, mark_bottom, h / 2.0f, w);
            }
            g.setColour(juce::Colours::white.withAlpha(clamp01(f.right_edge)));
            vertical_line(g, R, top, bottom, 5.0f * u);

            if (b0 != 0.0f || b1 != 1.0f)
            {
                const float mid = (L + R) / 2.0f;
                const float q = f.selected_point_hover;
                const auto arrows = [&](float cy_, float fade)
                {
                    const float strength = fade * (1.0f - q);
                    if (strength <= 0.0f)
                        return;
                    g.setColour(juce::Colours::white.withAlpha(clamp01(strength)));
                    g.fillPath(fitted(arrows_icon, centred_box(mid, cy_, 10.0f * H / 70.0f + 0.08f * H * fade,
                                                               H / 17.0f + 0.08f * H * fade)));
                };
                const float copy_y = top + 0.085f * zoom.draw_h;
                if (const float ac = clamp01(f.copy * (1.0f - q) + 0.2f - 0.2f * q); ac > 0.0f)
                {
                    g.setColour(juce::Colours::white.withAlpha(ac));
                    const float side = zoom.draw_h / 17.0f + 4.0f * u * ac;
                    g.strokePath(fitted(plus_icon, centred_box(mid, copy_y, side, side)),
                                 juce::PathStrokeType(7.77f * u));
                    arrows(copy_y, f.copy);
                }
                const float move_y = top + 0.915f * zoom.draw_h;
                if (const float am = clamp01(f.move * (1.0f - q) + 0.2f - 0.2f * q); am > 0.0f)
                {
                    const float k = zoom.draw_h / 11.0f;
                    g.setColour(juce::Colours::white.withAlpha(am));
                    g.fillRect(centred_box(mid, move_y, 0.707f * k + 4.0f * u * am, k + 4.0f * u * am));
                    arrows(move_y, f.move);
                }
            }
        }
    }

    // 6. Level bar in the right margin.
    if (curve_flag != 0 && (sg_mode != 0 || (!dynamics && !unison)) && view_value > 0.0f)
    {
        const float x = zoom.draw_x1 + 7.7f * u;
        const float w = (W - zoom.draw_x1) - 14.0f * u;
        const float y = value_y(std::min(view_value, 1.0f));
        if (w > 0.0f && bottom > y)
        {
            g.setColour(level_colour.withAlpha(clamp01(0.2f + 0.18f * fades.pointer_outside)));
            g.fillRoundedRectangle(x, y, w, bottom - y, 2.5f * u);
        }
    }

    // 7. Flash columns of block operations.
    for (const auto& slot : flash_slots)
        if (slot.fade > 0.0f)
        {
            const float a = 0.72f * slot.fade * (1.0f - fades.selection_shown);
            if (a <= 0.0f)
                continue;
            const float l = clamp_w(zoom_x(slot.start));
            const float r = clamp_w(zoom_x(slot.end));
            g.setColour(juce::Colours::white.withAlpha(clamp01(a)));
            tessmar::gui::fill_rect(
                g, juce::Rectangle<float>::leftTopRightBottom(std::min(l, r), top, std::max(l, r), bottom));
        }

    // 8. Guides through the hovered point.
    if (block_mode && fades.vertical_guide + fades.tilted_guide > 0.0f)
    {
        const float x = inset_x((pointer_position[0] - s) * zoom.inv_span);
        const float y = inset_y(pointer_position[1]);
        if (on_view(x) && std::isfinite(y))
        {
            const float half = 2.0f * H;
            if (fades.tilted_guide > 0.0f)
            {
                const float theta = std::atan(0.5f * tilt * H / W);
                const float ex = half * std::cos(theta);
                const float ey = half * std::sin(theta);
                g.setColour(playhead_colour.withAlpha(clamp01(fades.tilted_guide)));
                g.drawLine(x - ex, y + ey, x + ex, y - ey, 2.0f * u);
            }
            g.setColour(playhead_colour.withAlpha(clamp01(fades.vertical_guide)));
            vertical_line(g, x, y - half, y + half, 2.0f * u);
        }
    }

    // 9. The pencil's column.
    if (tool >= tool_line_pencil && tool <= tool_step_pencil)
    {
        const auto [a, b] = pencil.preview_cell;
        if ((a != 0.0f || b != 0.0f) && a < b)
        {
            const float l = zoom_x(a);
            if (l < W)
            {
                g.setColour(juce::Colours::white.withAlpha(static_cast<uint8_t>(pencil.stroke ? 0x2b : 0x09)));
                tessmar::gui::fill_rect(
                    g, juce::Rectangle<float>::leftTopRightBottom(clamp_w(l), top, clamp_w(zoom_x(b)), bottom));
            }
        }
    }
}

// ---- the paint's own overlays -------------------------------------------------------------------

void KALP_SG_EDITOR_CURVE_GL::draw_paint_overlays(juce::Graphics& g)
{
    const auto W = static_cast<float>(getWidth());
    const auto H = static_cast<float>(getHeight());
    // Both flashes in one pass over the view.
    std::array<juce::Colour, 2> flashes;
    size_t flash_count = 0;
    if (green_flash > 0.0f)
        flashes[flash_count++] = juce::Colours::lightgreen.interpolatedWith(juce::Colours::white, 0.7f)
                                     .withAlpha(clamp01(0.88f * green_flash));
    if (violet_flash > 0.0f)
        flashes[flash_count++] = juce::Colours::mediumvioletred.withAlpha(clamp01(0.34f * violet_flash));
    tessmar::gui::fill_all(g, std::span(flashes.data(), flash_count));

    const float bar_h = zoom_bar.area.getHeight();
    if (caption_fade > 0.0f && shown_caption >= 0)
    {
        const float fade = clamp01(caption_fade);
        auto colour = juce::Colours::white.interpolatedWith(juce::Colours::orange, 0.17f);
        if (shown_caption == 47)
            colour = juce::Colours::lightgoldenrodyellow;
        else if (shown_caption == 48)
            colour = juce::Colours::lightgrey;
        if (shown_caption == 47)
        {
            const float e = 0.014f * H * (1.0f - fade);
            const juce::Rectangle<float> box(0.43f * W + 0.223f * e, 0.15f * H + 2.7f * e, 0.2f * W - 2.0f * e,
                                             0.2f * H - 2.0f * e);
            g.setColour(juce::Colours::lightgoldenrodyellow.withAlpha(fade));
            g.strokePath(fitted(magnifier_icon, box), juce::PathStrokeType(0.028f * H));
        }
        if (const auto text = caption_text(); text.isNotEmpty())
        {
            g.setColour(colour.withAlpha(fade));
            g.setFont(caption_font(text));
            g.drawText(text, juce::Rectangle<float>(20.0f, 20.0f, std::max(0.0f, W - 40.0f), std::max(0.0f, H - 40.0f)),
                       juce::Justification::centred, false);
        }
    }

    if (fades.block_tool > 0.0f)
    {
        const float b = fades.block_tool;
        g.setColour(accent_colour.withAlpha(clamp01(0.5f * b)));
        g.setFont(tessmar::gui::font("Verdana", std::max(0.1f, (0.045f + 0.01f * b) * H / 2.0f)));
        g.drawText("SELECT & RATE MODE", juce::Rectangle<float>(0.0f, 1.0f, W, H / 5.0f),
                   juce::Justification::centredTop, false);
    }

    if (const auto* shape = shown_shape(); shape != nullptr)
        if (const auto text = speed_text(shape->SP); text.isNotEmpty())
        {
            g.setColour(orange_yellow.withAlpha(static_cast<uint8_t>(0xbf)));
            g.setFont(tessmar::gui::font("Impact", std::max(0.1f, 0.0385f * H)));
            g.drawText(text, juce::Rectangle<float>(5.0f, 1.0f, W, H / 5.0f), juce::Justification::topLeft, false);
        }

    // Zoom bar, its text, thumb and the cursor line beside the thumb.
    const float p = zoom.position;
    const auto bar_colour = orange_yellow.withAlpha(clamp01(0.7f + 0.3f * std::max(p, zoom_bar.hover.bar_fade)));
    g.setColour(bar_colour);
    g.fillRoundedRectangle(zoom_bar.area, 0.17f * bar_h);
    if (p > 0.0f)
    {
        if (p > 0.5f)
        {
            const bool beside = zoom_bar.hover.beside_thumb;
            g.setColour(juce::Colours::black.withAlpha(static_cast<uint8_t>(beside ? 0xba : 0x8c)));
            g.setFont(tessmar::gui::font("Tahoma", std::max(0.1f, 0.91f * bar_h), juce::Font::bold));
            const char* text = !beside ? "MOUSEWHEEL ZOOM" : zoom_bar.hover.grab_drag ? "UP=ZOOM IN" : "ADJUST ZOOM";
            g.drawText(text, zoom_bar.area.translated(0.17f * bar_h, 0.0f), juce::Justification::centredLeft, false);
        }
        g.setColour(juce::Colours::black.withAlpha(
            clamp01(p * p * clamp01(0.3f + 0.4f * zoom_bar.hover.thumb_fade + 0.3f * zoom_bar.hover.thumb_drag_fade))));
        g.fillRoundedRectangle(zoom_bar.thumb(clamp01(zoom.current[0]), clamp01(zoom.span)).reduced(1.6f, 0.0f),
                               0.07f * bar_h);
        if (zoom_bar.hover.beside_thumb)
        {
            const float c = clamp01_finite_or((zoom_bar.hover.bar_cursor - zoom.current[0]) * zoom.inv_span, 0.0f);
            const float x = ((c - 0.5f) * zoom.display_factor_x + 0.5f) * W;
            g.setColour(bar_colour);
            vertical_line(g, x, 0.0f, H - 3.0f, 2.0f);
            const float k = 0.055f * H;
            g.strokePath(
                fitted(magnifier_icon, { x + 0.17f * k, zoom_bar.area.getY() - 0.83f * k, 0.66f * k, 0.66f * k }),
                juce::PathStrokeType(0.127f * bar_h));
        }
    }

    // Zoom button.
    {
        const auto light = juce::Colours::black.withAlpha(static_cast<uint8_t>(0xb2));
        g.setColour(light.interpolatedWith(juce::Colours::black.withAlpha(static_cast<uint8_t>(0xe0)),
                                           clamp01(zoom_bar.hover.button_fade)));
        g.strokePath(zoom_button_icon, juce::PathStrokeType(0.127f * bar_h));
    }

    if (cover > 0.0f)
    {
        const auto dim = juce::Colours::black.withAlpha(clamp01(cover));
        tessmar::gui::fill_all(g, std::span(&dim, 1));
    }
}
