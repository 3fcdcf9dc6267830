// Small helpers shared by the distortion algorithms: bilinear prewarping, filter designs, one-pole
// time constants, the 4x oversampler designs and the latency law that goes with them.
#pragma once

#include "common/BiquadDbl.h"
#include "halfband/PolyphaseIir2Designer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace mfx::pi::distcommon
{

// Design frequencies stay below 0.49 fs: above that the prewarp turns negative and the filters
// become unstable at low host rates.
constexpr float _max_rel_freq = 0.49f;

inline float limit_rel_freq(float x) noexcept
{
    if (!(x > 1e-7f))
    {
        return 1e-7f;
    }
    return std::min(x, _max_rel_freq);
}

// Polynomial approximation of cot(pi f / fs).
inline float prewarp(float f, float inv_fs) noexcept
{
    const float x = limit_rel_freq(f * inv_fs);
    const float x2 = x * x;
    return (0.31830987f + x2 * (-1.0471976f - 0.86128545f * x2)) / x;
}

// Exact 1 / tan(pi f / fs), in double.
inline double prewarp_tan(double f, double fs) noexcept
{
    const double x = double(limit_rel_freq(float(f / fs)));
    return 1.0 / std::tan(3.14159265358979323846 * x);
}

// Second-order Butterworth from the prewarp k; a[0] is 1. In double: the corners of these filters
// reach a few hertz, where float coefficients lose their poles at high rates (see BiquadDbl).
inline void design_butter_lp(double b[3], double a[3], double k) noexcept
{
    const double k2 = k * k;
    const double inv_a0 = 1.0 / (k2 + 1.4142135 * k + 1.0);
    b[0] = inv_a0;
    b[1] = 2 * inv_a0;
    b[2] = inv_a0;
    a[0] = 1;
    a[1] = 2 * (1 - k2) * inv_a0;
    a[2] = (k2 - 1.4142135 * k + 1) * inv_a0;
}

inline void design_butter_hp(double b[3], double a[3], double k) noexcept
{
    const double k2 = k * k;
    const double inv_a0 = 1.0 / (k2 + 1.4142135 * k + 1.0);
    b[0] = k2 * inv_a0;
    b[1] = -2 * k2 * inv_a0;
    b[2] = k2 * inv_a0;
    a[0] = 1;
    a[1] = 2 * (1 - k2) * inv_a0;
    a[2] = (k2 - 1.4142135 * k + 1) * inv_a0;
}

inline void set_butter_lp(algo::BiquadDbl& biq, float f, float inv_fs) noexcept
{
    double b[3];
    double a[3];
    design_butter_lp(b, a, prewarp(f, inv_fs));
    biq.set_z_eq(b, a);
}

inline void set_butter_hp(algo::BiquadDbl& biq, float f, float inv_fs) noexcept
{
    double b[3];
    double a[3];
    design_butter_hp(b, a, prewarp(f, inv_fs));
    biq.set_z_eq(b, a);
}

// First-order section y = b0 x + b1 x1 - a1 y1.
class FirstOrder
{
public:
    // Bilinear high-pass s / (s + 1) for the prewarp k.
    void set_hpf(float k) noexcept
    {
        const float inv = 1.0f / (k + 1.0f);
        _b0 = k * inv;
        _b1 = -k * inv;
        _a1 = (1.0f - k) * inv;
    }
    void set_bypass() noexcept
    {
        _b0 = 1;
        _b1 = 0;
        _a1 = 0;
    }
    void set_coefs(float b0, float b1, float a1) noexcept
    {
        _b0 = b0;
        _b1 = b1;
        _a1 = a1;
    }
    void clear_buffers() noexcept
    {
        _x1 = 0;
        _y1 = 0;
    }
    inline float process_sample(float x) noexcept
    {
        const float y = _b0 * x + _b1 * _x1 - _a1 * _y1;
        _x1 = x;
        _y1 = y;
        return y;
    }
    void process_block(float* dst, const float* src, int nbr_spl) noexcept
    {
        float x1 = _x1;
        float y1 = _y1;
        for (int i = 0; i < nbr_spl; ++i)
        {
            const float x = src[i];
            y1 = _b0 * x + _b1 * x1 - _a1 * y1;
            x1 = x;
            dst[i] = y1;
        }
        _x1 = x1;
        _y1 = y1;
    }
    float _b0 = 1;
    float _b1 = 0;
    float _a1 = 0;

private:
    float _x1 = 0;
    float _y1 = 0;
};

// Fraction of the difference a one-pole follower with time constant t moves per sample.
inline float coef_time(float t, float fs) noexcept
{
    return std::min(1.0f, 1.0f / (t * fs + 0.501f));
}

// Designs of the two half-band stages of a 4x oversampler (3 coefficients between 2x and 4x,
// 8 between 1x and 2x), shared read-only by every instance.
struct OvrsplDesign
{
    const double* _coef_42;
    const double* _coef_21;
};

inline OvrsplDesign use_ovrspl_design(double tbw_42, double tbw_21)
{
    return OvrsplDesign { halfband::PolyphaseIir2Designer::use_coefs(3, tbw_42),
                          halfband::PolyphaseIir2Designer::use_coefs(8, tbw_21) };
}

// The design most of these algorithms use.
inline OvrsplDesign use_ovrspl_design_std()
{
    return use_ovrspl_design(0.225513, 0.0159287);
}

// Group delay at 1 kHz of the up/down sampler pair, in base-rate samples: only the
// even-indexed sections enter.
inline double compute_ovrspl_delay(const OvrsplDesign& d, double fs) noexcept
{
    const double c4 = std::cos(std::numbers::pi * 1000 / fs);
    const double c2 = std::cos(2 * std::numbers::pi * 1000 / fs);
    auto g = [](double a, double c) { return 2 * (1 - a * a) / (a * a + 2 * a * c + 1); };
    const double d42 = g(d._coef_42[0], c4) + g(d._coef_42[2], c4);
    double d21 = 0;
    for (int i = 0; i < 8; i += 2)
    {
        d21 += g(d._coef_21[i], c2);
    }
    return 2 * (0.25 * d42 + 0.5 * d21);
}

// Linear ramps across a block (value at sample i: beg + (end - beg) i / n). Plain loops: host
// buffers and sub-block offsets need not be 16-byte aligned.
inline void scale_ramp(float* dst, int n, float beg, float end) noexcept
{
    const float step = (n > 0) ? (end - beg) / float(n) : 0.0f;
    for (int i = 0; i < n; ++i)
    {
        dst[i] *= beg + step * float(i);
    }
}

inline void copy_ramp(float* dst, const float* src, int n, float beg, float end) noexcept
{
    const float step = (n > 0) ? (end - beg) / float(n) : 0.0f;
    for (int i = 0; i < n; ++i)
    {
        dst[i] = src[i] * (beg + step * float(i));
    }
}

inline void mix_ramp(float* dst, const float* src, int n, float beg, float end) noexcept
{
    const float step = (n > 0) ? (end - beg) / float(n) : 0.0f;
    for (int i = 0; i < n; ++i)
    {
        dst[i] += src[i] * (beg + step * float(i));
    }
}

// dst = a + t (b - a), t ramping from beg to end.
inline void xfade_ramp(float* dst, const float* a, const float* b, int n, float beg, float end) noexcept
{
    const float step = (n > 0) ? (end - beg) / float(n) : 0.0f;
    for (int i = 0; i < n; ++i)
    {
        const float t = beg + step * float(i);
        dst[i] = a[i] + t * (b[i] - a[i]);
    }
}

// Input guard: NaN and infinities become 0, anything else is held to +-1000 (+60 dBFS), far
// beyond any real signal, so no later stage can overflow.
inline void copy_sanitize(float* dst, const float* src, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const float x = src[i];
        dst[i] = (std::fabs(x) <= 1000.0f) ? x : ((x > 1000.0f) ? 1000.0f : ((x < -1000.0f) ? -1000.0f : 0.0f));
    }
}

// The two channels' resampler recursions are independent: running them in one loop lets them
// overlap, which roughly halves the time of a stereo pass.
template <class US>
inline void upsample_pair(US& us_0, US& us_1, float* dst_0, float* dst_1, const float* src_0, const float* src_1,
                          int nbr_spl) noexcept
{
    // Local copies: stores to the buffers could alias the filters' memories, which would then go
    // through memory on every sample.
    US l_0 = us_0;
    US l_1 = us_1;
    for (int i = 0; i < nbr_spl; ++i)
    {
        l_0.process_sample(dst_0 + 4 * i, src_0[i]);
        l_1.process_sample(dst_1 + 4 * i, src_1[i]);
    }
    us_0 = l_0;
    us_1 = l_1;
}

// A per-sample stage (process_sample(float) -> float) on two channels in place, likewise; it works on
// local copies, so its state stays in registers (stores to the buffers could alias the objects).
template <class P>
inline void process_pair(P& p_0, float* buf_0, P& p_1, float* buf_1, int nbr_spl) noexcept
{
    P l_0 = p_0;
    P l_1 = p_1;
    for (int i = 0; i < nbr_spl; ++i)
    {
        buf_0[i] = l_0.process_sample(buf_0[i]);
        buf_1[i] = l_1.process_sample(buf_1[i]);
    }
    p_0 = l_0;
    p_1 = l_1;
}

template <class DS>
inline void downsample_pair(DS& ds_0, DS& ds_1, float* dst_0, float* dst_1, const float* src_0, const float* src_1,
                            int nbr_spl) noexcept
{
    DS l_0 = ds_0;
    DS l_1 = ds_1;
    for (int i = 0; i < nbr_spl; ++i)
    {
        dst_0[i] = l_0.process_sample(src_0 + 4 * i);
        dst_1[i] = l_1.process_sample(src_1 + 4 * i);
    }
    ds_0 = l_0;
    ds_1 = l_1;
}

// Rounds the block length up to a multiple of 4 (vector loops).
inline int round_up_4(int n) noexcept
{
    return (std::max(n, 1) + 3) & ~3;
}

// Finite-value guard for state that feeds back into itself: a NaN or infinity from the input must
// not stay in a filter memory forever.
inline float sanitize(float x) noexcept
{
    return (std::fabs(x) <= 1e30f) ? x : 0.0f;
}

} // namespace mfx::pi::distcommon
