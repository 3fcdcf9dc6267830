// Curve displays (types 9 and 10): the grid with the zoom window's edges and handle (layer 1) and
// the curve with its gradient area (layer 2). A range and an offset control linked to a display
// show a vertical window of its curve.
#include "KALP_FINAL_FX_PANEL.h"
#include "element_kinds.h"
#include "element_props.h"
#include "gui/column_polyline.h"
#include "gui/fonts.h"
#include "panel_draw.h"
#include "panel_titles.h"

#include "KALP_SHAPE_Short.h"

#include <algorithm>
#include <cmath>

namespace paint_layer = tessmar::panel::paint_layer;

namespace
{

// The integer rectangle a display's layers clear: its pixels rounded outwards and two more.
juce::Rectangle<int> display_clear_area(juce::Rectangle<float> px)
{
    // The curve's stroke is centred on its path and reaches half its width beyond the display, so
    // clearing only the display's own pixels would leave traces of the old line.
    return px.getSmallestIntegerContainer().expanded(2);
}

// Lines across a window: `count` + 1 positions from `from` over `length`. A count beyond the
// pixels gives one line per pixel; none for a count of 0 or below.
template <typename Draw>
void grid_lines(int count, float from, float length, Draw draw)
{
    if (count <= 0 || !(length > 0.0f))
        return;
    const int n = static_cast<int>(std::min(static_cast<float>(count), std::max(1.0f, std::floor(length))));
    for (int k = 0; k <= n; ++k)
        draw(from + static_cast<float>(k) * length / static_cast<float>(n));
}

// The limit is in shape units, where a display spans 0 to 1, so ordinary overshoot passes and only
// wildly wrong numbers are refused.
bool segment_drawable(const KALP_SHAPE_SEGMENT_Short& s)
{
    using tessmar::panel::drawable;
    return drawable(s.x0, 1.0e3f) && drawable(s.y0, 1.0e3f) && drawable(s.c1, 1.0e3f) && drawable(s.c2, 1.0e3f) &&
           drawable(s.x1, 1.0e3f) && drawable(s.y1, 1.0e3f);
}

} // namespace

// Finds the band of the display into which grid and curve are scaled. The sources linked to the
// same destination supply range and offset; what has no source keeps the defaults of CurveWindow.
// As a side effect it fills the source cache for destinations 0 and 1.
KALP_FINAL_FX_PANEL::CurveWindow KALP_FINAL_FX_PANEL::curve_window(size_t index, juce::Rectangle<float> px)
{
    CurveWindow w;
    w.top = px.getY();
    w.height = px.getHeight();
    const int32_t d = links.Visual_Link_Target[index];
    if (d < 0)
        return w;
    w.destination = d;
    int32_t range_at = -1, offset_at = -1;
    // Destinations 0 and 1 have remembered sources, used only when both are known; otherwise the
    // link list is searched.
    if (d <= 1 && links.Visual_Range_Source[static_cast<size_t>(d)] >= 0 &&
        links.Visual_Offset_Source[static_cast<size_t>(d)] >= 0)
    {
        range_at = links.Visual_Range_Source[static_cast<size_t>(d)];
        offset_at = links.Visual_Offset_Source[static_cast<size_t>(d)];
    }
    else
    {
        // The first source of each kind wins, and the search stops once both are found.
        for (size_t k = 0; k < links.Visual_Link_Id.size() && (range_at < 0 || offset_at < 0); ++k)
        {
            if (links.Visual_Link_Id[k] != d)
                continue;
            if (links.Visual_Link_Kind[k] == tessmar::panel::link_range && range_at < 0)
                range_at = static_cast<int32_t>(k);
            else if (links.Visual_Link_Kind[k] == tessmar::panel::link_offset && offset_at < 0)
                offset_at = static_cast<int32_t>(k);
        }
        // Only sources that were found are stored, so a missing one is looked for again on the
        // next call.
        if (d <= 1)
        {
            if (range_at >= 0)
                links.Visual_Range_Source[static_cast<size_t>(d)] = range_at;
            if (offset_at >= 0)
                links.Visual_Offset_Source[static_cast<size_t>(d)] = offset_at;
        }
    }
    // The index may come from the cache, so it is checked against the element count before it is
    // used on the value table.
    if (range_at >= 0 && range_at < tessmar::panel::kElements)
        w.r = links.Visual_Link_Values[static_cast<size_t>(range_at)][tessmar::panel::link_range];
    if (offset_at >= 0 && offset_at < tessmar::panel::kElements)
        w.o = links.Visual_Link_Values[static_cast<size_t>(offset_at)][tessmar::panel::link_offset];
    if (!(w.r == w.r) || !(w.o == w.o))
    {
        // An undefined window shows nothing.
        w.r = 0.0f;
        w.o = 0.5f;
    }
    // An offset beyond the range would move the window off the display.
    w.o = std::clamp(w.o, 0.0f, 1.0f);
    // A full range leaves the window on the whole display, whatever the offset says.
    if (w.r >= 1.0f)
        return w;
    w.zoomed = true;
    const float r = std::max(w.r, 0.0f);
    // The same band as Band in gesture_geometry.h, turned from upwards fractions into downwards
    // pixels. For a 200 px display with range 0.25 and offset 0.5 the top is 200 x (1 - 0.25 -
    // 0.375) = 75 and the height 50.
    w.top = px.getY() + px.getHeight() * (1.0f - r - w.o * (1.0f - r));
    // The minimum keeps rounding from pushing the window below the display.
    w.height = std::min(r * px.getHeight(), px.getBottom() - w.top);
    return w;
}

// Draws either the decibel scale or the plain grid inside the window, then the zoom marks and the
// grip on top. The marks need an active display linked to destination 0 or 1.
void KALP_FINAL_FX_PANEL::draw_grid(juce::Graphics& g, size_t index, const FFX_Element& e)
{
    using namespace tessmar::panel;
    const juce::Rectangle<float> px = element_pixels(e);
    const CurveWindow win = curve_window(index, px);
    const float X = px.getX(), Y = px.getY(), Wpx = px.getWidth(), Hpx = px.getHeight();
    const float lw = Wpx * 0.0007f;
    if (label_has(e, ":SHOWDBVISU:"))
    {
        const float hh = win.height / 2.0f;
        const float c = win.top + hh;
        g.setColour(juce::Colours::lightgrey.withAlpha(static_cast<juce::uint8>(0x2B)));
        g.fillRect(juce::Rectangle<float>(X, c - 0.5f, Wpx, 1.0f));
        static const char* const names[] = { "0 dB", "-3 dB", "-6 dB", "-12 dB" };
        const float offsets[] = { hh, 0.75f * hh, 0.5f * hh, 0.25f * hh };
        for (const float off : offsets)
        {
            g.fillRect(juce::Rectangle<float>(X, c - off - 0.5f, Wpx, 1.0f));
            g.fillRect(juce::Rectangle<float>(X, c + off - 0.5f, Wpx, 1.0f));
        }
        g.setColour(juce::Colours::lightgrey.withAlpha(static_cast<juce::uint8>(0x5E)));
        g.setFont(tessmar::gui::font("Tahoma", std::clamp(0.1f * hh, 0.1f, 10000.0f)));
        const float m = 0.02f * hh;
        for (size_t k = 0; k < 4; ++k)
        {
            const float off = offsets[k];
            const juce::String text(names[k]);
            // Each level is written four times, left and right, below its upper line and above its
            // lower one. The text boxes are as large as the window and only shifted, so the
            // justification alone puts the text in its corner.
            g.drawText(text, juce::Rectangle<float>(X + m, c - off + m, Wpx, win.height), juce::Justification::topLeft,
                       false);
            g.drawText(text, juce::Rectangle<float>(X + m, c + off - m - win.height, Wpx, win.height),
                       juce::Justification::bottomLeft, false);
            g.drawText(text, juce::Rectangle<float>(X - m, c - off + m, Wpx, win.height), juce::Justification::topRight,
                       false);
            g.drawText(text, juce::Rectangle<float>(X - m, c + off - m - win.height, Wpx, win.height),
                       juce::Justification::bottomRight, false);
        }
    }
    else if (win.r > 0.0f)
    {
        g.setColour(juce::Colours::white.withAlpha(static_cast<juce::uint8>(0x40)));
        // The grid spans the window and not the display, so it shrinks and moves together with the
        // curve.
        grid_lines(e.grid_x, X, Wpx,
                   [&](float x) { g.fillRect(juce::Rectangle<float>(x - lw / 2.0f, win.top, lw, win.height)); });
        grid_lines(e.grid_y, win.top, win.height,
                   [&](float y) { g.fillRect(juce::Rectangle<float>(X, y - lw / 2.0f, Wpx, lw)); });
    }

    // Zoom marks of a display linked to destination 0 or 1.
    const int d = win.destination;
    if (!masters.FFX_Active[index] || (d != 0 && d != 1))
        return;
    // Fades stay within 0..1; a damaged one must not make a handle of astronomic size.
    const auto fade = [](float f) { return f > 0.0f ? std::min(f, 1.0f) : 0.0f; };
    const float A = fade(fades.Visual_Handle_Hover_Fade[d][tessmar::panel::kHandleTop]);
    const float B = fade(fades.Visual_Handle_Hover_Fade[d][tessmar::panel::kHandleBottom]);
    // An unzoomed display shows its marks, the grip included, only while the top or bottom handle
    // is fading.
    if (!win.zoomed && !(A > 0.0f) && !(B > 0.0f))
        return;
    const float bottom = win.top + win.height;
    const auto hline = [&](float y, float from, float length, float width)
    { g.fillRect(juce::Rectangle<float>(from, y - width / 2.0f, length, width)); };
    g.setColour(juce::Colours::white);
    // At offset 1 the window's top is the display's own top edge, so no line is needed there; the
    // same holds for the bottom at offset 0.
    if (win.zoomed && win.o < 1.0f)
        hline(win.top, X, Wpx, (lw * 2.8f + A) / 2.0f);
    if (win.zoomed && win.o > 0.0f)
        hline(bottom, X, Wpx, (lw * 2.8f + B) / 2.0f);
    for (const auto& [amount, y] : { std::pair { A, win.top }, std::pair { B, bottom } })
    {
        if (!(amount > 0.0f))
            continue;
        g.setColour(with_alpha(juce::Colours::white, std::min(1.0f, amount / 2.0f)));
        // A hovered edge splits into two short lines that move apart as the fade grows. At full
        // fade on a 300 x 200 display they run from 99 to 201 px across and lie 4 px above and
        // below the edge.
        const float gap = Hpx * 0.04f * amount;
        const float from = X + 0.33f * Wpx * amount;
        const float length = std::max(0.0f, Wpx - 2.0f * 0.33f * Wpx * amount);
        // The half of the pair that would leave the display is dropped, as happens when the window
        // touches its top or bottom.
        if (y - gap / 2.0f > Y)
            hline(y - gap / 2.0f, from, length, lw * 1.8f + amount);
        if (y + gap / 2.0f < Y + Hpx)
            hline(y + gap / 2.0f, from, length, lw * 1.8f + amount);
    }

    // The handle, in the display's right strip.
    const juce::Rectangle<float> strip(X + 0.882f * Wpx, Y, 0.118f * Wpx, Hpx);
    const float a = fade(fades.Visual_Handle_Hover_Fade[d][tessmar::panel::kHandleGrip]);
    const float p = fade(fades.Visual_Handle_Active_Fade[d][tessmar::panel::kHandleGrip]);
    // Size and centre repeat the grip computed by band_handles in gesture_geometry.h (0.118, 0.32
    // and 1.45). Changing one side alone would separate the drawn grip from the area that reacts
    // to the pointer.
    const float dr = 0.32f * strip.getWidth();
    const juce::Point<float> centre(strip.getRight() - 1.45f * dr, win.top + win.height / 2.0f);
    const float t = a * dr * 0.13f;
    // Hovering grows the circle by up to 26 %: 20 px become 25.2 px.
    const float dg = dr + 2.0f * t;
    const auto grown = juce::Rectangle<float>(dg, dg).withCentre(centre);
    // The clip keeps the enlarged grip and its icon inside the strip. The saved state restores the
    // old clip on return, which the next display drawn with the same context depends on.
    const juce::Graphics::ScopedSaveState keep(g);
    g.reduceClipRegion(strip.getSmallestIntegerContainer());
    const float stroke = std::max(1.0f, (a + 2.0f) * dr * 0.043f);
    g.setColour(juce::Colours::white);
    g.drawEllipse(grown, stroke);
    if (a < 1.0f)
    {
        // Without hover the line joins the circle to the strip's right edge; its start moves right
        // with the fade until no length is left.
        const float from = (1.0f - a) * grown.getRight() + a * strip.getRight();
        hline(centre.y, from, strip.getRight() - from, stroke);
    }
    // The root makes the filling appear early: an active fade of 0.25 already gives half alpha.
    g.setColour(with_alpha(juce::Colours::white, std::sqrt(std::max(0.0f, p))));
    // The inner disc grows from about 0.27 to 0.53 of the circle's diameter while the active fade
    // runs from 0 to 1.
    g.fillEllipse(grown.reduced(std::min(1000.0f, std::max(0.0f, (2.8f - p) * dg * 0.13f))));
    if (!stage.Zoom_Icon.isEmpty())
    {
        const float s = (p * 0.17f + 0.5f) * dg;
        const auto box = grown.withY(grown.getY() - s).withHeight(dg + 2.0f * s);
        const float scale = a / 2.0f + 0.44f;
        // The icon is fitted into a box taller than the circle, then scaled about the grip's
        // centre from 0.44 at rest to 0.94 under full hover.
        const auto fit = stage.Zoom_Icon.getTransformToScaleToFit(box, true).followedBy(
            juce::AffineTransform::scale(scale, scale, centre.x, centre.y));
        g.setColour(with_alpha(juce::Colours::white, std::min(1.0f, a / 2.0f + p / 2.0f)));
        g.fillPath(stage.Zoom_Icon, fit);
        // The same path is drawn again, turned by half a turn around the centre, so the two
        // together are point-symmetric.
        g.fillPath(stage.Zoom_Icon,
                   fit.followedBy(juce::AffineTransform::rotation(juce::MathConstants<float>::pi, centre.x, centre.y)));
    }
}

// Fills the area below the curve first, wide segments one by one and narrow ones together at the
// end, while the outline is collected in a path. The outline is stroked afterwards so that it lies
// over the fill.
void KALP_FINAL_FX_PANEL::draw_curve(juce::Graphics& g, size_t index, FFX_Element& e)
{
    using namespace tessmar::panel;
    const juce::Rectangle<float> px = element_pixels(e);
    marks.Display_Covered[index] = !masters.FFX_Active[index];
    if (!masters.FFX_Active[index])
    {
        // An inactive display gets a dark veil of about 73 % instead of its curve.
        g.setColour(juce::Colours::black.withAlpha(static_cast<juce::uint8>(0xBA)));
        g.fillRect(px);
        return;
    }
    const CurveWindow win = curve_window(index, px);
    const KALP_SHAPE_Short* shape = model.FFX_Short_Shape[index];
    if (!(win.r > 0.0f) || shape == nullptr)
        return;
    // The curve is laid out on whole pixel columns: a display from 10.3 to 210.8 gives 11 to 210,
    // so n is 199.
    const float XL = std::ceil(px.getX());
    const float XR = std::floor(px.getRight());
    const float n = XR - XL;
    if (!(n >= 8.0f))
        return;
    // Position 1 lands n + 1 pixels from XL, one past XR, so the last column is covered too.
    const auto pxx = [&](float x) { return x * (n + 1.0f) + XL; };
    const auto pyy = [&](float y) { return win.top + win.height * (1.0f - y); };
    // Area edges are rounded to whole pixels. Neighbouring pieces then share an exact edge, where
    // antialiased fractions would show a seam.
    const auto qx = [&](float x) { return std::floor(pxx(x) + 0.5f); };
    const float bottom = win.top + win.height;

    const bool response = element_tag(e, prop::is_respons, ":ISRESPONS:");
    const juce::Colour area = element_colour(e, 3);
    // This fill stays in force for the fillPath calls below, so no other colour may be set on the
    // context before the last area is filled. The gradient spans the window and moves with it.
    g.setGradientFill(juce::ColourGradient(area.withAlpha(static_cast<juce::uint8>(0xC6)), px.getX(), win.top,
                                           area.withAlpha(static_cast<juce::uint8>(0x5E)), px.getX(), bottom, false));
    juce::Path line;
    float peak = 0.0f;
    bool have_previous = false;
    float previous_qx = 0.0f, previous_y = 0.0f;
    const KALP_SHAPE_SEGMENT_Short* last = nullptr;
    // Segments narrower than two pixels are reduced to a few points per pixel column, the line and
    // the area under it alike, so a shape of thousands of segments draws about as fast as a simple one.
    juce::Path dense_line, dense_area;
    tessmar::gui::ColumnPolyline dense(dense_line), dense_top(dense_area);
    bool in_run = false;
    juce::Point<float> run_end;
    // Closes the area of a run of narrow segments: the last top point is flushed into the path
    // before the outline drops to the floor directly, which keeps the points in order.
    const auto end_run = [&]
    {
        if (!in_run)
            return;
        dense_top.line_to(run_end);
        dense_top.flush();
        dense_area.lineTo(run_end.x, bottom);
        dense_area.closeSubPath();
        in_run = false;
    };
    for (const auto& s : shape->segments)
    {
        if (!segment_drawable(s))
            continue;
        last = &s;
        if (response)
            peak = std::max(peak, s.y0);
        // A segment without extent draws nothing, but it is skipped only after its height has
        // counted towards the peak.
        if (s.x0 == s.x1 && s.y0 == s.y1)
            continue;
        // The bend values are fractions of the segment's width and height: from 0.2 to 0.6 with a
        // bend of 0.5 the control point lies at 0.4. The vertical difference keeps its sign, so
        // falling segments work as well.
        const float cx = s.x0 + std::abs(s.x1 - s.x0) * s.c1;
        const float cy = s.y0 + (s.y1 - s.y0) * s.c2;
        float end_y = pyy(s.y1);
        if (s.x1 - s.x0 == s.y1 - s.y0)
            end_y += 0.0001f;
        if (std::abs(pxx(s.x1) - pxx(s.x0)) < 2.0f)
        {
            const juce::Point<float> a(pxx(s.x0), pyy(s.y0)), c(pxx(cx), pyy(cy)), b(pxx(s.x1), end_y);
            if (!in_run)
            {
                // A run starts on the floor and rises to its first point, so that closing it gives
                // an area and not just a line.
                const juce::Point<float> floor_start(qx(s.x0), bottom);
                dense_area.startNewSubPath(floor_start);
                dense_top.continue_from(floor_start);
                dense_top.line_to({ qx(s.x0), a.y });
                in_run = true;
            }
            // The outline starts afresh at each segment, while the area simply continues; a jump
            // between two segments is therefore not joined by a slanted line.
            dense.move_to(a);
            dense_top.line_to(a);
            // The curve at a quarter, half and three quarters of the way (both control points are c).
            for (const float t : { 0.25f, 0.5f, 0.75f })
            {
                const float r = 1.0f - t;
                // A cubic Bezier whose two control points coincide: 3r²t + 3rt² becomes 3rt
                // because r + t is 1. Halfway the weights are 0.125, 0.75 and 0.125.
                const auto p = a * (r * r * r) + c * (3.0f * r * t) + b * (t * t * t);
                dense.line_to(p);
                dense_top.line_to(p);
            }
            dense.line_to(b);
            dense_top.line_to(b);
            run_end = { qx(s.x1), b.y };
        }
        else
        {
            // A wide segment fills its own area, so the open run has to be closed before it;
            // otherwise the next narrow segment would stretch that run across it.
            end_run();
            line.startNewSubPath(pxx(s.x0), pyy(s.y0));
            line.cubicTo(pxx(cx), pyy(cy), pxx(cx), pyy(cy), pxx(s.x1), end_y);
            juce::Path piece;
            piece.startNewSubPath(qx(s.x0), pyy(s.y0));
            // The same curve as the outline, but with rounded ends, so that it can be closed down
            // to the floor along whole pixel columns.
            piece.cubicTo(pxx(cx), pyy(cy), pxx(cx), pyy(cy), qx(s.x1), end_y);
            piece.lineTo(qx(s.x1), bottom);
            piece.lineTo(qx(s.x0), bottom);
            piece.closeSubPath();
            g.fillPath(piece);
        }
        // A step: the previous segment ends where this one starts, at another height.
        if (have_previous && previous_qx == qx(s.x0) && previous_qx >= 0.0f && previous_y != pyy(s.y0))
        {
            // The vertical line of a jump. Segments that do not meet in the same pixel column are
            // left unconnected.
            line.startNewSubPath(previous_qx, previous_y);
            line.lineTo(previous_qx, pyy(s.y0));
        }
        have_previous = true;
        previous_qx = qx(s.x1);
        previous_y = end_y;
    }
    // Both collectors have to be emptied before their paths are used, or the tail of the last run
    // would be missing from area and outline.
    end_run();
    dense.flush();
    if (!dense_area.isEmpty())
        g.fillPath(dense_area);
    line.addPath(dense_line);
    // The loop looked at starting heights only, so the end of the last segment is added here.
    if (response && last != nullptr)
        peak = std::max(peak, last->y1);
    g.setColour(element_colour(e, 4));
    // The width stays at 1.7 px up to a display of about 867 px and then grows in proportion, to
    // 3.9 px at 2000.
    g.strokePath(line, juce::PathStrokeType(std::max(1.7f, px.getWidth() * 0.0007f * 2.8f)));
    if (response && peak < 0.05f)
    {
        // A response curve that stays near zero is tinted red, more strongly the lower its peak:
        // 0.02 gives an alpha of 0.6. Without a usable segment the peak is 0 and the tint is full.
        g.setColour(with_alpha(juce::Colours::red, (0.05f - peak) / 0.05f));
        g.fillRect(juce::Rectangle<float>(px.getX(), win.top, px.getWidth(), win.height));
    }
}

// Redraws one of the two layers for the displays that are marked, or for all when asked. The grid
// pass has to come before the curve pass, because the curve pass clears the mark that both of them
// test.
void KALP_FINAL_FX_PANEL::draw_curve_layer(juce::Graphics& g, size_t layer, bool all_curves)
{
    const size_t n = element_count();
    juce::Image& image = stage.Layer_Image[layer];
    for (size_t i = 0; i < n; ++i)
    {
        FFX_Element* e = (*model.FFX_List)[i];
        if (e == nullptr || e->sg_flag == 0 || !tessmar::panel::is_curve_display(e->type) ||
            !(marks.FFX_Dirty[i] || all_curves))
            continue;
        // The engine counts a decibel display as one without a curve: it still has its grid.
        if (FFX_PROPS_NOCURVEDRAW(e) &&
            (layer == paint_layer::curves || !tessmar::panel::label_has(*e, ":SHOWDBVISU:")))
            continue;
        if (layer == paint_layer::curves && !FFX_PROPS_ALLOW_EDIT(e))
            continue;
        const auto area = display_clear_area(element_pixels(*e)).getIntersection(image.getBounds());
        // Clearing comes first because the curve's fill is translucent and would grow denser with
        // each redraw over the old one.
        tessmar::panel::clear_area(image, area);
        stage.Layer_Content[layer].add(area);
        if (layer == paint_layer::grids)
            draw_grid(g, i, *e);
        else
        {
            marks.FFX_Dirty[i] = false;
            draw_curve(g, i, *e);
        }
    }
}
