// Logarithmic law: natural = min (max / min)^n. Needs min > 0 and max > 0.
#pragma once

#include <cmath>

namespace mfx
{
namespace pi
{
namespace param
{

class MapLog
{
public:
    void config(double val_min, double val_max)
    {
        _a = std::log(val_max) - std::log(val_min);
        _b = std::log(val_min);
        _a_inv = 1 / _a;
    }
    double conv_norm_to_nat(double norm) const { return std::exp(_a * norm + _b); }
    double conv_nat_to_norm(double nat) const { return (std::log(nat) - _b) * _a_inv; }

private:
    double _a = 1;
    double _b = 0;
    double _a_inv = 1;
};

} // namespace param
} // namespace pi
} // namespace mfx
