// Where stored curves meet editable shapes: the conversions both ways and the evaluator's lookups on
// an editable segment.
#include "KALP_SHAPE.h"
#include "KALP_SHAPE_Store.h"
#include "fast_Bezier.h"

#include <cmath>

// Copies a curve segment by segment between its editable and stored forms, together with LI, ST
// and SP, and looks up one editable segment at an x. A null shape ends either conversion early,
// and null segments are skipped. Inside a segment both lookups answer in the 0..1 of its own box,
// not mapped to y1..y2; outside it one gives y1, the other -1.
KALP_SHAPE_Store::KALP_SHAPE_Store(KALP_SHAPE* shape)
    : KALP_SHAPE_Store()
{
    if (shape == nullptr)
        return;
    segments->reserve(shape->segments.size());
    for (const auto& s : shape->segments)
        if (s)
            segments->push_back(new KALP_SHAPE_SEGMENT_Store(s->x1, s->y1, s->c1, s->c2, s->x2, s->y2));
    LI = shape->linked;
    ST = shape->ST;
    SP = shape->SP;
}

void KALP_SHAPE_Store::update_to_SHAPE(KALP_SHAPE* shape)
{
    if (shape == nullptr)
        return;
    // The old segments go first, so a store without a list leaves the shape empty but still hands
    // over its settings.
    shape->segments.clear();
    if (segments != nullptr)
    {
        shape->segments.reserve(segments->size());
        for (const KALP_SHAPE_SEGMENT_Store* s : *segments)
            if (s != nullptr)
                shape->push_segment(new KALP_SHAPE_SEGMENT(s->x0, s->y0, s->c1, s->c2, s->x1, s->y1));
    }
    shape->linked = LI;
    shape->ST = ST;
    shape->SP = SP;
}

float fast_Bezier::get_Y_01_from_X_01(KALP_SHAPE_SEGMENT* segment, float x)
{
    if (segment == nullptr)
        return 0.0f;
    KALP_SHAPE_SEGMENT& s = *segment;
    if (s.dx <= 0.0f || x < s.x1 || x >= s.x2)
        return s.y1;
    // A non-finite control is replaced in the segment itself, so the change outlasts this lookup.
    if (!std::isfinite(s.c1))
        s.c1 = 0.5f;
    if (!std::isfinite(s.c2))
        s.c2 = 0.5f;
    float u = (x - s.x1) / s.dx;
    // The negated test also catches NaN, which fails every comparison, and turns it into 0.
    if (!(u >= 0.0f))
        u = 0.0f;
    else if (u > 1.0f)
        u = 1.0f;
    if (s.x2 - s.x1 > 0.0001f && s.c1 == s.c2)
        return u;
    return get_table_value_01(s.c1, s.c2, u);
}

float fast_Bezier::get_Y_01_from_X_01_for_testing_mouse(KALP_SHAPE_SEGMENT* segment, float x)
{
    if (segment == nullptr)
        return -1.0f;
    const KALP_SHAPE_SEGMENT& s = *segment;
    if (x < s.x1 || x >= s.x2)
        return -1.0f;
    float u = (x - s.x1) / s.dx;
    if (!(u >= 0.0f))
        u = 0.0f;
    else if (u > 1.0f)
        u = 1.0f;
    if (s.x2 - s.x1 > 0.0001f && s.c1 == s.c2)
        return u;
    return get_table_value_01(s.c1, s.c2, u);
}
