// Processing node: the per-block modes but the time-driven one (curve read at an input position,
// the envelope, the copy of the parent), the follower and the join between blocks.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "SG_Processor_inline.h"
#include "SG_Sync.h"
#include "mfx/dsp/ctrl/env/AdsrRc.h"
#include "simd4f.h"

using sg_proc::CurveReader;
using sg_proc::follower_step_of;
using sg_proc::frac;
using sg_proc::same_bits;

namespace
{

bool label_has_read_ahead(SG_Data& d) noexcept
{
    if (d.SG_LOOKUP_CACHE[1] == -2)
    {
        char buf[SG_TEXT_SIZE + 1];
        std::memcpy(buf, d.SG_FINAL_LABEL, SG_TEXT_SIZE);
        buf[SG_TEXT_SIZE] = 0;
        d.SG_LOOKUP_CACHE[1] = std::strstr(buf, ":READAHEAD:") != nullptr ? 1 : 0;
    }
    return d.SG_LOOKUP_CACHE[1] == 1;
}

} // namespace

// ------------------------------------------------------------------------------------------------
// Follower

void SG_Processor::update_follower_steps(const SG_Process_Context& c, bool& up_changed, float& up_time)
{
    const SG_Data& d = *sg->data;
    const bool editor = editor_shows_me(c);
    up_changed = false;
    up_time = 0.0f;
    for (int k = 0; k < 3; ++k)
    {
        const int s = SGC_UP + k;
        const SG_Processor* node = editor ? constants[s] : slot_node(s);
        const float v = node != nullptr ? node->follow : d.SGC_GUI_CURRENT_IN[s];
        if (v != last_slot_values[s])
        {
            last_slot_values[s] = v;
            float t = 0.0f;
            follower_steps[k] = follower_step_of(v, sample_rate, t);
            if (k == 0)
            {
                up_changed = true;
                up_time = t;
            }
        }
    }
}

inline float SG_Processor::follower_step(float f, float target) noexcept
{
    const float up = follower_steps[0];
    const float down = follower_steps[1];
    const float inertia = follower_steps[2];
    if (inertia == 1.0f)
    {
        // A step up, capped at the target, or a step down, held at it; both are formed and one is
        // chosen, without a branch on which side of the target the follower is (it changes sides
        // at no fixed sample).
        const float rise = f + up;
        const float fall = f - down;
        const float up_to = rise < target ? rise : target;
        const float down_to = fall > target ? fall : target;
        const float other = f > target ? down_to : target;
        return f < target ? up_to : other;
    }
    const float d = std::sqrt(std::fabs(f - target));
    if (!(d > 0.0001f))
        return target;
    f = clamp01_nan0(f + follower_velocity);
    const float k0 = 0.9999f + 0.0001f * d;
    const float k = k0 < 1.0f ? k0 : 1.0f;
    float v = follower_velocity;
    if (target > f)
    {
        v = k * (v + inertia * std::fabs(v - up));
        v = v < up ? v : up;
    }
    else
    {
        v = k * (v - inertia * std::fabs(v - down));
        v = v > -down ? v : -down;
    }
    follower_velocity = v;
    return f;
}

// ------------------------------------------------------------------------------------------------
// Modes

namespace
{
// clamp01_nan0 in four lanes: the scalar's value in every lane (a NaN fails the test and gives 0).
inline fnd::Simd4f clamp01_nan0_4(fnd::Simd4f v) noexcept
{
#if defined(FND_SIMD4F_SSE2)
    // maxps and minps make the scalar's two choices (the second operand when the test fails).
    return fnd::min(fnd::max(v, fnd::Simd4f::zero()), fnd::Simd4f::set1(1.0f));
#else
    return fnd::bit_and(fnd::cmp_gt(v, fnd::Simd4f::zero()), fnd::min(v, fnd::Simd4f::set1(1.0f)));
#endif
}

// dst[i] = f(clamp01_nan0(src[i])) four at a time, then one by one: `fv` is `f` in four lanes, the
// same operations in the same order, so the same values.
template <class FV, class F>
inline void map_loop_4(float* dst, const float* src, int cnt, FV fv, F f) noexcept
{
    int i = 0;
    for (; i + 4 <= cnt; i += 4)
        fv(clamp01_nan0_4(fnd::Simd4f::loadu(src + i))).storeu(dst + i);
    for (; i < cnt; ++i)
        dst[i] = f(clamp01_nan0(src[i]));
}

// True when each follower step from target[i - 1] onto target[i], i = 0..3, returns its target and
// leaves the velocity: the tests of follower_step in four lanes. Equal steps (inertia 1) fall short
// only when the target lies further than a step away; with inertia, only outside the dead zone.
inline fnd::Simd4f four_steps_short(const float* target, float up, float down, bool fixed) noexcept
{
    const fnd::Simd4f f = fnd::Simd4f::loadu(target - 1);
    const fnd::Simd4f t = fnd::Simd4f::loadu(target);
    if (fixed)
        return fnd::bit_or(fnd::bit_and(fnd::cmp_lt(f, t), fnd::cmp_lt(f + fnd::Simd4f::set1(up), t)),
                           fnd::bit_and(fnd::cmp_gt(f, t), fnd::cmp_gt(f - fnd::Simd4f::set1(down), t)));
    return fnd::cmp_gt(fnd::sqrt(fnd::abs(f - t)), fnd::Simd4f::set1(0.0001f));
}

inline bool four_steps_land(const float* target, float up, float down, bool fixed) noexcept
{
    return fnd::sign_mask(four_steps_short(target, up, down, fixed)) == 0;
}

// The groups of four that the follower's loop below tests from sample 1 on, all at once: true
// when the follower stands on target[0] and every step of samples 1 .. end - 1 lands (end is
// written), which is when that loop takes every group as it is.
inline bool all_steps_land(float F, const float* target, int n, float up, float down, bool fixed, int& end) noexcept
{
    fnd::Simd4f short_of = fnd::Simd4f::zero();
    int i = 1;
    for (; i + 4 <= n; i += 4)
        short_of = fnd::bit_or(short_of, four_steps_short(target + i, up, down, fixed));
    end = i;
    return i > 1 && same_bits(F, target[0]) && fnd::sign_mask(short_of) == 0;
}

template <class F>
inline void map_loop(float* dst, const float* src, int cnt, bool mapped, float ST, float SP, F f) noexcept
{
    if (!mapped)
        for (int i = 0; i < cnt; ++i)
            dst[i] = f(clamp01_nan0(src[i]));
    else
        for (int i = 0; i < cnt; ++i)
            dst[i] = f(clamp01_nan0(float(frac(double(ST) + double(SP) * double(src[i])))));
}

// map_loop with `fv`, `f` in four lanes, for the positions read as they are.
template <class FV, class F>
inline void map_loop_v(float* dst, const float* src, int cnt, bool mapped, float ST, float SP, FV fv, F f) noexcept
{
    if (!mapped)
        map_loop_4(dst, src, cnt, fv, f);
    else
        map_loop(dst, src, cnt, mapped, ST, SP, f);
}
} // namespace

namespace
{
// The curve read by its segments: positions first, then one block call, the same values as
// per-sample reads; or one position at a time. Kept out of line: its buffer and call make a frame
// that the fast kinds do not need.
[[gnu::noinline]] void read_shape_block(const CurveReader& curve, KALP_SHAPE_Store* shape, const float* src, int cnt,
                                        bool mapped, float ST, float SP, float* dst) noexcept
{
    if (curve.kind == CurveReader::GENERAL && shape != nullptr && cnt <= SG_Processor::NB_VALUES)
    {
        alignas(16) float xs[SG_Processor::NB_VALUES];
        map_loop(xs, src, cnt, mapped, ST, SP, [](float x) { return x; });
        shape->get_values_at_X_Positions(xs, dst, cnt, curve.bezier);
    }
    else
        map_loop(dst, src, cnt, mapped, ST, SP, [&curve](float x) { return curve(x); });
}
} // namespace

void SG_Processor::curve_block(FastCurve kind, KALP_SHAPE_Store* shape, const float* src, int cnt, bool mapped,
                               float ST, float SP, float* dst) noexcept
{
    // The coefficients are read by the kinds that use them only.
    const auto coef = [this](int i) { return sg->data->SG_FAST_COEF[i]; };
    switch (kind)
    {
        case FastCurve::rising:
            map_loop_v(
                dst, src, cnt, mapped, ST, SP, [](fnd::Simd4f x) { return x; }, [](float x) { return x; });
            break;
        case FastCurve::falling:
            map_loop_v(
                dst, src, cnt, mapped, ST, SP, [](fnd::Simd4f x) { return fnd::Simd4f::set1(1.0f) - x; },
                [](float x) { return 1.0f - x; });
            break;
        case FastCurve::half_rising:
            map_loop_v(
                dst, src, cnt, mapped, ST, SP, [](fnd::Simd4f x) { return x * fnd::Simd4f::set1(0.5f); },
                [](float x) { return x * 0.5f; });
            break;
        case FastCurve::low:
        case FastCurve::high:
        case FastCurve::middle:
        {
            const float k = kind == FastCurve::low ? 0.0f : (kind == FastCurve::high ? 1.0f : 0.5f);
            for (int i = 0; i < cnt; ++i)
                dst[i] = k;
            break;
        }
        case FastCurve::line:
        {
            const float c0 = coef(0), c1 = coef(1);
            const fnd::Simd4f C0 = fnd::Simd4f::set1(c0), C1 = fnd::Simd4f::set1(c1);
            map_loop_v(
                dst, src, cnt, mapped, ST, SP, [=](fnd::Simd4f x) { return x * C0 + C1; },
                [c0, c1](float x) { return x * c0 + c1; });
            break;
        }
        case FastCurve::two_lines:
        {
            const float c0 = coef(0), c1 = coef(1), c2 = coef(2), c3 = coef(3), c4 = coef(4);
            const fnd::Simd4f C0 = fnd::Simd4f::set1(c0), C1 = fnd::Simd4f::set1(c1), C2 = fnd::Simd4f::set1(c2),
                              C3 = fnd::Simd4f::set1(c3), C4 = fnd::Simd4f::set1(c4);
            map_loop_v(
                dst, src, cnt, mapped, ST, SP,
                [=](fnd::Simd4f x) { return fnd::select(fnd::cmp_lt(x, C4), x * C0 + C1, x * C2 + C3); },
                [c0, c1, c2, c3, c4](float x) { return x < c4 ? x * c0 + c1 : x * c2 + c3; });
            break;
        }
        case FastCurve::step:
        {
            const float c0 = coef(0), c1 = coef(1), c4 = coef(4);
            const fnd::Simd4f C0 = fnd::Simd4f::set1(c0), C1 = fnd::Simd4f::set1(c1), C4 = fnd::Simd4f::set1(c4);
            map_loop_v(
                dst, src, cnt, mapped, ST, SP, [=](fnd::Simd4f x) { return fnd::select(fnd::cmp_lt(x, C4), C0, C1); },
                [c0, c1, c4](float x) { return x < c4 ? c0 : c1; });
            break;
        }
        case FastCurve::general:
        default:
        {
            const CurveReader curve(shape, bezier);
            if (curve.kind == CurveReader::ONE_LINE && !mapped)
            {
                const float y0 = curve.y0, dy = curve.dy;
                const fnd::Simd4f Y0 = fnd::Simd4f::set1(y0), DY = fnd::Simd4f::set1(dy);
                map_loop_4(
                    dst, src, cnt, [=](fnd::Simd4f x) { return Y0 + x * DY; }, [=](float x) { return y0 + x * dy; });
            }
            else if (curve.kind == CurveReader::TWO_LINES && !mapped)
            {
                // Both lines in every lane, the one under x chosen.
                const float y0 = curve.y0, dy = curve.dy, bx = curve.bx, y0b = curve.y0b, dyb = curve.dyb;
                const fnd::Simd4f Y0 = fnd::Simd4f::set1(y0), DY = fnd::Simd4f::set1(dy), BX = fnd::Simd4f::set1(bx),
                                  Y0B = fnd::Simd4f::set1(y0b), DYB = fnd::Simd4f::set1(dyb),
                                  RB = fnd::Simd4f::set1(1.0f - bx);
                map_loop_4(
                    dst, src, cnt,
                    [=](fnd::Simd4f x)
                    { return fnd::select(fnd::cmp_lt(x, BX), Y0 + x * DY / BX, Y0B + (x - BX) * DYB / RB); },
                    [&curve](float x) { return curve(x); });
            }
            else
                read_shape_block(curve, shape, src, cnt, mapped, ST, SP, dst);
            break;
        }
    }
}

void SG_Processor::mode_input_curve(const SG_Process_Context& c)
{
    SG_Data& d = *sg->data;
    const int n = c.n;
    KALP_SHAPE_Store* shape = sg_proc::morphed_shape(*sg, d);
    const float ST = shape != nullptr ? shape->ST : 0.0f;
    const float SP = shape != nullptr ? shape->SP : 1.0f;
    const bool mapped = !(ST == 0.0f && SP == 1.0f);
    const FastCurve kind = d.ID_LV < 0 ? FastCurve::rising : sg->is_in_out_fast_process();

    // Source of the position.
    SG_Processor* src_node = nullptr;
    if (!slot_is_constant[SGC_IN])
        src_node = parent != nullptr ? parent : inputs[SGC_IN];
    else
        src_node = constants[SGC_IN];
    const float* src = src_node != nullptr ? src_node->values : &in;
    int32_t src_ps = src_node != nullptr ? src_node->per_sample : 0;
    float own_in = in;
    if (src_node == nullptr)
        src = &own_in;

    // A source that left its values in between out (asked for its ends and step) computes them
    // now, unless only the ends are read.
    bool partial_src = src_node != nullptr && src_node->values_partial != 0 && src_ps != 0;
    if (d.ID_LV >= 0 && d.SG_SYNC_PARENT >= 1 && d.SG_SYNC >= 1 && d.SG_SYNC_PARENT != d.SG_SYNC)
    {
        if (partial_src)
            src_node->complete_values(c);
        partial_src = false;
        const int cnt = src_ps ? n + 1 : 1;
        const double bar = d.SG_SYNC_BAR_IN_SECOND;
        for (int i = 0; i < cnt; ++i)
            scratch[i] = clamp01_nan0(sg_sync::translate_seconds_to_01(
                sg_sync::translate_01_to_seconds(src[i], d.SG_SYNC_PARENT, bar), d.SG_SYNC, bar));
        src = scratch;
    }

    bool up_changed = false;
    float up_time = 0.0f;
    // The follower's settings rarely move: the steps are derived again only when one of the three
    // values differs from the one they were derived from.
    const bool editor = editor_shows_me(c);
    const auto follower_value = [&](int s)
    {
        const SG_Processor* node = editor ? constants[s] : slot_node(s);
        return node != nullptr ? node->follow : d.SGC_GUI_CURRENT_IN[s];
    };
    if ((follower_value(SGC_UP) != last_slot_values[SGC_UP]) |
        (follower_value(SGC_DOWN) != last_slot_values[SGC_DOWN]) |
        (follower_value(SGC_INERTIA) != last_slot_values[SGC_INERTIA]))
        update_follower_steps(c, up_changed, up_time);

    auto map = [&](float u) -> float
    {
        if (!mapped)
            return clamp01_nan0(u);
        return clamp01_nan0(float(frac(double(ST) + double(SP) * double(u))));
    };

    // After a transport start nothing is joined to the block before, and the follower starts on
    // its target.
    const float f0 = restart_pending ? -1.0f : follow;
    if (restart_pending)
        follower_velocity = 0.0f;
    bool constant_block = false;
    const bool no_follower = follower_steps[0] == 1.0f && follower_steps[1] == 1.0f && follower_steps[2] == 1.0f;
    if (!src_ps)
    {
        const float x = map(src[0]);
        const float y = curve_value(kind, x, shape);
        in = x;
        out = y;
        if (restart_pending)
            follow = y;
        if (follow == out)
        {
            values[0] = out;
            per_sample = 0;
            constant_block = true;
        }
        else if (no_follower)
        {
            // Steps of 1 reach any target in 0..1 at the first sample.
            for (int i = 0; i <= n; ++i)
                values[i] = y;
            follow = y;
            per_sample = 1;
        }
        else
        {
            float F = follow;
            float snap_f = F, snap_v = follower_velocity;
            for (int i = 0; i <= n; ++i)
            {
                F = follower_step(F, y);
                values[i] = F;
                if (i == n - 1)
                {
                    snap_f = F;
                    snap_v = follower_velocity;
                }
            }
            // The next block starts one step after sample n - 1, which is values[n].
            follow = snap_f;
            follower_velocity = snap_v;
            per_sample = 1;
        }
    }
    else if (partial_src && !no_follower && follow_partial_source(c, kind, shape, mapped, *src_node))
    {
    }
    else
    {
        // Curve values of every sample first (one loop per fast-path kind), then the follower.
        float* target = no_follower ? values : scratch2;
        const bool ends_only = no_follower && n >= c.ends_only_from && (!all_values(c) || source_unheard(c));
        if (partial_src && !ends_only)
            src_node->complete_values(c);
        if (ends_only)
        {
            // Nothing reads the values in between (or the crossfade held at its Other input
            // replaces them, whatever finite values they hold): the first and the last two alone.
            const float xs[3] = { src[0], src[n - 1], src[n] };
            float ys[3];
            curve_block(kind, shape, xs, 3, mapped, ST, SP, ys);
            values[0] = ys[0];
            values[n - 1] = ys[1];
            values[n] = ys[2];
        }
        else
            curve_block(kind, shape, src, n + 1, mapped, ST, SP, target);
        in = map(src[n - 1]);
        out = target[n - 1];
        if (no_follower)
            follow = values[n - 1];
        else
        {
            // While the follower sits on the curve, four steps at a time are tested at once and, when
            // each of them lands on its target, the targets are taken as they are: the same values
            // as the steps, without their chain of dependent operations.
            const bool fixed = follower_steps[2] == 1.0f;
            const float up = follower_steps[0];
            const float down = follower_steps[1];
            float F = restart_pending ? target[0] : follow;
            int i = 0;
            if (n > 0)
            {
                // Sample 0 steps on its own; when the follower then sits on the curve for the whole
                // block (the usual case of a slow curve), the groups are taken in one test.
                F = follower_step(F, target[0]);
                values[0] = F;
                i = 1;
                int end = 1;
                if (all_steps_land(F, target, n, up, down, fixed, end))
                {
                    std::memcpy(values + 1, target + 1, size_t(end - 1) * sizeof(float));
                    F = target[end - 1];
                    i = end;
                }
            }
            while (i < n)
            {
                if (i > 0 && i + 4 <= n && same_bits(F, target[i - 1]) && four_steps_land(target + i, up, down, fixed))
                {
                    std::memcpy(values + i, target + i, 4 * sizeof(float));
                    F = target[i + 3];
                    i += 4;
                    continue;
                }
                F = follower_step(F, target[i]);
                values[i] = F;
                ++i;
            }
            // The next block starts one step after sample n - 1, which is values[n].
            follow = F;
            const float v = follower_velocity;
            values[n] = follower_step(F, target[n]);
            follower_velocity = v;
        }
        per_sample = 1;
    }
    w_in = in;
    w_out = out;
    w_follow = follow;

    // Read-ahead: a volume effect reading ahead asks the LFO that feeds it to run early.
    if (c.read_ahead && up_changed && src_node != nullptr && src_node->sg != nullptr && src_node->sg->data != nullptr)
    {
        SG_Data& sd = *src_node->sg->data;
        if (sd.SG_MODE == 1 && sd.SG_GUI_SHOWS_AS == 5 && std::abs(sd.ID_LV - d.ID_LV) < 2 && label_has_read_ahead(sd))
            src_node->read_ahead_time = up_time > 0.05f ? std::fmax(0.0f, 0.1f - up_time) : up_time;
    }

    // A join begun in an earlier sub-block of this grid cell goes on over a constant block too.
    const bool join_carried = c.grid_offset != 0 && join_cell == c.grid_cell;
    if ((per_sample || join_carried) && (d.SG_GUI_SHOWS_AS == 2 || d.SG_GUI_SHOWS_AS == 3) && d.ID_LV >= 0)
    {
        bool exempt = false;
        if (sg->shape_count() == 1 && (*sg->SG_LFO_SHAPE)[0] != nullptr && (*sg->SG_LFO_SHAPE)[0]->size() == 1)
        {
            const KALP_SHAPE_SEGMENT_Store* s = (*(*sg->SG_LFO_SHAPE)[0]->segments)[0];
            exempt = s != nullptr && s->y0 == 0.0f && s->y1 == 1.0f && s->c1 == 0.5f && s->c2 == 0.5f &&
                     d.SGC_GUI_CURRENT_IN[SGC_UP] <= 0.0f && d.SGC_GUI_CURRENT_IN[SGC_DOWN] <= 0.0f &&
                     d.SGC_GUI_CURRENT_IN[SGC_INERTIA] <= 0.0f && d.CONNECTED_TO_CHILD_GUI_FOLLOW_SG == -1;
        }
        if (!exempt)
        {
            if (!per_sample)
            {
                for (int i = 1; i <= n; ++i)
                    values[i] = values[0];
                per_sample = 1;
                constant_block = false;
            }
            join_previous(f0, c);
        }
    }

    if (!constant_block)
    {
        d.SG_GUI_POS_CURRENT_IN = in;
        d.SG_GUI_POS_CURRENT_OUT = out;
        d.SG_GUI_POS_FOLLOW_OUT = follow;
        d.SG_CHANGED = 1;
    }
    if (editor)
        publish_to_editor(c, !constant_block);
    // A constant block at rest from a source node, read without re-expression, from the knob of a
    // node that only takes its knob, or from the node's own input when the position read is that
    // input itself (read again, it gives the same position), is what a settled result records.
    bool own_source = knob_only != 0;
    if (src_node == nullptr && !own_source && src == &own_in)
        own_source = same_bits(in, own_in);
    settle_candidate = constant_block && (src_node != nullptr ? src == src_node->values : own_source) ? 1 : 0;
}

bool SG_Processor::follow_partial_source(const SG_Process_Context& c, FastCurve kind, KALP_SHAPE_Store* shape,
                                         bool mapped, const SG_Processor& s)
{
    // The follower's steps from the curve value of one source value to the next: when they are all
    // shorter than its steps, each step from sample 1 on lands on its target, so the values are the
    // targets and only the first, the last two and the follower's end are read (nothing reads the
    // rest). The curve must be a line read as curve_block reads it, which moves the targets by at
    // most its slope times the source's steps.
    const int n = c.n;
    if (mapped || restart_pending || all_values(c) || follower_steps[2] != 1.0f || n < 3)
        return false;
    float a = 0.0f;
    float b = 1.0f;
    if (kind == FastCurve::line)
    {
        a = sg->data->SG_FAST_COEF[1];
        b = sg->data->SG_FAST_COEF[0];
    }
    else if (kind == FastCurve::general)
    {
        const CurveReader curve(shape, bezier);
        if (curve.kind != CurveReader::ONE_LINE)
            return false;
        a = curve.y0;
        b = curve.dy;
    }
    else if (kind != FastCurve::rising)
        return false;
    const float bound = std::fabs(b) * s.value_step_bound + 1e-6f;
    if (!(bound < std::min(follower_steps[0], follower_steps[1])))
        return false;
    const auto target = [&](int i)
    {
        const float x = clamp01_nan0(s.values[i]);
        return kind == FastCurve::rising ? x : (kind == FastCurve::line ? x * b + a : a + x * b);
    };
    const float t0 = target(0);
    const float first = follower_step(follow, t0);
    if (!same_bits(first, t0))
        return false;
    const float last = target(n - 1);
    values[0] = first;
    values[n - 1] = last;
    in = clamp01_nan0(s.values[n - 1]);
    out = last;
    follow = last;
    const float v = follower_velocity;
    values[n] = follower_step(last, target(n));
    follower_velocity = v;
    per_sample = 1;
    return true;
}

void SG_Processor::join_previous(float prev, const SG_Process_Context& c)
{
    // A drop across a border of the engine's 64-sample grid is spread over the cell that follows:
    // d is added to the first sample and a share shrinking by d/64 to each later one of the cell.
    // Cells, not sub-blocks: a host that cuts its blocks elsewhere hears the same joins. When every
    // host block is a multiple of 64 samples, each sub-block is one cell.
    const int n = c.n;
    int at = 0;
    if (c.grid_offset != 0)
    {
        // The rest of the cell the sub-block starts in: a join begun there goes on.
        const int in_cell = std::min(n, 64 - c.grid_offset);
        const float before_border = values[in_cell - 1];
        if (join_cell == c.grid_cell)
        {
            float share = join_share;
            for (int i = 0; i < in_cell; ++i, share -= join_step)
                values[i] = clamp01_nan0(values[i] + share);
            join_share = share;
        }
        if (in_cell == n)
            return;
        at = in_cell;
        prev = before_border;
    }
    // A border at sample `at`.
    const int64_t cell = c.grid_cell + (c.grid_offset != 0 ? 1 : 0);
    join_cell = -1;
    const float diff = prev - values[at];
    if (!(diff > 0.0001f))
        return;
    values[at] = clamp01_nan0(values[at] + diff);
    const float step = diff / 64.0f;
    // The shares one after the other (each is the last less a step), then the sums four at a time.
    alignas(16) float shares[NB_VALUES];
    float share = diff - step;
    for (int i = at + 1; i < n; ++i, share -= step)
        shares[i] = share;
    int i = at + 1;
    for (; i + 4 <= n; i += 4)
        clamp01_nan0_4(fnd::Simd4f::loadu(values + i) + fnd::Simd4f::loadu(shares + i)).storeu(values + i);
    for (; i < n; ++i)
        values[i] = clamp01_nan0(values[i] + shares[i]);
    // A cell that goes on past this sub-block takes the rest of the join in the next ones.
    if (at + 64 > n)
    {
        join_cell = cell;
        join_share = share;
        join_step = step;
    }
}

void SG_Processor::mode_envelope(const SG_Process_Context& c)
{
    const int n = c.n;
    if (envelope == nullptr)
    {
        envelope = new mfx::dsp::ctrl::env::AdsrRc();
        envelope->set_sample_freq(float(sample_rate));
        gate = 0;
        for (float& v : last_env_values)
            v = -1.0f;
    }
    const bool held = c.held_note != nullptr && *c.held_note != -1;
    if (!gate && held)
    {
        envelope->note_on();
        gate = 1;
    }
    else if (gate && !held)
    {
        envelope->note_off();
        gate = 0;
    }
    for (int k = 0; k < 4; ++k)
    {
        const SG_Processor* ip = inputs[SGC_A + k];
        if (ip == nullptr || ip->values[0] == last_env_values[k])
            continue;
        const float v = ip->values[0];
        last_env_values[k] = v;
        const float t = 32.0f * v * v * v * v + 0.001f;
        switch (k)
        {
            case 0:
                envelope->set_atk_time(t);
                break;
            case 1:
                envelope->set_dcy_time(t);
                break;
            case 2:
                envelope->set_sus_lvl(clamp01_nan0(v));
                break;
            default:
                envelope->set_rls_time(t);
                break;
        }
    }
    envelope->process_block(values, n);
    // The envelope renders n values; index n repeats the last one so that the constancy test of
    // the common tail compares the block's ends, not a value left from an earlier block (which
    // would report the first block of an attack as constant).
    values[n] = values[n - 1];
    if (values[0] > 0.0f || values[n - 1] > 0.0f)
    {
        bool all_top = true;
        for (int i = 0; i <= n; ++i)
        {
            if (values[i] >= 1.0f)
                values[i] = 1.0f;
            else if (i < n)
                all_top = false;
        }
        if (all_top)
        {
            values[0] = 1.0f;
            per_sample = 0;
        }
        else
            per_sample = 1;
    }
    else
    {
        values[0] = clamp01_nan0(values[0]);
        per_sample = 0;
    }
    in = w_in = values[0];
    out = w_out = per_sample ? values[n - 1] : values[0];
    follow = w_follow = out;
}

void SG_Processor::mode_copy_parent()
{
    if (parent == nullptr)
        return;
    per_sample = parent->per_sample;
    if (per_sample)
        std::memcpy(values, parent->values, sizeof(values));
    else
        values[0] = parent->values[0];
    in = parent->in;
    out = parent->out;
    follow = parent->follow;
    w_in = w_out = w_follow = parent->w_in;
}
