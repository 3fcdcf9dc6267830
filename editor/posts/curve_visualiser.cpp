#include "curve_visualiser.h"

#include "slot/VISUALIZER_Structure.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace tessmar::editor
{

namespace
{

void clear_columns(juce::Image& image, int from, int to)
{
    from = std::max(from, 0);
    to = std::min(to, image.getWidth());
    if (to > from)
        image.clear({ from, 0, to - from, image.getHeight() });
}

// Clears the columns the block will cover and a few beyond (more in a narrow window), wrapping at
// the right edge.
void clear_ahead(juce::Image& image, int64_t start, int64_t count, int n, float window_width)
{
    const int W = image.getWidth();
    const int64_t c0 = start / n + 1;
    int64_t c1 = c0 + (count / n != 0 ? count / n : 1);
    c1 += window_width < 0.1f ? 4 : 1;
    if (window_width < 0.01f)
        c1 += 3;
    const auto clamp_int = [](int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, -1, 1 << 30)); };
    if (c1 <= W)
    {
        clear_columns(image, clamp_int(c0), clamp_int(c1));
    }
    else
    {
        clear_columns(image, clamp_int(c0), W);
        if (c1 - W >= 1)
            clear_columns(image, 0, clamp_int(c1 - W));
    }
}

// Draws a block's sample pairs from column x on, one pair per 1/n column, for `span` columns: the
// traces of the mode (one or two) as lines from their last points, or as bars in modes 1 and 3.
void draw_traces(juce::Image& image, juce::Colour colour, float thickness, int mode, float x, float span, float n,
                 const std::vector<std::pair<float, float>>& points, std::array<float, 4>& previous)
{
    const int W = image.getWidth();
    const float H = static_cast<float>(image.getHeight());
    struct Trace
    {
        float scale, baseline;
    };
    Trace traces[2] = {};
    int trace_count = 1;
    switch (mode)
    {
        case 0:
            traces[0] = { H / 2.0f, H / 2.0f };
            break;
        case 1:
            traces[0] = { H, H };
            break;
        case 2:
            traces[0] = { H / 4.0f, 3.0f * H / 4.0f };
            traces[1] = { H / 4.0f, H / 4.0f };
            trace_count = 2;
            break;
        default:
            traces[0] = { H / 2.0f, H };
            traces[1] = { H / 2.0f, 0.0f };
            trace_count = 2;
            break;
    }
    const bool bars = mode == 1 || mode == 3;
    const float end_x = x + span;
    const float max_advance = 0.01f * static_cast<float>(W);

    juce::Graphics g(image);
    g.setColour(colour);
    for (size_t k = 0; k < points.size(); ++k)
    {
        const float xk = x + static_cast<float>(k) / n;
        if (!(xk < end_x))
            break;
        const float column = xk >= static_cast<float>(W) ? xk - static_cast<float>(W) : xk;
        for (int t = 0; t < trace_count; ++t)
        {
            const float sample = t == 0 ? points[k].first : points[k].second;
            float y = traces[t].baseline + traces[t].scale * sample;
            if (bars)
            {
                if (t == 0 && y > H)
                    y = 2.0f * H - y;
                if (t == 1 && y < 0.0f)
                    y = -y;
            }
            float& px = previous[static_cast<size_t>(2 * t)];
            float& py = previous[static_cast<size_t>(2 * t + 1)];
            const float advance = column - px;
            // Only columns inside the image are drawn, and heights are held near it: the rasteriser
            // works in fixed point and must never see coordinates far outside the image.
            const bool inside = column >= 0.0f && column < static_cast<float>(W);
            if (std::isfinite(y))
                y = std::clamp(y, -H, 2.0f * H);
            if (inside && px > -1.0f && advance > 1.7e-6f && advance < max_advance && std::isfinite(y) &&
                std::isfinite(py))
            {
                // A line of no length has no direction to give it a width: nothing to draw.
                const float from = t == 0 ? H : 0.0f;
                if (bars && y != from)
                    g.drawLine(column, from, column, y, thickness);
                else if (!bars)
                    g.drawLine(px, py, column, y, thickness);
            }
            px = column;
            py = y;
        }
    }
}

} // namespace

void CurveVisualiserCanvas::remake_images()
{
    const int w = juce::jmax(1, juce::roundToInt(bounds.getWidth()));
    const int h = juce::jmax(1, juce::roundToInt(bounds.getHeight()));
    for (auto& image : images)
        image = juce::Image(juce::Image::ARGB, w, h, true);
    last_x.fill(-1.0f);
    for (auto& p : previous)
        p.fill(-1.0f);
}

void widen_window(std::array<float, 2>& w) noexcept
{
    if (w[1] - w[0] < 0.01f)
    {
        if (w[0] < 0.5f)
            w[1] = w[0] + 0.01f;
        else
            w[0] = w[1] - 0.01f;
    }
}

void draw_curve_visualiser(CurveVisualiserCanvas& canvas, const VISUALIZER_for_WTS_Structure& block)
{
    const int mode = block.CHANNEL_MODE;
    if (mode < 0)
        return;
    canvas.cycle_seconds = block.DISPLAY_B;

    widen_window(canvas.display_window);
    const float span = canvas.display_window[1] - canvas.display_window[0];
    canvas.zoom_offset = canvas.display_window[0];
    canvas.zoom_scale = span > 0.0f ? static_cast<float>(canvas.view_width) / span : 0.0f;

    const auto& r = canvas.bounds;
    if (block.VIEW_X != juce::roundToInt(r.getX()) || block.VIEW_Y != juce::roundToInt(r.getY()) ||
        block.VIEW_W != juce::roundToInt(r.getWidth()) || block.VIEW_H != juce::roundToInt(r.getHeight()))
        return;

    const int s = block.SLOT_ID;
    if (s < 0 || s > 1)
        return;
    juce::Image& image = canvas.images[static_cast<size_t>(s)];
    if (!image.isValid())
        return;
    const int n = block.ROWS;
    if (n < 1)
        return;
    // A NaN factor gives the thinnest line.
    float thickness = block.DISPLAY_A * 1.7f * 0.37f;
    thickness = thickness >= 0.001f ? std::min(thickness, 1.5f) : 0.001f;

    auto colour = canvas.colours[static_cast<size_t>(s)];
    if (mode == 1 || mode == 3)
        colour = colour.withAlpha(
            static_cast<juce::uint8>(std::clamp(std::lround(static_cast<float>(colour.getAlpha()) * 0.17f), 0L, 255L)));

    // Counts and starts come from the engine: kept in 64 bits so that no sum overflows.
    const int64_t start = block.STOP_INDEX;
    const int64_t count = block.POINT_COUNT;
    clear_ahead(image, start, count, n, canvas.display_window[1] - canvas.display_window[0]);

    const float x = static_cast<float>(start) / static_cast<float>(n);
    float& last_x = canvas.last_x[static_cast<size_t>(s)];
    if (std::abs(x - last_x) <= 0.001f)
        return;
    last_x = x;
    if (mode > 3 || block.POINTS == nullptr)
        return;

    draw_traces(image, colour, thickness, mode, x, static_cast<float>(count) / static_cast<float>(n),
                static_cast<float>(n), *block.POINTS, canvas.previous[static_cast<size_t>(s)]);
}

} // namespace tessmar::editor
