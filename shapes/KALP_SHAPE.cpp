// Editable shape: segments, construction, point editing and the repair pass.
#include "KALP_SHAPE.h"

#include "KALP_SHAPE_util.h"
#include "fast_Bezier.h"

#include <cmath>

using namespace kalp_shape_util;

// ---------------------------------------------------------------------------------------------------
// KALP_SHAPE: construction

KALP_SHAPE::KALP_SHAPE(const KALP_SHAPE* source)
{
    if (source == nullptr)
        return;
    linked = source->linked;
    ST = source->ST;
    SP = source->SP;
    segments.reserve(source->segments.size());
    // Null entries are left out, so a segment's index in the copy can be lower than in the source.
    for (const auto& s : source->segments)
        if (s)
            segments.push_back(std::make_unique<KALP_SHAPE_SEGMENT>(s.get(), false, true));
}

void KALP_SHAPE::push_segment(KALP_SHAPE_SEGMENT* segment)
{
    segments.emplace_back(segment);
}

void KALP_SHAPE::insert_segment(KALP_SHAPE_SEGMENT* segment, int)
{
    // Every segment already in the list moves up by one index.
    segments.emplace(segments.begin(), segment);
}

float KALP_SHAPE::get_value_at_X_Position(float x, fast_Bezier* evaluator) const
{
    x = x < 0.0f ? 0.0f : std::min(x, 1.0f);
    // A NaN passes both comparisons above unchanged; only this negated test catches it.
    if (!(x >= 0.0f))
        x = 0.0f; // not a number
    const int n = get_segment_count();
    if (n == 0 || evaluator == nullptr)
        return 0.5f;
    int i = 0;
    // The ends are chosen directly because the half-open test below cannot hold x = 1. If the
    // search finds nothing, i stays 0 and the checks further down decide the value.
    if (x <= 0.0f)
        i = 0;
    else if (x >= 1.0f)
        i = n - 1;
    else
    {
        for (int k = 0; k < n; ++k)
        {
            const KALP_SHAPE_SEGMENT* s = seg(k);
            // Half-open, so a joint belongs to the later segment and a vertical jump is skipped:
            // with segments 0..0.5, 0.5..0.5 and 0.5..1, x = 0.5 picks the third.
            if (s != nullptr && s->x1 <= x && x < s->x2)
            {
                i = k;
                break;
            }
        }
    }
    const KALP_SHAPE_SEGMENT* s = seg(i);
    if (s == nullptr)
        return 0.5f;
    if (s->x1 <= x && x < s->x2)
        return evaluator->get_Y_01_from_X_01_DATA(x, s->x1, s->x2, s->y1, s->y2, s->c1, s->c2, s->x2 - s->x1,
                                                  s->y2 - s->y1);
    // Reached at x = 1, or at x = 0 when the first segment is a vertical jump; the jump then gives
    // the height it lands on.
    if (s->x1 == s->x2 || x == 1.0f)
        return s->y2;
    if (x == 0.0f)
        return s->y1;
    return 0.5f;
}

// ---------------------------------------------------------------------------------------------------
// Point editing

void KALP_SHAPE::link_unlink(int index, bool is_start)
{
    const int n = get_segment_count();
    if (n == 0)
        return;
    // Only the two outer points toggle the link: the start of the first segment and the end of the
    // last.
    const bool acts = (index == 0 && is_start) || (index == n - 1 && !is_start) || (n == 1 && index == 0);
    if (!acts)
        return;
    linked = !linked;
    if (!linked)
        return;
    KALP_SHAPE_SEGMENT* first = seg(0);
    KALP_SHAPE_SEGMENT* last = seg(n - 1);
    if (first == nullptr || last == nullptr)
        return;
    // Linking moves the first point to the last point's height, never the reverse. normalise()
    // must follow, since dy depends on y1.
    first->x1 = 0.0f;
    if (std::isfinite(last->y2))
        first->y1 = clamp01_nan0(last->y2);
    first->normalise();
}

namespace
{
// Places a segment's handle on p as far as the segment's box allows.
void put_handle_on(KALP_SHAPE_SEGMENT& s, float px, float py)
{
    px = clamp_to(px, s.x1, s.x2);
    py = clamp_to(py, std::min(s.y1, s.y2), std::max(s.y1, s.y2));
    // Solves H = x1 + c1 * dx for c1: in a segment from 0.2 to 0.6, px = 0.3 gives 0.25. Without
    // width or height there is nothing to divide by, so the coordinate itself is taken.
    s.c1 = clamp01_nan_half(s.dx > 0.0f ? (px - s.x1) / s.dx : px);
    s.c2 = clamp01_nan_half(s.dy != 0.0f ? (py - s.y1) / s.dy : py);
}
} // namespace

// Stretches the left neighbour over the right one and pulls its handle to the removed point, so
// the curve still bends that way. With points (0, 0), (0.4, 0.8) and (1, 1), removing the middle
// one leaves a single segment with handle (0.4, 0.8).
bool KALP_SHAPE::remove_point_X1(int index)
{
    const int n = get_segment_count();
    if (n < 2 || index < 1 || index >= n)
        return false;
    KALP_SHAPE_SEGMENT* left = seg(index - 1);
    KALP_SHAPE_SEGMENT* right = seg(index);
    if (left == nullptr || right == nullptr)
        return false;
    const float px = right->x1;
    const float py = right->y1;
    left->x2 = right->x2;
    left->y2 = right->y2;
    // put_handle_on() divides by dx and dy, so they must already describe the widened segment.
    left->normalise();
    put_handle_on(*left, px, py);
    // Read before the erase, which destroys the right segment.
    const bool was_selected = right->selected_start;
    segments.erase(segments.begin() + index);
    return was_selected;
}

namespace
{
struct Point2
{
    float x, y;
};

Point2 bezier_at(const Point2& p0, const Point2& h, const Point2& p3, float t)
{
    const float u = 1.0f - t;
    const float a = u * u * u;
    // A cubic whose two inner control points both sit on the handle: 3u²t + 3ut² shrinks to 3tu
    // because u + t = 1.
    const float b = 3.0f * t * u;
    const float c = t * t * t;
    return { a * p0.x + b * h.x + c * p3.x, a * p0.y + b * h.y + c * p3.y };
}

// Curve parameter t = k / steps (k = 1..steps) whose point lies nearest to target; first minimum wins.
float nearest_parameter(const Point2& p0, const Point2& h, const Point2& p3, int steps, const Point2& target)
{
    // Larger than any distance within the unit square, so the first step sets the result.
    float best_distance = 10000.0f;
    float best_t = 1.0f;
    for (int k = 1; k <= steps; ++k)
    {
        const float t = static_cast<float>(k) / static_cast<float>(steps);
        const Point2 b = bezier_at(p0, h, p3, t);
        const float ddx = b.x - target.x;
        const float ddy = b.y - target.y;
        const float d = std::sqrt(ddx * ddx + ddy * ddy);
        if (d < best_distance)
        {
            best_distance = d;
            best_t = t;
        }
    }
    return best_t;
}

float slope_at(const Point2& p0, const Point2& h, const Point2& p3, float t)
{
    const float u = 1.0f - t;
    float bx = 3.0f * (p3.x * t * t + h.x * (1.0f - 2.0f * t) - p0.x * u * u);
    const float by = 3.0f * (p3.y * t * t + h.y * (1.0f - 2.0f * t) - p0.y * u * u);
    // Keeps the slope finite where the curve runs vertically, with the sign of bx preserved.
    if (std::fabs(bx) < 0.001f)
        bx = bx < 0.0f ? -0.001f : 0.001f;
    return by / bx;
}

// Handle of a part whose two end tangents meet at (hx, hy); kept off the very corners of its box.
void handle_from_tangents(KALP_SHAPE_SEGMENT& part, float hx, float hy)
{
    float c1 = clamp01_nan_half((hx - part.x1) / part.dx);
    float c2 = clamp01_nan_half((hy - part.y1) / part.dy);
    // Only the corners at the part's own start and end are avoided, where both shares are extreme:
    // (0.05, 0.1) becomes (0.15, 0.15), while (0.05, 0.6) stays.
    if (c1 < 0.15f && c2 < 0.15f)
        c1 = c2 = 0.15f;
    else if (c1 > 0.85f && c2 > 0.85f)
        c1 = c2 = 0.85f;
    part.c1 = c1;
    part.c2 = c2;
}
} // namespace

// Each part's new handle is the point where the old curve's tangents at that part's two ends
// cross. The curve is sampled to find the parameter of the new point and of both ends, the slopes
// are taken there, and the whole list is then rebuilt around the two parts.
void KALP_SHAPE::insert_point_in_segment(int index, float x, float y, bool)
{
    const int n = get_segment_count();
    if (index < 0 || index >= n)
        return;
    const KALP_SHAPE_SEGMENT* s = seg(index);
    // Without a finite height the two parts could not meet at the new point.
    if (s == nullptr || !(s->x1 <= x && x <= s->x2) || !std::isfinite(y))
        return;

    auto left = std::make_unique<KALP_SHAPE_SEGMENT>(s, false, false);
    auto right = std::make_unique<KALP_SHAPE_SEGMENT>(s, false, false);
    left->x2 = clamp01_nan0(x);
    right->x1 = clamp01_nan0(x);
    left->y2 = clamp01_nan0(y);
    right->y1 = clamp01_nan0(y);
    left->normalise();
    right->normalise();

    const Point2 p0 { s->x1, s->y1 };
    const Point2 p3 { s->x2, s->y2 };
    const Point2 h { s->x1 + s->c1 * s->dx, s->y1 + s->c2 * s->dy };
    // Sampling grows with the length of the chord: 1099 steps for a flat segment 0.5 wide, and
    // never fewer than 99.
    const int steps = static_cast<int>(2000.0f * std::sqrt(s->dx * s->dx + s->dy * s->dy)) + 99;
    const float t1 = nearest_parameter(p0, h, p3, steps, { x, y });
    const float t0 = nearest_parameter(p0, h, p3, steps, p0);
    const float t3 = nearest_parameter(p0, h, p3, steps, p3);
    const float m0 = slope_at(p0, h, p3, t0);
    const float m1 = slope_at(p0, h, p3, t1);
    const float m3 = slope_at(p0, h, p3, t3);
    // The middle tangent takes its slope from the nearest curve point but runs through (x, y), so
    // both parts aim at the new point even when it lies off the curve.
    const float b1 = y - m1 * x;

    // A split at the segment's edge leaves a part without width, and handle_from_tangents()
    // divides by dx.
    if (left->dx == 0.0f || right->dx == 0.0f)
    {
        left->c1 = left->c2 = 0.5f;
        right->c1 = right->c2 = 0.5f;
    }
    else
    {
        // Nearly parallel tangents cross far away or not at all, so the handle goes to the centre
        // instead.
        if (std::fabs(m0 - m1) > 0.05f)
        {
            const float b0 = s->y1 - m0 * s->x1;
            // From (0, 0) with slope 2 to (0.5, 0.6) with slope 0.4, b1 is 0.4 and the lines cross
            // at hx = 0.25, height 0.5.
            const float hx = (b1 - b0) / (m0 - m1);
            handle_from_tangents(*left, hx, b0 + m0 * hx);
        }
        else
            left->c1 = left->c2 = 0.5f;
        if (std::fabs(m1 - m3) > 0.05f)
        {
            const float hx = (s->y2 - m3 * s->x2 - b1) / (m1 - m3);
            handle_from_tangents(*right, hx, b1 + m1 * hx);
        }
        else
            right->c1 = right->c2 = 0.5f;
    }

    // The rebuilt list drops null entries and the selection of every segment.
    Segment_List rebuilt;
    rebuilt.reserve(segments.size() + 1);
    for (int i = 0; i < index; ++i)
        if (const KALP_SHAPE_SEGMENT* before = seg(i))
            rebuilt.push_back(std::make_unique<KALP_SHAPE_SEGMENT>(before, false, false));
    rebuilt.push_back(std::move(left));
    rebuilt.push_back(std::move(right));
    for (int i = index + 1; i < n; ++i)
        if (const KALP_SHAPE_SEGMENT* after = seg(i))
            rebuilt.push_back(
                std::make_unique<KALP_SHAPE_SEGMENT>(after->x1, after->y1, after->c1, after->c2, after->x2, after->y2));
    // Destroys the old segments, s among them, so nothing may read s or an earlier segment pointer
    // after this.
    segments = std::move(rebuilt);
}

void KALP_SHAPE::Chop_Segment_with_index_returned(float x, fast_Bezier* evaluator, bool& nothing_to_do)
{
    nothing_to_do = false;
    // Written as a negation so that NaN also counts as nothing to do.
    if (!(x > 0.0f && x < 1.0f))
    {
        nothing_to_do = true;
        return;
    }
    for (const auto& s : segments)
        if (s && s->x1 == x)
        {
            nothing_to_do = true;
            return;
        }
    // No split happens here, yet nothing_to_do stays false.
    if (evaluator == nullptr)
        return;
    const int n = get_segment_count();
    for (int i = 0; i < n; ++i)
    {
        const KALP_SHAPE_SEGMENT* s = seg(i);
        if (s != nullptr && s->x1 <= x && x <= s->x2)
        {
            KALP_SHAPE_SEGMENT probe(s, false, false);
            // The evaluator's result is a share of the segment's height: 0.25 with y1 = 0.8 and dy
            // = -0.4 gives y = 0.7.
            const float y = s->y1 + s->dy * evaluator->get_Y_01_from_X_01(&probe, x);
            insert_point_in_segment(i, x, y, false);
            return;
        }
    }
}

void KALP_SHAPE::Chop_Segment(float x, fast_Bezier* evaluator)
{
    // Closes gaps between neighbours first, so an x inside (0, 1) falls in some segment. Points
    // may move or vanish here even when no split follows.
    Repare_in_case_lot_of_point_mess(false);
    bool nothing_to_do = false;
    Chop_Segment_with_index_returned(x, evaluator, nothing_to_do);
}

void KALP_SHAPE::Repare_in_case_lot_of_point_mess(bool merge_jumps)
{
    // Null entries carry nothing; dropping them lets every neighbour pair below be a real one.
    std::erase_if(segments, [](const auto& s) { return s == nullptr; });
    const int n = get_segment_count();
    if (n == 0)
        return;
    // A lone segment is stretched over the whole range; its heights are kept.
    if (n == 1)
    {
        KALP_SHAPE_SEGMENT& s = *seg(0);
        s.x1 = 0.0f;
        s.x2 = 1.0f;
        s.y1 = clamp01_nan0(s.y1);
        s.y2 = clamp01_nan0(s.y2);
        s.c1 = clamp01_nan_half(s.c1);
        s.c2 = clamp01_nan_half(s.c2);
        s.normalise();
        return;
    }
    for (auto& s : segments)
    {
        s->x1 = clamp01_nan0(s->x1);
        s->y1 = clamp01_nan0(s->y1);
        s->c1 = clamp01_nan_half(s->c1);
        s->c2 = clamp01_nan_half(s->c2);
        s->x2 = clamp01_nan0(s->x2);
        s->y2 = clamp01_nan0(s->y2);
        s->normalise();
    }
    seg(0)->x1 = 0.0f;
    seg(n - 1)->x2 = 1.0f;
    for (int i = 0; i + 1 < n; ++i)
    {
        // A segment that starts left of its predecessor would turn the joint backwards; it starts
        // where the predecessor starts instead, so the list stays in x order.
        KALP_SHAPE_SEGMENT* later = seg(i + 1);
        // Going left to right carries a correction onward: starts 0, 0.5, 0.3 become 0, 0.5, 0.5,
        // and the middle segment ends up with no width.
        if (later->x1 < seg(i)->x1)
        {
            later->x1 = seg(i)->x1;
            later->x2 = std::max(later->x2, later->x1);
        }
        // At a joint the later segment's start wins, and the predecessor's end is overwritten.
        seg(i)->x2 = later->x1;
        seg(i)->y2 = later->y1;
    }
    // The pinned ends and moved joints left dx, dy and the handle weight out of date.
    for (auto& s : segments)
        s->normalise();

    if (!merge_jumps)
        return;
    auto is_vertical = [](const KALP_SHAPE_SEGMENT* s) { return std::fabs(s->x1 - s->x2) < 0.0000127f; };
    bool merged = true;
    while (merged && get_segment_count() >= 2)
    {
        merged = false;
        for (int i = 0; i + 1 < get_segment_count(); ++i)
        {
            const KALP_SHAPE_SEGMENT* a = seg(i);
            const KALP_SHAPE_SEGMENT* b = seg(i + 1);
            // A product of zero or less means opposite directions, or a jump without height: 0.2
            // to 0.9 followed by 0.9 to 0.4 becomes one jump from 0.2 to 0.4. Two jumps in the
            // same direction stay separate.
            if (is_vertical(a) && is_vertical(b) && (a->y1 - a->y2) * (b->y1 - b->y2) <= 0.0f)
            {
                remove_point_X1(i + 1);
                merged = true;
                // The removal shifts the indices, so the scan restarts from the front. Each merge
                // takes one segment away, which ends the outer loop.
                break;
            }
        }
    }
}
