// Harmonic tremolo: band split against the analogue prototype of the crossover, the two bands'
// modulation in anti-phase, the stereo control, and the LFO parameter block it shares.
#include "algo_test_tools.h"

#include "lfoblock/LfoParamBlock.h"
#include "tremh/HarmTrem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace
{

using namespace algo_test;
using namespace mfx::pi::tremh;

constexpr double fs = 48000;
constexpr double pi = std::numbers::pi;

// Amplitude of the tone freq in windows of win samples: the output's envelope.
Signal envelope(const Signal& y, double freq, int win)
{
    Signal env;
    for (int beg = 0; beg + win <= int(y.size()); beg += win)
    {
        env.push_back(float(std::abs(probe(y, freq, fs, beg, beg + win))));
    }
    return env;
}

// Complex amplitude of the envelope's component at the LFO speed (envelope rate fs / win).
std::complex<double> modulation(const Signal& env, double speed, int win)
{
    const double env_rate = fs / win;
    const int end = int(std::floor(double(env.size()) / env_rate * speed) / speed * env_rate);
    return probe(env, speed, env_rate, 0, end);
}

std::unique_ptr<mfx::pi::AlgoRunner> make_plain_runner()
{
    auto runner = make_runner("harmotremo", fs);
    EXPECT_NE(runner, nullptr);
    runner->set_param_nat(Param_SAT, 0); // gain = 1 + amount x (v + bias), unbent
    return runner;
}

TEST(HarmTrem, BandGainsAtKeyValues)
{
    struct Case
    {
        const char* _what;
        HarmTrem::Controls _ctl;
        float _v;
        int _chn;
        float _lo;
        float _hi;
    };
    // amount, bias, sat, bass, treble, tone, stereo
    const Case cases[] = {
        { "defaults, LFO at 0", { 1, 0, 0.75f, 1, -1, 0, 0 }, 0, 0, 0.8125f, 0.8125f },
        { "no saturation, LFO up", { 1, 0, 0, 1, -1, 0, 0 }, 0.5f, 0, 1.5f, 0.5f },
        { "bands unmodulated", { 3, 0.2f, 0.75f, 0, 0, 0, 0 }, 0.7f, 0, 1, 1 },
        { "tone +1 drops the low band", { 1, 0, 0, 1, -1, 1, 0 }, 0.5f, 0, 0, 0.5f },
        { "tone -1 drops the high band", { 1, 0, 0, 1, -1, -1, 0 }, 0.5f, 0, 1.5f, 0 },
        { "stereo 1 swaps channel 1", { 1, 0, 0, 1, -1, 0, 1 }, 0.5f, 1, 0.5f, 1.5f },
        { "stereo 1 leaves channel 0", { 1, 0, 0, 1, -1, 0, 1 }, 0.5f, 0, 1.5f, 0.5f },
        { "half bass, half tone", { 1, 0, 0, 0.5f, 0, 0.5f, 0 }, 0.5f, 0, 0.5f * 1.25f, 1 },
        { "gain never negative", { 10, 0, 0, 1, -1, 0, 0 }, -0.5f, 0, 0, 6 },
    };
    for (const auto& c : cases)
    {
        const auto g = HarmTrem::compute_band_gains(c._v, c._ctl, c._chn);
        EXPECT_NEAR(g._lo, c._lo, 2e-3) << c._what;
        EXPECT_NEAR(g._hi, c._hi, 2e-3) << c._what;
    }
}

// With one band removed by the tone control, the output is the other band of the crossover:
// the bilinear one-pole at the cutoff, |LP| = 1 / sqrt(1 + (t c)^2), |HP| = t c |LP|.
TEST(HarmTrem, ToneLeavesOneBandOfTheCrossover)
{
    for (const double cutoff : { 750.0, 1500.0, 3000.0 })
    {
        for (const double tone : { -1.0, 1.0 })
        {
            for (const double f : { 100.0, 700.0, 2000.0, 9000.0 })
            {
                auto runner = make_plain_runner();
                runner->set_param_nat(Param_AMOUNT, 0);
                runner->set_param_nat(Param_CUTOFF, cutoff);
                runner->set_param_nat(Param_TONE, tone);
                const double c = 1 / std::tan(pi * cutoff / fs);
                const double tc = std::tan(pi * f / fs) * c;
                const double lp = 1 / std::sqrt(1 + tc * tc);
                const double expected = (tone < 0) ? lp : tc * lp;
                const double g = measure_gain(*runner, f, fs, 0.1, 0.1, 0.2);
                EXPECT_NEAR(g, expected, 0.01 + expected * 0.01)
                    << cutoff << " Hz, tone " << tone << ", " << f << " Hz";
            }
        }
    }
}

TEST(HarmTrem, UnmodulatedBandsRebuildTheInput)
{
    auto runner = make_runner("harmotremo", fs);
    runner->set_param_nat(Param_AMOUNT, 5);
    runner->set_param_nat(Param_BASS, 0);
    runner->set_param_nat(Param_TREBLE, 0);
    runner->set_param_nat(Param_SAT, 0.3);
    const Signal x = make_noise(20000, 7);
    const Signal y = run_mono(*runner, x);
    // The first block still ramps from the gains before the settings arrived.
    for (size_t i = 64; i < x.size(); ++i)
    {
        ASSERT_NEAR(y[i], x[i], 1e-5) << i;
    }
}

// Bass 1, treble -1: a low tone swells with 1 + v while a high tone dips with 1 - v.
TEST(HarmTrem, BandsMoveInAntiPhaseAtTheSpeed)
{
    const int win = 480;
    for (const double speed : { 2.0, 5.0 })
    {
        std::complex<double> mod[2];
        const double tone_arr[2] = { 100, 9000 };
        for (int band = 0; band < 2; ++band)
        {
            auto runner = make_plain_runner();
            runner->set_param_nat(Param_SPEED, speed);
            runner->set_param_nat(Param_AMOUNT, 0.5);
            const Signal y = run_mono(*runner, make_sine(tone_arr[band], fs, int(fs * 4), 0.5));
            const Signal env = envelope(y, tone_arr[band], win);
            mod[band] = modulation(env, speed, win) / 0.5;
        }
        EXPECT_NEAR(std::abs(mod[0]), 0.5, 0.05) << speed;
        EXPECT_NEAR(std::abs(mod[1]), 0.5, 0.05) << speed;
        EXPECT_NEAR(std::abs(std::arg(mod[0] / mod[1])), pi, 0.15) << speed;
    }
}

TEST(HarmTrem, StereoControlTurnsTheSecondChannel)
{
    const int win = 480;
    const double speed = 3;
    for (const double stereo : { 0.0, 1.0 })
    {
        auto runner = make_plain_runner();
        runner->set_param_nat(Param_SPEED, speed);
        runner->set_param_nat(Param_STEREO, stereo);
        const Signal x = make_sine(100, fs, int(fs * 3), 0.5);
        const Stereo y = run(*runner, x, x);
        const auto ml = modulation(envelope(y._l, 100, win), speed, win);
        const auto mr = modulation(envelope(y._r, 100, win), speed, win);
        EXPECT_NEAR(std::abs(ml), std::abs(mr), 0.05 * std::abs(ml)) << stereo;
        EXPECT_NEAR(std::abs(std::arg(ml / mr)), stereo * pi, 0.15) << stereo;
    }
}

TEST(LfoParamBlock, WaveformMenuToOscillatorType)
{
    using M = mfx::dsp::ctrl::lfo::LfoModule;
    const std::pair<int, M::Type> cases[] = {
        { 0, M::Type_SINE },       { 1, M::Type_TRIANGLE }, { 2, M::Type_SQUARE },  { 3, M::Type_SAW },
        { 4, M::Type_PARABOLA },   { 5, M::Type_BIPHASE },  { 6, M::Type_N_PHASE }, { 7, M::Type_VARISLOPE },
        { 8, M::Type_NOISE_FLT2 }, { 9, M::Type_SINE },     { -1, M::Type_SINE },
    };
    for (const auto& [wf, type] : cases)
    {
        EXPECT_EQ(mfx::pi::lfoblock::conv_waveform_to_type(wf), type) << wf;
    }
}

TEST(LfoParamBlock, FullPhaseSetRestartsAtZero)
{
    const Signal x = make_sine(200, fs, 9000, 0.5);
    auto render = [&](double phase)
    {
        auto runner = make_runner("harmotremo", fs);
        runner->set_param_nat(int(Param_LFO_BASE) + int(mfx::pi::lfoblock::Pos_PHASE_SET), phase);
        return run_mono(*runner, x);
    };
    EXPECT_EQ(render(1.0), render(0.0));
    EXPECT_NE(render(0.25), render(0.0));
}

} // namespace
