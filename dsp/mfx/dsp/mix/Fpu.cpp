// Scalar block operations. Ramps: the gain of frame i is beg + i (end - beg) / n, accumulated with a
// step computed once per block. Lengths of 0 or less do nothing.
#include "mfx/dsp/mix/Fpu.h"

#include <algorithm>

namespace mfx::dsp::mix
{

namespace
{

// One gain; step = (end - beg) / n as a float division.
template <typename F>
inline void ramp_1(int n, float beg, float end, F&& fnc) noexcept
{
    // Returning here also keeps a zero length away from the division below.
    if (n <= 0)
        return;
    // The end gain is approached but not applied: with n = 4, beg = 0 and end = 1 the step is 0.25
    // and the frames get 0, 0.25, 0.5 and 0.75. A following block that begins at 1 continues the
    // line.
    const float step = (end - beg) / float(n);
    float g = beg;
    for (int i = 0; i < n; ++i)
    {
        // The callback runs before the gain advances, so frame 0 gets exactly beg.
        fnc(i, g);
        g += step;
    }
}

// Two gains (spreads); step = (1/n) (end - beg), the reciprocal computed once.
template <typename F>
inline void ramp_2(int n, float l_beg, float r_beg, float l_end, float r_end, F&& fnc) noexcept
{
    if (n <= 0)
        return;
    // Multiplying by a rounded reciprocal can differ in the last bit from the direct division in
    // ramp_1, so the two step rules are not interchangeable where results must match bit for bit.
    const float inv_n = 1.0f / float(n);
    const float step_l = inv_n * (l_end - l_beg);
    const float step_r = inv_n * (r_end - r_beg);
    float gl = l_beg;
    float gr = r_beg;
    for (int i = 0; i < n; ++i)
    {
        // Both gains advance once per frame. With n = 8 and a left gain going from 1 to 0, step_l
        // is -0.125 and the last frame gets 0.125.
        fnc(i, gl, gr);
        gl += step_l;
        gr += step_r;
    }
}

// Four gains (matrices), same step rule as the spreads.
template <typename F>
inline void ramp_mat(int n, const StereoLevel& beg, const StereoLevel& end, F&& fnc) noexcept
{
    if (n <= 0)
        return;
    const float inv_n = 1.0f / float(n);
    const float s_ll = inv_n * (end._l2l - beg._l2l);
    const float s_lr = inv_n * (end._l2r - beg._l2r);
    const float s_rl = inv_n * (end._r2l - beg._r2l);
    const float s_rr = inv_n * (end._r2r - beg._r2r);
    // A working copy is advanced, so the caller's beg is left unchanged. The callback sees the
    // same object each frame with its four gains updated together.
    StereoLevel g = beg;
    for (int i = 0; i < n; ++i)
    {
        fnc(i, g);
        g._l2l += s_ll;
        g._l2r += s_lr;
        g._r2l += s_rl;
        g._r2r += s_rr;
    }
}

// A negative n falls straight through the loop, so callers need no length check of their own.
inline void zero(float* dst, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        dst[i] = 0;
}

} // namespace

// ---- scale ---------------------------------------------------------------------------------------

void Fpu::scale_1_v(float* dst, int nbr_spl, float vol) noexcept
{
    // Gain 0 writes zeros instead of multiplying, which also clears infinities and NaNs that a
    // multiplication would keep as NaN. Gain 1 leaves the buffer untouched.
    if (vol == 0)
        zero(dst, nbr_spl);
    else if (vol != 1)
        for (int i = 0; i < nbr_spl; ++i)
            dst[i] *= vol;
}

void Fpu::scale_1_vlr(float* dst, int nbr_spl, float vol_beg, float vol_end) noexcept
{
    // The ramp has no shortcut for gains of 0 or 1; each frame is multiplied. The lambda captures
    // the pointer by value and writes through it.
    ramp_1(nbr_spl, vol_beg, vol_end, [=](int i, float g) { dst[i] *= g; });
}

void Fpu::scale_1_vlrauto(float* dst, int nbr_spl, float vol_beg, float vol_end) noexcept
{
    // The comparison is exact, so even a tiny difference selects the ramp. Equal ends go to the
    // constant version, which brings its shortcuts for 0 and 1 and avoids stepping the gain.
    if (vol_beg == vol_end)
        scale_1_v(dst, nbr_spl, vol_beg);
    else
        scale_1_vlr(dst, nbr_spl, vol_beg, vol_end);
}

void Fpu::scale_2_v(float* dst_0, float* dst_1, int nbr_spl, float vol) noexcept
{
    // The channels are handled one after the other as independent buffers. Passing the same buffer
    // twice would apply the gain twice, for example 0.5 becoming 0.25.
    scale_1_v(dst_0, nbr_spl, vol);
    scale_1_v(dst_1, nbr_spl, vol);
}

void Fpu::scale_2_vlr(float* dst_0, float* dst_1, int nbr_spl, float vol_beg, float vol_end) noexcept
{
    // One ramp drives both channels, so left and right get the identical gain in each frame and
    // the balance between them does not move.
    ramp_1(nbr_spl, vol_beg, vol_end,
           [=](int i, float g)
           {
               dst_0[i] *= g;
               dst_1[i] *= g;
           });
}

void Fpu::scale_2_vlrauto(float* dst_0, float* dst_1, int nbr_spl, float vol_beg, float vol_end) noexcept
{
    // Both channels share one pair of gains, so a single comparison decides for the two of them.
    if (vol_beg == vol_end)
        scale_2_v(dst_0, dst_1, nbr_spl, vol_beg);
    else
        scale_2_vlr(dst_0, dst_1, nbr_spl, vol_beg, vol_end);
}

// ---- copy, planar --------------------------------------------------------------------------------

void Fpu::copy_1_1(float* dst, const float* src, int nbr_spl) noexcept
{
    // Copies in ascending order. dst may equal src, but a dst that starts a little after src
    // inside the same buffer would reread samples already overwritten: with dst = src + 1 the
    // first sample is repeated throughout.
    for (int i = 0; i < nbr_spl; ++i)
        dst[i] = src[i];
}

void Fpu::copy_1_1_v(float* dst, const float* src, int nbr_spl, float vol) noexcept
{
    // At gain 0 the source is not read and dst is still overwritten with zeros, unlike the mix
    // versions, which leave dst as it is. Gain 1 becomes a plain copy.
    if (vol == 0)
        zero(dst, nbr_spl);
    else if (vol == 1)
        copy_1_1(dst, src, nbr_spl);
    else
        for (int i = 0; i < nbr_spl; ++i)
            dst[i] = src[i] * vol;
}

void Fpu::copy_1_1_vlr(float* dst, const float* src, int nbr_spl, float vol_beg, float vol_end) noexcept
{
    // Each output depends on the source sample of the same index, so dst may equal src.
    ramp_1(nbr_spl, vol_beg, vol_end, [=](int i, float g) { dst[i] = src[i] * g; });
}

void Fpu::copy_1_1_vlrauto(float* dst, const float* src, int nbr_spl, float vol_beg, float vol_end) noexcept
{
    // Equal ends of 0 therefore clear dst without reading src, while a ramp that merely starts at
    // 0 reads the source from the first frame.
    if (vol_beg == vol_end)
        copy_1_1_v(dst, src, nbr_spl, vol_beg);
    else
        copy_1_1_vlr(dst, src, nbr_spl, vol_beg, vol_end);
}

void Fpu::copy_1_2(float* dst_0, float* dst_1, const float* src, int nbr_spl) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
    {
        // The sample is held in a local before either write, so one of the destinations may be the
        // source buffer itself.
        const float x = src[i];
        dst_0[i] = x;
        dst_1[i] = x;
    }
}

void Fpu::copy_1_2_v(float* dst_0, float* dst_1, const float* src, int nbr_spl, float vol) noexcept
{
    // Silence still has to overwrite both destinations, because this is a copy and old contents
    // must not remain.
    if (vol == 0)
    {
        zero(dst_0, nbr_spl);
        zero(dst_1, nbr_spl);
    }
    else if (vol == 1)
        copy_1_2(dst_0, dst_1, src, nbr_spl);
    else
        for (int i = 0; i < nbr_spl; ++i)
        {
            // The product is computed once and stored twice, so both outputs are bit-identical.
            const float x = src[i] * vol;
            dst_0[i] = x;
            dst_1[i] = x;
        }
}

void Fpu::copy_1_2_vlr(float* dst_0, float* dst_1, const float* src, int nbr_spl, float vol_beg, float vol_end) noexcept
{
    // A mono source fades identically into both outputs, since one gain and one product serve the
    // whole frame.
    ramp_1(nbr_spl, vol_beg, vol_end,
           [=](int i, float g)
           {
               const float x = src[i] * g;
               dst_0[i] = x;
               dst_1[i] = x;
           });
}

void Fpu::copy_1_2_vlrauto(float* dst_0, float* dst_1, const float* src, int nbr_spl, float vol_beg,
                           float vol_end) noexcept
{
    if (vol_beg == vol_end)
        copy_1_2_v(dst_0, dst_1, src, nbr_spl, vol_beg);
    else
        copy_1_2_vlr(dst_0, dst_1, src, nbr_spl, vol_beg, vol_end);
}

void Fpu::copy_2_1(float* dst, const float* src_0, const float* src_1, int nbr_spl) noexcept
{
    // This is a plain sum with no halving: inputs of 1.0 and 1.0 give 2.0. A caller that wants the
    // average passes a gain of 0.5 to the _v version.
    for (int i = 0; i < nbr_spl; ++i)
        dst[i] = src_0[i] + src_1[i];
}

void Fpu::copy_2_1_v(float* dst, const float* src_0, const float* src_1, int nbr_spl, float vol) noexcept
{
    // The gain applies to the sum, so 0 skips reading both sources and 1 falls back to the plain
    // sum. Otherwise 0.5 and 0.25 with vol = 2 give 0.75 * 2 = 1.5.
    if (vol == 0)
        zero(dst, nbr_spl);
    else if (vol == 1)
        copy_2_1(dst, src_0, src_1, nbr_spl);
    else
        for (int i = 0; i < nbr_spl; ++i)
            dst[i] = (src_0[i] + src_1[i]) * vol;
}

void Fpu::copy_2_1_vlr(float* dst, const float* src_0, const float* src_1, int nbr_spl, float vol_beg,
                       float vol_end) noexcept
{
    // The sources are added first and the ramped gain is applied to the result, which matches the
    // order of operations in the constant version.
    ramp_1(nbr_spl, vol_beg, vol_end, [=](int i, float g) { dst[i] = (src_0[i] + src_1[i]) * g; });
}

void Fpu::copy_2_1_vlrauto(float* dst, const float* src_0, const float* src_1, int nbr_spl, float vol_beg,
                           float vol_end) noexcept
{
    if (vol_beg == vol_end)
        copy_2_1_v(dst, src_0, src_1, nbr_spl, vol_beg);
    else
        copy_2_1_vlr(dst, src_0, src_1, nbr_spl, vol_beg, vol_end);
}

void Fpu::copy_2_2(float* dst_0, float* dst_1, const float* src_0, const float* src_1, int nbr_spl) noexcept
{
    // The first channel is copied completely before the second starts. dst_0 must therefore not
    // overlap src_1, or the second copy would read overwritten samples; this cannot swap two
    // channels in place.
    copy_1_1(dst_0, src_0, nbr_spl);
    copy_1_1(dst_1, src_1, nbr_spl);
}

void Fpu::copy_2_2_v(float* dst_0, float* dst_1, const float* src_0, const float* src_1, int nbr_spl,
                     float vol) noexcept
{
    // Each channel picks its own path inside copy_1_1_v, with the same order constraint as
    // copy_2_2: the first output is finished before src_1 is read.
    copy_1_1_v(dst_0, src_0, nbr_spl, vol);
    copy_1_1_v(dst_1, src_1, nbr_spl, vol);
}

void Fpu::copy_2_2_vlr(float* dst_0, float* dst_1, const float* src_0, const float* src_1, int nbr_spl, float vol_beg,
                       float vol_end) noexcept
{
    // Unlike the constant version, this goes through the two channels frame by frame, because both
    // have to follow the same gain.
    ramp_1(nbr_spl, vol_beg, vol_end,
           [=](int i, float g)
           {
               dst_0[i] = src_0[i] * g;
               dst_1[i] = src_1[i] * g;
           });
}

void Fpu::copy_2_2_vlrauto(float* dst_0, float* dst_1, const float* src_0, const float* src_1, int nbr_spl,
                           float vol_beg, float vol_end) noexcept
{
    if (vol_beg == vol_end)
        copy_2_2_v(dst_0, dst_1, src_0, src_1, nbr_spl, vol_beg);
    else
        copy_2_2_vlr(dst_0, dst_1, src_0, src_1, nbr_spl, vol_beg, vol_end);
}

// ---- spread, crossfade, matrix -----------------------------------------------------------------

void Fpu::copy_spread_1_2_v(float* dst_0, float* dst_1, const float* src, int nbr_spl, float vol_l,
                            float vol_r) noexcept
{
    // There are no shortcuts for gains of 0 or 1 here. A zero gain still multiplies, so an
    // infinite or NaN source sample gives NaN on that side.
    for (int i = 0; i < nbr_spl; ++i)
    {
        const float x = src[i];
        dst_0[i] = x * vol_l;
        dst_1[i] = x * vol_r;
    }
}

void Fpu::copy_spread_1_2_vlr(float* dst_0, float* dst_1, const float* src, int nbr_spl, float vol_l_beg,
                              float vol_r_beg, float vol_l_end, float vol_r_end) noexcept
{
    ramp_2(nbr_spl, vol_l_beg, vol_r_beg, vol_l_end, vol_r_end,
           [=](int i, float gl, float gr)
           {
               // The source sample is read once before the writes, so dst_0 may be the same buffer
               // as src.
               const float x = src[i];
               dst_0[i] = x * gl;
               dst_1[i] = x * gr;
           });
}

void Fpu::copy_spread_1_2_vlrauto(float* dst_0, float* dst_1, const float* src, int nbr_spl, float vol_l_beg,
                                  float vol_r_beg, float vol_l_end, float vol_r_end) noexcept
{
    // Both sides must be constant to take the simple path. If one side alone changes, the ramp
    // runs for both, and the constant side gets a step of 0 and keeps its gain.
    if (vol_l_beg == vol_l_end && vol_r_beg == vol_r_end)
        copy_spread_1_2_v(dst_0, dst_1, src, nbr_spl, vol_l_beg, vol_r_beg);
    else
        copy_spread_1_2_vlr(dst_0, dst_1, src, nbr_spl, vol_l_beg, vol_r_beg, vol_l_end, vol_r_end);
}

void Fpu::copy_xfade_2_1_v(float* dst, const float* src_0, const float* src_1, int nbr_spl, float xf) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
    {
        const float a = src_0[i];
        // xf = 0 gives src_0 and xf = 1 gives src_1 up to rounding. With samples 1 and 3 and xf =
        // 0.25 the result is 1 + 0.25 * 2 = 1.5. xf is not clamped.
        dst[i] = a + xf * (src_1[i] - a);
    }
}

void Fpu::copy_xfade_2_1_vlr(float* dst, const float* src_0, const float* src_1, int nbr_spl, float xf_beg,
                             float xf_end) noexcept
{
    // The value being ramped is the fade position, not a gain. The last frame stops one step short
    // of xf_end, so a full fade to src_1 is completed by the next block.
    ramp_1(nbr_spl, xf_beg, xf_end,
           [=](int i, float g)
           {
               const float a = src_0[i];
               dst[i] = a + g * (src_1[i] - a);
           });
}

void Fpu::copy_xfade_2_1_vlrauto(float* dst, const float* src_0, const float* src_1, int nbr_spl, float xf_beg,
                                 float xf_end) noexcept
{
    // A position resting at 0 or 1 still goes through the interpolation formula; there is no
    // plain-copy path for it.
    if (xf_beg == xf_end)
        copy_xfade_2_1_v(dst, src_0, src_1, nbr_spl, xf_beg);
    else
        copy_xfade_2_1_vlr(dst, src_0, src_1, nbr_spl, xf_beg, xf_end);
}

void Fpu::copy_xfade_3_1(float* dst, const float* src_0, const float* src_1, const float* xf, int nbr_spl) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
    {
        const float a = src_0[i];
        // The position comes from a third buffer, one value per frame, so the fade can follow any
        // curve. Values outside 0 to 1 extrapolate: xf = 2 gives 2 * src_1 - src_0.
        dst[i] = a + (src_1[i] - a) * xf[i];
    }
}

void Fpu::copy_mat_2_2_v(float* dst_0, float* dst_1, const float* src_0, const float* src_1, int nbr_spl,
                         const StereoLevel& vol) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
    {
        // Both inputs are read before either output is written, which lets the matrix work in
        // place with dst_0 = src_0 and dst_1 = src_1.
        const float l = src_0[i];
        const float r = src_1[i];
        // Each output gathers the gains that end in its own side. With _l2l = _r2r = 0 and _l2r =
        // _r2l = 1 the two channels are swapped.
        dst_0[i] = l * vol._l2l + r * vol._r2l;
        dst_1[i] = l * vol._l2r + r * vol._r2r;
    }
}

void Fpu::copy_mat_2_2_vlr(float* dst_0, float* dst_1, const float* src_0, const float* src_1, int nbr_spl,
                           const StereoLevel& vol_beg, const StereoLevel& vol_end) noexcept
{
    // All four gains move in step, so every frame uses one consistent matrix between vol_beg and
    // vol_end. In-place use works as in the constant version.
    ramp_mat(nbr_spl, vol_beg, vol_end,
             [=](int i, const StereoLevel& g)
             {
                 const float l = src_0[i];
                 const float r = src_1[i];
                 dst_0[i] = l * g._l2l + r * g._r2l;
                 dst_1[i] = l * g._l2r + r * g._r2r;
             });
}

void Fpu::copy_mat_2_2_vlrauto(float* dst_0, float* dst_1, const float* src_0, const float* src_1, int nbr_spl,
                               const StereoLevel& vol_beg, const StereoLevel& vol_end) noexcept
{
    // The two levels are compared as a whole; a change in one of the four gains is meant for the
    // ramp, which then steps the others by zero.
    if (vol_beg == vol_end)
        copy_mat_2_2_v(dst_0, dst_1, src_0, src_1, nbr_spl, vol_beg);
    else
        copy_mat_2_2_vlr(dst_0, dst_1, src_0, src_1, nbr_spl, vol_beg, vol_end);
}

// ---- copy, interleaved ---------------------------------------------------------------------------

void Fpu::copy_1_2i(float* dst, const float* src, int nbr_spl) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
    {
        const float x = src[i];
        // dst holds two floats per frame, so frame 3 lands in dst[6] and dst[7]. dst must not be
        // src: frame 0 would already overwrite src[1].
        dst[2 * i] = x;
        dst[2 * i + 1] = x;
    }
}

void Fpu::copy_1_2i_v(float* dst, const float* src, int nbr_spl, float vol) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
    {
        // The interleaved versions multiply for every gain, with no special case for 0 or 1. A
        // gain of 0 on a NaN sample therefore stays NaN, where copy_1_2_v would write 0.
        const float x = src[i] * vol;
        dst[2 * i] = x;
        dst[2 * i + 1] = x;
    }
}

void Fpu::copy_1_2i_vlr(float* dst, const float* src, int nbr_spl, float vol_beg, float vol_end) noexcept
{
    // nbr_spl counts frames, not floats, so the gain advances once per pair and both slots of a
    // frame share it.
    ramp_1(nbr_spl, vol_beg, vol_end,
           [=](int i, float g)
           {
               const float x = src[i] * g;
               dst[2 * i] = x;
               dst[2 * i + 1] = x;
           });
}

void Fpu::copy_1_2i_vlrauto(float* dst, const float* src, int nbr_spl, float vol_beg, float vol_end) noexcept
{
    if (vol_beg == vol_end)
        copy_1_2i_v(dst, src, nbr_spl, vol_beg);
    else
        copy_1_2i_vlr(dst, src, nbr_spl, vol_beg, vol_end);
}

void Fpu::copy_2_2i(float* dst, const float* src_0, const float* src_1, int nbr_spl) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
    {
        // Channel 0 goes to the even slots and channel 1 to the odd ones. Neither source should
        // overlap dst, which grows twice as fast as the sources are read.
        dst[2 * i] = src_0[i];
        dst[2 * i + 1] = src_1[i];
    }
}

void Fpu::copy_2_2i_v(float* dst, const float* src_0, const float* src_1, int nbr_spl, float vol) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
    {
        dst[2 * i] = src_0[i] * vol;
        dst[2 * i + 1] = src_1[i] * vol;
    }
}

void Fpu::copy_2_2i_vlr(float* dst, const float* src_0, const float* src_1, int nbr_spl, float vol_beg,
                        float vol_end) noexcept
{
    // One gain per frame covers both slots; stepping it per float would make the ramp run at
    // double speed and give the right channel a different gain.
    ramp_1(nbr_spl, vol_beg, vol_end,
           [=](int i, float g)
           {
               dst[2 * i] = src_0[i] * g;
               dst[2 * i + 1] = src_1[i] * g;
           });
}

void Fpu::copy_2_2i_vlrauto(float* dst, const float* src_0, const float* src_1, int nbr_spl, float vol_beg,
                            float vol_end) noexcept
{
    if (vol_beg == vol_end)
        copy_2_2i_v(dst, src_0, src_1, nbr_spl, vol_beg);
    else
        copy_2_2i_vlr(dst, src_0, src_1, nbr_spl, vol_beg, vol_end);
}

void Fpu::copy_4_4i(float* dst, const float* src_0, const float* src_1, const float* src_2, const float* src_3,
                    int nbr_spl) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
    {
        // Frame i occupies dst[4i] to dst[4i + 3], so dst needs 4 * nbr_spl floats.
        dst[4 * i] = src_0[i];
        dst[4 * i + 1] = src_1[i];
        dst[4 * i + 2] = src_2[i];
        dst[4 * i + 3] = src_3[i];
    }
}

void Fpu::copy_2_4i2(float* dst, const float* src_0, const float* src_1, int nbr_spl) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
    {
        // Slots 2 and 3 of each frame keep their contents. A second call with dst + 2 can fill
        // them with another pair.
        dst[4 * i] = src_0[i];
        dst[4 * i + 1] = src_1[i];
    }
}

void Fpu::copy_1_ni1(float* dst, const float* src, int nbr_spl, int nbr_chn) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
        dst[i * nbr_chn] = src[i];
}

void Fpu::copy_2i_1(float* dst, const float* src, int nbr_spl) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
        dst[i] = src[2 * i] + src[2 * i + 1];
}

void Fpu::copy_2i_1_v(float* dst, const float* src, int nbr_spl, float vol) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
        dst[i] = (src[2 * i] + src[2 * i + 1]) * vol;
}

void Fpu::copy_2i_1_vlr(float* dst, const float* src, int nbr_spl, float vol_beg, float vol_end) noexcept
{
    ramp_1(nbr_spl, vol_beg, vol_end, [=](int i, float g) { dst[i] = (src[2 * i] + src[2 * i + 1]) * g; });
}

void Fpu::copy_2i_1_vlrauto(float* dst, const float* src, int nbr_spl, float vol_beg, float vol_end) noexcept
{
    if (vol_beg == vol_end)
        copy_2i_1_v(dst, src, nbr_spl, vol_beg);
    else
        copy_2i_1_vlr(dst, src, nbr_spl, vol_beg, vol_end);
}

void Fpu::copy_2i_2(float* dst_0, float* dst_1, const float* src, int nbr_spl) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
    {
        // Each destination receives nbr_spl floats while src supplies twice that number.
        dst_0[i] = src[2 * i];
        dst_1[i] = src[2 * i + 1];
    }
}

void Fpu::copy_2i_2_v(float* dst_0, float* dst_1, const float* src, int nbr_spl, float vol) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
    {
        dst_0[i] = src[2 * i] * vol;
        dst_1[i] = src[2 * i + 1] * vol;
    }
}

void Fpu::copy_2i_2_vlr(float* dst_0, float* dst_1, const float* src, int nbr_spl, float vol_beg,
                        float vol_end) noexcept
{
    // Both outputs take the same gain in a frame, and the ramp length is the frame count rather
    // than the number of floats read.
    ramp_1(nbr_spl, vol_beg, vol_end,
           [=](int i, float g)
           {
               dst_0[i] = src[2 * i] * g;
               dst_1[i] = src[2 * i + 1] * g;
           });
}

void Fpu::copy_2i_2_vlrauto(float* dst_0, float* dst_1, const float* src, int nbr_spl, float vol_beg,
                            float vol_end) noexcept
{
    if (vol_beg == vol_end)
        copy_2i_2_v(dst_0, dst_1, src, nbr_spl, vol_beg);
    else
        copy_2i_2_vlr(dst_0, dst_1, src, nbr_spl, vol_beg, vol_end);
}

void Fpu::copy_4i_1(float* dst, const float* src, int nbr_spl) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
        dst[i] = ((src[4 * i] + src[4 * i + 1]) + src[4 * i + 2]) + src[4 * i + 3];
}

void Fpu::copy_4i_4(float* dst_0, float* dst_1, float* dst_2, float* dst_3, const float* src, int nbr_spl) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
    {
        dst_0[i] = src[4 * i];
        dst_1[i] = src[4 * i + 1];
        dst_2[i] = src[4 * i + 2];
        dst_3[i] = src[4 * i + 3];
    }
}

void Fpu::copy_4i2_2(float* dst_0, float* dst_1, const float* src, int nbr_spl) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
    {
        // Takes the first two of four slots and ignores the rest; passing src + 2 selects the
        // other pair.
        dst_0[i] = src[4 * i];
        dst_1[i] = src[4 * i + 1];
    }
}

void Fpu::copy_ni1_1(float* dst, const float* src, int nbr_spl, int nbr_chn) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
        dst[i] = src[i * nbr_chn];
}

void Fpu::copy_nip_mip(float* dst, const float* src, int nbr_spl, int nbr_chn_dst, int nbr_chn_src,
                       int nbr_chn_proc) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
        for (int k = 0; k < nbr_chn_proc; ++k)
            dst[i * nbr_chn_dst + k] = src[i * nbr_chn_src + k];
}

// ---- mix, planar ---------------------------------------------------------------------------------

void Fpu::mix_1_1(float* dst, const float* src, int nbr_spl) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
        dst[i] += src[i];
}

void Fpu::mix_1_1_v(float* dst, const float* src, int nbr_spl, float vol) noexcept
{
    // Gain 0 returns without touching either buffer, since adding silence changes nothing. As a
    // result a NaN in the source does not reach dst at that gain.
    if (vol == 1)
        mix_1_1(dst, src, nbr_spl);
    else if (vol != 0)
        for (int i = 0; i < nbr_spl; ++i)
            dst[i] += src[i] * vol;
}

void Fpu::mix_1_1_vlr(float* dst, const float* src, int nbr_spl, float vol_beg, float vol_end) noexcept
{
    // The ramp scales the source alone; what is already in dst keeps its level.
    ramp_1(nbr_spl, vol_beg, vol_end, [=](int i, float g) { dst[i] += src[i] * g; });
}

void Fpu::mix_1_1_vlrauto(float* dst, const float* src, int nbr_spl, float vol_beg, float vol_end) noexcept
{
    // Constant silence costs no loop at all through mix_1_1_v, so an idle source can be mixed at 0
    // to 0 cheaply.
    if (vol_beg == vol_end)
        mix_1_1_v(dst, src, nbr_spl, vol_beg);
    else
        mix_1_1_vlr(dst, src, nbr_spl, vol_beg, vol_end);
}

void Fpu::mix_1_2(float* dst_0, float* dst_1, const float* src, int nbr_spl) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
    {
        // The sample is saved first, so adding into dst_0 cannot alter what dst_1 receives, even
        // if dst_0 is the source buffer.
        const float x = src[i];
        dst_0[i] += x;
        dst_1[i] += x;
    }
}

void Fpu::mix_1_2_v(float* dst_0, float* dst_1, const float* src, int nbr_spl, float vol) noexcept
{
    // Testing for 1 first leaves three outcomes: plain addition, nothing at all for 0, or one
    // product shared by both outputs.
    if (vol == 1)
        mix_1_2(dst_0, dst_1, src, nbr_spl);
    else if (vol != 0)
        for (int i = 0; i < nbr_spl; ++i)
        {
            const float x = src[i] * vol;
            dst_0[i] += x;
            dst_1[i] += x;
        }
}

void Fpu::mix_1_2_vlr(float* dst_0, float* dst_1, const float* src, int nbr_spl, float vol_beg, float vol_end) noexcept
{
    ramp_1(nbr_spl, vol_beg, vol_end,
           [=](int i, float g)
           {
               const float x = src[i] * g;
               dst_0[i] += x;
               dst_1[i] += x;
           });
}

void Fpu::mix_1_2_vlrauto(float* dst_0, float* dst_1, const float* src, int nbr_spl, float vol_beg,
                          float vol_end) noexcept
{
    if (vol_beg == vol_end)
        mix_1_2_v(dst_0, dst_1, src, nbr_spl, vol_beg);
    else
        mix_1_2_vlr(dst_0, dst_1, src, nbr_spl, vol_beg, vol_end);
}

void Fpu::mix_2_1(float* dst, const float* src_0, const float* src_1, int nbr_spl) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
        dst[i] += src_0[i] + src_1[i];
}

void Fpu::mix_2_1_v(float* dst, const float* src_0, const float* src_1, int nbr_spl, float vol) noexcept
{
    if (vol == 1)
        mix_2_1(dst, src_0, src_1, nbr_spl);
    else if (vol != 0)
        for (int i = 0; i < nbr_spl; ++i)
            dst[i] += (src_0[i] + src_1[i]) * vol;
}

void Fpu::mix_2_1_vlr(float* dst, const float* src_0, const float* src_1, int nbr_spl, float vol_beg,
                      float vol_end) noexcept
{
    // The gain applies to the sum of the sources, in the same order as the constant version.
    ramp_1(nbr_spl, vol_beg, vol_end, [=](int i, float g) { dst[i] += (src_0[i] + src_1[i]) * g; });
}

void Fpu::mix_2_1_vlrauto(float* dst, const float* src_0, const float* src_1, int nbr_spl, float vol_beg,
                          float vol_end) noexcept
{
    if (vol_beg == vol_end)
        mix_2_1_v(dst, src_0, src_1, nbr_spl, vol_beg);
    else
        mix_2_1_vlr(dst, src_0, src_1, nbr_spl, vol_beg, vol_end);
}

void Fpu::mix_2_2(float* dst_0, float* dst_1, const float* src_0, const float* src_1, int nbr_spl) noexcept
{
    // Channel 0 is mixed over the whole block before channel 1 is read, so dst_0 must not overlap
    // src_1.
    mix_1_1(dst_0, src_0, nbr_spl);
    mix_1_1(dst_1, src_1, nbr_spl);
}

void Fpu::mix_2_2_v(float* dst_0, float* dst_1, const float* src_0, const float* src_1, int nbr_spl, float vol) noexcept
{
    mix_1_1_v(dst_0, src_0, nbr_spl, vol);
    mix_1_1_v(dst_1, src_1, nbr_spl, vol);
}

void Fpu::mix_2_2_vlr(float* dst_0, float* dst_1, const float* src_0, const float* src_1, int nbr_spl, float vol_beg,
                      float vol_end) noexcept
{
    // One ramp runs across both channels, so the stereo image stays put while the level changes.
    ramp_1(nbr_spl, vol_beg, vol_end,
           [=](int i, float g)
           {
               dst_0[i] += src_0[i] * g;
               dst_1[i] += src_1[i] * g;
           });
}

void Fpu::mix_2_2_vlrauto(float* dst_0, float* dst_1, const float* src_0, const float* src_1, int nbr_spl,
                          float vol_beg, float vol_end) noexcept
{
    if (vol_beg == vol_end)
        mix_2_2_v(dst_0, dst_1, src_0, src_1, nbr_spl, vol_beg);
    else
        mix_2_2_vlr(dst_0, dst_1, src_0, src_1, nbr_spl, vol_beg, vol_end);
}

void Fpu::mix_spread_1_2_v(float* dst_0, float* dst_1, const float* src, int nbr_spl, float vol_l, float vol_r) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
    {
        const float x = src[i];
        // Both products are computed on every call, including when a gain is 0. The two gains are
        // independent, so a mono source can be placed between the outputs: 0.75 and 0.25 turn a
        // sample of 4 into additions of 3 and 1.
        dst_0[i] += x * vol_l;
        dst_1[i] += x * vol_r;
    }
}

void Fpu::mix_spread_1_2_vlr(float* dst_0, float* dst_1, const float* src, int nbr_spl, float vol_l_beg,
                             float vol_r_beg, float vol_l_end, float vol_r_end) noexcept
{
    ramp_2(nbr_spl, vol_l_beg, vol_r_beg, vol_l_end, vol_r_end,
           [=](int i, float gl, float gr)
           {
               const float x = src[i];
               dst_0[i] += x * gl;
               dst_1[i] += x * gr;
           });
}

void Fpu::mix_spread_1_2_vlrauto(float* dst_0, float* dst_1, const float* src, int nbr_spl, float vol_l_beg,
                                 float vol_r_beg, float vol_l_end, float vol_r_end) noexcept
{
    // All four values matter: a source that moves from side to side with one gain unchanged still
    // needs the ramp.
    if (vol_l_beg == vol_l_end && vol_r_beg == vol_r_end)
        mix_spread_1_2_v(dst_0, dst_1, src, nbr_spl, vol_l_beg, vol_r_beg);
    else
        mix_spread_1_2_vlr(dst_0, dst_1, src, nbr_spl, vol_l_beg, vol_r_beg, vol_l_end, vol_r_end);
}

void Fpu::mix_mat_2_2_v(float* dst_0, float* dst_1, const float* src_0, const float* src_1, int nbr_spl,
                        const StereoLevel& vol) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
    {
        // The inputs are held in locals because dst_0 is updated first. If it shared memory with a
        // source, the second line would otherwise use the new value.
        const float l = src_0[i];
        const float r = src_1[i];
        dst_0[i] += l * vol._l2l + r * vol._r2l;
        dst_1[i] += l * vol._l2r + r * vol._r2r;
    }
}

void Fpu::mix_mat_2_2_vlr(float* dst_0, float* dst_1, const float* src_0, const float* src_1, int nbr_spl,
                          const StereoLevel& vol_beg, const StereoLevel& vol_end) noexcept
{
    // The matrix gains are interpolated one by one, so halfway from the identity to a full swap
    // each of the four is 0.5 and both outputs receive half the sum.
    ramp_mat(nbr_spl, vol_beg, vol_end,
             [=](int i, const StereoLevel& g)
             {
                 const float l = src_0[i];
                 const float r = src_1[i];
                 dst_0[i] += l * g._l2l + r * g._r2l;
                 dst_1[i] += l * g._l2r + r * g._r2r;
             });
}

void Fpu::mix_mat_2_2_vlrauto(float* dst_0, float* dst_1, const float* src_0, const float* src_1, int nbr_spl,
                              const StereoLevel& vol_beg, const StereoLevel& vol_end) noexcept
{
    // An all-zero matrix at both ends still runs the constant loop and adds products of zero,
    // since the matrix versions have no shortcut for silence.
    if (vol_beg == vol_end)
        mix_mat_2_2_v(dst_0, dst_1, src_0, src_1, nbr_spl, vol_beg);
    else
        mix_mat_2_2_vlr(dst_0, dst_1, src_0, src_1, nbr_spl, vol_beg, vol_end);
}

// ---- mix, interleaved ----------------------------------------------------------------------------

void Fpu::mix_1_2i(float* dst, const float* src, int nbr_spl) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
    {
        const float x = src[i];
        // Adds the same sample to both slots of the frame; dst must already hold valid data for 2
        // * nbr_spl floats.
        dst[2 * i] += x;
        dst[2 * i + 1] += x;
    }
}

void Fpu::mix_1_2i_v(float* dst, const float* src, int nbr_spl, float vol) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
    {
        // No early exit for gain 0, unlike mix_1_2_v: the loop still adds the products.
        const float x = src[i] * vol;
        dst[2 * i] += x;
        dst[2 * i + 1] += x;
    }
}

void Fpu::mix_1_2i_vlr(float* dst, const float* src, int nbr_spl, float vol_beg, float vol_end) noexcept
{
    // Each frame adds one scaled sample to two neighbouring slots, so the index doubles while the
    // gain index does not.
    ramp_1(nbr_spl, vol_beg, vol_end,
           [=](int i, float g)
           {
               const float x = src[i] * g;
               dst[2 * i] += x;
               dst[2 * i + 1] += x;
           });
}

void Fpu::mix_1_2i_vlrauto(float* dst, const float* src, int nbr_spl, float vol_beg, float vol_end) noexcept
{
    if (vol_beg == vol_end)
        mix_1_2i_v(dst, src, nbr_spl, vol_beg);
    else
        mix_1_2i_vlr(dst, src, nbr_spl, vol_beg, vol_end);
}

void Fpu::mix_2_2i(float* dst, const float* src_0, const float* src_1, int nbr_spl) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
    {
        // The existing interleaved contents are kept and the planar channels are added to their
        // own slots.
        dst[2 * i] += src_0[i];
        dst[2 * i + 1] += src_1[i];
    }
}

void Fpu::mix_2_2i_v(float* dst, const float* src_0, const float* src_1, int nbr_spl, float vol) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
    {
        dst[2 * i] += src_0[i] * vol;
        dst[2 * i + 1] += src_1[i] * vol;
    }
}

void Fpu::mix_2_2i_vlr(float* dst, const float* src_0, const float* src_1, int nbr_spl, float vol_beg,
                       float vol_end) noexcept
{
    // The gain follows the frame number, so src_0[i] and src_1[i] are scaled alike before they
    // join dst.
    ramp_1(nbr_spl, vol_beg, vol_end,
           [=](int i, float g)
           {
               dst[2 * i] += src_0[i] * g;
               dst[2 * i + 1] += src_1[i] * g;
           });
}

void Fpu::mix_2_2i_vlrauto(float* dst, const float* src_0, const float* src_1, int nbr_spl, float vol_beg,
                           float vol_end) noexcept
{
    if (vol_beg == vol_end)
        mix_2_2i_v(dst, src_0, src_1, nbr_spl, vol_beg);
    else
        mix_2_2i_vlr(dst, src_0, src_1, nbr_spl, vol_beg, vol_end);
}

void Fpu::mix_2i_1(float* dst, const float* src, int nbr_spl) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
        dst[i] += src[2 * i] + src[2 * i + 1];
}

void Fpu::mix_2i_1_v(float* dst, const float* src, int nbr_spl, float vol) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
        dst[i] += (src[2 * i] + src[2 * i + 1]) * vol;
}

void Fpu::mix_2i_1_vlr(float* dst, const float* src, int nbr_spl, float vol_beg, float vol_end) noexcept
{
    // The pair is summed before the gain is applied, as in mix_2i_1_v, and both samples of a frame
    // get the same gain.
    ramp_1(nbr_spl, vol_beg, vol_end, [=](int i, float g) { dst[i] += (src[2 * i] + src[2 * i + 1]) * g; });
}

void Fpu::mix_2i_1_vlrauto(float* dst, const float* src, int nbr_spl, float vol_beg, float vol_end) noexcept
{
    if (vol_beg == vol_end)
        mix_2i_1_v(dst, src, nbr_spl, vol_beg);
    else
        mix_2i_1_vlr(dst, src, nbr_spl, vol_beg, vol_end);
}

void Fpu::mix_2i_2(float* dst_0, float* dst_1, const float* src, int nbr_spl) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
    {
        // Splits the frames while adding, so both destinations must be initialised beforehand.
        dst_0[i] += src[2 * i];
        dst_1[i] += src[2 * i + 1];
    }
}

void Fpu::mix_2i_2_v(float* dst_0, float* dst_1, const float* src, int nbr_spl, float vol) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
    {
        dst_0[i] += src[2 * i] * vol;
        dst_1[i] += src[2 * i + 1] * vol;
    }
}

void Fpu::mix_2i_2_vlr(float* dst_0, float* dst_1, const float* src, int nbr_spl, float vol_beg, float vol_end) noexcept
{
    ramp_1(nbr_spl, vol_beg, vol_end,
           [=](int i, float g)
           {
               dst_0[i] += src[2 * i] * g;
               dst_1[i] += src[2 * i + 1] * g;
           });
}

void Fpu::mix_2i_2_vlrauto(float* dst_0, float* dst_1, const float* src, int nbr_spl, float vol_beg,
                           float vol_end) noexcept
{
    // The ramp and the constant version use the same products for equal gains; the choice here
    // saves the gain stepping rather than skipping work for 0 or 1.
    if (vol_beg == vol_end)
        mix_2i_2_v(dst_0, dst_1, src, nbr_spl, vol_beg);
    else
        mix_2i_2_vlr(dst_0, dst_1, src, nbr_spl, vol_beg, vol_end);
}

void Fpu::mix_ni1_1(float* dst, const float* src, int nbr_spl, int nbr_chn) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
        dst[i] += src[i * nbr_chn];
}

// ---- products ------------------------------------------------------------------------------------

void Fpu::mult_1_1(float* dst, const float* src_0, const float* src_1, int nbr_spl) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
        dst[i] = src_0[i] * src_1[i];
}

void Fpu::mult_ip_1_1(float* dst, const float* src, int nbr_spl) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
        dst[i] *= src[i];
}

void Fpu::mult_ip_1_2(float* dst_0, float* dst_1, const float* src, int nbr_spl) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
    {
        // Held in a local so that dst_1 is multiplied by the original value even if dst_0 is the
        // same buffer as src.
        const float x = src[i];
        dst_0[i] *= x;
        dst_1[i] *= x;
    }
}

void Fpu::mult_ip_2_2(float* dst_0, float* dst_1, const float* src_0, const float* src_1, int nbr_spl) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
    {
        dst_0[i] *= src_0[i];
        dst_1[i] *= src_1[i];
    }
}

// ---- fills and constants -------------------------------------------------------------------------

void Fpu::clear(float* dst, int nbr_spl) noexcept
{
    zero(dst, nbr_spl);
}

void Fpu::clear_nim(float* dst, int nbr_spl, int clear_len, int skip_len) noexcept
{
    // Both counts are checked because two negative values would give a positive product below: -2
    // * -3 would clear 6 floats.
    if (nbr_spl <= 0 || clear_len <= 0)
        return;
    if (skip_len == 0)
    {
        // Without gaps the frames are contiguous, so one pass covers them all.
        zero(dst, nbr_spl * clear_len);
        return;
    }
    // With nbr_spl = 3, clear_len = 2 and skip_len = 4 the stride is 6, which clears slots 0, 1,
    // 6, 7, 12 and 13 and leaves those between them alone.
    const int stride = clear_len + skip_len;
    for (int i = 0; i < nbr_spl; ++i)
        zero(dst + i * stride, clear_len);
}

void Fpu::fill(float* dst, int nbr_spl, float val) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
        dst[i] = val;
}

void Fpu::fill_lr(float* dst, int nbr_spl, float val_beg, float val_end) noexcept
{
    // Stores the ramp itself. From 0 to 1 over 4 samples it writes 0, 0.25, 0.5 and 0.75, and
    // val_end is left for the start of the next block.
    ramp_1(nbr_spl, val_beg, val_end, [=](int i, float g) { dst[i] = g; });
}

void Fpu::fill_lrauto(float* dst, int nbr_spl, float val_beg, float val_end) noexcept
{
    // Equal ends are written directly, so the whole block holds val_beg exactly.
    if (val_beg == val_end)
        fill(dst, nbr_spl, val_beg);
    else
        fill_lr(dst, nbr_spl, val_beg, val_end);
}

void Fpu::add_cst_1_1(float* dst, int nbr_spl, float val) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
        dst[i] += val;
}

void Fpu::add_cst_1_2(float* dst_0, float* dst_1, int nbr_spl, float val) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
    {
        dst_0[i] += val;
        dst_1[i] += val;
    }
}

void Fpu::linop_cst_1_1(float* dst, const float* src, int nbr_spl, float mul_val, float add_val) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
        dst[i] = src[i] * mul_val + add_val;
}

void Fpu::linop_cst_ip_1(float* dst, int nbr_spl, float mul_val, float add_val) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
        dst[i] = dst[i] * mul_val + add_val;
}

void Fpu::add_sub_ip_2_2(float* dst_0, float* dst_1, int nbr_spl) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
    {
        // Both samples are saved because the first write would otherwise feed the sum into the
        // difference.
        const float a = dst_0[i];
        const float b = dst_1[i];
        // There is no scaling, so applying the operation twice doubles the signal: 3 and 1 become
        // 4 and 2, then 6 and 2. A round trip needs a gain of 0.5 somewhere.
        dst_0[i] = a + b;
        dst_1[i] = a - b;
    }
}

// ---- sums of squares -----------------------------------------------------------------------------

void Fpu::sum_square_n_1(float* dst, const float* const* src_ptr_arr, int nbr_spl, int nbr_chn, float init_val) noexcept
{
    if (nbr_chn == 1)
    {
        const float* s0 = src_ptr_arr[0];
        for (int i = 0; i < nbr_spl; ++i)
            dst[i] = s0[i] * s0[i] + init_val;
    }
    else if (nbr_chn == 2)
    {
        const float* s0 = src_ptr_arr[0];
        const float* s1 = src_ptr_arr[1];
        for (int i = 0; i < nbr_spl; ++i)
            dst[i] = (s0[i] * s0[i] + s1[i] * s1[i]) + init_val;
    }
    else
    {
        for (int i = 0; i < nbr_spl; ++i)
        {
            // The general case starts from init_val and adds the squares in channel order, so its
            // rounding can differ from adding it last. With no channels every output is init_val
            // and the pointer array is not read.
            float sum = init_val;
            for (int c = 0; c < nbr_chn; ++c)
            {
                const float x = src_ptr_arr[c][i];
                sum += x * x;
            }
            dst[i] = sum;
        }
    }
}

void Fpu::sum_square_n_1_v(float* dst, const float* const* src_ptr_arr, int nbr_spl, int nbr_chn, float init_val,
                           float vol) noexcept
{
    sum_square_n_1(dst, src_ptr_arr, nbr_spl, nbr_chn, init_val);
    // The gain is applied after the offset, so it scales init_val as well: samples 3 and 4 with
    // init_val = 1 and vol = 0.5 give (9 + 16 + 1) * 0.5 = 13.
    for (int i = 0; i < nbr_spl; ++i)
        dst[i] *= vol;
}

} // namespace mfx::dsp::mix
