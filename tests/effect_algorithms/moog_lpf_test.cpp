// Ladder low-pass: the four-pole response and its polarity against the trapezoidal one-pole cascade,
// the reported latency, the tap mixes of the ten modes, decay and bounded self-oscillation, variant
// switches that carry the ladder's state, and the two cutoff modulations at zero amplitude.
#include "algo_test_tools.h"

#include "moog1/MoogLpf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace
{

using namespace algo_test;
using namespace mfx::pi::moog1;

constexpr double fs = 44100;

// Linear ladder without resonance: four trapezoidal one-poles at 4 fs and an inversion.
std::complex<double> ladder_response(double fc, double f)
{
    const double fs4 = 4 * fs;
    const double g = std::tan(std::numbers::pi * fc / fs4);
    const std::complex<double> zi = std::polar(1.0, -2 * std::numbers::pi * f / fs4);
    const std::complex<double> h = g * (1.0 + zi) / ((1.0 + g) + (g - 1.0) * zi);
    return -std::pow(h, 4);
}

TEST(MoogLpf, FourPoleResponseWithoutResonance)
{
    for (const double fc : { 250.0, 1000.0, 2000.0 })
    {
        for (const double ratio : { 0.5, 1.0, 2.0, 4.0, 8.0 })
        {
            auto runner = make_runner("moog1", fs);
            ASSERT_NE(runner, nullptr);
            runner->set_param_nat(Param_CUTOFF, fc);
            const double f = fc * ratio;
            if (f > 16000)
            {
                continue;
            }
            const double g = measure_gain(*runner, f, fs, 0.005, 0.2, 0.5);
            EXPECT_NEAR(to_db(g), to_db(std::abs(ladder_response(fc, f))), 0.2) << fc << " Hz at " << f;
            if (ratio == 1.0)
            {
                EXPECT_NEAR(to_db(g), -12, 0.2) << fc;
            }
        }
        // 24 dB per octave well above the cutoff
        auto runner = make_runner("moog1", fs);
        runner->set_param_nat(Param_CUTOFF, fc);
        const double g8 = measure_gain(*runner, fc * 8, fs, 0.005, 0.2, 0.5);
        runner = make_runner("moog1", fs);
        runner->set_param_nat(Param_CUTOFF, fc);
        const double g4 = measure_gain(*runner, fc * 4, fs, 0.005, 0.2, 0.5);
        EXPECT_NEAR(to_db(g8 / g4), -24, 1.0) << fc;
    }
}

// A low sine comes out inverted and delayed by the reported latency.
TEST(MoogLpf, InvertsAndDelaysByTheReportedLatency)
{
    auto runner = make_runner("moog1", fs);
    const int latency = runner->reset(fs);
    EXPECT_EQ(latency, 4);
    const double f = 200;
    const int len = int(fs);
    const Signal x = make_sine(f, fs, len, 0.01);
    const Signal y = run_mono(*runner, x);
    const std::complex<double> h = probe(y, f, fs, len / 2, len) / probe(x, f, fs, len / 2, len);
    // The 5 Hz DC blocker at 4 fs
    const double k = 1 / std::tan(std::numbers::pi * 5 / (4 * fs));
    const std::complex<double> zi = std::polar(1.0, -2 * std::numbers::pi * f / (4 * fs));
    const std::complex<double> dc_block = (k / (k + 1)) * (1.0 - zi) / (1.0 + ((1 - k) / (k + 1)) * zi);
    const std::complex<double> expected =
        ladder_response(20000, f) * dc_block * std::polar(1.0, -2 * std::numbers::pi * f * latency / fs);
    EXPECT_NEAR(std::abs(h), 1, 0.01);
    EXPECT_LT(std::abs(std::arg(h / expected)), 0.03) << std::arg(h / expected);
}

TEST(MoogLpf, LatencyAtCommonRates)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        auto runner = make_runner("moog1", rate);
        EXPECT_EQ(runner->reset(rate), 4) << rate;
    }
}

// Weights summing to 0 reject low frequencies, those summing to 1 pass them.
TEST(MoogLpf, ModesPassOrRejectLowFrequencies)
{
    for (int mode = 0; mode < Mode_NBR_ELT; ++mode)
    {
        const auto& w = MoogLpf::_weight_table[size_t(mode)];
        const float sum = w[0] + w[1] + w[2] + w[3] + w[4];
        auto runner = make_runner("moog1", fs);
        runner->set_param_nat(Param_MODE, mode);
        runner->set_param_nat(Param_CUTOFF, 2000);
        const double g = measure_gain(*runner, 60, fs, 0.005, 0.3, 0.5);
        if (sum == 0)
        {
            EXPECT_LT(to_db(g), -20) << "mode " << mode;
        }
        else
        {
            EXPECT_EQ(sum, 1.f) << "mode " << mode;
            EXPECT_NEAR(to_db(g), 0, 0.5) << "mode " << mode;
        }
    }
    // Low-pass, band-pass and high-pass of order 4 at four times the cutoff, relative to low
    // frequencies: the high-pass passes, the others fall.
    const struct
    {
        int _mode;
        double _min_db;
        double _max_db;
    } hi_cases[] = { { Mode_LP4, -100, -20 }, { Mode_BP4, -100, -6 }, { Mode_HP4, -1, 1 } };
    for (const auto& c : hi_cases)
    {
        auto runner = make_runner("moog1", fs);
        runner->set_param_nat(Param_MODE, c._mode);
        runner->set_param_nat(Param_CUTOFF, 1000);
        const double g = to_db(measure_gain(*runner, 8000, fs, 0.005, 0.2, 0.5));
        EXPECT_GT(g, c._min_db) << "mode " << c._mode;
        EXPECT_LT(g, c._max_db) << "mode " << c._mode;
    }
}

// An impulse into the ladder, then silence: below full resonance the ring decays, above it the
// ladder oscillates near its cutoff with an amplitude the stage shapers hold.
TEST(MoogLpf, DecayBelowFullResonanceBoundedOscillationAbove)
{
    const double fc = 1000;
    const int len = int(fs) * 2;
    for (const double reso : { 0.5, 0.9, 1.2, 1.5 })
    {
        auto runner = make_runner("moog1", fs);
        runner->set_param_nat(Param_CUTOFF, fc);
        runner->set_param_nat(Param_RESO, reso);
        Signal x(size_t(len), 0.f);
        x[100] = 0.05f;
        const Signal y = run_mono(*runner, x);
        double peak_tail = 0;
        double peak_all = 0;
        for (int i = 0; i < len; ++i)
        {
            peak_all = std::max(peak_all, double(std::abs(y[size_t(i)])));
            if (i >= len - int(fs) / 2)
            {
                peak_tail = std::max(peak_tail, double(std::abs(y[size_t(i)])));
            }
        }
        EXPECT_LT(peak_all, 0.5) << reso;
        if (reso < 1)
        {
            EXPECT_LT(peak_tail, 1e-6) << reso;
        }
        else
        {
            EXPECT_GT(peak_tail, 0.01) << reso;
            // The strongest partial of the tail lies near the cutoff.
            double best_f = 0;
            double best_a = 0;
            for (double f = 200; f <= 4000; f += 10)
            {
                const double a = std::abs(probe(y, f, fs, len - int(fs) / 2, len));
                if (a > best_a)
                {
                    best_a = a;
                    best_f = f;
                }
            }
            EXPECT_GT(best_f, fc * 0.7) << reso;
            EXPECT_LT(best_f, fc * 1.3) << reso;
        }
    }
}

// Two filters on the same small signal with resonance; one switches variant mid-signal. "Flip"
// changes nothing while the feedback term stays below 0.25, so the carried-over ladder gives the
// same samples; "Quantize" rounds such a term to 0 and changes the sound from the switch on.
TEST(MoogLpf, VariantSwitchCarriesTheLadderState)
{
    const Signal x = make_noise(8192, 5, 0.01f);
    const int sw = 4096;
    auto run_switch = [&](int variant)
    {
        auto runner = make_runner("moog1", fs);
        runner->set_param_nat(Param_CUTOFF, 800);
        runner->set_param_nat(Param_RESO, 0.8);
        Signal y(x.size());
        float* dst_a[1] = { y.data() };
        const float* src_a[1] = { x.data() };
        runner->process(dst_a, 1, src_a, 1, sw);
        runner->set_param_nat(Param_VARIANT, variant);
        float* dst_b[1] = { y.data() + sw };
        const float* src_b[1] = { x.data() + sw };
        runner->process(dst_b, 1, src_b, 1, int(x.size()) - sw);
        return y;
    };
    const Signal ref = run_switch(Variant_STD);
    const Signal flip = run_switch(Variant_FLIP);
    const Signal quant = run_switch(Variant_QUANTIZE);
    EXPECT_EQ(flip, ref);
    EXPECT_TRUE(std::equal(quant.begin(), quant.begin() + sw, ref.begin()));
    EXPECT_FALSE(std::equal(quant.begin() + sw, quant.end(), ref.begin() + sw));
    double peak = 0;
    for (const float v : quant)
    {
        peak = std::max(peak, double(std::abs(v)));
    }
    EXPECT_LT(peak, 0.1);
}

// Switched on at amplitude 0, both modulations leave the sound as it is; a side chain routed
// through a four-input call moves the cutoff, and without those inputs it counts as silence.
TEST(MoogLpf, ModulationsAtZeroAmplitudeChangeNothing)
{
    const Signal x = make_noise(4096, 9, 0.02f);
    auto base = make_runner("moog1", fs);
    base->set_param_nat(Param_CUTOFF, 1500);
    base->set_param_nat(Param_RESO, 0.6);
    const Signal ref = run_mono(*base, x);
    for (const int on_param : { int(Param_SC_FM_ON), int(Param_SELF_FM_ON) })
    {
        auto runner = make_runner("moog1", fs);
        runner->set_param_nat(Param_CUTOFF, 1500);
        runner->set_param_nat(Param_RESO, 0.6);
        runner->set_param_nat(on_param, 1);
        EXPECT_EQ(run_mono(*runner, x), ref) << on_param;
    }
}

// Stereo runs both ladders in one pass; each channel must equal its own mono run, with the
// variants, several modes and the modulations on.
TEST(MoogLpf, StereoChannelsEqualTheirMonoRuns)
{
    const Signal l = make_noise(3000, 21, 0.3f);
    const Signal r = make_noise(3000, 22, 0.05f);
    const struct
    {
        int _mode;
        int _sc;
        int _self;
        int _variant;
    } cases[] = { { Mode_LP4, 0, 0, Variant_STD },      { Mode_LP4, 1, 0, Variant_FLIP },
                  { Mode_HP2, 0, 0, Variant_QUANTIZE }, { Mode_N2X, 1, 1, Variant_STD },
                  { Mode_PK, 0, 1, Variant_FLIP },      { Mode_BP4, 1, 1, Variant_QUANTIZE } };
    for (const auto& c : cases)
    {
        auto setup = [&](mfx::pi::AlgoRunner& runner)
        {
            runner.set_param_nat(Param_MODE, c._mode);
            runner.set_param_nat(Param_VARIANT, c._variant);
            runner.set_param_nat(Param_CUTOFF, 700);
            runner.set_param_nat(Param_RESO, 1.1);
            runner.set_param_nat(Param_SC_FM_ON, c._sc);
            runner.set_param_nat(Param_SC_FM_AMP, 1);
            runner.set_param_nat(Param_SELF_FM_ON, c._self);
            runner.set_param_nat(Param_SELF_FM_AMP, 0.5);
        };
        auto stereo = make_runner("moog1", fs);
        setup(*stereo);
        const Stereo out = run(*stereo, l, r);
        for (int side = 0; side < 2; ++side)
        {
            auto mono = make_runner("moog1", fs);
            setup(*mono);
            const Signal& x = (side == 0) ? l : r;
            Signal y(x.size());
            float* dst[1] = { y.data() };
            const float* src[1] = { x.data() };
            mono->process(dst, 1, src, 1, int(x.size()));
            EXPECT_EQ(y, (side == 0) ? out._l : out._r) << "mode " << c._mode << ", side " << side;
        }
    }
}

Signal run_with_side_chain(const Signal& x, const Signal* sc, double amp)
{
    mfx::PluginPoolHostMini host;
    MoogLpf fx(host);
    int latency = 0;
    fx.reset(fs, 64, latency);
    MoogLpfDesc desc;
    const auto& pd_f = desc.get_param_info(mfx::piapi::ParamCateg_GLOBAL, Param_CUTOFF);
    const auto& pd_a = desc.get_param_info(mfx::piapi::ParamCateg_GLOBAL, Param_SC_FM_AMP);
    const mfx::piapi::EventTs evt_arr[] = {
        mfx::piapi::EventTs::make_param(0, Param_CUTOFF, float(pd_f.conv_nat_to_nrm(1000))),
        mfx::piapi::EventTs::make_param(0, Param_SC_FM_ON, 1.f),
        mfx::piapi::EventTs::make_param(0, Param_SC_FM_AMP, float(pd_a.conv_nat_to_nrm(amp))),
    };
    const mfx::piapi::EventTs* evt_ptr[] = { &evt_arr[0], &evt_arr[1], &evt_arr[2] };
    Signal y(x.size());
    alignas(16) float in_buf[64];
    alignas(16) float sc_buf[64];
    alignas(16) float out_buf[64];
    for (size_t pos = 0; pos < x.size(); pos += 64)
    {
        std::copy(x.begin() + long(pos), x.begin() + long(pos) + 64, in_buf);
        if (sc != nullptr)
        {
            std::copy(sc->begin() + long(pos), sc->begin() + long(pos) + 64, sc_buf);
        }
        float* dst[1] = { out_buf };
        const float* src[2] = { in_buf, sc_buf };
        mfx::piapi::ProcInfo proc;
        proc._dst_arr = dst;
        proc._src_arr = src;
        proc._nbr_chn_in = (sc != nullptr) ? 2 : 1;
        proc._nbr_chn_out = 1;
        proc._nbr_spl = 64;
        proc._evt_arr = evt_ptr;
        proc._nbr_evt = (pos == 0) ? 3 : 0;
        fx.process_block(proc);
        std::copy(out_buf, out_buf + 64, y.begin() + long(pos));
    }
    return y;
}

TEST(MoogLpf, SideChainMovesTheCutoffOnlyWhenPresent)
{
    const int len = 64 * 400;
    const Signal x = make_sine(3000, fs, len, 0.005);
    const Signal sc = make_sine(3, fs, len, 0.1); // +-0.8 octave at amplitude 1
    const Signal none = run_with_side_chain(x, nullptr, 1);
    const Signal silent_sc = run_with_side_chain(x, nullptr, 0);
    const Signal zero_amp = run_with_side_chain(x, &sc, 0);
    const Signal moved = run_with_side_chain(x, &sc, 1);
    EXPECT_EQ(none, silent_sc);
    EXPECT_EQ(zero_amp, none);
    // The 3 kHz level swings with the side chain: compare the quietest and loudest 20 ms.
    double lo = 1e9;
    double hi = 0;
    for (int beg = len / 2; beg + 882 <= len; beg += 441)
    {
        const double a = std::abs(probe(moved, 3000, fs, beg, beg + 882));
        lo = std::min(lo, a);
        hi = std::max(hi, a);
    }
    EXPECT_GT(to_db(hi / lo), 10);
}

} // namespace
