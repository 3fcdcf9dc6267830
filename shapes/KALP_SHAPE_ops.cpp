// Editable shape: range copy, simplify, normalise, double, roll and clean.
#include "KALP_SHAPE.h"

#include "KALP_SHAPE_util.h"
#include "fast_Bezier.h"

#include <cmath>
#include <numbers>

using namespace kalp_shape_util;

// Copies the segments lying wholly within x_from..x_to and stretches them to 0..1; one that
// crosses a bound is left out, not cut. For 0.25..0.75, a segment at 0.25..0.5 becomes 0..0.5. ok
// receives false when the range was unusable or nothing was copied.
KALP_SHAPE::KALP_SHAPE(const KALP_SHAPE* source, float x_from, float x_to, bool* ok)
{
    bool good = true;
    // Written as a negation so that a NaN bound fails too. The copy then goes ahead over 0..1, and
    // width cannot be zero.
    if (!(x_from < x_to))
    {
        good = false;
        x_from = 0.0f;
        x_to = 1.0f;
    }
    if (source != nullptr)
    {
        linked = source->linked;
        ST = source->ST;
        SP = source->SP;
        const float width = x_to - x_from;
        for (const auto& s : source->segments)
        {
            if (!s || !(s->x1 >= x_from && s->x2 <= x_to))
                continue;
            auto copy = std::make_unique<KALP_SHAPE_SEGMENT>(s.get(), false, false);
            copy->x1 = (s->x1 - x_from) / width;
            copy->x2 = (s->x2 - x_from) / width;
            copy->normalise();
            segments.push_back(std::move(copy));
        }
        if (segments.size() >= 2)
        {
            int first = -1;
            int last = -1;
            for (int i = 0; i < get_segment_count(); ++i)
                if (seg(i)->x1 != seg(i)->x2)
                {
                    if (first < 0)
                        first = i;
                    last = i;
                }
            // Vertical steps before the first and after the last segment with width are trimmed.
            // The tail is erased first, because erasing the front would shift the index in last. A
            // copy made only of vertical steps is left whole.
            if (first >= 0)
            {
                segments.erase(segments.begin() + last + 1, segments.end());
                segments.erase(segments.begin(), segments.begin() + first);
            }
        }
    }
    if (segments.empty())
        good = false;
    if (ok != nullptr)
        *ok = good;
}

namespace
{
// Holds either a corner point or, in controls, the pair c1 and c2.
struct P2
{
    float x, y;
};

// Angle of the step from p to q, measured from straight down (y argument qx - px, x argument py - qy).
float step_angle(const P2& p, const P2& q)
{
    // Straight down gives 0, level to the right π/2 and straight up π, so two steps that never go
    // left can be compared by plain subtraction without a wrap.
    return std::atan2(q.x - p.x, p.y - q.y);
}
} // namespace

// Thins the curve by removing inner points between x_from and x_to, merging the two spans around
// each. It works on corner points and one control pair per span, so points must stay exactly one
// entry longer than controls; every removal takes one from both.
void KALP_SHAPE::SIMPLIFY(float x_from, float x_to, int level, bool all)
{
    std::vector<P2> points;
    std::vector<P2> controls;
    for (const auto& s : segments)
        if (s)
        {
            points.push_back({ s->x1, s->y1 });
            controls.push_back({ s->c1, s->c2 });
        }
    if (points.empty())
        points.push_back({ 0.0f, 0.0f });
    else
        for (auto it = segments.rbegin(); it != segments.rend(); ++it)
            if (*it)
            {
                points.push_back({ (*it)->x2, (*it)->y2 });
                break;
            }

    const int L = std::clamp(level, 0, 32);
    // Level 0 gives d1 = 0.01, d2 = 0.0125 and an angle of 1.7 degrees; level 32 gives about
    // 0.096, 0.12 and 41 degrees.
    const float k = 0.73f * static_cast<float>(L);
    const float d1 = (0.37f * k + 1.0f) / 100.0f;
    const float d2 = (0.37f * k + 1.0f) / 80.0f;
    const float angle_tolerance =
        all ? 2.0f * std::numbers::pi_v<float> : (1.7f * k + 1.7f) * std::numbers::pi_v<float> / 180.0f;
    constexpr float tiny = 0.0000001f;

    bool removed = true;
    while (removed && points.size() >= 3)
    {
        removed = false;
        for (size_t i = 0; i + 2 < points.size(); ++i)
        {
            const P2 A = points[i];
            const P2 B = points[i + 1];
            const P2 C = points[i + 2];
            const P2 left = controls[i];
            const P2 right = controls[i + 1];
            const float turn = std::fabs(step_angle(B, C) - step_angle(A, B));
            bool removable = false;
            // B may go when both steps are nearly level, when it repeats A (only with all), when
            // three points close in x keep their vertical direction and turn little, when two
            // rising spans with nearly equal controls turn little, or when all three are stacked
            // at one x.
            if (std::fabs(A.y - B.y) < d1 && std::fabs(B.y - C.y) < d1)
                removable = true;
            else if (all && A.x == B.x && A.y == B.y)
                removable = true;
            else if (std::fabs(A.x - B.x) < d1 && std::fabs(B.x - C.x) < d1 && (A.y - B.y) * (B.y - C.y) >= 0.0f &&
                     turn < angle_tolerance)
                removable = true;
            else if (std::fabs(left.x - left.y) < d2 && C.y - B.y >= tiny && B.y - A.y >= tiny && C.x - B.x >= tiny &&
                     B.x - A.x >= tiny && std::fabs(right.x - right.y) < d2 && turn < angle_tolerance)
                removable = true;
            else
                removable = B.x - A.x < tiny && C.x - B.x < tiny;
            // The last condition keeps every peak and valley, however small: heights 0.5, 0.505,
            // 0.5 give a negative product. One merged span between A and C could not pass through
            // such a point.
            if (!removable || !(x_from <= B.x && B.x <= x_to) || !((B.y - A.y) * (C.y - B.y) >= 0.0f))
                continue;

            // The merged span keeps its handle on the removed point.
            const float ax = clamp01_nan0(A.x), ay = clamp01_nan0(A.y), cx = clamp01_nan0(C.x), cy = clamp01_nan0(C.y);
            const float lo = std::min(ax, cx);
            const float hi = std::max(ax, cx);
            float c1;
            if (hi == lo)
                c1 = B.x;
            else
                c1 = (clamp_to(B.x, lo, hi) - lo) / (hi - lo);
            // c2 is measured from A's height towards C's, so it works for falling spans as well:
            // from 1 to 0 with B at 0.75 it is 0.25. Where A and C share a height there is nothing
            // to divide by, and B's own height is used.
            float c2;
            if (cy == ay)
                c2 = B.y;
            else
                c2 = (clamp_to(B.y, std::min(ay, cy), std::max(ay, cy)) - ay) / (cy - ay);
            controls[i] = { clamp01_nan_half(c1), clamp01_nan_half(c2) };
            points.erase(points.begin() + static_cast<std::ptrdiff_t>(i) + 1);
            controls.erase(controls.begin() + static_cast<std::ptrdiff_t>(i) + 1);
            removed = true;
            // The scan restarts from the left, since the merged span may now allow a removal that
            // was refused before. Each repeat has one point fewer, so the loop ends.
            break;
        }
    }

    Segment_List rebuilt;
    for (size_t j = 0; j < controls.size(); ++j)
        rebuilt.push_back(std::make_unique<KALP_SHAPE_SEGMENT>(points[j].x, points[j].y, controls[j].x, controls[j].y,
                                                               points[j + 1].x, points[j + 1].y));
    segments = std::move(rebuilt);
}

void KALP_SHAPE::function_Normalize(float low, float high)
{
    if (segments.empty())
        return;
    float lowest = 1.0f;
    float highest = 0.0f;
    for (const auto& s : segments)
        if (s)
        {
            lowest = std::min({ lowest, s->y1, s->y2 });
            highest = std::max({ highest, s->y1, s->y2 });
        }
    // A level curve would divide by zero below. A curve that already fills 0..1 is also left
    // alone, whatever low and high are.
    if (lowest >= highest || (highest >= 1.0f && lowest <= 0.0f))
        return;
    auto map_heights = [&](auto&& law)
    {
        for (auto& s : segments)
        {
            if (!s)
                continue;
            const float n1 = law(s->y1);
            const float n2 = law(s->y2);
            // A result that is not finite leaves the old height in place.
            if (std::isfinite(n1))
                s->y1 = clamp01_nan0(n1);
            if (std::isfinite(n2))
                s->y2 = clamp01_nan0(n2);
            s->normalise();
        }
    };
    // The first pass stretches the heights to 0..1, the second maps that onto low..high. With
    // heights 0.2..0.6 and a target of 0..0.5, 0.4 becomes 0.5 and then 0.25. lowest and highest
    // must keep their values from before the first pass.
    map_heights([&](float y) { return (y - lowest) / (highest - lowest); });
    map_heights([&](float y) { return low + (high - low) * y; });
}

void KALP_SHAPE::function_DIV(fast_Bezier* evaluator)
{
    // Each run about doubles the number of segments, so this bounds the growth under repeated use.
    if (segments.size() > 256)
        return;
    Chop_Segment(0.5f, evaluator);
    // The copy is taken before the first insertion; otherwise the second half would receive a
    // curve that is already partly doubled. The chop at 0.5 comes earlier still, so that no
    // segment crosses the middle and gets dropped.
    const KALP_SHAPE once(this);
    insert_shape_STEP_no_repare(&once, 0.0f, 0.5f, true);
    Repare_in_case_lot_of_point_mess(false);
    insert_shape_STEP_no_repare(&once, 0.5f, 1.0f, true);
    Repare_in_case_lot_of_point_mess(false);
}

// Rolls the curve around by the width of one segment, treating it as a ring. With joints at 0,
// 0.25, 0.75 and 1, a roll to the right shifts by 0.25 and the last segment comes to lie at
// 0..0.25; a roll to the left puts the first one at 0.75..1.
void KALP_SHAPE::do_Shift(bool to_right)
{
    Repare_in_case_lot_of_point_mess(true);
    const int n = get_segment_count();
    if (n < 2)
    {
        Repare_in_case_lot_of_point_mess(true);
        return;
    }
    struct Raw
    {
        float x1, y1, c1, c2, x2, y2;
    };
    std::vector<Raw> ring;
    ring.reserve(static_cast<size_t>(n) + 1);
    for (const auto& s : segments)
        ring.push_back({ s->x1, s->y1, s->c1, s->c2, s->x2, s->y2 });
    // Where the two ends differ, a vertical step joins them across the wrap.
    const Raw& last = ring.back();
    if (last.y2 != ring.front().y1)
        ring.push_back({ clamp01_nan0(last.x2), clamp01_nan0(last.y2), 0.5f, 0.5f, clamp01_nan0(last.x2),
                         clamp01_nan0(ring.front().y1) });

    const int count = static_cast<int>(ring.size());
    int start = -1;
    float shift = 0.0f;
    if (to_right)
    {
        // Vertical steps at the right edge start at 1 and would give a shift of zero, so the
        // search goes inwards past them, over at most four entries.
        for (int m = 0; m < 4 && m < count; ++m)
        {
            const int k = count - 1 - m;
            if (ring[static_cast<size_t>(k)].x1 < 1.0f)
            {
                shift = 1.0f - ring[static_cast<size_t>(k)].x1;
                start = k;
                break;
            }
        }
    }
    else
    {
        for (int k = 0; k < 4 && k < count; ++k)
            if (ring[static_cast<size_t>(k)].x2 > 0.0f)
            {
                shift = -ring[static_cast<size_t>(k)].x2;
                // The segment after the one that leaves at the left becomes the first; the modulo
                // wraps to the front of the ring.
                start = (k + 1) % count;
                break;
            }
    }
    if (start < 0)
    {
        Repare_in_case_lot_of_point_mess(true);
        return;
    }

    Segment_List rolled;
    rolled.reserve(ring.size());
    for (int m = 0; m < count; ++m)
    {
        // Reading the ring from start keeps the new list in ascending x, because the segment that
        // now begins at 0 comes first.
        Raw r = ring[static_cast<size_t>((start + m) % count)];
        r.x1 += shift;
        if (r.x1 > 1.0f)
        {
            r.x1 -= 1.0f;
            r.x2 -= 1.0f;
        }
        else if (r.x1 < 0.0f)
        {
            r.x1 += 1.0f;
            r.x2 += 1.0f;
        }
        // x2 is shifted only after x1 has been wrapped, and each wrap moves both ends to keep the
        // width. For 0.75..1 shifted by 0.25, x1 reaches 1 and stays, then x2 reaches 1.25 and
        // brings both back to 0..0.25.
        r.x2 += shift;
        if (r.x2 > 1.0f)
        {
            r.x1 -= 1.0f;
            r.x2 -= 1.0f;
        }
        else if (r.x2 < 0.0f)
        {
            r.x1 += 1.0f;
            r.x2 += 1.0f;
        }
        rolled.push_back(std::make_unique<KALP_SHAPE_SEGMENT>(r.x1, r.y1, r.c1, r.c2, r.x2, r.y2));
    }
    segments = std::move(rolled);
    linked = false;
    Repare_in_case_lot_of_point_mess(true);
    Repare_in_case_lot_of_point_mess(false);
}

// Merges neighbours in passes of marking, erasing and rejoining. Rejoining moves starting points
// and can create new candidates, so passes repeat until one removes nothing. Null entries go first
// because the rest dereferences each segment.
void KALP_SHAPE::Clean_Segment(bool, bool)
{
    std::erase_if(segments, [](const auto& s) { return s == nullptr; });
    bool removed = true;
    while (removed)
    {
        removed = false;
        for (auto& s : segments)
            s->remove_mark = false;
        const int n = get_segment_count();
        for (int i = 0; i + 1 < n; ++i)
        {
            KALP_SHAPE_SEGMENT* S = seg(i);
            KALP_SHAPE_SEGMENT* T = seg(i + 1);
            const float ddx = S->x1 - T->x1;
            const float ddy = S->y1 - T->y1;
            // S has no width of its own when T starts at the same x; after the erase, T is joined
            // to whatever came before S.
            if (S->x1 == T->x1)
                S->remove_mark = true;
            else if (std::sqrt(ddx * ddx + ddy * ddy) < 0.001f)
                S->remove_mark = true;
            else if (S->c1 == 0.5f && S->c2 == 0.5f && T->c1 == 0.5f && T->c2 == 0.5f &&
                     std::fabs((S->x2 - S->x1) / (S->y2 - S->y1) - (T->x2 - T->x1) / (T->y2 - T->y1)) < 0.000000001f)
            {
                // Two straight segments on one line: T takes over S's span.
                S->remove_mark = true;
                if (std::isfinite(S->x1))
                    T->x1 = clamp01_nan0(S->x1);
                if (std::isfinite(S->y1))
                    T->y1 = clamp01_nan0(S->y1);
                T->normalise();
            }
        }
        const size_t before = segments.size();
        std::erase_if(segments, [](const auto& s) { return s->remove_mark; });
        removed = segments.size() != before;

        // Each start is pulled to the previous end, which closes the gaps left by erased segments.
        // It must run left to right after the erase.
        for (size_t i = 1; i < segments.size(); ++i)
        {
            segments[i]->x1 = segments[i - 1]->x2;
            segments[i]->y1 = segments[i - 1]->y2;
            segments[i]->normalise();
        }
        if (!segments.empty())
        {
            // Erasing the first segment leaves the curve starting late, so the outer ends are set
            // back to exactly 0 and 1.
            segments.front()->x1 = 0.0f;
            segments.front()->normalise();
            segments.back()->x2 = 1.0f;
            segments.back()->normalise();
        }
    }
}
