#include "rsplold/InterpPack.h"

#include <cmath>
#include <initializer_list>
#include <vector>
#include <numbers>

namespace rsplold
{

namespace
{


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

// Kaiser window over (-span, span).
double kaiser(double t, double beta, double span)
{
    const double u = t / span;
    return u * u >= 1 ? 0.0 : bessel_i0(beta * std::sqrt(1 - u * u)) / bessel_i0(beta);
}

struct Target
{
    double t, value;
};

// A symmetric low-pass kernel sampled at t = j/64 - span: a Kaiser-windowed sinc (gain bw, cutoff
// bw/2 cycles per input sample) plus a smooth even correction, the window times cos(pi m t / span)
// for m = 0..7. The correction is the least-squares fit that stays closest to the windowed sinc
// (squared change over the whole kernel) while pulling the kernel onto the target values (weight
// 1000 each), under the constraint that the integer-spaced taps at phase 0 sum to `tap_sum`.
template <std::size_t N>
std::array<double, N> design(double bw, double beta, int span, std::initializer_list<Target> targets, double tap_sum)
{
    constexpr int M = 8;
    constexpr double weight = 1000;
    const auto t_of = [span](std::size_t j) { return double(j) / 64.0 - span; };
    const auto index_of = [span](double t) { return std::size_t(std::lround((t + span) * 64.0)); };

    std::array<double, N> h {};
    std::vector<std::array<double, M>> basis(N);
    for (std::size_t j = 0; j < N; ++j)
    {
        const double t = t_of(j);
        const double w = kaiser(t, beta, span);
        const double x = bw * t;
        h[j] = bw * w * ((x == 0) ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x));
        for (int m = 0; m < M; ++m)
        {
            basis[j][std::size_t(m)] = w * std::cos(std::numbers::pi * m * t / span);
        }
    }

    // Normal equations with the tap-sum constraint: (M + 1) unknowns, the last one its multiplier.
    constexpr int n = M + 1;
    double a[n][n + 1] = {};
    for (int r = 0; r < M; ++r)
    {
        for (int c = 0; c < M; ++c)
        {
            double g = 0;
            for (std::size_t j = 0; j < N; ++j)
            {
                g += basis[j][std::size_t(r)] * basis[j][std::size_t(c)];
            }
            g /= 64.0;
            for (const Target& tg : targets)
            {
                const auto& b = basis[index_of(tg.t)];
                g += weight * b[std::size_t(r)] * b[std::size_t(c)];
            }
            a[r][c] = g;
        }
        double rhs = 0;
        for (const Target& tg : targets)
        {
            const std::size_t j = index_of(tg.t);
            rhs += weight * basis[j][std::size_t(r)] * (tg.value - h[j]);
        }
        a[r][n] = rhs;
        double s = 0;
        for (int k = -span; k < span; ++k)
        {
            s += basis[index_of(k)][std::size_t(r)];
        }
        a[r][M] = a[M][r] = s;
    }
    double sum = 0;
    for (int k = -span; k < span; ++k)
    {
        sum += h[index_of(k)];
    }
    a[M][n] = tap_sum - sum;

    // Gauss-Jordan elimination with partial pivoting.
    for (int c = 0; c < n; ++c)
    {
        int p = c;
        for (int r = c + 1; r < n; ++r)
        {
            if (std::fabs(a[r][c]) > std::fabs(a[p][c]))
            {
                p = r;
            }
        }
        for (int k = 0; k <= n; ++k)
        {
            std::swap(a[c][k], a[p][k]);
        }
        for (int r = 0; r < n; ++r)
        {
            if (r != c)
            {
                const double f = a[r][c] / a[c][c];
                for (int k = c; k <= n; ++k)
                {
                    a[r][k] -= f * a[c][k];
                }
            }
        }
    }
    for (std::size_t j = 0; j < N; ++j)
    {
        for (int m = 0; m < M; ++m)
        {
            h[j] += a[m][n] / a[m][m] * basis[j][std::size_t(m)];
        }
    }
    h[0] = 0; // t = -span, the window's edge
    return h;
}

} // namespace

// 1x: pass band just under the input Nyquist; 2x: reads at twice the output rate, wider band.
const std::array<double, InterpPack::_len_1x>& InterpPack::use_fir_1x_coef_arr()
{
    static const std::array<double, _len_1x> arr = design<_len_1x>(0.96484, 4.835, 12,
                                                                   { { 0, 0.96494 },
                                                                     { 0.125, 0.94178 },
                                                                     { 0.25, 0.87432 },
                                                                     { 0.5, 0.63314 },
                                                                     { 1, 0.034469 },
                                                                     { 2, -0.032899 },
                                                                     { 3, 0.030264 },
                                                                     { 11, 0.002627 } },
                                                                   0.99368);
    return arr;
}

const std::array<double, InterpPack::_len_2x>& InterpPack::use_fir_2x_coef_arr()
{
    static const std::array<double, _len_2x> arr = design<_len_2x>(1.157447, 5.515, 6,
                                                                   { { 0, 1.159896529 },
                                                                     { 0.25, 1.001317 },
                                                                     { 0.5, 0.605337 },
                                                                     { 1, -0.141755 },
                                                                     { 2, 0.098139 },
                                                                     { 3, -0.052027 },
                                                                     { 5, -0.007103 } },
                                                                   0.99535);
    return arr;
}

InterpPack::InterpPack()
{
    _interp_1x.build(use_fir_1x_coef_arr().data());
    _interp_2x.build(use_fir_2x_coef_arr().data());
}

} // namespace rsplold
