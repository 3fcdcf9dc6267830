// Editable shape: template insertion and the STEP and LINE pencils.
#include "KALP_SHAPE.h"

#include "KALP_SHAPE_util.h"
#include "fast_Bezier.h"

#include <cmath>

using namespace kalp_shape_util;

namespace
{
// One segment held by value, so that the new curve can be assembled while the old segments are
// still being read.
struct Span
{
    float x1, y1, c1, c2, x2, y2;
    float highlight_start, highlight_end;
};
} // namespace

// Replaces the range between a and b by the source, scaled from 0..1 into it, and keeps only the
// segments that lie wholly outside. A segment crossing a bound is dropped and a straight connector
// fills its place. The connector is added even when its two ends coincide, so callers run the
// repair afterwards.
void KALP_SHAPE::insert_shape_STEP_no_repare(const KALP_SHAPE* source, float a, float b, bool mark)
{
    if (source == nullptr || !(a < b || a > b) || !std::isfinite(a) || !std::isfinite(b))
        return; // a = b, or a bound that is not a finite number

    // The template, mirrored when the range runs backwards.
    std::vector<Span> piece;
    for (const auto& s : source->segments)
        if (s)
            piece.push_back({ s->x1, s->y1, s->c1, s->c2, s->x2, s->y2, s->highlight_start, s->highlight_end });
    float lo = a;
    float hi = b;
    // Both the order and the x positions are reversed, so x still ascends: a segment rising from 0
    // to 1 over 0..0.25 becomes one falling from 1 to 0 over 0.75..1.
    if (a > b)
    {
        lo = b;
        hi = a;
        std::vector<Span> mirrored;
        mirrored.reserve(piece.size());
        for (auto it = piece.rbegin(); it != piece.rend(); ++it)
            mirrored.push_back({ 1.0f - it->x2, it->y2, 1.0f - it->c1, 1.0f - it->c2, 1.0f - it->x1, it->y1,
                                 it->highlight_start, it->highlight_end });
        piece = std::move(mirrored);
    }

    std::vector<Span> rebuilt;
    bool have_previous = false;
    float px = 0.0f, py = 0.0f;
    auto connect_to = [&](float x, float y)
    {
        if (have_previous)
            rebuilt.push_back({ px, py, 0.5f, 0.5f, x, y, 1.0f, 1.0f });
    };

    // A vertical step exactly at lo fails x1 < lo and is left out; the connector to the piece then
    // draws the jump. The test for hi below treats a step there the same way.
    if (lo > 0.0f)
        for (const auto& s : segments)
            if (s && s->x1 < lo && s->x2 <= lo)
            {
                rebuilt.push_back({ s->x1, s->y1, s->c1, s->c2, s->x2, s->y2, s->highlight_start, s->highlight_end });
                have_previous = true;
                px = s->x2;
                py = s->y2;
            }

    bool first = true;
    for (const Span& t : piece)
    {
        Span m = t;
        // With lo = 0.5 and hi = 1, a template position of 0.25 lands at 0.625.
        m.x1 = lo + (hi - lo) * t.x1;
        m.x2 = lo + (hi - lo) * t.x2;
        if (mark)
            m.highlight_start = m.highlight_end = 1.0f;
        if (first)
            connect_to(m.x1, m.y1);
        first = false;
        rebuilt.push_back(m);
        have_previous = true;
        px = m.x2;
        py = m.y2;
    }

    if (hi < 1.0f)
    {
        first = true;
        for (const auto& s : segments)
            if (s && s->x1 >= hi && s->x2 > hi)
            {
                if (first)
                    connect_to(s->x1, s->y1);
                first = false;
                rebuilt.push_back({ s->x1, s->y1, s->c1, s->c2, s->x2, s->y2, s->highlight_start, s->highlight_end });
            }
    }

    // With nothing to put in its place, the old curve stays.
    if (rebuilt.empty())
        return;
    Segment_List replaced;
    replaced.reserve(rebuilt.size());
    for (const Span& r : rebuilt)
    {
        auto s = std::make_unique<KALP_SHAPE_SEGMENT>(r.x1, r.y1, r.c1, r.c2, r.x2, r.y2);
        // Without mark no highlight is carried over, not even those of the segments kept from the
        // old curve.
        if (mark)
        {
            s->highlight_start = r.highlight_start;
            s->highlight_end = r.highlight_end;
        }
        replaced.push_back(std::move(s));
    }
    segments = std::move(replaced);
}

void KALP_SHAPE::draw_step_H(float a, float b, float height, fast_Bezier* evaluator)
{
    if (segments.empty())
        return;
    // The chops must come before the insertion, which drops whole any segment that still crosses a
    // or b.
    Chop_Segment(a, evaluator);
    Chop_Segment(b, evaluator);
    const float h = clamp01_nan0(height);
    KALP_SHAPE level;
    level.push_segment(new KALP_SHAPE_SEGMENT(0.0f, h, 0.5f, 0.5f, 1.0f, h));
    insert_shape_STEP_no_repare(&level, a, b, true);
    Repare_in_case_lot_of_point_mess(false);
}

// Draws a straight ramp over a..b with one end at the pointer's height and the other on the
// existing curve. If no segment ends at b and none starts at a, both ends take the pointer's
// height and the ramp is level.
void KALP_SHAPE::draw_step_Lin(float a, float b, float pointer_x, float height, fast_Bezier* evaluator)
{
    Chop_Segment(a, evaluator);
    Chop_Segment(b, evaluator);
    const float h = clamp01_nan0(height);
    const KALP_SHAPE_SEGMENT* end_seg = nullptr;
    const KALP_SHAPE_SEGMENT* start_seg = nullptr;
    for (const auto& s : segments)
    {
        if (!s)
            continue;
        // The first segment ending at b and the last one starting at a are taken, so a vertical
        // step on either bound is passed over.
        if (end_seg == nullptr && s->x2 == b)
            end_seg = s.get();
        if (s->x1 == a)
            start_seg = s.get();
    }
    auto curve_at = [&](float x) { return get_value_at_X_Position(clamp01_nan0(x), evaluator); };
    float y_start = h;
    float y_end = h;
    if (end_seg != nullptr && start_seg == nullptr)
        y_end = end_seg->y2;
    else if (end_seg == nullptr && start_seg != nullptr)
        y_start = start_seg->y1;
    else if (end_seg != nullptr && start_seg != nullptr)
    {
        // The end nearer the pointer follows it. For 0.2..0.4 with the pointer at 0.25, the middle
        // 0.3 lies to its right, so the start takes the height and the end is read just beyond b,
        // where the curve will remain.
        if ((a + b) / 2.0f > pointer_x)
            y_end = curve_at(b + 0.000001f);
        else
            y_start = curve_at(a - 0.000001f);
    }
    KALP_SHAPE ramp;
    ramp.push_segment(new KALP_SHAPE_SEGMENT(0.0f, clamp01_nan0(y_start), 0.5f, 0.5f, 1.0f, clamp01_nan0(y_end)));
    insert_shape_STEP_no_repare(&ramp, a, b, true);
    Repare_in_case_lot_of_point_mess(false);
}
