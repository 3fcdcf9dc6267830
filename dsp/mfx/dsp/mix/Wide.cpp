/*
 * Processes audio blocks eight floats at a time: scaling, copying, mixing, interleaving and
 * sum/difference, all with gains that stay fixed over the block. Callers ask available() first and
 * use the other entries only if it returns true. Each entry runs whole vectors and finishes the
 * remaining frames with scalar code, and the gain versions hand 0 and 1 to the simpler entries or
 * skip the work. No state is kept between calls. Where eight-lane support is not compiled in,
 * available() returns false and the entries forward to Fpu.
 */
#include "mfx/dsp/mix/Wide.h"

#include "mfx/dsp/mix/Fpu.h"
#include "simd8f.h"

#include <cstddef>
#include <cstring>

namespace mfx::dsp::mix
{

#if FND_SIMD8F

namespace
{

using fnd::Simd8f;

// Unaligned load, so a buffer may start at whatever float the caller points to.
FND_SIMD8F_INLINE Simd8f ld(const float* p) noexcept
{
    return Simd8f::loadu(p);
}

// Unaligned store, the counterpart of ld.
FND_SIMD8F_INLINE void put(float* p, Simd8f a) noexcept
{
    a.storeu(p);
}

} // namespace

// Reports what the running machine can do, separately from the compile-time switch around this
// code, so it has to be checked at run time.
bool Wide::available() noexcept
{
    return fnd::simd8f_available();
}

// Blocks of up to 256 frames are cleared in place: the C library's fill costs more than the stores
// themselves there (its call and size dispatch).
FND_SIMD8F_FUNC void Wide::clear(float* dst, int nbr_spl) noexcept
{
    if (nbr_spl <= 0)
        return;
    if (nbr_spl > 256)
    {
        std::memset(dst, 0, sizeof(float) * std::size_t(nbr_spl));
        return;
    }
    const Simd8f z = Simd8f::set1(0.0f);
    int p = 0;
    // With 27 frames this loop clears 16, the next one 8 and the last one 3.
    for (; p + 16 <= nbr_spl; p += 16)
    {
        put(dst + p, z);
        put(dst + p + 8, z);
    }
    for (; p + 8 <= nbr_spl; p += 8)
        put(dst + p, z);
    for (; p < nbr_spl; ++p)
        dst[p] = 0;
}

// Groups of eight frames, then the n mod 8 last frames one at a time with the scalar formula.

FND_SIMD8F_FUNC void Wide::scale_1_v(float* dst, int nbr_spl, float vol) noexcept
{
    // As in the four-lane class, 0 overwrites the buffer without reading it and 1 returns with no
    // memory access.
    if (vol == 0)
        clear(dst, nbr_spl);
    else if (vol != 1)
    {
        const Simd8f g = Simd8f::set1(vol);
        int p = 0;
        // The test p + 8 <= nbr_spl keeps the vectors inside the buffer, and it fails at once for
        // zero or negative counts, so these loops need no early return.
        for (; p + 8 <= nbr_spl; p += 8)
            put(dst + p, ld(dst + p) * g);
        for (; p < nbr_spl; ++p)
            dst[p] *= vol;
    }
}

FND_SIMD8F_FUNC void Wide::scale_2_v(float* dst_0, float* dst_1, int nbr_spl, float vol) noexcept
{
    if (vol == 0)
    {
        clear(dst_0, nbr_spl);
        clear(dst_1, nbr_spl);
    }
    else if (vol != 1)
    {
        // One gain vector serves both channels, which are scaled in the same pass.
        const Simd8f g = Simd8f::set1(vol);
        int p = 0;
        for (; p + 8 <= nbr_spl; p += 8)
        {
            const Simd8f a = ld(dst_0 + p);
            const Simd8f b = ld(dst_1 + p);
            put(dst_0 + p, a * g);
            put(dst_1 + p, b * g);
        }
        for (; p < nbr_spl; ++p)
        {
            dst_0[p] *= vol;
            dst_1[p] *= vol;
        }
    }
}

FND_SIMD8F_FUNC void Wide::copy_1_1(float* dst, const float* src, int nbr_spl) noexcept
{
    int p = 0;
    // A group is loaded before it is stored, so dst may equal src, but not overlap it at an
    // offset.
    for (; p + 8 <= nbr_spl; p += 8)
        put(dst + p, ld(src + p));
    for (; p < nbr_spl; ++p)
        dst[p] = src[p];
}

FND_SIMD8F_FUNC void Wide::copy_1_1_v(float* dst, const float* src, int nbr_spl, float vol) noexcept
{
    // The 0 case never reads src, and the 1 case avoids the multiplication.
    if (vol == 0)
        clear(dst, nbr_spl);
    else if (vol == 1)
        copy_1_1(dst, src, nbr_spl);
    else
    {
        const Simd8f g = Simd8f::set1(vol);
        int p = 0;
        for (; p + 8 <= nbr_spl; p += 8)
            put(dst + p, ld(src + p) * g);
        for (; p < nbr_spl; ++p)
            dst[p] = src[p] * vol;
    }
}

FND_SIMD8F_FUNC void Wide::copy_2_1(float* dst, const float* src_0, const float* src_1, int nbr_spl) noexcept
{
    int p = 0;
    // Unscaled sum of the two sources; dst is overwritten, not added to.
    for (; p + 8 <= nbr_spl; p += 8)
        put(dst + p, ld(src_0 + p) + ld(src_1 + p));
    for (; p < nbr_spl; ++p)
        dst[p] = src_0[p] + src_1[p];
}

FND_SIMD8F_FUNC void Wide::copy_2_2i(float* dst, const float* src_0, const float* src_1, int nbr_spl) noexcept
{
    int p = 0;
    for (; p + 8 <= nbr_spl; p += 8)
    {
        const Simd8f l = ld(src_0 + p);
        const Simd8f r = ld(src_1 + p);
        // The low half must hold frames 0 to 3 of the group as l r pairs and the high half frames
        // 4 to 7, to continue the order of the single frames below. dst takes 16 floats per group,
        // hence the factor 2 in the offsets.
        put(dst + 2 * p, fnd::interleave_lo(l, r));
        put(dst + 2 * p + 8, fnd::interleave_hi(l, r));
    }
    for (; p < nbr_spl; ++p)
    {
        dst[2 * p] = src_0[p];
        dst[2 * p + 1] = src_1[p];
    }
}

FND_SIMD8F_FUNC void Wide::mix_1_1(float* dst, const float* src, int nbr_spl) noexcept
{
    int p = 0;
    // dst is an input too and must hold valid samples before the call.
    for (; p + 8 <= nbr_spl; p += 8)
        put(dst + p, ld(dst + p) + ld(src + p));
    for (; p < nbr_spl; ++p)
        dst[p] += src[p];
}

FND_SIMD8F_FUNC void Wide::mix_1_1_v(float* dst, const float* src, int nbr_spl, float vol) noexcept
{
    // With a gain of 0 neither branch runs, so dst is left untouched and src is not read.
    if (vol == 1)
        mix_1_1(dst, src, nbr_spl);
    else if (vol != 0)
    {
        const Simd8f g = Simd8f::set1(vol);
        int p = 0;
        for (; p + 8 <= nbr_spl; p += 8)
            put(dst + p, ld(dst + p) + ld(src + p) * g);
        for (; p < nbr_spl; ++p)
            dst[p] += src[p] * vol;
    }
}

FND_SIMD8F_FUNC void Wide::mix_2_1(float* dst, const float* src_0, const float* src_1, int nbr_spl) noexcept
{
    int p = 0;
    // The brackets add the two sources first, matching the scalar line below; regrouping would
    // change the rounding.
    for (; p + 8 <= nbr_spl; p += 8)
        put(dst + p, ld(dst + p) + (ld(src_0 + p) + ld(src_1 + p)));
    for (; p < nbr_spl; ++p)
        dst[p] += src_0[p] + src_1[p];
}

FND_SIMD8F_FUNC void Wide::mix_mat_2_2_v(float* dst_0, float* dst_1, const float* src_0, const float* src_1,
                                         int nbr_spl, const StereoLevel& vol) noexcept
{
    // Gains in locals: the stores could otherwise alias them.
    const float ll = vol._l2l, lr = vol._l2r, rl = vol._r2l, rr = vol._r2r;
    const Simd8f vll = Simd8f::set1(ll), vlr = Simd8f::set1(lr), vrl = Simd8f::set1(rl), vrr = Simd8f::set1(rr);
    int p = 0;
    for (; p + 8 <= nbr_spl; p += 8)
    {
        // Both sources are loaded before the stores, and the products are summed before dst is
        // added, as in the scalar tail.
        const Simd8f l = ld(src_0 + p);
        const Simd8f r = ld(src_1 + p);
        put(dst_0 + p, ld(dst_0 + p) + (l * vll + r * vrl));
        put(dst_1 + p, ld(dst_1 + p) + (l * vlr + r * vrr));
    }
    for (; p < nbr_spl; ++p)
    {
        const float l = src_0[p];
        const float r = src_1[p];
        dst_0[p] += l * ll + r * rl;
        dst_1[p] += l * lr + r * rr;
    }
}

FND_SIMD8F_FUNC void Wide::add_sub_ip_2_2(float* dst_0, float* dst_1, int nbr_spl) noexcept
{
    int p = 0;
    for (; p + 8 <= nbr_spl; p += 8)
    {
        // Both channels are read first because each output needs both: 3 and 1 become 4 and 2.
        const Simd8f a = ld(dst_0 + p);
        const Simd8f b = ld(dst_1 + p);
        put(dst_0 + p, a + b);
        put(dst_1 + p, a - b);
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

// This and the entries below pass their arguments on unchanged, so the gain shortcuts and the
// handling of empty blocks are those of Fpu.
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
