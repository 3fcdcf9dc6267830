// Helpers for the curve tests: comparing segment lists, checking the well-formed-curve invariant,
// random curves; the builders and the evaluator come from the shared curve fixtures.
#pragma once

#include "curve_fixtures.h"

#include <gtest/gtest.h>

#include <limits>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace curves_test
{
using tessmar_test::make_store;
using tessmar_test::Seg;

inline std::vector<Seg> segs_of(const KALP_SHAPE_Store& s)
{
    return tessmar_test::segments_of(&s);
}

inline std::string describe(const std::vector<Seg>& segs)
{
    std::ostringstream out;
    for (const Seg& g : segs)
        out << "{" << g.x0 << ", " << g.y0 << ", " << g.c1 << ", " << g.c2 << ", " << g.x1 << ", " << g.y1 << "} ";
    return out.str();
}

// With tol 0 the check demands equal values. A count mismatch ends only this helper, because
// ASSERT_EQ returns from the enclosing function; the calling test runs on.
inline void expect_segments_near(const KALP_SHAPE_Store& s, const std::vector<Seg>& expected, float tol = 1e-6f)
{
    const auto got = segs_of(s);
    ASSERT_EQ(got.size(), expected.size()) << "got " << describe(got);
    for (size_t i = 0; i < got.size(); ++i)
    {
        SCOPED_TRACE(testing::Message() << "segment " << i << " of " << describe(got));
        EXPECT_NEAR(got[i].x0, expected[i].x0, tol);
        EXPECT_NEAR(got[i].y0, expected[i].y0, tol);
        EXPECT_NEAR(got[i].c1, expected[i].c1, tol);
        EXPECT_NEAR(got[i].c2, expected[i].c2, tol);
        EXPECT_NEAR(got[i].x1, expected[i].x1, tol);
        EXPECT_NEAR(got[i].y1, expected[i].y1, tol);
    }
}

// Well formed: non-empty, starts at 0, ends at 1, contiguous, x0 <= x1, every value finite and in
// 0..1 (values and controls).
inline ::testing::AssertionResult well_formed(const KALP_SHAPE_Store& s)
{
    if (s.segments == nullptr || s.segments->empty())
        return ::testing::AssertionFailure() << "no segments";
    const auto& v = *s.segments;
    // Both ends are compared exactly, without tolerance: a curve that ends at 0.9999999 fails.
    if (v.front()->x0 != 0.0f)
        return ::testing::AssertionFailure() << "starts at " << v.front()->x0;
    if (v.back()->x1 != 1.0f)
        return ::testing::AssertionFailure() << "ends at " << v.back()->x1;
    for (size_t i = 0; i < v.size(); ++i)
    {
        const KALP_SHAPE_SEGMENT_Store* g = v[i];
        if (g == nullptr)
            return ::testing::AssertionFailure() << "null segment " << i;
        // The isfinite test has to be there for NaN, which compares false against both bounds and
        // would otherwise pass as in range.
        for (float f : { g->x0, g->y0, g->c1, g->c2, g->x1, g->y1 })
            if (!std::isfinite(f) || f < 0.0f || f > 1.0f)
                return ::testing::AssertionFailure()
                       << "value " << f << " out of range in segment " << i << ": " << describe(segs_of(s));
        // Equal ends are accepted, since a vertical jump is a segment with x1 == x0.
        if (g->x1 < g->x0)
            return ::testing::AssertionFailure() << "x runs backwards in segment " << i;
        // Only x has to join up. Neighbouring heights may differ, so a curve that jumps between
        // two segments still counts as well formed.
        if (i > 0 && v[i - 1]->x1 != g->x0)
            return ::testing::AssertionFailure() << "gap before segment " << i << ": " << describe(segs_of(s));
    }
    return ::testing::AssertionSuccess();
}

// A random well-formed curve: n segments, some vertical, random controls and heights.
inline std::unique_ptr<KALP_SHAPE_Store> random_curve(std::mt19937& rng, int n, bool with_vertical = true)
{
    std::uniform_real_distribution<float> U(0.0f, 1.0f);
    // The two fixed ends plus n - 1 random values give the n + 1 boundaries of n segments; n = 3
    // draws two inner positions. n must be at least 1.
    std::vector<float> xs { 0.0f, 1.0f };
    for (int i = 1; i < n; ++i)
        xs.push_back(U(rng));
    std::sort(xs.begin(), xs.end());
    auto s = std::make_unique<KALP_SHAPE_Store>();
    float y = U(rng);
    for (int i = 0; i < n; ++i)
    {
        float x0 = xs[static_cast<size_t>(i)];
        float x1 = xs[static_cast<size_t>(i + 1)];
        // The first and last segments are never made vertical here, and the last one must keep its
        // end at 1. The draw happens only when the earlier conditions hold, so with_vertical also
        // changes the random sequence that follows.
        if (with_vertical && i > 0 && i + 1 < n && U(rng) < 0.15f)
            x1 = x0; // vertical jump
        const float y1 = U(rng);
        s->push_segment(new KALP_SHAPE_SEGMENT_Store(x0, y, U(rng), U(rng), x1, y1));
        // Storing the moved end makes the next segment start there, which keeps the curve
        // contiguous. With boundaries 0, 0.3, 0.6, 1 and a vertical middle segment, the last one
        // runs from 0.3 to 1.
        if (x1 != xs[static_cast<size_t>(i + 1)])
            xs[static_cast<size_t>(i + 1)] = x1;
        y = y1;
    }
    return s;
}

inline fast_Bezier& evaluator()
{
    return tessmar_test::shared_evaluator();
}
} // namespace curves_test
