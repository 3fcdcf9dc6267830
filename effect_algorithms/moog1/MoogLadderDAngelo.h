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
    // Lane by lane the same values as process_sample(), with a shorter dependency chain: a comes
    // from x directly, and 0.5 |e| = max(0.5 min(|x|, 1.5) - 0.25, 0), both sides exact.
    static inline fnd::Simd4f process_vec(fnd::Simd4f x) noexcept
    {
        using V = fnd::Simd4f;
        const V xc = min(max(x, V::set1(-1.5f)), V::set1(1.5f));
        const V a = min(max(x, V::set1(-0.5f)), V::set1(0.5f));
        const V e = xc - a;
        const V he = max(V::set1(0.5f) * min(abs(x), V::set1(1.5f)) - V::set1(0.25f), V::zero());
        return a + e * (V::set1(1) - he);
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

    // Two ladders in lanes 0 and 1 of one vector, with the single-ladder operations lane by lane, so
    // each result equals its own single-ladder run.
    class Pair
    {
    public:
        using V = fnd::Simd4f;

        Pair(MoogLadderDAngelo& l0, MoogLadderDAngelo& l1) noexcept
            : _l0(l0)
            , _l1(l1)
        {
            l0.update_if_dirty();
            l1.update_if_dirty();
            const MoogLadderData& z0 = l0._z;
            const MoogLadderData& z1 = l1._z;
            _m = pair(z0._m, z1._m);
            _k = pair(z0._k, z1._k);
            _inv_scale = pair(z0._inv_scale, z1._inv_scale);
            _gain_out = pair(z0._gain_out, z1._gain_out);
            _gain_tap = pair(z0._gain_tap, z1._gain_tap);
            _big_g = pair(z0._big_g, z1._big_g);
            _g = pair(z0._g, z1._g);
            _big_dg = pair(z0._big_dg, z1._big_dg);
            _dg = pair(z0._dg, z1._dg);
            _big_gmax = pair(z0._big_gmax, z1._big_gmax);
            _gmax = pair(z0._gmax, z1._gmax);
            for (size_t j = 0; j < 4; ++j)
            {
                _a[j] = pair(z0._a[j], z1._a[j]);
                _b[j] = pair(z0._b[j], z1._b[j]);
                _s[j] = pair(z0._s[j], z1._s[j]);
                _d[j] = pair(z0._d[j], z1._d[j]);
                _f[j] = pair(z0._f[j], z1._f[j]);
            }
        }

        // Writes the signal state back into both ladders.
        void store() noexcept
        {
            MoogLadderData& z0 = _l0._z;
            MoogLadderData& z1 = _l1._z;
            for (size_t j = 0; j < 4; ++j)
            {
                z0._s[j] = _s[j].lane(0);
                z1._s[j] = _s[j].lane(1);
                z0._d[j] = _d[j].lane(0);
                z1._d[j] = _d[j].lane(1);
                z0._f[j] = _f[j].lane(0);
                z1._f[j] = _f[j].lane(1);
            }
        }

        static V pair(float a, float b) noexcept { return V::set(a, b, 0, 0); }

        // As process_block().
        inline V process(V x) noexcept
        {
            std::array<V, 5> u;
            return core(x, _big_g, _g, u);
        }

        // As process_sample_pitch_mod(); taps in signal units.
        inline V process_mod(V x, V pm, std::array<V, 4>& taps) noexcept
        {
            const V big_g = min(max(_big_g + _big_dg * pm, V::zero()), _big_gmax);
            const V g = min(max(_g + _dg * pm, V::zero()), _gmax);
            std::array<V, 5> u;
            const V y = core(x, big_g, g, u);
            for (size_t j = 0; j < 4; ++j)
            {
                taps[j] = u[j] * _gain_tap;
            }
            return y;
        }

        // As process_block_pitch_mod().
        inline V process_mod(V x, V pm) noexcept
        {
            const V big_g = min(max(_big_g + _big_dg * pm, V::zero()), _big_gmax);
            const V g = min(max(_g + _dg * pm, V::zero()), _gmax);
            std::array<V, 5> u;
            return core(x, big_g, g, u);
        }

    private:
        inline V core(V x, V big_g, V g, std::array<V, 5>& u) noexcept
        {
            const V v = X::process_vec(_m * _f[0]);
            u[0] = Shaper::process_vec(_m * x + v);
            V y = V::zero();
            for (size_t j = 0; j < 4; ++j)
            {
                const V t = big_g * (_d[j] + u[j]);
                y = _s[j] + t;
                _s[j] = t + y;
                u[j + 1] = Shaper::process_vec(y * _inv_scale);
            }
            const V kk = _k * y;
            const V f0 = _f[1] + _a[0] * x + _b[0] * kk;
            const V f1 = _f[2] + _a[1] * x + _b[1] * kk;
            const V f2 = _f[3] + _a[2] * x + _b[2] * kk;
            const V f3 = _a[3] * x + _b[3] * kk;
            _f = { f0, f1, f2, f3 };
            for (size_t j = 0; j < 4; ++j)
            {
                _d[j] = g * (u[j + 1] - u[j]) - u[j + 1];
            }
            return _gain_out * y;
        }

        MoogLadderDAngelo& _l0;
        MoogLadderDAngelo& _l1;
        V _m, _k, _inv_scale, _gain_out, _gain_tap, _big_g, _g, _big_dg, _dg, _big_gmax, _gmax;
        std::array<V, 4> _a, _b, _s, _d, _f;
    };

    // Two ladders on two buffers in one pass, in place (pm arrays may be null: no modulation).
    static void process_block_2(MoogLadderDAngelo& l0, MoogLadderDAngelo& l1, float* buf0, float* buf1,
                                const float* pm0, const float* pm1, int nbr_spl) noexcept
    {
        Pair p(l0, l1);
        for (int i = 0; i < nbr_spl; ++i)
        {
            const auto x = Pair::pair(buf0[i], buf1[i]);
            const auto y = (pm0 == nullptr) ? p.process(x) : p.process_mod(x, Pair::pair(pm0[i], pm1[i]));
            buf0[i] = y.lane(0);
            buf1[i] = y.lane(1);
        }
        p.store();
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
