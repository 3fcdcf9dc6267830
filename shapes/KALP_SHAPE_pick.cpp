// Editable shape: hit test, rectangle selection and dragging of points and handles.
#include "KALP_SHAPE.h"

#include "KALP_SHAPE_util.h"
#include "fast_Bezier.h"

#include <juce_graphics/juce_graphics.h>

#include <cmath>

using namespace kalp_shape_util;

namespace
{
// Radii in the unit of get_X_Y_From_shape's distance, the view's height: 0.028 is 5.6 pixels in a
// view 200 pixels high, whatever its width.
constexpr float point_radius = 0.028f;
constexpr float selected_point_radius = 0.035f;
constexpr float handle_on_point_radius = 0.003f;
constexpr float line_radius = 0.015f;
} // namespace

// Returns what lies under the pointer: 0 nothing, 1 the line, 2 a start point, 3 a handle, 4 the
// last segment's end point. Points and handles are tested before the line. The pointer's y runs
// downwards from the top, as in the view, while out_x and out_y are shape coordinates with y
// upwards. Any output may be null. Callers must go by the return value, since the line test can
// fill the outputs and still return 0.
int KALP_SHAPE::get_X_Y_From_shape(float x, float y, float w, float h, float* out_x, float* out_y, int* out_index,
                                   fast_Bezier* evaluator, bool points_only, float zoom)
{
    const int n = get_segment_count();
    if (n == 0)
        return 0;
    const float Y = 1.0f - y;
    // Distances count in units of the view's height; a degenerate view is taken as square.
    const float a = (w > 0.0f && h > 0.0f && std::isfinite(w / h)) ? w / h : 1.0f;
    // Differences in x are stretched by the aspect ratio so that the pick area is round on screen:
    // in a 400 by 200 view a is 2, and an x difference of 0.01 counts as 0.02.
    auto distance = [&](float px, float py, float qx, float qy)
    {
        const float ddx = (px - qx) * a;
        const float ddy = py - qy;
        return std::sqrt(ddx * ddx + ddy * ddy);
    };
    auto report = [&](int kind, float px, float py, int index)
    {
        if (out_x != nullptr)
            *out_x = px;
        if (out_y != nullptr)
            *out_y = py;
        if (out_index != nullptr)
            *out_index = index;
        return kind;
    };

    // The first hit wins, so among overlapping points the lower segment index is taken, and within
    // a segment the handle comes before the start point.
    for (int i = 0; i < n; ++i)
    {
        const KALP_SHAPE_SEGMENT* s = seg(i);
        if (s == nullptr)
            continue;
        // Drag_Start_XC repeats this weight test, so a handle too weak to be picked at this zoom
        // cannot be dragged either.
        if (!points_only && s->handle_weight * zoom > 0.5f)
        {
            // c1 and c2 are fractions of the segment's extent, not positions. With x1 = 0.2, dx =
            // 0.4, c1 = 0.5 the handle is at x = 0.4; with y1 = 0.8, dy = -0.4, c2 = 0.25 it is at
            // y = 0.7.
            const float hx = s->x1 + s->c1 * s->dx;
            const float hy = s->y1 + s->c2 * s->dy;
            // A handle lying on a point must leave that point pickable.
            const bool apart =
                distance(hx, hy, s->x1, s->y1) > point_radius && distance(hx, hy, s->x2, s->y2) > point_radius;
            if (distance(hx, hy, x, Y) <= (apart ? point_radius : handle_on_point_radius))
                return report(3, hx, hy, i);
        }
        const float r1 = s->selected_start ? selected_point_radius : point_radius;
        if (distance(s->x1, s->y1, x, Y) <= r1)
            return report(2, s->x1, s->y1, i);
        // Other segments' end points coincide with the next segment's start point, which answers
        // for them; only the last one has no successor.
        if (i == n - 1)
        {
            const float r2 = s->selected_end ? selected_point_radius : point_radius;
            if (distance(s->x2, s->y2, x, Y) <= r2)
                return report(4, s->x2, s->y2, i);
        }
    }
    if (points_only || evaluator == nullptr)
        return 0;

    // Line test on the segment under the pointer.
    int k = 0;
    // Left of the shape k stays 0 and right of it the last segment is used. Between them the
    // half-open test gives a shared point to the segment on its right and passes over segments
    // without width.
    if (x >= 1.0f)
        k = n - 1;
    else if (x > 0.0f)
    {
        for (int i = 0; i < n; ++i)
        {
            const KALP_SHAPE_SEGMENT* s = seg(i);
            if (s != nullptr && s->x1 <= x && x < s->x2)
            {
                k = i;
                break;
            }
        }
    }
    // Written before the line test is decided, so a result of 0 can still come with the index of
    // the segment under the pointer.
    if (out_index != nullptr)
        *out_index = k;
    KALP_SHAPE_SEGMENT* s = seg(k);
    if (s == nullptr)
        return 0;
    const float yc = s->y1 + s->dy * evaluator->get_Y_01_from_X_01_for_testing_mouse(s, x);
    // A segment without width has no inverse to evaluate, so its x is used as it is.
    float xc = s->x1;
    if (s->dx > 0.0f)
    {
        // The quarter-turned copy is the inverse function: its value at a height is the x fraction.
        // A falling segment's turned copy runs from the lower end, so its height is mirrored inside
        // the segment's own height range.
        KALP_SHAPE_SEGMENT turned(s, true, false);
        // For a segment falling from 0.8 to 0.2, a pointer height of 0.3 is looked up at 0.8 + 0.2
        // - 0.3 = 0.7.
        const float at = s->y1 < s->y2 ? Y : s->y1 + s->y2 - Y;
        xc = s->x1 + s->dx * evaluator->get_Y_01_from_X_01_for_testing_mouse(&turned, at);
    }
    const float q = yc - Y;
    if (!(std::fabs(q) <= 0.2f) || q == 0.0f)
        return 0;
    // The curve is approximated by the straight line between its point above or below the pointer
    // (distance q) and its point beside it (distance p). The foot of the perpendicular onto that
    // line is the reported position. With p = 0.015 and q = 0.02, sfoot is 0.36 and the foot lies
    // 0.012 away, within line_radius.
    const float p = a * std::fabs(x - xc);
    const float sfoot = (p * p) / (p * p + q * q);
    const float fx = xc + (x - xc) * sfoot;
    const float fy = Y + q * sfoot;
    if (out_x != nullptr)
        *out_x = fx;
    if (out_y != nullptr)
        *out_y = fy;
    return distance(fx, fy, x, Y) <= line_radius ? 1 : 0;
}

void KALP_SHAPE::clear_selection()
{
    for (auto& s : segments)
        if (s)
            s->selected_start = s->selected_handle = s->selected_end = false;
}

// The rectangle is in view coordinates, y downwards, as fractions of the view. Without a rectangle
// or segments the selection stays as it was. Handles are tested only with with_handles; otherwise
// their flags stay as the clearing below left them.
void KALP_SHAPE::Selection_Point_Select(const juce::Rectangle<float>* rectangle, bool with_handles, bool keep, bool)
{
    if (segments.empty() || rectangle == nullptr)
        return;
    // Cleared before the size test, so an empty rectangle without keep deselects everything.
    if (!keep)
        clear_selection();
    const float rx = rectangle->getX();
    const float ry = rectangle->getY();
    const float rw = rectangle->getWidth();
    const float rh = rectangle->getHeight();
    if (!(rw > 0.0f && rh > 0.0f))
        return;
    // Left and top edges count as inside, right and bottom edges do not. A rectangle with y = 0.25
    // and height 0.25 takes a point at height 0.75 (top 0.25) but not one at 0.5 (top 0.5).
    auto inside = [&](float px, float py)
    {
        const float top = 1.0f - py;
        return rx <= px && px < rx + rw && ry <= top && top < ry + rh;
    };
    for (auto& s : segments)
    {
        if (!s)
            continue;
        s->selected_start = (keep && s->selected_start) || inside(s->x1, s->y1);
        s->selected_end = (keep && s->selected_end) || inside(s->x2, s->y2);
        if (with_handles)
            s->selected_handle = (keep && s->selected_handle) || inside(s->x1 + s->c1 * s->dx, s->y1 + s->c2 * s->dy);
    }
    // An end and the following start are the same point. Only the start flag is kept, because a
    // drag moves an inner point through its start and drag_prepare_selection prepares an end for
    // the last segment only.
    for (size_t i = 0; i + 1 < segments.size(); ++i)
        if (segments[i] && segments[i + 1] && segments[i]->selected_end && segments[i + 1]->selected_start)
            segments[i]->selected_end = false;
}

void KALP_SHAPE::clear_drag_flags()
{
    for (auto& s : segments)
        if (s)
            s->drag_start = s->drag_end = s->drag_handle = false;
}

bool KALP_SHAPE::any_drag_flag() const
{
    for (const auto& s : segments)
        if (s && (s->drag_start || s->drag_end || s->drag_handle))
            return true;
    return false;
}

namespace
{
// A size that is zero, negative or not finite gives 0, so the drag leaves that coordinate at its
// origin instead of dividing by zero.
float pixels_to_units(float pixels)
{
    return (pixels > 0.0f && std::isfinite(pixels)) ? 1.0f / pixels : 0.0f;
}
} // namespace

// Prepares start point k (k >= 0) or, with k = -1, the last point for a drag with its own limits.
void KALP_SHAPE::drag_prepare_point(int k, float w, float h)
{
    // The segment asked for must exist: seg() is used below without a null test, so callers check
    // first.
    const int n = get_segment_count();
    const float fx = pixels_to_units(w);
    // Negative because pixels count downwards and shape heights upwards.
    const float fy = -pixels_to_units(h);
    if (k < 0)
    {
        KALP_SHAPE_SEGMENT* s = seg(n - 1);
        s->drag_end = true;
        // Drag gets the whole movement since the drag began and adds it to these origins, so
        // repeated calls do not accumulate rounding or snapping.
        s->drag_origin_x2 = s->x2;
        s->drag_origin_y2 = s->y2;
        // Equal limits pin the last point to x = 1, so it only moves up and down.
        s->limit2_x_min = s->limit2_x_max = 1.0f;
        s->limit2_y_min = 0.0f;
        s->limit2_y_max = 1.0f;
        s->end_partner_index = -1;
        s->pixel_factor_x = fx;
        s->pixel_factor_y = fy;
        return;
    }
    KALP_SHAPE_SEGMENT* s = seg(k);
    s->drag_start = true;
    s->drag_handle = false;
    s->drag_origin_x1 = s->x1;
    s->drag_origin_y1 = s->y1;
    s->pixel_factor_x = fx;
    s->pixel_factor_y = fy;
    s->limit1_y_min = 0.0f;
    s->limit1_y_max = 1.0f;
    if (k == 0)
    {
        // Point 0 stays at x = 0.
        s->limit1_x_min = s->limit1_x_max = 0.0f;
        s->previous_index = -1;
    }
    else
    {
        // The point may travel between its two neighbours, which keeps the segments in order.
        // Without a previous segment it cannot go left of where it is.
        const KALP_SHAPE_SEGMENT* before = seg(k - 1);
        s->limit1_x_min = before != nullptr ? before->x1 : s->x1;
        s->limit1_x_max = s->x2;
        // Drag uses this index to carry the previous segment's end along with the point.
        s->previous_index = k - 1;
    }
}

// Begins a drag of the start point of segment `index`; w and h are the view's size in pixels. A
// selected point takes the rest of the selection with it, an unselected one moves alone. A bad
// index returns before the flags of an earlier drag are cleared.
void KALP_SHAPE::Drag_Start_X1(int index, float w, float h)
{
    const int n = get_segment_count();
    if (index < 0 || index >= n || seg(index) == nullptr)
        return;
    clear_drag_flags();
    KALP_SHAPE_SEGMENT* grabbed = seg(index);
    grabbed_index = index;
    grabbed_end = false;
    // The anchor is the grabbed point's place before any movement; Drag's stretching scales the
    // other points about it.
    anchor_x = grabbed->x1;
    anchor_y = grabbed->y1;
    drag_prepare_point(index, w, h);
    if (grabbed->selected_start)
        drag_prepare_selection(index, w, h);
}

// The last point needs its own entry because it is the only one that is no segment's start. As in
// Drag_Start_X1, the selection joins only when the grabbed point belongs to it.
void KALP_SHAPE::Drag_Start_X2(float w, float h)
{
    const int n = get_segment_count();
    KALP_SHAPE_SEGMENT* last = n > 0 ? seg(n - 1) : nullptr;
    if (last == nullptr)
        return;
    clear_drag_flags();
    grabbed_index = n - 1;
    grabbed_end = true;
    anchor_x = last->x2;
    anchor_y = last->y2;
    drag_prepare_point(-1, w, h);
    if (last->selected_end)
        drag_prepare_selection(-1, w, h);
}

// `grabbed` is the start point already prepared, -1 for the last point.
void KALP_SHAPE::drag_prepare_selection(int grabbed, float w, float h)
{
    const int n = get_segment_count();
    for (int k = 0; k < n; ++k)
    {
        KALP_SHAPE_SEGMENT* s = seg(k);
        if (s == nullptr)
            continue;
        // The grabbed start is skipped because the caller has prepared it. With grabbed = -1 no
        // start is skipped, and a selected last point is merely prepared again with the same
        // values.
        if (k != grabbed && s->selected_start)
            drag_prepare_point(k, w, h);
        if (k == n - 1 && s->selected_end)
            drag_prepare_point(-1, w, h);
    }

    // A contiguous selected block moves as one, within the union of its points' limits.
    int lo = -1;
    int hi = -1;
    for (int k = 0; k < n; ++k)
    {
        const KALP_SHAPE_SEGMENT* s = seg(k);
        if (s != nullptr && (s->selected_start || s->selected_end))
        {
            if (lo < 0)
                lo = k;
            hi = k;
        }
    }
    if (lo < 0)
        return;
    // A gap ends the preparation here: with points 1, 2 and 4 selected, each keeps the limits
    // between its own neighbours.
    for (int k = lo; k < hi; ++k)
    {
        const KALP_SHAPE_SEGMENT* s = seg(k);
        if (s != nullptr && !s->selected_start && !s->selected_end)
            return;
    }
    // Minimum and maximum start crossed over, so the first selected point replaces them.
    float x_min = 1.0f, x_max = 0.0f, y_min = 1.0f, y_max = 0.0f;
    for (int k = lo; k <= hi; ++k)
    {
        const KALP_SHAPE_SEGMENT* s = seg(k);
        if (s == nullptr)
            continue;
        if (s->selected_start)
        {
            x_min = std::min(x_min, s->limit1_x_min);
            x_max = std::max(x_max, s->limit1_x_max);
            y_min = std::min(y_min, s->limit1_y_min);
            y_max = std::max(y_max, s->limit1_y_max);
        }
        if (s->selected_end)
        {
            x_min = std::min(x_min, s->limit2_x_min);
            x_max = std::max(x_max, s->limit2_x_max);
            y_min = std::min(y_min, s->limit2_y_min);
            y_max = std::max(y_max, s->limit2_y_max);
        }
    }
    // Example: points at 0.2, 0.4, 0.6 and 0.8 with the middle two selected. Their own limits are
    // 0.2..0.6 and 0.4..0.8, and both get 0.2..0.8, so neither is stopped by the place the other
    // is leaving.
    for (int k = lo; k <= hi; ++k)
    {
        KALP_SHAPE_SEGMENT* s = seg(k);
        if (s == nullptr)
            continue;
        // Point 0 is left out, or the union would free it from x = 0.
        if (s->selected_start && k >= 1)
        {
            s->limit1_x_min = x_min;
            s->limit1_x_max = x_max;
            s->limit1_y_min = 0.0f;
            s->limit1_y_max = 1.0f;
        }
        if (s->selected_end)
        {
            s->limit2_x_min = x_min;
            s->limit2_x_max = x_max;
            s->limit2_y_min = y_min;
            s->limit2_y_max = y_max;
            // The last point is pinned to x = 1 again after taking the union.
            if (k == n - 1)
                s->limit2_x_min = s->limit2_x_max = 1.0f;
        }
    }
}

// Begins a drag of a segment's handle. If the handle is selected, the other selected handles that
// can be dragged join in, each moving by fractions of its own segment.
void KALP_SHAPE::Drag_Start_XC(int index, float w, float h, float zoom)
{
    const int n = get_segment_count();
    if (index < 0 || index >= n)
        return;
    // A flat or vertical segment is refused, since a fraction of a zero extent does not move the
    // handle.
    auto draggable = [&](const KALP_SHAPE_SEGMENT* s)
    { return s != nullptr && s->handle_weight * zoom > 0.5f && s->dx != 0.0f && s->dy != 0.0f; };
    KALP_SHAPE_SEGMENT* grabbed = seg(index);
    if (!draggable(grabbed))
        return;
    clear_drag_flags();
    auto prepare = [&](KALP_SHAPE_SEGMENT* s)
    {
        s->drag_start = s->drag_end = false;
        s->drag_handle = true;
        s->drag_origin_c1 = s->c1;
        s->drag_origin_c2 = s->c2;
        // Converts pixels to fractions of the segment: a dx of 0.25 in a view 400 pixels wide
        // spans 100 pixels, so one pixel changes c1 by 0.01.
        s->pixel_factor_x = pixels_to_units(std::fabs(s->dx) * w);
        // c2 runs from y1 to y2. On a falling segment it grows downwards like the pixels, on a
        // rising one against them, hence the sign.
        s->pixel_factor_y = (s->y1 > s->y2 ? 1.0f : -1.0f) * pixels_to_units(std::fabs(s->dy) * h);
    };
    prepare(grabbed);
    if (!grabbed->selected_handle)
        return;
    for (int k = 0; k < n; ++k)
    {
        KALP_SHAPE_SEGMENT* s = seg(k);
        if (k != index && draggable(s) && s->selected_handle)
            prepare(s);
    }
}

namespace
{
// Scales a coordinate about an anchor moved from `anchor` to `moved`, inside lo..hi, with the point's
// origin o on either side of the anchor.
float scale_x(float o, float anchor_raw, float A, float A_moved, float lo, float hi)
{
    // Points right of the anchor keep their proportion to hi, the others to lo, so the range's
    // ends stay put. With limits 0..1 and the anchor moved from 0.5 to 0.6, an origin of 0.75 goes
    // to 0.8 and one of 0.25 to 0.3.
    const bool right_of_anchor = o > anchor_raw;
    if (A > lo && hi - A > 0.0f)
    {
        if (right_of_anchor)
            return hi - (hi - A_moved) / (hi - A) * (hi - o);
        return lo + (A_moved - lo) / (A - lo) * (o - lo);
    }
    // With the anchor on a limit, the side without width would divide by zero, so only points on
    // the other side are scaled.
    if (!(A > lo) && right_of_anchor && hi - A > 0.0f)
        return hi - (hi - A_moved) / (hi - A) * (hi - o);
    if (!(hi - A > 0.0f) && !right_of_anchor && A > lo)
        return lo + (A_moved - lo) / (A - lo) * (o - lo);
    return o;
}

float scale_y(float o, float ay, float ay_moved)
{
    if (o > ay)
        return ay < 1.0f ? 1.0f - (1.0f - ay_moved) / (1.0f - ay) * (1.0f - o) : o;
    if (o < ay)
        return ay > 0.0f ? ay_moved / ay * o : o;
    return ay_moved;
}
} // namespace

// Moves everything a Drag_Start method flagged, by the total movement in pixels since then. Points
// are shifted with `translate`, otherwise scaled about the anchor if the range is wider than
// 0.001, otherwise left alone; handles move in each case. Returns the controls of a dragged
// handle, or 0.5 and 0.5 without one.
std::pair<float, float> KALP_SHAPE::Drag(float move_x, float move_y, int grid_x, int grid_y, bool translate,
                                         float range_start, float range_end, float tilt, float)
{
    std::pair<float, float> result { 0.5f, 0.5f };
    const int n = get_segment_count();
    if (n == 0)
        return result;
    if (!std::isfinite(move_x))
        move_x = 0.0f;
    if (!std::isfinite(move_y))
        move_y = 0.0f;
    const bool stretch = !translate && range_end - range_start > 0.001f;
    const bool tilted = std::fabs(tilt) > 0.001f && std::isfinite(tilt);

    // Points move in the direction of travel's far end first: a point is never carried past a
    // neighbour that has yet to move, which would swap its segment's ends.
    const bool rightwards = move_x > 0.0f;
    int result_index = -1;
    for (int k = 0; k < n; ++k)
    {
        const int i = rightwards ? n - 1 - k : k;
        KALP_SHAPE_SEGMENT* s = seg(i);
        if (s == nullptr)
            continue;
        const float fx = s->pixel_factor_x;
        const float fy = s->pixel_factor_y;
        bool start_moved = false;
        if (s->drag_start && translate)
        {
            s->set_XY1_with_limit(s->drag_origin_x1 + fx * move_x, s->drag_origin_y1 + fy * move_y, s->limit1_x_min,
                                  s->limit1_x_max, s->limit1_y_min, s->limit1_y_max, grid_x, grid_y);
            // A linked shape starts and ends at the same height. The height is read back from y1,
            // after limits and grid, rather than from the requested value.
            if (i == 0 && linked)
                if (KALP_SHAPE_SEGMENT* last = seg(n - 1))
                    last->set_XY2_with_limit(1.0f, s->y1, 1.0f, 1.0f, 0.0f, 1.0f, grid_x, grid_y);
            start_moved = true;
        }
        else if (s->drag_start && stretch)
        {
            const float A = clamp_to(anchor_x, range_start, range_end);
            const float A_moved = clamp_to(anchor_x + fx * move_x, range_start, range_end);
            float nx;
            if (i == grabbed_index && grabbed_index > 0 && grabbed_index < n)
                nx = A_moved;
            else
                nx = scale_x(s->drag_origin_x1, anchor_x, A, A_moved, range_start, range_end);
            float ny = scale_y(s->drag_origin_y1, anchor_y, anchor_y + fy * move_y);
            // The tilt grows with the distance from the anchor: a tilt of 0.5 at 0.2 to the right
            // multiplies the height by 1.1, and at the anchor's x it changes nothing.
            if (tilted)
                ny *= 1.0f + (nx - anchor_x) * tilt;
            s->set_XY1_with_limit(nx, ny, range_start, range_end, 0.0f, 1.0f, grid_x, grid_y);
            start_moved = true;
        }
        if (start_moved && s->previous_index >= 0 && s->previous_index < n)
        {
            // The shared point is stored twice, so the previous segment's end must follow or the
            // curve would break apart. A coordinate that is not finite leaves the old end, and
            // normalise runs once both are in place.
            if (KALP_SHAPE_SEGMENT* before = seg(s->previous_index); before != nullptr && before != s)
            {
                if (std::isfinite(s->x1))
                    before->x2 = clamp01_nan0(s->x1);
                if (std::isfinite(s->y1))
                    before->y2 = clamp01_nan0(s->y1);
                before->normalise();
            }
        }

        if (s->drag_end && translate)
        {
            s->set_XY2_with_limit(s->drag_origin_x2 + fx * move_x, s->drag_origin_y2 + fy * move_y, s->limit2_x_min,
                                  s->limit2_x_max, s->limit2_y_min, s->limit2_y_max, grid_x, grid_y);
            if (linked)
                if (KALP_SHAPE_SEGMENT* first = seg(0))
                    first->set_XY1_with_limit(0.0f, s->y2, 0.0f, 0.0f, 0.0f, 1.0f, grid_x, grid_y);
        }
        else if (s->drag_end && stretch)
        {
            const float A_moved = anchor_x + fx * move_x;
            float nx = scale_x(s->drag_origin_x2, anchor_x, anchor_x, A_moved, 0.0f, 1.0f);
            const float ay_moved = anchor_y + fy * move_y;
            // Without vertical movement the origin is taken directly, since scaling by 1 could
            // still shift it by a rounding error.
            float ny = ay_moved != anchor_y ? scale_y(s->drag_origin_y2, anchor_y, ay_moved) : s->drag_origin_y2;
            if (tilted)
                ny *= 1.0f + (nx - anchor_x) * tilt;
            s->set_XY2_with_limit(nx, ny, 1.0f, 1.0f, 0.0f, 1.0f, grid_x, grid_y);
        }

        if (s->drag_handle)
        {
            float c1 = clamp01_nan_half(s->drag_origin_c1 + fx * move_x);
            float c2 = clamp01_nan_half(s->drag_origin_c2 + fy * move_y);
            // The grid applies to the handle's position in the shape, so the fractions are
            // converted to a position, snapped and converted back. With x1 = 0.25, dx = 0.5 and c1
            // = 0.4 the handle is at 0.45; a grid of 4 moves it to 0.5, which gives c1 = 0.5.
            if (grid_x >= 2)
            {
                float hx = s->x1 + c1 * s->dx;
                float hy = s->y1 + c2 * s->dy;
                hx = snap_to_grid(hx, grid_x, s->x1, s->x2);
                if (grid_y >= 2)
                    hy = snap_to_grid(hy, grid_y, std::min(s->y1, s->y2), std::max(s->y1, s->y2));
                c1 = clamp01_nan_half(s->dx > 0.0f ? (hx - s->x1) / s->dx : hx);
                c2 = clamp01_nan_half(s->dy != 0.0f ? (hy - s->y1) / s->dy : hy);
            }
            s->c1 = c1;
            s->c2 = c2;
            if (i > result_index)
            {
                // The last handle in segment order answers, whatever the visiting order.
                result = { c1, c2 };
                result_index = i;
            }
        }
    }
    return result;
}
