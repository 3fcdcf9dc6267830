// Ratio law centred on 1 at n = 0.5, decreasing: the maximum at n = 0, the minimum at n = 1, each
// half bending like a saturating curve in the log2 domain.
#pragma once

#include <cmath>

namespace mfx
{
namespace pi
{
namespace param
{

class MapRatio
{
public:
    void config(double val_min, double val_max)
    {
        _p = std::log2(val_min); // reached in the upper half
        _q = std::log2(val_max); // reached in the lower half
    }
    double conv_norm_to_nat(double norm) const
    {
        const double d = norm - 0.5;
        const double t = 0.375 / (0.75 - std::abs(d)) - 0.5;
        return std::exp2(t * ((d < 0) ? _q : _p));
    }
    double conv_nat_to_norm(double nat) const
    {
        const double l = std::log(nat);
        const double k = (l < 0) ? _p : _q;
        const double t = l / (k * std::log(2.0));
        const double e = 0.75 - 0.375 / (t + 0.5);
        return (l < 0) ? 0.5 + e : 0.5 - e;
    }

private:
    double _p = 0;
    double _q = 0;
};

} // namespace param
} // namespace pi
} // namespace mfx
