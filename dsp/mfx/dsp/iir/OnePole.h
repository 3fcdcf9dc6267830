// First-order section y = b0 x + b1 x1 - a1 y1 (a0 is stored but not read).
#pragma once

#include <array>

namespace mfx::dsp::iir
{

class OnePole
{
public:
    void set_z_eq(const float b[2], const float a[2]) noexcept
    {
        _z_eq_b = { b[0], b[1] };
        _z_eq_a = { a[0], a[1] };
    }
    void clear_buffers() noexcept
    {
        _mem_x = 0;
        _mem_y = 0;
    }
    inline float process_sample(float x) noexcept
    {
        const float y = _z_eq_b[0] * x + _z_eq_b[1] * _mem_x - _z_eq_a[1] * _mem_y;
        _mem_x = x;
        _mem_y = y;
        return y;
    }
    void process_block(float* dst, const float* src, int nbr_spl) noexcept
    {
        for (int i = 0; i < nbr_spl; ++i)
        {
            dst[i] = process_sample(src[i]);
        }
    }

    std::array<float, 2> _z_eq_b { 1, 0 };
    std::array<float, 2> _z_eq_a { 1, 0 };
    float _mem_x = 0;
    float _mem_y = 0;
};

} // namespace mfx::dsp::iir
