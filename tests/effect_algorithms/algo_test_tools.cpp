/*
 * Runs registered algorithms on whole signals and measures the gain a sine gets on its way
 * through. measure_gain chains the rest: make_sine gives the input, run_mono returns the left
 * output, and probe correlates the part after the settling time. The generators depend on their
 * arguments alone, so a test can repeat the same input at will.
 */
#include "algo_test_tools.h"

#include <cmath>
#include <numbers>
#include <random>

namespace algo_test
{

std::unique_ptr<mfx::pi::AlgoRunner> make_runner(const char* id, double sample_freq)
{
    const mfx::pi::AlgoEntry* entry = mfx::pi::find_algo(id);
    if (entry == nullptr)
    {
        return nullptr;
    }
    auto runner = std::make_unique<mfx::pi::AlgoRunner>(*entry);
    runner->reset(sample_freq);
    return runner;
}

Stereo run(mfx::pi::AlgoRunner& runner, const Signal& l, const Signal& r)
{
    Stereo out { Signal(l.size()), Signal(l.size()) };
    float* dst[2] = { out._l.data(), out._r.data() };
    const float* src[2] = { l.data(), r.data() };
    // The length comes from l alone, so r must hold at least as many samples.
    runner.process(dst, 2, src, 2, int(l.size()));
    return out;
}

Signal run_mono(mfx::pi::AlgoRunner& runner, const Signal& x)
{
    return run(runner, x, x)._l;
}

Signal make_sine(double freq, double sample_freq, int nbr_spl, double amp)
{
    Signal s(static_cast<size_t>(nbr_spl));
    for (int i = 0; i < nbr_spl; ++i)
    {
        s[size_t(i)] = float(amp * std::sin(2 * std::numbers::pi * freq * i / sample_freq));
    }
    return s;
}

Signal make_noise(int nbr_spl, unsigned seed, float amp)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-amp, amp);
    Signal s(static_cast<size_t>(nbr_spl));
    for (auto& v : s)
    {
        v = dist(gen);
    }
    return s;
}

std::complex<double> probe(const Signal& y, double freq, double sample_freq, int beg, int end)
{
    std::complex<double> acc = 0;
    const double w = 2 * std::numbers::pi * freq / sample_freq;
    for (int i = beg; i < end; ++i)
    {
        acc += double(y[size_t(i)]) * std::polar(1.0, -w * i);
    }
    // A sine of amplitude A averages to magnitude A/2 against the rotating probe, hence the 2. Its
    // mirror image at -freq cancels fully only over whole periods, and the window must not be
    // empty.
    return acc * (2.0 / double(end - beg));
}

double measure_gain(mfx::pi::AlgoRunner& runner, double freq, double sample_freq, double amp, double settle_s,
                    double measure_s)
{
    // With the defaults at 44100 Hz, samples 0 to 22049 let the transient pass and 22050 to 66149
    // are measured.
    const int beg = int(sample_freq * settle_s);
    const int len = beg + int(sample_freq * measure_s);
    const Signal y = run_mono(runner, make_sine(freq, sample_freq, len, amp));
    return std::abs(probe(y, freq, sample_freq, beg, len)) / amp;
}

double to_db(double g)
{
    return 20 * std::log10(g);
}

} // namespace algo_test
