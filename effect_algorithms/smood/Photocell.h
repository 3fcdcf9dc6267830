// Lamp, light-dependent resistor and four phase-shift stages of the photocell phaser. The lamp
// follows the modulation with 12 ms, the resistance follows the light with a time constant that
// shortens as the light grows, and the resistance tunes the first-order sections of every stage.
// T is float for one channel, or a 4-lane vector carrying independent channels in its lanes (the
// same operations in the same order, so each lane equals the float model).
#pragma once

#include "simd4f.h"

#include <array>
#include <type_traits>

namespace mfx::pi::smood
{

namespace photocell_detail
{

template <typename T>
inline T cst(float v) noexcept
{
    if constexpr (std::is_same_v<T, float>)
    {
        return v;
    }
    else
    {
        return T::set1(v);
    }
}

// x < hi ? x : hi, and x > lo ? x : lo: NaN goes to the bound.
inline float limit_hi(float x, float hi) noexcept
{
    return (x < hi) ? x : hi;
}
inline float limit_lo(float x, float lo) noexcept
{
    return (x > lo) ? x : lo;
}
inline fnd::Simd4f limit_hi(fnd::Simd4f x, fnd::Simd4f hi) noexcept
{
    return fnd::min(x, hi);
}
inline fnd::Simd4f limit_lo(fnd::Simd4f x, fnd::Simd4f lo) noexcept
{
    return fnd::max(x, lo);
}

} // namespace photocell_detail

template <typename T>
class PhotocellT
{
public:
    static constexpr int _nbr_stages = 4;
    // Stages' capacitors, in farads.
    static constexpr std::array<float, _nbr_stages> _cap_arr { 1.5e-8f, 2.2e-7f, 4.7e-10f, 4.7e-9f };

    // (u - (1 - 1 / (u + 1))) k - 15/17 written as (k / (u + 1) - o1) + ((u - 1) k - o2), so the
    // division overlaps the rest. o1 + o2 is the curve's value at x = 0 (15/17 up to rounding), and
    // each part is exactly 0 there: silence gives exactly 0 and no offset builds up in the stages.
    static constexpr float _shape_k = 0.13333334f;
    static constexpr float _shape_ofs_1 = _shape_k / (7.5f + 1);
    static constexpr float _shape_ofs_2 = (7.5f - 1) * _shape_k;

    // Constants shared by the channels, depending on the rate only.
    struct RateConst
    {
        float _t = 1.f / 44100; // sampling period
        float _k = 88200;       // 2 fs, the bilinear factor
        float _k_lamp = 0;
        float _kc = 0;
        float _ka = 0;
    };

    static RateConst compute_rate_const(float sample_freq) noexcept
    {
        RateConst rc;
        rc._t = 1 / sample_freq;
        rc._k = sample_freq + sample_freq;
        rc._k_lamp = rc._t / (rc._t + 0.012f);
        rc._kc = rc._k * 1e-6f;
        rc._ka = rc._k * -0.9933775f;
        return rc;
    }

    // Soft asymmetric stage non-linearity: 0 at 0, bounded to -0.88235295..0.99264706.
    static inline T shape(T x) noexcept
    {
        using namespace photocell_detail;
        T u = cst<T>(7.5f) * (x + cst<T>(1));
        u = limit_lo(limit_hi(u, cst<T>(15)), cst<T>(0));
        return (cst<T>(_shape_k) / (u + cst<T>(1)) - cst<T>(_shape_ofs_1)) +
               ((u - cst<T>(1)) * cst<T>(_shape_k) - cst<T>(_shape_ofs_2));
    }

    // Resistance in ohms for a light level y.
    static inline T compute_resistance(T y) noexcept
    {
        using photocell_detail::cst;
        const T r = cst<T>(5.060138f) * y;
        return (((cst<T>(-483.794f) * r + cst<T>(7939.76f)) * r - cst<T>(17615.6f)) * r + cst<T>(128782.f)) /
               (((cst<T>(1.82899f) * r + cst<T>(2.12768f)) * r + cst<T>(1.21012f)) * r + cst<T>(0.257557f));
    }

    void set_capacitors() noexcept
    {
        for (int s = 0; s < _nbr_stages; ++s)
        {
            _stage_arr[size_t(s)]._cap = _cap_arr[size_t(s)];
        }
    }

    void reset(const RateConst& rc) noexcept
    {
        using photocell_detail::cst;
        for (auto& st : _stage_arr)
        {
            const float c = st._cap;
            st._q = rc._kc / (c + 1e-6f);
            st._p1 = c * rc._k * 4700;
            st._p3 = c / 1e-6f + 1;
            st._p6 = st._p3 * -0.9933775f;
            st._p9 = 1e-6f / c + 1;
        }
        _tau = cst<T>(0.045f);
        _g = cst<T>(1 - rc._t / (rc._t + 0.045f));
        _c2 = _g;
        update_coefs(rc, compute_resistance(_y));
    }

    void clear_buffers() noexcept
    {
        using photocell_detail::cst;
        _lamp = cst<T>(0);
        _y = cst<T>(0);
        _fdbk = cst<T>(0);
        for (auto& st : _stage_arr)
        {
            for (Section* s : { &st._a, &st._b, &st._c, &st._d })
            {
                s->_x1 = cst<T>(0);
                s->_y1 = cst<T>(0);
            }
            st._c_prev = cst<T>(0);
        }
    }

    // One sample: m lamp input, x input, fb feedback gain of this sample, pos the sample's index in
    // its sub-block (coefficients are refreshed at every fourth one).
    inline T process_sample(const RateConst& rc, T m, T x, T fb, int pos) noexcept
    {
        using photocell_detail::cst;
        _lamp = _lamp + cst<T>(rc._k_lamp) * (m - _lamp);
        _y = _g * _lamp + _c2 * _y;
        const T z = cst<T>(-2.8903718f) * _y;
        _tau =
            ((cst<T>(0.0036670098f) * z + cst<T>(0.019365031f)) * z + cst<T>(0.044099417f)) * z + cst<T>(0.044954687f);
        const T t = cst<T>(rc._t);
        _g = t / (t + _tau);
        _c2 = cst<T>(1) - cst<T>(2) * _g;
        const T res = compute_resistance(_y);
        if ((pos & 3) == 0)
        {
            update_coefs(rc, res);
        }
        const T cross = cst<T>(25) / res;
        T v = shape(x + _fdbk);
        T c = cst<T>(0);
        for (auto& st : _stage_arr)
        {
            const T a = st._a.process(v);
            const T b = st._b.process(v + cross * st._c_prev);
            c = st._c.process(a + b);
            const T d = st._d.process(v);
            st._c_prev = c;
            v = shape(c + d);
        }
        _fdbk = fb * c;
        return v;
    }

    T get_light() const noexcept { return _y; }
    T get_lamp() const noexcept { return _lamp; }

private:
    struct Section
    {
        T _b0 = photocell_detail::cst<T>(1);
        T _b1 = photocell_detail::cst<T>(0);
        T _a1 = photocell_detail::cst<T>(0);
        T _x1 = photocell_detail::cst<T>(0);
        T _y1 = photocell_detail::cst<T>(0);

        // Bilinear transform of (n1 s + n0) / (d1 s + d0); inv = 1 / (d1 + d0).
        inline void set(T n1, T n0, T d1, T d0, T inv) noexcept
        {
            _b0 = (n1 + n0) * inv;
            _b1 = (n0 - n1) * inv;
            _a1 = (d0 - d1) * inv;
        }
        inline T process(T x) noexcept
        {
            // The terms of the past first: only one multiply-add waits for x.
            const T y = _b0 * x + (_b1 * _x1 - _a1 * _y1);
            _x1 = x;
            _y1 = y;
            return y;
        }
    };

    struct Stage
    {
        float _cap = 1e-8f;
        float _q = 0;
        float _p1 = 0;
        float _p3 = 0;
        float _p6 = 0;
        float _p9 = 0;
        Section _a;
        Section _b;
        Section _c;
        Section _d;
        T _c_prev = photocell_detail::cst<T>(0);
    };

    inline void update_coefs(const RateConst& rc, T res) noexcept
    {
        using photocell_detail::cst;
        const T one = cst<T>(1);
        const T rt = res + cst<T>(4700);
        const T rt_inv = cst<T>(-4668.8745f) / rt;
        const T res_k = (res + cst<T>(9400)) * cst<T>(rc._k);
        const T rt_ka = rt * cst<T>(rc._ka);
        const T p8 = rt * cst<T>(rc._kc);
        for (auto& st : _stage_arr)
        {
            const T cap = cst<T>(st._cap);
            const T p2 = res_k * cap;
            const T p5 = rt_ka * cap;
            const T p4 = p2 * cst<T>(st._q);
            const T p7 = rt_inv * p4;
            const T p1 = cst<T>(st._p1);
            const T p3 = cst<T>(st._p3);
            const T p9 = cst<T>(st._p9);
            const T inv_bd = one / (p2 + p3); // B and D share their denominator
            st._a.set(p7, cst<T>(0), p4, one, one / (p4 + one));
            st._b.set(p5, cst<T>(st._p6), p2, p3, inv_bd);
            st._c.set(p8, one, p8, p9, one / (p8 + p9));
            st._d.set(p1, one, p2, p3, inv_bd);
        }
    }

    T _lamp = photocell_detail::cst<T>(0);
    T _y = photocell_detail::cst<T>(0);
    T _tau = photocell_detail::cst<T>(0.045f);
    T _g = photocell_detail::cst<T>(0);
    T _c2 = photocell_detail::cst<T>(0);
    T _fdbk = photocell_detail::cst<T>(0);
    std::array<Stage, _nbr_stages> _stage_arr {};
};

using Photocell = PhotocellT<float>;
using PhotocellVec = PhotocellT<fnd::Simd4f>;

} // namespace mfx::pi::smood
