/*
 * Draws the engine's blocks of sample pairs into one image per slot, as a trace that sweeps right
 * and wraps. The panel method drops blocks that do not fit the current mode, slot or layout, then
 * passes the slot's image and trace to draw_visualiser_block. That clears the columns ahead and
 * adds lines or bars. The trace remembers the last point between calls, so a block continues where
 * the one before it ended. The final Overlay_Moved mark makes request_frame repaint the display.
 */
#include "visualiser_trace.h"

#include "KALP_FINAL_FX_PANEL.h"
#include "pixel_math.h"
#include "slot/VISUALIZER_Structure.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tessmar::panel
{
namespace
{

// Clears columns [from, to) over the full height, limited to the image.
void clear_columns(juce::Image& image, int64_t from, int64_t to)
{
    const int64_t lo = std::max<int64_t>(from, 0);
    const int64_t hi = std::min<int64_t>(to, image.getWidth());
    if (hi > lo)
        image.clear({ static_cast<int>(lo), 0, static_cast<int>(hi - lo), image.getHeight() });
}

} // namespace

void draw_visualiser_block(juce::Image& image, VisualTrace& trace, juce::Colour colour, int mode, float display_width,
                           const VISUALIZER_for_WTS_Structure& block)
{
    // ROWS is the number of points per pixel column and divides everything below, so zero must not
    // get past this test.
    const int64_t d = block.ROWS;
    if (d < 1 || mode < 0 || mode > 3)
        return;
    float line = block.DISPLAY_A * 1.7f * 0.5f;
    line = line >= 0.001f ? std::min(line, 1.5f) : 0.001f; // NaN gives the thinnest line
    const bool bars = mode == 1 || mode == 3;
    colour = colour.withAlpha(colour.getFloatAlpha() * (bars ? 0.28f : 0.1f));

    // Columns ahead of the trace are cleared, wrapping at the right edge. Kept in 64 bits: the
    // engine's numbers are not trusted to leave room for sums.
    const int64_t width = block.VIEW_W;
    const int64_t s = static_cast<int64_t>(block.STOP_INDEX) / d;
    const int64_t n = static_cast<int64_t>(block.POINT_COUNT) / d;
    // With 4 points per column, STOP_INDEX 400, POINT_COUNT 40 and width 105, s is 100, n is 10
    // and e is 112: columns 101 to 104 and 0 to 6 are cleared. A block shorter than one column
    // clears as much as a block of one column.
    const int64_t e = s + n + 2 + (n == 0 ? 1 : 0);
    if (e >= width)
    {
        clear_columns(image, s + 1, width);
        clear_columns(image, 0, e - width);
    }
    else
        clear_columns(image, s + 1, e);

    const float x0 = static_cast<float>(block.STOP_INDEX) / static_cast<float>(d);
    if (std::abs(x0 - trace.last_start) <= 0.001f)
        return;
    trace.last_start = x0;
    float x1 = x0 + static_cast<float>(block.POINT_COUNT) / static_cast<float>(d);
    // The first block after a reset that covers much of the display would draw a stale sweep.
    if (trace.previous_x == -1.0f && trace.previous_y == -1.0f && block.POINT_COUNT > block.VIEW_W / 10)
        x1 = x0;
    if (block.POINTS == nullptr)
        return;

    const float h = static_cast<float>(block.VIEW_H);
    float centre = h / 2.0f, amplitude = h / 2.0f;
    float centre2 = 0.0f, amplitude2 = 0.0f;
    const bool second = mode == 2 || mode == 3;
    // y grows downwards. Mode 0 is one line around the middle and mode 1 bars from the bottom
    // edge. Modes 2 and 3 show both values of a pair: b in the lower half and a in the upper, as
    // lines in mode 2 and as bars from the outer edges in mode 3.
    switch (mode)
    {
        case 1:
            centre = h;
            amplitude = h;
            break;
        case 2:
            centre = 3.0f * h / 4.0f;
            amplitude = h / 4.0f;
            centre2 = h / 4.0f;
            amplitude2 = h / 4.0f;
            break;
        case 3:
            centre = h;
            amplitude = h / 2.0f;
            centre2 = 0.0f;
            amplitude2 = h / 2.0f;
            break;
        default:
            break;
    }

    juce::Graphics g(image);
    g.setColour(colour);
    const float step = 1.0f / static_cast<float>(d);
    const float gap = 0.05f * display_width;
    // Joins only forward steps shorter than 5% of the display width, 40 pixels at 800. The jump
    // back at the right edge or a lost block therefore draws no line across the display; -1 means
    // there is no earlier point.
    const auto joins = [gap](float x, float previous)
    { return previous > -1.0f && x - previous > 0.0f && x - previous < gap; };
    const auto& points = *block.POINTS;
    float x = x0;
    // Bounded by the vector as well, since POINT_COUNT is a separate number and may promise more
    // points than there are.
    for (size_t i = 0; i < points.size() && x < x1; ++i, x += step)
    {
        const auto [a, b] = points[i];
        float sample = mode == 0 ? (a + b) * 0.5f : mode == 1 ? std::max(a, b) : b;
        sample = std::clamp(sample, -1.0f, 1.0f);
        float y = centre + amplitude * sample;
        if (!bars)
        {
            if (joins(x, trace.previous_x))
                g.drawLine(trace.previous_x, trace.previous_y, x, y, line);
        }
        else if (joins(x, trace.previous_x))
        {
            // Positive samples fall below the bottom edge and are mirrored up, so a bar shows
            // magnitude: in mode 1 with h 100, sample 0.5 gives 150, then 50.
            if (y > h)
                y = 2.0f * h - y;
            g.drawLine(x, h, x, y, line);
        }
        // Stored even when nothing was drawn, so the first point after a gap becomes the start of
        // the next line.
        trace.previous_x = x;
        trace.previous_y = y;

        if (!second)
            continue;
        float y2 = centre2 + amplitude2 * a;
        if (!bars)
        {
            if (joins(x, trace.previous_x2))
                g.drawLine(trace.previous_x2, trace.previous_y2, x, y2, line);
        }
        else if (joins(x, trace.previous_x2))
        {
            // The same mirroring at the top edge, where negative values would leave the image.
            y2 = std::abs(y2);
            g.drawLine(x, 0.0f, x, y2, line);
        }
        trace.previous_x2 = x;
        trace.previous_y2 = y2;
    }
}

} // namespace tessmar::panel

void KALP_FINAL_FX_PANEL::set_FFX_UPDATE_VISUALIZER_PANEL(VISUALIZER_for_WTS_Structure* data)
{
    if (data == nullptr || visualiser.Visual_Mode < 0 || data->POINT_COUNT > 1500)
        return;
    // Clamped so the lookup below stays within the two slots; an id outside 0 to 1 is then
    // rejected by the next test.
    const auto k = static_cast<size_t>(std::clamp(data->SLOT_ID, 0, 1));
    const FFX_Element* out = element(visualiser.Visual_Output_Element[k]);
    if (out == nullptr || data->SLOT_ID < 0 || data->SLOT_ID > 1 || !visualiser.Visual_Slot_Image[k].isValid())
        return;
    const float width = static_cast<float>(getWidth());
    const float height = static_cast<float>(getHeight());
    const juce::Rectangle<int> area(
        tessmar::panel::saturating_round(out->x * width), tessmar::panel::saturating_round(out->y * height),
        tessmar::panel::saturating_round(out->w * width), tessmar::panel::saturating_round(out->h * height));
    // The engine's view must match the element's present pixel rectangle exactly. A block made for
    // another panel size would put its columns in the wrong places, so it is dropped.
    if (area != juce::Rectangle<int>(data->VIEW_X, data->VIEW_Y, data->VIEW_W, data->VIEW_H))
        return;
    tessmar::panel::draw_visualiser_block(visualiser.Visual_Slot_Image[k], visualiser.Visual_Trace[k],
                                          juce::Colour(visualiser.Visual_Slot_Colour[k]), visualiser.Visual_Mode,
                                          out->w * width, *data);
    marks.Overlay_Moved[static_cast<size_t>(visualiser.Visual_Output_Element[k])] = true;
}
