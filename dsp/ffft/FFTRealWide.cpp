// Eight-lane copies of the inverse passes for x86 processors with AVX. Each lane computes what the
// same lane of the four-lane kernels computes, operation for operation (no fused multiply-add), so the
// two give the same bits; eight lanes per step halve the instruction count of the add-bound sweeps.
#include "ffft/FFTRealSimd.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define FFT_WIDE_ATTR __attribute__((target("avx")))
#define FFT_WIDE_INLINE __attribute__((target("avx"), always_inline)) inline
#endif

namespace ffft::simd
{

#if defined(__x86_64__) || defined(__i386__)

bool has_wide() noexcept
{
    return __builtin_cpu_supports("avx") != 0;
}

namespace
{

FFT_WIDE_INLINE __m256 ld(const float* p) noexcept
{
    return _mm256_loadu_ps(p);
}

FFT_WIDE_INLINE void put(float* p, __m256 a) noexcept
{
    _mm256_storeu_ps(p, a);
}

// Lanes in reverse order.
FFT_WIDE_INLINE __m256 rev(__m256 a) noexcept
{
    return _mm256_permute_ps(_mm256_permute2f128_ps(a, a, 1), _MM_SHUFFLE(0, 1, 2, 3));
}

// p[7], p[6] .. p[1] in lanes 1..7 and +0 in lane 0; p[0] is not read (it may lie past the array).
FFT_WIDE_INLINE __m256 rev_zero_first(const float* p) noexcept
{
    const __m256i low7 = _mm256_setr_epi32(-1, -1, -1, -1, -1, -1, -1, 0);
    return rev(_mm256_maskload_ps(p - 7, low7));
}

FFT_WIDE_INLINE __m256 add(__m256 a, __m256 b) noexcept
{
    return _mm256_add_ps(a, b);
}

FFT_WIDE_INLINE __m256 sub(__m256 a, __m256 b) noexcept
{
    return _mm256_sub_ps(a, b);
}

FFT_WIDE_INLINE __m256 mul(__m256 a, __m256 b) noexcept
{
    return _mm256_mul_ps(a, b);
}

// Lane 0 of a, lanes 1..7 of b.
FFT_WIDE_INLINE __m256 firstfrom(__m256 a, __m256 b) noexcept
{
    return _mm256_blend_ps(b, a, 1);
}

// The lanes i..i+7 of the single pass; the first step reads s[b + 2d - i] as +0 at i = 0, as the
// four-lane pass does.
template <bool First>
FFT_WIDE_INLINE void inverse_step(float o[], const float s[], long b, long d, long i, const float ct[],
                                  const float st[]) noexcept
{
    const long h = d >> 1;
    const __m256 c = ld(ct + i);
    const __m256 sn = ld(st + i);
    const __m256 a = ld(s + b + i);
    const __m256 e = ld(s + b + d + i);
    const __m256 ar = rev(ld(s + b + d - i - 7));
    const __m256 er = First ? rev_zero_first(s + b + 2 * d) : rev(ld(s + b + 2 * d - i - 7));
    const __m256 v = sub(a, ar);
    const __m256 w = add(e, er);
    put(o + b + i, add(a, ar));
    put(o + b + h + i, sub(e, er));
    put(o + b + d + i, add(mul(c, v), mul(sn, w)));
    put(o + b + d + h + i, sub(mul(c, w), mul(sn, v)));
}

// The pair sweep of inverse_pass_pair, eight lanes per step; lane 0 of the first step takes the
// same special values as in the four-lane kernel.
template <bool First>
FFT_WIDE_INLINE void pair_step(float ob[], const float sb[], long d, long i, const float ct1[], const float st1[],
                               const float ct2[], const float st2[]) noexcept
{
    const long h = d >> 1;
    const long d2 = 2 * d;
    const __m256 ar = rev(ld(sb + d2 - i - 7));
    const __m256 er = First ? rev_zero_first(sb + 2 * d2) : rev(ld(sb + 2 * d2 - i - 7));
    const __m256 c1 = ld(ct1 + i);
    const __m256 s1 = ld(st1 + i);
    const __m256 a = ld(sb + i);
    const __m256 e = ld(sb + d2 + i);
    const __m256 v = sub(a, ar);
    const __m256 w = add(e, er);
    const __m256 p0 = add(a, ar);
    __m256 p1 = sub(e, er);
    const __m256 p2 = add(mul(c1, v), mul(s1, w));
    __m256 p3 = sub(mul(c1, w), mul(s1, v));
    const __m256 ma = rev(ld(sb + d - i - 7));
    const __m256 mar = ld(sb + d + i);
    const __m256 me = rev(ld(sb + 3 * d - i - 7));
    const __m256 mer = ld(sb + 3 * d + i);
    const __m256 mv = sub(ma, mar);
    const __m256 mw = add(me, mer);
    __m256 m0 = add(ma, mar);
    __m256 m1 = sub(me, mer);
    __m256 m2 = add(mul(s1, mv), mul(c1, mw));
    __m256 m3 = sub(mul(s1, mw), mul(c1, mv));
    if constexpr (First)
    {
        const __m256 hd = _mm256_set1_ps(2 * sb[d]);
        const __m256 h3 = _mm256_set1_ps(2 * sb[3 * d]);
        const __m256 zero = _mm256_setzero_ps();
        p1 = firstfrom(hd, p1);
        p3 = firstfrom(h3, p3);
        m0 = firstfrom(hd, m0);
        m1 = firstfrom(zero, m1);
        m2 = firstfrom(h3, m2);
        m3 = firstfrom(zero, m3);
    }
    const __m256 c2 = ld(ct2 + i);
    const __m256 s2 = ld(st2 + i);
    const __m256 v0 = sub(p0, m0);
    const __m256 w0 = add(p1, m1);
    put(ob + i, add(p0, m0));
    put(ob + h + i, sub(p1, m1));
    put(ob + d + i, add(mul(c2, v0), mul(s2, w0)));
    put(ob + d + h + i, sub(mul(c2, w0), mul(s2, v0)));
    const __m256 v1 = sub(p2, m2);
    const __m256 w1 = add(p3, m3);
    put(ob + d2 + i, add(p2, m2));
    put(ob + d2 + h + i, sub(p3, m3));
    put(ob + 3 * d + i, add(mul(c2, v1), mul(s2, w1)));
    put(ob + 3 * d + h + i, sub(mul(c2, w1), mul(s2, v1)));
}

FFT_WIDE_INLINE void inverse_pass_pair_wide_impl(float o[], const float s[], long n, long d, const float ct1[],
                                                 const float st1[], const float ct2[], const float st2[]) noexcept
{
    const long h = d >> 1;
    const long d2 = 2 * d;
    for (long b = 0; b < n; b += 2 * d2)
    {
        const float* sb = s + b;
        float* ob = o + b;
        pair_step<true>(ob, sb, d, 0, ct1, st1, ct2, st2);
        for (long i = 8; i < h; i += 8)
        {
            pair_step<false>(ob, sb, d, i, ct1, st1, ct2, st2);
        }
        inverse_pair_middle(ob, sb, d, ct1, st1);
    }
}

} // namespace

FFT_WIDE_ATTR void inverse_pass_wide(float o[], const float s[], long n, long d, const float ct[],
                                     const float st[]) noexcept
{
    const long h = d >> 1;
    for (long b = 0; b < n; b += 2 * d)
    {
        inverse_step<true>(o, s, b, d, 0, ct, st);
        for (long i = 8; i < h; i += 8)
        {
            inverse_step<false>(o, s, b, d, i, ct, st);
        }
        o[b + h] = 2 * s[b + h];
        o[b + d + h] = 2 * s[b + d + h];
    }
}

FFT_WIDE_ATTR void inverse_pass_pair_wide(float o[], const float s[], long n, long d, const float ct1[],
                                          const float st1[], const float ct2[], const float st2[]) noexcept
{
    // At d = 16 each block is one step: compiled apart, with the constant offsets folded.
    if (d == 16)
    {
        inverse_pass_pair_wide_impl(o, s, n, 16, ct1, st1, ct2, st2);
    }
    else
    {
        inverse_pass_pair_wide_impl(o, s, n, d, ct1, st1, ct2, st2);
    }
}

#else

bool has_wide() noexcept
{
    return false;
}

void inverse_pass_wide(float o[], const float s[], long n, long d, const float ct[], const float st[]) noexcept
{
    inverse_pass(o, s, n, d, ct, st);
}

void inverse_pass_pair_wide(float o[], const float s[], long n, long d, const float ct1[], const float st1[],
                            const float ct2[], const float st2[]) noexcept
{
    inverse_pass_pair(o, s, n, d, ct1, st1, ct2, st2);
}

#endif

} // namespace ffft::simd
