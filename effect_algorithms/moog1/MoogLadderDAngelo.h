// Nonlinear four-stage transistor ladder: trapezoidal one-pole stages with a saturating shaper, and a
// global feedback resolved without a unit delay by a predictor running beside the stages. The
// feedback term alone goes through a second shaper X, which makes the filter's variants.
//
// One sample depends on the whole previous one, so the filter is bound by the length of that chain,
// not by the number of operations. The arithmetic is arranged to keep the chain short: the stages run
// in shaper units (signal / scale) so no rescaling sits between them, each stage adds its own state
// term computed ahead, and the next sample's feedback term comes straight from the stage-4 output.
// The same code runs on floats and, one ladder per lane, on fnd::Simd4f.
#pragma once

#include "simd4f.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <ratio>
#include <type_traits>

namespace mfx::dsp::va::lane
{

// Lane operations with the vector unit's rules, so a float run equals each lane of a vector run.
inline float splat(float v, float) noexcept
{
    return v;
}
inline fnd::Simd4f splat(float v, fnd::Simd4f) noexcept
{
    return fnd::Simd4f::set1(v);
}
template <class T>
inline T splat(float v) noexcept
{
    return splat(v, T {});
}
inline float min(float a, float b) noexcept
{
    return a < b ? a : b; // NaN in a gives b
}
inline float max(float a, float b) noexcept
{
    return a > b ? a : b;
}
inline float abs(float a) noexcept
{
    return std::fabs(a);
}
using fnd::abs;
using fnd::max;
using fnd::min;

// floor() lane by lane; values of 2^23 and more are integers already (NaN passes).
inline float floor(float a) noexcept
{
    return std::floor(a);
}
inline fnd::Simd4f floor(fnd::Simd4f a) noexcept
{
    using V = fnd::Simd4f;
#if defined(FND_SIMD4F_SSE2)
    const V t { _mm_cvtepi32_ps(_mm_cvttps_epi32(a.v)) };
#elif defined(FND_SIMD4F_NEON)
    const V t { vcvtq_f32_s32(vcvtq_s32_f32(a.v)) };
#else
    V t;
    for (int i = 0; i < 4; ++i)
    {
        t.v[i] = std::trunc(std::fabs(a.v[i]) < 8388608.f ? a.v[i] : 0.f);
    }
#endif
    // Truncation rounds negative values up: step those down by one.
    const V fl = t - bit_and(cmp_gt(t, a), V::set1(1));
    const V big = cmp_lt(abs(a), V::set1(8388608.f));
    return select(big, fl, a);
}

} // namespace mfx::dsp::va::lane

namespace mfx::dsp::shape
{

// Linear up to 0.5, then a quadratic bend whose slope reaches 0 at 1.5, where it holds at +-1:
// with c = x clipped to [-1.5, 1.5], a = x clipped to [-0.5, 0.5] and e = c - a (exact),
// y = a + e (1 - |e| / 2) = c - (e / 2) |e|. The second form is the shorter chain, and shorter still
// on halved values: y / 2 = c/2 - (e/2) |e/2| (process_half(x / 2) = process(x) / 2, exactly).
struct WsSqLin
{
    template <class T>
    static inline T process_half(T h) noexcept
    {
        using namespace va::lane;
        // max() first: this order also sends NaN to a finite value
        const T hc = min(max(h, splat<T>(-0.75f)), splat<T>(0.75f));
        const T ha = min(max(h, splat<T>(-0.25f)), splat<T>(0.25f));
        const T he = hc - ha;
        return hc - he * abs(he);
    }
    template <class T>
    static inline T process(T x) noexcept
    {
        using namespace va::lane;
        return process_half(x * splat<T>(0.5f)) * splat<T>(2);
    }
    static inline float process_sample(float x) noexcept { return process(x); }
};

struct WsBypass
{
    static constexpr bool _identity = true;
    template <class T>
    static inline T process(T x) noexcept
    {
        return x;
    }
};

// Rounds half up to a multiple of 1 / S.
template <class S>
struct WsBitcrush
{
    template <class T>
    static inline T process(T x) noexcept
    {
        using namespace va::lane;
        constexpr float s = float(S::num) / float(S::den);
        constexpr float inv_s = float(S::den) / float(S::num);
        return floor(x * splat<T>(s) + splat<T>(0.5f)) * splat<T>(inv_s);
    }
};

// Negates values whose magnitude lies in [A, B); everything else, NaN included, passes.
template <class A, class B>
struct WsNegCond
{
    static inline float process(float x) noexcept
    {
        constexpr float lo = float(A::num) / float(A::den);
        constexpr float hi = float(B::num) / float(B::den);
        const float m = std::fabs(x);
        return (m >= lo && m < hi) ? -x : x;
    }
    static inline fnd::Simd4f process(fnd::Simd4f x) noexcept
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
    // Signal state. The integrator states are kept in shaper units (times 1 / scale); _v is the
    // next feedback term m f[0], carried so that it comes straight from the last output.
    std::array<float, 4> _s {};
    std::array<float, 4> _d {};
    std::array<float, 4> _f {};
    float _v = 0;
};

// The per-sample work of one ladder (T = float) or of up to four ladders, one per lane
// (T = fnd::Simd4f), on coefficients and state copied in from MoogLadderData. Inside, every value of
// the shaper domain is held at half its size (exact scalings), which saves the shaper a multiply.
template <class X, class T>
class MoogLadderCore
{
public:
    using Shaper = shape::WsSqLin;

    MoogLadderCore() = default;

    // Lane i from ladder z_arr[i]; lanes past nbr take the last one.
    void load(const MoogLadderData* const z_arr[], int nbr) noexcept
    {
        auto gather = [&](auto get) -> T
        {
            if constexpr (std::is_same_v<T, float>)
            {
                return get(*z_arr[0]);
            }
            else
            {
                float t[4];
                for (int i = 0; i < 4; ++i)
                {
                    t[i] = get(*z_arr[(i < nbr) ? i : nbr - 1]);
                }
                return T::set(t[0], t[1], t[2], t[3]);
            }
        };
        _m = gather([](const MoogLadderData& z) { return z._m * 0.5f; });
        _gain_tap = gather([](const MoogLadderData& z) { return z._gain_tap * 2; });
        // Stage gains in shaper units
        _gs = gather([](const MoogLadderData& z) { return z._big_g * z._inv_scale; });
        _dgs = gather([](const MoogLadderData& z) { return z._big_dg * z._inv_scale; });
        _gs_max = gather([](const MoogLadderData& z) { return z._big_gmax * z._inv_scale; });
        _g = gather([](const MoogLadderData& z) { return z._g; });
        _dg = gather([](const MoogLadderData& z) { return z._dg; });
        _gmax = gather([](const MoogLadderData& z) { return z._gmax; });
        // k y4 = k scale Y4, Y4 the stage-4 output in shaper units
        _bm0 = gather([](const MoogLadderData& z) { return z._m * (z._b[0] * (z._k * z._scale)); });
        for (size_t j = 0; j < 4; ++j)
        {
            _a[j] = gather([j](const MoogLadderData& z) { return z._a[j]; });
            _bk[j] = gather([j](const MoogLadderData& z) { return z._b[j] * (z._k * z._scale) * 2; });
            _s[j] = gather([j](const MoogLadderData& z) { return z._s[j] * 0.5f; });
            _d[j] = gather([j](const MoogLadderData& z) { return z._d[j] * 0.5f; });
            _f[j] = gather([j](const MoogLadderData& z) { return z._f[j]; });
        }
        _v = gather([](const MoogLadderData& z) { return z._v * 0.5f; });
    }

    // Signal state of lane i back into z_arr[i], for the first nbr lanes.
    void store(MoogLadderData* const z_arr[], int nbr) const noexcept
    {
        auto scatter = [&](T val, auto put)
        {
            if constexpr (std::is_same_v<T, float>)
            {
                put(*z_arr[0], val);
            }
            else
            {
                alignas(16) float t[4];
                val.store(t);
                for (int i = 0; i < nbr; ++i)
                {
                    put(*z_arr[i], t[i]);
                }
            }
        };
        for (size_t j = 0; j < 4; ++j)
        {
            scatter(_s[j], [j](MoogLadderData& z, float v) { z._s[j] = v * 2; });
            scatter(_d[j], [j](MoogLadderData& z, float v) { z._d[j] = v * 2; });
            scatter(_f[j], [j](MoogLadderData& z, float v) { z._f[j] = v; });
        }
        scatter(_v, [](MoogLadderData& z, float v) { z._v = v * 2; });
    }

    const T& gain_tap() const noexcept { return _gain_tap; }

    // One sample. MOD: cutoff modulation pm in octaves, with the limits; without it the plain
    // coefficients. Returns the stage-4 output in halved shaper units (times gain_tap() for the
    // output); u, when not null, receives the shaped ladder input and the stage outputs u0..u4 in
    // the same units (times gain_tap() for the taps).
    template <bool MOD>
    inline T process(T x, T pm, T* u) noexcept
    {
        using namespace lane;
        T gs = _gs;
        T g = _g;
        if constexpr (MOD)
        {
            gs = min(max(_gs + _dgs * pm, splat<T>(0)), _gs_max);
            g = min(max(_g + _dg * pm, splat<T>(0)), _gmax);
        }
        T fb = _v;
        if constexpr (!requires { X::_identity; })
        {
            fb = X::process(fb * splat<T>(2)) * splat<T>(0.5f);
        }
        T u_prev = Shaper::process_half(_m * x + fb);
        if (u != nullptr)
        {
            u[0] = u_prev;
        }
        T y = u_prev;
        for (size_t j = 0; j < 4; ++j)
        {
            const T gd = gs * _d[j];
            const T gu = gs * u_prev;
            y = (_s[j] + gd) + gu;
            const T u_next = Shaper::process_half(y);
            _s[j] = (gd + gu) + y;
            _d[j] = g * (u_next - u_prev) - u_next;
            u_prev = u_next;
            if (u != nullptr)
            {
                u[j + 1] = u_next;
            }
        }
        const T r0 = _f[1] + _a[0] * x;
        _v = _m * r0 + _bm0 * y;
        _f[0] = r0 + _bk[0] * y;
        _f[1] = (_f[2] + _a[1] * x) + _bk[1] * y;
        _f[2] = (_f[3] + _a[2] * x) + _bk[2] * y;
        _f[3] = _a[3] * x + _bk[3] * y;
        return y;
    }

private:
    T _m {}, _gain_tap {}, _gs {}, _dgs {}, _gs_max {}, _g {}, _dg {}, _gmax {}, _bm0 {}, _v {};
    std::array<T, 4> _a {}, _bk {}, _s {}, _d {}, _f {};
};

template <class X>
class MoogLadderDAngelo
{
public:
    using Shaper = shape::WsSqLin;
    template <class T>
    using Core = MoogLadderCore<X, T>;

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
        _z._v = 0;
    }

    MoogLadderData& use_data() noexcept { return _z; }

    void update_if_dirty() noexcept
    {
        if (_z._dirty_flag)
        {
            update_coef();
        }
    }

    // pm: cutoff modulation in octaves. taps receives the shaped ladder input and the shaped outputs
    // of stages 1 to 3, in signal units.
    float process_sample_pitch_mod(float x, float pm, float* taps) noexcept
    {
        std::array<float, 5> u;
        Core<float> core = load_core();
        const float y = core.template process<true>(x, pm, u.data());
        store_core(core);
        for (size_t j = 0; j < 4; ++j)
        {
            taps[j] = u[j] * core.gain_tap();
        }
        return y * core.gain_tap();
    }

    void process_block(float* dst, const float* src, int nbr_spl) noexcept
    {
        Core<float> core = load_core();
        for (int i = 0; i < nbr_spl; ++i)
        {
            dst[i] = core.template process<false>(src[i], 0.f, nullptr) * core.gain_tap();
        }
        store_core(core);
    }

    void process_block_pitch_mod(float* dst, const float* src, const float* pm, int nbr_spl) noexcept
    {
        Core<float> core = load_core();
        for (int i = 0; i < nbr_spl; ++i)
        {
            dst[i] = core.template process<true>(src[i], pm[i], nullptr) * core.gain_tap();
        }
        store_core(core);
    }

private:
    Core<float> load_core() noexcept
    {
        update_if_dirty();
        const MoogLadderData* z_arr[1] = { &_z };
        Core<float> core;
        core.load(z_arr, 1);
        return core;
    }
    void store_core(const Core<float>& core) noexcept
    {
        MoogLadderData* z_arr[1] = { &_z };
        core.store(z_arr, 1);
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
        z._v = z._m * z._f[0];
        z._dirty_flag = false;
    }

    MoogLadderData _z;
};

} // namespace mfx::dsp::va
