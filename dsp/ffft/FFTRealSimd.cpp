#include "ffft/FFTRealSimd.h"

namespace ffft::simd
{

using fnd::Simd4f;

namespace
{

// Passes 1 to 3 of the four groups of sixteen read at kk..kk+3: o[i] holds index i of each group,
// one group per lane.
struct FirstPasses
{
    Simd4f r, c1, s1, c2, s2, c3, s3;

    explicit FirstPasses(const float cos3[4]) noexcept
        : r(Simd4f::set1(0.70710677f))
        , c1(Simd4f::set1(cos3[1]))
        , s1(Simd4f::set1(cos3[3]))
        , c2(Simd4f::set1(cos3[2]))
        , s2(Simd4f::set1(cos3[2]))
        , c3(Simd4f::set1(cos3[3]))
        , s3(Simd4f::set1(cos3[1]))
    {
    }

    void run(Simd4f o[16], const float x[], long kk, long q16) const noexcept
    {
        static constexpr int rj[4] = { 0, 2, 1, 3 };
        Simd4f u[16];
        for (int half = 0; half < 2; ++half)
        {
            Simd4f t[8];
            for (int jj = 0; jj < 2; ++jj)
            {
                const int j = 2 * half + jj;
                const float* base = x + kk + rj[j] * q16;
                const Simd4f a = Simd4f::loadu(base);
                const Simd4f b = Simd4f::loadu(base + 8 * q16);
                const Simd4f c = Simd4f::loadu(base + 4 * q16);
                const Simd4f d = Simd4f::loadu(base + 12 * q16);
                t[4 * jj] = (a + b) + (c + d);
                t[4 * jj + 1] = a - b;
                t[4 * jj + 2] = (a + b) - (c + d);
                t[4 * jj + 3] = c - d;
            }
            Simd4f* h = u + 8 * half;
            h[0] = t[0] + t[4];
            h[4] = t[0] - t[4];
            h[2] = t[2];
            h[6] = t[6];
            Simd4f v = r * (t[5] - t[7]);
            h[1] = t[1] + v;
            h[3] = t[1] - v;
            v = r * (t[5] + t[7]);
            h[5] = t[3] + v;
            h[7] = v - t[3];
        }
        o[0] = u[0] + u[8];
        o[8] = u[0] - u[8];
        o[4] = u[4];
        o[12] = u[12];
        const Simd4f cs[3][2] = { { c1, s1 }, { c2, s2 }, { c3, s3 } };
        for (int i = 1; i < 4; ++i)
        {
            const Simd4f c = cs[i - 1][0];
            const Simd4f sn = cs[i - 1][1];
            const Simd4f v = c * u[8 + i] - sn * u[12 + i];
            o[i] = u[i] + v;
            o[8 - i] = u[i] - v;
            const Simd4f w = c * u[12 + i] + sn * u[8 + i];
            o[8 + i] = u[4 + i] + w;
            o[16 - i] = w - u[4 + i];
        }
    }
};

// Lane j of the vectors o[0..cnt-1] into dst_j, cnt a multiple of four.
inline void store_columns(Simd4f o[], int cnt, float* const dst[4]) noexcept
{
    for (int q = 0; q < cnt; q += 4)
    {
        transpose(o[q], o[q + 1], o[q + 2], o[q + 3]);
        for (int j = 0; j < 4; ++j)
        {
            o[q + j].storeu(dst[j] + q);
        }
    }
}

} // namespace

void first_three_passes(float out[], const float x[], long n, const int grp[], const float cos3[4]) noexcept
{
    const long q16 = n >> 4;
    const FirstPasses first(cos3);
    for (long kk = 0; kk < q16; kk += 4)
    {
        Simd4f o[16];
        first.run(o, x, kk, q16);
        float* const dst[4] = { out + 16 * long(grp[kk]), out + 16 * long(grp[kk + 1]), out + 16 * long(grp[kk + 2]),
                                out + 16 * long(grp[kk + 3]) };
        store_columns(o, 16, dst);
    }
}

// The groups read at kk (kk below n/32) are even; their odd neighbours, which the fourth pass joins
// them with, are read at kk + n/32. The fourth pass then runs lane by lane on whole blocks of 32.
void first_four_passes(float out[], const float x[], long n, const int grp[], const float cos3[4], const float ct[],
                       const float st[]) noexcept
{
    const long q16 = n >> 4;
    const long q32 = n >> 5;
    const FirstPasses first(cos3);
    for (long kk = 0; kk < q32; kk += 4)
    {
        Simd4f a[16], b[16], o[32];
        first.run(a, x, kk, q16);
        first.run(b, x, kk + q32, q16);
        o[0] = a[0] + b[0];
        o[16] = a[0] - b[0];
        o[8] = a[8];
        o[24] = b[8];
        for (int i = 1; i < 8; ++i)
        {
            const Simd4f c = Simd4f::set1(ct[i]);
            const Simd4f sn = Simd4f::set1(st[i]);
            const Simd4f v = c * b[i] - sn * b[8 + i];
            const Simd4f w = c * b[8 + i] + sn * b[i];
            o[i] = a[i] + v;
            o[16 - i] = a[i] - v;
            o[16 + i] = a[8 + i] + w;
            o[32 - i] = w - a[8 + i];
        }
        float* const dst[4] = { out + 16 * long(grp[kk]), out + 16 * long(grp[kk + 1]), out + 16 * long(grp[kk + 2]),
                                out + 16 * long(grp[kk + 3]) };
        store_columns(o, 32, dst);
    }
}

void forward_pass(float o[], const float s[], long n, long d, const float ct[], const float st[]) noexcept
{
    const long h = d >> 1;
    const Simd4f lane0 = fnd::cmp_eq(Simd4f::set(0.f, 1.f, 1.f, 1.f), Simd4f::zero());
    for (long b = 0; b < n; b += 2 * d)
    {
        auto butterflies = [&](long i, Simd4f& m, Simd4f& y, Simd4f& z)
        {
            const Simd4f c = Simd4f::loadu(ct + i);
            const Simd4f sn = Simd4f::loadu(st + i);
            const Simd4f xa = Simd4f::loadu(s + b + d + i);
            const Simd4f xb = Simd4f::loadu(s + b + d + h + i);
            const Simd4f v = c * xa - sn * xb;
            const Simd4f w = c * xb + sn * xa;
            const Simd4f p0 = Simd4f::loadu(s + b + i);
            const Simd4f p1 = Simd4f::loadu(s + b + h + i);
            m = p0 - v;
            (p0 + v).storeu(o + b + i);
            fnd::reverse(m).storeu(o + b + d - i - 3);
            y = p1 + w;
            z = fnd::reverse(w - p1);
        };
        // Lane 0 of the first step (i = 0) gives the outer sums s[b] +/- s[b + d]; the mirrored
        // halves are written reversed.
        Simd4f m, y, z;
        butterflies(0, m, y, z);
        fnd::select(lane0, m, y).storeu(o + b + d);
        // Lane 0 lands on the next step's first index, which that step overwrites.
        fnd::shift_up_in(z, z).storeu(o + b + 2 * d - 4);
        for (long i = 4; i < h; i += 4)
        {
            butterflies(i, m, y, z);
            y.storeu(o + b + d + i);
            z.storeu(o + b + 2 * d - i - 3);
        }
        o[b + h] = s[b + h];
        o[b + d + h] = s[b + d + h];
    }
}

// The first pass's four outputs at index i of both half-blocks (i, d - i, d + i, 2d - i) are the
// inputs of the second pass's indices i and d - i; the twiddles of d - i are those of i swapped
// (cos((d - i) pi / 2d) = sin(i pi / 2d)). Indices 0, d/2 and d of the second pass are done apart.
void forward_pass_pair(float o[], const float s[], long n, long d, const float ct1[], const float st1[],
                       const float ct2[], const float st2[]) noexcept
{
    const long h = d >> 1;
    const long d2 = 2 * d;
    for (long b = 0; b < n; b += 2 * d2)
    {
        const float* s0 = s + b;
        const float* s1 = s + b + d2;
        float* ob = o + b;
        for (long i = 0; i < h; i += 4)
        {
            const Simd4f c = Simd4f::loadu(ct1 + i);
            const Simd4f sn = Simd4f::loadu(st1 + i);
            const Simd4f a0 = Simd4f::loadu(s0 + i);
            const Simd4f e0 = Simd4f::loadu(s0 + h + i);
            const Simd4f xa0 = Simd4f::loadu(s0 + d + i);
            const Simd4f xb0 = Simd4f::loadu(s0 + d + h + i);
            const Simd4f a1 = Simd4f::loadu(s1 + i);
            const Simd4f e1 = Simd4f::loadu(s1 + h + i);
            const Simd4f xa1 = Simd4f::loadu(s1 + d + i);
            const Simd4f xb1 = Simd4f::loadu(s1 + d + h + i);
            const Simd4f v0 = c * xa0 - sn * xb0;
            const Simd4f w0 = c * xb0 + sn * xa0;
            const Simd4f v1 = c * xa1 - sn * xb1;
            const Simd4f w1 = c * xb1 + sn * xa1;
            // First pass, lane k holding index i + k: values at i, d - i, d + i and 2d - i.
            const Simd4f p0 = a0 + v0, m0 = a0 - v0, q0 = e0 + w0, r0 = w0 - e0;
            const Simd4f p1 = a1 + v1, m1 = a1 - v1, q1 = e1 + w1, r1 = w1 - e1;

            const Simd4f cc = Simd4f::loadu(ct2 + i);
            const Simd4f ss = Simd4f::loadu(st2 + i);
            // Second pass, index i.
            const Simd4f v = cc * p1 - ss * q1;
            const Simd4f w = cc * q1 + ss * p1;
            (p0 + v).storeu(ob + i);
            fnd::reverse(p0 - v).storeu(ob + d2 - i - 3);
            (q0 + w).storeu(ob + d2 + i);
            const Simd4f z = fnd::reverse(w - q0);
            // Index d - i.
            const Simd4f vm = ss * m1 - cc * r1;
            const Simd4f wm = ss * r1 + cc * m1;
            fnd::reverse(m0 + vm).storeu(ob + d - i - 3);
            (m0 - vm).storeu(ob + d + i);
            fnd::reverse(r0 + wm).storeu(ob + 3 * d - i - 3);
            (wm - r0).storeu(ob + 3 * d + i);
            if (i == 0)
            {
                // Lane 0 would land past the block: shifted down, onto a place the next step rewrites.
                fnd::shift_up_in(z, z).storeu(ob + 2 * d2 - 4);
            }
            else
            {
                z.storeu(ob + 2 * d2 - i - 3);
            }
        }
        const float t00 = s0[0] + s0[d];
        const float t10 = s1[0] + s1[d];
        ob[0] = t00 + t10;
        ob[d2] = t00 - t10;
        ob[d] = s0[0] - s0[d];
        ob[3 * d] = s1[0] - s1[d];
        const float cc = ct2[h];
        const float ss = st2[h];
        const float v = cc * s1[h] - ss * s1[d + h];
        const float w = cc * s1[d + h] + ss * s1[h];
        ob[h] = s0[h] + v;
        ob[d + h] = s0[h] - v;
        ob[d2 + h] = s0[d + h] + w;
        ob[3 * d + h] = w - s0[d + h];
    }
}

void inverse_pass(float o[], const float s[], long n, long d, const float ct[], const float st[]) noexcept
{
    const long h = d >> 1;
    for (long b = 0; b < n; b += 2 * d)
    {
        for (long i = 0; i < h; i += 4)
        {
            const Simd4f c = Simd4f::loadu(ct + i);
            const Simd4f sn = Simd4f::loadu(st + i);
            const Simd4f a = Simd4f::loadu(s + b + i);
            const Simd4f e = Simd4f::loadu(s + b + d + i);
            // s[b + d - i] and s[b + 2d - i], lanes i..i+3; the first step never reads past the group.
            Simd4f ar, er;
            if (i == 0)
            {
                ar = fnd::shift_up_in(fnd::reverse(Simd4f::loadu(s + b + d - 4)), Simd4f::loadu(s + b + d));
                er = fnd::shift_up_in(fnd::reverse(Simd4f::loadu(s + b + 2 * d - 4)), Simd4f::zero());
            }
            else
            {
                ar = fnd::reverse(Simd4f::loadu(s + b + d - i - 3));
                er = fnd::reverse(Simd4f::loadu(s + b + 2 * d - i - 3));
            }
            const Simd4f v = a - ar;
            const Simd4f w = e + er;
            (a + ar).storeu(o + b + i);
            (e - er).storeu(o + b + h + i);
            (c * v + sn * w).storeu(o + b + d + i);
            (c * w - sn * v).storeu(o + b + d + h + i);
        }
        // Index h of each half, which the lanes above filled with placeholders.
        o[b + h] = 2 * s[b + h];
        o[b + d + h] = 2 * s[b + d + h];
    }
}

namespace
{

// The first pass (half-groups 2d) at the indices i and d - i of a block of 4d gives exactly the
// eight values the second pass (half-groups d) reads at its index i in both halves of the block:
// the lanes at i run forward, those at d - i backwards (loads reversed), so the second pass needs no
// shuffle. The twiddles of d - i are those of i swapped (ct1[d - i] = st1[i], st1[d - i] = ct1[i]).
// Index d/2 of the first pass only feeds the second pass's places d/2, done apart with index 0's.
[[gnu::always_inline]] inline void inverse_pass_pair_impl(float o[], const float s[], long n, long d, const float ct1[],
                                                          const float st1[], const float ct2[],
                                                          const float st2[]) noexcept
{
    const long h = d >> 1;
    const long d2 = 2 * d;
    const Simd4f lane0 = fnd::cmp_eq(Simd4f::set(0.f, 1.f, 1.f, 1.f), Simd4f::zero());
    for (long b = 0; b < n; b += 2 * d2)
    {
        const float* sb = s + b;
        float* ob = o + b;
        for (long i = 0; i < h; i += 4)
        {
            // First pass, lanes i..i+3: a = s[i], ar = s[2d - i], e = s[2d + i], er = s[4d - i].
            Simd4f ar, er;
            if (i == 0)
            {
                ar = fnd::shift_up_in(fnd::reverse(Simd4f::loadu(sb + d2 - 4)), Simd4f::loadu(sb + d2));
                er = fnd::shift_up_in(fnd::reverse(Simd4f::loadu(sb + 2 * d2 - 4)), Simd4f::zero());
            }
            else
            {
                ar = fnd::reverse(Simd4f::loadu(sb + d2 - i - 3));
                er = fnd::reverse(Simd4f::loadu(sb + 2 * d2 - i - 3));
            }
            const Simd4f c1 = Simd4f::loadu(ct1 + i);
            const Simd4f s1 = Simd4f::loadu(st1 + i);
            const Simd4f a = Simd4f::loadu(sb + i);
            const Simd4f e = Simd4f::loadu(sb + d2 + i);
            const Simd4f v = a - ar;
            const Simd4f w = e + er;
            const Simd4f p0 = a + ar;          // at i
            Simd4f p1 = e - er;                // at d + i
            const Simd4f p2 = c1 * v + s1 * w; // at 2d + i
            Simd4f p3 = c1 * w - s1 * v;       // at 3d + i
            // Lanes d - i .. d - i - 3: a = s[d - i], ar = s[d + i], e = s[3d - i], er = s[3d + i].
            const Simd4f ma = fnd::reverse(Simd4f::loadu(sb + d - i - 3));
            const Simd4f mar = Simd4f::loadu(sb + d + i);
            const Simd4f me = fnd::reverse(Simd4f::loadu(sb + 3 * d - i - 3));
            const Simd4f mer = Simd4f::loadu(sb + 3 * d + i);
            const Simd4f mv = ma - mar;
            const Simd4f mw = me + mer;
            Simd4f m0 = ma + mar;          // at d - i
            Simd4f m1 = me - mer;          // at 2d - i
            Simd4f m2 = s1 * mv + c1 * mw; // at 3d - i
            Simd4f m3 = s1 * mw - c1 * mv; // at 4d - i
            if (i == 0)
            {
                // The first pass's places d and 3d double their input; the second pass reads zero
                // in place of the next block's first value.
                const Simd4f hd = Simd4f::set1(2 * sb[d]);
                const Simd4f h3 = Simd4f::set1(2 * sb[3 * d]);
                p1 = fnd::select(lane0, hd, p1);
                p3 = fnd::select(lane0, h3, p3);
                m0 = fnd::select(lane0, hd, m0);
                m1 = fnd::select(lane0, Simd4f::zero(), m1);
                m2 = fnd::select(lane0, h3, m2);
                m3 = fnd::select(lane0, Simd4f::zero(), m3);
            }
            // Second pass, index i of the halves at 0 and 2d.
            const Simd4f c2 = Simd4f::loadu(ct2 + i);
            const Simd4f s2 = Simd4f::loadu(st2 + i);
            const Simd4f v0 = p0 - m0;
            const Simd4f w0 = p1 + m1;
            (p0 + m0).storeu(ob + i);
            (p1 - m1).storeu(ob + h + i);
            (c2 * v0 + s2 * w0).storeu(ob + d + i);
            (c2 * w0 - s2 * v0).storeu(ob + d + h + i);
            const Simd4f v1 = p2 - m2;
            const Simd4f w1 = p3 + m3;
            (p2 + m2).storeu(ob + d2 + i);
            (p3 - m3).storeu(ob + d2 + h + i);
            (c2 * v1 + s2 * w1).storeu(ob + 3 * d + i);
            (c2 * w1 - s2 * v1).storeu(ob + 3 * d + h + i);
        }
        inverse_pair_middle(ob, sb, d, ct1, st1);
    }
}

} // namespace

void inverse_pass_pair(float o[], const float s[], long n, long d, const float ct1[], const float st1[],
                       const float ct2[], const float st2[]) noexcept
{
    // The smallest pair has two steps per block: compiled apart, with the loop unrolled.
    if (d == 16)
    {
        inverse_pass_pair_impl(o, s, n, 16, ct1, st1, ct2, st2);
    }
    else
    {
        inverse_pass_pair_impl(o, s, n, d, ct1, st1, ct2, st2);
    }
}

namespace
{

// Inverse passes 3 to 1 of the four groups of sixteen of the step kk (read at grp[kk..kk+3], one group
// per lane); y[m] receives the signal values of the row m, output at x[kk + m n/16].
struct LastPasses
{
    Simd4f two, r, c[4], sn[4];

    explicit LastPasses(const float cos3[4]) noexcept
        : two(Simd4f::set1(2.f))
        , r(Simd4f::set1(0.70710677f))
        // Level 3 (half-groups of 8): cos(i pi / 8) and sin(i pi / 8) = cos((4 - i) pi / 8).
        , c { Simd4f::zero(), Simd4f::set1(cos3[1]), Simd4f::set1(cos3[2]), Simd4f::set1(cos3[3]) }
        , sn { Simd4f::zero(), Simd4f::set1(cos3[3]), Simd4f::set1(cos3[2]), Simd4f::set1(cos3[1]) }
    {
    }

    [[gnu::always_inline]] inline void run(Simd4f y[16], const float s[], const int grp[], long kk) const noexcept
    {
        static constexpr int rj[4] = { 0, 2, 1, 3 };
        const float* const src[4] = { s + 16 * long(grp[kk]), s + 16 * long(grp[kk + 1]), s + 16 * long(grp[kk + 2]),
                                      s + 16 * long(grp[kk + 3]) };
        Simd4f a[16];
        for (int q = 0; q < 16; q += 4)
        {
            for (int j = 0; j < 4; ++j)
            {
                a[q + j] = Simd4f::loadu(src[j] + q);
            }
            transpose(a[q], a[q + 1], a[q + 2], a[q + 3]);
        }
        Simd4f t[16];
        t[0] = a[0] + a[8];
        t[8] = a[0] - a[8];
        t[4] = two * a[4];
        t[12] = two * a[12];
        for (int i = 1; i < 4; ++i)
        {
            t[i] = a[i] + a[8 - i];
            t[4 + i] = a[8 + i] - a[16 - i];
            const Simd4f v = a[i] - a[8 - i];
            const Simd4f w = a[8 + i] + a[16 - i];
            t[8 + i] = c[i] * v + sn[i] * w;
            t[12 + i] = c[i] * w - sn[i] * v;
        }
        Simd4f u[16];
        for (int b = 0; b < 16; b += 8)
        {
            u[b] = t[b] + t[b + 4];
            u[b + 4] = t[b] - t[b + 4];
            u[b + 2] = two * t[b + 2];
            u[b + 6] = two * t[b + 6];
            u[b + 1] = t[b + 1] + t[b + 3];
            u[b + 3] = t[b + 5] - t[b + 7];
            const Simd4f v = t[b + 1] - t[b + 3];
            const Simd4f w = t[b + 5] + t[b + 7];
            u[b + 5] = (v + w) * r;
            u[b + 7] = (w - v) * r;
        }
        for (int j = 0; j < 4; ++j)
        {
            const Simd4f e = u[4 * j], f = u[4 * j + 1], g = u[4 * j + 2], h = u[4 * j + 3];
            const int m = rj[j];
            y[m] = (e + g) + two * f;
            y[m + 8] = (e + g) - two * f;
            y[m + 4] = (e - g) + two * h;
            y[m + 12] = (e - g) - two * h;
        }
    }
};

} // namespace

// The sixteen rows of a step lie n/16 floats apart. From 16384 points on this puts them all in the
// same cache set, and rows written a quarter line per step were evicted between the steps: there,
// four consecutive steps are computed before they are stored, so that each row's 64-byte segment is
// written whole at once.
void last_three_passes(float x[], const float s[], long n, const int grp[], const float cos3[4]) noexcept
{
    const long q16 = n >> 4;
    const LastPasses last(cos3);
    if (q16 < 1024)
    {
        for (long kk = 0; kk < q16; kk += 4)
        {
            Simd4f y[16];
            last.run(y, s, grp, kk);
            for (int m = 0; m < 16; ++m)
            {
                y[m].storeu(x + kk + m * q16);
            }
        }
        return;
    }
    for (long kk = 0; kk < q16; kk += 16)
    {
        Simd4f y[4][16];
        for (int k = 0; k < 4; ++k)
        {
            last.run(y[k], s, grp, kk + 4 * k);
        }
        for (int m = 0; m < 16; ++m)
        {
            float* const row = x + kk + m * q16;
            for (int k = 0; k < 4; ++k)
            {
                y[k][m].storeu(row + 4 * k);
            }
        }
    }
}

} // namespace ffft::simd
