#include "rsplold/InterpPack.h"

#include <cmath>

namespace rsplold
{

namespace
{

constexpr double pi = 3.14159265358979323846;

double bessel_i0(double x)
{
    double sum = 1;
    double term = 1;
    for (int k = 1; k < 50; ++k)
    {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
    }
    return sum;
}

// Kaiser-windowed sinc: gain * sinc(bw t) * kaiser(beta, t / span), 0 outside (-span, span).
// The parameters were fitted to the kernel's required centre and side values.
double kernel(double t, double bw, double beta, double span)
{
    if (std::fabs(t) >= span)
    {
        return 0;
    }
    const double x = bw * t;
    const double s = (x == 0) ? 1.0 : std::sin(pi * x) / (pi * x);
    const double u = t / span;
    return bw * s * bessel_i0(beta * std::sqrt(1 - u * u)) / bessel_i0(beta);
}

// 1x: pass band just under the input Nyquist; 2x: reads at twice the output rate, wider band.
constexpr double bw_1x = 0.96484, beta_1x = 4.835, span_1x = 12;
constexpr double bw_2x = 1.157447, beta_2x = 5.515, span_2x = 6;

} // namespace

const std::array<double, InterpPack::_len_1x>& InterpPack::use_fir_1x_coef_arr()
{
    static const std::array<double, _len_1x> arr = []
    {
        std::array<double, _len_1x> a {};
        for (int j = 0; j < _len_1x; ++j)
        {
            a[std::size_t(j)] = kernel(j / 64.0 - span_1x, bw_1x, beta_1x, span_1x);
        }
        return a;
    }();
    return arr;
}

const std::array<double, InterpPack::_len_2x>& InterpPack::use_fir_2x_coef_arr()
{
    static const std::array<double, _len_2x> arr = []
    {
        std::array<double, _len_2x> a {};
        for (int j = 0; j < _len_2x; ++j)
        {
            a[std::size_t(j)] = kernel(j / 64.0 - span_2x, bw_2x, beta_2x, span_2x);
        }
        return a;
    }();
    return arr;
}

InterpPack::InterpPack()
{
    _interp_1x.build(use_fir_1x_coef_arr().data());
    _interp_2x.build(use_fir_2x_coef_arr().data());
}

} // namespace rsplold
