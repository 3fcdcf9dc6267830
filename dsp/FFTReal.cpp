#include "FFTReal.h"

#include "ffft/FFTRealSimd.h"
#include "simd4f.h"

#include <algorithm>
#include <cmath>
#include <numbers>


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
                _cos_arr[std::size_t(h - 4 + i)] = float(std::cos(double(i) * std::numbers::pi / double(1L << l)));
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
    // Group of sixteen written by each step of the fused first passes (compact, for the cache).
    if (_nbr_bits >= 6)
    {
        _grp_arr.resize(std::size_t(n >> 4));
        for (long kk = 0; kk < (n >> 4); ++kk)
        {
            _grp_arr[std::size_t(kk)] = int(_br_arr[std::size_t(16 * kk)]);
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


// The first two passes, four groups of eight at a time. Group g reads the bit-reversed inputs
// k, k + N/2, k + N/4, k + 3N/4 and the same from k + N/8, with k the (L-3)-bit reversal of g: for
// four consecutive k these are plain vector loads, and the results are transposed into the groups.
void FFTReal::first_passes_simd(float out[], const float x[]) const noexcept
{
    using fnd::Simd4f;
    const long n = _length;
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
        ffft::simd::transpose(o0, o1, o2, o3);
        ffft::simd::transpose(o4, o5, o6, o7);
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

// Pass 3 (half-groups of 8), one group of 16 per step: lane i of the butterfly vectors is index i
// of the group, lane 0 giving the two outer sums of the group.
void FFTReal::third_pass_simd(float o[], const float s[]) const noexcept
{
    using fnd::Simd4f;
    const float* tab = _cos_arr.data(); // level 3: cos(i pi / 8), i = 0..3
    const Simd4f c = Simd4f::loadu(tab);
    const Simd4f sn = Simd4f::set(0.f, tab[3], tab[2], tab[1]);
    const Simd4f lane0 = fnd::cmp_eq(Simd4f::set(0.f, 1.f, 1.f, 1.f), Simd4f::zero());
    for (long b = 0; b < _length; b += 16)
    {
        const Simd4f x0 = Simd4f::loadu(s + b);
        const Simd4f x1 = Simd4f::loadu(s + b + 4);
        const Simd4f x2 = Simd4f::loadu(s + b + 8);
        const Simd4f x3 = Simd4f::loadu(s + b + 12);
        const Simd4f v = c * x2 - sn * x3;
        const Simd4f w = c * x3 + sn * x2;
        const Simd4f p = x0 + v;
        const Simd4f m = x0 - v;
        const Simd4f y = x1 + w;
        const Simd4f z = w - x1;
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
    // The first passes are fused, the passes from level 4 on go two per sweep (one alone first when
    // their count is odd); the sweeps alternate between f and the buffer so that the last one writes f.
    const int nbr_rest = std::max(_nbr_bits - 4, 0);
    // From 128 points an odd count joins the fourth pass to the first ones.
    const bool four_first = (_nbr_bits >= 7 && (nbr_rest & 1) != 0);
    const int nbr_first = (_nbr_bits >= 6 || _nbr_bits == 3) ? 1 : 2;
    const int nbr_writes = nbr_first + ((four_first ? 0 : nbr_rest) & 1) + nbr_rest / 2;
    float* out = ((nbr_writes & 1) != 0) ? f : buf;
    float* other = (out == f) ? buf : f;

    if (four_first)
    {
        ffft::simd::first_four_passes(out, x, n, _grp_arr.data(), _cos_arr.data(), _cos_arr.data() + 4,
                                      _sin_arr.data() + 4);
    }
    else if (_nbr_bits >= 6)
    {
        ffft::simd::first_three_passes(out, x, n, _grp_arr.data(), _cos_arr.data());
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
                s[g] = (a + b) + (c + d);
                s[g + 2] = (a + b) - (c + d);
            }
            out[i] = s[0] + s[4];
            out[i + 4] = s[0] - s[4];
            out[i + 2] = s[2];
            out[i + 6] = s[6];
            float v = r * (s[5] - s[7]);
            out[i + 1] = s[1] + v;
            out[i + 3] = s[1] - v;
            v = r * (s[5] + s[7]);
            out[i + 5] = s[3] + v;
            out[i + 7] = v - s[3];
        }
    }

    if (_nbr_bits > 3 && _nbr_bits < 6)
    {
        third_pass_simd(other, out);
        std::swap(out, other);
    }

    int p = four_first ? 5 : 4;
    if (!four_first && (nbr_rest & 1) != 0)
    {
        ffft::simd::forward_pass(other, out, n, 16, _cos_arr.data() + 4, _sin_arr.data() + 4);
        std::swap(out, other);
        ++p;
    }
    for (; p < _nbr_bits; p += 2)
    {
        const long d = 1L << p;
        const long h = d >> 1;
        ffft::simd::forward_pass_pair(other, out, n, d, _cos_arr.data() + (h - 4), _sin_arr.data() + (h - 4),
                                      _cos_arr.data() + (d - 4), _sin_arr.data() + (d - 4));
        std::swap(out, other);
    }
}
