#include "mix_scalar_ref.h"

namespace mix_ref
{

using mfx::dsp::StereoLevel;

#define RAMP(n, b, e)                          \
    const float step = ((e) - (b)) / float(n); \
    float g = (b);
#define NEXT g += step

void scale_1_v(float* dst, int n, float vol)
{
    for (int i = 0; i < n; ++i)
        dst[i] *= vol;
}
void scale_1_vlr(float* dst, int n, float b, float e)
{
    RAMP(n, b, e) for (int i = 0; i < n; ++i)
    {
        dst[i] *= g;
        NEXT;
    }
}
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
    RAMP(n, b, e) for (int i = 0; i < n; ++i)
    {
        d0[i] *= g;
        d1[i] *= g;
        NEXT;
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
    RAMP(n, b, e) for (int i = 0; i < n; ++i)
    {
        dst[i] = src[i] * g;
        NEXT;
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
    RAMP(n, b, e) for (int i = 0; i < n; ++i)
    {
        d0[i] = s0[i] * g;
        d1[i] = s1[i] * g;
        NEXT;
    }
}
void copy_xfade_2_1_vlrauto(float* dst, const float* s0, const float* s1, int n, float b, float e)
{
    RAMP(n, b, e) for (int i = 0; i < n; ++i)
    {
        dst[i] = s0[i] + g * (s1[i] - s0[i]);
        NEXT;
    }
}
void copy_mat_2_2_vlrauto(float* d0, float* d1, const float* s0, const float* s1, int n, const StereoLevel& b,
                          const StereoLevel& e)
{
    const float inv = 1.0f / float(n);
    const float sll = inv * (e._l2l - b._l2l), slr = inv * (e._l2r - b._l2r), srl = inv * (e._r2l - b._r2l),
                srr = inv * (e._r2r - b._r2r);
    float ll = b._l2l, lr = b._l2r, rl = b._r2l, rr = b._r2r;
    for (int i = 0; i < n; ++i)
    {
        const float l = s0[i], r = s1[i];
        d0[i] = l * ll + r * rl;
        d1[i] = l * lr + r * rr;
        ll += sll;
        lr += slr;
        rl += srl;
        rr += srr;
    }
}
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
    RAMP(n, b, e) for (int i = 0; i < n; ++i)
    {
        dst[i] += src[i] * g;
        NEXT;
    }
}
void mix_2_1(float* dst, const float* s0, const float* s1, int n)
{
    for (int i = 0; i < n; ++i)
        dst[i] += s0[i] + s1[i];
}
void mix_2_1_vlrauto(float* dst, const float* s0, const float* s1, int n, float b, float e)
{
    RAMP(n, b, e) for (int i = 0; i < n; ++i)
    {
        dst[i] += (s0[i] + s1[i]) * g;
        NEXT;
    }
}
void mix_2_2_vlrauto(float* d0, float* d1, const float* s0, const float* s1, int n, float b, float e)
{
    RAMP(n, b, e) for (int i = 0; i < n; ++i)
    {
        d0[i] += s0[i] * g;
        d1[i] += s1[i] * g;
        NEXT;
    }
}
void mix_mat_2_2_v(float* d0, float* d1, const float* s0, const float* s1, int n, const StereoLevel& v)
{
    for (int i = 0; i < n; ++i)
    {
        const float l = s0[i], r = s1[i];
        d0[i] += l * v._l2l + r * v._r2l;
        d1[i] += l * v._l2r + r * v._r2r;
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
        const float a = d0[i], b = d1[i];
        d0[i] = a + b;
        d1[i] = a - b;
    }
}
void sum_square_n_1(float* dst, const float* const* sa, int n, int c, float init)
{
    for (int i = 0; i < n; ++i)
    {
        float s = init;
        for (int k = 0; k < c; ++k)
            s += sa[k][i] * sa[k][i];
        dst[i] = s;
    }
}
void sum_square_n_1_v(float* dst, const float* const* sa, int n, int c, float init, float vol)
{
    sum_square_n_1(dst, sa, n, c, init);
    for (int i = 0; i < n; ++i)
        dst[i] *= vol;
}

} // namespace mix_ref
