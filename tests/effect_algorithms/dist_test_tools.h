// Helpers of the distortion tests: driving a registered algorithm with set parameters, harmonic
// analysis of a steady tone, and the delay of a tone through an algorithm.
#pragma once

#include "algo_test_tools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <utility>
#include <vector>

namespace dist_test
{

using algo_test::Signal;

struct ParamVal
{
    int _index;
    double _nat;
};

// A runner at this rate with the parameters set before the first block (no ramps).
inline std::unique_ptr<mfx::pi::AlgoRunner> make(const char* id, double fs,
                                                 const std::vector<ParamVal>& param_list = {})
{
    auto runner = algo_test::make_runner(id, fs);
    EXPECT_NE(runner, nullptr) << id;
    if (runner != nullptr)
    {
        for (const auto& p : param_list)
        {
            EXPECT_TRUE(runner->set_param_nat(p._index, p._nat));
        }
    }
    return runner;
}

// Spectrum summary of a steady tone of frequency f0 over a window of whole cycles.
struct Harmonics
{
    std::vector<double> _amp; // amplitude of harmonic h at index h (index 0 unused)
    double _e_even = 0;       // energy of the even harmonics below Nyquist
    double _e_odd = 0;        // energy of the odd harmonics from the 3rd on
    double _e_rest = 0;       // everything else but DC: aliases and noise
};

inline Harmonics analyse(const Signal& y, double f0, double fs, int beg, int end)
{
    Harmonics res;
    const int nbr_h = int(0.5 * fs / f0);
    res._amp.assign(size_t(nbr_h + 1), 0.0);
    double mean = 0;
    for (int i = beg; i < end; ++i)
    {
        mean += y[size_t(i)];
    }
    mean /= double(end - beg);
    double total = 0;
    for (int i = beg; i < end; ++i)
    {
        const double v = y[size_t(i)] - mean;
        total += v * v;
    }
    total /= double(end - beg);
    double e_harm = 0;
    for (int h = 1; h <= nbr_h; ++h)
    {
        const double a = std::abs(algo_test::probe(y, h * f0, fs, beg, end));
        res._amp[size_t(h)] = a;
        const double e = 0.5 * a * a;
        e_harm += e;
        if (h % 2 == 0)
        {
            res._e_even += e;
        }
        else if (h >= 3)
        {
            res._e_odd += e;
        }
    }
    res._e_rest = std::max(total - e_harm, 0.0);
    return res;
}

inline double db(double ratio_energy)
{
    return 10 * std::log10(std::max(ratio_energy, 1e-30));
}

// Delay in samples of a sine of frequency f through the runner, from the phase of the steady output.
inline double measure_delay(mfx::pi::AlgoRunner& runner, double f, double fs, double amp)
{
    const int len = int(fs);
    const int beg = len / 2;
    const Signal x = algo_test::make_sine(f, fs, len, amp);
    const Signal y = algo_test::run_mono(runner, x);
    const std::complex<double> h = algo_test::probe(y, f, fs, beg, len) / algo_test::probe(x, f, fs, beg, len);
    double ph = -std::arg(h);
    if (ph < -0.5)
    {
        ph += 2 * std::numbers::pi;
    }
    return ph / (2 * std::numbers::pi * f) * fs;
}

inline bool all_finite(const Signal& s)
{
    for (float v : s)
    {
        if (!std::isfinite(v))
        {
            return false;
        }
    }
    return true;
}

inline double rms(const Signal& s, int beg, int end)
{
    double acc = 0;
    for (int i = beg; i < end; ++i)
    {
        acc += double(s[size_t(i)]) * s[size_t(i)];
    }
    return std::sqrt(acc / double(std::max(end - beg, 1)));
}

} // namespace dist_test
