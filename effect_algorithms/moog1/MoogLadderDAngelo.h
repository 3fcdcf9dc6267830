// Nonlinear four-stage transistor ladder: trapezoidal one-pole stages with a saturating shaper, and a
// global feedback resolved without a unit delay by a predictor running beside the stages. The
// feedback term alone goes through a second shaper X, which makes the filter's variants.
#pragma once

#include "simd4f.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <ratio>

namespace mfx::dsp::shape
{

// Linear up to 0.5, then a quadratic bend whose slope reaches 0 at 1.5, where it holds at +-1.
struct WsSqLin
{
    static inline float process_sample(float x) noexcept
    {
        x = std::min(1.5f, std::max(-1.5f, x)); // this order also sends NaN to a finite value
        const float a = std::min(0.5f, std::max(-0.5f, x));
        const float e = x - a;
        return a + e * (1 - 0.5f * std::abs(e));
    }
    // Lane by lane the same operations.
    static inline fnd::Simd4f process_vec(fnd::Simd4f x) noexcept
    {
        using V = fnd::Simd4f;
        x = min(max(x, V::set1(-1.5f)), V::set1(1.5f));
        const V a = min(max(x, V::set1(-0.5f)), V::set1(0.5f));
        const V e = x - a;
        return a + e * (V::set1(1) - V::set1(0.5f) * abs(e));
    }
};

struct WsBypass
{
    static inline float process_sample(float x) noexcept { return x; }
    static inline fnd::Simd4f process_vec(fnd::Simd4f x) noexcept { return x; }
};

// Rounds half up to a multiple of 1 / S.
template <class S>
struct WsBitcrush
{
    static inline float process_sample(float x) noexcept
    {
        constexpr float s = float(S::num) / float(S::den);
        constexpr float inv_s = float(S::den) / float(S::num);
        return std::floor(x * s + 0.5f) * inv_s;
    }
    static inline fnd::Simd4f process_vec(fnd::Simd4f x) noexcept
    {
        alignas(16) float t[4];
        x.store(t);
        for (float& v : t)
        {
            v = process_sample(v);
        }
        return fnd::Simd4f::load(t);
    }
};

// Negates values whose magnitude lies in [A, B); everything else, NaN included, passes.
template <class A, class B>
struct WsNegCond
{
    static inline float process_sample(float x) noexcept
    {
        constexpr float lo = float(A::num) / float(A::den);
        constexpr float hi = float(B::num) / float(B::den);
        const float m = std::abs(x);
        return (m >= lo && m < hi) ? -x : x;
    }
    static inline fnd::Simd4f process_vec(fnd::Simd4f x) noexcept
    {
        using V = fnd::Simd4f;
        constexpr float lo = float(A::num) / float(A::den);
        constexpr float hi = float(B::num) / float(B::den);
        const V m = abs(x);
        const V mask = bit_and(cmp_ge(m, V::set1(lo)), cmp_lt(m, V::set1(hi)));
        return select(mask, -x, x);
    }
};

} // namespace mfx::dsp::shape

namespace mfx::dsp::va
{

// Everything a ladder holds: settings, coefficients and signal state. The variants share this
// layout, so a switch copies it whole and the sound carries on.
struct MoogLadderData
{
    float _sample_freq = 0;
    float _inv_fs = 0;
    float _fc = 1000;
    float _k = 0;
    float _gc = 0;
    float _scale_half = 0.5f;
    bool _dirty_flag = true;
    float _gain_out = 1; // A
    float _gain_tap = 1; // A x scale
    float _c = 0;
    float _inv_c = 0;
    float _kmax = 4.0000005f; // just above 4
    float _g = 0;
    float _dg = 0;
    float _gmax = 31.820547f; // tan(0.49 pi)
    float _scale = 1;
    float _inv_scale = 1;
    float _big_g = 0;
    float _big_dg = 0;
    float _big_gmax = 0.9695313f;
    float _m = 0;
    std::array<float, 4> _a {};
    std::array<float, 4> _b {};
    std::array<int32_t, 4> _bin { 4, 6, 4, 1 };
    std::array<float, 4> _s {};
    std::array<float, 4> _d {};
    std::array<float, 4> _f {};
};

template <class X>
class MoogLadderDAngelo
{
public:
    using Shaper = shape::WsSqLin;

    void init(float sample_freq, float max_freq, float scale) noexcept
    {
        MoogLadderData& z = _z;
        z._scale = scale;
        z._inv_scale = 1 / scale;
        z._scale_half = 0.5f * scale;
        z._gain_out = 1 + z._gc * std::min(z._kmax, z._k);
        z._gain_tap = z._gain_out * scale;
        z._sample_freq = sample_freq;
        z._inv_fs = 1 / sample_freq;
        z._bin = { 4, 6, 4, 1 };
        clear_buffers();
        z._dirty_flag = true;
        z._gmax = float(std::tan(3.14159265358979323846 * double(max_freq) / double(sample_freq)));
        z._big_gmax = scale * (1 - 1 / (z._gmax + 1));
    }

    void set_param(float freq, float reso, float gain_comp) noexcept
    {
        MoogLadderData& z = _z;
        z._fc = freq;
        z._k = z._kmax * reso;
        const double q = double(std::pow(z._k, 0.25f));
        z._c = float(std::sqrt((q - 1.4142135623730951) * q + 1));
        z._inv_c = 1 / z._c;
        z._dirty_flag = true;
        z._gc = gain_comp;
        z._gain_out = std::min(z._kmax, z._k) * gain_comp + 1;
        z._gain_tap = z._gain_out * z._scale;
    }

    void clear_buffers() noexcept
    {
        _z._s = {};
        _z._d = {};
        _z._f = {};
    }

    MoogLadderData& use_data() noexcept { return _z; }

    // pm: cutoff modulation in octaves. taps receives the shaped ladder input and the shaped outputs
    // of stages 1 to 3, in signal units.
    float process_sample_pitch_mod(float x, float pm, float* taps) noexcept
    {
        update_if_dirty();
        const float big_g = std::min(_z._big_gmax, std::max(0.f, _z._big_g + _z._big_dg * pm));
        const float g = std::min(_z._gmax, std::max(0.f, _z._g + _z._dg * pm));
        std::array<float, 5> u;
        const float y = process_core(_z, x, big_g, g, u);
        for (int j = 0; j < 4; ++j)
        {
            taps[j] = u[size_t(j)] * _z._gain_tap;
        }
        return y;
    }

    void process_block(float* dst, const float* src, int nbr_spl) noexcept
    {
        update_if_dirty();
        // A local copy lets the compiler keep the state in registers.
        MoogLadderData z = _z;
        std::array<float, 5> u;
        for (int i = 0; i < nbr_spl; ++i)
        {
            dst[i] = process_core(z, src[i], z._big_g, z._g, u);
        }
        _z = z;
    }

    void process_block_pitch_mod(float* dst, const float* src, const float* pm, int nbr_spl) noexcept
    {
        update_if_dirty();
        MoogLadderData z = _z;
        std::array<float, 5> u;
        for (int i = 0; i < nbr_spl; ++i)
        {
            dst[i] = process_sample_mod(z, src[i], pm[i], u);
        }
        _z = z;
    }

    // Two ladders on two buffers in one pass, in place (pm arrays may be null: no modulation). The
    // two ladders run in two lanes of one vector with the same operations as the single-ladder code,
    // so each result equals its own single-ladder run.
    static void process_block_2(MoogLadderDAngelo& l0, MoogLadderDAngelo& l1, float* buf0, float* buf1,
                                const float* pm0, const float* pm1, int nbr_spl) noexcept
    {
        using V = fnd::Simd4f;
        l0.update_if_dirty();
        l1.update_if_dirty();
        MoogLadderData& z0 = l0._z;
        MoogLadderData& z1 = l1._z;
        const auto pair = [](float a, float b) { return V::set(a, b, 0, 0); };
        const V m = pair(z0._m, z1._m);
        const V k = pair(z0._k, z1._k);
        const V inv_scale = pair(z0._inv_scale, z1._inv_scale);
        const V gain_out = pair(z0._gain_out, z1._gain_out);
        const V big_g0 = pair(z0._big_g, z1._big_g);
        const V g0 = pair(z0._g, z1._g);
        const V big_dg = pair(z0._big_dg, z1._big_dg);
        const V dg = pair(z0._dg, z1._dg);
        const V big_gmax = pair(z0._big_gmax, z1._big_gmax);
        const V gmax = pair(z0._gmax, z1._gmax);
        std::array<V, 4> a;
        std::array<V, 4> b;
        std::array<V, 4> s;
        std::array<V, 4> d;
        std::array<V, 4> f;
        for (size_t j = 0; j < 4; ++j)
        {
            a[j] = pair(z0._a[j], z1._a[j]);
            b[j] = pair(z0._b[j], z1._b[j]);
            s[j] = pair(z0._s[j], z1._s[j]);
            d[j] = pair(z0._d[j], z1._d[j]);
            f[j] = pair(z0._f[j], z1._f[j]);
        }
        const V zero = V::zero();
        for (int i = 0; i < nbr_spl; ++i)
        {
            const V x = pair(buf0[i], buf1[i]);
            V big_g = big_g0;
            V g = g0;
            if (pm0 != nullptr)
            {
                const V pm = pair(pm0[i], pm1[i]);
                big_g = min(big_gmax, max(big_g0 + big_dg * pm, zero));
                g = min(gmax, max(g0 + dg * pm, zero));
            }
            const V v = X::process_vec(m * f[0]);
            std::array<V, 5> u;
            u[0] = Shaper::process_vec(m * x + v);
            V y = zero;
            for (size_t j = 0; j < 4; ++j)
            {
                const V t = big_g * (d[j] + u[j]);
                y = s[j] + t;
                s[j] = t + y;
                u[j + 1] = Shaper::process_vec(y * inv_scale);
            }
            const V kk = k * y;
            const V nf0 = f[1] + a[0] * x + b[0] * kk;
            const V nf1 = f[2] + a[1] * x + b[1] * kk;
            const V nf2 = f[3] + a[2] * x + b[2] * kk;
            const V nf3 = a[3] * x + b[3] * kk;
            f = { nf0, nf1, nf2, nf3 };
            for (size_t j = 0; j < 4; ++j)
            {
                d[j] = g * (u[j + 1] - u[j]) - u[j + 1];
            }
            const V out = gain_out * y;
            buf0[i] = out.lane(0);
            buf1[i] = out.lane(1);
        }
        for (size_t j = 0; j < 4; ++j)
        {
            z0._s[j] = s[j].lane(0);
            z1._s[j] = s[j].lane(1);
            z0._d[j] = d[j].lane(0);
            z1._d[j] = d[j].lane(1);
            z0._f[j] = f[j].lane(0);
            z1._f[j] = f[j].lane(1);
        }
    }

private:
    void update_if_dirty() noexcept
    {
        if (_z._dirty_flag)
        {
            update_coef();
        }
    }

    void update_coef() noexcept
    {
        MoogLadderData& z = _z;
        // Past a quarter turn the sine polynomial no longer gives a tangent (very low host rates).
        const float w = std::min(3.1415927f * z._fc * z._inv_fs, 1.5393804f);
        const float w2 = w * w;
        const float s = w * (1 + w2 * (-0.16666667f + w2 * (0.008333334f - 0.0001984127f * w2)));
        const float t = s / std::sqrt(1 - s * s);
        z._g = t * z._inv_c;
        z._dg = w * 0.6931472f * (z._g * z._g + 1);
        const float i = 1 / (z._g + 1);
        z._big_g = z._scale * z._g * i;
        z._big_dg = z._scale * z._dg * i;
        const float oi = 1 - i;
        const float k4 = z._k * (oi * oi) * (oi * oi);
        const float p = (z._g - 1) * i;
        float pp = p;
        for (int j = 0; j < 4; ++j)
        {
            const float bin = float(z._bin[size_t(j)]);
            z._a[size_t(j)] = -k4 * bin;
            z._b[size_t(j)] = z._a[size_t(j)] - bin * pp;
            pp *= p;
        }
        z._m = (-1 / (k4 + 1)) * z._inv_scale;
        z._dirty_flag = false;
    }

    static inline float process_sample_mod(MoogLadderData& z, float x, float pm, std::array<float, 5>& u) noexcept
    {
        const float big_g = std::min(z._big_gmax, std::max(0.f, z._big_g + z._big_dg * pm));
        const float g = std::min(z._gmax, std::max(0.f, z._g + z._dg * pm));
        return process_core(z, x, big_g, g, u);
    }

    static inline float process_core(MoogLadderData& z, float x, float big_g, float g, std::array<float, 5>& u) noexcept
    {
        const float v = X::process_sample(z._m * z._f[0]);
        u[0] = Shaper::process_sample(z._m * x + v);
        float y = 0;
        for (int j = 0; j < 4; ++j)
        {
            const float t = big_g * (z._d[size_t(j)] + u[size_t(j)]);
            y = z._s[size_t(j)] + t;
            z._s[size_t(j)] = t + y;
            u[size_t(j) + 1] = Shaper::process_sample(y * z._inv_scale);
        }
        const float kk = z._k * y;
        const float f0 = z._f[1] + z._a[0] * x + z._b[0] * kk;
        const float f1 = z._f[2] + z._a[1] * x + z._b[1] * kk;
        const float f2 = z._f[3] + z._a[2] * x + z._b[2] * kk;
        const float f3 = z._a[3] * x + z._b[3] * kk;
        z._f = { f0, f1, f2, f3 };
        for (int j = 0; j < 4; ++j)
        {
            z._d[size_t(j)] = g * (u[size_t(j) + 1] - u[size_t(j)]) - u[size_t(j) + 1];
        }
        return z._gain_out * y;
    }

    MoogLadderData _z;
};

} // namespace mfx::dsp::va
