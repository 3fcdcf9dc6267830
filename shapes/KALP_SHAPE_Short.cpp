// The compact curve copy and its conversions to and from the curve store.
#include "KALP_SHAPE_Short.h"

#include <algorithm>
#include <iterator>

// Copies curves between compact segments held by value and the store's separately allocated ones.
// The six floats, ST, SP and the tuples travel both ways; kept editing state passes only from one
// compact copy to another, as store segments have no place for it.
KALP_SHAPE_Short::KALP_SHAPE_Short(const KALP_SHAPE_Short* source)
{
    if (source == nullptr)
        return;
    segments.reserve(source->segments.size());
    for (const KALP_SHAPE_SEGMENT_Short& s : source->segments)
    {
        // The new element starts with a zeroed transient part, and the fields are copied singly to
        // leave it so; assigning the whole struct would bring the drag state along.
        KALP_SHAPE_SEGMENT_Short& copy = segments.emplace_back();
        copy.x0 = s.x0;
        copy.y0 = s.y0;
        copy.c1 = s.c1;
        copy.c2 = s.c2;
        copy.x1 = s.x1;
        copy.y1 = s.y1;
        copy.kept = s.kept;
    }
    flag = source->flag;
    ST = source->ST;
    SP = source->SP;
    std::copy(std::begin(source->settings), std::end(source->settings), std::begin(settings));
    tuples = source->tuples;
}

void KALP_SHAPE_Store::copy_to_short_remove_zero_points(KALP_SHAPE_Short* target) const
{
    if (target == nullptr)
        return;
    target->segments.clear();
    if (segments != nullptr)
    {
        target->segments.reserve(segments->size());
        // Both coordinates must match exactly to drop a segment: a jump from (0.5, 0.2) to (0.5,
        // 0.8) stays.
        for (const KALP_SHAPE_SEGMENT_Store* s : *segments)
        {
            // A segment that starts where it ends draws nothing.
            if (s == nullptr || (s->x0 == s->x1 && s->y0 == s->y1))
                continue;
            KALP_SHAPE_SEGMENT_Short& c = target->segments.emplace_back();
            c.x0 = s->x0;
            c.y0 = s->y0;
            c.c1 = s->c1;
            c.c2 = s->c2;
            c.x1 = s->x1;
            c.y1 = s->y1;
        }
    }
    target->ST = ST;
    target->SP = SP;
    target->tuples = tuples;
    std::copy(std::begin(extra_values), std::end(extra_values), std::begin(target->settings));
}

void KALP_SHAPE_Store::copy_from_short(const KALP_SHAPE_Short* source)
{
    if (source == nullptr)
        return;
    // Also creates the list when it is absent, which the dereference below relies on.
    clear_segments();
    segments->reserve(source->segments.size());
    for (const KALP_SHAPE_SEGMENT_Short& s : source->segments)
        segments->push_back(new KALP_SHAPE_SEGMENT_Store(s.x0, s.y0, s.c1, s.c2, s.x1, s.y1));
    ST = source->ST;
    SP = source->SP;
    tuples = source->tuples;
}
