// One 2x half-band stage as two chains of first-order all-pass sections
// y = c (x - y_prev) + x_prev: path 0 takes the even-indexed coefficients, path 1 the odd ones.
// Shared by the 4x up- and downsamplers. T is float, or fnd::Simd4f to run up to four independent
// channels in its lanes with the same float operations lane by lane.
#pragma once

#include "simd4f.h"

#include <array>
#include <type_traits>

namespace mfx::dsp::iir
{

template <class T>
inline T hb_splat(float v) noexcept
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

template <int NC, class T = float>
class HalfBandPaths
{
public:
    static constexpr int _nbr_0 = (NC + 1) / 2;
    static constexpr int _nbr_1 = NC / 2;

    void set_coefs(const double coef_arr[]) noexcept
    {
        for (int i = 0; i < NC; ++i)
        {
            if ((i & 1) == 0)
            {
                _coef_0[size_t(i / 2)] = hb_splat<T>(float(coef_arr[i]));
            }
            else
            {
                _coef_1[size_t(i / 2)] = hb_splat<T>(float(coef_arr[i]));
            }
        }
    }
    void clear_buffers() noexcept
    {
        _x_0.fill(hb_splat<T>(0));
        _y_0.fill(hb_splat<T>(0));
        _x_1.fill(hb_splat<T>(0));
        _y_1.fill(hb_splat<T>(0));
    }
    inline T process_path_0(T x) noexcept { return run(x, _coef_0, _x_0, _y_0); }
    inline T process_path_1(T x) noexcept { return run(x, _coef_1, _x_1, _y_1); }

private:
    template <std::size_t N>
    static inline T run(T x, const std::array<T, N>& c, std::array<T, N>& xm, std::array<T, N>& ym) noexcept
    {
        for (std::size_t k = 0; k < N; ++k)
        {
            const T y = c[k] * (x - ym[k]) + xm[k];
            xm[k] = x;
            ym[k] = y;
            x = y;
        }
        return x;
    }

    std::array<T, std::size_t(_nbr_0)> _coef_0 {};
    std::array<T, std::size_t(_nbr_1)> _coef_1 {};
    std::array<T, std::size_t(_nbr_0)> _x_0 {};
    std::array<T, std::size_t(_nbr_0)> _y_0 {};
    std::array<T, std::size_t(_nbr_1)> _x_1 {};
    std::array<T, std::size_t(_nbr_1)> _y_1 {};
};

} // namespace mfx::dsp::iir
