// Half-band decimator by 2 from two all-pass chains y = x_prev + c (x - y_prev):
// lane 0 runs c0, c2, c4, c6 on the later sample of each pair, lane 1 runs c1, c3, c5 on the
// earlier one; the output is the sum of both lanes.
#pragma once

#include <array>

namespace rsplold
{

class Downsampler2Flt
{
public:
    static constexpr int _nbr_coefs = 7;

    virtual ~Downsampler2Flt() = default;

    void set_coefs(const double coef_arr[_nbr_coefs]) noexcept
    {
        for (int i = 0; i < _nbr_coefs; ++i)
        {
            _coef[std::size_t(i)] = float(coef_arr[i]);
        }
    }
    void clear_buffers() noexcept
    {
        _x0.fill(0);
        _y0.fill(0);
        _x1.fill(0);
        _y1.fill(0);
    }
    inline float process_pair(float earlier, float later) noexcept
    {
        float a = later;
        for (int s = 0; s < 4; ++s)
        {
            const float y = _x0[std::size_t(s)] + _coef[std::size_t(2 * s)] * (a - _y0[std::size_t(s)]);
            _x0[std::size_t(s)] = a;
            _y0[std::size_t(s)] = y;
            a = y;
        }
        float b = earlier;
        for (int s = 0; s < 3; ++s)
        {
            const float y = _x1[std::size_t(s)] + _coef[std::size_t(2 * s + 1)] * (b - _y1[std::size_t(s)]);
            _x1[std::size_t(s)] = b;
            _y1[std::size_t(s)] = y;
            b = y;
        }
        return a + b;
    }
    // Pushes tiny lane-0 values to zero.
    void flush_denormals() noexcept
    {
        for (auto& v : _y0)
        {
            v += 1e-20f;
            v -= 1e-20f;
        }
    }

private:
    std::array<float, _nbr_coefs> _coef {};
    std::array<float, 4> _x0 {};
    std::array<float, 4> _y0 {};
    std::array<float, 3> _x1 {};
    std::array<float, 3> _y1 {};
};

} // namespace rsplold
