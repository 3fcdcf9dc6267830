#include "SG_Operators.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "clamp01.h"
#include "simd4f.h"

const int32_t KALP_TRIG_RESULT[14] = { 0, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 1 };

namespace sg_ops
{

namespace
{

inline float clamp_bi(float x) noexcept
{
    if (!(x > -1.0f))
        return -1.0f;
    return x > 1.0f ? 1.0f : x;
}

inline float operand_or(const Operand& o, int i, float dflt) noexcept
{
    return o.present() ? o.at(i) : dflt;
}
inline bool per_sample_of(const Operand& o) noexcept
{
    return o.present() && o.per_sample != 0;
}

// Lane helpers: each operator's formula is written once, for a float and for four lanes, and the
// lanes do the same IEEE operations in the same order (no contraction: the build forbids it).
using fnd::Simd4f;

inline Simd4f operator+(Simd4f a, float b) noexcept
{
    return a + Simd4f::set1(b);
}
inline Simd4f operator+(float a, Simd4f b) noexcept
{
    return Simd4f::set1(a) + b;
}
inline Simd4f operator-(Simd4f a, float b) noexcept
{
    return a - Simd4f::set1(b);
}
inline Simd4f operator-(float a, Simd4f b) noexcept
{
    return Simd4f::set1(a) - b;
}
inline Simd4f operator*(Simd4f a, float b) noexcept
{
    return a * Simd4f::set1(b);
}
inline Simd4f operator*(float a, Simd4f b) noexcept
{
    return Simd4f::set1(a) * b;
}
inline Simd4f operator/(Simd4f a, float b) noexcept
{
    return a / Simd4f::set1(b);
}

// a < b ? a : b and a > b ? a : b: the second value whenever the test fails (a NaN included).
inline float pick_lt(float a, float b) noexcept
{
    return a < b ? a : b;
}
inline float pick_gt(float a, float b) noexcept
{
    return a > b ? a : b;
}
using fnd::pick_gt;
using fnd::pick_lt;
inline Simd4f pick_gt(Simd4f a, float b) noexcept
{
    return pick_gt(a, Simd4f::set1(b));
}

inline float limit01(float x) noexcept
{
    return clamp01_nan0(x);
}
inline Simd4f limit01(Simd4f x) noexcept
{
    // clamp01_nan0's two choices, lane by lane.
    return pick_lt(pick_gt(x, Simd4f::zero()), Simd4f::set1(1.0f));
}

inline float root(float x) noexcept
{
    return std::sqrt(x);
}
inline Simd4f root(Simd4f x) noexcept
{
    return fnd::sqrt(x);
}

// One pass of f over cnt values, each operand read per sample or held at its constant: one loop per
// combination, so no operand is spread into a buffer and no lane tests which kind it has. Four lanes
// at a time where f takes them, the rest one by one with the very same formula. An operand array is
// another node's (or this one's own, read at the same index before it is written), never a shifted
// view of `v`, so a lane may read four values before it writes four.
template <bool VPS, bool OPS, bool MPS, bool Limit, class F>
void combine_pass(float* v, const float* op, const float* mp, float vc, float oc, float mc, int32_t cnt, F f) noexcept
{
    int32_t i = 0;
    if constexpr (std::is_invocable_v<F, Simd4f, Simd4f, Simd4f>)
    {
        const Simd4f VC = Simd4f::set1(vc), OC = Simd4f::set1(oc), MC = Simd4f::set1(mc);
        for (; i + 4 <= cnt; i += 4)
        {
            const Simd4f a = VPS ? Simd4f::loadu(v + i) : VC;
            const Simd4f o = OPS ? Simd4f::loadu(op + i) : OC;
            const Simd4f m = MPS ? Simd4f::loadu(mp + i) : MC;
            const Simd4f r = f(a, o, m);
            (Limit ? limit01(r) : r).storeu(v + i);
        }
    }
    for (; i < cnt; ++i)
    {
        const float r = f(VPS ? v[i] : vc, OPS ? op[i] : oc, MPS ? mp[i] : mc);
        v[i] = Limit ? limit01(r) : r;
    }
}

template <bool Limit, bool MPS, class F>
void combine_pass(bool vps, bool ops, float* v, const float* op, const float* mp, float vc, float oc, float mc,
                  int32_t cnt, F f) noexcept
{
    if (vps)
    {
        if (ops)
            combine_pass<true, true, MPS, Limit>(v, op, mp, vc, oc, mc, cnt, f);
        else
            combine_pass<true, false, MPS, Limit>(v, op, mp, vc, oc, mc, cnt, f);
    }
    else if (ops)
        combine_pass<false, true, MPS, Limit>(v, op, mp, vc, oc, mc, cnt, f);
    else
        combine_pass<false, false, MPS, Limit>(v, op, mp, vc, oc, mc, cnt, f);
}

// f(V, O, M) applied by the common rule: constant when every operand is constant, else per sample
// over n values, the last one repeated.
template <bool Limit, class F>
void combine(float* v, int32_t& ps, int32_t n, const Operand& o, float o_dflt, const Operand& m, float m_dflt,
             F f) noexcept
{
    const bool vps = ps != 0, ops = per_sample_of(o), mps = per_sample_of(m);
    const float oc = operand_or(o, 0, o_dflt);
    const float mc = operand_or(m, 0, m_dflt);
    if (!vps && !ops && !mps)
    {
        const float r = f(v[0], oc, mc);
        v[0] = Limit ? limit01(r) : r;
        return;
    }
    const float vc = v[0];
    if (mps)
        combine_pass<Limit, true>(vps, ops, v, o.values, m.values, vc, oc, mc, n, f);
    else
        combine_pass<Limit, false>(vps, ops, v, o.values, nullptr, vc, oc, mc, n, f);
    v[n] = v[n - 1];
    ps = 1;
}

// f(V, O) (f gets 0 for the mixer it does not read), over n + 1 values when per sample.
template <bool Limit, class F>
void combine(float* v, int32_t& ps, int32_t n, const Operand& o, float o_dflt, F f) noexcept
{
    const bool vps = ps != 0, ops = per_sample_of(o);
    const float oc = operand_or(o, 0, o_dflt);
    if (!vps && !ops)
    {
        const float r = f(v[0], oc, 0.0f);
        v[0] = Limit ? limit01(r) : r;
        return;
    }
    combine_pass<Limit, false>(vps, ops, v, o.values, nullptr, v[0], oc, 0.0f, n + 1, f);
    ps = 1;
}

void copy_operand(float* v, int32_t& ps, int32_t n, const Operand& src) noexcept
{
    if (src.per_sample)
    {
        for (int32_t i = 0; i <= n; ++i)
            v[i] = src.values[i];
        ps = 1;
    }
    else
    {
        v[0] = src.values[0];
        ps = 0;
    }
}

void fill(float* v, int32_t& ps, int32_t n, float x) noexcept
{
    for (int32_t i = 0; i <= n; ++i)
        v[i] = x;
    ps = 1;
}

inline float audio(const float* p, int32_t i) noexcept
{
    return p != nullptr ? p[i] : 0.0f;
}

void delay_2s(float* v, int32_t& ps, int32_t n, const Inputs& in, State& st) noexcept
{
    const float v0 = v[0];
    const bool vps = ps != 0;
    const float o = in.other.present() ? in.other.first() : 0.0f;
    double dl = 2.0 * double(o) * in.sample_rate;
    if (!(dl > 0.0))
        dl = 0.0;
    if (dl > double(DELAY_BUFFER_LEN - 1))
        dl = double(DELAY_BUFFER_LEN - 1);
    // A zero length still needs one cell, and a shortened line must not write past its end.
    const int32_t len = int32_t(dl) < 1 ? 1 : int32_t(dl);
    st.delay_length = len;
    const bool dry_only = !in.other.present() || o == 0.0f || st.delay_buffer == nullptr;
    for (int32_t i = 0; i < n; ++i)
    {
        const float vi = vps ? v[i] : v0;
        const float m = operand_or(in.mixer, i, 0.5f);
        const float e = clamp01_nan0(2.0f * (1.0f - m));
        if (dry_only)
        {
            v[i] = clamp01_nan0(vi * e);
            continue;
        }
        const float w = clamp01_nan0(2.0f * m);
        if (st.delay_pos >= len || st.delay_pos < 0)
            st.delay_pos = 0;
        const float rd = st.delay_buffer[st.delay_pos];
        st.delay_buffer[st.delay_pos] = vi;
        if (++st.delay_pos >= len)
            st.delay_pos = 0;
        v[i] = clamp01_nan0(rd * w + e * vi);
    }
    v[n] = v[n - 1];
    ps = 0;
    for (int32_t i = 1; i < n; ++i)
        if (v[i] != v[0])
        {
            ps = 1;
            break;
        }
}

void quant_trig(float* v, int32_t& ps, int32_t n, const Inputs& in, State& st) noexcept
{
    if (!in.parent.present() || !in.other.present())
        return;
    const float o = in.other.first();
    int32_t k = 0;
    if (o >= 1.0f)
        k = 13;
    else if (o > 0.0f)
    {
        const float f = std::floor((o + 1.0f / 26.0f) * 13.0f);
        k = f >= 13.0f ? 13 : int32_t(f);
    }
    if (k < 1 || k > 13)
        return;
    const int32_t mask = KALP_TRIG_RESULT[k];
    const float v0 = v[0];
    const bool vps = ps != 0;
    const bool held_from_start = st.held_trig >= 0.0f;
    bool sampled = false;
    for (int32_t i = 0; i <= n; ++i)
    {
        const float vi = vps ? v[i] : v0;
        const int32_t w = in.trig_words != nullptr ? in.trig_words[i] : 0;
        if ((w & mask) != 0 && st.held_trig != vi)
        {
            st.held_trig = in.parent.at(i);
            sampled = true;
        }
        v[i] = st.held_trig >= 0.0f ? st.held_trig : in.parent.at(i);
    }
    ps = (!sampled && held_from_start) ? 0 : 1;
}

} // namespace

int32_t op_of(float proc) noexcept
{
    if (proc >= 1.0f)
        return OP_LAST;
    if (!(proc > 0.0f))
        return 0;
    const float f = std::floor((proc + 1.0f / 94.0f) * 47.0f);
    if (f >= 47.0f)
        return OP_LAST;
    return f < 0.0f ? 0 : int32_t(f);
}

void apply(int32_t op, float* v, int32_t& ps, int32_t n, const Inputs& in, State& st) noexcept
{
    const Operand& O = in.other;
    const Operand& M = in.mixer;
    const float knob = in.other_knob;
    switch (op)
    {
        case OP_ADD:
            combine<true>(v, ps, n, O, knob, [](auto a, auto o, auto) { return a + o; });
            break;
        case OP_ADD05:
            combine<true>(v, ps, n, O, knob, [](auto a, auto o, auto) { return a + o - 0.5f; });
            break;
        case OP_SUB:
            combine<true>(v, ps, n, O, knob, [](auto a, auto o, auto) { return a - o; });
            break;
        case OP_SUB05:
            combine<true>(v, ps, n, O, knob, [](auto a, auto o, auto) { return a - o + 0.5f; });
            break;
        case OP_MULT:
            combine<true>(v, ps, n, O, knob, [](auto a, auto o, auto) { return a * o; });
            break;
        case OP_MULTBI:
            combine<true>(v, ps, n, O, knob, [](auto a, auto o, auto) { return (a - 0.5f) * o + 0.5f; });
            break;
        case OP_MULTTOP:
            combine<true>(v, ps, n, O, knob, [](auto a, auto o, auto) { return (a - 1.0f) * o + 1.0f; });
            break;
        case OP_MIN:
            combine<true>(v, ps, n, O, knob, [](auto a, auto o, auto) { return pick_lt(a, o); });
            break;
        case OP_MAX:
            combine<true>(v, ps, n, O, knob, [](auto a, auto o, auto) { return pick_gt(a, o); });
            break;
        case OP_INPUT:
        case OP_SUBIN:
            for (int32_t i = 0; i < n; ++i)
                v[i] = clamp01_nan0((audio(in.left, i) + audio(in.right, i)) * 0.25f + 0.5f);
            v[n] = v[n - 1];
            ps = 1;
            break;
        case OP_SUBLVL:
            if (!(M.present() && in.mixer_sg_follow_high))
                break;
            [[fallthrough]];
        case OP_INLVL:
            for (int32_t i = 0; i < n; ++i)
                v[i] = clamp01_nan0(
                    std::fmin(1.0f, (std::fabs(audio(in.left, i)) + std::fabs(audio(in.right, i))) * 0.5f));
            v[n] = v[n - 1];
            ps = 1;
            break;
        case OP_CROSSFADE:
            combine<false>(v, ps, n, O, 0.5f, M, 0.5f, [](auto a, auto o, auto m) { return a * (1.0f - m) + m * o; });
            break;
        case OP_CRFDSQR:
            combine<false>(v, ps, n, O, 0.5f, M, 0.5f,
                           [](auto a, auto o, auto m)
                           {
                               const auto s = root(pick_gt(m, 0.0f));
                               return a * (1.0f - s) + o * s;
                           });
            break;
        case OP_DRYWET:
            combine<true>(v, ps, n, O, 0.5f, M, 0.5f,
                          [](auto a, auto o, auto m)
                          { return a * limit01(2.0f * (1.0f - m)) + o * limit01(2.0f * m); });
            break;
        case OP_NOISE:
        {
            const float amp = O.present() ? O.first() : knob;
            KALP_Random48& rng = in.noise != nullptr ? *in.noise : st.own_noise;
            for (int32_t i = 0; i < n; ++i)
                v[i] = clamp01_nan0(amp * (rng.next_float() - 0.5f) + 0.5f);
            ps = 1;
            break;
        }
        case OP_MULT100:
            combine<true>(v, ps, n, O, knob, [](auto a, auto o, auto) { return a * (99.0f * o + 1.0f); });
            break;
        case OP_MULT10:
            combine<true>(v, ps, n, O, knob, [](auto a, auto o, auto) { return a * o * 10.0f; });
            break;
        case OP_DERIVE:
        {
            if (ps == 0 && !per_sample_of(O))
            {
                const float o = operand_or(O, 0, knob);
                v[0] = clamp01_nan0((1.0f - o) * v[0]);
                break;
            }
            const float v0 = v[0];
            const bool vps = ps != 0;
            // Samples 0 .. n - 1 move the previous value; value n, the next sub-block's first, is
            // read ahead without moving it, so each sample is measured against the one before it
            // wherever the sub-blocks fall.
            float q = st.derive_prev;
            for (int32_t i = 0; i <= n; ++i)
            {
                const float vi = vps ? v[i] : v0;
                const float o = operand_or(O, i, knob);
                const float d = clamp01_nan0((vi - q) * 1000.0f * 0.5f + 0.5f);
                if (i < n)
                    q = vi;
                v[i] = clamp01_nan0((1.0f - o) * vi + o * d);
            }
            st.derive_prev = q;
            ps = 1;
            break;
        }
        case OP_INVERT:
            combine<true>(v, ps, n, O, knob,
                          [](auto a, auto o, auto) { return 2.0f * (0.5f - o) * (a - 0.5f) + 0.5f; });
            break;
        case OP_PLAYSTOP:
        {
            const uint8_t s = in.playing ? 1 : 0;
            if (s == st.playstop)
            {
                v[0] = float(s);
                ps = 0;
            }
            else
                fill(v, ps, n, float(s));
            st.playstop = s;
            break;
        }
        case OP_DIV16:
            combine<true>(v, ps, n, O, knob, [](auto a, auto o, auto) { return a / (15.0f * o + 1.0f); });
            break;
        case OP_DELAY2S:
            delay_2s(v, ps, n, in, st);
            break;
        case OP_LFOSWITCH:
        {
            if (!O.present() || !in.parent.present())
                break;
            if (!O.per_sample)
            {
                if (O.first() < 0.5f)
                    copy_operand(v, ps, n, in.parent);
                break;
            }
            const float v0 = v[0];
            const bool vps = ps != 0;
            for (int32_t i = 0; i <= n; ++i)
                v[i] = O.values[i] < 0.5f ? in.parent.at(i) : (vps ? v[i] : v0);
            ps = 1;
            break;
        }
        case OP_MULTBI2:
            combine<true>(v, ps, n, O, knob,
                          [](auto a, auto o, auto) { return 2.0f * (o - 0.5f) * (a - 0.5f) + 0.5f; });
            break;
        case OP_SUB_INV:
            combine<true>(v, ps, n, O, knob, [](auto a, auto o, auto) { return o - a; });
            break;
        case OP_PRE_RNG:
            if (!in.parent.present())
            {
                v[0] = clamp01_nan0(knob);
                ps = 0;
            }
            else if (in.parent_pre.present())
            {
                copy_operand(v, ps, n, in.parent_pre);
                const int32_t cnt = ps ? n + 1 : 1;
                for (int32_t i = 0; i < cnt; ++i)
                    v[i] = clamp01_nan0(v[i]);
            }
            break;
        case OP_LFOSWITCH2:
            if (!O.present() || !M.present() || !in.parent.present())
                break;
            if (M.first() >= 0.5f)
            {
                for (int32_t i = 0; i <= n; ++i)
                    v[i] = clamp01_nan0(in.parent.at(i) * O.at(i));
                ps = 1;
            }
            else
                copy_operand(v, ps, n, in.parent);
            break;
        case OP_QUANT_TRIG:
            quant_trig(v, ps, n, in, st);
            break;
        case OP_LFO_BI:
            if (!per_sample_of(M) && operand_or(M, 0, 0.5f) == 0.5f)
                break;
            combine<true>(v, ps, n, O, 0.5f, M, 0.5f,
                          [](auto a, auto o, auto m) { return a + 4.0f * (m - 0.5f) * (o - 0.5f); });
            break;
        case OP_LFO_BI_PCT:
            if (!per_sample_of(M) && operand_or(M, 0, 0.5f) == 0.5f)
                break;
            combine<true>(v, ps, n, O, 0.5f, M, 0.5f,
                          [](float a, float o, float m)
                          {
                              if (m > 0.5f)
                              {
                                  const float k = 2.0f * (m - 0.5f);
                                  return (1.0f - k) * a + k * o;
                              }
                              if (m < 0.5f)
                              {
                                  const float k = 2.0f * (0.5f - m);
                                  return (1.0f - k) * a + k * (1.0f - o);
                              }
                              return a;
                          });
            break;
        case OP_VELOCITY:
            v[0] = clamp01_nan0(in.velocity);
            ps = 0;
            break;
        case OP_PLUS_MINUS_1:
            combine<true>(v, ps, n, O, knob, [](auto a, auto o, auto) { return a + 2.0f * (o - 0.5f); });
            break;
        case OP_NOTE_NO:
            if (st.kept_note < 0.0f)
                st.kept_note = in.note_value;
            if (in.note_value == st.kept_note)
            {
                v[0] = clamp01_nan0(st.kept_note);
                ps = 0;
            }
            else
            {
                fill(v, ps, n, clamp01_nan0(st.kept_note));
                st.kept_note = in.note_value;
            }
            break;
        case OP_CF_MULT:
        {
            if (!per_sample_of(M))
            {
                const float m = operand_or(M, 0, 0.5f);
                if (m == 0.0f)
                    break;
                if (m == 1.0f && ps == 0 && v[0] == 0.0f)
                {
                    v[0] = 0.0f;
                    break;
                }
                if (m == 1.0f && ps == 0 && v[0] == 1.0f)
                {
                    if (O.present())
                        copy_operand(v, ps, n, O);
                    else
                        v[0] = 0.5f;
                    break;
                }
            }
            combine<true>(v, ps, n, O, 0.5f, M, 0.5f, [](auto a, auto o, auto m) { return a * ((1.0f - m) + m * o); });
            break;
        }
        default: // "Thru", "RETIME" (acts on the time base), "CHAOS" (run by the node), "RANGE-OFS", 40..47
            break;
    }
}

void chaos(float* v, int32_t& ps, int32_t n, const ChaosInputs& in, ChaosState& cs, KALP_Random48& rng,
           bool& rng_seeded, bool runs, bool ends_only) noexcept
{
    if (in.first_segment_ends_at_zero)
    {
        v[0] = in.playing ? 1.0f : 0.5f;
        ps = 0;
        return;
    }
    int64_t s = cs.last_seed_index;
    if (in.other.present())
    {
        const float o = in.other.first();
        if (o >= 1.0f)
            s = 99;
        else if (!(o > 0.0f))
            s = 0;
        else
        {
            const float f = std::floor((o + 1.0f / 198.0f) * 99.0f);
            s = f >= 99.0f ? 99 : int64_t(f);
        }
    }
    double ppq = in.ppq_position;
    if (!std::isfinite(ppq) || std::fabs(ppq) > 1e15)
        ppq = 0.0;
    const int64_t rounded = int64_t(std::trunc(ppq + 0.5));
    const bool restart = s != cs.last_seed_index || in.phase_step != cs.last_phase_step ||
                         (in.mixer.present() && in.mixer.first() >= 0.5f) || (in.playing && cs.last_playing == 0) ||
                         (in.looping && rounded < cs.last_rounded_ppq);
    cs.last_seed_index = s;
    cs.last_phase_step = in.phase_step;
    cs.last_playing = in.playing ? 1 : 0;
    cs.last_rounded_ppq = rounded;

    if (!in.playing)
    {
        v[0] = 0.5f;
        ps = 0;
        return;
    }
    if (!rng_seeded)
    {
        rng.set_seed(rounded);
        rng_seeded = true;
    }
    if (restart)
    {
        double cd = 0.0;
        if (std::isfinite(in.bpm) && in.bpm > 0.0 && std::isfinite(in.sample_rate))
            cd = in.sample_rate * (60.0 / in.bpm) * (ppq - std::floor(ppq));
        cs.countdown = cd > 0.0 && cd < 2e9 ? int32_t(cd) : 0;
        cs.seed_base = s + rounded;
        // Nothing of the walk before carries over, so a restart at one song position always walks
        // the same way: it rests at the centre until the next beat, where it is seeded; a restart on
        // the beat is seeded at once.
        cs.seg_start = 0.0f;
        cs.current = 0.0f;
        cs.amplitude = 0.0f;
        cs.seg_counter = 0.0f;
        if (cs.countdown > 0)
            cs.seg_length = float(cs.countdown) + 1.0f;
        else
        {
            rng.set_seed(cs.seed_base);
            cs.seg_length = 0.0f;
        }
    }
    // Samples per cycle of the generator's phase; a bad step gives the shortest segments, not UB.
    double spc = 1.0;
    if (std::isfinite(in.phase_step) && in.phase_step > 0.0)
    {
        spc = std::trunc(1.0 / in.phase_step + 0.5);
        if (spc > 1e8)
            spc = 1e8;
        if (spc < 1.0)
            spc = 1.0;
    }
    // The walk's state in locals: the output stores could otherwise alias it and force every field
    // through memory on every sample. The same operations in the same order.
    float current = cs.current;
    float seg_length = cs.seg_length;
    float amplitude = cs.amplitude;
    float seg_counter = cs.seg_counter;
    float seg_start = cs.seg_start;
    int32_t countdown = cs.countdown;
    // One sample of the walk: the counter, the reseed on the beat, a new target at a segment's end.
    const auto step = [&](KALP_Random48& r) noexcept
    {
        seg_counter += 1.0f;
        if (countdown > 0)
        {
            if (--countdown == 0)
            {
                r.set_seed(cs.seed_base);
                seg_length = seg_counter;
            }
        }
        if (seg_counter >= seg_length)
        {
            int32_t x1 = 0;
            float rv = 0.0f;
            bool ok = false;
            for (int t = 0; t < 10 && !ok; ++t)
            {
                x1 = r.next_15bit();
                const int32_t x2 = r.next_15bit();
                rv = float(x2) / 16384.0f - 1.0f;
                const float target = current - 2.0f * rv;
                ok = target >= -1.0f && target <= 1.0f;
            }
            seg_length = (0.5f + 0.5f * float(x1) / 16384.0f) * float(spc) * 16.0f;
            if (ok)
            {
                amplitude = rv;
                seg_start = current - rv;
            }
            else
            {
                amplitude = 0.0f;
                seg_start = current;
            }
            seg_counter = 0.0f;
        }
        const float len = seg_length >= 1.0f ? seg_length : 1.0f;
        current = clamp_bi(seg_start + amplitude * std::cos(3.14159265f * (seg_counter / len)));
        return clamp01_nan0(current * 0.5f + 0.5f);
    };
    // Scratch for the cosines of one run: the arguments, then the cosines, then the values.
    alignas(16) float run[65];
    // Samples 0 .. n - 1 move the walk; value n, the next sub-block's first, is read ahead below
    // without moving it, so the walk's pace is one step per sample whatever the sub-blocks.
    for (int32_t i = 0; i < n;)
    {
        // A run: samples inside one segment with no countdown ending, which only count and read the
        // cosine. While the counter is a whole number well inside +-2^24 (a stored state may hold
        // anything), adding j at once gives what j single steps give, so the run is computed pass
        // by pass: the passes vectorise, and the cosines stay the library's, one call each. A few
        // samples (a host's one-frame block) cost less stepped one by one.
        int32_t k = 0;
        if (runs && n >= 7 && seg_counter > -16777216.0f && seg_counter < 16777000.0f &&
            float(int32_t(seg_counter)) == seg_counter)
        {
            const int32_t room = std::min(n - i, countdown > 0 ? countdown - 1 : n);
            // The samples j = 1, 2, ... for which counter + j stays below the length. The sums are
            // whole numbers below 2^24, exact in float, so the test holds for a first stretch of j
            // and then never again: the count is taken from the difference and then moved by the
            // test itself until it stands where stepping one by one would stop.
            if (room >= 8)
            {
                const double to_end = double(seg_length) - double(seg_counter);
                if (to_end > 1.0)
                    k = to_end > double(room) ? room : int32_t(std::ceil(to_end)) - 1;
                while (k > 0 && !(seg_counter + float(k) < seg_length))
                    --k;
                while (k < room && seg_counter + float(k + 1) < seg_length)
                    ++k;
            }
        }
        if (k > 0 && ends_only)
        {
            // The same value of each sample as the passes below give, formed for the samples read.
            const float len = seg_length >= 1.0f ? seg_length : 1.0f;
            const auto at = [&](int32_t j)
            { return clamp_bi(seg_start + amplitude * std::cos(3.14159265f * ((seg_counter + float(j + 1)) / len))); };
            for (const int32_t end : { int32_t(0), n - 1 })
                if (end >= i && end < i + k)
                    v[end] = clamp01_nan0(at(end - i) * 0.5f + 0.5f);
            current = at(k - 1);
            seg_counter += float(k);
            if (countdown > 0)
                countdown -= k;
            i += k;
            continue;
        }
        if (k > 0)
        {
            const float len = seg_length >= 1.0f ? seg_length : 1.0f;
            for (int32_t j = 0; j < k; ++j)
                run[j] = 3.14159265f * ((seg_counter + float(j + 1)) / len);
            for (int32_t j = 0; j < k; ++j)
                run[j] = std::cos(run[j]);
            const float base = seg_start;
            const float amp = amplitude;
            for (int32_t j = 0; j < k; ++j)
                run[j] = clamp_bi(base + amp * run[j]);
            float* const out = v + i;
            for (int32_t j = 0; j < k; ++j)
                out[j] = clamp01_nan0(run[j] * 0.5f + 0.5f);
            current = run[k - 1];
            seg_counter += float(k);
            if (countdown > 0)
                countdown -= k;
            i += k;
            continue;
        }
        v[i] = step(rng);
        ++i;
    }
    cs.current = current;
    cs.seg_length = seg_length;
    cs.amplitude = amplitude;
    cs.seg_counter = seg_counter;
    cs.seg_start = seg_start;
    cs.countdown = countdown;
    // The look-ahead on copies: the generator too, since a segment may end there.
    KALP_Random48 ahead = rng;
    v[n] = step(ahead);
    ps = 1;
}

} // namespace sg_ops
