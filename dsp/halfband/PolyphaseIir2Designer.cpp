/*
 * Computes all-pass coefficients for half-band filters from a count and a transition bandwidth,
 * and the delays such filters cause. The design turns the bandwidth into a parameter q, and two
 * quickly shrinking series in q yield each coefficient. use_coefs keeps finished designs for the
 * life of the process, while the delay methods work on the coefficient arrays passed in.
 */
#include "halfband/PolyphaseIir2Designer.h"

#include <cmath>
#include <deque>
#include <mutex>
#include <vector>
#include <numbers>

namespace halfband
{

namespace
{


// Squares x once per bit of n and multiplies in the powers of the set bits: n = 6 gives x^2 * x^4.
// n must not be negative, or the shift never reaches 0.
double ipowp(double x, long n)
{
    double z = 1.0;
    while (n != 0)
    {
        if ((n & 1) != 0)
        {
            z *= x;
        }
        n >>= 1;
        x *= x;
    }
    return z;
}

// Alternating series with the exponents 0, 2, 6, 12 and so on. q has to be below 1 for the terms
// to shrink to the 1e-100 limit.
double compute_acc_num(double q, int order, int c)
{
    double acc = 0;
    int j = 0;
    int sgn = 1;
    double term;
    do
    {
        const long jj = long(j) * long(j + 1);
        term = ipowp(q, jj) * std::sin(double(long(2 * j + 1) * c) * std::numbers::pi / double(order)) * double(sgn);
        acc += term;
        sgn = -sgn;
        ++j;
    } while (std::fabs(term) > 1e-100);
    return acc;
}

double compute_acc_den(double q, int order, int c)
{
    double acc = 0;
    int j = 1;
    int sgn = -1;
    double term;
    do
    {
        const long jj = long(j) * long(j);
        term = ipowp(q, jj) * std::cos(double(long(2 * j) * c) * std::numbers::pi / double(order)) * double(sgn);
        acc += term;
        sgn = -sgn;
        ++j;
    } while (std::fabs(term) > 1e-100);
    return acc;
}

} // namespace

void PolyphaseIir2Designer::compute_coefs_spec_order_tbw(double coef_arr[], int nbr_coefs, double tbw)
{
    if (nbr_coefs < 1)
    {
        return;
    }
    // tbw has to stay below 0.5: at that value k is 0 and w2 / k further down becomes 0 / 0.
    const double kt = std::tan((1.0 - tbw * 2.0) * std::numbers::pi / 4.0);
    const double k = kt * kt;
    const double kk = std::pow(1.0 - k * k, 0.25);
    const double e = 0.5 * (1.0 - kk) / (1.0 + kk);
    const double e2 = e * e;
    const double e4 = e2 * e2;
    const double q = e * (1.0 + e4 * (2.0 + e4 * (15.0 + 150.0 * e4)));
    const int order = nbr_coefs * 2 + 1;
    const double q14 = std::pow(q, 0.25);
    for (int i = 0; i < nbr_coefs; ++i)
    {
        const int c = i + 1;
        const double num = compute_acc_num(q, order, c) * q14;
        // The denominator series starts at j = 1, so its constant term 0.5 is added here.
        const double den = compute_acc_den(q, order, c) + 0.5;
        const double w = num / den;
        const double w2 = w * w;
        const double x = std::sqrt((1.0 - w2 * k) * (1.0 - w2 / k)) / (1.0 + w2);
        // An x between 0 and 1 maps to a coefficient in the same range, for example 1/3 to 0.5.
        coef_arr[i] = (1.0 - x) / (1.0 + x);
    }
}

const double* PolyphaseIir2Designer::use_coefs(int nbr_coefs, double tbw)
{
    if (nbr_coefs < 1)
    {
        return nullptr;
    }
    struct Design
    {
        int _nbr;
        double _tbw;
        std::vector<double> _coefs;
    };
    static std::mutex mtx;
    static std::deque<Design> design_list; // deque: stored designs never move
    // Held during the computation as well, so threads asking for the same new design compute it
    // once.
    std::lock_guard<std::mutex> lock(mtx);
    for (const auto& d : design_list)
    {
        if (d._nbr == nbr_coefs && d._tbw == tbw)
        {
            return d._coefs.data();
        }
    }
    Design d { nbr_coefs, tbw, std::vector<double>(std::size_t(nbr_coefs)) };
    compute_coefs_spec_order_tbw(d._coefs.data(), nbr_coefs, tbw);
    design_list.push_back(std::move(d));
    return design_list.back()._coefs.data();
}

double PolyphaseIir2Designer::compute_group_delay(const double coef_arr[], int nbr_coefs, double f, bool path_0)
{
    double dly = 0;
    const double cw = std::cos(4.0 * std::numbers::pi * f);
    for (int i = path_0 ? 0 : 1; i < nbr_coefs; i += 2)
    {
        const double a = coef_arr[i];
        dly += 2.0 * (1.0 - a * a) / (1.0 + a * a + 2.0 * a * cw);
    }
    return dly;
}

int PolyphaseIir2Designer::compute_latency_4x_round_trip(const double coef_42[], int nbr_42, const double coef_21[],
                                                         int nbr_21, double sample_freq)
{
    // The factors 0.25 and 0.5 turn samples at the 4x and 2x rates into base-rate samples. Delays
    // of 3 and 2 give 1.75, which the round trip doubles to 3.5 and the rounding takes to 4.
    const double dly = 0.25 * compute_group_delay(coef_42, nbr_42, 1000.0 / (4.0 * sample_freq), true) +
                       0.5 * compute_group_delay(coef_21, nbr_21, 1000.0 / (2.0 * sample_freq), true);
    return int(std::floor(float(2.0 * dly) + 0.5f));
}

} // namespace halfband
