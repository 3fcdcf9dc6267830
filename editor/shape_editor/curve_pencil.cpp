/*
 * Turns pointer movement into steps of the shape, one grid column at a time. press stores the
 * start position, drag_step either bends the template or passes the pointer to draw_to, and
 * draw_to walks from the last position to the new one, calling draw_column often enough to miss no
 * column. draw_column picks the shape operation for the pencil kind and records the cell for the
 * preview. After a stroke piece the segments are normalised, and line and step pencils then merge
 * level neighbours.
 */
#include "curve_pencil.h"

#include "KALP_SHAPE.h"

#include <algorithm>
#include <cmath>

namespace
{
// What a segment's heights share for merging; segments that differ never match.
float merge_level(const KALP_SHAPE_SEGMENT& s, float no_match) noexcept
{
    // Heights within 0.00001 of the bottom or top, or beyond them, return exactly 0 or 1, so tiny
    // differences left by drawing do not keep two segments apart.
    constexpr float near = 0.00001f;
    if (s.y1 < near && s.y2 < near)
        return 0.0f;
    if (s.y1 > 1.0f - near && s.y2 > 1.0f - near)
        return 1.0f;
    if (std::abs(s.y1 - s.y2) < near)
        return s.y1;
    return no_match;
}
} // namespace

namespace tessmar::editor
{

int CurvePencil::column_of(float px, float width, int n) noexcept
{
    // With a width of 320 and 16 columns, x = 100 gives column 5. x = 320 would give 16 and is
    // held at 15, and a negative x gives 0.
    return std::clamp(static_cast<int>(std::floor(px / width * static_cast<float>(n))), 0, n - 1);
}

bool CurvePencil::handle_dragged(const KALP_SHAPE& shape) noexcept
{
    // The drag state is read from the segments themselves; the pencil keeps no copy that could
    // disagree with the shape.
    return std::any_of(shape.segments.begin(), shape.segments.end(),
                       [](const auto& s) { return s != nullptr && s->drag_handle; });
}

void CurvePencil::press(std::array<float, 2> at, const Canvas& canvas, CurveSelection& selection, int handle,
                        float hit_zoom)
{
    _state.stroke = true;
    // The first drag step draws from here, so the stroke begins at the press and not where the
    // previous one ended. canvas.shape must be set for a press.
    _state.last = at;
    selection.clear(*canvas.shape);
    selection.stop_rubber_band();
    selection.set_shown(false);
    // Line and step pencils have no template to bend, so they ignore the handle and draw.
    const bool template_kind = canvas.kind == Kind::decay || canvas.kind == Kind::attack;
    if (template_kind && handle >= 0 && handle < canvas.shape->get_segment_count())
        canvas.shape->Drag_Start_XC(handle, canvas.width, canvas.height, hit_zoom);
}

void CurvePencil::drag_step(float x, float y, float dx, float dy, int gx, int gy, bool left_button,
                            const Canvas& canvas)
{
    if (canvas.kind == Kind::none || canvas.shape == nullptr)
        return;
    if (handle_dragged(*canvas.shape))
    {
        const auto [a, b] = canvas.shape->Drag(dx, dy, gx, gy, false, 0.0f, 0.0f, 0.0f, 0.0f);
        if (a == _state.curvature[0] && b == _state.curvature[1])
            return;
        // The attack curvature is stored mirrored and mirrored back in draw_column: a handle at
        // 0.3 is stored as 0.7 and inserted as 1 - 0.7 = 0.3. One stored pair so serves both
        // pencils.
        if (canvas.kind == Kind::decay)
            _state.curvature = { a, b };
        else if (canvas.kind == Kind::attack)
            _state.curvature = { 1.0f - a, 1.0f - b };
        return;
    }
    if (left_button)
        draw_to(static_cast<int>(x), static_cast<int>(y), canvas);
}

bool CurvePencil::double_click(int x, int y, const Canvas& canvas)
{
    if (!_state.armed && !_state.stroke)
        return false;
    if (canvas.kind == Kind::decay || canvas.kind == Kind::attack)
    {
        // Reset before drawing, because draw_column reads the curvature for the step it inserts. A
        // line or step pencil draws nothing here but still returns true.
        _state.curvature = { 0.5f, 0.5f };
        draw_to(x, y, canvas);
    }
    return true;
}

void CurvePencil::draw_to(int x, int y, const Canvas& canvas)
{
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    // A copy of the old position, taken before the next line overwrites it. The new position is
    // stored even when the size or shape check below returns, so a later stroke does not start
    // from an outdated point.
    const auto [lx, ly] = _state.last;
    _state.last = { fx, fy };
    const float width = canvas.width;
    if (!(width > 0.0f && canvas.height > 0.0f) || canvas.shape == nullptr)
        return;
    const int n = canvas.columns;
    const float half = 0.5f * width / static_cast<float>(n);

    if (std::abs(fx - lx) > half)
    {
        // Points beyond the drawing area all fall in its edge columns, where only the last one stays:
        // the stroke is cut half a column outside the area, so a pointer far away costs no more than
        // a stroke across it.
        float t_begin = 0.0f, t_end = 1.0f;
        // ta and tb are the fractions of the stroke at which it crosses the two cut lines. Which
        // comes first depends on the direction, hence the min and max. The division is safe from
        // zero, as this branch needs fx and lx to differ by more than half a column.
        const float ta = (-half - lx) / (fx - lx);
        const float tb = (width + half - lx) / (fx - lx);
        t_begin = std::max(0.0f, std::min(ta, tb));
        t_end = std::min(1.0f, std::max(ta, tb));
        const auto at = [&](float t) { return std::array<float, 2> { lx + (fx - lx) * t, ly + (fy - ly) * t }; };
        if (t_begin < t_end)
        {
            const auto a = at(t_begin), b = at(t_end);
            // Each step is shorter than half a column, so no column between the ends is skipped.
            // With a width of 320 and 16 columns, half is 10: a stroke from x = 100 to 145 takes
            // floor(4.5) + 1 = 5 steps of 9 pixels. k starts at 1 because the start point belongs
            // to the previous piece.
            const int steps = static_cast<int>(std::floor(std::abs(b[0] - a[0]) / half)) + 1;
            for (int k = 1; k <= steps; ++k)
            {
                const float f = static_cast<float>(k) / static_cast<float>(steps);
                const float px = a[0] + (b[0] - a[0]) * f;
                draw_column(px, a[1] + (b[1] - a[1]) * f, column_of(px, width, n), canvas);
            }
        }
        // The stroke was cut before its end, so the pointer itself is drawn last and its height is
        // the one that stays in the edge column.
        if (t_end < 1.0f)
            draw_column(fx, fy, column_of(fx, width, n), canvas);
    }
    else
    {
        const Kind kind = canvas.kind;
        int column = column_of(fx, width, n);
        if ((kind == Kind::decay || kind == Kind::attack) && _settings->peak_on_grid)
        {
            // Steps whose peak sits on a grid line: the nearer line, the last one wrapping to the first.
            const auto c = static_cast<int>(std::floor(fx / width * static_cast<float>(n) + 0.5f));
            column = kind == Kind::decay ? std::clamp(c, 0, n) % n : std::clamp(c, 0, n - 1);
        }
        draw_column(fx, fy, column, canvas);
    }

    for (auto& s : canvas.shape->segments)
        if (s != nullptr)
            s->normalise();
    // Decay and attack steps are left out, so their segments stay as inserted.
    if (canvas.kind == Kind::line || canvas.kind == Kind::step)
        merge_level_segments(*canvas.shape);
}

void CurvePencil::draw_column(float px, float py, int column, const Canvas& canvas)
{
    const int n = canvas.columns;
    const int m = canvas.rows;
    const float a = static_cast<float>(column) / static_cast<float>(n);
    const float b = static_cast<float>(column + 1) / static_cast<float>(n);
    _state.preview_cell = { a, b };
    float v = py / canvas.height;
    // Rounds down over m + 0.5 rows, so the bottom line can be reached inside the area: with 16
    // rows, v = 0.98 gives floor(16.17) = 16 and snaps to 1, where a factor of 16 would give 15.
    if (canvas.snap_to_grid)
        v = static_cast<float>(std::clamp(static_cast<int>(std::floor((static_cast<float>(m) + 0.5f) * v)), 0, m)) /
            static_cast<float>(m);
    const float h = 1.0f - v;
    KALP_SHAPE& shape = *canvas.shape;
    fast_Bezier* curves = canvas.curves;
    const auto [p, q] = _state.curvature;
    switch (canvas.kind)
    {
        case Kind::line:
            shape.draw_step_Lin(a, b, px / canvas.width, h, curves);
            break;
        case Kind::step:
            shape.draw_step_H(a, b, h, curves);
            break;
        case Kind::decay:
        case Kind::attack:
        {
            auto& t = *_settings;
            const bool decay = canvas.kind == Kind::decay;
            // The step is all decay or all attack. This writes to the pencil's own copy of the
            // settings, not to the object given to take_settings.
            t.attack_length = decay ? 0.0f : 1.0f;
            t.decay_length = decay ? 1.0f : 0.0f;
            t.update_from_current_tools();
            // A pointer above or below the area gives a height outside 0..1: y = -10 at a height
            // of 200 gives 1.05, held at 1.
            const float height = std::clamp(h, 0.0f, 1.0f);
            if (decay)
                t.Insert_Step(column, height, -1.0f, -1.0f, p, q, curves, 1.0f, 0.0f, &shape, n);
            else
                t.Insert_Step(column, height, 1.0f - p, 1.0f - q, -1.0f, -1.0f, curves, 1.0f, 0.0f, &shape, n);
            break;
        }
        case Kind::none:
            break;
    }
}

void CurvePencil::merge_level_segments(KALP_SHAPE& shape)
{
    auto& segments = shape.segments;
    bool merged = true;
    while (merged && segments.size() >= 2)
    {
        merged = false;
        for (size_t i = 0; i + 1 < segments.size(); ++i)
        {
            if (segments[i] == nullptr || segments[i + 1] == nullptr)
                continue;
            // The two fallbacks differ by 1 from each other and by at least 1 from a level in
            // 0..1, so a sloped segment matches neither a flat neighbour nor another sloped one.
            if (std::abs(merge_level(*segments[i], -2.0f) - merge_level(*segments[i + 1], -1.0f)) < 0.00001f)
            {
                shape.remove_point_X1(static_cast<int>(i) + 1);
                merged = true;
                // The removal changes the list being walked, so the search starts again from the
                // first pair until a full pass finds nothing.
                break;
            }
        }
    }
}

} // namespace tessmar::editor
