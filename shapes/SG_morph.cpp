// Shape morphing: morph pairs of equal segment count, the mixed curve for a morph position, and the
// cached morphed curve. The cached curve is recomputed into its own preallocated storage, so a
// morph-position change on the audio thread never allocates; Update_Morph (run after shape edits,
// never per block) sizes that storage. Where a morph supply is installed (the engine's callback),
// the segments and lists the pairs lack come from it and what they no longer need goes back to it.
#include "SG.h"
#include "clamp01.h"
#include "morph_supply.h"
#include "simd4f.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <type_traits>

namespace
{
// Eased mix: S(x) = (sin(x pi - pi/2) + 1) / 2, limited to 0..1.
inline float ease(float x) noexcept
{
    float s = (std::sin(x * 3.1415927f - 1.5707964f) + 1.0f) * 0.5f;
    if (!(s > 0.0f))
        s = 0.0f;
    return s > 1.0f ? 1.0f : s;
}

// Inline where a curve is mixed: it runs once per rebuild, beside the mix itself.
[[gnu::always_inline]] inline float mix_amount(float t, int mode) noexcept
{
    if (std::isnan(t))
        t = 0.0f;
    if (mode != 1)
        return t;
    const float c1 = ease(t);
    const float c2 = ease(c1);
    return 0.55f * c1 + 0.45f * c2;
}

void set_default_curve(KALP_SHAPE_Store* out)
{
    KALP_SHAPE_SEGMENT_Store& s = *(*out->segments)[0];
    s = KALP_SHAPE_SEGMENT_Store(0.0f, 0.0f, 0.5f, 0.5f, 1.0f, 1.0f);
    out->LI = false;
    out->ST = 0.0f;
    out->SP = 1.0f;
    std::fill(std::begin(out->extra_values), std::end(out->extra_values), 0.0f);
    out->tuples.clear();
    out->last_segment_index = 0;
}

// One mixed segment: the end points mixed, each control point mixed in absolute terms and
// expressed again in the mixed box.
inline void mix_segment(const KALP_SHAPE_SEGMENT_Store& a, const KALP_SHAPE_SEGMENT_Store& b, float u, float tm,
                        KALP_SHAPE_SEGMENT_Store& o) noexcept
{
    const float x0 = u * a.x0 + tm * b.x0;
    const float y0 = u * a.y0 + tm * b.y0;
    const float x1 = u * a.x1 + tm * b.x1;
    const float y1 = u * a.y1 + tm * b.y1;

    const float ax = a.x0 + (a.x1 - a.x0) * a.c1;
    const float bx = b.x0 + (b.x1 - b.x0) * b.c1;
    float cx = u * ax + tm * bx;
    if (cx < x0)
        cx = x0;
    if (cx > x1)
        cx = x1;
    float c1 = x1 - x0 > 0.0f ? (cx - x0) / (x1 - x0) : cx;

    const float ay = a.y0 + (a.y1 - a.y0) * a.c2;
    const float by = b.y0 + (b.y1 - b.y0) * b.c2;
    float cy = u * ay + tm * by;
    const float dy = y1 - y0;
    float c2;
    if (dy > 0.0f)
    {
        cy = std::clamp(cy, y0, y1);
        c2 = (cy - y0) / dy;
    }
    else if (dy < 0.0f)
    {
        cy = std::clamp(cy, y1, y0);
        c2 = 1.0f - (cy - y1) / std::fabs(dy);
    }
    else
    {
        c2 = cy;
    }
    o.x0 = x0;
    o.y0 = y0;
    o.c1 = clamp01_nan_half(c1);
    o.c2 = clamp01_nan_half(c2);
    o.x1 = x1;
    o.y1 = y1;
}

// The same rule for two segments at once: the lanes hold {x of s, x of t, y of s, y of t}, so
// c1 and c2 come from the same operations on their lanes, and each lane does the single rule's
// IEEE operations in its order and makes its choices (a NaN included). A segment is read and
// written as its first four floats and its last four, both inside it.
static_assert(std::is_standard_layout_v<KALP_SHAPE_SEGMENT_Store> && sizeof(KALP_SHAPE_SEGMENT_Store) == 24 &&
              offsetof(KALP_SHAPE_SEGMENT_Store, x0) == 0 && offsetof(KALP_SHAPE_SEGMENT_Store, y0) == 4 &&
              offsetof(KALP_SHAPE_SEGMENT_Store, c1) == 8 && offsetof(KALP_SHAPE_SEGMENT_Store, c2) == 12 &&
              offsetof(KALP_SHAPE_SEGMENT_Store, x1) == 16 && offsetof(KALP_SHAPE_SEGMENT_Store, y1) == 20);

using fnd::Simd4f;

using fnd::pick_gt;
using fnd::pick_lt;

// Read into the unused half of a last single segment; that half is never stored.
constexpr KALP_SHAPE_SEGMENT_Store kFillIn {};

// Start points, controls and end points of two segments in the lane order above.
struct PairLanes
{
    Simd4f p0, c, p1;
};

inline PairLanes load_pair(const KALP_SHAPE_SEGMENT_Store* s, const KALP_SHAPE_SEGMENT_Store* t) noexcept
{
    const Simd4f s_lo = Simd4f::loadu(&s->x0), t_lo = Simd4f::loadu(&t->x0); // x0 y0 c1 c2
    const Simd4f s_hi = Simd4f::loadu(&s->c1), t_hi = Simd4f::loadu(&t->c1); // c1 c2 x1 y1
    return { fnd::interleave_lo(s_lo, t_lo), fnd::interleave_hi(s_lo, t_lo), fnd::interleave_hi(s_hi, t_hi) };
}

struct PairConstants
{
    Simd4f u, tm, zero, one, half, x_lanes;
};

inline void mix_pair(const PairLanes& a, const PairLanes& b, const PairConstants& k, KALP_SHAPE_SEGMENT_Store* os,
                     KALP_SHAPE_SEGMENT_Store* ot) noexcept
{
    const Simd4f p0 = k.u * a.p0 + k.tm * b.p0; // x0, y0
    const Simd4f p1 = k.u * a.p1 + k.tm * b.p1; // x1, y1
    // The control points in absolute terms, mixed: cx, cy.
    const Simd4f ca = a.p0 + (a.p1 - a.p0) * a.c;
    const Simd4f cb = b.p0 + (b.p1 - b.p0) * b.c;
    const Simd4f v = k.u * ca + k.tm * cb;
    const Simd4f d = p1 - p0;
    // cx: v < x0 ? x0 : v, then > x1 ? x1; cy rising: std::clamp(v, y0, y1), the same choices.
    const Simd4f r = pick_lt(p1, pick_gt(p0, v));
    const Simd4f rise = (r - p0) / d;
    // cy falling: std::clamp(v, y1, y0).
    const Simd4f fall = k.one - (pick_lt(p0, pick_gt(p1, v)) - p1) / fnd::abs(d);
    // x: rising or the limited cx; y: rising, falling or cy as it is.
    const Simd4f other = fnd::select(k.x_lanes, r, fnd::select(fnd::cmp_lt(d, k.zero), fall, v));
    Simd4f c = fnd::select(fnd::cmp_gt(d, k.zero), rise, other);
    // clamp01_nan_half.
    c = fnd::select(fnd::cmp_eq(c, c), pick_lt(k.one, pick_gt(k.zero, c)), k.half);
    fnd::deinterleave_even(p0, c).storeu(&os->x0);
    fnd::deinterleave_even(c, p1).storeu(&os->c1);
    fnd::deinterleave_odd(p0, c).storeu(&ot->x0);
    fnd::deinterleave_odd(c, p1).storeu(&ot->c1);
}

void present_segments(const KALP_SHAPE_Store* s, std::vector<const KALP_SHAPE_SEGMENT_Store*>& v)
{
    v.clear();
    if (s != nullptr && s->segments != nullptr)
        for (const KALP_SHAPE_SEGMENT_Store* seg : *s->segments)
            if (seg != nullptr)
                v.push_back(seg);
}

int present_count(const KALP_SHAPE_Store* s) noexcept
{
    int n = 0;
    if (s != nullptr && s->segments != nullptr)
        for (const KALP_SHAPE_SEGMENT_Store* seg : *s->segments)
            n += seg != nullptr ? 1 : 0;
    return n;
}

// get_points_vector into kept room.
void points_of(const KALP_SHAPE_Store* s, std::vector<KALP_SHAPE_POINT>& points)
{
    points.clear();
    if (s == nullptr || s->segments == nullptr)
        return;
    const KALP_SHAPE_SEGMENT_Store* last = nullptr;
    for (const KALP_SHAPE_SEGMENT_Store* seg : *s->segments)
    {
        if (seg == nullptr)
            continue;
        points.push_back({ seg->x0, seg->y0 });
        last = seg;
    }
    if (last != nullptr)
        points.push_back({ last->x1, last->y1 });
}

// The line a missing or empty shape pairs as (SG::new_default_shape), made before any callback.
const std::unique_ptr<KALP_SHAPE_Store> kDefaultLine(SG::new_default_shape());

using tessmar::make_room;
using tessmar::SegmentWriter;

// `out` made what `new KALP_SHAPE_Store(source)` is, in place, over the segments it holds.
void copy_into(KALP_SHAPE_Store* out, KALP_SHAPE_Store* source)
{
    if (out->segments == nullptr)
        out->segments = new KALP_SHAPE_Store::SegmentList();
    SegmentWriter writer(out, static_cast<size_t>(present_count(source)));
    if (source->segments != nullptr)
        for (const KALP_SHAPE_SEGMENT_Store* s : *source->segments)
            if (s != nullptr)
                writer.put(*s);
    writer.done();
    out->LI = source->LI;
    out->ST = source->ST;
    out->SP = source->SP;
    out->tuples = source->tuples;
    std::copy(std::begin(source->extra_values), std::end(source->extra_values), std::begin(out->extra_values));
    out->last_segment_index = 0;
}

// A pair list of `count` stores, keeping those it holds; new stores come from the installed supply
// where it has them, and dropped ones go to it.
void size_pair_list(SG::ShapeList& list, size_t count)
{
    while (list.size() > count)
    {
        tessmar::drop_store(list.back());
        list.pop_back();
    }
    while (list.size() < count)
        list.push_back(tessmar::supplied_store());
}
} // namespace

float SG::morph_mix_amount(float t, int mode)
{
    return mix_amount(t, mode);
}

void SG::resize_segment_list(KALP_SHAPE_Store* out, int count)
{
    if (out->segments == nullptr)
        out->segments = new KALP_SHAPE_Store::SegmentList();
    auto& list = *out->segments;
    const bool pooled = out == SG_LFO_SHAPE_MORPHED;
    while (static_cast<int>(list.size()) > count)
    {
        KALP_SHAPE_SEGMENT_Store* s = list.back();
        list.pop_back();
        if (pooled && s != nullptr)
            morph_spare.push_back(s);
        else
            delete s;
    }
    while (static_cast<int>(list.size()) < count)
    {
        KALP_SHAPE_SEGMENT_Store* s;
        if (pooled && !morph_spare.empty())
        {
            s = morph_spare.back();
            morph_spare.pop_back();
        }
        else
        {
            s = new KALP_SHAPE_SEGMENT_Store();
        }
        list.push_back(s);
    }
}

void SG::reserve_morph_storage()
{
    if (SG_LFO_SHAPE_MORPHED == nullptr)
        SG_LFO_SHAPE_MORPHED = new KALP_SHAPE_Store();
    KALP_SHAPE_Store* m = SG_LFO_SHAPE_MORPHED;
    if (m->segments == nullptr)
        m->segments = new KALP_SHAPE_Store::SegmentList();

    // The morphed curve is a copy of one shape or a mix of one pair: it never needs more segments
    // than the largest of those.
    size_t needed = 1;
    if (SG_LFO_SHAPE != nullptr)
        for (const KALP_SHAPE_Store* s : *SG_LFO_SHAPE)
            if (s != nullptr)
                needed = std::max(needed, static_cast<size_t>(s->size()));
    if (SG_LFO_MORPH_START != nullptr)
        for (const KALP_SHAPE_Store* s : *SG_LFO_MORPH_START)
            if (s != nullptr)
                needed = std::max(needed, static_cast<size_t>(s->size()));

    const size_t have = m->segments->size() + morph_spare.size();
    const size_t total = std::max(have, needed);
    make_room(*m->segments, total);
    make_room(morph_spare, total);
    // A trace never needs more than the longest curve's points: a curve the editor shortens later is
    // traced in this room.
    make_room(trace_scratch, needed + 1);
    for (size_t i = have; i < total; ++i)
        morph_spare.push_back(tessmar::supplied_segment(KALP_SHAPE_SEGMENT_Store()));
}

void SG::Update_Morph()
{
    if (SG_LFO_SHAPE == nullptr)
    {
        morph_dirty = 1;
        return;
    }
    if (SG_LFO_MORPH_START == nullptr)
        SG_LFO_MORPH_START = new_shape_list();
    if (SG_LFO_MORPH_END == nullptr)
        SG_LFO_MORPH_END = new_shape_list();

    // The pairs are written over the stores held: an edit that keeps the number of shapes and the
    // curves' lengths allocates nothing here.
    const size_t n = SG_LFO_SHAPE->size();
    const size_t pairs = n >= 2 ? n - 1 : 0;
    size_pair_list(*SG_LFO_MORPH_START, pairs);
    size_pair_list(*SG_LFO_MORPH_END, pairs);
    for (size_t k = 0; k < pairs; ++k)
    {
        // A missing shape pairs as the default line rather than crashing the mix.
        KALP_SHAPE_Store* A = (*SG_LFO_SHAPE)[k] != nullptr ? (*SG_LFO_SHAPE)[k] : kDefaultLine.get();
        KALP_SHAPE_Store* B = (*SG_LFO_SHAPE)[k + 1] != nullptr ? (*SG_LFO_SHAPE)[k + 1] : kDefaultLine.get();
        KALP_SHAPE_Store*& start = (*SG_LFO_MORPH_START)[k];
        KALP_SHAPE_Store*& end = (*SG_LFO_MORPH_END)[k];
        if (start == nullptr)
            start = new KALP_SHAPE_Store();
        if (end == nullptr)
            end = new KALP_SHAPE_Store();
        const int a = present_count(A);
        const int b = present_count(B);
        if (a >= b)
            copy_into(start, A);
        else
            trace_with_extra_points(start, A, B, trace_scratch);
        if (a <= b)
            copy_into(end, B);
        else
            trace_with_extra_points(end, B, A, trace_scratch);
    }
    morph_dirty = 1;
    reserve_morph_storage();
}

KALP_SHAPE_Store* SG::recompute_morphed(bool* changed, bool force)
{
    if (SG_LFO_SHAPE_MORPHED == nullptr)
        reserve_morph_storage();
    const float p = morph_position();
    const int n = shape_count();
    if (morph_dirty != 0 || last_morph_position != p || last_shape_count != n)
    {
        compute_current_mix_into(SG_LFO_SHAPE_MORPHED);
        SG_LFO_SHAPE_MORPHED->extra_values[3] = 1.0f; // users rebuild what they derived from it
        ++morph_generation;
        if (n >= 1 && data != nullptr && data->SG_IS_CONNECTED_TO_MASTER != 0 && data->SG_GUI_SHOWS_AS == 5 &&
            changed != nullptr)
            *changed = true;
    }
    if (force && changed != nullptr)
        *changed = true;
    morph_dirty = 0;
    last_morph_position = p;
    last_shape_count = n;
    return SG_LFO_SHAPE_MORPHED;
}

KALP_SHAPE_Store* SG::get_Current_Morph_Mix()
{
    auto* out = new KALP_SHAPE_Store();
    compute_current_mix_into(out);
    return out;
}

const KALP_SHAPE_Store* SG::current_morph_mix_in_place()
{
    if (SG_LFO_SHAPE_MORPHED == nullptr)
        reserve_morph_storage();
    compute_current_mix_into(SG_LFO_SHAPE_MORPHED);
    morph_dirty = 1;
    ++morph_generation;
    return SG_LFO_SHAPE_MORPHED;
}

KALP_SHAPE_Store* SG::get_Morph_Mix(int first, int second, float mix, int mode)
{
    auto* out = new KALP_SHAPE_Store();
    morph_mix_into(out, first, second, mix, mode);
    return out;
}

void SG::compute_current_mix_into(KALP_SHAPE_Store* out)
{
    const int n = shape_count();
    auto copy_shape = [&](int index)
    {
        const KALP_SHAPE_Store* src = (index >= 0 && index < n) ? (*SG_LFO_SHAPE)[static_cast<size_t>(index)] : nullptr;
        if (src == nullptr || src->size() == 0)
        {
            resize_segments(out, 1);
            set_default_curve(out);
            return;
        }
        resize_segments(out, src->size());
        int i = 0;
        for (const KALP_SHAPE_SEGMENT_Store* s : *src->segments)
            if (s != nullptr)
                *(*out->segments)[static_cast<size_t>(i++)] = *s;
        resize_segments(out, i);
        out->LI = src->LI;
        out->ST = src->ST;
        out->SP = src->SP;
        std::copy(std::begin(src->extra_values), std::end(src->extra_values), std::begin(out->extra_values));
        out->tuples = src->tuples;
        out->last_segment_index = 0;
    };

    if (n <= 1)
    {
        copy_shape(0);
        return;
    }

    const int m = n - 1;
    const int mode = data != nullptr ? data->SG_SHAPE_MORPH_MODE : 1;
    const float inv_m = 1.0f / static_cast<float>(m);
    auto nearest = [&](float q)
    {
        if (q >= 1.0f)
            return m;
        if (q <= 0.0f)
            return 0;
        // q > 0 here: the truncating conversion is the floor.
        const int k = static_cast<int>((inv_m * 0.5f + q) * static_cast<float>(m));
        return std::clamp(k, 0, m);
    };

    const float p = morph_position();
    const int k0 = nearest(p);
    const float s = k0 == m ? 1.0f : (k0 == 0 ? 0.0f : inv_m * static_cast<float>(k0));
    const float e = mode == 0 ? s : p;
    // Outside the stepped mode e is p itself, whose nearest shape is k0.
    const int ke = mode == 0 ? nearest(e) : k0;
    if (e == s)
    {
        copy_shape(ke);
        return;
    }
    int first;
    int second;
    if (s < e)
    {
        first = ke;
        second = first + 1;
    }
    else
    {
        second = ke;
        first = second - 1;
    }
    const float step = inv_m;
    const float mix = (e - step * static_cast<float>(first)) / step;
    morph_mix_into(out, first, second, mix, mode);
}

void SG::morph_mix_into(KALP_SHAPE_Store* out, int first, int second, float t, int mode)
{
    const int pairs_a = SG_LFO_MORPH_START != nullptr ? static_cast<int>(SG_LFO_MORPH_START->size()) : 0;
    const int pairs_b = SG_LFO_MORPH_END != nullptr ? static_cast<int>(SG_LFO_MORPH_END->size()) : 0;
    KALP_SHAPE_Store* A = (first >= 0 && first < pairs_a) ? (*SG_LFO_MORPH_START)[static_cast<size_t>(first)] : nullptr;
    KALP_SHAPE_Store* B =
        (second - 1 >= 0 && second - 1 < pairs_b) ? (*SG_LFO_MORPH_END)[static_cast<size_t>(second - 1)] : nullptr;
    if (A == nullptr || B == nullptr || A->size() == 0 || B->size() == 0)
    {
        // No such pair (pairs stale or fewer than two shapes): a defined curve, not a crash.
        resize_segments(out, 1);
        set_default_curve(out);
        return;
    }

    const float tm = mix_amount(t, mode);
    const float u = 1.0f - tm;
    // Pairs are the generator's own copies and hold no empty entries; read them in place, this
    // runs on the audio thread.
    const int count = std::min(A->size(), B->size());
    resize_segments(out, count);

    // Two segments at a time, a last single one beside a spare; a pair holding a missing
    // segment takes the single rule.
    KALP_SHAPE_SEGMENT_Store spare;
    const KALP_SHAPE_SEGMENT_Store* const* sa = A->segments->data();
    const KALP_SHAPE_SEGMENT_Store* const* sb = B->segments->data();
    KALP_SHAPE_SEGMENT_Store* const* so = out->segments->data();
    const PairConstants k { Simd4f::set1(u),    Simd4f::set1(tm),
                            Simd4f::zero(),     Simd4f::set1(1.0f),
                            Simd4f::set1(0.5f), fnd::cmp_lt(Simd4f::set(0.0f, 0.0f, 1.0f, 1.0f), Simd4f::set1(0.5f)) };
    int written = 0;
    int i = 0;
    for (; i + 1 < count; i += 2)
    {
        const KALP_SHAPE_SEGMENT_Store* as = sa[i];
        const KALP_SHAPE_SEGMENT_Store* at = sa[i + 1];
        const KALP_SHAPE_SEGMENT_Store* bs = sb[i];
        const KALP_SHAPE_SEGMENT_Store* bt = sb[i + 1];
        if (as != nullptr && at != nullptr && bs != nullptr && bt != nullptr)
        {
            mix_pair(load_pair(as, at), load_pair(bs, bt), k, so[written], so[written + 1]);
            written += 2;
            continue;
        }
        for (int j = i; j < i + 2; ++j)
            if (sa[j] != nullptr && sb[j] != nullptr)
                mix_segment(*sa[j], *sb[j], u, tm, *so[written++]);
    }
    if (i < count && sa[i] != nullptr && sb[i] != nullptr)
    {
        mix_pair(load_pair(sa[i], &kFillIn), load_pair(sb[i], &kFillIn), k, so[written], &spare);
        ++written;
    }
    resize_segments(out, written);
    out->LI = false;
    out->ST = u * A->ST + tm * B->ST;
    out->SP = u * A->SP + tm * B->SP;
    std::fill(std::begin(out->extra_values), std::end(out->extra_values), 0.0f);
    out->tuples.clear();
    out->last_segment_index = 0;
}

KALP_SHAPE_Store* SG::Create_Morph_Extra_Point(KALP_SHAPE_Store* fewer, KALP_SHAPE_Store* more)
{
    auto* R = new KALP_SHAPE_Store();
    TraceScratch scratch;
    trace_with_extra_points(R, fewer, more, scratch);
    return R;
}

void SG::trace_with_extra_points(KALP_SHAPE_Store* R, KALP_SHAPE_Store* fewer, KALP_SHAPE_Store* more,
                                 TraceScratch& scratch)
{
    // X must hold a segment; an empty or missing one is traced as the default line.
    KALP_SHAPE_Store* X = present_count(fewer) == 0 ? kDefaultLine.get() : fewer;
    make_room(scratch, static_cast<size_t>(std::max(present_count(X), present_count(more))) + 1);
    auto& xs = scratch.segments;
    present_segments(X, xs);
    auto& PX = scratch.fewer_points;
    points_of(X, PX);
    const int nx = static_cast<int>(xs.size());
    auto& PY = scratch.more_points;
    points_of(more, PY);
    const int ny = PY.empty() ? 0 : static_cast<int>(PY.size()) - 1;

    // What a new store holding the trace is, but its segments.
    if (R->segments == nullptr)
        R->segments = new KALP_SHAPE_Store::SegmentList();
    R->ST = X->ST;
    R->SP = X->SP;
    R->LI = false;
    std::fill(std::begin(R->extra_values), std::end(R->extra_values), 0.0f);
    R->last_segment_index = 0;
    R->tuples.clear();
    SegmentWriter out(R, static_cast<size_t>(ny <= nx ? nx : ny));

    if (ny <= nx)
    {
        // Nothing to spread: trace X segment for segment.
        for (const KALP_SHAPE_SEGMENT_Store* s : xs)
            out.put(*s);
        out.done();
        return;
    }

    auto& T = scratch.map;
    T.assign(static_cast<size_t>(ny + 1), -1);
    for (int j = 0; j <= ny; ++j)
        for (int i = 0; i <= nx; ++i)
            if (PX[static_cast<size_t>(i)].x == PY[static_cast<size_t>(j)].x &&
                PX[static_cast<size_t>(i)].y == PY[static_cast<size_t>(j)].y)
            {
                T[static_cast<size_t>(j)] = i;
                break;
            }
    T[0] = 0;
    T[static_cast<size_t>(ny)] = nx;

    // Gaps: spread the unmatched points evenly between their matched neighbours.
    if (ny > 1)
    {
        bool found_gap = true;
        while (found_gap)
        {
            found_gap = false;
            for (int u = 1; u <= ny - 1; ++u)
            {
                if (T[static_cast<size_t>(u)] != -1)
                    continue;
                found_gap = true;
                int v = u + 1;
                while (T[static_cast<size_t>(v)] == -1)
                    ++v; // T[ny] is never -1
                float prev = static_cast<float>(T[static_cast<size_t>(u - 1)]);
                const float step = std::max(
                    (static_cast<float>(T[static_cast<size_t>(v)]) - prev - 1.0f) / static_cast<float>(v - u), 0.0f);
                for (int w = u; w < v; ++w)
                {
                    prev = prev + step;
                    T[static_cast<size_t>(w)] = static_cast<int>(std::floor(prev + 0.55f));
                }
                u = v - 1;
            }
        }
    }

    // Spread: where the mapping jumps by two or more, widen a window until it averages at most one
    // step per point and make it consecutive. Odd mappings (repeated points) could keep reshaping
    // each other, so the restarts are bounded.
    int restarts = 0;
    const int max_restarts = 4 * (ny + 1) * (ny + 1) + 16;
    int u = 0;
    while (u + 1 < ny)
    {
        if (T[static_cast<size_t>(u + 1)] - T[static_cast<size_t>(u)] >= 2)
        {
            int lo = u;
            int hi = u + 1;
            while (static_cast<float>(T[static_cast<size_t>(hi)] - T[static_cast<size_t>(lo)]) /
                       static_cast<float>(hi - lo) >
                   1.0f)
            {
                if (lo == 0 && hi == ny)
                    break;
                lo = std::max(lo - 1, 0);
                hi = std::min(hi + 1, ny);
            }
            for (int k = 0; k <= hi - lo; ++k)
                T[static_cast<size_t>(lo + k)] = T[static_cast<size_t>(lo)] + k;
            if (++restarts > max_restarts)
                break;
            u = 0;
            continue;
        }
        ++u;
    }

    std::sort(T.begin(), T.end());

    for (int j = 0; j < ny; ++j)
    {
        const int a = std::clamp(T[static_cast<size_t>(j)], 0, nx);
        const int b = std::clamp(T[static_cast<size_t>(j + 1)], 0, nx);
        float c1 = 0.5f;
        float c2 = 0.5f;
        if (a != b)
        {
            const KALP_SHAPE_SEGMENT_Store* s = xs[static_cast<size_t>(std::clamp(a, 0, nx - 1))];
            c1 = s->c1;
            c2 = s->c2;
        }
        const KALP_SHAPE_POINT& pa = PX[static_cast<size_t>(a)];
        const KALP_SHAPE_POINT& pb = PX[static_cast<size_t>(b)];
        out.put(KALP_SHAPE_SEGMENT_Store(pa.x, pa.y, c1, c2, pb.x, pb.y));
    }
    out.done();
}
