// The curve view's visualiser: the engine's blocks of sample pairs drawn as traces or bars into
// two images that scroll with the curve's cycle. Message thread only.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

struct VISUALIZER_for_WTS_Structure;

namespace tessmar::editor
{

// What the traces are drawn into: the curve view's display window and pixel mapping, the
// visualiser rectangle and, per slot (0 and 1), the image, the colour, where the last block began
// and the last point of each of its two traces (x, y; -1 = none).
struct CurveVisualiserCanvas
{
    float cycle_seconds = 2.0f; // the block's last float
    std::array<float, 2> display_window { 0.0f, 1.0f };
    // x_pixel = (x - zoom_offset) * zoom_scale over the view's width.
    float zoom_scale = 1.0f;
    float zoom_offset = 0.0f;
    int view_width = 0;
    juce::Rectangle<float> bounds { 0.0f, 0.0f, 200.0f, 200.0f };
    std::array<juce::Image, 2> images;
    std::array<juce::Colour, 2> colours { juce::Colours::white, juce::Colours::white };
    std::array<float, 2> last_x { -1.0f, -1.0f };
    std::array<std::array<float, 4>, 2> previous { { { -1.0f, -1.0f, -1.0f, -1.0f }, { -1.0f, -1.0f, -1.0f, -1.0f } } };

    // Makes both images again at the rectangle's size, empty, and forgets where the traces were.
    void remake_images();
};

// Widens a window (left, right) to 0.01 at least, on the side away from the nearer end.
void widen_window(std::array<float, 2>& window) noexcept;

// Draws one engine block: the cycle length and the display window are taken first; a block made for
// another rectangle, of a negative mode, or whose start repeats the last one of its slot draws
// nothing more. Columns ahead of the block are cleared first (wrapping at the right edge).
void draw_curve_visualiser(CurveVisualiserCanvas& canvas, const VISUALIZER_for_WTS_Structure& block);

} // namespace tessmar::editor
