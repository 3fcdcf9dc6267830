// Helpers for the editable-shape tests: building shapes from rows and checking the shape invariants.
#pragma once

#include "KALP_SHAPE.h"
#include "curve_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

namespace shape_test
{
// Field order matches the KALP_SHAPE_SEGMENT constructor: start point, both curve values, end
// point.
struct Row
{
    float x1, y1, c1, c2, x2, y2;
};

// Adds the rows as given, without checking that neighbours meet or that x runs from 0 to 1; that
// is up to the caller.
inline KALP_SHAPE make_shape_rows(const std::vector<Row>& rows)
{
    KALP_SHAPE shape;
    for (const Row& r : rows)
        shape.push_segment(new KALP_SHAPE_SEGMENT(r.x1, r.y1, r.c1, r.c2, r.x2, r.y2));
    return shape;
}

// A straight polyline through the given points (x, y pairs).
inline void fill_polyline(KALP_SHAPE& shape, const std::vector<std::pair<float, float>>& points)
{
    // Appends one segment fewer than there are points. Writing i + 1 < size() instead of i <
    // size() - 1 keeps an empty list from wrapping round to a huge unsigned bound.
    for (size_t i = 0; i + 1 < points.size(); ++i)
        shape.push_segment(new KALP_SHAPE_SEGMENT(points[i].first, points[i].second, 0.5f, 0.5f, points[i + 1].first,
                                                  points[i + 1].second));
}

// Gives the start of each segment plus the end of the last, so three segments yield four points
// and an empty shape none. Null entries are skipped.
inline std::vector<std::pair<float, float>> points_of(const KALP_SHAPE& shape)
{
    std::vector<std::pair<float, float>> points;
    for (const auto& s : shape.segments)
        if (s)
            points.emplace_back(s->x1, s->y1);
    // Searches backwards because the final entry itself may be null.
    for (auto it = shape.segments.rbegin(); it != shape.segments.rend(); ++it)
        if (*it)
        {
            points.emplace_back((*it)->x2, (*it)->y2);
            break;
        }
    return points;
}

// The invariants every operation leaves after its repair: values finite and in 0..1, x1 <= x2, first
// point at 0, last at 1, neighbours sharing their points, derived values consistent.
inline ::testing::AssertionResult is_valid_shape(const KALP_SHAPE& shape)
{
    const auto& segs = shape.segments;
    if (segs.empty())
        return ::testing::AssertionFailure() << "no segments";
    auto in01 = [](float v) { return std::isfinite(v) && v >= 0.0f && v <= 1.0f; };
    for (size_t i = 0; i < segs.size(); ++i)
    {
        const KALP_SHAPE_SEGMENT* s = segs[i].get();
        if (s == nullptr)
            return ::testing::AssertionFailure() << "null segment " << i;
        for (float v : { s->x1, s->y1, s->c1, s->c2, s->x2, s->y2 })
            if (!in01(v))
                return ::testing::AssertionFailure() << "segment " << i << " value " << v << " outside 0..1";
        // Equal x values pass, since a jump is a segment without width.
        if (s->x2 < s->x1)
            return ::testing::AssertionFailure() << "segment " << i << " runs backwards";
        // Exact comparison: after a change to an end point, dx and dy must be recomputed by this
        // same subtraction.
        if (s->dx != s->x2 - s->x1 || s->dy != s->y2 - s->y1)
            return ::testing::AssertionFailure() << "segment " << i << " stale dx/dy";
        // Shared points must be identical, not just close; the last segment has no neighbour to
        // compare.
        if (i + 1 < segs.size() && (s->x2 != segs[i + 1]->x1 || s->y2 != segs[i + 1]->y1))
            return ::testing::AssertionFailure() << "gap after segment " << i << ": (" << s->x2 << ", " << s->y2
                                                 << ") vs (" << segs[i + 1]->x1 << ", " << segs[i + 1]->y1 << ")";
    }
    // Reading both ends is possible here because an empty list and null entries have already
    // returned.
    if (segs.front()->x1 != 0.0f)
        return ::testing::AssertionFailure() << "first x " << segs.front()->x1;
    if (segs.back()->x2 != 1.0f)
        return ::testing::AssertionFailure() << "last x " << segs.back()->x2;
    return ::testing::AssertionSuccess();
}
} // namespace shape_test

namespace shape_test
{
inline fast_Bezier* evaluator()
{
    return &tessmar_test::shared_evaluator();
}
} // namespace shape_test
