// Editable-shape segment: construction, normalising and limited point moves.
#include "KALP_SHAPE.h"

#include "KALP_SHAPE_util.h"

#include <cmath>
#include <utility>

using namespace kalp_shape_util;

// Builds an editable segment from six numbers or from another segment, and moves either end point
// within limits. Construction and both moves pass through normalise, which puts the x's in order
// and derives dx, dy and handle_weight again, so code that writes coordinates has to call it
// afterwards. Both moves share one helper that works on references to the point's coordinates.
KALP_SHAPE_SEGMENT::KALP_SHAPE_SEGMENT(float x1_, float y1_, float c1_, float c2_, float x2_, float y2_)
    : x1(clamp01_nan0(x1_))
    , y1(clamp01_nan0(y1_))
    , c1(clamp01_nan_half(c1_))
    , c2(clamp01_nan_half(c2_))
    , x2(clamp01_nan0(x2_))
    , y2(clamp01_nan0(y2_))
{
    normalise();
}

KALP_SHAPE_SEGMENT::KALP_SHAPE_SEGMENT(const KALP_SHAPE_SEGMENT* source, bool rotate, bool keep_selection)
{
    if (source == nullptr)
    {
        normalise();
        return;
    }
    if (rotate)
    {
        // A quarter turn sends (x, y) to (y, 1 - x), so (0.2, 0.7) becomes (0.7, 0.8). The axes
        // trade places, hence c1 and c2 do too.
        x1 = source->y1;
        y1 = 1.0f - source->x1;
        x2 = source->y2;
        y2 = 1.0f - source->x2;
        c1 = source->c2;
        c2 = source->c1;
    }
    else
    {
        x1 = source->x1;
        y1 = source->y1;
        x2 = source->x2;
        y2 = source->y2;
        c1 = source->c1;
        c2 = source->c2;
    }
    normalise();

    // Has to follow normalise, which would overwrite the source's weight with one derived from dx
    // and dy.
    handle_weight = source->handle_weight;
    highlight_start = source->highlight_start;
    highlight_2 = source->highlight_2;
    highlight_3 = source->highlight_3;
    highlight_end = source->highlight_end;
    drag_start = source->drag_start;
    drag_end = source->drag_end;
    drag_handle = source->drag_handle;
    drag_origin_x1 = source->drag_origin_x1;
    drag_origin_y1 = source->drag_origin_y1;
    drag_origin_x2 = source->drag_origin_x2;
    drag_origin_y2 = source->drag_origin_y2;
    drag_origin_c1 = source->drag_origin_c1;
    drag_origin_c2 = source->drag_origin_c2;
    pixel_factor_x = source->pixel_factor_x;
    pixel_factor_y = source->pixel_factor_y;
    limit1_x_min = source->limit1_x_min;
    limit1_x_max = source->limit1_x_max;
    limit1_y_min = source->limit1_y_min;
    limit1_y_max = source->limit1_y_max;
    limit2_x_min = source->limit2_x_min;
    limit2_x_max = source->limit2_x_max;
    limit2_y_min = source->limit2_y_min;
    limit2_y_max = source->limit2_y_max;
    end_partner_index = source->end_partner_index;
    previous_index = source->previous_index;
    if (keep_selection)
    {
        selected_start = source->selected_start;
        selected_handle = source->selected_handle;
        selected_end = source->selected_end;
        selection_highlight_start = source->selection_highlight_start;
        selection_highlight_handle = source->selection_highlight_handle;
        selection_highlight_end = source->selection_highlight_end;
    }
}

void KALP_SHAPE_SEGMENT::normalise()
{
    if (x2 < x1)
        std::swap(x1, x2);
    // With the x's in order dx is zero or positive; dy may have either sign.
    dx = x2 - x1;
    dy = y2 - y1;
    handle_weight = handle_weight_for(dx, dy);
}

namespace
{
void set_point_with_limit(float& px, float& py, float x, float y, float x_min, float x_max, float y_min, float y_max,
                          int grid_x, int grid_y)
{
    // A NaN or infinite input leaves that coordinate where it was, though the old value still goes
    // through the snap and clamp below.
    if (std::isfinite(x))
        px = x;
    if (std::isfinite(y))
        py = y;
    // A grid count below 2 turns snapping off for this axis. The clamp comes last, so a snapped
    // position is still held to the limits.
    if (grid_x >= 2)
        px = snap_to_grid(px, grid_x, x_min, x_max);
    if (grid_y >= 2)
        py = snap_to_grid(py, grid_y, y_min, y_max);
    // Limits from outside (a stretch range) may reach past the square; the point never does.
    px = clamp01_nan0(clamp_to(px, x_min, x_max));
    py = clamp01_nan0(clamp_to(py, y_min, y_max));
}
} // namespace

void KALP_SHAPE_SEGMENT::set_XY1_with_limit(float x, float y, float x_min, float x_max, float y_min, float y_max,
                                            int grid_x, int grid_y)
{
    // A start moved past the end changes roles: with x1 0.2, x2 0.5 and a move to 0.8, normalise
    // leaves x1 0.5 and x2 0.8. An x_max no greater than x2 prevents this.
    set_point_with_limit(x1, y1, x, y, x_min, x_max, y_min, y_max, grid_x, grid_y);
    normalise();
}

void KALP_SHAPE_SEGMENT::set_XY2_with_limit(float x, float y, float x_min, float x_max, float y_min, float y_max,
                                            int grid_x, int grid_y)
{
    set_point_with_limit(x2, y2, x, y, x_min, x_max, y_min, y_max, grid_x, grid_y);
    normalise();
}
