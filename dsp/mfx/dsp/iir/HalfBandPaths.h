// One 2x half-band stage as two chains of first-order all-pass sections
// y = c (x - y_prev) + x_prev: path 0 takes the even-indexed coefficients, path 1 the odd ones.
// Shared by the 4x up- and downsamplers.
#pragma once

#include <array>

namespace mfx::dsp::iir
{

template <int NC>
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
                _coef_0[i / 2] = float(coef_arr[i]);
            }
            else
            {
                _coef_1[i / 2] = float(coef_arr[i]);
            }
        }
    }
    void clear_buffers() noexcept
    {
        _x_0.fill(0);
        _y_0.fill(0);
        _x_1.fill(0);
        _y_1.fill(0);
    }
    inline float process_path_0(float x) noexcept { return run(x, _coef_0, _x_0, _y_0); }
    inline float process_path_1(float x) noexcept { return run(x, _coef_1, _x_1, _y_1); }

private:
    template <std::size_t N>
    static inline float run(float x, const std::array<float, N>& c, std::array<float, N>& xm,
                            std::array<float, N>& ym) noexcept
    {
        for (std::size_t k = 0; k < N; ++k)
        {
            const float y = c[k] * (x - ym[k]) + xm[k];
            xm[k] = x;
            ym[k] = y;
            x = y;
        }
        return x;
    }

    std::array<float, _nbr_0> _coef_0 {};
    std::array<float, _nbr_1> _coef_1 {};
    std::array<float, _nbr_0> _x_0 {};
    std::array<float, _nbr_0> _y_0 {};
    std::array<float, _nbr_1> _x_1 {};
    std::array<float, _nbr_1> _y_1 {};
};

} // namespace mfx::dsp::iir
