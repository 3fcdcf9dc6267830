// Reported latency of the oversampling distortions: the group-delay law of their half-band chains
// at 1 kHz, at several rates, whatever the parameters; and the measured delay of a quiet tone.
#include "dist_test_tools.h"

#include "halfband/PolyphaseIir2Designer.h"
#include "mfx/dsp/iir/Downsampler4xSimd.h"
#include "mfx/dsp/iir/Upsampler4xSimd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace
{

using namespace dist_test;

// Group delay at 1 kHz of the even-indexed sections of both half-band stages, in base-rate samples.
double law_delay(double tbw_42, double tbw_21, double fs)
{
    double c42[3];
    double c21[8];
    halfband::PolyphaseIir2Designer::compute_coefs_spec_order_tbw(c42, 3, tbw_42);
    halfband::PolyphaseIir2Designer::compute_coefs_spec_order_tbw(c21, 8, tbw_21);
    const double pi = std::numbers::pi;
    auto g = [](double a, double w) { return 2 * (1 - a * a) / (a * a + 2 * a * std::cos(w) + 1); };
    const double d42 = g(c42[0], pi * 1000 / fs) + g(c42[2], pi * 1000 / fs);
    double d21 = 0;
    for (int i = 0; i < 8; i += 2)
    {
        d21 += g(c21[i], 2 * pi * 1000 / fs);
    }
    return 2 * (0.25 * d42 + 0.5 * d21);
}

// Delay of a quiet 1 kHz tone through the bare up/down sampler pair, measured like the effects'.
double chain_delay(double tbw_42, double tbw_21, double fs)
{
    double c42[3];
    double c21[8];
    halfband::PolyphaseIir2Designer::compute_coefs_spec_order_tbw(c42, 3, tbw_42);
    halfband::PolyphaseIir2Designer::compute_coefs_spec_order_tbw(c21, 8, tbw_21);
    mfx::dsp::iir::Upsampler4xSimd<3, 8> us;
    mfx::dsp::iir::Downsampler4xSimd<3, 8> ds;
    us.set_coefs(c42, c21);
    ds.set_coefs(c42, c21);
    const int len = int(fs);
    const Signal x = algo_test::make_sine(1000, fs, len, 0.001);
    Signal y(x.size());
    for (int i = 0; i < len; ++i)
    {
        float buf[4];
        us.process_sample(buf, x[size_t(i)]);
        y[size_t(i)] = ds.process_sample(buf);
    }
    const auto h = algo_test::probe(y, 1000, fs, len / 2, len) / algo_test::probe(x, 1000, fs, len / 2, len);
    return -std::arg(h) / (2 * std::numbers::pi * 1000) * fs;
}

struct LatCase
{
    const char* _id;
    int (*_law)(double fs);
    std::vector<std::vector<ParamVal>> _settings; // settings that must not move the latency
};

int law_dclip(double fs)
{
    return int(std::floor(double(float(law_delay(0.255, 0.01, fs) + 0.75)) + 0.5));
}
int law_std(double fs)
{
    return int(std::floor(double(float(law_delay(0.225513, 0.0159287, fs))) + 0.5));
}
int law_dist2(double fs)
{
    return int(2 * law_delay(0.225513, 0.0159287, fs) + 0.5);
}

const std::vector<LatCase>& lat_cases()
{
    static const std::vector<LatCase> cases = {
        { "dclip", law_dclip, { { { 0, 1000 }, { 1, 200 }, { 2, 3 } }, { { 0, 0.1 }, { 3, 1 } } } },
        { "dist1", law_std, { { { 0, 1000 }, { 1, 3000 }, { 2, -1 } } } },
        { "dist2",
          law_dist2,
          { { { 0, 5000 }, { 6, 6 }, { 7, 100 }, { 11, 12 }, { 12, 1000 } }, { { 16, 0 }, { 14, 0 } } } },
        { "dist3",
          law_std,
          { { { 0, 3000 }, { 1, 1024 }, { 2, 250 }, { 8, 28 }, { 9, 250 }, { 13, 20 } },
            { { 3, 1 }, { 7, 1 }, { 10, 1 } } } },
    };
    return cases;
}

TEST(DistLatency, FollowsTheLawAtEveryRateAndIgnoresParameters)
{
    for (const auto& c : lat_cases())
    {
        for (double fs : { 44100.0, 48000.0, 96000.0 })
        {
            SCOPED_TRACE(std::string(c._id) + " at " + std::to_string(int(fs)));
            const int expected = c._law(fs);
            auto runner = make(c._id, fs);
            EXPECT_EQ(runner->reset(fs), expected);
            for (const auto& setting : c._settings)
            {
                auto r2 = make(c._id, fs, setting);
                Signal x = algo_test::make_noise(512, 3, 0.5f);
                algo_test::run_mono(*r2, x);
                EXPECT_EQ(r2->reset(fs), expected);
            }
        }
    }
    // Known values: the diode clipper's sum is about 4.51, the simple distortion's just below 4.
    EXPECT_EQ(law_dclip(44100), 5);
    EXPECT_EQ(law_std(44100), 4);
}

// The law counts only the even-indexed sections, so the chain's true delay sits below it: the tone's
// delay through an effect agrees within a sample with its resampler chains' true delay (plus the
// diode clipper's preclip, 3 samples at 4x, the group delay of the low-passes at their widest and the lead of the fixed high-passes),
// and the reported latency exceeds the chains' delay by less than one and a half samples per chain.
TEST(DistLatency, MeasuredToneDelayAgreesWithinOneSample)
{
    struct Case
    {
        const char* _id;
        std::vector<ParamVal> _setting;
        double _tbw_42;
        double _tbw_21;
        int _nbr_chains;
        double _extra; // delay of the effect's own fixed stages, in samples
        double (*_lpf_delay)(double fs);
    };
    // Low-frequency group delay of bilinear low-passes at 20480 Hz, in base-rate samples: k / 2 for
    // a first-order section, sqrt(2) k / 2 for a Butterworth pair, k = cot(pi fc / rate).
    // High-passes far below 1 kHz lead by about (damping x fc / 1 kHz) radians.
    auto none = [](double) { return 0.0; };
    auto rc_4x = [](double fs) { return 0.5 / std::tan(std::numbers::pi * 20480 / (4 * fs)) / 4; };
    auto dist2_flt = [](double fs)
    {
        const double lpf = 3 * std::numbers::sqrt2 * 0.5 / std::tan(std::numbers::pi * 20480 / fs);
        const double hpf = (30.0 / 1000) / (2 * std::numbers::pi * 1000) * fs;
        return lpf - hpf;
    };
    auto dist3_flt = [](double fs)
    {
        const double lpf = 0.5 / std::tan(std::numbers::pi * 20480 / fs);
        const double hpf = (std::numbers::sqrt2 * 40 / 1000) / (2 * std::numbers::pi * 1000) * fs;
        return lpf - hpf;
    };

    // High-pass corners at their lowest, so that their phase lead at 1 kHz stays small.
    const std::vector<Case> cases = {
        { "dclip", {}, 0.255, 0.01, 1, 0.75, rc_4x },
        { "dist1", { { 1, 3 }, { 2, 0 } }, 0.225513, 0.0159287, 1, 0, none },
        { "dist2", { { 0, 5 }, { 4, 3 }, { 9, 3 } }, 0.225513, 0.0159287, 2, 0, dist2_flt },
        { "dist3", { { 0, 3 } }, 0.225513, 0.0159287, 1, 0, dist3_flt },
    };
    for (const auto& c : cases)
    {
        for (double fs : { 44100.0, 48000.0, 96000.0 })
        {
            SCOPED_TRACE(std::string(c._id) + " at " + std::to_string(int(fs)));
            auto runner = make(c._id, fs, c._setting);
            const int latency = runner->reset(fs);
            for (const auto& p : c._setting)
            {
                runner->set_param_nat(p._index, p._nat);
            }
            const double delay = measure_delay(*runner, 1000, fs, 0.001);
            const double chain = c._nbr_chains * chain_delay(c._tbw_42, c._tbw_21, fs) + c._extra;
            const double expected = chain + c._lpf_delay(fs);
            EXPECT_NEAR(delay, expected, 1.0);
            EXPECT_GE(double(latency), chain);
            EXPECT_LT(double(latency) - chain, 1.5 * c._nbr_chains);
            std::printf("[ latency  ] %-6s %6.0f Hz: reported %d, resampler chain %.2f, expected %.2f, measured %.2f\n",
                        c._id, fs, latency, chain, expected, delay);
        }
    }
}

} // namespace
