// Curve store: construction, copies, mirror, point list and evaluation.
#include "KALP_SHAPE_Store.h"

#include "clamp01.h"
#include "fast_Bezier.h"
#include "simd4f.h"

#include <algorithm>
#include <cmath>

namespace
{
void copy_segments(const KALP_SHAPE_Store::SegmentList* from, KALP_SHAPE_Store::SegmentList* to)
{
    if (from == nullptr)
        return;
    to->reserve(to->size() + from->size());
    for (const KALP_SHAPE_SEGMENT_Store* s : *from)
        if (s != nullptr)
            to->push_back(new KALP_SHAPE_SEGMENT_Store(*s));
}
} // namespace

KALP_SHAPE_Store::KALP_SHAPE_Store()
    : segments(new SegmentList())
{
}

KALP_SHAPE_Store::KALP_SHAPE_Store(KALP_SHAPE_Store* source)
    : segments(new SegmentList())
{
    if (source == nullptr)
        return;
    copy_segments(source->segments, segments);
    LI = source->LI;
    ST = source->ST;
    SP = source->SP;
    std::copy(std::begin(source->extra_values), std::end(source->extra_values), std::begin(extra_values));
    tuples = source->tuples;
}

KALP_SHAPE_Store::KALP_SHAPE_Store(KALP_SHAPE_Store* source, float depth)
    : KALP_SHAPE_Store(source)
{
    depth = clamp01_or(depth, 1.0f); // outside 0..1 the blend would leave the unit square
    if (source == nullptr || depth == 1.0f)
        return;
    const float e = 1.0f - depth;
    const float h = e * 0.5f;
    for (KALP_SHAPE_SEGMENT_Store* s : *segments)
    {
        s->y0 = s->y0 * depth + e * s->x0;
        s->y1 = s->y1 * depth + e * s->x1;
        s->c1 = s->c1 * depth + h;
        s->c2 = s->c2 * depth + h;
    }
}

KALP_SHAPE_Store::~KALP_SHAPE_Store()
{
    if (segments != nullptr)
    {
        for (KALP_SHAPE_SEGMENT_Store* s : *segments)
            delete s;
        delete segments;
        segments = nullptr;
    }
}

void KALP_SHAPE_Store::clear_segments()
{
    if (segments == nullptr)
    {
        segments = new SegmentList();
        return;
    }
    for (KALP_SHAPE_SEGMENT_Store* s : *segments)
        delete s;
    segments->clear();
}

bool KALP_SHAPE_Store::push_segment(KALP_SHAPE_SEGMENT_Store* segment)
{
    if (segments == nullptr)
        return false;
    segments->push_back(segment);
    return true;
}

void KALP_SHAPE_Store::function_FLIP_H()
{
    if (segments == nullptr || segments->empty())
        return;
    SegmentList mirrored;
    mirrored.reserve(segments->size());
    for (auto it = segments->rbegin(); it != segments->rend(); ++it)
    {
        KALP_SHAPE_SEGMENT_Store* s = *it;
        if (s == nullptr)
            continue;
        const KALP_SHAPE_SEGMENT_Store old = *s;
        s->x0 = 1.0f - old.x1;
        s->y0 = old.y1;
        s->x1 = 1.0f - old.x0;
        s->y1 = old.y0;
        s->c1 = 1.0f - old.c1;
        s->c2 = 1.0f - old.c2;
        if (s->x1 < s->x0)
            std::swap(s->x0, s->x1);
        mirrored.push_back(s);
    }
    segments->swap(mirrored);
}

std::vector<KALP_SHAPE_POINT> KALP_SHAPE_Store::get_points_vector() const
{
    std::vector<KALP_SHAPE_POINT> points;
    if (segments == nullptr)
        return points;
    points.reserve(segments->size() + 1);
    const KALP_SHAPE_SEGMENT_Store* last = nullptr;
    for (const KALP_SHAPE_SEGMENT_Store* s : *segments)
    {
        if (s == nullptr)
            continue;
        points.push_back({ s->x0, s->y0 });
        last = s;
    }
    if (last != nullptr)
        points.push_back({ last->x1, last->y1 });
    return points;
}

float KALP_SHAPE_Store::value_by_search(float x, fast_Bezier* evaluator)
{
    if (!(x > 0.0f)) // below 0, and NaN, read the start
        x = 0.0f;
    else if (x > 1.0f)
        x = 1.0f;

    const int n = size();
    if (n == 0)
        return 0.5f;

    SegmentList& list = *segments;
    if (x == 0.0f)
    {
        last_segment_index = 0;
        return list[0] != nullptr ? list[0]->y0 : 0.5f;
    }
    if (x == 1.0f)
    {
        last_segment_index = n - 1;
        return list[static_cast<size_t>(n - 1)] != nullptr ? list[static_cast<size_t>(n - 1)]->y1 : 0.5f;
    }

    // Consecutive positions mostly fall into the same segment: start where the last search ended.
    // The hinted segment is the first one the search would try, so testing it alone first (without
    // the modulo) gives the same result.
    if (static_cast<unsigned>(last_segment_index) < static_cast<unsigned>(n))
    {
        const KALP_SHAPE_SEGMENT_Store* h = list[static_cast<size_t>(last_segment_index)];
        if (h != nullptr && h->x0 <= x && x < h->x1)
            return evaluator->get_Y_01_from_X_01_DATA(x, h->x0, h->x1, h->y0, h->y1, h->c1, h->c2, h->x1 - h->x0,
                                                      h->y1 - h->y0);
    }
    // Any stored hint is harmless: it is taken modulo n.
    int start = last_segment_index % n;
    if (start < 0)
        start += n;
    int found = 0;
    for (int m = 0; m < n; ++m)
    {
        int i = start + m;
        if (i >= n)
            i -= n;
        const KALP_SHAPE_SEGMENT_Store* s = list[static_cast<size_t>(i)];
        if (s != nullptr && s->x0 <= x && x < s->x1)
        {
            found = i;
            last_segment_index = i;
            break;
        }
    }

    const KALP_SHAPE_SEGMENT_Store* s = list[static_cast<size_t>(found)];
    if (s == nullptr || x < s->x0 || x > s->x1)
        return 0.5f;
    return evaluator->get_Y_01_from_X_01_DATA(x, s->x0, s->x1, s->y0, s->y1, s->c1, s->c2, s->x1 - s->x0,
                                              s->y1 - s->y0);
}

void KALP_SHAPE_Store::get_values_at_X_Positions(const float* xs, float* out, int n, fast_Bezier* evaluator)
{
    int i = 0;
    while (i < n)
    {
        const float x = xs[i];
        const int count = size();
        if (x > 0.0f && x < 1.0f && static_cast<unsigned>(last_segment_index) < static_cast<unsigned>(count))
        {
            const KALP_SHAPE_SEGMENT_Store* h = (*segments)[static_cast<size_t>(last_segment_index)];
            if (h != nullptr && h->x0 <= x && x < h->x1)
            {
                // The run of positions that the single call would also answer from this segment.
                // Four positions at a time, then one by one; the tests are combined without
                // short-circuit. Usually the whole rest of the block lies inside: one test of
                // all of it first, the run's end searched only when that fails.
                const float lo = h->x0;
                const float hi = h->x1;
                int j = i + 1;
                if (j + 4 <= n)
                {
                    // lo and hi are numbers here (x passed both tests), so of the two lower tests
                    // the stricter one decides, and the two upper ones are one test against the
                    // lesser bound.
                    const bool lo_decides = lo > 0.0f;
                    const fnd::Simd4f Low = fnd::Simd4f::set1(lo_decides ? lo : 0.0f);
                    const fnd::Simd4f Top = fnd::Simd4f::set1(hi < 1.0f ? hi : 1.0f);
                    const fnd::Simd4f One = fnd::Simd4f::set1(1.0f);
                    auto inside = [&](int at)
                    {
                        const fnd::Simd4f y = fnd::Simd4f::loadu(xs + at);
                        const fnd::Simd4f above = lo_decides ? fnd::cmp_le(Low, y) : fnd::cmp_lt(Low, y);
                        return fnd::bit_and(above, fnd::cmp_lt(y, Top));
                    };
                    fnd::Simd4f all = fnd::cmp_eq(One, One);
                    int q = j;
                    for (; q + 4 <= n; q += 4)
                        all = fnd::bit_and(all, inside(q));
                    if (fnd::bit_and(all, One).sum() == 4.0f)
                        j = q;
                    else
                        while (j + 4 <= n && fnd::bit_and(inside(j), One).sum() == 4.0f)
                            j += 4;
                }
                while (j < n)
                {
                    const float y = xs[j];
                    if (!((y > 0.0f) & (y < 1.0f) & (lo <= y) & (y < hi)))
                        break;
                    ++j;
                }
                // A run of a few positions (a host block of a frame or two) costs less read one by one
                // than the block call's set-up.
                if (j - i < 4)
                    for (; i < j; ++i)
                        out[i] = evaluator->get_Y_01_from_X_01_DATA(xs[i], h->x0, h->x1, h->y0, h->y1, h->c1, h->c2,
                                                                    h->x1 - h->x0, h->y1 - h->y0);
                else
                    evaluator->get_Y_01_from_X_01_DATA_block(xs + i, out + i, j - i, h->x0, h->x1, h->y0, h->y1, h->c1,
                                                             h->c2, h->x1 - h->x0, h->y1 - h->y0);
                i = j;
                continue;
            }
        }
        out[i] = value_by_search(x, evaluator);
        ++i;
    }
}

void KALP_SHAPE_Store::copy_from_store(KALP_SHAPE_Store* source)
{
    if (source == nullptr || source == this)
        return;
    // The segments already held take the source's values in place, so copying onto a curve of about
    // the same length allocates only what it adds: a curve of thousands of segments is copied several
    // times for every step of an edit. (Stores never share segments, so none is read after it is written.)
    if (segments == nullptr)
        segments = new SegmentList();
    if (source->segments != segments)
    {
        size_t kept = 0;
        if (source->segments != nullptr)
            for (const KALP_SHAPE_SEGMENT_Store* s : *source->segments)
            {
                if (s == nullptr)
                    continue;
                if (kept == segments->size())
                    segments->push_back(new KALP_SHAPE_SEGMENT_Store(*s));
                else if (KALP_SHAPE_SEGMENT_Store*& mine = (*segments)[kept]; mine != nullptr)
                    *mine = *s;
                else
                    mine = new KALP_SHAPE_SEGMENT_Store(*s);
                ++kept;
            }
        for (size_t i = kept; i < segments->size(); ++i)
            delete (*segments)[i];
        segments->resize(kept);
    }
    LI = source->LI;
    ST = source->ST;
    SP = source->SP;
    tuples = source->tuples;
}
