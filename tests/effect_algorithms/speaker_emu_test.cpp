// Speaker emulator: each voicing's magnitude (from the impulse response) against its analogue
// prototypes through the bilinear transform, the comb law, channel selection and voicing changes;
// the biquad pack against a plain per-channel cascade in every layout.
#include "algo_test_tools.h"

#include "spkem/BiquadPackSimd.h"
#include "spkem/SpeakerEmu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>

namespace
{

using namespace algo_test;
using mfx::dsp::iir::BiquadPackSimd;
using mfx::pi::spkem::SpeakerEmu;

// Passed to set_param_nat() as parameter indices, so the order must stay that of the effect's own
// parameters.
enum
{
    P_TYPE = 0,
    P_MID_LVL,
    P_MID_FREQ,
    P_TRE_LVL,
    P_TRE_FREQ,
    P_COMB,
    P_CHN
};

// The design's frequency warping: k = cot(pi f / fs) approximated by a polynomial.
double cot_poly(double f, double fs)
{
    // The expected curves use this approximation instead of the exact cotangent, so that its small
    // error is not counted as a fault of the filter. For 1000 Hz at 44.1 kHz, x = 0.02268 and the
    // result is 14.01. f must be above 0.
    const double x = f / fs;
    return (0.31830987 + x * x * (-1.0471976 - 0.86128545 * x * x)) / x;
}

using Proto = SpeakerEmu::Proto;

// Prototype stage of voicing "0" built from the shelf laws.
Proto shelf(double gain, double q0, double f)
{
    // With a = sqrt(gain) the stage has gain 1 at DC, a at f and a / (1 / a) = gain far above it.
    // For a gain of 4 that is 1, 2 and 4, so f is where half of the gain in dB is reached.
    const double a = std::sqrt(gain);
    const double q = std::sqrt(a) / q0;
    return { 1, float(q), float(a), 1, float(q / a), float(1 / a), float(f) };
}

double cascade_mag(const std::vector<Proto>& stages, double f, double fs)
{
    // Stages in series multiply, so the product starts from 1, and an empty list gives a magnitude
    // of 1.
    std::complex<double> h = 1;
    for (const auto& p : stages)
    {
        // Bilinear transform: the prototype at s = j k tan(pi f / fs).
        const std::complex<double> s(0, cot_poly(p._f, fs) * std::tan(std::numbers::pi * f / fs));
        // At the stage's own frequency, s is close to j, where the prototype is normalised.
        h *= (double(p._b0) + double(p._b1) * s + double(p._b2) * s * s) /
             (double(p._a0) + double(p._a1) * s + double(p._a2) * s * s);
    }
    return std::abs(h);
}

double impulse_mag(const Signal& h, double f, double fs)
{
    // A single Fourier sum at exactly f, so the test frequencies need not fall on transform bins.
    // The response must have died away within h, or the cut tail would falsify the result.
    std::complex<double> acc = 0;
    const double w = 2 * std::numbers::pi * f / fs;
    for (size_t i = 0; i < h.size(); ++i)
    {
        acc += double(h[i]) * std::polar(1.0, -w * double(i));
    }
    return std::abs(acc);
}

std::vector<Proto> voicing_stages(int v)
{
    // Each voicing uses only the first n entries of its table row, so the rest of the row is left
    // out of the expected cascade.
    const int n = SpeakerEmu::_nbr_stages_arr[size_t(v)];
    return { SpeakerEmu::_proto_table[size_t(v)].begin(), SpeakerEmu::_proto_table[size_t(v)].begin() + n };
}

TEST(SpeakerEmu, VoicingsMatchTheirPrototypes)
{
    struct Case
    {
        double _fs;
        int _type;
        double _mid_lvl, _mid_freq, _tre_lvl, _tre_freq;
    };
    // The zeros in the rows for types 1 and 2 are fillers: levels and frequencies are set only for
    // type 0.
    const Case cases[] = {
        { 44100, 0, 2.2387211, 1700, 0.0223872, 6500 },
        { 48000, 0, 4, 3000, 0.001, 4000 },
        { 44100, 0, 1, 1500, 0.1, 8000 },
        { 44100, 1, 0, 0, 0, 0 },
        { 96000, 1, 0, 0, 0, 0 },
        { 44100, 2, 0, 0, 0, 0 },
        { 48000, 2, 0, 0, 0, 0 },
    };
    const double freqs[] = { 40, 73, 100, 200, 330, 500, 760, 1000, 1700, 2500, 3720, 5000, 7000, 10000, 15000 };
    for (const auto& c : cases)
    {
        auto runner = make_runner("spkemu1", c._fs);
        ASSERT_NE(runner, nullptr);
        runner->set_param_nat(P_TYPE, c._type);
        // The comb would add its own ripple to the response, so it is switched off to leave the
        // cascade alone.
        runner->set_param_nat(P_COMB, 0);
        std::vector<Proto> stages = voicing_stages(c._type);
        if (c._type == 0)
        {
            runner->set_param_nat(P_MID_LVL, c._mid_lvl);
            runner->set_param_nat(P_MID_FREQ, c._mid_freq);
            runner->set_param_nat(P_TRE_LVL, c._tre_lvl);
            runner->set_param_nat(P_TRE_FREQ, c._tre_freq);
            // In voicing "0" stage 3 follows the mid settings and stages 5 to 7 the treble ones.
            // The treble level is split evenly over three shelves: 0.001 becomes 0.1 for each, and
            // their product is 0.001 again.
            stages[3] = shelf(c._mid_lvl, 1.5, c._mid_freq);
            for (int s = 5; s < 8; ++s)
            {
                stages[size_t(s)] = shelf(std::cbrt(c._tre_lvl), 0.75, c._tre_freq);
            }
        }
        // The voicing takes effect one block after its event.
        run_mono(*runner, Signal(64, 0));
        runner->req_reset_evt(false, true);
        Signal x(size_t(c._fs), 0);
        // A unit impulse at the start of one second, so that the output is the impulse response
        // itself.
        x[0] = 1;
        const Signal h = run_mono(*runner, x);
        for (const double f : freqs)
        {
            // Below the 73 Hz sections, their single-precision coefficients show at high rates.
            const double tol = (f < 73) ? 0.5 : 0.05;
            // Compared in dB, so deep treble cuts are checked as strictly as the passband. 0.05 dB
            // is about 0.6 % in amplitude.
            EXPECT_NEAR(to_db(impulse_mag(h, f, c._fs)), to_db(cascade_mag(stages, f, c._fs)), tol)
                << "type " << c._type << " at " << c._fs << " Hz, " << f << " Hz";
        }
    }
}

// out[t] = y[t] - g y[t - D], y the cascade's output, D = 24 samples at 44.1 kHz and 26 at 48 kHz.
TEST(SpeakerEmu, CombLaw)
{
    const int len = 3000;
    const Signal x = make_noise(len, 9, 0.5f);
    for (const auto& [rate, dly] : { std::pair { 44100.0, 24 }, std::pair { 48000.0, 26 } })
    {
        for (const double g : { 0.125, 0.5 })
        {
            // Two runners with the same noise: the one with the comb at 0 supplies y, the other
            // the combed output.
            auto plain = make_runner("spkemu1", rate);
            auto comb = make_runner("spkemu1", rate);
            plain->set_param_nat(P_COMB, 0);
            comb->set_param_nat(P_COMB, g);
            const Signal y = run_mono(*plain, x);
            const Signal z = run_mono(*comb, x);
            double err = 0;
            for (int t = 0; t < len; ++t)
            {
                // Before sample D there is nothing to subtract, so the first D outputs equal y.
                // With g = 0.5 at 44.1 kHz, out[24] = y[24] - 0.5 y[0]. The delayed term is the
                // cascade's output, not the combed one, so the comb has no feedback.
                const double past = (t >= dly) ? double(y[size_t(t - dly)]) : 0.0;
                err = std::max(err, std::abs(double(z[size_t(t)]) - (double(y[size_t(t)]) - g * past)));
            }
            EXPECT_LT(err, 1e-6) << rate << " Hz, g " << g;
        }
    }
    // A constant input settles at (1 - g) times the filtered constant.
    auto plain = make_runner("spkemu1", 44100);
    auto comb = make_runner("spkemu1", 44100);
    // Voicing "0" passes DC; the other two block it.
    plain->set_param_nat(P_COMB, 0);
    comb->set_param_nat(P_COMB, 0.5);
    // One second of constant input lets the filters settle, and only the last sample of each run
    // is used.
    const Signal dc(44100, 0.25f);
    const float y_end = run_mono(*plain, dc).back();
    const float z_end = run_mono(*comb, dc).back();
    // Without this check, a filter that blocks DC would make the next comparison pass as 0 against
    // 0.
    EXPECT_GT(std::abs(y_end), 0.01f);
    EXPECT_NEAR(z_end, 0.5f * y_end, 1e-5f);
}

TEST(SpeakerEmu, ChannelSelection)
{
    const int len = 2000;
    const Signal l = make_noise(len, 1, 0.5f);
    const Signal r = make_noise(len, 2, 0.5f);
    auto all = make_runner("spkemu1", 44100);
    // With the default selection both channels are processed, which gives the reference for each
    // side.
    const Stereo ref = run(*all, l, r);
    {
        auto runner = make_runner("spkemu1", 44100);
        runner->set_param_nat(P_CHN, 1); // "Left"
        const Stereo out = run(*runner, l, r);
        // Exact equality on both sides: the selected channel must sound as if both were processed,
        // and the other must be the untouched input.
        EXPECT_EQ(out._l, ref._l);
        EXPECT_EQ(out._r, r);
    }
    {
        auto runner = make_runner("spkemu1", 44100);
        runner->set_param_nat(P_CHN, 2); // "Right"
        const Stereo out = run(*runner, l, r);
        EXPECT_EQ(out._l, l);
        EXPECT_EQ(out._r, ref._r);
    }
    {
        // Mono in, two out: "Right" copies the input to both outputs.
        auto runner = make_runner("spkemu1", 44100);
        runner->set_param_nat(P_CHN, 2);
        Signal o0(len), o1(len);
        float* dst[2] = { o0.data(), o1.data() };
        const float* src[1] = { l.data() };
        // With "Right" selected and a single input, neither output may carry the filtered signal.
        runner->process(dst, 2, src, 1, len);
        EXPECT_EQ(o0, l);
        EXPECT_EQ(o1, l);
    }
}

// Level and frequency changes under "1A" change nothing; back on "0" the current values apply.
TEST(SpeakerEmu, VoicingChangesAndFixedVoicingsIgnoreLevels)
{
    const Signal x = make_noise(64 * 40, 4, 0.5f);
    auto a = make_runner("spkemu1", 44100);
    auto b = make_runner("spkemu1", 44100);
    a->set_param_nat(P_TYPE, 1);
    b->set_param_nat(P_TYPE, 1);
    // The levels are set while the fixed voicing is active. They must have no effect now, but must
    // be remembered for the switch back to "0" below.
    b->set_param_nat(P_MID_LVL, 4);
    b->set_param_nat(P_TRE_LVL, 0.1);
    EXPECT_EQ(run_mono(*a, x), run_mono(*b, x));

    b->set_param_nat(P_TYPE, 0);
    // c never sets its type, so the comparison relies on "0" being the default voicing.
    auto c = make_runner("spkemu1", 44100);
    c->set_param_nat(P_MID_LVL, 4);
    c->set_param_nat(P_TRE_LVL, 0.1);
    run_mono(*b, Signal(64, 0)); // the new voicing is heard from the next block
    // b has already played noise and c has not. The reset lets b start without that history, which
    // the exact comparison needs.
    b->req_reset_evt(false, true);
    EXPECT_EQ(run_mono(*b, x), run_mono(*c, x));
}

// Plain cascade: every channel through its stages in order, in double precision.
struct NaiveBiq
{
    // The defaults make a section that passes its input unchanged. Brace initialisation with five
    // values fills _b0, _b1, _b2, _a1, _a2 in that order and leaves the histories at 0.
    double _b0 = 1, _b1 = 0, _b2 = 0, _a1 = 0, _a2 = 0, _x1 = 0, _x2 = 0, _y1 = 0, _y2 = 0;
    double step(double x)
    {
        // The output is computed before the histories move, and the older value is overwritten
        // first. Swapping these steps would feed the current sample in as a past one. The feedback
        // terms are subtracted, with a0 taken as 1.
        const double y = _b0 * x + _b1 * _x1 + _b2 * _x2 - _a1 * _y1 - _a2 * _y2;
        _x2 = _x1;
        _x1 = x;
        _y2 = _y1;
        _y1 = y;
        return y;
    }
};

// A stable resonant section from random pole and zero positions.
std::array<float, 5> random_biq(std::mt19937& gen)
{
    // Pole radii stay at or below 0.95, inside the unit circle, which is what makes each section
    // stable.
    std::uniform_real_distribution<float> rad(0.2f, 0.95f), ang(0.05f, 3.0f), gain(0.3f, 1.2f);
    const float rp = rad(gen), ap = ang(gen), rz = rad(gen), az = ang(gen), g = gain(gen);
    // Order b0, b1, b2, a1, a2, as set_biq() and NaiveBiq take them. A pole pair of radius 0.9 at
    // angle 1 gives a1 = -2 * 0.9 * cos(1) = -0.973 and a2 = 0.81.
    return { g, -2 * g * rz * std::cos(az), g * rz * rz, -2 * rp * std::cos(ap), rp * rp };
}

TEST(BiquadPack, EveryLayoutEqualsThePlainCascade)
{
    struct Case
    {
        int _s, _c, _layout, _units;
    };
    // In the serial and 2x2 rows the unit count is stages times channels over 4, rounded up: 3 x 2
    // gives 2. In the parallel rows it is one unit per stage for every started group of 4
    // channels: 3 x 8 gives 6.
    const Case cases[] = {
        { 16, 1, BiquadPackSimd::Layout_SERIAL, 4 },  { 12, 2, BiquadPackSimd::Layout_SERIAL, 6 },
        { 6, 2, BiquadPackSimd::Layout_PARALLEL, 6 }, { 2, 2, BiquadPackSimd::Layout_2X2, 1 },
        { 3, 2, BiquadPackSimd::Layout_SERIAL, 2 },   { 5, 3, BiquadPackSimd::Layout_PARALLEL, 5 },
        { 3, 8, BiquadPackSimd::Layout_PARALLEL, 6 }, { 1, 2, BiquadPackSimd::Layout_PARALLEL, 1 },
        { 8, 2, BiquadPackSimd::Layout_SERIAL, 4 },   { 0, 2, BiquadPackSimd::Layout_SERIAL, 0 },
    };
    for (const auto& c : cases)
    {
        std::mt19937 gen(unsigned(c._s * 10 + c._c));
        BiquadPackSimd pack;
        // The reserved size covers the largest stage count and the largest channel count in the
        // table. A bigger case needs a bigger reserve.
        pack.reserve(16, 8);
        pack.set_config(c._s, c._c);
        EXPECT_EQ(pack.get_layout(), c._layout) << c._s << " x " << c._c;
        EXPECT_EQ(pack.get_nbr_units(), c._units) << c._s << " x " << c._c;

        // Indexed by channel, then stage, while set_biq() takes the stage first.
        std::vector<std::vector<NaiveBiq>> naive(size_t(c._c), std::vector<NaiveBiq>(size_t(c._s)));
        for (int s = 0; s < c._s; ++s)
        {
            for (int ch = 0; ch < c._c; ++ch)
            {
                // Every channel gets its own sections, so a mix-up between channels shows in the
                // output.
                const auto b = random_biq(gen);
                pack.set_biq(s, ch, b[0], b[1], b[2], b[3], b[4]);
                naive[size_t(ch)][size_t(s)] = { b[0], b[1], b[2], b[3], b[4] };
            }
        }
        const int len = 700; // more than one interleaving chunk
        std::vector<Signal> in(size_t(c._c)), out(size_t(c._c), Signal(len));
        std::vector<const float*> src;
        std::vector<float*> dst;
        for (int ch = 0; ch < c._c; ++ch)
        {
            in[size_t(ch)] = make_noise(len, unsigned(ch + 1), 0.5f);
            src.push_back(in[size_t(ch)].data());
            dst.push_back(out[size_t(ch)].data());
        }
        // Uneven block lengths, one of them in place.
        const int blocks[] = { 1, 5, 300, 3, 64, 327 };
        // The lengths add up to 700, the whole signal. A changed list must keep that sum, as the
        // comparison covers all len samples.
        int pos = 0;
        for (int n : blocks)
        {
            std::vector<const float*> s2;
            std::vector<float*> d2;
            for (int ch = 0; ch < c._c; ++ch)
            {
                s2.push_back(src[size_t(ch)] + pos);
                d2.push_back(dst[size_t(ch)] + pos);
            }
            pack.process_block(d2.data(), s2.data(), n);
            pos += n;
        }
        for (int ch = 0; ch < c._c; ++ch)
        {
            double err = 0;
            double peak = 0;
            for (int i = 0; i < len; ++i)
            {
                double y = in[size_t(ch)][size_t(i)];
                // The reference runs through the signal in one go, so a history lost between the
                // pack's blocks shows as an error. With 0 stages the loop does nothing and the
                // pack must copy its input.
                for (auto& b : naive[size_t(ch)])
                {
                    y = b.step(y);
                }
                err = std::max(err, std::abs(y - double(out[size_t(ch)][size_t(i)])));
                peak = std::max(peak, std::abs(y));
            }
            // The limit scales with the reference's peak, since resonant sections can raise the
            // level and single-precision errors grow with it.
            EXPECT_LT(err, 1e-5 * std::max(peak, 1.0)) << c._s << " x " << c._c << ", channel " << ch;
        }
    }
}

// Growing from 8 to 16 stages keeps the first eight sections' histories; the new ones pass.
TEST(BiquadPack, ChangingTheSetUpKeepsCommonSections)
{
    std::mt19937 gen(77);
    BiquadPackSimd pack;
    pack.reserve(16, 2);
    pack.set_config(8, 2);
    // Only eight reference sections, also for the second half, because the eight added stages get
    // no coefficients and must pass the signal as it is.
    std::vector<std::vector<NaiveBiq>> naive(2, std::vector<NaiveBiq>(8));
    for (int s = 0; s < 8; ++s)
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto b = random_biq(gen);
            pack.set_biq(s, ch, b[0], b[1], b[2], b[3], b[4]);
            naive[size_t(ch)][size_t(s)] = { b[0], b[1], b[2], b[3], b[4] };
        }
    }
    const int len = 400;
    const Signal l = make_noise(len, 1, 0.5f), r = make_noise(len, 2, 0.5f);
    Signal ol(len), orr(len);
    for (int half = 0; half < 2; ++half)
    {
        if (half == 1)
        {
            // Switched between two blocks of 200 samples without clearing anything. The reference
            // has no break there, so a lost or misplaced history would leave a transient from
            // sample 200 on.
            pack.set_config(16, 2);
        }
        const float* src[2] = { l.data() + half * len / 2, r.data() + half * len / 2 };
        float* dst[2] = { ol.data() + half * len / 2, orr.data() + half * len / 2 };
        pack.process_block(dst, src, len / 2);
    }
    for (int ch = 0; ch < 2; ++ch)
    {
        const Signal& in = (ch == 0) ? l : r;
        const Signal& out = (ch == 0) ? ol : orr;
        double err = 0;
        for (int i = 0; i < len; ++i)
        {
            double y = in[size_t(i)];
            for (auto& b : naive[size_t(ch)])
            {
                y = b.step(y);
            }
            err = std::max(err, std::abs(y - double(out[size_t(i)])));
        }
        EXPECT_LT(err, 1e-4) << "channel " << ch;
    }
}

} // namespace
