#include "FFTReal.h"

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

void FFTReal::do_passes(float f[], const float x[]) const noexcept
{
    const long n = _length;
    float* buf = _buffer.data();
    // The passes alternate between f and the buffer so that the last one writes f.
    float* out = ((_nbr_bits & 1) != 0) ? buf : f;
    float* other = (out == f) ? buf : f;
    const long* br = _br_arr.data();

    for (long i = 0; i < n; i += 4)
    {
        const float a = x[br[i]];
        const float b = x[br[i + 1]];
        const float c = x[br[i + 2]];
        const float d = x[br[i + 3]];
        out[i + 1] = a - b;
        out[i + 3] = c - d;
        out[i]     = (a + b) + (c + d);
        out[i + 2] = (a + b) - (c + d);
    }

    {
        const float* s = out;
        float* o = other;
        const float r = _sqrt2_2;
        for (long i = 0; i < n; i += 8)
        {
            o[i]     = s[i] + s[i + 4];
            o[i + 4] = s[i] - s[i + 4];
            o[i + 2] = s[i + 2];
            o[i + 6] = s[i + 6];
            float v  = r * (s[i + 5] - s[i + 7]);
            o[i + 1] = s[i + 1] + v;
            o[i + 3] = s[i + 1] - v;
            v        = r * (s[i + 5] + s[i + 7]);
            o[i + 5] = s[i + 3] + v;
            o[i + 7] = v - s[i + 3];
        }
        std::swap(out, other);
    }

    for (int p = 3; p < _nbr_bits; ++p)
    {
        const long d  = 1L << p;
        const long h  = d >> 1;
        const float* tab = _cos_arr.data() + (h - 4);
        const float* s = out;
        float* o = other;
        for (long b = 0; b < n; b += 2 * d)
        {
            o[b]         = s[b] + s[b + d];
            o[b + d]     = s[b] - s[b + d];
            o[b + h]     = s[b + h];
            o[b + d + h] = s[b + d + h];
            for (long i = 1; i < h; ++i)
            {
                const float c  = tab[i];
                const float sn = tab[h - i];
                const float v  = c * s[b + d + i] - sn * s[b + d + h + i];
                o[b + i]     = s[b + i] + v;
                o[b + d - i] = s[b + i] - v;
                const float w = c * s[b + d + h + i] + sn * s[b + d + i];
                o[b + d + i]     = s[b + h + i] + w;
                o[b + 2 * d - i] = w - s[b + h + i];
            }
        }
        std::swap(out, other);
    }
}
