// Eight-lane copies of the inverse passes for x86 processors with AVX. Each lane computes what the
// same lane of the four-lane kernels computes, operation for operation (no fused multiply-add), so the
// two give the same bits; eight lanes per step halve the instruction count of the add-bound sweeps.
#include "ffft/FFTRealSimd.h"
#include "simd8f.h"

namespace ffft::simd
{

#if FND_SIMD8F

bool has_wide() noexcept
{
    return fnd::simd8f_available();
}

namespace
{

using fnd::Simd8f;

FND_SIMD8F_INLINE Simd8f ld(const float* p) noexcept
{
    return Simd8f::loadu(p);
}

FND_SIMD8F_INLINE void put(float* p, Simd8f a) noexcept
{
    a.storeu(p);
}

// p[7], p[6] .. p[1] in lanes 1..7 and +0 in lane 0; p[0] is not read (it may lie past the array).
FND_SIMD8F_INLINE Simd8f rev_zero_first(const float* p) noexcept
{
    return reverse(Simd8f::loadu_first7(p - 7));
}

// The lanes i..i+7 of the single pass; the first step reads s[b + 2d - i] as +0 at i = 0, as the
// four-lane pass does.
template <bool First>
FND_SIMD8F_INLINE void inverse_step(float o[], const float s[], long b, long d, long i, const float ct[],
                                    const float st[]) noexcept
{
    const long h = d >> 1;
    const Simd8f c = ld(ct + i);
    const Simd8f sn = ld(st + i);
    const Simd8f a = ld(s + b + i);
    const Simd8f e = ld(s + b + d + i);
    const Simd8f ar = reverse(ld(s + b + d - i - 7));
    const Simd8f er = First ? rev_zero_first(s + b + 2 * d) : reverse(ld(s + b + 2 * d - i - 7));
    const Simd8f v = a - ar;
    const Simd8f w = e + er;
    put(o + b + i, a + ar);
    put(o + b + h + i, e - er);
    put(o + b + d + i, c * v + sn * w);
    put(o + b + d + h + i, c * w - sn * v);
}

// The pair sweep of inverse_pass_pair, eight lanes per step; lane 0 of the first step takes the
// same special values as in the four-lane kernel.
template <bool First>
FND_SIMD8F_INLINE void pair_step(float ob[], const float sb[], long d, long i, const float ct1[], const float st1[],
                                 const float ct2[], const float st2[]) noexcept
{
    const long h = d >> 1;
    const long d2 = 2 * d;
    const Simd8f ar = reverse(ld(sb + d2 - i - 7));
    const Simd8f er = First ? rev_zero_first(sb + 2 * d2) : reverse(ld(sb + 2 * d2 - i - 7));
    const Simd8f c1 = ld(ct1 + i);
    const Simd8f s1 = ld(st1 + i);
    const Simd8f a = ld(sb + i);
    const Simd8f e = ld(sb + d2 + i);
    const Simd8f v = a - ar;
    const Simd8f w = e + er;
    const Simd8f p0 = a + ar;
    Simd8f p1 = e - er;
    const Simd8f p2 = c1 * v + s1 * w;
    Simd8f p3 = c1 * w - s1 * v;
    const Simd8f ma = reverse(ld(sb + d - i - 7));
    const Simd8f mar = ld(sb + d + i);
    const Simd8f me = reverse(ld(sb + 3 * d - i - 7));
    const Simd8f mer = ld(sb + 3 * d + i);
    const Simd8f mv = ma - mar;
    const Simd8f mw = me + mer;
    Simd8f m0 = ma + mar;
    Simd8f m1 = me - mer;
    Simd8f m2 = s1 * mv + c1 * mw;
    Simd8f m3 = s1 * mw - c1 * mv;
    if constexpr (First)
    {
        const Simd8f hd = Simd8f::set1(2 * sb[d]);
        const Simd8f h3 = Simd8f::set1(2 * sb[3 * d]);
        const Simd8f zero = Simd8f::zero();
        p1 = fnd::first_lane_from(hd, p1);
        p3 = fnd::first_lane_from(h3, p3);
        m0 = fnd::first_lane_from(hd, m0);
        m1 = fnd::first_lane_from(zero, m1);
        m2 = fnd::first_lane_from(h3, m2);
        m3 = fnd::first_lane_from(zero, m3);
    }
    const Simd8f c2 = ld(ct2 + i);
    const Simd8f s2 = ld(st2 + i);
    const Simd8f v0 = p0 - m0;
    const Simd8f w0 = p1 + m1;
    put(ob + i, p0 + m0);
    put(ob + h + i, p1 - m1);
    put(ob + d + i, c2 * v0 + s2 * w0);
    put(ob + d + h + i, c2 * w0 - s2 * v0);
    const Simd8f v1 = p2 - m2;
    const Simd8f w1 = p3 + m3;
    put(ob + d2 + i, p2 + m2);
    put(ob + d2 + h + i, p3 - m3);
    put(ob + 3 * d + i, c2 * v1 + s2 * w1);
    put(ob + 3 * d + h + i, c2 * w1 - s2 * v1);
}

FND_SIMD8F_INLINE void inverse_pass_pair_wide_impl(float o[], const float s[], long n, long d, const float ct1[],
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

FND_SIMD8F_FUNC void inverse_pass_wide(float o[], const float s[], long n, long d, const float ct[],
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

FND_SIMD8F_FUNC void inverse_pass_pair_wide(float o[], const float s[], long n, long d, const float ct1[],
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
