// Tuned comb bank: the pitch and decay laws, resonances at the note's harmonics (odd ones only for
// negative polarity), the decay time on rendered audio, the loop limiter at full resonance, a
// transposition reaching voices that are already set, and silent voices.
#include "algo_test_tools.h"

#include "hcomb/HyperComb.h"
#include "hcomb/Voice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{

using namespace algo_test;
using namespace mfx::pi::hcomb;

constexpr double fs = 48000;

TEST(HyperComb, PitchAndDecayLaws)
{
    struct Case
    {
        float _note;
        float _dur;
        bool _neg;
        float _freq;
        float _fdbk;
    };
    // 2^x with a quadratic between whole numbers: exact at whole octaves, 130.625 Hz for note 48.
    const Case table[] = {
        { 69, 1, false, 440, float(std::exp2(-10.0 / 440)) },
        { 69, 1, true, 880, -float(std::exp2(-10.0 / 880)) },
        { 48, 1, false, 130.625f, float(std::exp2(-10.0 / 130.625)) },
        { 92, 1, true, 2000, -float(std::exp2(-10.0 / 2000)) }, // 3322 Hz held to the top
        { 0, 1, false, 20, float(std::exp2(-10.0 / 20)) },      // held to the bottom
        { 57, 0.001f, false, 220, float(std::exp2(-10.0)) },    // the gain never drops below 2^-10
    };
    for (const auto& c : table)
    {
        const auto p = Voice::compute_pitch(c._note, c._dur, c._neg);
        EXPECT_FLOAT_EQ(p._freq, c._freq) << c._note;
        EXPECT_NEAR(p._fdbk, c._fdbk, std::abs(c._fdbk) * 0.004) << c._note;
        const double s = std::sqrt(1 - double(p._fdbk) * p._fdbk);
        EXPECT_NEAR(p._in_gain, s + (1 - s) * 0.09375, 1e-5) << c._note;
    }
    // 1 s at 100 Hz: the quadratic gives 0.935 where 2^-0.1 is 0.933, and an input gain near 0.415.
    const auto p = Voice::compute_pitch(69 + 12 * std::log2(100.f / 440), 1, false);
    EXPECT_NEAR(p._fdbk, 0.935, 1e-3);
    EXPECT_NEAR(p._in_gain, 0.415, 2e-3);
}

// Magnitude of the bank's response to a small impulse at each frequency.
struct Response
{
    Signal _ir;
    double at(double freq) const { return std::abs(probe(_ir, freq, fs, 0, int(_ir.size()))); }
};

using Setup = std::function<void(mfx::pi::AlgoRunner&)>;

Response impulse_response(const Setup& setup, double seconds = 1)
{
    auto runner = make_runner("hypercomb", fs);
    setup(*runner);
    Signal x(size_t(fs * seconds), 0.f);
    x[0] = 0.01f;
    return Response { run_mono(*runner, x) };
}

// Note 57 is 220 Hz exactly. A positive comb rings at every harmonic; a negative one at twice
// the frequency rings at the odd harmonics of 220 Hz only.
TEST(HyperComb, ResonatesAtTheNotesHarmonics)
{
    auto setup_for = [](int polarity)
    {
        return [polarity](mfx::pi::AlgoRunner& r)
        {
            r.set_param_nat(param_voice(0, ParamVoice_NOTE), 57);
            r.set_param_nat(param_voice(0, ParamVoice_POLARITY), polarity);
            r.set_param_nat(Param_DURATION, 2);
        };
    };
    const Response pos = impulse_response(setup_for(Polarity_POS));
    for (const double f : { 220.0, 440.0, 660.0 })
    {
        EXPECT_GT(pos.at(f), 20 * pos.at(f + 110)) << f;
        EXPECT_GT(pos.at(f), 4 * pos.at(f * 1.03)) << f;
    }
    const Response neg = impulse_response(setup_for(Polarity_NEG));
    for (const double f : { 220.0, 660.0 })
    {
        EXPECT_GT(neg.at(f), 20 * neg.at(f + 220)) << f; // 440 and 880 Hz are even harmonics
        EXPECT_GT(neg.at(f), 4 * neg.at(f * 1.03)) << f;
    }
}

double rms(const Signal& y, int beg, int end)
{
    double sum = 0;
    for (int i = beg; i < end; ++i)
    {
        sum += double(y[size_t(i)]) * y[size_t(i)];
    }
    return std::sqrt(sum / (end - beg));
}

// After the set duration the fundamental has fallen by 2^-10 (60.2 dB), at a constant rate. The
// quadratic 2^x makes the loop gain slightly high, by up to about 1 dB over half the duration.
TEST(HyperComb, DecaysAsSet)
{
    for (const double dur : { 0.5, 2.0 })
    {
        for (const int note : { 45, 69 })
        {
            const Response r = impulse_response(
                [&](mfx::pi::AlgoRunner& rn)
                {
                    rn.set_param_nat(Param_DURATION, dur);
                    rn.set_param_nat(Param_FILTER_DAMP, 0);
                    rn.set_param_nat(param_voice(0, ParamVoice_NOTE), note);
                },
                dur + 0.3);
            const double f0 = 440 * std::exp2((note - 69) / 12.0);
            const int win = int(fs * 0.2);
            const int t0 = int(fs * 0.05);
            const int t1 = t0 + int(fs * dur * 0.5);
            auto level = [&](int t) { return std::abs(probe(r._ir, f0, fs, t, t + win)); };
            const double drop_db = to_db(level(t1) / level(t0));
            EXPECT_NEAR(drop_db, -30.1, 1.5) << "duration " << dur << ", note " << note;
            const auto p = Voice::compute_pitch(float(note), float(dur), false);
            const double law_db = to_db(p._fdbk) * p._freq * (t1 - t0) / fs;
            EXPECT_NEAR(drop_db, law_db, 0.3) << "duration " << dur << ", note " << note;
        }
    }
}

TEST(HyperComb, FullResonanceStaysBounded)
{
    auto runner = make_runner("hypercomb", fs);
    runner->set_param_nat(Param_DURATION, 100);
    runner->set_param_nat(Param_FILTER_RESO, 1);
    runner->set_param_nat(Param_FILTER_DAMP, 0);
    for (int v = 0; v < 8; ++v)
    {
        runner->set_param_nat(param_voice(v, ParamVoice_POLARITY), (v % 2 == 0) ? Polarity_POS : Polarity_NEG);
        runner->set_param_nat(param_voice(v, ParamVoice_GAIN), 10);
    }
    const Signal x = make_noise(int(fs * 2), 4, 1.f);
    const Signal y = run_mono(*runner, x);
    for (const float v : y)
    {
        ASSERT_TRUE(std::isfinite(v));
        // Each comb: its input (gain at most 1) plus a loop signal limited near 0.125 RMS.
        ASSERT_LT(std::abs(v), 8 * 10 * 2.f);
    }
    // One voice alone: the loop part settles near the limiter's level.
    auto one = make_runner("hypercomb", fs);
    one->set_param_nat(Param_DURATION, 100);
    one->set_param_nat(Param_FILTER_RESO, 1);
    const Signal y1 = run_mono(*one, x);
    const auto p = Voice::compute_pitch(48, 100, false);
    Signal loop(y1.size());
    for (size_t i = 0; i < y1.size(); ++i)
    {
        loop[i] = y1[i] - p._in_gain * x[i];
    }
    EXPECT_NEAR(rms(loop, int(fs), int(2 * fs)), 0.125, 0.03);
}

// A transposition changed while playing retunes the voices that are already set.
TEST(HyperComb, TuneChangeRetunesTheVoices)
{
    auto runner = make_runner("hypercomb", fs);
    runner->set_param_nat(param_voice(0, ParamVoice_NOTE), 57);
    run_mono(*runner, Signal(4096, 0.f));
    runner->set_param_nat(Param_TUNE, 12);
    Signal x(size_t(fs), 0.f);
    x[0] = 0.01f;
    const Response r { run_mono(*runner, x) };
    EXPECT_GT(r.at(440), 20 * r.at(220));
    EXPECT_GT(r.at(880), 20 * r.at(660));
}

TEST(HyperComb, VoicesSwitchedOffAreSilentAndOthersAdd)
{
    const Signal x = make_noise(8192, 6, 0.3f);
    auto all_off = make_runner("hypercomb", fs);
    all_off->set_param_nat(param_voice(0, ParamVoice_POLARITY), Polarity_OFF);
    const Stereo off = run(*all_off, x, x);
    EXPECT_EQ(off._l, Signal(x.size(), 0.f));
    EXPECT_EQ(off._r, Signal(x.size(), 0.f));

    auto only_0 = make_runner("hypercomb", fs);
    auto only_3 = make_runner("hypercomb", fs);
    only_3->set_param_nat(param_voice(0, ParamVoice_POLARITY), Polarity_OFF);
    only_3->set_param_nat(param_voice(3, ParamVoice_POLARITY), Polarity_POS);
    auto both = make_runner("hypercomb", fs);
    both->set_param_nat(param_voice(3, ParamVoice_POLARITY), Polarity_POS);
    const Signal y0 = run_mono(*only_0, x);
    const Signal y3 = run_mono(*only_3, x);
    const Signal y = run_mono(*both, x);
    for (size_t i = 0; i < x.size(); ++i)
    {
        ASSERT_NEAR(y[i], y0[i] + y3[i], 1e-5) << i;
    }
}

} // namespace

namespace
{

// A gain change takes 64 samples' worth of steps, applied block by block: with blocks of 48 the
// first block goes three quarters of the way and the second ends on the target.
TEST(HyperComb, GainRampsOverSixtyFourSamplesBlockByBlock)
{
    auto ref = make_runner("hypercomb", fs);
    auto chg = make_runner("hypercomb", fs);
    const Signal x = make_noise(48 * 4, 3, 0.2f);
    Signal y_ref(x.size()), y_chg(x.size());
    auto run_blocks = [&](mfx::pi::AlgoRunner& r, Signal& y, int from, int to)
    {
        for (int b = from; b < to; ++b)
        {
            float* dst[1] = { y.data() + 48 * b };
            const float* src[1] = { x.data() + 48 * b };
            r.process_block(dst, 1, src, 1, 48);
        }
    };
    run_blocks(*ref, y_ref, 0, 1);
    run_blocks(*chg, y_chg, 0, 1);
    chg->set_param_nat(param_voice(0, ParamVoice_GAIN), 2);
    run_blocks(*ref, y_ref, 1, 4);
    run_blocks(*chg, y_chg, 1, 4);
    auto gain_at = [&](int i) { return y_chg[size_t(i)] / y_ref[size_t(i)]; };
    EXPECT_NEAR(gain_at(48), 1, 1e-5);
    EXPECT_NEAR(gain_at(48 + 47), 1 + 0.75 * 47 / 48, 1e-4);
    EXPECT_NEAR(gain_at(96), 1.75, 1e-4);
    EXPECT_NEAR(gain_at(96 + 47), 1.75 + 0.25 * 47 / 48, 1e-4);
    for (int i = 144; i < 192; ++i)
    {
        EXPECT_NEAR(gain_at(i), 2, 1e-5) << i;
    }
}

} // namespace
