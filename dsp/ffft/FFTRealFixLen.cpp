/*
 * Computes forward and inverse real FFTs of one power-of-two length, using tables built once in
 * the constructor. The fixlen functions each run a single scalar level; the engine uses them for
 * the lowest levels of short or in-place transforms and leaves the rest to the vector passes. A
 * pass reads one array and writes another, so a transform alternates between the caller's output
 * and _buffer, and the starting array is chosen by counting the passes so that the result ends in
 * the output. Since _buffer is shared, one object can run one transform at a time.
 */
#include "ffft/FFTRealFixLen.h"

#include "ffft/FFTRealSimd.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ffft
{


namespace fixlen
{

// Joins pairs of half-groups of d = 2^lvl values into groups of 2d. Levels must run in rising
// order, and dst must not be src: mirrored outputs land on inputs that later steps still read.
// br_ptr is read at level 1 alone, osc_list from level 12 on.
void pass_direct(int lvl, long len, float* dst, const float* src, const float* cos_ptr, const long* br_ptr,
                 OscSinCos<float>* osc_list) noexcept
{
    if (lvl == 1)
    {
        const long q = len >> 2;
        for (long i = 0, m = 0; i < len; i += 4, ++m)
        {
            // The table reverses L-2 bits; the two remaining bits become the offsets 0, N/2, N/4
            // and 3N/4. With 16 points, m = 1 gives k = 2 and reads src[2], src[10], src[6] and
            // src[14].
            const long k = br_ptr[m];
            const float a = src[k];
            const float b = src[k + 2 * q];
            const float c = src[k + q];
            const float d = src[k + 3 * q];
            dst[i + 1] = a - b;
            dst[i + 3] = c - d;
            dst[i] = (a + b) + (c + d);
            dst[i + 2] = (a + b) - (c + d);
        }
        return;
    }
    if (lvl == 2)
    {
        // At d = 4 the one inner index is i = 1, where cosine and sine both equal cos(pi / 4), so
        // a single factor serves both.
        const float r = 0.70710677f;
        for (long i = 0; i < len; i += 8)
        {
            dst[i] = src[i] + src[i + 4];
            dst[i + 4] = src[i] - src[i + 4];
            dst[i + 2] = src[i + 2];
            dst[i + 6] = src[i + 6];
            float v = r * (src[i + 5] - src[i + 7]);
            dst[i + 1] = src[i + 1] + v;
            dst[i + 3] = src[i + 1] - v;
            v = r * (src[i + 5] + src[i + 7]);
            dst[i + 5] = src[i + 3] + v;
            dst[i + 7] = v - src[i + 3];
        }
        return;
    }
    const long d = 1L << lvl;
    const long h = d >> 1;
    // The shared table steps by pi / 2048, so level lvl reads it with stride 2048 / d: at d = 8, i
    // = 1 takes entry 256, which is cos(pi / 8).
    const bool tab_flag = (d <= _max_tab_half);
    const long ts = tab_flag ? _max_tab_half / d : 0;
    OscSinCos<float>* osc = tab_flag ? nullptr : &osc_list[lvl - _first_osc_lvl];
    for (long b = 0; b < len; b += 2 * d)
    {
        dst[b] = src[b] + src[b + d];
        dst[b + d] = src[b] - src[b + d];
        // At index h the twiddle is a quarter turn, which moves the second half's value unchanged
        // into the sine part; no multiplication is needed.
        dst[b + h] = src[b + h];
        dst[b + d + h] = src[b + d + h];
        if (osc != nullptr)
        {
            // The angles start again in each group, so the oscillator is reset here and stepped
            // once before each read: the first step serves i = 1.
            osc->clear_buffers();
        }
        for (long i = 1; i < h; ++i)
        {
            float c, sn;
            if (tab_flag)
            {
                c = cos_ptr[i * ts];
                // sin(i pi / d) is the cosine of the complementary angle, entry h - i. Starting at
                // i = 1 keeps the index below 1024, the table's length.
                sn = cos_ptr[(h - i) * ts];
            }
            else
            {
                osc->step();
                c = osc->get_cos();
                sn = osc->get_sin();
            }
            // v and w are the rotated cosine and sine parts of the second half. With d = 8, b = 0
            // and i = 1, inputs 1, 5, 9 and 13 produce outputs 1, 7, 9 and 15.
            const float v = c * src[b + d + i] - sn * src[b + d + h + i];
            dst[b + i] = src[b + i] + v;
            dst[b + d - i] = src[b + i] - v;
            const float w = c * src[b + d + h + i] + sn * src[b + d + i];
            dst[b + d + i] = src[b + h + i] + w;
            dst[b + 2 * d - i] = w - src[b + h + i];
        }
    }
}

// Undoes pass_direct for the same level without halving. Levels from 2 up return twice the earlier
// values and level 1 four times, which makes 2^(L-2) * 4 = N over a whole transform. Levels must
// run downwards, with dst and src distinct.
void pass_inverse(int lvl, long len, float* dst, const float* src, const float* cos_ptr, const long* br_ptr,
                  OscSinCos<float>* osc_list) noexcept
{
    if (lvl == 1)
    {
        const long q = len >> 2;
        for (long i = 0, m = 0; i < len; i += 4, ++m)
        {
            const long k = br_ptr[m];
            const float a = src[i];
            const float b = src[i + 1];
            const float c = src[i + 2];
            const float d = src[i + 3];
            // With a = A+B+C+D, c = A+B-C-D and b = A-B from the forward level, a + c + 2b is 4A;
            // the other three outputs follow the same way.
            dst[k] = a + c + 2 * b;
            dst[k + 2 * q] = a + c - 2 * b;
            dst[k + q] = a - c + 2 * d;
            dst[k + 3 * q] = a - c - 2 * d;
        }
        return;
    }
    if (lvl == 2)
    {
        const float r = 0.70710677f;
        for (long i = 0; i < len; i += 8)
        {
            dst[i] = src[i] + src[i + 4];
            dst[i + 4] = src[i] - src[i + 4];
            // The sums and differences around it come out doubled, so the values that passed
            // through unchanged are doubled too.
            dst[i + 2] = 2 * src[i + 2];
            dst[i + 6] = 2 * src[i + 6];
            dst[i + 1] = src[i + 1] + src[i + 3];
            dst[i + 3] = src[i + 5] - src[i + 7];
            const float v = src[i + 1] - src[i + 3];
            const float w = src[i + 5] + src[i + 7];
            dst[i + 5] = (v + w) * r;
            dst[i + 7] = (w - v) * r;
        }
        return;
    }
    const long d = 1L << lvl;
    const long h = d >> 1;
    const bool tab_flag = (d <= _max_tab_half);
    const long ts = tab_flag ? _max_tab_half / d : 0;
    OscSinCos<float>* osc = tab_flag ? nullptr : &osc_list[lvl - _first_osc_lvl];
    for (long b = 0; b < len; b += 2 * d)
    {
        dst[b] = src[b] + src[b + d];
        dst[b + d] = src[b] - src[b + d];
        dst[b + h] = 2 * src[b + h];
        dst[b + d + h] = 2 * src[b + d + h];
        if (osc != nullptr)
        {
            osc->clear_buffers();
        }
        for (long i = 1; i < h; ++i)
        {
            float c, sn;
            if (tab_flag)
            {
                c = cos_ptr[i * ts];
                sn = cos_ptr[(h - i) * ts];
            }
            else
            {
                osc->step();
                c = osc->get_cos();
                sn = osc->get_sin();
            }
            dst[b + i] = src[b + i] + src[b + d - i];
            dst[b + h + i] = src[b + d + i] - src[b + 2 * d - i];
            const float v = src[b + i] - src[b + d - i];
            const float w = src[b + d + i] + src[b + 2 * d - i];
            // Rotates by the opposite angle: v and w hold twice the rotated pair, and c * v + sn *
            // w cancels the cross terms, leaving twice the forward input.
            dst[b + d + i] = c * v + sn * w;
            dst[b + d + h + i] = c * w - sn * v;
        }
    }
}

} // namespace fixlen

// Orders below 3 are raised to 3, so asking for 2 gives a length of 8. The initialisers rely on
// the declaration order, _nbr_bits before _length before the arrays.
FFTRealFixLenEngine::FFTRealFixLenEngine(int nbr_bits)
    : _nbr_bits(std::max(nbr_bits, 3))
    , _length(1L << _nbr_bits)
    , _buffer(std::size_t(_length), 0.f)
    , _br_arr(std::size_t(_length >> 2), 0)
    , _cos_arr(std::size_t(fixlen::_cos_tab_len), 0.f)
{
    const int rb = _nbr_bits - 2;
    for (long i = 0; i < (_length >> 2); ++i)
    {
        long r = 0;
        for (int k = 0; k < rb; ++k)
        {
            r |= ((i >> k) & 1L) << (rb - 1 - k);
        }
        _br_arr[std::size_t(i)] = r;
    }
    for (int i = 0; i < fixlen::_cos_tab_len; ++i)
    {
        _cos_arr[std::size_t(i)] = float(std::cos(double(i) * std::numbers::pi / 2048.0));
    }
    // The fused passes take four steps kk at a time, so they need N/16 to be at least 4. Reversing
    // 4 * kk in L-2 bits equals reversing kk in L-4 bits: with 64 points, kk = 1 goes to group 2.
    if (_nbr_bits >= 6)
    {
        _grp_arr.resize(std::size_t(_length >> 4));
        for (long kk = 0; kk < (_length >> 4); ++kk)
        {
            _grp_arr[std::size_t(kk)] = int(_br_arr[std::size_t(4 * kk)]);
        }
    }
    // Contiguous per-level tables for the vector passes: copies of the shared table's entries up to
    // d = 2048, computed directly above. The sines mirror the cosines, as in the shared table.
    const int top_tab = _nbr_bits - 1;
    if (top_tab >= 3)
    {
        // Level l holds 2^(l-1) entries from offset 2^(l-1) - 4: level 3 starts at 0, level 4 at
        // 4, level 5 at 12. Together they fill 2^top_tab - 4 entries.
        const long sz = (1L << top_tab) - 4;
        _lvl_cos.assign(std::size_t(sz), 0.f);
        _lvl_sin.assign(std::size_t(sz), 0.f);
        for (int l = 3; l <= top_tab; ++l)
        {
            const long d = 1L << l;
            const long h = d >> 1;
            // Integer division gives 0 once d exceeds 2048, which selects direct computation
            // below.
            const long ts = fixlen::_max_tab_half / d;
            float* lc = _lvl_cos.data() + (h - 4);
            float* ls = _lvl_sin.data() + (h - 4);
            for (long i = 0; i < h; ++i)
            {
                lc[i] = (ts > 0) ? _cos_arr[std::size_t(i * ts)]
                                 : float(std::cos(double(i) * std::numbers::pi / double(d)));
            }
            // Set apart because its mirror, entry h, lies just past the end of the cosine row.
            ls[0] = 0.f;
            for (long i = 1; i < h; ++i)
            {
                ls[i] = (ts > 0) ? _cos_arr[std::size_t((h - i) * ts)] : lc[h - i];
            }
        }
    }
    _wide = simd::has_wide();
    // One oscillator for each level from 12 to L-1: none at L = 12, one at L = 13. They serve
    // callers of the per-level functions; the engine's own transforms take those levels from
    // _lvl_cos and _lvl_sin.
    const int nbr_osc = std::max(0, _nbr_bits - fixlen::_first_osc_lvl);
    _osc_arr.resize(std::size_t(nbr_osc));
    for (int k = 0; k < nbr_osc; ++k)
    {
        const long d = 1L << (fixlen::_first_osc_lvl + k);
        _osc_arr[std::size_t(k)].set_step(std::numbers::pi / double(d));
    }
}

// f must not overlap x: with an odd number of writes the first pass already fills f while it is
// still reading x in scattered order.
void FFTRealFixLenEngine::do_fft(float f[], const float x[]) noexcept
{
    const int top = _nbr_bits - 1;
    const float* lc = _lvl_cos.data();
    const float* ls = _lvl_sin.data();
    if (_nbr_bits < 6)
    {
        // The last level must land in f: count the writes.
        float* out = ((top & 1) != 0) ? f : _buffer.data();
        // With 32 points the four levels write the buffer, f, the buffer, then f.
        float* other = (out == f) ? _buffer.data() : f;
        fixlen::pass_direct(1, _length, out, x, _cos_arr.data(), _br_arr.data(), _osc_arr.data());
        for (int lvl = 2; lvl <= top; ++lvl)
        {
            if (lvl >= 4)
            {
                simd::forward_pass(other, out, _length, 16, lc + 4, ls + 4);
            }
            else
            {
                fixlen::pass_direct(lvl, _length, other, out, _cos_arr.data(), _br_arr.data(), _osc_arr.data());
            }
            std::swap(out, other);
        }
        return;
    }
    // Levels 1..3 fused (1..4 when the count left is odd), then two levels per sweep.
    const int nbr_rest = _nbr_bits - 4;
    const bool four_first = (_nbr_bits >= 7 && (nbr_rest & 1) != 0);
    // With 128 points, levels 1..4 write the buffer and the pair 5, 6 writes f. With 256 points,
    // levels 1..3 write f, the pair 4, 5 the buffer and the pair 6, 7 f.
    const int nbr_writes = 1 + ((four_first ? 0 : nbr_rest) & 1) + nbr_rest / 2;
    float* out = ((nbr_writes & 1) != 0) ? f : _buffer.data();
    float* other = (out == f) ? _buffer.data() : f;
    const float cos3[4] = { _cos_arr[0], _cos_arr[256], _cos_arr[512], _cos_arr[768] };
    int lvl = 4;
    if (four_first)
    {
        simd::first_four_passes(out, x, _length, _grp_arr.data(), cos3, lc + 4, ls + 4);
        lvl = 5;
    }
    else
    {
        simd::first_three_passes(out, x, _length, _grp_arr.data(), cos3);
    }
    if (!four_first && (nbr_rest & 1) != 0)
    {
        simd::forward_pass(other, out, _length, 16, lc + 4, ls + 4);
        std::swap(out, other);
        ++lvl;
    }
    for (; lvl <= top; lvl += 2)
    {
        const long d = 1L << lvl;
        const long h = d >> 1;
        // This covers levels lvl and lvl + 1. The second has half-groups of 2d, so its table
        // starts at d - 4.
        simd::forward_pass_pair(other, out, _length, d, lc + (h - 4), ls + (h - 4), lc + (d - 4), ls + (d - 4));
        std::swap(out, other);
    }
}

void FFTRealFixLenEngine::do_ifft(const float f[], float x[]) noexcept
{
    const int top = _nbr_bits - 1;
    // In-place calls take the path below, because here the first sweep may write x while f is
    // still being read.
    if (_nbr_bits >= 6 && f != x)
    {
        // The top level reads f itself; levels from 4 up run two per sweep (the top one alone when
        // their count is odd), levels 3..1 fused into x. The sweeps alternate between x and the
        // buffer so that the last of them lands in the buffer.
        const float* lc = _lvl_cos.data();
        const float* ls = _lvl_sin.data();
        const int nbr_vec = _nbr_bits - 4;
        // With 128 points, level 6 writes x and the pair 5, 4 writes the buffer, leaving x free
        // for the final fused pass.
        const int nbr_sweeps = (nbr_vec + 1) / 2;
        float* dst = ((nbr_sweeps & 1) != 0) ? _buffer.data() : x;
        float* other = (dst == x) ? _buffer.data() : x;
        const float* src = f;
        int lvl = top;
        if ((nbr_vec & 1) != 0)
        {
            const long h = (1L << lvl) >> 1;
            if (_wide)
            {
                simd::inverse_pass_wide(dst, src, _length, 1L << lvl, lc + (h - 4), ls + (h - 4));
            }
            else
            {
                simd::inverse_pass(dst, src, _length, 1L << lvl, lc + (h - 4), ls + (h - 4));
            }
            src = dst;
            std::swap(dst, other);
            --lvl;
        }
        for (; lvl >= 5; lvl -= 2)
        {
            // d belongs to the lower level of the pair, which runs second; the upper level lvl
            // runs first, with the table at d - 4.
            const long d = 1L << (lvl - 1);
            const long h = d >> 1;
            if (_wide)
            {
                simd::inverse_pass_pair_wide(dst, src, _length, d, lc + (d - 4), ls + (d - 4), lc + (h - 4),
                                             ls + (h - 4));
            }
            else
            {
                simd::inverse_pass_pair(dst, src, _length, d, lc + (d - 4), ls + (d - 4), lc + (h - 4), ls + (h - 4));
            }
            src = dst;
            std::swap(dst, other);
        }
        const float cos3[4] = { _cos_arr[0], _cos_arr[256], _cos_arr[512], _cos_arr[768] };
        simd::last_three_passes(x, src, _length, _grp_arr.data(), cos3);
        return;
    }
    // Start from a copy placed so that level 1 writes x.
    float* src = (((top - 1) & 1) == 0) ? _buffer.data() : x;
    float* dst = (src == x) ? _buffer.data() : x;
    std::copy(f, f + _length, src);
    // Levels run from the top down, each undoing the forward level applied last. With 8 points,
    // level 2 goes from x to the buffer and level 1 back to x.
    for (int lvl = top; lvl >= 1; --lvl)
    {
        const long d = 1L << lvl;
        if (lvl >= 4)
        {
            const long h = d >> 1;
            simd::inverse_pass(dst, src, _length, d, _lvl_cos.data() + (h - 4), _lvl_sin.data() + (h - 4));
        }
        else
        {
            fixlen::pass_inverse(lvl, _length, dst, src, _cos_arr.data(), _br_arr.data(), _osc_arr.data());
        }
        std::swap(src, dst);
    }
}

// Apply once after do_ifft to recover the signal. The length is a power of two, so its reciprocal
// is exact in float.
void FFTRealFixLenEngine::rescale(float x[]) const noexcept
{
    const float mul = 1.0f / float(_length);
    for (long i = 0; i < _length; ++i)
    {
        x[i] *= mul;
    }
}

} // namespace ffft
