// Compressor/expander: the static curve measured with constant levels against the log-domain law,
// ratio 1:1 as an exact identity, the fade-out of the gain change at very low levels, the gain
// limits, and the stereo detector.
#include "algo_test_tools.h"

#include "cpx/Compex.h"
#include "fnd/Approx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace
{

using namespace algo_test;

constexpr double fs = 44100;
constexpr double db_per_unit = 6.0206; // one log2 unit of amplitude

struct Curve
{
    double _rh = 1;
    double _rl = 1;
    double _thresh = -2; // log2 units
    double _gain = 0;    // log2 units
    double _knee = 0;
};

std::unique_ptr<mfx::pi::AlgoRunner> make_compex(const Curve& c)
{
    auto runner = make_runner("compex", fs);
    runner->set_param_nat(0, c._rh);
    runner->set_param_nat(1, c._rl);
    runner->set_param_nat(2, c._thresh);
    runner->set_param_nat(5, c._gain);
    runner->set_param_nat(6, c._knee);
    runner->set_param_nat(3, 0.001); // attack
    runner->set_param_nat(4, 0.01);  // release
    return runner;
}

// Gain in dB of the law for a constant input level in dB, outside the knee: the output level
// follows the ratio's slope around the threshold; the change is limited to -96..+48 dB, fades out
// between -60 and -84 dB, then the makeup (with its automatic part) is added.
double law_gain_db(const Curve& c, double level_db)
{
    const double t_db = c._thresh * db_per_unit;
    const double d = level_db - t_db;
    const double ratio = (d >= 0) ? c._rh : c._rl;
    double change = std::clamp(ratio * d - d, -16 * db_per_unit, 8 * db_per_unit);
    const double level = level_db / db_per_unit;
    change *= std::clamp((level + 14) * 0.25, 0.0, 1.0);
    double makeup = c._gain;
    if (c._thresh + 4 < 0)
    {
        makeup -= (c._thresh + 4) * (1 - c._rh);
    }
    return change + makeup * db_per_unit;
}

double measure_dc_gain_db(mfx::pi::AlgoRunner& runner, double level_db)
{
    const float a = float(std::pow(10.0, level_db / 20));
    const Signal y = run_mono(runner, Signal(static_cast<size_t>(fs * 0.3), a));
    return to_db(y.back() / a);
}

TEST(Compex, StaticCurveFollowsTheLaw)
{
    const Curve curves[] = {
        { 0.5, 1, -2, 0, 0 },        // 2:1 compression above -12 dB
        { 0.25, 1, -4, 1, 0 },       // 4:1 with makeup
        { 1, 2, -3, 0, 0 },          // 1:2 expansion below -18 dB
        { 0.5, 4, -10, 0, 0 },       // both, with automatic makeup (3 units for RH 0.5 at -10)
        { 1.0 / 16, 0.5, -1, 0, 0 }, // hard limiting above, upward expansion below
    };
    for (const auto& c : curves)
    {
        for (double level_db = -78; level_db <= 6; level_db += 6)
        {
            const double t_db = c._thresh * db_per_unit;
            if (std::abs(level_db - t_db) < 1)
            {
                continue; // inside the (minimal) knee
            }
            auto runner = make_compex(c);
            EXPECT_NEAR(measure_dc_gain_db(*runner, level_db), law_gain_db(c, level_db), 0.5)
                << "RH " << c._rh << " RL " << c._rl << " T " << c._thresh << " at " << level_db << " dB";
        }
    }
}

TEST(Compex, AutomaticMakeupAtLowThreshold)
{
    // Threshold -10 units with RH 1/2: makeup 3 units, so a level 8 units above the threshold
    // (x = -2) gets -4 + 3 = -1 unit.
    auto runner = make_compex({ 0.5, 1, -10, 0, 0 });
    EXPECT_NEAR(measure_dc_gain_db(*runner, -2 * db_per_unit), -1 * db_per_unit, 0.5);
}

TEST(Compex, SoftKneeMeetsItsMidpoint)
{
    // At the threshold itself the knee gives (RH - RL) k / 4 with k = K / 2.
    const Curve c { 0.25, 1, -3, 0, 4 };
    auto runner = make_compex(c);
    const double expected = (0.25 - 1) * 2 / 4 * db_per_unit;
    EXPECT_NEAR(measure_dc_gain_db(*runner, -3 * db_per_unit), expected, 0.5);
}

TEST(Compex, UnityRatiosAreAnExactIdentity)
{
    const Signal x = make_noise(8192, 4, 1.0f);
    Signal quiet = x;
    for (auto& v : quiet)
    {
        v *= 1e-4f;
    }
    for (const double thresh : { -14.0, -2.0, 2.0 })
    {
        for (const double knee : { 0.0, 4.0 })
        {
            auto runner = make_compex({ 1, 1, thresh, 0, knee });
            EXPECT_EQ(run_mono(*runner, x), x) << thresh << " " << knee;
            EXPECT_EQ(run_mono(*runner, quiet), quiet) << thresh << " " << knee;
        }
    }
    // Silence stays silent under any curve.
    auto runner = make_compex({ 1.0 / 16, 4, -14, 8, 0 });
    const Signal y = run_mono(*runner, Signal(4096, 0.f));
    EXPECT_TRUE(std::all_of(y.begin(), y.end(), [](float v) { return v == 0; }));
}

TEST(Compex, GainChangeIsLimited)
{
    // Strongest expansion far below the threshold: at most 16 units down, whatever the ratio.
    auto runner = make_compex({ 1, 4, 2, 0, 0 });
    EXPECT_NEAR(measure_dc_gain_db(*runner, -50), -16 * db_per_unit, 0.5);
    // Upward: at most 8 units up.
    runner = make_compex({ 1, 1.0 / 16, 2, 0, 0 });
    EXPECT_NEAR(measure_dc_gain_db(*runner, -40), 8 * db_per_unit, 0.5);
}

TEST(Compex, StereoDetectorAveragesThePowers)
{
    // Left at a, right silent: the detected level is a^2 / 2 (-3 dB); each output keeps its own input.
    const Curve c { 0.5, 1, -4, 0, 0 };
    auto runner = make_compex(c);
    const double level_db = -6;
    const float a = float(std::pow(10.0, level_db / 20));
    const Signal l(static_cast<size_t>(fs * 0.3), a);
    const Signal r(l.size(), 0.f);
    const Stereo y = run(*runner, l, r);
    EXPECT_NEAR(to_db(y._l.back() / a), law_gain_db(c, level_db - 3.0103), 0.5);
    EXPECT_EQ(y._r.back(), 0.f);
}

// The block's level-to-gain step runs four values at a time: it must give exactly what the plain
// per-value law gives through fnd::Approx, for each curve (knees included) and any detected level:
// zero, negative, denormal, huge, infinite, NaN and a fine sweep across the whole range.
TEST(Compex, BlockGainsEqualThePlainLawExactly)
{
    const Curve curves[] = {
        { 1, 1, -2, 0, 0 },    { 0.5, 1, -2, 0, 0 },         { 0.25, 1, -4, 1, 4 },    { 1, 2, -3, 0, 0 },
        { 0.5, 4, -10, 0, 2 }, { 1.0 / 16, 0.5, -1, -8, 0 }, { 4, 1.0 / 16, 2, 8, 1 },
    };
    std::vector<float> levels = { 0.f,
                                  -1.f,
                                  1e-45f,
                                  1e-40f,
                                  1e-8f,
                                  1.f,
                                  2.f,
                                  1e30f,
                                  std::numeric_limits<float>::max(),
                                  std::numeric_limits<float>::infinity(),
                                  std::numeric_limits<float>::quiet_NaN() };
    for (int k = 0; k <= 4000; ++k)
    {
        levels.push_back(float(std::pow(2.0, -70.0 + k * 0.02)));
    }
    auto bits = [](float v)
    {
        uint32_t b;
        std::memcpy(&b, &v, sizeof(b));
        return b;
    };
    for (const auto& c : curves)
    {
        auto runner = make_compex(c);
        run_mono(*runner, Signal(64, 0.1f)); // takes the settings
        const auto& cpx = dynamic_cast<const mfx::pi::cpx::Compex&>(runner->use_plugin());
        std::vector<float> got = levels;
        cpx.gains_from_levels(got.data(), int(got.size()));
        for (size_t i = 0; i < levels.size(); ++i)
        {
            const float p = (levels[i] > 0) ? levels[i] : 1e-8f;
            const float x = 0.5f * fnd::Approx::log2(p);
            const float want = fnd::Approx::exp2(cpx.compute_gain_change(x) + cpx.get_makeup());
            ASSERT_EQ(bits(got[i]), bits(want)) << "RH " << c._rh << " RL " << c._rl << " T " << c._thresh << " knee "
                                                << c._knee << ", level " << levels[i];
        }
    }
}

} // namespace
