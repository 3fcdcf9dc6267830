// Every algorithm at every host rate from 8 to 384 kHz with its parameters at their ends stays finite
// and within reach of what it gives at 48 kHz: design frequencies past Nyquist at low rates, or so
// low against the rate that float coefficients lose them at high rates, must not make a filter
// unstable.
#include "algo_test_tools.h"

#include "common/AlgoRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace
{

const double rates[] = { 8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000, 352800, 384000 };

// Parameter settings: all at 0, all at 1, and the two alternations of 0 and 1.
double setting(int combo, int index)
{
    switch (combo)
    {
        case 0:
            return 0;
        case 1:
            return 1;
        case 2:
            return index % 2;
        default:
            return 1 - index % 2;
    }
}

const char* setting_name(int combo)
{
    static const char* const names[] = { "all 0", "all 1", "odd ones 1", "even ones 1" };
    return names[combo];
}

// Peak of the output over 0.25 s of noise and a low tone; -1 when a sample is not finite.
double peak_at(const char* id, double fs, int combo)
{
    auto runner = algo_test::make_runner(id, fs);
    for (int p = 0; p < runner->get_nbr_param(); ++p)
    {
        runner->set_param_nrm(p, setting(combo, p));
    }
    const int n = int(fs * 0.25);
    algo_test::Signal l = algo_test::make_noise(n, 3, 0.5f);
    const algo_test::Signal r = algo_test::make_noise(n, 4, 0.5f);
    for (int i = 0; i < n; ++i)
    {
        l[size_t(i)] += 0.4f * float(std::sin(2 * M_PI * 300 * i / fs));
    }
    const algo_test::Stereo out = algo_test::run(*runner, l, r);
    double peak = 0;
    for (int i = 0; i < n; ++i)
    {
        for (const float x : { out._l[size_t(i)], out._r[size_t(i)] })
        {
            if (!std::isfinite(x))
            {
                return -1;
            }
            peak = std::max(peak, double(std::fabs(x)));
        }
    }
    return peak;
}

} // namespace

TEST(RateRange, EveryAlgorithmStaysFiniteAndBoundedFrom8To384KHz)
{
    const bool print = std::getenv("PRINT") != nullptr;
    for (const auto& entry : mfx::pi::get_algo_list())
    {
        for (int combo = 0; combo < 4; ++combo)
        {
            const double reference = peak_at(entry._id, 48000, combo);
            if (print)
                std::printf("%-14s %-12s", entry._id, setting_name(combo));
            for (const double fs : rates)
            {
                SCOPED_TRACE(std::string(entry._id) + ", " + setting_name(combo) + ", " + std::to_string(int(fs)) +
                             " Hz");
                const double peak = fs == 48000 ? reference : peak_at(entry._id, fs, combo);
                if (print)
                    std::printf(" %8.2g", peak);
                ASSERT_GE(peak, 0) << "not finite";
                // Other rates may shift a filter's corner or an oversampler's band: a few times the
                // level at 48 kHz, not orders of magnitude.
                EXPECT_LE(peak, 10 * reference + 0.1);
            }
            if (print)
                std::printf("\n");
        }
    }
}
