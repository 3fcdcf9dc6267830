// Square law: natural = min + (max - min) n^2. Only the plain form (false) exists.
#pragma once

#include <cmath>

namespace mfx
{
namespace pi
{
namespace param
{

template <bool INVFLAG>
class MapSq
{
    static_assert(!INVFLAG, "only the plain square law is provided");

public:
    void config(double val_min, double val_max)
    {
        _a = val_max - val_min;
        _b = val_min;
        _a_inv = 1 / _a;
    }
    double conv_norm_to_nat(double norm) const { return _a * norm * norm + _b; }
    double conv_nat_to_norm(double nat) const { return std::sqrt((nat - _b) * _a_inv); }

private:
    double _a = 1;
    double _b = 0;
    double _a_inv = 1;
};

} // namespace param
} // namespace pi
} // namespace mfx
