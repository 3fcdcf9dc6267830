// Curve store operations that rebuild a curve from samples of another: grid resampling (three
// forms) and the mirrored repeat that turns a drawn curve into a point-symmetric transfer curve.
// They run on user commands and when a transfer curve is rebuilt, never per sample: they allocate,
// but for the resample into room its caller keeps.
#include "KALP_SHAPE_Store.h"

#include "clamp01.h"
#include "fast_Bezier.h"

#include <algorithm>
#include <cmath>

namespace
{
// A jump larger than this between x - kJumpOffset and x becomes a vertical segment.
constexpr float kJumpOffset = 9.99999975e-06f;
constexpr float kJumpThreshold = 0.00390625f; // 1/256
constexpr float kGridTolerance = 9.99999975e-06f;

// Grid position k of `steps`: step x k, except that the last one is exactly 1. For grids such as
// 47 steps, (1/47) x 47 rounds to 0.99999994, and a curve resampled there would stop short of 1.
inline float grid_position(float step, int k, int steps) noexcept
{
    return k >= steps ? 1.0f : step * static_cast<float>(k);
}

using Room = KALP_SHAPE_Store::ResampleRoom;

struct Sampled
{
    Room& room;
    void point(float x, float y) { room.points.push_back({ x, y }); }
    void sample(float x, float y) { room.mids.push_back({ false, x, y }); }
    void keep(float c1, float c2) { room.mids.push_back({ true, c1, c2 }); }
};

enum class FlatRule
{
    mid_value_as_c2, // a flat segment takes the sample's value as its second control
    neutral          // a flat segment gets the neutral controls 0.5, 0.5
};

// A segment from A to B whose control point is the position of the sample M within the box.
KALP_SHAPE_SEGMENT_Store fit(const KALP_SHAPE_POINT& A, const KALP_SHAPE_POINT& B, float xm, float ym, FlatRule rule)
{
    const float xa = clamp01_nan_half(A.x), ya = clamp01_nan_half(A.y), xb = clamp01_nan_half(B.x),
                yb = clamp01_nan_half(B.y);
    const float lo = std::min(xa, xb), hi = std::max(xa, xb);
    xm = std::clamp(xm, lo, hi);
    float c1 = hi - lo > 0.0f ? (xm - lo) / (hi - lo) : xm;
    float c2;
    if (yb > ya)
        c2 = (std::clamp(ym, ya, yb) - ya) / (yb - ya);
    else if (yb < ya)
        c2 = 1.0f - (std::clamp(ym, yb, ya) - yb) / std::fabs(yb - ya);
    else if (rule == FlatRule::neutral)
        c1 = c2 = 0.5f;
    else
        c2 = ym;
    return KALP_SHAPE_SEGMENT_Store(A.x, A.y, clamp01_nan_half(c1), clamp01_nan_half(c2), B.x, B.y);
}

// One segment between each two consecutive points, into room.segments; false for fewer than two
// points, which would leave an empty curve: the old curve is kept then.
bool resampled(Room& s, FlatRule rule, bool pin_ends)
{
    s.segments.clear();
    if (s.points.size() < 2)
        return false;
    for (size_t i = 0; i + 1 < s.points.size(); ++i)
    {
        const KALP_SHAPE_POINT& A = s.points[i];
        const KALP_SHAPE_POINT& B = s.points[i + 1];
        if (i < s.mids.size() && s.mids[i].keep)
            s.segments.emplace_back(A.x, A.y, clamp01_nan_half(s.mids[i].a), clamp01_nan_half(s.mids[i].b), B.x, B.y);
        else if (i < s.mids.size())
            s.segments.push_back(fit(A, B, s.mids[i].a, s.mids[i].b, rule));
        else
            s.segments.push_back(fit(A, B, 0.5f * (A.x + B.x), 0.5f * (A.y + B.y), rule));
    }
    if (pin_ends)
    {
        s.segments.front().x0 = 0.0f;
        s.segments.back().x1 = 1.0f;
    }
    return true;
}

// Replaces the store's segments by new ones holding `values`.
void replace_segments(KALP_SHAPE_Store& store, const std::vector<KALP_SHAPE_SEGMENT_Store>& values)
{
    auto* fresh = new KALP_SHAPE_Store::SegmentList();
    fresh->reserve(values.size());
    for (const KALP_SHAPE_SEGMENT_Store& v : values)
        fresh->push_back(new KALP_SHAPE_SEGMENT_Store(v));
    if (store.segments != nullptr)
    {
        for (KALP_SHAPE_SEGMENT_Store* g : *store.segments)
            delete g;
        delete store.segments;
    }
    store.segments = fresh;
}

void rebuild(KALP_SHAPE_Store& store, Room& s, FlatRule rule, bool pin_ends)
{
    if (resampled(s, rule, pin_ends))
        replace_segments(store, s.segments);
}
} // namespace

void KALP_SHAPE_Store::chop_on_grid(int steps, fast_Bezier* evaluator)
{
    if (steps < 1)
        return;
    const float step = 1.0f / static_cast<float>(steps);
    const float half = step * 0.5f;
    Room room;
    Sampled s { room };
    room.points.reserve(static_cast<size_t>(steps) * 2 + 2);
    room.mids.reserve(static_cast<size_t>(steps) * 2 + 2);
    for (int k = 0; k <= steps; ++k)
    {
        const float x = grid_position(step, k, steps);
        const float y = get_value_at_X_Position(x, evaluator);
        if (x > kJumpOffset)
        {
            const float yb = get_value_at_X_Position(x - kJumpOffset, evaluator);
            if (std::fabs(y - yb) > kJumpThreshold)
            {
                s.point(x, yb);
                s.sample(0.5f, 0.5f);
            }
        }
        s.point(x, y);
        if (k < steps)
        {
            const float xm = clamp01_nan_half(half + x);
            s.sample(xm, get_value_at_X_Position(xm, evaluator));
        }
    }
    rebuild(*this, room, FlatRule::mid_value_as_c2, true);
}

void KALP_SHAPE_Store::chop_on_grid_keep_vertical(int steps, fast_Bezier* evaluator)
{
    // Without segments there is nothing on the grid to keep, and the sampled result would not
    // reach x = 1: leave such a curve alone.
    if (segments == nullptr || steps < 1 || size() == 0)
        return;
    const float step = 1.0f / static_cast<float>(steps);
    const float half = step * 0.5f;
    const SegmentList old = *segments; // the pointers; the old curve stays intact while sampling
    const KALP_SHAPE_SEGMENT_Store* last = nullptr;
    for (const KALP_SHAPE_SEGMENT_Store* g : old)
        if (g != nullptr)
            last = g;

    Room room;
    Sampled s { room };
    for (int k = 0; k <= steps; ++k)
    {
        const float x = grid_position(step, k, steps);
        const float xn = grid_position(step, k + 1, steps);
        const float xm = clamp01_nan_half(half + x);
        bool found = false;
        for (const KALP_SHAPE_SEGMENT_Store* g : old)
        {
            if (g == nullptr)
                continue;
            if (std::fabs(g->x0 - x) < kGridTolerance)
            {
                s.point(x, g->y0);
                if (std::fabs(g->x1 - xn) < kGridTolerance)
                    s.keep(clamp01_nan_half(g->c1), clamp01_nan_half(g->c2));
                else
                    s.sample(xm, get_value_at_X_Position(xm, evaluator));
                found = true;
            }
            if (g == last && std::fabs(g->x1 - x) < kGridTolerance)
                s.point(x, g->y1);
        }
        if (!found && k < steps)
        {
            s.point(x, get_value_at_X_Position(x, evaluator));
            s.sample(xm, get_value_at_X_Position(xm, evaluator));
        }
    }
    rebuild(*this, room, FlatRule::mid_value_as_c2, false);
}

void KALP_SHAPE_Store::chop_on_grid_from_vector(const std::vector<float>& positions, fast_Bezier* evaluator)
{
    if (positions.empty())
        return;
    if (segments == nullptr)
        segments = new SegmentList();
    Room room;
    if (segments_on_positions(positions.data(), positions.size(), evaluator, room))
        replace_segments(*this, room.segments);
}

bool KALP_SHAPE_Store::segments_on_positions(const float* positions, size_t n, fast_Bezier* evaluator, Room& room)
{
    room.points.clear();
    room.mids.clear();
    room.segments.clear();
    if (n == 0)
        return false;
    // Sampling changes no segment: the curve's list is read as it is throughout.
    static const SegmentList kNone;
    const SegmentList& old = segments != nullptr ? *segments : kNone;
    Sampled s { room };
    for (size_t k = 0; k < n; ++k)
    {
        const float x = positions[k];
        const float y = get_value_at_X_Position(x, evaluator);
        if (x > kJumpOffset)
        {
            const float yb = get_value_at_X_Position(x - kJumpOffset, evaluator);
            if (std::fabs(y - yb) > kJumpThreshold)
            {
                s.point(x, yb);
                s.sample(0.5f, 0.5f);
            }
        }
        s.point(x, y);

        // A vertical segment where the last evaluation stopped (a jump at x = 0; elsewhere the jump
        // test above catches it) is kept.
        const int li = last_segment_index;
        if (li >= 0 && static_cast<size_t>(li) < old.size() && old[static_cast<size_t>(li)] != nullptr &&
            old[static_cast<size_t>(li)]->x0 == old[static_cast<size_t>(li)]->x1)
        {
            const KALP_SHAPE_SEGMENT_Store* v = old[static_cast<size_t>(li)];
            s.sample(v->c1, v->c2);
            s.point(v->x1, v->y1);
        }

        if (k + 1 < n)
        {
            const float xm = (positions[k + 1] + positions[k]) * 0.5f;
            const float ym = get_value_at_X_Position(xm, evaluator);
            const KALP_SHAPE_SEGMENT_Store* span = nullptr;
            for (const KALP_SHAPE_SEGMENT_Store* g : old)
                if (g != nullptr && g->x0 == positions[k] && g->x1 == positions[k + 1])
                {
                    span = g;
                    break;
                }
            if (span != nullptr)
                s.keep(span->c1, span->c2);
            else
                s.sample(xm, ym);
        }
        else
        {
            const float xm = (positions[k] + 1.0f) * 0.5f;
            s.sample(xm, get_value_at_X_Position(xm, evaluator)); // shapes no segment
        }
    }
    return resampled(room, FlatRule::neutral, true);
}

KALP_SHAPE_Store::KALP_SHAPE_Store(KALP_SHAPE_Store* source, bool, int, float depth, float, fast_Bezier*)
    : segments(new SegmentList())
{
    if (source == nullptr)
        return;
    LI = source->LI;
    ST = source->ST;
    SP = source->SP;
    std::copy(std::begin(source->extra_values), std::end(source->extra_values), std::begin(extra_values));
    tuples = source->tuples;

    std::vector<KALP_SHAPE_SEGMENT_Store> src;
    if (source->segments != nullptr)
        for (const KALP_SHAPE_SEGMENT_Store* g : *source->segments)
            if (g != nullptr)
                src.push_back(*g);
    if (src.empty())
        return; // nothing to repeat: an empty curve
    const int n = static_cast<int>(src.size());

    depth = clamp01_or(depth, 1.0f);

    float P = SP;
    if (std::isnan(P) || P < 1.0f)
        P = 1.0f;
    else
        P = std::min(P, 64.0f);
    const int N = static_cast<int>(std::ceil(P));
    const float w = 0.5f / P;
    float s = 0.5f - w * static_cast<float>(N);

    // Too many segments to evaluate per sample: every piece collapses into one straight segment.
    if (2.0f * (SP * static_cast<float>(n)) > 1024.0f)
    {
        float ymin = 1.0f, ymax = 0.0f;
        for (const KALP_SHAPE_SEGMENT_Store& g : src)
        {
            ymin = std::min(ymin, g.y0);
            ymax = std::max(ymax, g.y1);
        }
        src.assign(1, KALP_SHAPE_SEGMENT_Store(0.0f, ymin, 0.5f, 0.5f, 1.0f, ymax));
    }

    segments->reserve(src.size() * static_cast<size_t>(2 * N));
    KALP_SHAPE_Store piece;
    for (int m = 0; m < 2 * N; ++m)
    {
        piece.clear_segments();
        for (const KALP_SHAPE_SEGMENT_Store& g : src)
            piece.push_segment(new KALP_SHAPE_SEGMENT_Store(g));

        if (depth < 1.0f)
        {
            const float e = 1.0f - depth;
            const float h = e * 0.5f;
            for (KALP_SHAPE_SEGMENT_Store* g : *piece.segments)
            {
                g->y0 = g->y0 * depth + e * g->x0;
                g->y1 = g->y1 * depth + e * g->x1;
                g->c1 = g->c1 * depth + h;
                g->c2 = g->c2 * depth + h;
            }
        }

        // Right of the centre the pieces cycle: as is, mirrored, flipped, mirrored and flipped;
        // left of it the same backwards, so each left piece is the point reflection of a right one.
        const int p = (((m - N) % 4) + 4) % 4;
        if (p == 1 || p == 3)
            piece.function_FLIP_H();
        if (p == 2 || p == 3)
            for (KALP_SHAPE_SEGMENT_Store* g : *piece.segments)
            {
                g->y0 = 1.0f - g->y0;
                g->y1 = 1.0f - g->y1;
            }
        const float o = p < 2 ? 0.5f : 0.0f;

        for (const KALP_SHAPE_SEGMENT_Store* g : *piece.segments)
        {
            float x0 = s + w * g->x0;
            float x1 = s + w * g->x1;
            float y0 = o + g->y0 * 0.5f;
            float y1 = o + g->y1 * 0.5f;
            auto at = [&](float t) { return y0 > y1 ? y0 - t * (y0 - y1) : y0 + t * (y1 - y0); };
            // A segment inside 0..1 is kept before the test for x0 >= 1, so that a vertical segment
            // at x = 1 (the source's final jump) stays.
            const bool inside = x0 >= 0.0f && x1 <= 1.0f;
            if (x1 < 0.0f || (!inside && x0 >= 1.0f))
                continue;
            if (x0 < 0.0f)
            {
                const float t = -x0 / (x1 - x0);
                y0 = at(t);
                x0 = 0.0f;
            }
            else if (x1 > 1.0f)
            {
                const float t = (1.0f - x0) / (x1 - x0);
                y1 = at(t);
                x1 = 1.0f;
            }
            segments->push_back(new KALP_SHAPE_SEGMENT_Store(x0, y0, g->c1, g->c2, x1, y1));
        }
        s = w + s;
    }
    if (!segments->empty())
    {
        segments->front()->x0 = 0.0f;
        segments->back()->x1 = 1.0f;
    }
}
