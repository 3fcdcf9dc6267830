// Template pencils: one grid step of a shape replaced by the rise-and-fall template.
#include "SHAPE_DRAW_Data.h"

#include "KALP_SHAPE_util.h"

#include <cmath>

using namespace kalp_shape_util;

namespace
{
// Repeats far beyond what a step can show would only spin; a step is never cut finer than this.
constexpr int max_repeats = 1024;

// Moves both controls or neither: a negative or NaN value in either shift leaves the segment as it
// is. 0.5 is neutral, so a shift of 0.7 takes a control from 0.4 to 0.6.
void shift_controls(KALP_SHAPE_SEGMENT& s, float c1_shift, float c2_shift)
{
    if (!(c1_shift >= 0.0f && c2_shift >= 0.0f))
        return;
    s.c1 = clamp01_nan_half(c1_shift - 0.5f + s.c1);
    s.c2 = clamp01_nan_half(c2_shift - 0.5f + s.c2);
}

// Writes the height to both sides of the joint between the first two segments, so the curve has no
// jump at its peak. The piece must hold at least two segments.
void set_peak(KALP_SHAPE& piece, float h)
{
    piece.segments[0]->y2 = h;
    piece.segments[0]->normalise();
    piece.segments[1]->y1 = h;
    piece.segments[1]->normalise();
}
} // namespace

void SHAPE_DRAW_Data::Insert_Step(int step, float height, float attack_c1_shift, float attack_c2_shift,
                                  float decay_c1_shift, float decay_c2_shift, fast_Bezier* evaluator, float repeats,
                                  float height_step, KALP_SHAPE* target, int grid) const
{
    if (target == nullptr || !template_shape || template_shape->get_segment_count() < 2 ||
        target->get_segment_count() < 1)
        return;
    // Controls and peak are changed on this copy, so the template keeps its own values for the
    // next call.
    KALP_SHAPE piece(template_shape.get());
    if (piece.get_segment_count() < 2)
        return; // the template held empty entries
    float h = clamp01_nan0(height);
    // Limiting grid first keeps the divisions below away from zero; step 3 of 16 then covers
    // 0.1875 to 0.25.
    const int n = std::clamp(grid, 2, 64);
    const int index = std::clamp(step, 0, n - 1);
    float a = static_cast<float>(index) / static_cast<float>(n);
    float b = static_cast<float>(index + 1) / static_cast<float>(n);

    // Negated so that NaN lengths take this branch too.
    if (!(attack_length + decay_length > 0.0f))
    {
        target->draw_step_H(a, b, h, evaluator);
        return;
    }

    KALP_SHAPE_SEGMENT& rise = *piece.segments[0];
    KALP_SHAPE_SEGMENT& fall = *piece.segments[1];
    shift_controls(rise, attack_c1_shift, attack_c2_shift);
    shift_controls(fall, decay_c1_shift, decay_c2_shift);
    set_peak(piece, h);

    if (peak_on_grid)
    {
        // The rise's share of the step, scaled to the curve. With n = 4 and rise.x2 = 0.5, step 1
        // moves from 0.25..0.5 to 0.125..0.375 and peaks at 0.25.
        const float shift = rise.x2 / static_cast<float>(n);
        a -= shift;
        b -= shift;
        if (a < 0.0f && b < 0.0f)
            return;
        if (b > 1.0f)
        {
            a -= 1.0f;
            b -= 1.0f;
        }
        if (a < 0.0f)
        {
            // The step wraps round the curve's end: the rise goes to the end, fall and rest to the start.
            KALP_SHAPE rise_only;
            auto r = std::make_unique<KALP_SHAPE_SEGMENT>(&rise, false, false);
            // The rise alone has to fill the inserted range, so it is stretched to end at 1.
            r->x2 = 1.0f;
            r->normalise();
            rise_only.segments.push_back(std::move(r));
            target->Chop_Segment(a + 1.0f, evaluator);
            target->insert_shape_STEP_no_repare(&rise_only, a + 1.0f, 1.0f, true);
            target->Repare_in_case_lot_of_point_mess(false);

            const float from = fall.x1;
            const float to = piece.segments.size() > 2 ? piece.segments[2]->x2 : fall.x2;
            // Also keeps the divisors below above zero.
            if (to > from)
            {
                KALP_SHAPE tail;
                for (size_t i = 1; i < piece.segments.size(); ++i)
                {
                    auto t = std::make_unique<KALP_SHAPE_SEGMENT>(piece.segments[i].get(), false, false);
                    // Rescales fall and rest to 0..1: with from 0.5 and to 1, an x of 0.75 becomes
                    // 0.5.
                    t->x1 = (t->x1 - from) / (to - from);
                    t->x2 = (t->x2 - from) / (to - from);
                    t->normalise();
                    tail.segments.push_back(std::move(t));
                }
                const float e = (to - from + 0.00001f) / static_cast<float>(n);
                target->Chop_Segment(e, evaluator);
                target->insert_shape_STEP_no_repare(&tail, 0.0f, e, true);
                target->Repare_in_case_lot_of_point_mess(false);
            }
            return;
        }
    }

    // Non-finite, zero and negative repeats all end as a single copy.
    const float r_count = std::isfinite(repeats) ? std::floor(repeats) : 1.0f;
    if (r_count < 2.0f)
    {
        target->Chop_Segment(a, evaluator);
        target->Chop_Segment(b, evaluator);
        target->insert_shape_STEP_no_repare(&piece, a, b, true);
        target->Repare_in_case_lot_of_point_mess(false);
        return;
    }
    // Limited while still a float, because converting a value beyond the int range is undefined.
    const int r = static_cast<int>(std::min(r_count, static_cast<float>(max_repeats)));
    const float w = (b - a) / static_cast<float>(r);
    for (int k = 0; k < r; ++k)
    {
        target->Chop_Segment(a, evaluator);
        target->Chop_Segment(a + w, evaluator);
        // The same piece serves each pass, so its peak is set again before inserting.
        set_peak(piece, h);
        target->insert_shape_STEP_no_repare(&piece, a, a + w, true);
        target->Repare_in_case_lot_of_point_mess(false);
        // Clamping holds later peaks at the limit: from 0.8 with a step of 0.15 they run 0.8,
        // 0.95, 1, 1.
        h = clamp01_nan0(h + height_step);
        a += w;
    }
}
