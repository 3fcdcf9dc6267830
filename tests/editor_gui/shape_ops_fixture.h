// A plain view state for the shape operations, recording what they post and when the selection grid
// is rebuilt, and helpers to compare shapes.
#pragma once

#include "../shapes_edit/shape_test_util.h"
#include "SHAPE_DRAW_Data.h"
#include "shape_editor/shape_operations.h"

#include <cstring>
#include <vector>

namespace shape_ops_test
{
using tessmar::editor::ShapeOperations;

// Each getter hands back the field beside it, so a test sets the field first and then runs an
// operation, which reads it through the interface. The three calls for posting, redrawing and
// marking a change only append or count, so a test can check how often and in what order commands
// were asked for without any window.
struct FakeView : tessmar::editor::ShapeOperationsView
{
    ChangesManager<KALP_SHAPE> history;
    SHAPE_DRAW_Data pencil;
    int tool = 0;
    bool block = false;
    std::pair<float, float> block_lr { 0.0f, 0.0f };
    std::pair<float, float> remembered { 0.0f, 0.0f };
    int grid_x_count = 16, grid_y_count = 16;
    bool snap = false;
    std::pair<float, float> curvature { 0.5f, 0.5f };
    int repeat = -1;
    std::pair<float, float> sync_rate { 0.0f, 0.5f };

    std::vector<int> posts;
    int redraws = 0, changes = 0;
    // The shape's points each time the selection grid was rebuilt.
    const KALP_SHAPE* watched = nullptr;
    // With no watched shape an empty entry is added, so the size still counts the rebuilds. The
    // points are copied during the call, which shows whether the grid was rebuilt before or after
    // an edit.
    std::vector<std::vector<std::pair<float, float>>> grid_rebuilds;

    ChangesManager<KALP_SHAPE>& shape_history() override { return history; }
    fast_Bezier* shape_evaluator() override { return shape_test::evaluator(); }
    SHAPE_DRAW_Data& pencil_template() override { return pencil; }
    int current_tool() const override { return tool; }
    bool block_mode() const override { return block; }
    std::pair<float, float> block_range() const override { return block_lr; }
    std::pair<float, float> remembered_selection() const override { return remembered; }
    int grid_x() const override { return grid_x_count; }
    int grid_y() const override { return grid_y_count; }
    bool snap_to_grid() const override { return snap; }
    std::pair<float, float> pencil_curvature() const override { return curvature; }
    int repeat_counter() const override { return repeat; }
    void set_repeat_counter(int value) override { repeat = value; }
    std::pair<float, float> sync_and_rate() const override { return sync_rate; }
    void post_to_window(int command) override { posts.push_back(command); }
    void mark_for_redraw() override { ++redraws; }
    void mark_shape_changed() override { ++changes; }
    void rebuild_selection_grid() override
    {
        grid_rebuilds.push_back(watched != nullptr ? shape_test::points_of(*watched)
                                                   : std::vector<std::pair<float, float>> {});
    }
};

// Every field that makes up the curve, compared bit for bit.
inline bool same_curve(const KALP_SHAPE& a, const KALP_SHAPE& b)
{
    // Must come first, since the loop uses the indices of a on b.
    if (a.segments.size() != b.segments.size())
        return false;
    for (size_t i = 0; i < a.segments.size(); ++i)
    {
        const KALP_SHAPE_SEGMENT& s = *a.segments[i];
        const KALP_SHAPE_SEGMENT& t = *b.segments[i];
        // Packed into arrays so that memcmp sees these six floats and nothing else. Selection
        // flags are left out, and 0.0 and -0.0 count as different.
        const float u[] = { s.x1, s.y1, s.c1, s.c2, s.x2, s.y2 };
        const float v[] = { t.x1, t.y1, t.c1, t.c2, t.x2, t.y2 };
        if (std::memcmp(u, v, sizeof u) != 0)
            return false;
    }
    return true;
}

inline float value_at(const KALP_SHAPE& shape, float x)
{
    return shape.get_value_at_X_Position(x, shape_test::evaluator());
}

inline void select_points_in(KALP_SHAPE& shape, float lo, float hi)
{
    // Both limits are inclusive, and the old start flags are overwritten. A point belongs to the
    // segment that starts there.
    for (auto& s : shape.segments)
        s->selected_start = s->x1 >= lo && s->x1 <= hi;
    // The last point starts no segment, so it is held by the end flag of the last one. The shape
    // must have at least one segment.
    shape.segments.back()->selected_end = shape.segments.back()->x2 >= lo && shape.segments.back()->x2 <= hi;
}

// A straight polyline through n + 1 points at x = k/n with the given heights.
inline KALP_SHAPE polyline(const std::vector<float>& heights)
{
    KALP_SHAPE shape;
    std::vector<std::pair<float, float>> pts;
    // The number of gaps, not of points: five heights land at x = 0, 0.25, 0.5, 0.75 and 1. Two
    // heights are the least, as a single one would divide 0 by 0.
    const float n = static_cast<float>(heights.size() - 1);
    for (size_t k = 0; k < heights.size(); ++k)
        pts.emplace_back(static_cast<float>(k) / n, heights[k]);
    shape_test::fill_polyline(shape, pts);
    return shape;
}

inline KALP_SHAPE zigzag(int segments, float low, float high)
{
    std::vector<float> h;
    // Runs to segments inclusive, because n segments need n + 1 points: four segments give low,
    // high, low, high, low. An odd count ends on high.
    for (int k = 0; k <= segments; ++k)
        h.push_back(k % 2 == 0 ? low : high);
    return polyline(h);
}
} // namespace shape_ops_test
