// Stored curves for the tests and the benchmarks: built from segment lists, read back as lists, and
// one evaluator per binary (its tables take a moment to build).
#pragma once

#include "KALP_SHAPE_Store.h"
#include "fast_Bezier.h"

#include <cmath>
#include <memory>
#include <vector>

namespace tessmar_test
{

struct Seg
{
    float x0, y0, c1, c2, x1, y1;
    bool operator==(const Seg&) const = default;
};

inline std::unique_ptr<KALP_SHAPE_Store> make_store(const std::vector<Seg>& segs, float ST = 0.0f, float SP = 1.0f)
{
    auto s = std::make_unique<KALP_SHAPE_Store>();
    for (const Seg& g : segs)
        s->push_segment(new KALP_SHAPE_SEGMENT_Store(g.x0, g.y0, g.c1, g.c2, g.x1, g.y1));
    s->ST = ST;
    s->SP = SP;
    return s;
}

// Null segments are skipped; a null store reads as no segments.
inline std::vector<Seg> segments_of(const KALP_SHAPE_Store* s)
{
    std::vector<Seg> out;
    if (s == nullptr || s->segments == nullptr)
        return out;
    for (const KALP_SHAPE_SEGMENT_Store* g : *s->segments)
        if (g != nullptr)
            out.push_back({ g->x0, g->y0, g->c1, g->c2, g->x1, g->y1 });
    return out;
}

// n equal segments over three periods of 0.5 + 0.4 sin, controls 0.3 and 0.7: a long drawn curve.
inline std::vector<Seg> wavy_segments(int n)
{
    const auto y = [n](int k)
    { return 0.5f + 0.4f * std::sin(6.0f * 3.14159265f * static_cast<float>(k) / static_cast<float>(n)); };
    std::vector<Seg> segs;
    for (int k = 0; k < n; ++k)
        segs.push_back({ static_cast<float>(k) / static_cast<float>(n), y(k), 0.3f, 0.7f,
                         static_cast<float>(k + 1) / static_cast<float>(n), y(k + 1) });
    return segs;
}

inline fast_Bezier& shared_evaluator()
{
    static const std::unique_ptr<fast_Bezier> fb = std::make_unique<fast_Bezier>();
    return *fb;
}

} // namespace tessmar_test
