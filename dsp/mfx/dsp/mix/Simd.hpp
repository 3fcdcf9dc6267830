// Template bodies of Simd (included by Simd.h).
#pragma once

#include "mfx/dsp/mix/Fpu.h"

#include <cstddef>
#include <cstring>

namespace mfx::dsp::mix
{

// Ramp over groups of four frames: the per-group step is s4 = (end - beg) 4/n (4/n from the table up to
// 1024 frames), the lanes start at beg + {0, 1/4, 1/2, 3/4} s4. The n mod 4 last frames continue from the
// gain the next group would have had, with their own step towards the end value.
template <class VD, class VS>
template <typename FV, typename FS>
void Simd<VD, VS>::ramp(int nbr_spl, float beg, float end, FV&& fnc_vec, FS&& fnc_spl) noexcept
{
    using fnd::Simd4f;
    // The early return keeps a zero or negative count away from the table index and the divisions
    // below.
    if (nbr_spl <= 0)
        return;
    // n4 is the part covered by whole groups and rem the 0 to 3 frames after it. With 10 frames n4
    // is 8 and rem is 2; with 3 frames n4 is 0 and the whole ramp runs in the tail loop.
    const int n4 = nbr_spl & ~3;
    const int rem = nbr_spl - n4;
    const float t = (nbr_spl < fnd::ToolsSimd::_inv_table_4_len) ? fnd::ToolsSimd::_inv_table_4[std::size_t(nbr_spl)]
                                                                 : 4.0f / float(nbr_spl);
    // Going from 0 to 1 over 10 frames gives t = 0.4 and s4 = 0.4, so the first group gets gains
    // 0, 0.1, 0.2, 0.3 and the second 0.4, 0.5, 0.6, 0.7.
    const float s4 = (end - beg) * t;
    const Simd4f s4v = Simd4f::set1(s4);
    Simd4f g = Simd4f::set1(beg) + Simd4f::set(0.0f, 0.25f, 0.5f, 0.75f) * s4v;
    for (int pos = 0; pos < n4; pos += 4)
    {
        fnc_vec(pos, g);
        // The step is added after the callback, so when the loop ends lane 0 holds the gain of
        // frame n4, which the tail relies on.
        g += s4v;
    }
    if (rem > 0)
    {
        float gs = g.lane(0);
        // Aiming at end from the running gain absorbs the rounding gathered by the additions. In
        // the 10 frame example gs is 0.8 and the step (1 - 0.8) / 2 = 0.1, so the last two frames
        // get 0.8 and 0.9. The end value itself is not applied; it is the gain the following block
        // would start from.
        const float step = (end - gs) / float(rem);
        for (int pos = n4; pos < nbr_spl; ++pos)
        {
            fnc_spl(pos, gs);
            gs += step;
        }
    }
}

// Two groups of four frames per step, then one group, then single frames. A loop of one group per step
// runs up to 1.5 times slower on some cores depending on where the linker puts it; two groups per step
// keep the speed wherever it lands.
template <class VD, class VS>
template <typename FV, typename FS>
void Simd<VD, VS>::constant(int nbr_spl, FV&& fnc_vec, FS&& fnc_spl) noexcept
{
    // Needed for negative counts as well as zero: the masks below would still find work in them,
    // as -1 & 4 is 4 and -1 & 3 is 3.
    if (nbr_spl <= 0)
        return;
    // With 15 frames n8 is 8: one double step covers frames 0 to 7, the single group frames 8 to
    // 11, and the last loop frames 12 to 14.
    const int n8 = nbr_spl & ~7;
    int pos = 0;
    for (; pos < n8; pos += 8)
    {
        fnc_vec(pos);
        fnc_vec(pos + 4);
    }
    // Fewer than eight frames are left here, so at most one more group fits, and bit 2 of the
    // count tells whether it does.
    if ((nbr_spl & 4) != 0)
    {
        fnc_vec(pos);
        pos += 4;
    }
    for (int k = nbr_spl & 3; k > 0; --k, ++pos)
        fnc_spl(pos);
}

// ---- scale ---------------------------------------------------------------------------------------

template <class VD, class VS>
void Simd<VD, VS>::scale_1_v(float* dst, int nbr_spl, float vol) noexcept
{
    // A gain of 0 is a fill, not a multiplication, so infinities and NaNs in the buffer also
    // become 0, where a product would leave NaN. A gain of 1 leaves the buffer untouched.
    if (vol == 0)
        clear(dst, nbr_spl);
    else if (vol != 1)
    {
        const auto g = fnd::Simd4f::set1(vol);
        constant(
            nbr_spl, [=](int p) { st(dst + p, ldd(dst + p) * g); }, [=](int p) { dst[p] *= vol; });
    }
}

// There is no shortcut for gains of 0 or 1 here: each frame is multiplied. From 1 to 0 over four
// frames the gains are 1, 0.75, 0.5 and 0.25.
template <class VD, class VS>
void Simd<VD, VS>::scale_1_vlr(float* dst, int nbr_spl, float vol_beg, float vol_end) noexcept
{
    ramp(
        nbr_spl, vol_beg, vol_end, [=](int p, fnd::Simd4f g) { st(dst + p, ldd(dst + p) * g); },
        [=](int p, float g) { dst[p] *= g; });
}

template <class VD, class VS>
void Simd<VD, VS>::scale_1_vlrauto(float* dst, int nbr_spl, float vol_beg, float vol_end) noexcept
{
    // The comparison is exact, so only identical gains take the constant path with its 0 and 1
    // shortcuts; the smallest difference runs the ramp.
    if (vol_beg == vol_end)
        scale_1_v(dst, nbr_spl, vol_beg);
    else
        scale_1_vlr(dst, nbr_spl, vol_beg, vol_end);
}

template <class VD, class VS>
void Simd<VD, VS>::scale_2_v(float* dst_0, float* dst_1, int nbr_spl, float vol) noexcept
{
    // Same gain cases as scale_1_v, but the general case handles both channels in one pass over
    // the frames.
    if (vol == 0)
        clear_2(dst_0, dst_1, nbr_spl);
    else if (vol != 1)
    {
        const auto g = fnd::Simd4f::set1(vol);
        constant(
            nbr_spl,
            [=](int p)
            {
                st(dst_0 + p, ldd(dst_0 + p) * g);
                st(dst_1 + p, ldd(dst_1 + p) * g);
            },
            [=](int p)
            {
                dst_0[p] *= vol;
                dst_1[p] *= vol;
            });
    }
}

// Two independent fills; clear itself deals with counts of zero or less.
template <class VD, class VS>
void Simd<VD, VS>::clear_2(float* dst_0, float* dst_1, int nbr_spl) noexcept
{
    clear(dst_0, nbr_spl);
    clear(dst_1, nbr_spl);
}

template <class VD, class VS>
void Simd<VD, VS>::scale_2_vlr(float* dst_0, float* dst_1, int nbr_spl, float vol_beg, float vol_end) noexcept
{
    // A single ramp drives both channels, so a frame has the same gain in each of them and the
    // stereo balance holds during the fade.
    ramp(
        nbr_spl, vol_beg, vol_end,
        [=](int p, fnd::Simd4f g)
        {
            st(dst_0 + p, ldd(dst_0 + p) * g);
            st(dst_1 + p, ldd(dst_1 + p) * g);
        },
        [=](int p, float g)
        {
            dst_0[p] *= g;
            dst_1[p] *= g;
        });
}

// ---- copy ----------------------------------------------------------------------------------------

template <class VD, class VS>
void Simd<VD, VS>::copy_1_1(float* dst, const float* src, int nbr_spl) noexcept
{
    // A group is loaded in full before it is stored, so dst may be src itself. Buffers that
    // overlap at an offset would have later groups read frames already overwritten.
    constant(
        nbr_spl, [=](int p) { st(dst + p, ld(src + p)); }, [=](int p) { dst[p] = src[p]; });
}

template <class VD, class VS>
void Simd<VD, VS>::copy_1_1_v(float* dst, const float* src, int nbr_spl, float vol) noexcept
{
    // With a gain of 0 the source is never read, so its content does not matter; with 1 the
    // samples are copied without a multiplication.
    if (vol == 0)
        clear(dst, nbr_spl);
    else if (vol == 1)
        copy_1_1(dst, src, nbr_spl);
    else
    {
        const auto g = fnd::Simd4f::set1(vol);
        constant(
            nbr_spl, [=](int p) { st(dst + p, ld(src + p) * g); }, [=](int p) { dst[p] = src[p] * vol; });
    }
}

template <class VD, class VS>
void Simd<VD, VS>::copy_1_1_vlr(float* dst, const float* src, int nbr_spl, float vol_beg, float vol_end) noexcept
{
    // dst is only written here, so its earlier content has no effect, unlike in mix_1_1_vlr, which
    // adds to it.
    ramp(
        nbr_spl, vol_beg, vol_end, [=](int p, fnd::Simd4f g) { st(dst + p, ld(src + p) * g); },
        [=](int p, float g) { dst[p] = src[p] * g; });
}

template <class VD, class VS>
void Simd<VD, VS>::copy_1_1_vlrauto(float* dst, const float* src, int nbr_spl, float vol_beg, float vol_end) noexcept
{
    // Equal gains fall through to copy_1_1_v, which can reduce further to a fill or a plain copy.
    // Silence held over a block therefore costs no multiplications.
    if (vol_beg == vol_end)
        copy_1_1_v(dst, src, nbr_spl, vol_beg);
    else
        copy_1_1_vlr(dst, src, nbr_spl, vol_beg, vol_end);
}

template <class VD, class VS>
void Simd<VD, VS>::copy_2_1(float* dst, const float* src_0, const float* src_1, int nbr_spl) noexcept
{
    // A plain sum of both sources with no halving, so two samples of 0.8 give 1.6; keeping the
    // level in range is up to the caller.
    constant(
        nbr_spl, [=](int p) { st(dst + p, ld(src_0 + p) + ld(src_1 + p)); },
        [=](int p) { dst[p] = src_0[p] + src_1[p]; });
}

template <class VD, class VS>
void Simd<VD, VS>::copy_2_2_v(float* dst_0, float* dst_1, const float* src_0, const float* src_1, int nbr_spl,
                              float vol) noexcept
{
    // The first channel is finished before the second is read, so dst_0 must not be the src_1
    // buffer: the second call would copy the new samples of channel 0.
    copy_1_1_v(dst_0, src_0, nbr_spl, vol);
    copy_1_1_v(dst_1, src_1, nbr_spl, vol);
}

template <class VD, class VS>
void Simd<VD, VS>::copy_2_2_vlr(float* dst_0, float* dst_1, const float* src_0, const float* src_1, int nbr_spl,
                                float vol_beg, float vol_end) noexcept
{
    // Both channels advance together, but dst_0 is stored before src_1 is loaded, so swapping
    // channels in place does not work here either.
    ramp(
        nbr_spl, vol_beg, vol_end,
        [=](int p, fnd::Simd4f g)
        {
            st(dst_0 + p, ld(src_0 + p) * g);
            st(dst_1 + p, ld(src_1 + p) * g);
        },
        [=](int p, float g)
        {
            dst_0[p] = src_0[p] * g;
            dst_1[p] = src_1[p] * g;
        });
}

template <class VD, class VS>
void Simd<VD, VS>::copy_2_2_vlrauto(float* dst_0, float* dst_1, const float* src_0, const float* src_1, int nbr_spl,
                                    float vol_beg, float vol_end) noexcept
{
    // The constant path makes one pass per channel and the ramp a single joint pass. Results are
    // the same for separate buffers, but code that shares buffers between channels would see the
    // difference.
    if (vol_beg == vol_end)
        copy_2_2_v(dst_0, dst_1, src_0, src_1, nbr_spl, vol_beg);
    else
        copy_2_2_vlr(dst_0, dst_1, src_0, src_1, nbr_spl, vol_beg, vol_end);
}

template <class VD, class VS>
void Simd<VD, VS>::copy_xfade_2_1_vlrauto(float* dst, const float* src_0, const float* src_1, int nbr_spl, float xf_beg,
                                          float xf_end) noexcept
{
    auto vec = [=](int p, fnd::Simd4f x)
    {
        // Position 0 gives src_0 and position 1 gives src_1, up to rounding. With a = 2, b = 6 and
        // x = 0.25 the result is 2 + 0.25 * 4 = 3. This form needs one multiplication and loads
        // src_0 once.
        const auto a = ld(src_0 + p);
        st(dst + p, a + x * (ld(src_1 + p) - a));
    };
    auto spl = [=](int p, float x)
    {
        const float a = src_0[p];
        dst[p] = a + x * (src_1[p] - a);
    };
    // A fixed position wraps the same two lambdas with a constant x, so both paths share one
    // formula. Positions 0 and 1 have no shortcut: both sources are read in each case.
    if (xf_beg == xf_end)
    {
        const auto x = fnd::Simd4f::set1(xf_beg);
        constant(
            nbr_spl, [=](int p) { vec(p, x); }, [=](int p) { spl(p, xf_beg); });
    }
    else
        ramp(nbr_spl, xf_beg, xf_end, vec, spl);
}

// Matrix ramp: each of the four gains has its own per-group step (4/n)(end - beg); the tail continues
// from the running gains with the step (end - gain)(1/r).
template <class VD, class VS>
void Simd<VD, VS>::copy_mat_2_2_vlrauto(float* dst_0, float* dst_1, const float* src_0, const float* src_1, int nbr_spl,
                                        const StereoLevel& vol_beg, const StereoLevel& vol_end) noexcept
{
    using fnd::Simd4f;
    if (nbr_spl <= 0)
        return;
    // The constant path is taken only if the two matrices compare equal; a change in a single gain
    // sends all four through the ramp.
    if (vol_beg == vol_end)
    {
        // v refers to vol_beg without copying it, and the single frame lambda reads the gains
        // through it, so the struct must stay outside the output buffers.
        const StereoLevel& v = vol_beg;
        const auto ll = Simd4f::set1(v._l2l), lr = Simd4f::set1(v._l2r);
        const auto rl = Simd4f::set1(v._r2l), rr = Simd4f::set1(v._r2r);
        constant(
            nbr_spl,
            [=](int p)
            {
                // Both inputs are loaded before either output is stored, so the outputs may be the
                // input buffers themselves, even swapped. The single frame version keeps the same
                // order.
                const auto l = ld(src_0 + p);
                const auto r = ld(src_1 + p);
                // The first letter of a gain name is the source and the last the destination: _r2l
                // is how much of src_1 goes into dst_0.
                st(dst_0 + p, l * ll + r * rl);
                st(dst_1 + p, l * lr + r * rr);
            },
            [=, &v](int p)
            {
                const float l = src_0[p];
                const float r = src_1[p];
                dst_0[p] = l * v._l2l + r * v._r2l;
                dst_1[p] = l * v._l2r + r * v._r2r;
            });
        return;
    }
    const int n4 = nbr_spl & ~3;
    const int rem = nbr_spl - n4;
    // The division is done directly, without the table used in ramp; the early return above
    // guarantees a count above 0.
    const float q = 4.0f / float(nbr_spl);
    const Simd4f frac = Simd4f::set(0.0f, 0.25f, 0.5f, 0.75f);
    const Simd4f s_ll = Simd4f::set1(q * (vol_end._l2l - vol_beg._l2l));
    const Simd4f s_lr = Simd4f::set1(q * (vol_end._l2r - vol_beg._l2r));
    const Simd4f s_rl = Simd4f::set1(q * (vol_end._r2l - vol_beg._r2l));
    const Simd4f s_rr = Simd4f::set1(q * (vol_end._r2r - vol_beg._r2r));
    // Lane k starts k quarters of a group step after the beginning. For a gain going from 0 to 0.6
    // over 6 frames, q is 2/3, the step 0.4, and the lanes are 0, 0.1, 0.2 and 0.3.
    Simd4f g_ll = Simd4f::set1(vol_beg._l2l) + frac * s_ll;
    Simd4f g_lr = Simd4f::set1(vol_beg._l2r) + frac * s_lr;
    Simd4f g_rl = Simd4f::set1(vol_beg._r2l) + frac * s_rl;
    Simd4f g_rr = Simd4f::set1(vol_beg._r2r) + frac * s_rr;
    for (int p = 0; p < n4; p += 4)
    {
        const auto l = ld(src_0 + p);
        const auto r = ld(src_1 + p);
        st(dst_0 + p, l * g_ll + r * g_rl);
        st(dst_1 + p, l * g_lr + r * g_rr);
        // The gains move on only after both stores, so the two outputs of a group use the same
        // point of the ramp.
        g_ll += s_ll;
        g_lr += s_lr;
        g_rl += s_rl;
        g_rr += s_rr;
    }
    if (rem > 0)
    {
        const float inv_r = 1.0f / float(rem);
        // Lane 0 is the gain of frame n4; for fewer than four frames the loop has not run and it
        // is still the start gain. In the 6 frame example it is 0.4, the tail step is (0.6 - 0.4)
        // / 2 = 0.1, and the last frames get 0.4 and 0.5.
        float ll = g_ll.lane(0), lr = g_lr.lane(0), rl = g_rl.lane(0), rr = g_rr.lane(0);
        const float t_ll = (vol_end._l2l - ll) * inv_r;
        const float t_lr = (vol_end._l2r - lr) * inv_r;
        const float t_rl = (vol_end._r2l - rl) * inv_r;
        const float t_rr = (vol_end._r2r - rr) * inv_r;
        for (int p = n4; p < nbr_spl; ++p)
        {
            const float l = src_0[p];
            const float r = src_1[p];
            dst_0[p] = l * ll + r * rl;
            dst_1[p] = l * lr + r * rr;
            ll += t_ll;
            lr += t_lr;
            rl += t_rl;
            rr += t_rr;
        }
    }
}

template <class VD, class VS>
void Simd<VD, VS>::copy_2_2i(float* dst, const float* src_0, const float* src_1, int nbr_spl) noexcept
{
    // dst must hold 2 * nbr_spl floats and be separate from the sources, since it is written twice
    // as fast as they are read.
    constant(
        nbr_spl,
        [=](int p)
        {
            const auto l = ld(src_0 + p);
            const auto r = ld(src_1 + p);
            // Four frames make eight floats: l0 r0 l1 r1 go to the first vector and l2 r2 l3 r3 to
            // the second. The group at frame 4 thus lands at dst[8] to dst[15].
            st(dst + 2 * p, fnd::interleave_lo(l, r));
            st(dst + 2 * p + 4, fnd::interleave_hi(l, r));
        },
        [=](int p)
        {
            dst[2 * p] = src_0[p];
            dst[2 * p + 1] = src_1[p];
        });
}

// ---- mix -----------------------------------------------------------------------------------------

template <class VD, class VS>
void Simd<VD, VS>::mix_1_1(float* dst, const float* src, int nbr_spl) noexcept
{
    // Adds to what dst already holds, so the caller must have cleared or filled it before the
    // first source is mixed in.
    constant(
        nbr_spl, [=](int p) { st(dst + p, ldd(dst + p) + ld(src + p)); }, [=](int p) { dst[p] += src[p]; });
}

template <class VD, class VS>
void Simd<VD, VS>::mix_1_1_v(float* dst, const float* src, int nbr_spl, float vol) noexcept
{
    // A gain of 0 does nothing at all: dst keeps its bits and the source is not read, so a NaN in
    // a muted source cannot reach the mix.
    if (vol == 1)
        mix_1_1(dst, src, nbr_spl);
    else if (vol != 0)
    {
        const auto g = fnd::Simd4f::set1(vol);
        constant(
            nbr_spl, [=](int p) { st(dst + p, ldd(dst + p) + ld(src + p) * g); },
            [=](int p) { dst[p] += src[p] * vol; });
    }
}

template <class VD, class VS>
void Simd<VD, VS>::mix_1_1_vlr(float* dst, const float* src, int nbr_spl, float vol_beg, float vol_end) noexcept
{
    // Each frame is loaded from dst, added to and stored in one go, so mixing several sources in
    // turn accumulates them.
    ramp(
        nbr_spl, vol_beg, vol_end, [=](int p, fnd::Simd4f g) { st(dst + p, ldd(dst + p) + ld(src + p) * g); },
        [=](int p, float g) { dst[p] += src[p] * g; });
}

template <class VD, class VS>
void Simd<VD, VS>::mix_1_1_vlrauto(float* dst, const float* src, int nbr_spl, float vol_beg, float vol_end) noexcept
{
    // Unlike the copy versions, a constant gain of 0 leaves dst as it is, since adding silence
    // changes nothing.
    if (vol_beg == vol_end)
        mix_1_1_v(dst, src, nbr_spl, vol_beg);
    else
        mix_1_1_vlr(dst, src, nbr_spl, vol_beg, vol_end);
}

template <class VD, class VS>
void Simd<VD, VS>::mix_2_1(float* dst, const float* src_0, const float* src_1, int nbr_spl) noexcept
{
    // The sources are summed first and the result is then added to dst. The brackets matter:
    // another grouping rounds differently and would no longer match the single frame lambda.
    constant(
        nbr_spl, [=](int p) { st(dst + p, ldd(dst + p) + (ld(src_0 + p) + ld(src_1 + p))); },
        [=](int p) { dst[p] += src_0[p] + src_1[p]; });
}

template <class VD, class VS>
void Simd<VD, VS>::mix_2_1_v(float* dst, const float* src_0, const float* src_1, int nbr_spl, float vol) noexcept
{
    // The gain is applied once to the sum of the sources, not to each of them, which saves a
    // multiplication and fixes the rounding.
    if (vol == 1)
        mix_2_1(dst, src_0, src_1, nbr_spl);
    else if (vol != 0)
    {
        const auto g = fnd::Simd4f::set1(vol);
        constant(
            nbr_spl, [=](int p) { st(dst + p, ldd(dst + p) + (ld(src_0 + p) + ld(src_1 + p)) * g); },
            [=](int p) { dst[p] += (src_0[p] + src_1[p]) * vol; });
    }
}

template <class VD, class VS>
void Simd<VD, VS>::mix_2_1_vlrauto(float* dst, const float* src_0, const float* src_1, int nbr_spl, float vol_beg,
                                   float vol_end) noexcept
{
    // Only the constant path skips work for 0 and 1; the ramp keeps the sum-then-gain order of
    // mix_2_1_v, so both round in the same way.
    if (vol_beg == vol_end)
        mix_2_1_v(dst, src_0, src_1, nbr_spl, vol_beg);
    else
        ramp(
            nbr_spl, vol_beg, vol_end,
            [=](int p, fnd::Simd4f g) { st(dst + p, ldd(dst + p) + (ld(src_0 + p) + ld(src_1 + p)) * g); },
            [=](int p, float g) { dst[p] += (src_0[p] + src_1[p]) * g; });
}

template <class VD, class VS>
void Simd<VD, VS>::mix_2_2_v(float* dst_0, float* dst_1, const float* src_0, const float* src_1, int nbr_spl,
                             float vol) noexcept
{
    // Two separate passes, so dst_0 must not be the src_1 buffer, which the second call still has
    // to read.
    mix_1_1_v(dst_0, src_0, nbr_spl, vol);
    mix_1_1_v(dst_1, src_1, nbr_spl, vol);
}

// The gain of each frame from its index, beg + step i, not accumulated: the vector lanes get the same
// values as the single frames (i and i + {0, 1, 2, 3} are exact in float).
template <class VD, class VS>
void Simd<VD, VS>::mix_2_2_vlrauto(float* dst_0, float* dst_1, const float* src_0, const float* src_1, int nbr_spl,
                                   float vol_beg, float vol_end) noexcept
{
    using fnd::Simd4f;
    if (vol_beg == vol_end)
        mix_2_2_v(dst_0, dst_1, src_0, src_1, nbr_spl, vol_beg);
    else if (nbr_spl > 0)
    {
        // Going from 0 to 1 over 10 frames the step is 0.1 and frame 9 gets 0.9; as in ramp, the
        // end value is left for the next block.
        const float step = (vol_end - vol_beg) / float(nbr_spl);
        const auto b = Simd4f::set1(vol_beg), s = Simd4f::set1(step);
        auto group = [=](int p, Simd4f fi)
        {
            const auto g = b + s * fi;
            st(dst_0 + p, ldd(dst_0 + p) + ld(src_0 + p) * g);
            st(dst_1 + p, ldd(dst_1 + p) + ld(src_1 + p) * g);
        };
        // Frame indices as floats, two vectors stepping by 8 (exact up to 2^24 frames).
        auto fi_0 = Simd4f::set(0.0f, 1.0f, 2.0f, 3.0f);
        auto fi_1 = Simd4f::set(4.0f, 5.0f, 6.0f, 7.0f);
        const auto eight = Simd4f::set1(8.0f);
        const int n8 = nbr_spl & ~7;
        int pos = 0;
        for (; pos < n8; pos += 8)
        {
            // fi_0 always holds the indices of the group at pos and fi_1 those of the group at pos
            // + 4; both must advance by 8 together with pos.
            group(pos, fi_0);
            group(pos + 4, fi_1);
            fi_0 += eight;
            fi_1 += eight;
        }
        if ((nbr_spl & 4) != 0)
        {
            // fi_0 has already moved on to pos, so it fits the leftover group directly. With 13
            // frames it holds 8 to 11 here, and frame 12 is left to the loop below.
            group(pos, fi_0);
            pos += 4;
        }
        for (; pos < nbr_spl; ++pos)
        {
            // Must stay the same expression as g in the group lambda, or the gain would jump
            // slightly where the single frames take over.
            const float g = vol_beg + step * float(pos);
            dst_0[pos] += src_0[pos] * g;
            dst_1[pos] += src_1[pos] * g;
        }
    }
}

template <class VD, class VS>
void Simd<VD, VS>::mix_mat_2_2_v(float* dst_0, float* dst_1, const float* src_0, const float* src_1, int nbr_spl,
                                 const StereoLevel& vol) noexcept
{
    // Gains in locals: the stores could otherwise alias them.
    const float ll = vol._l2l, lr = vol._l2r, rl = vol._r2l, rr = vol._r2r;
    using fnd::Simd4f;
    const auto vll = Simd4f::set1(ll), vlr = Simd4f::set1(lr), vrl = Simd4f::set1(rl), vrr = Simd4f::set1(rr);
    constant(
        nbr_spl,
        [=](int p)
        {
            // Both sources are read before the outputs change, and the two products are added
            // together before they join dst; the single frames use the same grouping. There are no
            // shortcuts for zero or unit gains.
            const auto l = ld(src_0 + p);
            const auto r = ld(src_1 + p);
            st(dst_0 + p, ldd(dst_0 + p) + (l * vll + r * vrl));
            st(dst_1 + p, ldd(dst_1 + p) + (l * vlr + r * vrr));
        },
        [=](int p)
        {
            const float l = src_0[p];
            const float r = src_1[p];
            dst_0[p] += l * ll + r * rl;
            dst_1[p] += l * lr + r * rr;
        });
}

// ---- misc ----------------------------------------------------------------------------------------

template <class VD, class VS>
void Simd<VD, VS>::clear(float* dst, int nbr_spl) noexcept
{
    // The C library's fill uses the widest stores the machine has; all bytes 0 is +0.0f.
    if (nbr_spl <= 0)
        return;
    // The count is widened before it is scaled to bytes, so the size is not computed in int.
    std::memset(dst, 0, sizeof(float) * std::size_t(nbr_spl));
}

template <class VD, class VS>
void Simd<VD, VS>::add_sub_ip_2_2(float* dst_0, float* dst_1, int nbr_spl) noexcept
{
    constant(
        nbr_spl,
        [=](int p)
        {
            // Both inputs must be read before the first store, because each output needs both.
            // Nothing is halved: 3 and 1 become 4 and 2, and a second call gives 6 and 2, twice
            // the original values.
            const auto a = ldd(dst_0 + p);
            const auto b = ldd(dst_1 + p);
            st(dst_0 + p, a + b);
            st(dst_1 + p, a - b);
        },
        [=](int p)
        {
            const float a = dst_0[p];
            const float b = dst_1[p];
            dst_0[p] = a + b;
            dst_1[p] = a - b;
        });
}

// Groups of eight frames (two vectors), summed in the scalar order; the n mod 8 last frames go through
// the scalar version with the channel pointers advanced past the processed frames.
template <class VD, class VS>
void Simd<VD, VS>::sum_square_vec(float* dst, const float* const* src_ptr_arr, int nbr_spl, int nbr_chn,
                                  float init_val) noexcept
{
    using fnd::Simd4f;
    if (nbr_spl <= 0)
        return;
    // The tail below keeps its channel pointers in a fixed array of this size, so larger channel
    // counts go through the scalar version from the first frame.
    if (nbr_chn > _max_nbr_chn_sum_square)
    {
        Fpu::sum_square_n_1(dst, src_ptr_arr, nbr_spl, nbr_chn, init_val);
        return;
    }
    const int n8 = nbr_spl & ~7;
    const Simd4f init = Simd4f::set1(init_val);
    if (nbr_chn == 1)
    {
        const float* s0 = src_ptr_arr[0];
        for (int p = 0; p < n8; p += 8)
        {
            const auto a0 = ld(s0 + p);
            const auto a1 = ld(s0 + p + 4);
            // init_val is added after the squares here and for two channels, while the general
            // loop starts from it. The order affects rounding, so it should not be changed in one
            // place alone.
            st(dst + p, a0 * a0 + init);
            st(dst + p + 4, a1 * a1 + init);
        }
    }
    else if (nbr_chn == 2)
    {
        const float* s0 = src_ptr_arr[0];
        const float* s1 = src_ptr_arr[1];
        for (int p = 0; p < n8; p += 8)
        {
            const auto a0 = ld(s0 + p);
            const auto a1 = ld(s0 + p + 4);
            const auto b0 = ld(s1 + p);
            const auto b1 = ld(s1 + p + 4);
            st(dst + p, (a0 * a0 + b0 * b0) + init);
            st(dst + p + 4, (a1 * a1 + b1 * b1) + init);
        }
    }
    else
    {
        for (int p = 0; p < n8; p += 8)
        {
            // Channels form the inner loop, so the sums stay in registers and dst is written once
            // per group, after all channels of that group have been read.
            Simd4f sum0 = init;
            Simd4f sum1 = init;
            for (int c = 0; c < nbr_chn; ++c)
            {
                const auto x0 = ld(src_ptr_arr[c] + p);
                const auto x1 = ld(src_ptr_arr[c] + p + 4);
                sum0 += x0 * x0;
                sum1 += x1 * x1;
            }
            st(dst + p, sum0);
            st(dst + p + 4, sum1);
        }
    }
    // With 21 frames n8 is 16 and 5 frames go to the scalar version; below 8 frames the loops
    // above do nothing and it handles the whole block.
    if (n8 < nbr_spl)
    {
        const float* tail_ptr_arr[_max_nbr_chn_sum_square];
        // Only the first nbr_chn entries are set; the rest of the array stays uninitialised and
        // must not be read.
        for (int c = 0; c < nbr_chn; ++c)
            tail_ptr_arr[c] = src_ptr_arr[c] + n8;
        Fpu::sum_square_n_1(dst + n8, tail_ptr_arr, nbr_spl - n8, nbr_chn, init_val);
    }
}

// Plain entry point over sum_square_vec, which it shares with the version that applies a gain.
template <class VD, class VS>
void Simd<VD, VS>::sum_square_n_1(float* dst, const float* const* src_ptr_arr, int nbr_spl, int nbr_chn,
                                  float init_val) noexcept
{
    sum_square_vec(dst, src_ptr_arr, nbr_spl, nbr_chn, init_val);
}

template <class VD, class VS>
void Simd<VD, VS>::sum_square_n_1_v(float* dst, const float* const* src_ptr_arr, int nbr_spl, int nbr_chn,
                                    float init_val, float vol) noexcept
{
    // The gain is applied in a second pass over dst, so it scales init_val too: a sample of 2 with
    // init_val 1 and vol 0.5 gives (4 + 1) * 0.5 = 2.5. Gains of 0 and 1 are multiplied like
    // others.
    sum_square_vec(dst, src_ptr_arr, nbr_spl, nbr_chn, init_val);
    const auto g = fnd::Simd4f::set1(vol);
    constant(
        nbr_spl, [=](int p) { st(dst + p, ldd(dst + p) * g); }, [=](int p) { dst[p] *= vol; });
}

} // namespace mfx::dsp::mix
