/*
 * Scalar versions of the block operations: scaling, copying, mixing, 2x2 matrixing, interleaving,
 * sum and difference, and sums of squares over float buffers. They hold no state between calls, so
 * a ramp spanning several blocks is continued by passing one call's end gain as the next one's
 * start gain. The list in MixOps.inc is expanded at the end to point each Table member at the loop
 * of the same name, and callers go through those pointers.
 */
#include "mix_scalar_ref.h"

namespace mix_ref
{

using mfx::dsp::StereoLevel;

// Ramps take the gain of frame i as b + i (e - b) / n, computed per frame: no chain from one frame
// to the next, so the compiler vectorises them like the other loops.

void scale_1_v(float* dst, int n, float vol)
{
    for (int i = 0; i < n; ++i)
        dst[i] *= vol;
}
// The end gain is never applied inside the block, as it belongs to the first frame of the next
// one: b = 0, e = 1, n = 4 gives 0, 0.25, 0.5, 0.75. With n = 0 the step is meaningless, but the
// loop doesn't run and so never uses it.
void scale_1_vlr(float* dst, int n, float b, float e)
{
    const float step = (e - b) / float(n);
    for (int i = 0; i < n; ++i)
    {
        const float g = b + step * float(i);
        dst[i] *= g;
    }
}
// Takes the same path as scale_1_vlr; the separate name exists because the table has an entry for
// each.
void scale_1_vlrauto(float* dst, int n, float b, float e)
{
    scale_1_vlr(dst, n, b, e);
}
void scale_2_v(float* d0, float* d1, int n, float vol)
{
    for (int i = 0; i < n; ++i)
    {
        d0[i] *= vol;
        d1[i] *= vol;
    }
}
void scale_2_vlr(float* d0, float* d1, int n, float b, float e)
{
    const float step = (e - b) / float(n);
    for (int i = 0; i < n; ++i)
    {
        // One gain per frame for both channels, so the stereo balance holds during the ramp.
        const float g = b + step * float(i);
        d0[i] *= g;
        d1[i] *= g;
    }
}
void copy_1_1(float* dst, const float* src, int n)
{
    for (int i = 0; i < n; ++i)
        dst[i] = src[i];
}
void copy_1_1_v(float* dst, const float* src, int n, float vol)
{
    for (int i = 0; i < n; ++i)
        dst[i] = src[i] * vol;
}
void copy_1_1_vlr(float* dst, const float* src, int n, float b, float e)
{
    const float step = (e - b) / float(n);
    for (int i = 0; i < n; ++i)
    {
        const float g = b + step * float(i);
        dst[i] = src[i] * g;
    }
}
void copy_1_1_vlrauto(float* dst, const float* src, int n, float b, float e)
{
    copy_1_1_vlr(dst, src, n, b, e);
}
void copy_2_1(float* dst, const float* s0, const float* s1, int n)
{
    for (int i = 0; i < n; ++i)
        dst[i] = s0[i] + s1[i];
}
void copy_2_2_vlrauto(float* d0, float* d1, const float* s0, const float* s1, int n, float b, float e)
{
    const float step = (e - b) / float(n);
    for (int i = 0; i < n; ++i)
    {
        const float g = b + step * float(i);
        d0[i] = s0[i] * g;
        d1[i] = s1[i] * g;
    }
}
// g is the share of s1: 0 gives s0 and 1 gives s1. Going from 0.2 to 0.8 over 64 frames, frame 32
// has g = 0.5, an even blend.
void copy_xfade_2_1_vlrauto(float* dst, const float* s0, const float* s1, int n, float b, float e)
{
    const float step = (e - b) / float(n);
    for (int i = 0; i < n; ++i)
    {
        const float g = b + step * float(i);
        dst[i] = s0[i] + g * (s1[i] - s0[i]);
    }
}
void copy_mat_2_2_vlrauto(float* d0, float* d1, const float* s0, const float* s1, int n, const StereoLevel& b,
                          const StereoLevel& e)
{
    // Gains in locals: stores through d0 and d1 could otherwise change b and e.
    const float inv = 1.0f / float(n);
    const float bll = b._l2l, blr = b._l2r, brl = b._r2l, brr = b._r2r;
    const float sll = inv * (e._l2l - bll), slr = inv * (e._l2r - blr), srl = inv * (e._r2l - brl),
                srr = inv * (e._r2r - brr);
    for (int i = 0; i < n; ++i)
    {
        const float fi = float(i);
        // The first letter is the input and the second the output, so lr is how much of the left
        // input goes to the right output.
        const float ll = bll + sll * fi, lr = blr + slr * fi, rl = brl + srl * fi, rr = brr + srr * fi;
        // Both inputs are read before either output is written, so the matrix can also run in
        // place.
        const float l = s0[i], r = s1[i];
        d0[i] = l * ll + r * rl;
        d1[i] = l * lr + r * rr;
    }
}
// dst needs room for 2n floats and must not overlap the sources: dst[1] is written before s0[1] is
// read.
void copy_2_2i(float* dst, const float* s0, const float* s1, int n)
{
    for (int i = 0; i < n; ++i)
    {
        dst[2 * i] = s0[i];
        dst[2 * i + 1] = s1[i];
    }
}
void mix_1_1(float* dst, const float* src, int n)
{
    for (int i = 0; i < n; ++i)
        dst[i] += src[i];
}
void mix_1_1_v(float* dst, const float* src, int n, float vol)
{
    for (int i = 0; i < n; ++i)
        dst[i] += src[i] * vol;
}
void mix_1_1_vlrauto(float* dst, const float* src, int n, float b, float e)
{
    const float step = (e - b) / float(n);
    for (int i = 0; i < n; ++i)
    {
        const float g = b + step * float(i);
        dst[i] += src[i] * g;
    }
}
void mix_2_1(float* dst, const float* s0, const float* s1, int n)
{
    for (int i = 0; i < n; ++i)
        dst[i] += s0[i] + s1[i];
}
void mix_2_1_vlrauto(float* dst, const float* s0, const float* s1, int n, float b, float e)
{
    const float step = (e - b) / float(n);
    for (int i = 0; i < n; ++i)
    {
        const float g = b + step * float(i);
        dst[i] += (s0[i] + s1[i]) * g;
    }
}
void mix_2_2_vlrauto(float* d0, float* d1, const float* s0, const float* s1, int n, float b, float e)
{
    const float step = (e - b) / float(n);
    for (int i = 0; i < n; ++i)
    {
        const float g = b + step * float(i);
        d0[i] += s0[i] * g;
        d1[i] += s1[i] * g;
    }
}
// Adds to what d0 and d1 already hold, unlike copy_mat_2_2_vlrauto, which replaces it.
void mix_mat_2_2_v(float* d0, float* d1, const float* s0, const float* s1, int n, const StereoLevel& v)
{
    const float ll = v._l2l, lr = v._l2r, rl = v._r2l, rr = v._r2r;
    for (int i = 0; i < n; ++i)
    {
        const float l = s0[i], r = s1[i];
        d0[i] += l * ll + r * rl;
        d1[i] += l * lr + r * rr;
    }
}
void clear(float* dst, int n)
{
    for (int i = 0; i < n; ++i)
        dst[i] = 0;
}
void add_sub_ip_2_2(float* d0, float* d1, int n)
{
    for (int i = 0; i < n; ++i)
    {
        // Both values are saved first, because d1 needs the old d0: 3 and 1 become 4 and 2.
        const float a = d0[i], b = d1[i];
        d0[i] = a + b;
        d1[i] = a - b;
    }
}
void sum_square_n_1(float* dst, const float* const* sa, int n, int c, float init)
{
    // Channel by channel over the whole block: the inner loop runs along the samples.
    for (int i = 0; i < n; ++i)
        dst[i] = init;
    // dst already holds init, so with c = 0 that is the result, and a small positive init keeps
    // silent input above zero. dst must not be one of the sources, which the fill above would have
    // erased.
    for (int k = 0; k < c; ++k)
    {
        const float* src = sa[k];
        for (int i = 0; i < n; ++i)
            dst[i] += src[i] * src[i];
    }
}
void sum_square_n_1_v(float* dst, const float* const* sa, int n, int c, float init, float vol)
{
    sum_square_n_1(dst, sa, n, c, init);
    // Scales init along with the squares: with init 1e-30 and vol 0.333, silence gives 3.33e-31. A
    // vol of 1 / c turns the sum into a mean.
    for (int i = 0; i < n; ++i)
        dst[i] *= vol;
}

#define MIX_OP(name, params)
// The mix_ref:: qualifier is required: the initialiser of a static member is looked up in class
// scope, where the plain name would mean the pointer itself. An operation listed under MIX_OPV
// without a loop above fails at link time.
#define MIX_OPV(name, params) void(*Table::name) params = &mix_ref::name;
#include "mfx/dsp/mix/MixOps.inc"
#undef MIX_OPV
#undef MIX_OP

} // namespace mix_ref
