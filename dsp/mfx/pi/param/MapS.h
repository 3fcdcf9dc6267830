// S-shaped law: s = 2 n^2 below 0.5, (4 - 2n) n - 1 from 0.5 on; natural = min + (max - min) s.
// Only the plain form (false) exists.
#pragma once

#include <cmath>

namespace mfx
{
namespace pi
{
namespace param
{

template <bool INVFLAG>
class MapS
{
    static_assert(!INVFLAG, "only the plain S law is provided");

public:
    // Sets offset (min), scale (max - min) and inverse scale from the natural range.
    void config(double val_min, double val_max)
    {
        _a = val_max - val_min;
        _b = val_min;
        _a_inv = 1 / _a;
    }
    double conv_norm_to_nat(double norm) const
    {
        const double s = (norm < 0.5) ? 2 * norm * norm : (4 - 2 * norm) * norm - 1;
        return _a * s + _b;
    }
    double conv_nat_to_norm(double nat) const
    {
        const double u = (nat - _b) * _a_inv;
        return (u < 0.5) ? std::sqrt(u * 0.5) : 1 - std::sqrt((1 - u) * 0.5);
    }

private:
    double _a = 1;
    double _b = 0;
    double _a_inv = 1;
};

} // namespace param
} // namespace pi
} // namespace mfx
