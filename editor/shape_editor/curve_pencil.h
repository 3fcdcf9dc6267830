// The curve view's pencils: a stroke from the last pencil position to the pointer turns each X grid
// column it touches into a line, a flat step, or a decay or attack step. The view arms the pencil
// on a press and ends the stroke on the release; what a stroke needs of the view comes in a Canvas.
#pragma once

#include "SHAPE_DRAW_Data.h"

#include <array>
#include <memory>

class KALP_SHAPE;
class fast_Bezier;

namespace tessmar::editor
{

class CurvePencil
{
public:
    enum class Kind
    {
        none, // the chosen tool is no pencil: a stroke moves the position only
        line,
        step,
        decay,
        attack,
    };

    // The view's side of a stroke: the edited shape, the grid, and the drawing area's size (strokes
    // come in drawing pixels, y from the top).
    struct Canvas
    {
        KALP_SHAPE* shape = nullptr;
        fast_Bezier* curves = nullptr;
        Kind kind = Kind::none;
        int columns = 16, rows = 16; // grid counts, 1..64
        bool snap_to_grid = false;
        float width = 0.0f, height = 0.0f;
    };

    // Draws from the last position to (x, y), drawing pixels, and takes (x, y) as the last position.
    // Neighbouring flat segments of one height merge after a line or step stroke.
    void draw_to(int x, int y, const Canvas& canvas);

    // The X grid column (0..n-1) of a pixel x across a width.
    static int column_of(float px, float width, int n) noexcept;

    // The pencil tool is chosen (the pointer shows the pencil), and a stroke runs.
    bool armed = false, stroke = false;
    std::array<float, 2> last {};         // drawing pixels, y from the top
    std::array<float, 2> preview_cell {}; // the column last drawn or hovered: [start, end] in curve x
    // The decay step's curvature; the attack step takes it mirrored.
    std::array<float, 2> curvature { 0.5f, 0.5f };
    // The panel's pencil settings, copied: the step template and whether a step's peak sits on a grid
    // line.
    std::unique_ptr<SHAPE_DRAW_Data> settings = std::make_unique<SHAPE_DRAW_Data>();

private:
    void draw_column(float px, float py, int column, const Canvas& canvas);
    static void merge_level_segments(KALP_SHAPE& shape);
};

} // namespace tessmar::editor
