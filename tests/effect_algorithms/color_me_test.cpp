// Vowel filter: the response against a cascade of analogue peak sections on the table's formants
// (defaults, other vowels and sets, morphing, transposition, two formants), and the neutral
// setting of resonance 0 dB.
#include "algo_test_tools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace
{

using namespace algo_test;

constexpr double fs = 44100;

// Output gain times the product of 1 + (r - 1) (s/Q) / (s^2 + s/Q + 1) over the formants, each s
// prewarped to its own centre.
double cascade_gain(const std::vector<double>& formants, double r, double q, double f)
{
    const double out_gain = r * (r * q - q + 1) / (r * (r - 1) * (3 * r + 2) + 1);
    std::complex<double> h = out_gain;
    for (double fc : formants)
    {
        const double om = std::tan(std::numbers::pi * f / fs) / std::tan(std::numbers::pi * fc / fs);
        const std::complex<double> s(0, om);
        h *= 1.0 + (r - 1) * (s / q) / (s * s + s / q + 1.0);
    }
    return std::abs(h);
}

struct Config
{
    const char* _what;
    std::vector<std::pair<int, double>> _params; // index, natural value
    std::vector<double> _formants;
    double _r;
    double _q;
};

TEST(ColorMe, ResponseMatchesTheFormantCascade)
{
    // Parameters: 0 morph, 1 resonance, 2 selectivity, 3 transpose, 4 formants, 5 vowels,
    // 6 + 2k type of vowel k + 1, 7 + 2k its set.
    const std::vector<Config> configs = {
        { "defaults: i of Call", {}, { 306, 2456, 3389 }, 10, 10 },
        { "morph 1 gives vowel 2 (e of Call)", { { 0, 1.0 } }, { 417, 2351, 3128 }, 10, 10 },
        { "three vowels, morph 0.5 gives vowel 2",
          { { 5, 3 }, { 0, 0.5 }, { 8, 3 }, { 9, 1 } },
          { 830, 1438, 2900 },
          10,
          10 },
        { "halfway between i and a of G&A",
          { { 7, 2 }, { 8, 3 }, { 9, 2 }, { 0, 0.5 } },
          { (348 + 685) / 2.0, (2365 + 1677) / 2.0, (3130 + 2735) / 2.0 },
          10,
          10 },
        { "four vowels, morph 1 gives vowel 4 (o of GD)",
          { { 5, 4 }, { 12, 9 }, { 13, 1 }, { 0, 1.0 } },
          { 595, 1144, 2907 },
          10,
          10 },
        { "transpose +12 doubles", { { 3, 12.0 } }, { 612, 4912, 6778 }, 10, 10 },
        { "transpose -12 halves", { { 3, -12.0 } }, { 153, 1228, 1694.5 }, 10, 10 },
        { "two formants", { { 4, 2 } }, { 306, 2456 }, 10, 10 },
        { "other resonance and selectivity", { { 1, 3.0 }, { 2, 4.0 } }, { 306, 2456, 3389 }, 3, 4 },
    };
    for (const auto& cfg : configs)
    {
        std::vector<double> probe_freqs;
        for (double fc : cfg._formants)
        {
            probe_freqs.push_back(fc);
            probe_freqs.push_back(fc * 1.06);
        }
        probe_freqs.push_back(100);
        probe_freqs.push_back(1000);
        for (double f : probe_freqs)
        {
            auto runner = make_runner("colorme", fs);
            ASSERT_NE(runner, nullptr);
            for (const auto& [index, nat] : cfg._params)
            {
                runner->set_param_nat(index, nat);
            }
            const double g = measure_gain(*runner, f, fs, 0.01, 0.3, 0.5);
            EXPECT_NEAR(to_db(g), to_db(cascade_gain(cfg._formants, cfg._r, cfg._q, f)), 0.15)
                << cfg._what << " at " << f << " Hz";
        }
    }
}

TEST(ColorMe, ZeroDecibelResonanceIsTransparent)
{
    auto runner = make_runner("colorme", fs);
    runner->set_param_nat(1, 1.0);
    runner->set_param_nat(3, 5.0);
    const Signal x = make_noise(4096, 9, 0.8f);
    EXPECT_EQ(run_mono(*runner, x), x);
}

TEST(ColorMe, VowelChangesApplyAtTheNextBlockAndMorphRamps)
{
    // A vowel type change has no ramp: after one block the response is the new vowel's.
    auto runner = make_runner("colorme", fs);
    run_mono(*runner, Signal(64, 0.f));
    runner->set_param_nat(6, 3); // vowel 1 becomes "a"
    EXPECT_NEAR(to_db(measure_gain(*runner, 788, fs, 0.01, 0.3, 0.5)),
                to_db(cascade_gain({ 788, 1503, 2737 }, 10, 10, 788)), 0.15);

    // Morph ramps over 10 ms: the coefficients move block by block, so the output of the first
    // blocks after the change differs from a filter that jumped.
    auto ramped = make_runner("colorme", fs);
    auto jumped = make_runner("colorme", fs);
    jumped->set_param_nat(0, 1.0);
    const Signal x = make_noise(64 * 20, 2, 0.3f);
    run_mono(*ramped, Signal(64, 0.f));
    run_mono(*jumped, Signal(64, 0.f));
    ramped->set_param_nat(0, 1.0);
    const Signal a = run_mono(*ramped, x);
    const Signal b = run_mono(*jumped, x);
    EXPECT_NE(Signal(a.begin(), a.begin() + 64), Signal(b.begin(), b.begin() + 64));
}

} // namespace
