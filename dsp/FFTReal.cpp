#include "FFTReal.h"

#include "simd4f.h"

#include <algorithm>
#include <cmath>

namespace
{

constexpr double pi = 3.14159265358979323846;

} // namespace

FFTReal::FFTReal(long length)
: _length(length)
, _nbr_bits(int(std::floor(std::log(double(length)) / std::log(2.0) + 0.5)))
{
    const long n = _length;
    _br_arr.assign(std::size_t(n), 0);
    for (long i = 1; i < n; ++i)
    {
        long v = _br_arr[std::size_t(i - 1)];
        for (long m = n >> 1; m > 0; m >>= 1)
        {
            v ^= m;
            if ((v & m) != 0)
            {
                break;
            }
        }
        _br_arr[std::size_t(i)] = v;
    }
    if (_nbr_bits > 3)
    {
        _cos_arr.assign(std::size_t((1L << (_nbr_bits - 1)) - 4), 0.f);
        for (int l = 3; l < _nbr_bits; ++l)
        {
            const long h = 1L << (l - 1);
            for (long i = 0; i < h; ++i)
            {
                _cos_arr[std::size_t(h - 4 + i)] = float(std::cos(double(i) * pi / double(1L << l)));
            }
        }
    }
    // Forward sine copies of the cosine table (sin(i pi / 2^l) is the cosine entry h - i), so the
    // vector passes read both tables in the same direction.
    _sin_arr.assign(_cos_arr.size(), 0.f);
    for (int l = 3; l < _nbr_bits; ++l)
    {
        const long h = 1L << (l - 1);
        for (long i = 1; i < h; ++i)
        {
            _sin_arr[std::size_t(h - 4 + i)] = _cos_arr[std::size_t(h - 4 + h - i)];
        }
    }
    if (_nbr_bits > 2)
    {
        _buffer.assign(std::size_t(n), 0.f);
    }
}

void FFTReal::do_fft(float f[], const float x[]) const noexcept
{
    switch (_nbr_bits)
    {
    case 0:
        f[0] = x[0];
        return;
    case 1:
        f[0] = x[0] + x[1];
        f[1] = x[0] - x[1];
        return;
    case 2:
        f[1] = x[0] - x[2];
        f[3] = x[1] - x[3];
        f[0] = (x[0] + x[2]) + (x[1] + x[3]);
        f[2] = (x[0] + x[2]) - (x[1] + x[3]);
        return;
    default:
        do_passes(f, x);
    }
}

namespace
{

// Rows r0..r3 to columns: lane j of every row into vector j.
inline void transpose(fnd::Simd4f& r0, fnd::Simd4f& r1, fnd::Simd4f& r2, fnd::Simd4f& r3) noexcept
{
    const fnd::Simd4f u0 = fnd::interleave_lo(r0, r2);
    const fnd::Simd4f u1 = fnd::interleave_lo(r1, r3);
    const fnd::Simd4f u2 = fnd::interleave_hi(r0, r2);
    const fnd::Simd4f u3 = fnd::interleave_hi(r1, r3);
    r0 = fnd::interleave_lo(u0, u1);
    r1 = fnd::interleave_hi(u0, u1);
    r2 = fnd::interleave_lo(u2, u3);
    r3 = fnd::interleave_hi(u2, u3);
}

} // namespace

// The first two passes, four groups of eight at a time. Group g reads the bit-reversed inputs
// k, k + N/2, k + N/4, k + 3N/4 and the same from k + N/8, with k the (L-3)-bit reversal of g: for
// four consecutive k these are plain vector loads, and the results are transposed into the groups.
void FFTReal::first_passes_simd(float out[], const float x[]) const noexcept
{
    using fnd::Simd4f;
    const long n  = _length;
    const long q8 = n >> 3;
    const long* br = _br_arr.data();
    const Simd4f r = Simd4f::set1(_sqrt2_2);
    for (long k = 0; k < q8; k += 4)
    {
        const Simd4f a = Simd4f::loadu(x + k);
        const Simd4f b = Simd4f::loadu(x + k + 4 * q8);
        const Simd4f c = Simd4f::loadu(x + k + 2 * q8);
        const Simd4f d = Simd4f::loadu(x + k + 6 * q8);
        const Simd4f e = Simd4f::loadu(x + k + q8);
        const Simd4f f = Simd4f::loadu(x + k + 5 * q8);
        const Simd4f g = Simd4f::loadu(x + k + 3 * q8);
        const Simd4f h = Simd4f::loadu(x + k + 7 * q8);
        const Simd4f s0 = (a + b) + (c + d);
        const Simd4f s1 = a - b;
        const Simd4f s2 = (a + b) - (c + d);
        const Simd4f s3 = c - d;
        const Simd4f s4 = (e + f) + (g + h);
        const Simd4f s5 = e - f;
        const Simd4f s6 = (e + f) - (g + h);
        const Simd4f s7 = g - h;
        const Simd4f va = r * (s5 - s7);
        const Simd4f vb = r * (s5 + s7);
        Simd4f o0 = s0 + s4;
        Simd4f o1 = s1 + va;
        Simd4f o2 = s2;
        Simd4f o3 = s1 - va;
        Simd4f o4 = s0 - s4;
        Simd4f o5 = s3 + vb;
        Simd4f o6 = s6;
        Simd4f o7 = vb - s3;
        transpose(o0, o1, o2, o3);
        transpose(o4, o5, o6, o7);
        const Simd4f lo[4] = { o0, o1, o2, o3 };
        const Simd4f hi[4] = { o4, o5, o6, o7 };
        for (int j = 0; j < 4; ++j)
        {
            float* dst = out + 8 * br[8 * (k + j)];
            lo[j].storeu(dst);
            hi[j].storeu(dst + 4);
        }
    }
}

// The first three passes, four groups of sixteen at a time (one group per lane). Group G reads
// the bit-reversed inputs kk + j N/16 (j = 0..15, kk the (L-4)-bit reversal of G): for four
// consecutive kk these are vector loads; the results are transposed into the groups.
void FFTReal::first_three_passes_simd(float out[], const float x[]) const noexcept
{
    using fnd::Simd4f;
    const long n   = _length;
    const long q16 = n >> 4;
    const long* br = _br_arr.data();
    const Simd4f r = Simd4f::set1(_sqrt2_2);
    const float* tab = _cos_arr.data(); // level 3: cos(i pi / 8)
    const Simd4f c1 = Simd4f::set1(tab[1]), s1 = Simd4f::set1(tab[3]);
    const Simd4f c2 = Simd4f::set1(tab[2]), s2 = Simd4f::set1(tab[2]);
    const Simd4f c3 = Simd4f::set1(tab[3]), s3 = Simd4f::set1(tab[1]);
    static constexpr int rj[4] = { 0, 2, 1, 3 };
    for (long kk = 0; kk < q16; kk += 4)
    {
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
                t[4 * jj]     = (a + b) + (c + d);
                t[4 * jj + 1] = a - b;
                t[4 * jj + 2] = (a + b) - (c + d);
                t[4 * jj + 3] = c - d;
            }
            Simd4f* o = u + 8 * half;
            o[0] = t[0] + t[4];
            o[4] = t[0] - t[4];
            o[2] = t[2];
            o[6] = t[6];
            Simd4f v = r * (t[5] - t[7]);
            o[1] = t[1] + v;
            o[3] = t[1] - v;
            v    = r * (t[5] + t[7]);
            o[5] = t[3] + v;
            o[7] = v - t[3];
        }
        Simd4f o[16];
        o[0]  = u[0] + u[8];
        o[8]  = u[0] - u[8];
        o[4]  = u[4];
        o[12] = u[12];
        const Simd4f cs[3][2] = { { c1, s1 }, { c2, s2 }, { c3, s3 } };
        for (int i = 1; i < 4; ++i)
        {
            const Simd4f c  = cs[i - 1][0];
            const Simd4f sn = cs[i - 1][1];
            const Simd4f v = c * u[8 + i] - sn * u[12 + i];
            o[i]     = u[i] + v;
            o[8 - i] = u[i] - v;
            const Simd4f w = c * u[12 + i] + sn * u[8 + i];
            o[8 + i]  = u[4 + i] + w;
            o[16 - i] = w - u[4 + i];
        }
        for (int q = 0; q < 4; ++q)
        {
            transpose(o[4 * q], o[4 * q + 1], o[4 * q + 2], o[4 * q + 3]);
        }
        for (int j = 0; j < 4; ++j)
        {
            float* dst = out + 16 * br[16 * (kk + j)];
            for (int q = 0; q < 4; ++q)
            {
                o[4 * q + j].storeu(dst + 4 * q);
            }
        }
    }
}

// Pass 3 (half-groups of 8), one group of 16 per step: lane i of the butterfly vectors is index i
// of the group, lane 0 giving the two outer sums of the group.
void FFTReal::third_pass_simd(float o[], const float s[]) const noexcept
{
    using fnd::Simd4f;
    const float* tab = _cos_arr.data(); // level 3: cos(i pi / 8), i = 0..3
    const Simd4f c   = Simd4f::loadu(tab);
    const Simd4f sn  = Simd4f::set(0.f, tab[3], tab[2], tab[1]);
    const Simd4f lane0 = fnd::cmp_eq(Simd4f::set(0.f, 1.f, 1.f, 1.f), Simd4f::zero());
    for (long b = 0; b < _length; b += 16)
    {
        const Simd4f x0 = Simd4f::loadu(s + b);
        const Simd4f x1 = Simd4f::loadu(s + b + 4);
        const Simd4f x2 = Simd4f::loadu(s + b + 8);
        const Simd4f x3 = Simd4f::loadu(s + b + 12);
        const Simd4f v  = c * x2 - sn * x3;
        const Simd4f w  = c * x3 + sn * x2;
        const Simd4f p  = x0 + v;
        const Simd4f m  = x0 - v;
        const Simd4f y  = x1 + w;
        const Simd4f z  = w - x1;
        p.storeu(o + b);
        fnd::shift_up_in(fnd::reverse(m), x1).storeu(o + b + 4);
        fnd::select(lane0, m, y).storeu(o + b + 8);
        fnd::shift_up_in(fnd::reverse(z), x3).storeu(o + b + 12);
    }
}

void FFTReal::do_passes(float f[], const float x[]) const noexcept
{
    using fnd::Simd4f;
    const long n = _length;
    float* buf = _buffer.data();
    const long* br = _br_arr.data();
    const float r = _sqrt2_2;
    // The first passes are fused; the others alternate between f and the buffer so that the last
    // one writes f.
    const int nbr_writes = (_nbr_bits >= 6) ? _nbr_bits - 3 : _nbr_bits - 2;
    float* out   = ((nbr_writes & 1) != 0) ? f : buf;
    float* other = (out == f) ? buf : f;

    if (_nbr_bits >= 6)
    {
        first_three_passes_simd(out, x);
    }
    else if (_nbr_bits == 5)
    {
        first_passes_simd(out, x);
    }
    else
    {
        for (long i = 0; i < n; i += 8)
        {
            float s[8];
            for (int g = 0; g < 8; g += 4)
            {
                const float a = x[br[i + g]];
                const float b = x[br[i + g + 1]];
                const float c = x[br[i + g + 2]];
                const float d = x[br[i + g + 3]];
                s[g + 1] = a - b;
                s[g + 3] = c - d;
                s[g]     = (a + b) + (c + d);
                s[g + 2] = (a + b) - (c + d);
            }
            out[i]     = s[0] + s[4];
            out[i + 4] = s[0] - s[4];
            out[i + 2] = s[2];
            out[i + 6] = s[6];
            float v    = r * (s[5] - s[7]);
            out[i + 1] = s[1] + v;
            out[i + 3] = s[1] - v;
            v          = r * (s[5] + s[7]);
            out[i + 5] = s[3] + v;
            out[i + 7] = v - s[3];
        }
    }

    if (_nbr_bits > 3 && _nbr_bits < 6)
    {
        third_pass_simd(other, out);
        std::swap(out, other);
    }

    for (int p = 4; p < _nbr_bits; ++p)
    {
        const long d = 1L << p;
        const long h = d >> 1;
        const float* ct = _cos_arr.data() + (h - 4); // cos(i pi / d), i = 0..h-1
        const float* st = _sin_arr.data() + (h - 4); // sin(i pi / d)
        const float* s = out;
        float* o = other;
        const Simd4f lane0 = fnd::cmp_eq(Simd4f::set(0.f, 1.f, 1.f, 1.f), Simd4f::zero());
        for (long b = 0; b < n; b += 2 * d)
        {
            // Four butterflies at a time; lane 0 of the first step (i = 0) gives the outer sums
            // s[b] +/- s[b + d]. The mirrored halves are written reversed.
            auto butterflies = [&](long i, Simd4f& m, Simd4f& y, Simd4f& z) {
                const Simd4f c  = Simd4f::loadu(ct + i);
                const Simd4f sn = Simd4f::loadu(st + i);
                const Simd4f xa = Simd4f::loadu(s + b + d + i);
                const Simd4f xb = Simd4f::loadu(s + b + d + h + i);
                const Simd4f v  = c * xa - sn * xb;
                const Simd4f w  = c * xb + sn * xa;
                const Simd4f p0 = Simd4f::loadu(s + b + i);
                const Simd4f p1 = Simd4f::loadu(s + b + h + i);
                m = p0 - v;
                (p0 + v).storeu(o + b + i);
                fnd::reverse(m).storeu(o + b + d - i - 3);
                y = p1 + w;
                z = fnd::reverse(w - p1);
            };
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
            o[b + h]     = s[b + h];
            o[b + d + h] = s[b + d + h];
        }
        std::swap(out, other);
    }
}
