// A 4-lane float vector: SSE2 on x86-64, NEON on arm64, plain arrays elsewhere.
//
// The DSP library's vector code is written against this type only, so the same sources run on every
// platform. It offers just what the library uses. Multiply and add stay separate operations (the
// build uses -ffp-contract=off), so vector results equal the per-sample float definitions.
#pragma once

#include <cstdint>
#include <cmath>

// FND_SIMD4F_FORCE_SCALAR selects the plain-array branch on any machine (tests build one translation
// unit that way to check it against the vector branches).
#if defined(FND_SIMD4F_FORCE_SCALAR)
#define FND_SIMD4F_SCALAR 1
#elif defined(__SSE2__) || defined(__x86_64__) || defined(_M_X64)
#include <emmintrin.h>
#define FND_SIMD4F_SSE2 1
#elif defined(__ARM_NEON) || defined(__aarch64__)
#include <arm_neon.h>
#define FND_SIMD4F_NEON 1
#else
#define FND_SIMD4F_SCALAR 1
#endif

namespace fnd
{

// Each branch lives in its own inline namespace, so a translation unit built with
// FND_SIMD4F_FORCE_SCALAR never shares an inline symbol with the vector build of the same program.
#if defined(FND_SIMD4F_SSE2)
inline namespace simd4f_sse2
{
#elif defined(FND_SIMD4F_NEON)
inline namespace simd4f_neon
{
#else
inline namespace simd4f_scalar
{
#endif

struct alignas(16) Simd4f
{
#if defined(FND_SIMD4F_SSE2)
    __m128 v;
#elif defined(FND_SIMD4F_NEON)
    float32x4_t v;
#else
    float v[4];
#endif

    // ---- construction -----------------------------------------------------------------------
    static inline Simd4f zero() noexcept;
    static inline Simd4f set1(float a) noexcept;
    // Lane 0 = a, lane 3 = d.
    static inline Simd4f set(float a, float b, float c, float d) noexcept;
    static inline Simd4f load(const float* p) noexcept;  // p 16-byte aligned
    static inline Simd4f loadu(const float* p) noexcept; // any alignment
    inline void store(float* p) const noexcept;          // p 16-byte aligned
    inline void storeu(float* p) const noexcept;

    inline float lane(int i) const noexcept
    {
        alignas(16) float t[4];
        store(t);
        return t[i & 3];
    }
    inline float sum() const noexcept
    {
        alignas(16) float t[4];
        store(t);
        return (t[0] + t[1]) + (t[2] + t[3]);
    }
};

#if defined(FND_SIMD4F_SSE2)

inline Simd4f Simd4f::zero() noexcept
{
    return { _mm_setzero_ps() };
}
inline Simd4f Simd4f::set1(float a) noexcept
{
    return { _mm_set1_ps(a) };
}
inline Simd4f Simd4f::set(float a, float b, float c, float d) noexcept
{
    return { _mm_setr_ps(a, b, c, d) };
}
inline Simd4f Simd4f::load(const float* p) noexcept
{
    return { _mm_load_ps(p) };
}
inline Simd4f Simd4f::loadu(const float* p) noexcept
{
    return { _mm_loadu_ps(p) };
}
inline void Simd4f::store(float* p) const noexcept
{
    _mm_store_ps(p, v);
}
inline void Simd4f::storeu(float* p) const noexcept
{
    _mm_storeu_ps(p, v);
}

inline Simd4f operator+(Simd4f a, Simd4f b) noexcept
{
    return { _mm_add_ps(a.v, b.v) };
}
inline Simd4f operator-(Simd4f a, Simd4f b) noexcept
{
    return { _mm_sub_ps(a.v, b.v) };
}
inline Simd4f operator*(Simd4f a, Simd4f b) noexcept
{
    return { _mm_mul_ps(a.v, b.v) };
}
inline Simd4f operator/(Simd4f a, Simd4f b) noexcept
{
    return { _mm_div_ps(a.v, b.v) };
}
inline Simd4f operator-(Simd4f a) noexcept
{
    return { _mm_xor_ps(a.v, _mm_set1_ps(-0.0f)) };
}
inline Simd4f min(Simd4f a, Simd4f b) noexcept
{
    return { _mm_min_ps(a.v, b.v) };
}
inline Simd4f max(Simd4f a, Simd4f b) noexcept
{
    return { _mm_max_ps(a.v, b.v) };
}
inline Simd4f abs(Simd4f a) noexcept
{
    return { _mm_andnot_ps(_mm_set1_ps(-0.0f), a.v) };
}
inline Simd4f sqrt(Simd4f a) noexcept
{
    return { _mm_sqrt_ps(a.v) };
}
// Estimates (about 12 bits); callers refine them with Newton steps where they need precision.
inline Simd4f rcp_approx(Simd4f a) noexcept
{
    return { _mm_rcp_ps(a.v) };
}
inline Simd4f rsqrt_approx(Simd4f a) noexcept
{
    return { _mm_rsqrt_ps(a.v) };
}
// Comparisons give all-ones lanes where true.
inline Simd4f cmp_lt(Simd4f a, Simd4f b) noexcept
{
    return { _mm_cmplt_ps(a.v, b.v) };
}
inline Simd4f cmp_le(Simd4f a, Simd4f b) noexcept
{
    return { _mm_cmple_ps(a.v, b.v) };
}
inline Simd4f cmp_gt(Simd4f a, Simd4f b) noexcept
{
    return { _mm_cmpgt_ps(a.v, b.v) };
}
inline Simd4f cmp_ge(Simd4f a, Simd4f b) noexcept
{
    return { _mm_cmpge_ps(a.v, b.v) };
}
inline Simd4f cmp_eq(Simd4f a, Simd4f b) noexcept
{
    return { _mm_cmpeq_ps(a.v, b.v) };
}
inline Simd4f bit_and(Simd4f a, Simd4f b) noexcept
{
    return { _mm_and_ps(a.v, b.v) };
}
inline Simd4f bit_or(Simd4f a, Simd4f b) noexcept
{
    return { _mm_or_ps(a.v, b.v) };
}
inline Simd4f bit_xor(Simd4f a, Simd4f b) noexcept
{
    return { _mm_xor_ps(a.v, b.v) };
}
// mask ? a : b, lane by lane (mask lanes all-ones or all-zeros).
inline Simd4f select(Simd4f mask, Simd4f a, Simd4f b) noexcept
{
    return { _mm_or_ps(_mm_and_ps(mask.v, a.v), _mm_andnot_ps(mask.v, b.v)) };
}
// Sign bit of lane i in bit i: a comparison's result as four flags.
inline int sign_mask(Simd4f a) noexcept
{
    return _mm_movemask_ps(a.v);
}
// Lanes reversed: {d, c, b, a}.
inline Simd4f reverse(Simd4f a) noexcept
{
    return { _mm_shuffle_ps(a.v, a.v, _MM_SHUFFLE(0, 1, 2, 3)) };
}
// Lane i broadcast to all four.
template <int I>
inline Simd4f broadcast(Simd4f a) noexcept
{
    return { _mm_shuffle_ps(a.v, a.v, _MM_SHUFFLE(I, I, I, I)) };
}
// {a1, a2, a3, b0}: the window one lane further along the concatenation a:b.
inline Simd4f shift_in_1(Simd4f a, Simd4f b) noexcept
{
    const __m128 t = _mm_shuffle_ps(a.v, b.v, _MM_SHUFFLE(0, 0, 3, 3)); // {a3, a3, b0, b0}
    return { _mm_shuffle_ps(a.v, t, _MM_SHUFFLE(2, 0, 2, 1)) };
}
// {a0, b0, a1, b1} and {a2, b2, a3, b3}: two planar vectors as interleaved pairs.
inline Simd4f interleave_lo(Simd4f a, Simd4f b) noexcept
{
    return { _mm_unpacklo_ps(a.v, b.v) };
}
inline Simd4f interleave_hi(Simd4f a, Simd4f b) noexcept
{
    return { _mm_unpackhi_ps(a.v, b.v) };
}
// {a0, a2, b0, b2} and {a1, a3, b1, b3}: the even and odd values of the pairs held in a:b.
inline Simd4f deinterleave_even(Simd4f a, Simd4f b) noexcept
{
    return { _mm_shuffle_ps(a.v, b.v, _MM_SHUFFLE(2, 0, 2, 0)) };
}
inline Simd4f deinterleave_odd(Simd4f a, Simd4f b) noexcept
{
    return { _mm_shuffle_ps(a.v, b.v, _MM_SHUFFLE(3, 1, 3, 1)) };
}
// {b0, a0, a1, a2}: lanes moved up by one, b's lane 0 entering at lane 0.
inline Simd4f shift_up_in(Simd4f a, Simd4f b) noexcept
{
    const __m128 t = _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(a.v), 4)); // {0, a0, a1, a2}
    return { _mm_move_ss(t, b.v) };
}

#elif defined(FND_SIMD4F_NEON)

inline Simd4f Simd4f::zero() noexcept
{
    return { vdupq_n_f32(0.0f) };
}
inline Simd4f Simd4f::set1(float a) noexcept
{
    return { vdupq_n_f32(a) };
}
inline Simd4f Simd4f::set(float a, float b, float c, float d) noexcept
{
    alignas(16) const float t[4] = { a, b, c, d };
    return { vld1q_f32(t) };
}
inline Simd4f Simd4f::load(const float* p) noexcept
{
    return { vld1q_f32(p) };
}
inline Simd4f Simd4f::loadu(const float* p) noexcept
{
    return { vld1q_f32(p) };
}
inline void Simd4f::store(float* p) const noexcept
{
    vst1q_f32(p, v);
}
inline void Simd4f::storeu(float* p) const noexcept
{
    vst1q_f32(p, v);
}

inline Simd4f operator+(Simd4f a, Simd4f b) noexcept
{
    return { vaddq_f32(a.v, b.v) };
}
inline Simd4f operator-(Simd4f a, Simd4f b) noexcept
{
    return { vsubq_f32(a.v, b.v) };
}
inline Simd4f operator*(Simd4f a, Simd4f b) noexcept
{
    return { vmulq_f32(a.v, b.v) };
}
inline Simd4f operator/(Simd4f a, Simd4f b) noexcept
{
    return { vdivq_f32(a.v, b.v) };
}
inline Simd4f operator-(Simd4f a) noexcept
{
    return { vnegq_f32(a.v) };
}
inline Simd4f min(Simd4f a, Simd4f b) noexcept
{
    return { vminq_f32(a.v, b.v) };
}
inline Simd4f max(Simd4f a, Simd4f b) noexcept
{
    return { vmaxq_f32(a.v, b.v) };
}
inline Simd4f abs(Simd4f a) noexcept
{
    return { vabsq_f32(a.v) };
}
inline Simd4f sqrt(Simd4f a) noexcept
{
    return { vsqrtq_f32(a.v) };
}
inline Simd4f rcp_approx(Simd4f a) noexcept
{
    return { vrecpeq_f32(a.v) };
}
inline Simd4f rsqrt_approx(Simd4f a) noexcept
{
    return { vrsqrteq_f32(a.v) };
}
inline Simd4f cmp_lt(Simd4f a, Simd4f b) noexcept
{
    return { vreinterpretq_f32_u32(vcltq_f32(a.v, b.v)) };
}
inline Simd4f cmp_le(Simd4f a, Simd4f b) noexcept
{
    return { vreinterpretq_f32_u32(vcleq_f32(a.v, b.v)) };
}
inline Simd4f cmp_gt(Simd4f a, Simd4f b) noexcept
{
    return { vreinterpretq_f32_u32(vcgtq_f32(a.v, b.v)) };
}
inline Simd4f cmp_ge(Simd4f a, Simd4f b) noexcept
{
    return { vreinterpretq_f32_u32(vcgeq_f32(a.v, b.v)) };
}
inline Simd4f cmp_eq(Simd4f a, Simd4f b) noexcept
{
    return { vreinterpretq_f32_u32(vceqq_f32(a.v, b.v)) };
}
inline Simd4f bit_and(Simd4f a, Simd4f b) noexcept
{
    return { vreinterpretq_f32_u32(vandq_u32(vreinterpretq_u32_f32(a.v), vreinterpretq_u32_f32(b.v))) };
}
inline Simd4f bit_or(Simd4f a, Simd4f b) noexcept
{
    return { vreinterpretq_f32_u32(vorrq_u32(vreinterpretq_u32_f32(a.v), vreinterpretq_u32_f32(b.v))) };
}
inline Simd4f bit_xor(Simd4f a, Simd4f b) noexcept
{
    return { vreinterpretq_f32_u32(veorq_u32(vreinterpretq_u32_f32(a.v), vreinterpretq_u32_f32(b.v))) };
}
inline Simd4f select(Simd4f mask, Simd4f a, Simd4f b) noexcept
{
    return { vbslq_f32(vreinterpretq_u32_f32(mask.v), a.v, b.v) };
}
inline int sign_mask(Simd4f a) noexcept
{
    alignas(16) static constexpr int32_t shift[4] = { 0, 1, 2, 3 };
    const uint32x4_t bits = vshrq_n_u32(vreinterpretq_u32_f32(a.v), 31);
    return int(vaddvq_u32(vshlq_u32(bits, vld1q_s32(shift))));
}
inline Simd4f reverse(Simd4f a) noexcept
{
    const float32x4_t r = vrev64q_f32(a.v);
    return { vcombine_f32(vget_high_f32(r), vget_low_f32(r)) };
}
template <int I>
inline Simd4f broadcast(Simd4f a) noexcept
{
    return { vdupq_laneq_f32(a.v, I) };
}
inline Simd4f shift_in_1(Simd4f a, Simd4f b) noexcept
{
    return { vextq_f32(a.v, b.v, 1) };
}
inline Simd4f interleave_lo(Simd4f a, Simd4f b) noexcept
{
    return { vzip1q_f32(a.v, b.v) };
}
inline Simd4f interleave_hi(Simd4f a, Simd4f b) noexcept
{
    return { vzip2q_f32(a.v, b.v) };
}
inline Simd4f deinterleave_even(Simd4f a, Simd4f b) noexcept
{
    return { vuzp1q_f32(a.v, b.v) };
}
inline Simd4f deinterleave_odd(Simd4f a, Simd4f b) noexcept
{
    return { vuzp2q_f32(a.v, b.v) };
}
inline Simd4f shift_up_in(Simd4f a, Simd4f b) noexcept
{
    return { vextq_f32(vdupq_laneq_f32(b.v, 0), a.v, 3) };
}

#else // scalar

inline Simd4f Simd4f::zero() noexcept
{
    return { { 0, 0, 0, 0 } };
}
inline Simd4f Simd4f::set1(float a) noexcept
{
    return { { a, a, a, a } };
}
inline Simd4f Simd4f::set(float a, float b, float c, float d) noexcept
{
    return { { a, b, c, d } };
}
inline Simd4f Simd4f::load(const float* p) noexcept
{
    return { { p[0], p[1], p[2], p[3] } };
}
inline Simd4f Simd4f::loadu(const float* p) noexcept
{
    return load(p);
}
inline void Simd4f::store(float* p) const noexcept
{
    for (int i = 0; i < 4; ++i)
        p[i] = v[i];
}
inline void Simd4f::storeu(float* p) const noexcept
{
    store(p);
}

#define FND_SIMD4F_MAP2(name, expr)                 \
    inline Simd4f name(Simd4f a, Simd4f b) noexcept \
    {                                               \
        Simd4f r;                                   \
        for (int i = 0; i < 4; ++i)                 \
        {                                           \
            const float x = a.v[i], y = b.v[i];     \
            r.v[i] = (expr);                        \
        }                                           \
        return r;                                   \
    }
FND_SIMD4F_MAP2(operator+, x + y)
FND_SIMD4F_MAP2(operator-, x - y)
FND_SIMD4F_MAP2(operator*, x* y)
FND_SIMD4F_MAP2(operator/, x / y)
// Same lane choice as SSE's minps/maxps: the second operand unless the first compares strictly.
FND_SIMD4F_MAP2(min, x < y ? x : y)
FND_SIMD4F_MAP2(max, x > y ? x : y)
#undef FND_SIMD4F_MAP2
inline Simd4f operator-(Simd4f a) noexcept
{
    Simd4f r;
    for (int i = 0; i < 4; ++i)
        r.v[i] = -a.v[i];
    return r;
}
inline Simd4f abs(Simd4f a) noexcept
{
    Simd4f r;
    for (int i = 0; i < 4; ++i)
        r.v[i] = std::fabs(a.v[i]);
    return r;
}
inline Simd4f sqrt(Simd4f a) noexcept
{
    Simd4f r;
    for (int i = 0; i < 4; ++i)
        r.v[i] = std::sqrt(a.v[i]);
    return r;
}
inline Simd4f rcp_approx(Simd4f a) noexcept
{
    return Simd4f::set1(1.0f) / a;
}
inline Simd4f rsqrt_approx(Simd4f a) noexcept
{
    return Simd4f::set1(1.0f) / sqrt(a);
}
inline Simd4f mask_from_bool(bool c0, bool c1, bool c2, bool c3) noexcept
{
    Simd4f r;
    const bool c[4] = { c0, c1, c2, c3 };
    for (int i = 0; i < 4; ++i)
    {
        const uint32_t m = c[i] ? 0xFFFFFFFFu : 0u;
        __builtin_memcpy(&r.v[i], &m, 4);
    }
    return r;
}
inline Simd4f cmp_lt(Simd4f a, Simd4f b) noexcept
{
    return mask_from_bool(a.v[0] < b.v[0], a.v[1] < b.v[1], a.v[2] < b.v[2], a.v[3] < b.v[3]);
}
inline Simd4f cmp_le(Simd4f a, Simd4f b) noexcept
{
    return mask_from_bool(a.v[0] <= b.v[0], a.v[1] <= b.v[1], a.v[2] <= b.v[2], a.v[3] <= b.v[3]);
}
inline Simd4f cmp_gt(Simd4f a, Simd4f b) noexcept
{
    return cmp_lt(b, a);
}
inline Simd4f cmp_ge(Simd4f a, Simd4f b) noexcept
{
    return cmp_le(b, a);
}
inline Simd4f cmp_eq(Simd4f a, Simd4f b) noexcept
{
    return mask_from_bool(a.v[0] == b.v[0], a.v[1] == b.v[1], a.v[2] == b.v[2], a.v[3] == b.v[3]);
}
#define FND_SIMD4F_BITS(name, op)                   \
    inline Simd4f name(Simd4f a, Simd4f b) noexcept \
    {                                               \
        Simd4f r;                                   \
        for (int i = 0; i < 4; ++i)                 \
        {                                           \
            uint32_t x, y;                          \
            __builtin_memcpy(&x, &a.v[i], 4);       \
            __builtin_memcpy(&y, &b.v[i], 4);       \
            const uint32_t z = x op y;              \
            __builtin_memcpy(&r.v[i], &z, 4);       \
        }                                           \
        return r;                                   \
    }
FND_SIMD4F_BITS(bit_and, &)
FND_SIMD4F_BITS(bit_or, |)
FND_SIMD4F_BITS(bit_xor, ^)
#undef FND_SIMD4F_BITS
inline Simd4f select(Simd4f mask, Simd4f a, Simd4f b) noexcept
{
    Simd4f r;
    for (int i = 0; i < 4; ++i)
    {
        uint32_t m;
        __builtin_memcpy(&m, &mask.v[i], 4);
        r.v[i] = m ? a.v[i] : b.v[i];
    }
    return r;
}
inline int sign_mask(Simd4f a) noexcept
{
    int m = 0;
    for (int i = 0; i < 4; ++i)
    {
        uint32_t x;
        __builtin_memcpy(&x, &a.v[i], 4);
        m |= int(x >> 31) << i;
    }
    return m;
}
inline Simd4f reverse(Simd4f a) noexcept
{
    return { { a.v[3], a.v[2], a.v[1], a.v[0] } };
}
template <int I>
inline Simd4f broadcast(Simd4f a) noexcept
{
    return Simd4f::set1(a.v[I]);
}
inline Simd4f shift_in_1(Simd4f a, Simd4f b) noexcept
{
    return { { a.v[1], a.v[2], a.v[3], b.v[0] } };
}
inline Simd4f interleave_lo(Simd4f a, Simd4f b) noexcept
{
    return { { a.v[0], b.v[0], a.v[1], b.v[1] } };
}
inline Simd4f interleave_hi(Simd4f a, Simd4f b) noexcept
{
    return { { a.v[2], b.v[2], a.v[3], b.v[3] } };
}
inline Simd4f deinterleave_even(Simd4f a, Simd4f b) noexcept
{
    return { { a.v[0], a.v[2], b.v[0], b.v[2] } };
}
inline Simd4f deinterleave_odd(Simd4f a, Simd4f b) noexcept
{
    return { { a.v[1], a.v[3], b.v[1], b.v[3] } };
}
inline Simd4f shift_up_in(Simd4f a, Simd4f b) noexcept
{
    return { { b.v[0], a.v[0], a.v[1], a.v[2] } };
}

#endif

inline Simd4f& operator+=(Simd4f& a, Simd4f b) noexcept
{
    return a = a + b;
}
inline Simd4f& operator-=(Simd4f& a, Simd4f b) noexcept
{
    return a = a - b;
}
inline Simd4f& operator*=(Simd4f& a, Simd4f b) noexcept
{
    return a = a * b;
}

// a < b ? a : b and a > b ? a : b lane by lane: the second value whenever the test fails, a NaN
// included, as the scalar expressions choose.
inline Simd4f pick_lt(Simd4f a, Simd4f b) noexcept
{
#if defined(FND_SIMD4F_SSE2)
    return min(a, b); // minps makes exactly this choice
#else
    return select(cmp_lt(a, b), a, b);
#endif
}
inline Simd4f pick_gt(Simd4f a, Simd4f b) noexcept
{
#if defined(FND_SIMD4F_SSE2)
    return max(a, b);
#else
    return select(cmp_gt(a, b), a, b);
#endif
}

// Lanes truncated toward zero into p[0..3] (values inside the int32 range).
inline void store_trunc_i32(Simd4f a, std::int32_t* p) noexcept
{
#if defined(FND_SIMD4F_SSE2)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_cvttps_epi32(a.v));
#elif defined(FND_SIMD4F_NEON)
    vst1q_s32(p, vcvtq_s32_f32(a.v));
#else
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::int32_t>(a.v[i]);
#endif
}

} // inline namespace
} // namespace fnd
