// Pseudo-logarithmic law from 0: natural = max (e^(c n) - 1) / (e^c - 1), curvature c = 8.
#pragma once

#include <cmath>

namespace mfx
{
namespace pi
{
namespace param
{

class MapPseudoLog
{
public:
    void config(double /*val_min*/, double val_max)
    {
        _a = val_max;
        _a_inv = 1 / val_max;
    }
    double conv_norm_to_nat(double norm) const { return _a * (std::exp(_c * norm) - 1) / (std::exp(_c) - 1); }
    double conv_nat_to_norm(double nat) const { return std::log(_a_inv * nat * (std::exp(_c) - 1) + 1) / _c; }

private:
    double _a = 1;
    double _a_inv = 1;
    double _c = 8;
};

} // namespace param
} // namespace pi
} // namespace mfx
