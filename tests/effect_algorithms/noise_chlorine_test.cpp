// Notch bank: defaults pass bit for bit; a hum below its threshold is removed while the rest
// passes, the depth follows the opening law in between, and the notch opens fully 26 dB above;
// the envelope times follow the lower band edge.
#include "algo_test_tools.h"

#include "nzcl/Notch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

using namespace algo_test;

constexpr double fs = 44100;

int freq_idx(int n)
{
    return 1 + 3 * n;
}
int q_idx(int n)
{
    return 2 + 3 * n;
}
int lvl_idx(int n)
{
    return 3 + 3 * n;
}

TEST(NoiseChlorine, DefaultsPassBitForBit)
{
    auto runner = make_runner("noisechlorine", fs);
    ASSERT_NE(runner, nullptr);
    const Signal l = make_noise(5000, 1, 0.7f);
    const Signal r = make_noise(5000, 2, 0.7f);
    const Stereo out = run(*runner, l, r);
    EXPECT_EQ(out._l, l);
    EXPECT_EQ(out._r, r);
}

// Hum of RMS level x threshold through notch 0 (threshold 0.01): the remaining level at the hum
// frequency is 1 - depth, depth = max(0, (K thr / max(rms, thr) - 1) / (K - 1)), K = 20.
TEST(NoiseChlorine, DepthFollowsTheHumLevel)
{
    struct Case
    {
        double _f;
        double _q;
        double _rel; // hum RMS / threshold
    };
    const Case cases[] = { { 50, 4, 0.5 },  { 1000, 4, 0.5 }, { 1000, 4, 2 },  { 1000, 4, 5 },
                           { 1000, 4, 25 }, { 50, 4, 25 },    { 3000, 1, 0.7 } };
    const double thr = 0.01;
    for (const auto& c : cases)
    {
        auto runner = make_runner("noisechlorine", fs);
        runner->set_param_nat(0, 0.01);
        runner->set_param_nat(freq_idx(0), c._f);
        runner->set_param_nat(q_idx(0), c._q);
        runner->set_param_nat(lvl_idx(0), 1);
        const double amp = c._rel * thr * std::sqrt(2.0);
        const double depth = std::max(0.0, (20 / std::max(c._rel, 1.0) - 1) / 19);
        const double g = measure_gain(*runner, c._f, fs, amp, 1.0, 1.0);
        EXPECT_NEAR(g, 1 - depth, 0.02) << c._f << " Hz, " << c._rel << " x threshold";
    }
}

TEST(NoiseChlorine, HumRemovedRestPasses)
{
    auto runner = make_runner("noisechlorine", fs);
    runner->set_param_nat(0, 0.01);
    runner->set_param_nat(freq_idx(0), 50);
    runner->set_param_nat(q_idx(0), 4);
    runner->set_param_nat(lvl_idx(0), 1);
    const int len = int(fs) * 2;
    const Signal hum = make_sine(50, fs, len, 0.005);
    const Signal tone = make_sine(1000, fs, len, 0.3);
    Signal x(static_cast<size_t>(len), 0.f);
    for (size_t i = 0; i < x.size(); ++i)
    {
        x[i] = hum[i] + tone[i];
    }
    const Signal y = run_mono(*runner, x);
    const int beg = int(fs);
    EXPECT_LT(to_db(std::abs(probe(y, 50, fs, beg, len)) / 0.005), -30);
    EXPECT_NEAR(to_db(std::abs(probe(y, 1000, fs, beg, len)) / 0.3), 0, 0.1);
}

TEST(NoiseChlorine, EnvelopeTimesFollowTheLowerBandEdge)
{
    struct Case
    {
        double _f, _q, _atk, _rls;
    };
    // Lower edge f (sqrt(4 Q^2 + 1) - 1) / (2 Q); T = 8 / (pi f_low), at least 5 ms and 50 ms.
    const Case cases[] = { { 200, 1, 0.0206, 0.05 }, { 1000, 1, 0.005, 0.05 }, { 20, 0.5, 0.3075, 0.3075 } };
    std::vector<float> buf(64);
    for (const auto& c : cases)
    {
        mfx::pi::nzcl::Notch notch;
        notch.reset(float(fs), 64, buf.data());
        notch.set_freq(float(c._f));
        notch.set_q(float(c._q));
        notch.set_thr(0.1f);
        float x[8] = {};
        notch.process_block(x, x, 8);
        EXPECT_NEAR(notch.get_attack_time(), c._atk, c._atk * 0.005) << c._f;
        EXPECT_NEAR(notch.get_release_time(), c._rls, c._rls * 0.005) << c._f;
    }
}

} // namespace
