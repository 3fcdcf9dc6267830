#include "mfx/dsp/mix/Wide.h"

#include "mfx/dsp/mix/Fpu.h"

#include <cstddef>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define MIX_WIDE 1
#define MIX_WIDE_ATTR __attribute__((target("avx")))
#define MIX_WIDE_INLINE __attribute__((target("avx"), always_inline)) inline
#else
#define MIX_WIDE 0
#endif

namespace mfx::dsp::mix
{

#if MIX_WIDE

namespace
{

MIX_WIDE_INLINE __m256 ld(const float* p) noexcept
{
    return _mm256_loadu_ps(p);
}

MIX_WIDE_INLINE void put(float* p, __m256 a) noexcept
{
    _mm256_storeu_ps(p, a);
}

MIX_WIDE_INLINE __m256 add(__m256 a, __m256 b) noexcept
{
    return _mm256_add_ps(a, b);
}

MIX_WIDE_INLINE __m256 sub(__m256 a, __m256 b) noexcept
{
    return _mm256_sub_ps(a, b);
}

MIX_WIDE_INLINE __m256 mul(__m256 a, __m256 b) noexcept
{
    return _mm256_mul_ps(a, b);
}


// The four-lane class's clear, the C library's fill (all bytes 0 is +0.0f).
void clear(float* dst, int nbr_spl) noexcept
{
    if (nbr_spl > 0)
        std::memset(dst, 0, sizeof(float) * std::size_t(nbr_spl));
}

} // namespace

bool Wide::available() noexcept
{
    return __builtin_cpu_supports("avx") != 0;
}

// Groups of eight frames, then the n mod 8 last frames one at a time with the scalar formula.

MIX_WIDE_ATTR void Wide::scale_1_v(float* dst, int nbr_spl, float vol) noexcept
{
    if (vol == 0)
        clear(dst, nbr_spl);
    else if (vol != 1)
    {
        const __m256 g = _mm256_set1_ps(vol);
        int p = 0;
        for (; p + 8 <= nbr_spl; p += 8)
            put(dst + p, mul(ld(dst + p), g));
        for (; p < nbr_spl; ++p)
            dst[p] *= vol;
    }
}

MIX_WIDE_ATTR void Wide::scale_2_v(float* dst_0, float* dst_1, int nbr_spl, float vol) noexcept
{
    if (vol == 0)
    {
        clear(dst_0, nbr_spl);
        clear(dst_1, nbr_spl);
    }
    else if (vol != 1)
    {
        const __m256 g = _mm256_set1_ps(vol);
        int p = 0;
        for (; p + 8 <= nbr_spl; p += 8)
        {
            const __m256 a = ld(dst_0 + p);
            const __m256 b = ld(dst_1 + p);
            put(dst_0 + p, mul(a, g));
            put(dst_1 + p, mul(b, g));
        }
        for (; p < nbr_spl; ++p)
        {
            dst_0[p] *= vol;
            dst_1[p] *= vol;
        }
    }
}

MIX_WIDE_ATTR void Wide::copy_1_1(float* dst, const float* src, int nbr_spl) noexcept
{
    int p = 0;
    for (; p + 8 <= nbr_spl; p += 8)
        put(dst + p, ld(src + p));
    for (; p < nbr_spl; ++p)
        dst[p] = src[p];
}

MIX_WIDE_ATTR void Wide::copy_1_1_v(float* dst, const float* src, int nbr_spl, float vol) noexcept
{
    if (vol == 0)
        clear(dst, nbr_spl);
    else if (vol == 1)
        copy_1_1(dst, src, nbr_spl);
    else
    {
        const __m256 g = _mm256_set1_ps(vol);
        int p = 0;
        for (; p + 8 <= nbr_spl; p += 8)
            put(dst + p, mul(ld(src + p), g));
        for (; p < nbr_spl; ++p)
            dst[p] = src[p] * vol;
    }
}

MIX_WIDE_ATTR void Wide::copy_2_1(float* dst, const float* src_0, const float* src_1, int nbr_spl) noexcept
{
    int p = 0;
    for (; p + 8 <= nbr_spl; p += 8)
        put(dst + p, add(ld(src_0 + p), ld(src_1 + p)));
    for (; p < nbr_spl; ++p)
        dst[p] = src_0[p] + src_1[p];
}

MIX_WIDE_ATTR void Wide::copy_2_2i(float* dst, const float* src_0, const float* src_1, int nbr_spl) noexcept
{
    int p = 0;
    for (; p + 8 <= nbr_spl; p += 8)
    {
        const __m256 l = ld(src_0 + p);
        const __m256 r = ld(src_1 + p);
        // Pairs of frames 0, 1, 4, 5 and 2, 3, 6, 7, then put in frame order.
        const __m256 lo = _mm256_unpacklo_ps(l, r);
        const __m256 hi = _mm256_unpackhi_ps(l, r);
        put(dst + 2 * p, _mm256_permute2f128_ps(lo, hi, 0x20));
        put(dst + 2 * p + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
    }
    for (; p < nbr_spl; ++p)
    {
        dst[2 * p] = src_0[p];
        dst[2 * p + 1] = src_1[p];
    }
}

MIX_WIDE_ATTR void Wide::mix_1_1(float* dst, const float* src, int nbr_spl) noexcept
{
    int p = 0;
    for (; p + 8 <= nbr_spl; p += 8)
        put(dst + p, add(ld(dst + p), ld(src + p)));
    for (; p < nbr_spl; ++p)
        dst[p] += src[p];
}

MIX_WIDE_ATTR void Wide::mix_1_1_v(float* dst, const float* src, int nbr_spl, float vol) noexcept
{
    if (vol == 1)
        mix_1_1(dst, src, nbr_spl);
    else if (vol != 0)
    {
        const __m256 g = _mm256_set1_ps(vol);
        int p = 0;
        for (; p + 8 <= nbr_spl; p += 8)
            put(dst + p, add(ld(dst + p), mul(ld(src + p), g)));
        for (; p < nbr_spl; ++p)
            dst[p] += src[p] * vol;
    }
}

MIX_WIDE_ATTR void Wide::mix_2_1(float* dst, const float* src_0, const float* src_1, int nbr_spl) noexcept
{
    int p = 0;
    for (; p + 8 <= nbr_spl; p += 8)
        put(dst + p, add(ld(dst + p), add(ld(src_0 + p), ld(src_1 + p))));
    for (; p < nbr_spl; ++p)
        dst[p] += src_0[p] + src_1[p];
}

MIX_WIDE_ATTR void Wide::mix_mat_2_2_v(float* dst_0, float* dst_1, const float* src_0, const float* src_1, int nbr_spl,
                                       const StereoLevel& vol) noexcept
{
    // Gains in locals: the stores could otherwise alias them.
    const float ll = vol._l2l, lr = vol._l2r, rl = vol._r2l, rr = vol._r2r;
    const __m256 vll = _mm256_set1_ps(ll), vlr = _mm256_set1_ps(lr), vrl = _mm256_set1_ps(rl), vrr = _mm256_set1_ps(rr);
    int p = 0;
    for (; p + 8 <= nbr_spl; p += 8)
    {
        const __m256 l = ld(src_0 + p);
        const __m256 r = ld(src_1 + p);
        put(dst_0 + p, add(ld(dst_0 + p), add(mul(l, vll), mul(r, vrl))));
        put(dst_1 + p, add(ld(dst_1 + p), add(mul(l, vlr), mul(r, vrr))));
    }
    for (; p < nbr_spl; ++p)
    {
        const float l = src_0[p];
        const float r = src_1[p];
        dst_0[p] += l * ll + r * rl;
        dst_1[p] += l * lr + r * rr;
    }
}

MIX_WIDE_ATTR void Wide::add_sub_ip_2_2(float* dst_0, float* dst_1, int nbr_spl) noexcept
{
    int p = 0;
    for (; p + 8 <= nbr_spl; p += 8)
    {
        const __m256 a = ld(dst_0 + p);
        const __m256 b = ld(dst_1 + p);
        put(dst_0 + p, add(a, b));
        put(dst_1 + p, sub(a, b));
    }
    for (; p < nbr_spl; ++p)
    {
        const float a = dst_0[p];
        const float b = dst_1[p];
        dst_0[p] = a + b;
        dst_1[p] = a - b;
    }
}

#else

// Never chosen where available() is false; the scalar versions keep the entries defined.
bool Wide::available() noexcept
{
    return false;
}

void Wide::scale_1_v(float* dst, int nbr_spl, float vol) noexcept
{
    Fpu::scale_1_v(dst, nbr_spl, vol);
}

void Wide::scale_2_v(float* dst_0, float* dst_1, int nbr_spl, float vol) noexcept
{
    Fpu::scale_2_v(dst_0, dst_1, nbr_spl, vol);
}

void Wide::copy_1_1(float* dst, const float* src, int nbr_spl) noexcept
{
    Fpu::copy_1_1(dst, src, nbr_spl);
}

void Wide::copy_1_1_v(float* dst, const float* src, int nbr_spl, float vol) noexcept
{
    Fpu::copy_1_1_v(dst, src, nbr_spl, vol);
}

void Wide::copy_2_1(float* dst, const float* src_0, const float* src_1, int nbr_spl) noexcept
{
    Fpu::copy_2_1(dst, src_0, src_1, nbr_spl);
}

void Wide::copy_2_2i(float* dst, const float* src_0, const float* src_1, int nbr_spl) noexcept
{
    Fpu::copy_2_2i(dst, src_0, src_1, nbr_spl);
}

void Wide::mix_1_1(float* dst, const float* src, int nbr_spl) noexcept
{
    Fpu::mix_1_1(dst, src, nbr_spl);
}

void Wide::mix_1_1_v(float* dst, const float* src, int nbr_spl, float vol) noexcept
{
    Fpu::mix_1_1_v(dst, src, nbr_spl, vol);
}

void Wide::mix_2_1(float* dst, const float* src_0, const float* src_1, int nbr_spl) noexcept
{
    Fpu::mix_2_1(dst, src_0, src_1, nbr_spl);
}

void Wide::mix_mat_2_2_v(float* dst_0, float* dst_1, const float* src_0, const float* src_1, int nbr_spl,
                         const StereoLevel& vol) noexcept
{
    Fpu::mix_mat_2_2_v(dst_0, dst_1, src_0, src_1, nbr_spl, vol);
}

void Wide::add_sub_ip_2_2(float* dst_0, float* dst_1, int nbr_spl) noexcept
{
    Fpu::add_sub_ip_2_2(dst_0, dst_1, nbr_spl);
}

#endif

} // namespace mfx::dsp::mix
