// Direct-form-I second-order section with double-precision coefficients and memory, for filters whose
// corner can lie far below the sample rate (a few hertz at hundreds of kilohertz): there the poles sit
// so close to z = 1 that float coefficients lose them (1 + a1 + a2 shrinks to about 4 (pi f / fs)^2,
// under the float resolution at 2), and the section turns unstable. The same operations and order as
// mfx::dsp::iir::Biquad; a[0] is not read.
#pragma once

#include <array>

namespace mfx::pi::algo
{

class BiquadDbl
{
public:
    void set_z_eq(const double b[3], const double a[3]) noexcept
    {
        _b = { b[0], b[1], b[2] };
        _a1 = a[1];
        _a2 = a[2];
    }

    void clear_buffers() noexcept { _x1 = _x2 = _y1 = _y2 = 0; }

    float process_sample(float x_flt) noexcept
    {
        const double x = x_flt;
        const double y = (_b[0] * x + (_b[1] * _x1 + _b[2] * _x2) - _a2 * _y2) - _a1 * _y1;
        _x2 = _x1;
        _x1 = x;
        _y2 = _y1;
        _y1 = y;
        return float(y);
    }

    // nbr_spl >= 0; dst may equal src.
    void process_block(float* dst, const float* src, int nbr_spl) noexcept
    {
        for (int i = 0; i < nbr_spl; ++i)
        {
            dst[i] = process_sample(src[i]);
        }
    }

private:
    std::array<double, 3> _b { 1, 0, 0 };
    double _a1 = 0;
    double _a2 = 0;
    double _x1 = 0;
    double _x2 = 0;
    double _y1 = 0;
    double _y2 = 0;
};

} // namespace mfx::pi::algo
