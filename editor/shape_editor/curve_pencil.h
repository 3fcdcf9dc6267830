// The curve view's pencils: a stroke from the last pencil position to the pointer turns each X grid
// column it touches into a line, a flat step, or a decay or attack step. Choosing a pencil arms it;
// a press starts the stroke, the drag steps draw it (or bend the decay and attack template by its
// handle) and the release ends it. What a stroke needs of the view comes in a Canvas.
#pragma once

#include "SHAPE_DRAW_Data.h"
#include "curve_selection.h"

#include <array>
#include <memory>

class KALP_SHAPE;
class fast_Bezier;
struct CurveViewAccess;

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

    // ---- the stroke ----
    // The pencil tool is chosen (the pointer shows the pencil), and a stroke runs.
    bool armed() const noexcept { return _state.armed; }
    bool stroking() const noexcept { return _state.stroke; }
    void arm() noexcept { _state.armed = true; }
    void disarm() noexcept { _state.armed = false; }
    // Neither armed nor stroking (a new generator).
    void stop() noexcept { _state.armed = _state.stroke = false; }
    // A press at `at` (drawing pixels, y from the top) starts a stroke: the shape's selection goes and
    // the rubber band and the selection hide. With a decay or attack pencil a press on a handle
    // (its segment's index, else -1) bends the step template instead of drawing.
    void press(std::array<float, 2> at, const Canvas& canvas, CurveSelection& selection, int handle, float hit_zoom);
    // A drag step to (x, y), drawing pixels, dx and dy from the press: a dragged handle bends the
    // template (a decay pencil takes the handle's curvature, an attack pencil its mirror), else the
    // left button draws. gx and gy are the snap grid's counts, 0 without snapping.
    void drag_step(float x, float y, float dx, float dy, int gx, int gy, bool left_button, const Canvas& canvas);
    // The release ends the stroke.
    void release() noexcept { _state.stroke = false; }
    // A double-click while the pencil is in use (the release before it ended the stroke): a decay or
    // attack pencil takes its straight template and draws at (x, y). False when the pencil is not.
    bool double_click(int x, int y, const Canvas& canvas);

    // Draws from the last position to (x, y), drawing pixels, and takes (x, y) as the last position.
    // Neighbouring flat segments of one height merge after a line or step stroke.
    void draw_to(int x, int y, const Canvas& canvas);

    // The X grid column (0..n-1) of a pixel x across a width.
    static int column_of(float px, float width, int n) noexcept;
    // Whether a drag holds a handle of the shape.
    static bool handle_dragged(const KALP_SHAPE& shape) noexcept;

    // The column last drawn or hovered: [start, end] in curve x, 0 0 for none.
    const std::array<float, 2>& preview_cell() const noexcept { return _state.preview_cell; }
    void preview(std::array<float, 2> cell) noexcept { _state.preview_cell = cell; }
    void clear_preview() noexcept { _state.preview_cell = { 0.0f, 0.0f }; }
    // The decay step's curvature; the attack step takes it mirrored.
    const std::array<float, 2>& curvature() const noexcept { return _state.curvature; }
    // The panel's pencil settings, copied: the step template and whether a step's peak sits on a grid
    // line.
    SHAPE_DRAW_Data& settings() noexcept { return *_settings; }
    const SHAPE_DRAW_Data& settings() const noexcept { return *_settings; }
    void take_settings(const SHAPE_DRAW_Data& settings) { _settings = std::make_unique<SHAPE_DRAW_Data>(settings); }

private:
    friend struct ::CurveViewAccess; // tests arm strokes and set the template's curvature directly
    struct State
    {
        bool armed = false, stroke = false;
        std::array<float, 2> last {}; // drawing pixels, y from the top
        std::array<float, 2> preview_cell {};
        std::array<float, 2> curvature { 0.5f, 0.5f };
    } _state;
    std::unique_ptr<SHAPE_DRAW_Data> _settings = std::make_unique<SHAPE_DRAW_Data>();

    void draw_column(float px, float py, int column, const Canvas& canvas);
    static void merge_level_segments(KALP_SHAPE& shape);
};

} // namespace tessmar::editor
