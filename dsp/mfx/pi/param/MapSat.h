// Saturating laws for feedback amounts, with A and B as std::ratio constants:
//   MapSat:         natural = A (1 + B) - A B (1 + B) / (n + B), range exactly [0, A]
//   MapSatBipolar:  the same on m = 2 |n - 0.5| with the sign of n - 0.5, range exactly [-A, A]
// Another range throws std::range_error.
#pragma once

#include <cmath>
#include <ratio>
#include <stdexcept>

namespace mfx
{
namespace pi
{
namespace param
{

template <typename A, typename B>
class MapSat
{
public:
    static constexpr double _a = double(A::num) / double(A::den);
    static constexpr double _b = double(B::num) / double(B::den);

    void config(double val_min, double val_max)
    {
        if (val_min != 0 || val_max != _a)
        {
            throw std::range_error("MapSat: invalid range");
        }
    }
    double conv_norm_to_nat(double norm) const { return _a * (1 + _b) - _a * _b * (1 + _b) / (norm + _b); }
    double conv_nat_to_norm(double nat) const { return _a * _b * (1 + _b) / (_a * (1 + _b) - nat) - _b; }
};

template <typename A, typename B>
class MapSatBipolar
{
public:
    static constexpr double _a = double(A::num) / double(A::den);
    static constexpr double _b = double(B::num) / double(B::den);

    void config(double val_min, double val_max)
    {
        if (val_min != -_a || val_max != _a)
        {
            throw std::range_error("ParamMapFdbk: invalid range");
        }
    }
    double conv_norm_to_nat(double norm) const
    {
        const double d = norm - 0.5;
        const double m = 2 * std::abs(d);
        return sign(d) * (_a * (1 + _b) - _a * _b * (1 + _b) / (m + _b));
    }
    double conv_nat_to_norm(double nat) const
    {
        const double m = _a * _b * (1 + _b) / (_a * (1 + _b) - std::abs(nat)) - _b;
        return 0.5 + sign(nat) * m * 0.5;
    }

private:
    static double sign(double x) { return (x > 0) ? 1.0 : ((x < 0) ? -1.0 : 0.0); }
};

} // namespace param
} // namespace pi
} // namespace mfx
