// Helpers shared by the processing node's sources: the curve reads of the per-block path and
// the small members it calls per sample. Private to shapes/SG_Processor*.cpp: defined inline here
// so that every source inlines them (the library is position-independent, where out-of-line
// members are not inlined).
#pragma once

#include <cmath>
#include <cstring>
#include <type_traits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "KALP_SHAPE_Store.h"
#include "SG_Processor.h"
#include "clamp01.h"
#include "fast_Bezier.h"

namespace sg_proc
{

// Whether two values are the same bits: a -0 is not a 0, and a NaN is itself.
template <typename T>
inline bool same_bits(T a, T b) noexcept
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Stores `value` only where its bits differ: a pass that finds a field as it was leaves the field's
// page unwritten.
template <typename T>
inline void set_if_changed(T& field, std::type_identity_t<T> value) noexcept
{
    if (!same_bits(field, value))
        field = value;
}

// Fractional part, always in [0, 1).
inline double frac(double x) noexcept
{
    const double f = x - std::floor(x);
    // One choice instead of two branches (a NaN also gives 0).
    return (f > 0.0) & (f < 1.0) ? f : 0.0;
}

// out[i] = float(frac(phase[i] + a + b + c)) for i < cnt (the sums in that order), two at a time
// where SSE2 is there (phase 16-byte aligned). The floor of a sum x is an integer next to it (adding
// and taking away 2^52 of x's sign rounds x to one), less one where that lies above x: exact where
// |x| < 2^52. From 2^52 up every double is whole, so x less whatever the rounding gave is a whole
// number, never inside (0, 1), and NaN stays NaN: the last choice gives 0 there, as frac() does.
// The results equal frac()'s bit for bit (that choice also takes a zero of either sign as 0).
inline void positions_of(const double* phase, double a, double b, double c, float* out, int cnt) noexcept
{
    int i = 0;
#if defined(__SSE2__)
    const __m128d sign = _mm_set1_pd(-0.0);
    const __m128d whole = _mm_set1_pd(4503599627370496.0); // 2^52
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d A = _mm_set1_pd(a), B = _mm_set1_pd(b), C = _mm_set1_pd(c);
    for (; i + 2 <= cnt; i += 2)
    {
        const __m128d v = _mm_add_pd(_mm_add_pd(_mm_add_pd(_mm_load_pd(phase + i), A), B), C);
        const __m128d m = _mm_or_pd(_mm_and_pd(v, sign), whole);
        const __m128d r = _mm_sub_pd(_mm_add_pd(v, m), m);
        const __m128d below = _mm_sub_pd(r, _mm_and_pd(_mm_cmpgt_pd(r, v), one));
        const __m128d f = _mm_sub_pd(v, below);
        const __m128d keep = _mm_and_pd(_mm_cmpgt_pd(f, _mm_setzero_pd()), _mm_cmplt_pd(f, one));
        _mm_storel_pi(reinterpret_cast<__m64*>(out + i), _mm_cvtpd_ps(_mm_and_pd(keep, f)));
    }
#endif
    for (; i < cnt; ++i)
        out[i] = float(frac(phase[i] + a + b + c));
}

// Operators whose result on constant operands is a function of those operands alone (no state,
// audio, noise, transport, notes or triggers).
constexpr bool pure_operator(int32_t op) noexcept
{
    switch (op)
    {
        case sg_ops::OP_THRU:
        case sg_ops::OP_ADD:
        case sg_ops::OP_ADD05:
        case sg_ops::OP_SUB:
        case sg_ops::OP_SUB05:
        case sg_ops::OP_MULT:
        case sg_ops::OP_MULTBI:
        case sg_ops::OP_MULTTOP:
        case sg_ops::OP_MIN:
        case sg_ops::OP_MAX:
        case sg_ops::OP_CROSSFADE:
        case sg_ops::OP_CRFDSQR:
        case sg_ops::OP_DRYWET:
        case sg_ops::OP_MULT100:
        case sg_ops::OP_MULT10:
        case sg_ops::OP_INVERT:
        case sg_ops::OP_DIV16:
        case sg_ops::OP_MULTBI2:
        case sg_ops::OP_SUB_INV:
            return true;
        default:
            return false;
    }
}

// The bits of the 32-bit word at p, whatever its type.
inline uint32_t word_at(const void* p) noexcept
{
    uint32_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// The morphed curve of generator g (data d) brought up to date; a change of it marks the shape changed.
inline KALP_SHAPE_Store* morphed_shape(SG& g, SG_Data& d)
{
    bool changed = false;
    KALP_SHAPE_Store* shape = g.Update_SG_LFO_SHAPE_MORPHED(&changed, false);
    if (changed)
        d.SG_SHAPE_CHANGED = 1;
    return shape;
}

// Follower step from an Up/Down/Inertia value: t = 8 v^4 seconds, one sample's share of it.
inline float follower_step_of(float v, double sample_rate, float& t_out) noexcept
{
    const float t = 8.0f * v * v * v * v;
    t_out = t;
    const double ts = double(t) * sample_rate;
    if (!(ts > 0.0))
        return 1.0f;
    const double s = 1.0 / ts;
    return s > 1.0 ? 1.0f : float(s);
}

inline bool straight(const KALP_SHAPE_SEGMENT_Store* s) noexcept
{
    return std::fabs(s->c2 - s->c1) < 0.01f;
}

// A curve read with the shortcuts for one and two straight segments; anything else goes through
// the store's evaluator. Prepared once per block, read per sample.
struct CurveReader
{
    enum Kind
    {
        GENERAL,
        ONE_LINE,
        TWO_LINES
    };
    Kind kind = GENERAL;
    KALP_SHAPE_Store* shape = nullptr;
    fast_Bezier* bezier = nullptr;
    float y0 = 0, dy = 0, bx = 1, y0b = 0, dyb = 0;

    CurveReader(KALP_SHAPE_Store* s, fast_Bezier* bez) noexcept
        : shape(s)
        , bezier(bez)
    {
        const int n = s != nullptr ? s->size() : 0;
        if (n == 1)
        {
            const KALP_SHAPE_SEGMENT_Store* a = (*s->segments)[0];
            if (a != nullptr && straight(a))
            {
                kind = ONE_LINE;
                y0 = a->y0;
                dy = a->y1 - a->y0;
            }
        }
        else if (n == 2)
        {
            const KALP_SHAPE_SEGMENT_Store* a = (*s->segments)[0];
            const KALP_SHAPE_SEGMENT_Store* b = (*s->segments)[1];
            if (a != nullptr && b != nullptr && a->x1 > 0.0f && a->x1 < 1.0f && straight(a) && straight(b))
            {
                kind = TWO_LINES;
                bx = a->x1;
                y0 = a->y0;
                dy = a->y1 - a->y0;
                y0b = b->y0;
                dyb = b->y1 - b->y0;
            }
        }
    }

    float operator()(float x) const noexcept
    {
        switch (kind)
        {
            case ONE_LINE:
                return y0 + x * dy;
            case TWO_LINES:
                if (x < bx)
                    return y0 + x * dy / bx;
                return y0b + (x - bx) * dyb / (1.0f - bx);
            case GENERAL:
            default:
                return shape != nullptr ? shape->get_value_at_X_Position(x, bezier) : 0.5f;
        }
    }
};

inline float read_curve(KALP_SHAPE_Store* shape, float x, fast_Bezier* bezier) noexcept
{
    return CurveReader(shape, bezier)(x);
}

} // namespace sg_proc

// ------------------------------------------------------------------------------------------------
// Per-block members

inline SG_Processor* SG_Processor::slot_node(int slot) const noexcept
{
    // Every slot reads a node: the constant node while the editor drives the slot, else the
    // connected input, else the constant node holding the slot's knob value (resolved when these
    // links are made or the editor takes the slot).
    return slot_nodes[slot];
}

// The Rate and Sync values the rate and sync step reads.
inline void SG_Processor::rate_inputs(float& R, float& S) const noexcept
{
    const SG_Data& d = *sg->data;
    R = d.SGC_GUI_CURRENT_IN[SGC_RATE];
    if (const SG_Processor* rn = slot_node(SGC_RATE))
        R = rn->follow;
    if (d.SG_MODE == 0 && d.SG_SYNC > 0 && parent != nullptr && parent->sg != nullptr && parent->sg->data != nullptr &&
        parent->sg->data->SG_MODE == 0 && parent->sg->data->SG_SYNC > 0)
        R = parent->follow;
    S = d.SGC_GUI_CURRENT_IN[SGC_SYNC];
    if (const SG_Processor* sn = slot_node(SGC_SYNC))
        S = sn->follow;
}

inline bool SG_Processor::editor_shows_me(const SG_Process_Context& c) const noexcept
{
    if (!c.editor_linked)
        return false;
    const SG_Data& d = *sg->data;
    return c.editor->RK == d.ID_RK && c.editor->LV == d.ID_LV && c.editor->SG == d.ID_SG;
}
inline bool SG_Processor::fixed_operand(int slot) const noexcept
{
    // The slot's node keeps its values through this node's evaluation: an input that is not
    // evaluated in this sub-block, or a constant node (its knob writes are taken before the parent
    // is evaluated).
    if (slot_is_constant[slot])
        return false;
    const SG_Processor* k = inputs[slot];
    return k == nullptr || (k->active == 0 && k->knob_only == 0);
}

// fixed_operand(), or an input held in this epoch: until the epoch ends it is not walked again, so
// its values are those it left, whenever they are read.
inline bool SG_Processor::steady_operand(int slot, const SG_Process_Context& c) const noexcept
{
    if (fixed_operand(slot))
        return true;
    const SG_Processor* k = inputs[slot];
    return k != nullptr && !slot_is_constant[slot] && c.held != nullptr && k->took_settled == HELD &&
           k->held_epoch == c.held->epoch;
}

// Whether no value of the position source reaches the result: only a crossfade can hide it, so
// every other operator is told apart with one comparison.
inline bool SG_Processor::source_unheard(const SG_Process_Context& c) const noexcept
{
    return proc_op == sg_ops::OP_CROSSFADE && crossfade_holds_other(c);
}

// Inline: the walk asks it of every node that computes.
inline bool SG_Processor::steady_result(const SG_Process_Context& c) const noexcept
{
    // A crossfade held at its Other input gives that input whatever its source does (a finite
    // curve value); with Range and Offset steady too, its values and flag stay as they are for as
    // long as the operands do.
    if (per_sample != 0 || sg->data->SG_MODE != 0 || !visits_once || knob_only || c.mark_changed ||
        editor_shows_me(c) || !source_unheard(c))
        return false;
    return (slot_node(SGC_RANGE) == nullptr || steady_operand(SGC_RANGE, c)) &&
           (slot_node(SGC_OFFSET) == nullptr || steady_operand(SGC_OFFSET, c));
}

// Whether this sub-block's values are read in full (else only the first, the last two and the flag).
inline bool SG_Processor::all_values(const SG_Process_Context& c) const noexcept
{
    return need_all != 0 || editor_shows_me(c);
}

inline float SG_Processor::curve_value(FastCurve kind, float x, KALP_SHAPE_Store* shape) noexcept
{
    const float* c = sg->data->SG_FAST_COEF;
    switch (kind)
    {
        case FastCurve::rising:
            return x;
        case FastCurve::falling:
            return 1.0f - x;
        case FastCurve::half_rising:
            return x * 0.5f;
        case FastCurve::low:
            return 0.0f;
        case FastCurve::high:
            return 1.0f;
        case FastCurve::middle:
            return 0.5f;
        case FastCurve::line:
            return x * c[0] + c[1];
        case FastCurve::two_lines:
            return x < c[4] ? x * c[0] + c[1] : x * c[2] + c[3];
        case FastCurve::step:
            return x < c[4] ? c[0] : c[1];
        case FastCurve::general:
        default:
            return sg_proc::read_curve(shape, x, bezier);
    }
}
