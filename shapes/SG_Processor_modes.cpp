// Processing node: the per-block modes (curve read at an input position, the time-driven curve,
// the envelope, the copy of the parent) and the follower.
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

namespace
{

// Index of the segment under x, searched from `hint`; -1 when none holds it.
int segment_at(KALP_SHAPE_Store* shape, float x, int hint) noexcept
{
    const int n = shape != nullptr ? shape->size() : 0;
    if (n == 0)
        return -1;
    if (x <= 0.0f)
        return 0;
    if (x >= 1.0f)
        return n - 1;
    if (hint < 0 || hint >= n)
        hint = 0;
    for (int m = 0, i = hint; m < n; ++m, i = (i + 1 < n) ? i + 1 : 0)
    {
        const KALP_SHAPE_SEGMENT_Store* s = (*shape->segments)[size_t(i)];
        if (s != nullptr && s->x0 <= x && x < s->x1)
            return i;
    }
    return -1;
}

// What samples 1..n of a sub-block raise after sample 0 has raised its flags (`seg` is its segment).
enum class TrigsAfterFirst
{
    ANY,     // no shortcut: every sample is tested
    QUIET,   // none raises a flag
    GROWING, // only new ticks and grid cells, at the samples where the count or the cell grows
};

// The positions never fall, stay inside [0, 1) and inside segment `seg`: the segment then stays,
// and tick count and cell only grow with the position. When the last position still has sample
// 0's tick count and grid cell, so has every sample in between (QUIET). Otherwise, as long as the
// count grows by less than a cycle of ticks (so a new count is a new tick of the cycle) and the
// cell stays below the grid size, the flags are raised exactly where count or cell grow
// (GROWING). A first position of 0 (a bar-locked cycle at the stopped transport's start) is taken
// too: the segment test then asks that `seg` really holds 0, so the later samples' search finds it
// first.
TrigsAfterFirst trigs_after_first(const float* pos, int n, const KALP_SHAPE_Store* shape, double tick_scale,
                                  int32_t grid, int seg) noexcept
{
    const float p0 = pos[0];
    const float pn = pos[n];
    if (!(p0 >= 0.0f) || !(pn < 1.0f) || !(tick_scale > 0.0) || grid < 1 || seg < 0 || shape == nullptr ||
        shape->segments == nullptr || seg >= shape->size())
        return TrigsAfterFirst::ANY;
    // Never falling: four neighbours compared at once (a NaN fails, as in the test of one pair).
    bool rising = true;
    int i = 1;
    for (; i + 4 <= n + 1; i += 4)
        rising &= fnd::sign_mask(fnd::cmp_ge(fnd::Simd4f::loadu(pos + i), fnd::Simd4f::loadu(pos + i - 1))) == 15;
    for (; i <= n; ++i)
        rising &= pos[i] >= pos[i - 1];
    if (!rising)
        return TrigsAfterFirst::ANY;
    const KALP_SHAPE_SEGMENT_Store* s = (*shape->segments)[size_t(seg)];
    if (s == nullptr || !(s->x0 <= p0 && pn < s->x1))
        return TrigsAfterFirst::ANY;
    const int32_t t0 = int32_t(tick_scale * double(p0));
    const int32_t tn = int32_t(tick_scale * double(pn));
    const int32_t c0 = int32_t(double(p0) * double(grid));
    const int32_t cn = int32_t(double(pn) * double(grid));
    if (t0 == tn && c0 == cn)
        return TrigsAfterFirst::QUIET;
    return tn - t0 < 192 && cn < grid ? TrigsAfterFirst::GROWING : TrigsAfterFirst::ANY;
}

// positions_of(phase, a, b, 1.0, out, cnt) for phases that never fall: the same values. When the
// first sum is not below 0 and the last below 2^31, every sum lies in that range (rounded additions
// keep the order), where the truncating conversion is the floor, and the fractional part, exact and
// inside [0, 1), needs none of the general form's tests.
inline void rising_positions_of(const double* phase, double a, double b, float* out, int cnt) noexcept
{
#if defined(__SSE2__)
    const double first = phase[0] + a + b + 1.0;
    const double last = phase[cnt - 1] + a + b + 1.0;
    if (first >= 0.0 && last < 2147483648.0)
    {
        const __m128d A = _mm_set1_pd(a), B = _mm_set1_pd(b), C = _mm_set1_pd(1.0);
        int i = 0;
        for (; i + 2 <= cnt; i += 2)
        {
            const __m128d v = _mm_add_pd(_mm_add_pd(_mm_add_pd(_mm_load_pd(phase + i), A), B), C);
            const __m128d f = _mm_sub_pd(v, _mm_cvtepi32_pd(_mm_cvttpd_epi32(v)));
            _mm_storel_pi(reinterpret_cast<__m64*>(out + i), _mm_cvtpd_ps(f));
        }
        for (; i < cnt; ++i)
            out[i] = float(frac(phase[i] + a + b + 1.0));
        return;
    }
#endif
    sg_proc::positions_of(phase, a, b, 1.0, out, cnt);
}

// A bound on how far the values of `h` read at neighbouring positions lie apart, for positions
// from lo to hi, each at most `step` past the one before, that all lie inside the segment and
// inside 0..1 (each is then read on `h`, wherever a search starts): false when they do not, or when
// they span more of the segment's table than the bound is worth. The reads' rounding is taken in
// with a wide margin.
bool step_bound_in_segment(const KALP_SHAPE_SEGMENT_Store& h, float lo, float hi, float step, const fast_Bezier& bezier,
                           float& bound) noexcept
{
    const float width = h.x1 - h.x0;
    if (!(lo > 0.0f && hi < 1.0f && h.x0 <= lo && hi < h.x1 && width > 0.0f && step < 1.0f))
        return false;
    const float du = step / width; // the read's u moves by this much at most
    constexpr float kStraightEpsilon = 0.0001f;
    constexpr float kRounding = 1e-5f;
    if (h.x0 == h.y0 && h.x1 == h.y1 && h.c1 == h.c2)
        bound = step; // read as x itself
    else if (width > kStraightEpsilon && h.c1 - h.c2 < kStraightEpsilon && h.c2 - h.c1 < kStraightEpsilon)
        bound = std::fabs(h.y1 - h.y0) * du;
    else
    {
        // Between table entries the read interpolates: it moves by at most the largest step of the
        // entries it reads times the entries it crosses (a little more, for the rounded position).
        const int kmin = int(std::max(0.0f, (lo - h.x0) / width) * 1023.0f) - 1;
        const int kmax = int(std::min(1.0f, (hi - h.x0) / width) * 1023.0f) + 2;
        if (kmax - kmin > 64)
            return false;
        bound = std::fabs(h.y1 - h.y0) * bezier.entry_step_bound(h.c1, h.c2, kmin, kmax) * (1023.0f * du + 2e-3f);
    }
    bound += kRounding;
    return bound == bound;
}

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

inline bool same_bits(float a, float b) noexcept
{
    uint32_t x, y;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return x == y;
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

// The note-grid flags of a tick of the 192 in a cycle.
constexpr int32_t flags_of_tick(int32_t u) noexcept
{
    int32_t b = 0;
    if (u % 96 == 0)
        b |= sg_ops::TRIG_HALF;
    if (u % 64 == 0)
        b |= sg_ops::TRIG_THIRD;
    if (u % 48 == 0)
        b |= sg_ops::TRIG_QUARTER;
    if (u % 32 == 0)
        b |= sg_ops::TRIG_SIXTH;
    if (u % 24 == 0)
        b |= sg_ops::TRIG_EIGHTH;
    if (u % 16 == 0)
        b |= sg_ops::TRIG_TWELFTH;
    if (u % 12 == 0)
        b |= sg_ops::TRIG_SIXTEENTH;
    if (u % 8 == 0)
        b |= sg_ops::TRIG_24TH;
    if (u % 6 == 0)
        b |= sg_ops::TRIG_32ND;
    if (u % 4 == 0)
        b |= sg_ops::TRIG_48TH;
    if (u % 3 == 0)
        b |= sg_ops::TRIG_64TH;
    return b;
}

// The flags of every tick: one load instead of eleven remainders in the per-sample loop.
struct TickFlags
{
    int32_t bits[192] = {};
    constexpr TickFlags()
    {
        for (int32_t u = 0; u < 192; ++u)
            bits[u] = flags_of_tick(u);
    }
};
constexpr TickFlags tick_flags;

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
    bool shape_changed = false;
    KALP_SHAPE_Store* shape = sg->Update_SG_LFO_SHAPE_MORPHED(&shape_changed, false);
    if (shape_changed)
        d.SG_SHAPE_CHANGED = 1;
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

void SG_Processor::mode_time_curve(const SG_Process_Context& c, float rate)
{
    SG_Data& d = *sg->data;
    const int n = c.n;

    if (SG_Processor* mn = slot_node(SGC_MORPH))
        d.SGC_GUI_FOLLOW_OUT[SGC_MORPH] = mn->follow;
    bool shape_changed = false;
    KALP_SHAPE_Store* shape = sg->Update_SG_LFO_SHAPE_MORPHED(&shape_changed, false);
    if (shape_changed)
        d.SG_SHAPE_CHANGED = 1;
    const float ST = shape != nullptr ? shape->ST : 0.0f;
    const float SP = shape != nullptr ? shape->SP : 1.0f;
    if (SP != last_phase_mult)
    {
        if (d.SG_SHAPE_MORPH_MODE == 0 || SP == 1.0f)
            d.SG_RESYNC = 1;
        last_phase_mult = SP;
    }
    if (c.one_second_resync)
    {
        second_counter += n;
        const int32_t one_second = int32_t(sample_rate);
        if (second_counter > one_second)
        {
            second_counter -= one_second;
            d.SG_RESYNC = 1;
        }
    }
    if (c.trig_words != nullptr)
    {
        c.trig_words[0] |= deferred_trig;
        c.trig_words[sg_ops::TRIG_WORD_BLOCK] |= deferred_trig;
    }
    deferred_trig = 0;

    if (proc_op == sg_ops::OP_CHAOS && d.ID_LV >= 0)
        return; // the walk replaces the curve (common tail)

    // "RETIME": positions remapped through the Other generator's curve and phase.
    SG_Processor* other = slot_node(SGC_OTHER);
    KALP_SHAPE_Store* other_curve = nullptr;
    double retime_r = 0.0;
    if (proc_op == sg_ops::OP_RETIME && d.ID_LV >= 0 && other != nullptr && other->sg != nullptr &&
        other->sg->data != nullptr && other->sg->SG_LFO_SHAPE_MORPHED != nullptr && d.SG_LFO_PHASE_STEP != 0.0)
    {
        other_curve = other->sg->SG_LFO_SHAPE_MORPHED;
        retime_r = other->sg->data->SG_LFO_PHASE_STEP / d.SG_LFO_PHASE_STEP;
        if (retime_r >= 1.0)
            retime_r *= double(other->last_phase_mult);
        if (!std::isfinite(retime_r) || retime_r <= 0.0)
            other_curve = nullptr;
    }
    float retime_h = 0.0f;
    if (other_curve != nullptr)
    {
        SG_Processor* mixer = slot_node(SGC_MIXER);
        if (mixer != nullptr && other->inputs[SGC_MORPH] != nullptr && other->inputs[SGC_MORPH]->out > 0.0f)
        {
            float h = clamp01_nan0(mixer->out);
            if (mixer->sg != nullptr && mixer->sg->data != nullptr && mixer->sg->data->SG_GRID_SNAP == 1)
            {
                const int32_t g = std::max<int32_t>(1, mixer->sg->data->SG_GRID_X);
                h = clamp01_nan0(std::floor(h * float(g)) / float(g));
                if (h >= 1.0f)
                    h = 0.0f;
            }
            retime_h = h;
        }
    }

    const double step = d.SG_LFO_PHASE_STEP;
    const double ahead = (c.read_ahead && read_ahead_time > 0.0f) ? step * sample_rate * double(read_ahead_time) : 0.0;
    const bool trigs = d.SG_GENERATES_KALP_TRIGS != 0;
    const double tick_mult = (d.SG_SYNC == sg_sync::MODE_BAR || d.SG_SYNC == sg_sync::MODE_MIDISHOT)
                                 ? mult_values[sg_sync::bar_index_of(rate)]
                                 : 1.0;
    const int32_t grid = std::max<int32_t>(1, d.SG_GRID_X);
    const int nseg = shape != nullptr ? shape->size() : 0;
    const float f0 = restart_pending ? -1.0f : follow;
    const CurveReader curve(shape, bezier);

    // The running phases and trigger state stay in locals through the loop (stores to the value
    // arrays would otherwise force them through memory every sample); the same operations in the
    // same order, so the same results.
    double phase = d.SG_LFO_PHASE;
    double phase_ref = d.SG_LFO_PHASE_REF;
    const double phase_add = step * double(SP);
    int32_t trig_tick = last_trig_tick;
    int32_t seg_index = last_segment_index;
    int32_t grid_cell = last_grid_cell;
    float previous_p = last_position;
    int32_t deferred = deferred_trig;

    // Flags raised at sample i: into the sub-block's words, or, for the closing value n (the next
    // sub-block's first sample), kept for then.
    const auto raise = [&](int i, int32_t bits)
    {
        if (i < n)
        {
            if (c.trig_words != nullptr)
            {
                c.trig_words[i] |= bits;
                c.trig_words[sg_ops::TRIG_WORD_BLOCK] |= bits;
            }
        }
        else
            deferred |= bits;
    };

    // The flags of sample i at position p: a new tick, a new segment (or a wrap of a one-segment
    // curve), a new grid cell.
    const auto trig_step = [&](int i, float p)
    {
        // p lies in 0..1 and m in 1/16..4: the tick count fits an int. A new tick takes its
        // flags without a branch (a tick changes at no fixed sample, so a branch would be
        // mispredicted).
        const int32_t u = int32_t(192.0 * tick_mult * double(p)) % 192;
        int32_t bits = 0;
        if (u != trig_tick)
            bits = uint32_t(u) < 192u ? tick_flags.bits[u] : flags_of_tick(u);
        trig_tick = u;
        const int seg = segment_at(shape, p, seg_index < 0 ? 0 : seg_index);
        if (seg != seg_index || (nseg == 1 && p < previous_p))
            bits |= sg_ops::TRIG_SEGMENT;
        seg_index = seg;
        // p < 1, so the cell is already below the grid size; the modulo is only a guard.
        int32_t cell = int32_t(double(p) * double(grid));
        if (cell >= grid)
            cell %= grid;
        if (cell != grid_cell)
            bits |= sg_ops::TRIG_GRID_CELL;
        grid_cell = cell;
        raise(i, bits);
        previous_p = p;
    };

    if (other_curve == nullptr)
    {
        // The common case: positions only. The running phase one sample after the other, then the
        // positions of all samples at once. A stopped host starts every sub-block at the same phase:
        // from the same start, steps and offsets (bit for bit) the last positions and phases stand.
        const double key[6] = { phase, phase_ref, phase_add, step, double(ST), ahead };
        if (positions_kept == n + 1 && std::memcmp(positions_key, key, sizeof key) == 0)
        {
            phase = positions_end[0];
            phase_ref = positions_end[1];
        }
        else
        {
            // Four steps of each running phase per pass: the same additions in the same order. The
            // phases move by the n samples of the sub-block; sample n, the next sub-block's first,
            // reads the phase they reach, so the cycle runs on the same additions however the host
            // cuts its blocks.
            alignas(16) double at[NB_VALUES];
            int i = 0;
            for (; i + 4 <= n; i += 4)
            {
                at[i] = phase;
                phase += phase_add;
                at[i + 1] = phase;
                phase += phase_add;
                at[i + 2] = phase;
                phase += phase_add;
                at[i + 3] = phase;
                phase += phase_add;
                phase_ref += step;
                phase_ref += step;
                phase_ref += step;
                phase_ref += step;
            }
            for (; i < n; ++i)
            {
                at[i] = phase;
                phase += phase_add;
                phase_ref += step;
            }
            at[n] = phase;
            if (n >= 8 && phase_add >= 0.0)
                rising_positions_of(at, double(ST), ahead, positions, n + 1);
            else
                sg_proc::positions_of(at, double(ST), ahead, 1.0, positions, n + 1);
            std::memcpy(positions_key, key, sizeof key);
            positions_end[0] = phase;
            positions_end[1] = phase_ref;
            positions_kept = n + 1;
        }
        if (!trigs)
            previous_p = positions[n];
        else
        {
            trig_step(0, positions[0]);
            const double tick_scale = 192.0 * tick_mult;
            const TrigsAfterFirst after = trigs_after_first(positions, n, shape, tick_scale, grid, seg_index);
            if (after == TrigsAfterFirst::QUIET)
                previous_p = positions[n];
            else if (after == TrigsAfterFirst::GROWING)
            {
                // Count and cell only grow: each sample where either moves is found by halving,
                // and only there flags are raised (the tick count's flags when it moved, the cell
                // flag when the cell did), as the test of every sample raises them.
                int32_t count = int32_t(tick_scale * double(positions[0]));
                int32_t cell = int32_t(double(positions[0]) * double(grid));
                const auto moved = [&](int k)
                {
                    const double p = double(positions[k]);
                    return (int32_t(tick_scale * p) != count) | (int32_t(p * double(grid)) != cell);
                };
                int from = 1;
                while (from <= n && moved(n))
                {
                    int lo = from, hi = n;
                    while (lo < hi)
                    {
                        const int mid = (lo + hi) / 2;
                        if (moved(mid))
                            hi = mid;
                        else
                            lo = mid + 1;
                    }
                    const double p = double(positions[lo]);
                    const int32_t t = int32_t(tick_scale * p);
                    const int32_t g = int32_t(p * double(grid));
                    int32_t bits = t != count ? tick_flags.bits[t % 192] : 0;
                    if (g != cell)
                        bits |= sg_ops::TRIG_GRID_CELL;
                    raise(lo, bits);
                    count = t;
                    cell = g;
                    from = lo + 1;
                }
                trig_tick = count % 192;
                grid_cell = cell;
                previous_p = positions[n];
            }
            else
                for (int i = 1; i <= n; ++i)
                    trig_step(i, positions[i]);
        }
    }
    else
    {
        positions_kept = 0;
        for (int i = 0; i <= n; ++i)
        {
            float p = float(frac(phase + double(ST) + ahead + 1.0));
            const double r = retime_r;
            if (r >= 1.0)
            {
                const double rp = r * double(p);
                const float cv = other_curve->get_value_at_X_Position(float(frac(rp)), bezier);
                p = clamp01_nan0(float((std::floor(rp) + double(cv)) / r));
            }
            else
            {
                const float o = other->per_sample ? other->values[i] : other->values[0];
                p = clamp01_nan0(float(frac(double(o) * (1.0 / r) * (SP > 1.0f ? double(SP) : 1.0))));
            }
            if (retime_h != 0.0f)
                p = clamp01_nan0(float(frac(double(p) + double(retime_h))));
            positions[i] = p;
            if (trigs)
                trig_step(i, p);
            else
                previous_p = p;
            if (i < n)
            {
                phase += phase_add;
                phase_ref += step;
            }
        }
    }
    d.SG_LFO_PHASE = phase;
    d.SG_LFO_PHASE_REF = phase_ref;
    last_trig_tick = trig_tick;
    last_segment_index = seg_index;
    last_grid_cell = grid_cell;
    last_position = previous_p;
    deferred_trig = deferred;

    // Values after the positions: a general curve in one block call (the same values as
    // per-sample reads; the evaluator's cache only saves work), the straight kinds per sample.
    values_partial = 0;
    if (d.ID_LV < 0)
        std::copy(positions, positions + n + 1, values);
    else if (curve.kind == CurveReader::GENERAL && shape != nullptr && need_all == NEED_ENDS_AND_STEP &&
             read_ends_and_step(c, shape, f0, phase_add))
    {
    }
    else if (curve.kind == CurveReader::GENERAL && shape != nullptr)
    {
        // The same positions (bit for bit) on the same curve read the same values: those of the
        // last read kept are taken again. Only a read from position 0, where a stopped host
        // restarts the cycle, is kept: a running cycle never reads the same positions again.
        const int cnt = n + 1;
        const size_t bytes = sizeof(float) * size_t(cnt);
        if (curve_read_count == cnt && curve_read_shape == shape && curve_read_generation == sg->morph_generation &&
            std::memcmp(curve_read_at, positions, bytes) == 0)
            std::memcpy(values, curve_read_values, bytes);
        else
        {
            shape->get_values_at_X_Positions(positions, values, cnt, bezier);
            if (positions[0] == 0.0f)
            {
                std::memcpy(curve_read_at, positions, bytes);
                std::memcpy(curve_read_values, values, bytes);
                curve_read_count = cnt;
                curve_read_shape = shape;
                curve_read_generation = sg->morph_generation;
            }
        }
    }
    else if (curve.kind == CurveReader::ONE_LINE)
    {
        const float cy0 = curve.y0, cdy = curve.dy;
        for (int i = 0; i <= n; ++i)
            values[i] = cy0 + positions[i] * cdy;
    }
    else
        for (int i = 0; i <= n; ++i)
            values[i] = curve(positions[i]);
    for (double* ph : { &d.SG_LFO_PHASE, &d.SG_LFO_PHASE_REF })
    {
        if (!std::isfinite(*ph))
            *ph = 0.0;
        if (*ph < 0.0)
            *ph += 1.0;
        if (*ph > 1000.0)
            *ph -= 1000.0;
    }
    if (!c.playing && d.SG_SYNC != sg_sync::MODE_MIDISHOT)
        d.SG_LFO_PHASE = d.SG_LFO_PHASE_REF = 0.0;

    per_sample = 1;
    in = w_in = positions[n - 1];
    out = w_out = values[n - 1];
    follow = w_follow = out;
    republish(c);

    if (d.SG_IS_CONNECTED_TO_MASTER)
        master_feed(c, positions[0]);
    join_previous(f0, c);
}

bool SG_Processor::read_ends_and_step(const SG_Process_Context& c, KALP_SHAPE_Store* shape, float prev_follow,
                                      double phase_add)
{
    // Only where nothing here reads the values in between: no operator, a Range and Offset that
    // leave them as they are, no join at the grid's border, no editor showing them. The positions
    // are the fractions of phases that rise by phase_add a sample: with less than half a cycle in
    // the block and the last above the first, none wrapped, so all lie between the two, each at
    // most a step (and the rounding of its conversion) past the one before.
    const int n = c.n;
    const SG_Processor* r = slot_node(SGC_RANGE);
    if (n < 3 || c.grid_offset != 0 || proc_op >= 1 || editor_shows_me(c) || !(phase_add >= 0.0) ||
        !(phase_add * double(n) < 0.5) || !(positions[0] <= positions[n]) ||
        (r != nullptr && slot_node(SGC_OFFSET) != nullptr && (r->per_sample || !(r->values[0] == 1.0f))))
        return false;
    values[0] = shape->get_value_at_X_Position(positions[0], bezier);
    const int h = shape->last_segment_index;
    const float step = float(phase_add * (1.0 + 1e-6)) + 1e-7f;
    float bound = 0.0f;
    if (prev_follow - values[0] > 0.0001f || h < 0 || h >= shape->size() || (*shape->segments)[size_t(h)] == nullptr ||
        !step_bound_in_segment(*(*shape->segments)[size_t(h)], positions[0], positions[n], step, *bezier, bound))
    {
        // Read on as the block read goes on after its first position.
        shape->get_values_at_X_Positions(positions + 1, values + 1, n, bezier);
        return true;
    }
    shape->get_values_at_X_Positions(positions + n - 1, values + n - 1, 2, bezier);
    values_partial = 1;
    value_step_bound = bound;
    return true;
}

void SG_Processor::complete_values(const SG_Process_Context& c)
{
    // Every position lies in one segment, so reading these after the ends gives what the block
    // read gives (the search hint stays on that segment, the evaluator's cache only saves work).
    if (values_partial == 0)
        return;
    values_partial = 0;
    sg->SG_LFO_SHAPE_MORPHED->get_values_at_X_Positions(positions + 1, values + 1, c.n - 2, bezier);
}

void SG_Processor::master_feed(const SG_Process_Context& c, float in_at_start)
{
    SG_Data& d = *sg->data;
    d.SG_FEED_COUNTER += c.n;
    const int32_t period = d.SG_FEED_PERIOD > 0 ? d.SG_FEED_PERIOD : 64;
    if (d.SG_FEED_COUNTER < period)
        return;
    d.SG_FEED_COUNTER -= period;
    const int s = d.SG_FEED_INDEX == 1 ? 1 : 0;
    float in_v = in;
    float follow_v = follow;
    if (d.CONNECTED_TO_CHILD_GUI_FOLLOW_SG != -1 && c.generators != nullptr)
    {
        auto matches = [&d](const SG* g)
        {
            return g != nullptr && g->data != nullptr && g->data->ID_RK == 0 &&
                   g->data->ID_LV == d.CONNECTED_TO_CHILD_GUI_FOLLOW_LV && g->data->ID_FX == 0 &&
                   g->data->ID_SG == d.CONNECTED_TO_CHILD_GUI_FOLLOW_SG;
        };
        const auto& list = *c.generators;
        int32_t idx = d.SG_FOLLOW_CHILD_INDEX;
        // The cached index is a hint only: the list may have changed since it was found.
        if (idx < 0 || size_t(idx) >= list.size() || !matches(list[size_t(idx)]))
        {
            idx = -1;
            for (size_t k = 0; k < list.size(); ++k)
                if (matches(list[k]))
                {
                    idx = int32_t(k);
                    break;
                }
            d.SG_FOLLOW_CHILD_INDEX = idx;
        }
        if (idx >= 0)
        {
            follow_v = list[size_t(idx)]->data->SG_GUI_POS_FOLLOW_OUT;
            in_v = in_at_start;
        }
    }
    d.SG_FEED_IN[s] = in_v;
    d.SG_FEED_FOLLOW[s] = follow_v;
    d.SG_FEED_ACTIVITY[s] =
        c.playing ? std::fmin(2.0f, 1.8f * std::fabs(follow_v - d.SG_FEED_FOLLOW[1 - s]) + 1.0f) : 0.0f;
    d.SG_FEED_INDEX = 1 - s;
    for (float& a : d.SG_FEED_ACTIVITY)
    {
        const float x = (a * 0.97f) * (a * 0.97f);
        a = x < 0.01f ? 0.0f : x;
    }
    d.SG_FEED_READY = 1;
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
