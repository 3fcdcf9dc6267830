// Circuit-modelled wah: where the resonance sits for the pedal positions, the sharper "Extreme"
// type, the output shaper's limits and a full-scale square staying inside them.
#include "algo_test_tools.h"

#include "wah2/Wah2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{

using namespace algo_test;
using mfx::pi::wah2::Wah2;

constexpr double fs = 44100;

// Frequency of the largest small-signal gain, on a grid of 1/24 octave.
double find_peak(int type, double pos, double* peak_gain = nullptr)
{
    double best_f = 0;
    double best_g = -1;
    for (double f = 150; f < 6000; f *= std::pow(2.0, 1.0 / 24))
    {
        auto runner = make_runner("wah2", fs);
        runner->set_param_nat(0, pos);
        runner->set_param_nat(1, type);
        const double g = measure_gain(*runner, f, fs, 1e-4, 0.1, 0.2);
        if (g > best_g)
        {
            best_g = g;
            best_f = f;
        }
    }
    if (peak_gain != nullptr)
    {
        *peak_gain = best_g;
    }
    return best_f;
}

TEST(Wah2, ResonanceMovesWithThePedal)
{
    struct Case
    {
        double _pos;
        double _peak_hz;
    };
    // Type 0: the resonator's centre is 2251 Hz; the pedal's feedback pulls it down to about 410 Hz.
    const Case cases[] = { { 0, 410 }, { 0.5, 540 }, { 1, 2250 } };
    for (const auto& c : cases)
    {
        EXPECT_NEAR(find_peak(0, c._pos), c._peak_hz, c._peak_hz * 0.06) << "position " << c._pos;
    }
}

TEST(Wah2, ExtremeTypeIsTheSharpest)
{
    // Sharpness as the gain one octave away from the peak, relative to the peak.
    auto sharpness = [](int type)
    {
        double peak_gain = 0;
        const double f = find_peak(type, 0.5, &peak_gain);
        auto runner = make_runner("wah2", fs);
        runner->set_param_nat(0, 0.5);
        runner->set_param_nat(1, type);
        return peak_gain / measure_gain(*runner, f * 2, fs, 1e-4, 0.1, 0.2);
    };
    const double extreme = sharpness(5);
    for (int type = 0; type < 5; ++type)
    {
        EXPECT_GT(extreme, sharpness(type)) << "type " << type;
    }
}

TEST(Wah2, ShaperLimits)
{
    struct Case
    {
        float _v;
        float _w;
    };
    const Case cases[] = { { 0, 0 },    { 0.5f, 0.5f },     { -0.7f, -0.7f }, { 0.8f, 0.8f }, { 1.2f, 1.0f },
                           { 5, 1.0f }, { -1.12f, -0.92f }, { -7, -0.92f },   { 1.0f, 0.95f } };
    for (const auto& c : cases)
    {
        EXPECT_NEAR(Wah2::shape(c._v), c._w, 1e-6) << c._v;
    }
    // Monotonic, with zero slope reached at both limits.
    float prev = Wah2::shape(-2);
    for (float v = -2; v <= 2; v += 0.001f)
    {
        const float w = Wah2::shape(v);
        EXPECT_GE(w, prev - 1e-7f) << v;
        prev = w;
    }
}

TEST(Wah2, FullScaleSquareStaysWithinTheShaper)
{
    for (int type = 0; type < 6; ++type)
    {
        for (const double pos : { 0.0, 0.5, 1.0 })
        {
            auto runner = make_runner("wah2", fs);
            runner->set_param_nat(0, pos);
            runner->set_param_nat(1, type);
            Signal x(static_cast<size_t>(fs));
            for (size_t i = 0; i < x.size(); ++i)
            {
                x[i] = ((i / 200) % 2 == 0) ? 1.f : -1.f;
            }
            const Signal y = run_mono(*runner, x);
            const auto [lo, hi] = std::minmax_element(y.begin(), y.end());
            EXPECT_LE(*hi, 1.0f) << type << " " << pos;
            EXPECT_GE(*lo, -0.92f) << type << " " << pos;
            EXPECT_GT(*hi - *lo, 1.0f) << type << " " << pos; // driven into both limits' range
        }
    }
}

} // namespace
