// Phase distortion: moves the mid-cycle point of the waveform to the amount d (0.5 leaves it alone),
// the first part of the cycle running at slope 1/(2d), the second at 1/(2(1 - d)).
#pragma once

#include "mfx/dsp/ctrl/lfo/LfoTools.h"

namespace mfx::dsp::ctrl::lfo
{

class PhaseDist
{
public:
    void set_amount(double d) noexcept
    {
        if (!(d == d) || (d > 0.49995 && d < 0.50005))
        {
            _active_flag = false;
            return;
        }
        _active_flag = true;
        if (d < 0.0001)
        {
            _amount = 0;
            _slope_1 = 1;
            _add_2 = 1;
            _slope_2 = 0.5;
        }
        else if (d > 0.9999)
        {
            _amount = 1;
            _slope_1 = 0.5;
            _add_2 = 0;
            _slope_2 = 1;
        }
        else
        {
            _amount = d;
            _slope_1 = 1 / (2 * d);
            _add_2 = 1 - 2 * d;
            _slope_2 = 1 / (2 * (1 - d));
        }
    }
    // Offsets are phases: taken modulo 1 (an offset of 1 acts as 0), non-finite values as 0.
    void set_offset(double ofs) noexcept { _offset = LfoTools::wrap_unit(ofs); }
    bool is_active() const noexcept { return _active_flag; }

    double process(double p) const noexcept
    {
        if (!_active_flag)
            return p;
        double q = p - _offset;
        if (q < 0)
            q += 1;
        if (q < _amount)
            p = _offset + q * _slope_1;
        else
            p = _offset + (q + _add_2) * _slope_2;
        if (p >= 1)
            p -= 1;
        return p;
    }

private:
    double _amount = 0.5;
    double _offset = 0;
    double _slope_1 = 1;
    double _slope_2 = 1;
    double _add_2 = 0;
    bool _active_flag = false;
};

} // namespace mfx::dsp::ctrl::lfo
