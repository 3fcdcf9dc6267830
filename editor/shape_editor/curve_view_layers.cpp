// The curve view's cached layers: one painter per layer (grid, block frame, block, rubber band, the
// area under the curve, the line, points, handles and the highlight rings), each drawn white into
// its own mask only when marked, and the composite that blends the masks in their colours.
#include "KALP_SG_EDITOR_CURVE_VIEW.h"

#include "SG.h"
#include "SG_Process_Context.h"
#include "SG_Sync.h"
#include "gui/column_polyline.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
using Layers = tessmar::editor::CurveLayerCache;

// How far (pixels) a stroke through crowded points may pass from a point it leaves out.
constexpr float dense_tolerance = 0.25f;

// Fills the one-pixel column x of a mask from top to bottom (pixel units) with the coverage a white
// rectangle fill gives it: ends rounded to 1/256 pixel, partial end pixels blended, the rows between
// set; clipped to the mask. Written directly, it spares the rectangle fill's call per row.
void fill_column(const juce::Image::BitmapData& mask, int x, float top_y, float bottom_y)
{
    if (x < 0 || x >= mask.width)
        return;
    int top = juce::roundToInt(256.0f * top_y);
    int bottom = juce::roundToInt(256.0f * bottom_y);
    int top_alpha = 0, bottom_alpha = 0, total_top = 0, total_bottom = 0;
    if ((top >> 8) == (bottom >> 8))
    {
        top_alpha = bottom - top;
        total_top = top >> 8;
        total_bottom = bottom = top = total_top + 1;
    }
    else
    {
        total_top = top >> 8;
        if ((top & 255) == 0)
        {
            top = total_top;
        }
        else
        {
            top_alpha = 255 - (top & 255);
            top = total_top + 1;
        }
        bottom_alpha = bottom & 255;
        bottom >>= 8;
        total_bottom = bottom + (bottom_alpha != 0 ? 1 : 0);
    }
    if (total_bottom <= 0 || total_top >= mask.height)
        return;
    const auto blend = [&](int y, int level)
    {
        auto& a = *(mask.getLinePointer(y) + x * mask.pixelStride);
        a = static_cast<juce::uint8>(((a * (0x100 - level)) >> 8) + level);
    };
    if (top_alpha != 0 && total_top >= 0)
        blend(total_top, top_alpha);
    for (int y = std::max(0, top); y < std::min(bottom, mask.height); ++y)
        *(mask.getLinePointer(y) + x * mask.pixelStride) = 255;
    if (bottom_alpha != 0 && bottom < mask.height)
        blend(bottom, bottom_alpha);
}

// The point dots of a shape, mapped by `at`, split into those far enough apart to be drawn one by
// one (the starts of the `apart` path's segments) and the runs of dots far closer together than
// their size `d` (the `runs` path), kept to a few points per pixel column and to the bends of their
// straight stretches. Returns the first segment, for the linked start's extra dot.
template <typename At>
const KALP_SHAPE_SEGMENT* collect_dots(const KALP_SHAPE& shape, float d, At at, juce::Path& runs, juce::Path& apart)
{
    const KALP_SHAPE_SEGMENT* first = nullptr;
    const KALP_SHAPE_SEGMENT* final = nullptr;
    tessmar::gui::ColumnPolyline band(runs, dense_tolerance), lone(apart);
    const float close = d / 4.0f;
    juce::Point<float> previous;
    bool have_previous = false, in_run = false;
    const auto take = [&](juce::Point<float> p)
    {
        const bool near = have_previous && p.getDistanceFrom(previous) < close;
        if (near)
        {
            if (!in_run)
                band.move_to(previous);
            band.line_to(p);
        }
        else if (have_previous && !in_run)
            lone.line_to(previous);
        in_run = near;
        previous = p;
        have_previous = true;
    };
    for (const auto& s : shape.segments)
    {
        if (s == nullptr)
            continue;
        if (first == nullptr)
            first = s.get();
        final = s.get();
        take(at(s->x1, s->y1));
    }
    if (final != nullptr)
        take(at(final->x2, final->y2));
    if (have_previous && !in_run)
        lone.line_to(previous);
    return first;
}
// Blends a mask into an opaque RGB image in the colour its row gives. Empty stretches of the mask are
// passed eight bytes at a time, and the last blend is reused along uniform stretches.
template <typename ColourOfRow>
void blend_mask(const juce::Image::BitmapData& out, const juce::Image::BitmapData& mask, int w, int h,
                ColourOfRow colour_of_row)
{
    for (int y = 0; y < h; ++y)
    {
        const juce::uint8* a = mask.getLinePointer(y);
        auto* row = reinterpret_cast<juce::PixelRGB*>(out.getLinePointer(y));
        juce::PixelARGB c;
        bool coloured = false;
        juce::uint32 memo_mask = 0, memo_in = 0;
        juce::PixelRGB memo_out;
        for (int x = 0; x < w;)
        {
            int end = w;
            if (x + 8 <= w)
            {
                uint64_t eight;
                std::memcpy(&eight, a + x, sizeof eight);
                if (eight == 0)
                {
                    x += 8;
                    continue;
                }
                end = x + 8;
            }
            for (; x < end; ++x)
            {
                const juce::uint32 m = a[x];
                if (m == 0)
                    continue;
                if (!coloured)
                {
                    c = colour_of_row(y);
                    coloured = true;
                }
                auto& p = row[x];
                if (m == memo_mask && p.getNativeARGB() == memo_in)
                {
                    p = memo_out;
                    continue;
                }
                memo_mask = m;
                memo_in = p.getNativeARGB();
                p.blend(c, m + (m >> 7));
                memo_out = p;
            }
        }
    }
}
} // namespace

// ---- geometry -------------------------------------------------------------------------------------

float KALP_SG_EDITOR_CURVE_VIEW::LayerGeometry::held(float x) const noexcept
{
    return std::clamp(x, 0.0f, W);
}

bool KALP_SG_EDITOR_CURVE_VIEW::LayerGeometry::beyond_view(const KALP_SHAPE_SEGMENT& s) const noexcept
{
    return point_x(s.x2) < -margin || point_x(s.x1) > W + margin;
}

KALP_SG_EDITOR_CURVE_VIEW::LayerGeometry KALP_SG_EDITOR_CURVE_VIEW::layer_geometry() const noexcept
{
    LayerGeometry l {};
    l.W = static_cast<float>(getWidth());
    l.u = 0.0007f * zoom.draw_w();
    l.top = zoom.draw_y0();
    l.bottom = zoom.draw_y0() + zoom.draw_h();
    l.h = zoom.draw_h();
    l.p0 = std::floor(zoom.draw_x0());
    l.p_span = std::floor(zoom.draw_x0() + zoom.draw_w()) - l.p0;
    l.current_start = zoom.current()[0];
    l.inv_span = zoom.inv_span();
    l.margin = 0.05f * zoom.draw_h() + 8.0f;
    l.wide_enough = l.p_span > 7.0f;
    l.points_shown = multi_shape_edit == 0 || snap_to_grid;
    l.template_pencil = tools.template_pencil();
    return l;
}

void KALP_SG_EDITOR_CURVE_VIEW::draw_layer(int layer, juce::Graphics& g, const KALP_SHAPE& shape)
{
    const auto l = layer_geometry();
    switch (layer)
    {
        case Layers::grid:
            paint_bar_shading(g, l);
            paint_grid_lines(g, l);
            break;
        case Layers::frame:
            paint_block_frame(g, l);
            break;
        case Layers::block:
            paint_block_area(g, l);
            break;
        case Layers::rubber_band:
            paint_rubber_band(g, l);
            break;
        case Layers::area:
            paint_curve_area(l, shape);
            break;
        case Layers::line:
            paint_curve_line(g, l, shape);
            break;
        case Layers::points:
            paint_points(g, l, shape);
            break;
        case Layers::handles:
            paint_handles(g, l, shape);
            break;
        case Layers::highlights:
            paint_highlights(g, l, shape);
            break;
        default:
            break;
    }
}

// ---- grid and block -------------------------------------------------------------------------------

// Bars shaded from the generator's rate input.
void KALP_SG_EDITOR_CURVE_VIEW::paint_bar_shading(juce::Graphics& g, const LayerGeometry& l) const
{
    // A vertical band of the drawing height between two pixel xs, held within the view.
    const auto fill_band = [&](float a, float b)
    {
        a = l.held(a);
        b = l.held(b);
        if (b > a)
            g.fillRect(juce::Rectangle<float>(a, l.top, b - a, l.h));
    };
    const float r = sg != nullptr && sg->data != nullptr ? sg->data->SGC_GUI_CURRENT_IN[SGC_RATE] : 1.0f;
    // A rate of 1 (index 24) or NaN shades nothing.
    const int j = std::isnan(r) ? -1 : sg_sync::bar_index_of(r);
    g.setColour(juce::Colours::white.withAlpha(static_cast<juce::uint8>(0x3b)));
    if (j == 0)
    {
        fill_band(zoom_x(0.0f), zoom_x(0.25f));
        fill_band(zoom_x(0.5f), zoom_x(0.75f));
    }
    else if (j == 1)
    {
        fill_band(zoom_x(0.0f), zoom_x(1.0f / 3.0f));
        fill_band(zoom_x(2.0f / 3.0f), zoom_x(1.0f));
    }
    else if (j == 3)
    {
        fill_band(zoom_x(0.0f), zoom_x(0.5f));
    }
}

// The X grid with its quarters stronger, and the Y grid (only its ends while a pencil draws freely).
void KALP_SG_EDITOR_CURVE_VIEW::paint_grid_lines(juce::Graphics& g, const LayerGeometry& l) const
{
    g.setColour(juce::Colours::white);
    const float u = l.u;
    const int n = grid_x_count();
    const bool quarters = n >= 12 && n % 4 == 0;
    for (int k = 0; k <= n; ++k)
    {
        const float x = static_cast<float>(k) / static_cast<float>(n);
        const bool strong =
            quarters && (std::abs(x - 0.25f) < 0.01f || std::abs(x - 0.5f) < 0.01f || std::abs(x - 0.75f) < 0.01f);
        const float lw = strong ? 3.7f * u : u;
        const float px = zoom_x(x);
        if (px + lw < 0.0f || px - lw > l.W)
            continue;
        g.fillRect(juce::Rectangle<float>(px - lw / 2.0f, l.top, lw, l.h));
    }
    const int m = grid_y_count();
    const bool ends_only = !snap_to_grid && tools.pencil();
    const float left = l.held(zoom_x(0.0f));
    const float right = l.held(zoom_x(1.0f));
    for (int k = 0; k <= m; ++k)
    {
        if (ends_only && k != 0 && k != m)
            continue;
        const float y = l.top + static_cast<float>(k) * l.h / static_cast<float>(m);
        if (right > left)
            g.fillRect(juce::Rectangle<float>(left, y - u / 2.0f, right - left, u));
    }
}

void KALP_SG_EDITOR_CURVE_VIEW::paint_block_frame(juce::Graphics& g, const LayerGeometry& l) const
{
    if (!tools.block_mode())
        return;
    const float u = l.u;
    const float a = std::min(zoom_x(0.0f), l.W + 3.0f) - 3.0f * u;
    const float b = std::min(zoom_x(1.0f), l.W + 3.0f) + 3.0f * u;
    g.drawRect(juce::Rectangle<float>(a, l.top - 3.0f * u, b - a, l.h + 6.0f * u), 6.0f * u);
}

// The range a block move or copy started from, and the block with its outline.
void KALP_SG_EDITOR_CURVE_VIEW::paint_block_area(juce::Graphics& g, const LayerGeometry& l) const
{
    const auto& f = overlay.fades();
    const auto& op = block.operation_range();
    if (op[0] != op[1] && f.pending > 0.0f)
    {
        const float a = std::clamp(zoom_x(std::min(op[0], op[1])), zoom.draw_x0(), zoom.draw_x1());
        const float b = std::clamp(zoom_x(std::max(op[0], op[1])), zoom.draw_x0(), zoom.draw_x1());
        g.setColour(juce::Colours::white.withAlpha(static_cast<juce::uint8>(0x33)));
        if (b > a)
            g.fillRect(juce::Rectangle<float>(a, l.top, b - a, l.h));
    }
    const auto& r = block.range();
    if (tools.block_mode() && r[0] != r[1])
    {
        const float a = zoom_x(std::min(r[0], r[1]));
        const float b = zoom_x(std::max(r[0], r[1]));
        const juce::Rectangle<float> area(a, l.top, b - a, l.h);
        g.setColour(juce::Colours::white.withAlpha(0.22f * f.block_tint * (1.0f - f.selection_shown)));
        g.fillRect(area);
        const float hf = f.selected_point_hover;
        g.setColour(juce::Colours::white.withAlpha(0.5f * hf + 0.9f * (1.0f - hf)));
        g.drawRect(area, 3.7f * l.u);
    }
}

void KALP_SG_EDITOR_CURVE_VIEW::paint_rubber_band(juce::Graphics& g, const LayerGeometry& l) const
{
    const auto& f = overlay.fades();
    if (f.rubber_band * f.selection_shown <= 0.0f)
        return;
    const auto m = inset_mapping();
    const auto map_x = [&](float x) { return l.W * (m.ax + m.bx * (x - l.current_start) * l.inv_span); };
    const auto& r = selection.rubber_band_area();
    const float x1 = map_x(r.getX()), x2 = map_x(r.getRight());
    const float y1 = m.y(r.getY()), y2 = m.y(r.getBottom());
    g.setColour(juce::Colours::white.withAlpha(static_cast<juce::uint8>(0x38)));
    g.fillRect(juce::Rectangle<float>::leftTopRightBottom(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2),
                                                          std::max(y1, y2)));
}

// ---- the curve ------------------------------------------------------------------------------------

// The area under the curve, written into its mask column by column.
void KALP_SG_EDITOR_CURVE_VIEW::paint_curve_area(const LayerGeometry& l, const KALP_SHAPE& shape)
{
    const juce::Image::BitmapData area(layer_cache.layer_image(Layers::area), juce::Image::BitmapData::readWrite);
    const auto x_start = static_cast<int64_t>(zoom_x(0.0f));
    const int64_t n = static_cast<int64_t>(zoom_x(1.0f)) - x_start;
    if (n <= 7)
        return;
    // Only the columns inside the view are evaluated, however deep the zoom.
    const int64_t first = std::max<int64_t>(0, -x_start);
    const int64_t last = std::min<int64_t>(n + 1, static_cast<int64_t>(getWidth()) - 1 - x_start);
    // The columns go left to right, so the segment under each is found by walking on from the
    // previous one: segments passed lie wholly left of x and cannot hold it. Anything else (a gap,
    // the ends) takes the shape's own lookup.
    const auto& segments = shape.segments;
    size_t under = 0;
    const auto value_at = [&](float x)
    {
        if (x > 0.0f && x < 1.0f && curves != nullptr)
        {
            while (under < segments.size() && (segments[under] == nullptr || segments[under]->x2 <= x))
                ++under;
            if (under < segments.size())
            {
                const auto& s = *segments[under];
                if (s.x1 <= x && x < s.x2)
                    return curves->get_Y_01_from_X_01_DATA(x, s.x1, s.x2, s.y1, s.y2, s.c1, s.c2, s.x2 - s.x1,
                                                           s.y2 - s.y1);
            }
        }
        return shape.get_value_at_X_Position(x, curves);
    };
    for (int64_t i = first; i <= last; ++i)
    {
        float x = static_cast<float>(static_cast<double>(i) / static_cast<double>(n + 1));
        x = std::clamp(x, -0.001f, 1.001f);
        if (x < 0.0f || x > 1.0f)
            continue;
        const float y = value_y(value_at(x));
        if (y < l.bottom && std::isfinite(y))
            fill_column(area, static_cast<int>(x_start + i), y, y + (l.bottom - y));
    }
}

void KALP_SG_EDITOR_CURVE_VIEW::paint_curve_line(juce::Graphics& g, const LayerGeometry& l,
                                                 const KALP_SHAPE& shape) const
{
    if (!l.wide_enough)
        return;
    juce::Path path;
    {
        // Segments narrower than two pixels are reduced to a few points per pixel column, so a shape
        // of thousands of segments strokes about as fast as a simple one.
        tessmar::gui::ColumnPolyline line(path);
        for (const auto& s : shape.segments)
        {
            if (s == nullptr || (s->dx == 0.0f && s->dy == 0.0f) || l.beyond_view(*s))
                continue;
            const juce::Point<float> a(l.point_x(s->x1), value_y(s->y1));
            const juce::Point<float> c(l.point_x(s->x1 + s->c1 * s->dx), value_y(s->y1 + s->c2 * s->dy));
            const juce::Point<float> b(l.point_x(s->x2), value_y(s->y2));
            line.move_to(a);
            if (std::abs(b.x - a.x) >= 2.0f)
                line.cubic_to(c, c, b);
            else
            {
                // The curve at a quarter, half and three quarters of the way (both control points
                // are c).
                for (const float t : { 0.25f, 0.5f, 0.75f })
                {
                    const float r = 1.0f - t;
                    line.line_to(a * (r * r * r) + c * (3.0f * r * t) + b * (t * t * t));
                }
                line.line_to(b);
            }
        }
    }
    g.strokePath(path, juce::PathStrokeType(std::max(1.7f, 2.8f * l.u), juce::PathStrokeType::mitered,
                                            juce::PathStrokeType::butt));
}

// Dots far closer together than their size merge into a band: the line through their centres
// stroked as wide as a dot with round ends, one stroke for the run. Where the other dots crowd into
// one pixel column, those of its first, highest, lowest and last point cover the rest. So thousands
// of points cost what the width costs.
void KALP_SG_EDITOR_CURVE_VIEW::paint_points(juce::Graphics& g, const LayerGeometry& l, const KALP_SHAPE& shape) const
{
    if (!l.wide_enough || !l.points_shown)
        return;
    const float d = 0.0217f * zoom.draw_h();
    const auto dot = [&](float x, float y)
    {
        if (x > -d && x < l.W + d)
            g.fillEllipse(x - d / 2.0f, y - d / 2.0f, d, d);
    };
    juce::Path runs, apart;
    const auto* first = collect_dots(
        shape, d, [&](float x, float v) { return juce::Point<float>(l.point_x(x), value_y(v)); }, runs, apart);
    for (juce::Path::Iterator it(apart); it.next();)
        dot(it.x1, it.y1);
    if (!runs.isEmpty())
        g.strokePath(runs, juce::PathStrokeType(d, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    if (first != nullptr && shape.linked && zoom.current() == tessmar::editor::CurveZoomWindow::whole)
        dot(l.point_x(first->x1) - d, value_y(first->y1));
}

// The handles: with the decay or attack pencil larger, filled and ringed; on the edited shape ringed
// with their lines to the segment's ends; on the engine's blend ringed alone.
void KALP_SG_EDITOR_CURVE_VIEW::paint_handles(juce::Graphics& g, const LayerGeometry& l, const KALP_SHAPE& shape) const
{
    if (!l.wide_enough || !l.points_shown)
        return;
    const float u = l.u;
    const float k = zoom.on() ? 1.0f / (zoom.target()[1] - zoom.target()[0]) : 1.0f;
    const float L = l.template_pencil ? 0.064f : 0.046f;
    const float S = l.template_pencil ? 0.046f : 0.017f;
    const bool edited = multi_shape_edit == 0;
    for (const auto& s : shape.segments)
    {
        if (s == nullptr || (s->dx == 0.0f && s->dy == 0.0f) || !(k * s->handle_weight > 0.5f) || l.beyond_view(*s))
            continue;
        const juce::Point<float> c(l.point_x(s->x1 + s->c1 * s->dx), value_y(s->y1 + s->c2 * s->dy));
        const float f = s->selection_highlight_handle;
        const float d = l.template_pencil || edited ? zoom.draw_h() * (L * f + S * (1.0f - f)) : S * zoom.draw_h();
        const auto circle = juce::Rectangle<float>(d, d).withCentre(c);
        if (l.template_pencil)
        {
            g.setOpacity(0.28f);
            g.fillEllipse(circle);
            g.setOpacity(1.0f);
            g.drawEllipse(circle, 2.5f * u);
        }
        else if (edited)
        {
            g.drawEllipse(circle, 2.5f * u);
            g.drawLine({ c, { l.point_x(s->x1), value_y(s->y1) } }, 0.41f);
            g.drawLine({ c, { l.point_x(s->x2), value_y(s->y2) } }, 0.41f);
        }
        else
        {
            g.drawEllipse(circle, 2.5f * u);
        }
    }
}

// Rings around the selected and hovered points, growing with their highlight.
void KALP_SG_EDITOR_CURVE_VIEW::paint_highlights(juce::Graphics& g, const LayerGeometry& l,
                                                 const KALP_SHAPE& shape) const
{
    if (!l.wide_enough || !l.points_shown)
        return;
    const float hf = overlay.fades().selected_point_hover;
    const float d = zoom.draw_h() * (0.048f * hf + 0.034f * (1.0f - hf));
    const auto ring = [&](float x, float y, float f)
    {
        const float size = f >= 1.0f ? d : d * (0.4f + 0.6f * f);
        if (x < -d || x > l.W + d)
            return;
        g.drawEllipse(juce::Rectangle<float>(size, size).withCentre({ x, y }), 3.4f * l.u);
    };
    const auto& segments = shape.segments;
    const int count = static_cast<int>(segments.size());
    for (int i = 0; i < count; ++i)
    {
        const auto* s = segments[static_cast<size_t>(i)].get();
        if (s == nullptr)
            continue;
        const bool start =
            s->selection_highlight_start > 0.0f || tessmar::editor::CurveSelection::hovered(selection.hover_start(), i);
        const bool end = i == count - 1 && (s->selection_highlight_end > 0.0f ||
                                            tessmar::editor::CurveSelection::hovered(selection.hover_end(), i));
        if (start)
            ring(l.point_x(s->x1), value_y(s->y1), s->selection_highlight_start);
        if (end)
            ring(l.point_x(s->x2), value_y(s->y2), s->selection_highlight_end);
    }
}

// ---- the composite --------------------------------------------------------------------------------

// The masks are blended by hand (blend_mask): JUCE's masked image fill turns each full-size mask into
// an edge table first, which made a composite of nine layers cost several milliseconds. The grid and
// the block frame change far less often than the curve, so the ground with those two is kept and
// each composite starts from a copy of it.
void KALP_SG_EDITOR_CURVE_VIEW::build_composite()
{
    auto& composite = layer_cache.rebuild_composite();
    const int w = composite.getWidth();
    const int h = composite.getHeight();
    const auto blend = [&](const juce::Image::BitmapData& out, int i, auto colour_of_row)
    {
        const juce::Image::BitmapData mask(layer_cache.layer(static_cast<size_t>(i)),
                                           juce::Image::BitmapData::readOnly);
        blend_mask(out, mask, w, h, colour_of_row);
    };
    const auto plain = [](juce::Colour c) { return [p = c.getPixelARGB()](int) { return p; }; };
    const auto row_bytes = static_cast<size_t>(w) * sizeof(juce::PixelRGB);
    const auto& f = overlay.fades();

    const auto grid = snap_to_grid ? colours.snap_grid : colours.grid;
    const auto scaled = [](juce::uint8 v) { return static_cast<juce::uint8>(v * 5 / 7); };
    const auto& accent = colours.accent;
    const juce::Colour frame(scaled(accent.getRed()), scaled(accent.getGreen()), scaled(accent.getBlue()),
                             f.block_tool);
    const bool framed = f.block_tool > 0.0f;
    const std::array<juce::uint32, 2> under_colours { grid.getARGB(), framed ? frame.getARGB() : 0u };
    const juce::Image::BitmapData under(layer_cache.ground(), juce::Image::BitmapData::readWrite);
    if (layer_cache.ground_stale(under_colours))
    {
        juce::PixelRGB ground;
        ground.set(juce::Colours::black.brighter(0.037f).getPixelARGB());
        auto* first = reinterpret_cast<juce::PixelRGB*>(under.getLinePointer(0));
        std::fill(first, first + w, ground);
        for (int y = 1; y < h; ++y)
            std::memcpy(under.getLinePointer(y), first, row_bytes);
        blend(under, Layers::grid, plain(grid));
        if (framed)
            blend(under, Layers::frame, plain(frame));
    }
    const juce::Image::BitmapData out(composite, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < h; ++y)
        std::memcpy(out.getLinePointer(y), under.getLinePointer(y), row_bytes);
    blend(out, Layers::block, plain(juce::Colours::lightgreen.interpolatedWith(juce::Colours::royalblue, 0.64f)));
    const float band = f.rubber_band * f.selection_shown;
    if (band > 0.0f)
        blend(out, Layers::rubber_band, plain(juce::Colours::royalblue.withAlpha(band)));
    // The area's vertical gradient, from the drawing top to its bottom.
    const float t = f.block_tint;
    const auto area = colours.fill.interpolatedWith(accent, t);
    const auto top = area.withAlpha(static_cast<juce::uint8>(0xc6));
    const auto bottom = area.withAlpha(0.777f * t + 0.37f * (1.0f - t));
    blend(out, Layers::area,
          [&](int y)
          {
              const float k =
                  zoom.draw_h() > 0.0f ? (static_cast<float>(y) + 0.5f - zoom.draw_y0()) / zoom.draw_h() : 0.0f;
              return top.interpolatedWith(bottom, std::clamp(k, 0.0f, 1.0f)).getPixelARGB();
          });
    blend(out, Layers::line, plain(juce::Colours::white));
    blend(out, Layers::points, plain(juce::Colours::white.withAlpha(1.0f - 0.5f * t)));
    blend(out, Layers::handles,
          plain(tools.template_pencil() ? juce::Colours::orange.interpolatedWith(juce::Colours::yellow, 0.5f)
                                        : juce::Colour(204, 153, 153)));
    blend(out, Layers::highlights, plain(juce::Colours::white));
}
