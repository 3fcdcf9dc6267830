// The curve view's pencils: each touched column of the X grid becomes a line, a flat step or a
// decay or attack step, drawn from the last pencil position to the pointer.
#include "KALP_SG_EDITOR_CURVE_GL.h"

#include <algorithm>
#include <cmath>

namespace
{
// What a segment's heights share for merging; segments that differ never match.
float merge_level(const KALP_SHAPE_SEGMENT& s, float no_match) noexcept
{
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

int KALP_SG_EDITOR_CURVE_GL::column_of(float px, float width, int n) noexcept
{
    return std::clamp(static_cast<int>(std::floor(px / width * static_cast<float>(n))), 0, n - 1);
}

void KALP_SG_EDITOR_CURVE_GL::PENCIL_Draw(int x, int y)
{
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    const auto [lx, ly] = last_pencil;
    last_pencil = { fx, fy };
    if (!(zoom.draw_w > 0.0f && zoom.draw_h > 0.0f) || editable_shape == nullptr)
        return;
    const int n = grid_x_count();
    const float half = 0.5f * zoom.draw_w / static_cast<float>(n);

    if (std::abs(fx - lx) > half)
    {
        // Points beyond the drawing area all fall in its edge columns, where only the last one stays:
        // the stroke is cut half a column outside the area, so a pointer far away costs no more than
        // a stroke across it.
        float t_begin = 0.0f, t_end = 1.0f;
        const float ta = (-half - lx) / (fx - lx);
        const float tb = (zoom.draw_w + half - lx) / (fx - lx);
        t_begin = std::max(0.0f, std::min(ta, tb));
        t_end = std::min(1.0f, std::max(ta, tb));
        const auto at = [&](float t) { return std::array<float, 2> { lx + (fx - lx) * t, ly + (fy - ly) * t }; };
        if (t_begin < t_end)
        {
            const auto a = at(t_begin), b = at(t_end);
            const int steps = static_cast<int>(std::floor(std::abs(b[0] - a[0]) / half)) + 1;
            for (int k = 1; k <= steps; ++k)
            {
                const float f = static_cast<float>(k) / static_cast<float>(steps);
                const float px = a[0] + (b[0] - a[0]) * f;
                pencil_point(px, a[1] + (b[1] - a[1]) * f, column_of(px, zoom.draw_w, n));
            }
        }
        if (t_end < 1.0f)
            pencil_point(fx, fy, column_of(fx, zoom.draw_w, n));
    }
    else
    {
        int column = column_of(fx, zoom.draw_w, n);
        if ((tool == tool_decay_pencil || tool == tool_attack_pencil) && pencil_template->peak_on_grid)
        {
            // Steps whose peak sits on a grid line: the nearer line, the last one wrapping to the first.
            const auto c = static_cast<int>(std::floor(fx / zoom.draw_w * static_cast<float>(n) + 0.5f));
            column = tool == tool_decay_pencil ? std::clamp(c, 0, n) % n : std::clamp(c, 0, n - 1);
        }
        pencil_point(fx, fy, column);
    }

    for (auto& s : editable_shape->segments)
        if (s != nullptr)
            s->normalise();
    if (tool == tool_line_pencil || tool == tool_step_pencil)
        merge_level_segments();
}

void KALP_SG_EDITOR_CURVE_GL::pencil_point(float px, float py, int column)
{
    const int n = grid_x_count();
    const int m = grid_y_count();
    const float a = static_cast<float>(column) / static_cast<float>(n);
    const float b = static_cast<float>(column + 1) / static_cast<float>(n);
    pencil_preview_cell = { a, b };
    float v = py / zoom.draw_h;
    if (snap_to_grid)
        v = static_cast<float>(std::clamp(static_cast<int>(std::floor((static_cast<float>(m) + 0.5f) * v)), 0, m)) /
            static_cast<float>(m);
    const float h = 1.0f - v;
    KALP_SHAPE& shape = *editable_shape;
    const auto [p, q] = pencil_curvature;
    switch (tool)
    {
        case tool_line_pencil:
            shape.draw_step_Lin(a, b, px / zoom.draw_w, h, curves);
            break;
        case tool_step_pencil:
            shape.draw_step_H(a, b, h, curves);
            break;
        case tool_decay_pencil:
        case tool_attack_pencil:
        {
            auto& t = *pencil_template;
            const bool decay = tool == tool_decay_pencil;
            t.attack_length = decay ? 0.0f : 1.0f;
            t.decay_length = decay ? 1.0f : 0.0f;
            t.update_from_current_tools();
            const float height = std::clamp(h, 0.0f, 1.0f);
            if (decay)
                t.Insert_Step(column, height, -1.0f, -1.0f, p, q, curves, 1.0f, 0.0f, &shape, n);
            else
                t.Insert_Step(column, height, 1.0f - p, 1.0f - q, -1.0f, -1.0f, curves, 1.0f, 0.0f, &shape, n);
            break;
        }
        default:
            break;
    }
}

void KALP_SG_EDITOR_CURVE_GL::merge_level_segments()
{
    auto& segments = editable_shape->segments;
    bool merged = true;
    while (merged && segments.size() >= 2)
    {
        merged = false;
        for (size_t i = 0; i + 1 < segments.size(); ++i)
        {
            if (segments[i] == nullptr || segments[i + 1] == nullptr)
                continue;
            if (std::abs(merge_level(*segments[i], -2.0f) - merge_level(*segments[i + 1], -1.0f)) < 0.00001f)
            {
                editable_shape->remove_point_X1(static_cast<int>(i) + 1);
                merged = true;
                break;
            }
        }
    }
}
