// Eight-band noise gate: the band split sums to an all-pass copy with the reported latency, DC and
// Nyquist land in the outer bands; steady noise below the thresholds is removed while a tone well
// above passes; the exchange-block controls (amount fade, solo, links, bypass, invert, noise and band
// listening); a caller with two destinations gets the plain gate.
#include "algo_test_tools.h"

#include "mfx/PluginPoolHostMini.h"
#include "nzbl/FilterBankSimd.h"
#include "nzbl/NoiseBleach.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

namespace
{

using namespace algo_test;
using mfx::pi::nzbl::FilterBankSimd;
using mfx::pi::nzbl::NoiseBleach;
using mfx::pi::nzbl::NoiseBleachDesc;

constexpr double fs = 44100;
constexpr int nbr_bands = 8;

// The bank's eight bands for one signal, and their sum.
struct Split
{
    std::array<Signal, nbr_bands> _band;
    Signal _sum;
};

Split split(const Signal& x, double rate)
{
    FilterBankSimd bank;
    double lat = -1;
    bank.reset(rate, 64, lat);
    Split s;
    for (auto& b : s._band)
    {
        b.resize(x.size());
    }
    s._sum.assign(x.size(), 0.f);
    for (size_t pos = 0; pos < x.size(); pos += 64)
    {
        const int len = int(std::min<size_t>(64, x.size() - pos));
        bank.process_block(x.data() + pos, len);
        for (int b = 0; b < nbr_bands; ++b)
        {
            const float* buf = bank.use_band(b)._buf.data();
            for (int i = 0; i < len; ++i)
            {
                s._band[size_t(b)][pos + size_t(i)] = buf[i];
                s._sum[pos + size_t(i)] += buf[i];
            }
        }
    }
    return s;
}

double rms(const Signal& x, size_t beg, size_t end)
{
    double sum = 0;
    for (size_t i = beg; i < end; ++i)
    {
        sum += double(x[i]) * double(x[i]);
    }
    return std::sqrt(sum / double(end - beg));
}

TEST(NoiseBleachBank, BandSumIsFlatAtEveryRate)
{
    for (const double rate : { 22050.0, 44100.0, 96000.0 })
    {
        for (const double f : { 40.0, 125.0, 333.0, 1000.0, 2000.0, 5555.0, 8000.0, 0.4 * rate })
        {
            const int len = int(rate * 0.5);
            const Signal x = make_sine(f, rate, len, 0.5);
            const Split s = split(x, rate);
            const double g = std::abs(probe(s._sum, f, rate, len / 2, len) / probe(x, f, rate, len / 2, len));
            EXPECT_NEAR(to_db(g), 0, 0.02) << f << " Hz at " << rate;
        }
    }
}

// The sum is the input through the seven branch-A all-passes: its group delay at 700 Hz, measured
// from the phase of the sum, is the reported latency.
TEST(NoiseBleachBank, LatencyIsTheGroupDelayAt700Hz)
{
    FilterBankSimd bank;
    double lat = 0;
    bank.reset(fs, 64, lat);
    EXPECT_NEAR(lat, 82.37, 0.05);
    double none = -1;
    bank.reset(fs, 64, none);
    EXPECT_EQ(none, 0.0);

    const int len = int(fs);
    std::array<double, 2> phase {};
    const std::array<double, 2> f_arr = { 699.0, 701.0 };
    for (size_t k = 0; k < 2; ++k)
    {
        const Signal x = make_sine(f_arr[k], fs, len, 0.5);
        const Split s = split(x, fs);
        phase[k] = std::arg(probe(s._sum, f_arr[k], fs, len / 2, len) / probe(x, f_arr[k], fs, len / 2, len));
    }
    double dphi = phase[1] - phase[0];
    dphi = std::remainder(dphi, 2 * std::numbers::pi);
    const double group_delay = -dphi / (2 * std::numbers::pi * (f_arr[1] - f_arr[0]) / fs);
    EXPECT_NEAR(group_delay, lat, 0.2);

    auto runner = make_runner("noisebleach", fs);
    EXPECT_EQ(runner->reset(fs), 82);
}

TEST(NoiseBleachBank, EachBandHoldsItsOctave)
{
    const int len = int(fs * 0.5);
    // DC, band centres, Nyquist (an alternating signal)
    const double freq_arr[nbr_bands] = { 0, 177, 354, 707, 1414, 2828, 5657, fs / 2 };
    for (int b = 0; b < nbr_bands; ++b)
    {
        Signal x(static_cast<size_t>(len));
        for (int i = 0; i < len; ++i)
        {
            x[size_t(i)] = (b == 0)   ? 0.5f
                           : (b == 7) ? ((i & 1) != 0 ? -0.5f : 0.5f)
                                      : float(0.5 * std::sin(2 * std::numbers::pi * freq_arr[b] * i / fs));
        }
        const Split s = split(x, fs);
        const double total = rms(s._sum, size_t(len / 2), size_t(len));
        const double own = rms(s._band[size_t(b)], size_t(len / 2), size_t(len));
        if (b == 0 || b == 7)
        {
            EXPECT_NEAR(own / total, 1, 1e-3) << "band " << b;
        }
        else
        {
            EXPECT_GT(own / total, 0.9) << "band " << b;
        }
    }
}

TEST(NoiseBleachBank, EnvelopeTimesFollowTheBandFrequency)
{
    FilterBankSimd bank;
    double lat = -1;
    bank.reset(fs, 64, lat);
    const double band0 = 8 / (std::numbers::pi * 30);
    const double band1 = 8 / (std::numbers::pi * 125);
    const double expected[nbr_bands][2] = { { band0, band0 }, { band1, 0.05 }, { 0.01019, 0.05 }, { 0.005093, 0.05 },
                                            { 0.005, 0.05 },  { 0.005, 0.05 }, { 0.005, 0.05 },   { 0.005, 0.05 } };
    for (int b = 0; b < nbr_bands; ++b)
    {
        const auto& band = bank.use_band(b);
        EXPECT_NEAR(band._atk_time, expected[b][0], expected[b][0] * 1e-3) << b;
        EXPECT_NEAR(band._rls_time, expected[b][1], expected[b][1] * 1e-3) << b;
        EXPECT_FLOAT_EQ(band._atk_coef, std::min(1.f, 1 / (float(fs) * band._atk_time + 0.501f))) << b;
    }
}

TEST(NoiseBleach, DefaultsPassTheAllPassCopy)
{
    auto runner = make_runner("noisebleach", fs);
    const Signal x = make_noise(20000, 3, 0.5f);
    const Signal y = run_mono(*runner, x);
    const Split s = split(x, fs);
    for (size_t i = 0; i < x.size(); ++i)
    {
        ASSERT_NEAR(y[i], s._sum[i], 1e-6) << i;
    }
}

// Gate with every band level 1 and a global level of 0.001: white noise of RMS 0.0001 disappears,
// a tone far above its band's threshold passes.
TEST(NoiseBleach, SteadyNoiseRemovedToneAbovePasses)
{
    auto runner = make_runner("noisebleach", fs);
    runner->set_param_nat(0, 0.001);
    for (int b = 0; b < nbr_bands; ++b)
    {
        runner->set_param_nat(1 + b, 1);
    }
    const int len = int(fs) * 3;
    const Signal noise = make_noise(len, 8, float(0.0001 * std::sqrt(3.0)));
    const Signal tone = make_sine(1414, fs, len, 0.5);
    Signal x(static_cast<size_t>(len));
    for (int i = 0; i < len; ++i)
    {
        x[size_t(i)] = (i < len / 2) ? noise[size_t(i)] : noise[size_t(i)] + tone[size_t(i)];
    }
    const Signal y = run_mono(*runner, x);
    // Noise alone, settled
    EXPECT_LT(to_db(rms(y, size_t(len / 4), size_t(len / 2)) / 0.0001), -40);
    // With the tone: the tone passes at unity.
    const int beg = len / 2 + int(fs / 2);
    EXPECT_NEAR(to_db(std::abs(probe(y, 1414, fs, beg, len)) / std::abs(probe(x, 1414, fs, beg, len))), 0, 0.05);
}

TEST(NoiseBleach, ThresholdsFollowGlobalAndBandLevels)
{
    auto entry = mfx::pi::find_algo("noisebleach");
    mfx::pi::AlgoRunner runner(*entry);
    runner.reset(fs);
    auto& fx = static_cast<NoiseBleach&>(runner.use_plugin());
    const struct
    {
        int _index;
        double _val;
        float _thr[nbr_bands];
    } steps[] = {
        { 3, 1, { 0, 0, 1e-5f, 0, 0, 0, 0, 0 } },
        { 0, 2e-5, { 0, 0, 2e-5f, 0, 0, 0, 0, 0 } },
        { 8, 4, { 0, 0, 2e-5f, 0, 0, 0, 0, 8e-5f } },
    };
    const Signal x(64, 0.f);
    for (const auto& s : steps)
    {
        runner.set_param_nat(s._index, s._val);
        run(runner, x, x);
        for (int c = 0; c < 2; ++c)
        {
            for (int b = 0; b < nbr_bands; ++b)
            {
                EXPECT_NEAR(fx.use_bank(c).use_band(b)._thr, s._thr[b], s._thr[b] * 1e-4 + 1e-12)
                    << "param " << s._index << " band " << b;
            }
        }
    }
}

// Drives the gate as the own noise effect does: 21 destinations and the exchange block, whose
// control entries the caller sets before every block.
class GateRig
{
public:
    static constexpr int blk = 64;

    GateRig()
    {
        int lat = 0;
        _fx.reset(fs, blk, lat);
        ctrl_plain();
    }

    void set_nat(int index, double nat)
    {
        const auto& pd = _desc.get_param_info(mfx::piapi::ParamCateg_GLOBAL, index);
        _evt.push_back(mfx::piapi::EventTs::make_param(0, index, float(pd.conv_nat_to_nrm(nat))));
    }

    // Amount 1, no links, no flags.
    void ctrl_plain()
    {
        _ctrl.fill(0);
        for (int b = 0; b < nbr_bands; ++b)
        {
            _ctrl[size_t(b)] = 8;
            _ctrl[size_t(8 + b)] = 0.5f;
        }
        _ctrl[NoiseBleach::Ctrl_AMOUNT] = 1;
    }

    // Runs the signal (both channels) in blocks; before each block, the control entries 0..15 and
    // 40..63 of the exchange block get _ctrl (entries 16..23 too, the bypass flags).
    void run(const Signal& x, std::function<void(int)> per_block = nullptr)
    {
        const size_t n = x.size();
        _out.assign(n, 0.f);
        _noise.assign(n, 0.f);
        _listen.assign(n, 0.f);
        _xch_log.clear();
        for (size_t pos = 0; pos < n; pos += blk)
        {
            if (per_block)
            {
                per_block(int(pos / blk));
            }
            const int len = int(std::min<size_t>(blk, n - pos));
            std::copy(x.begin() + long(pos), x.begin() + long(pos) + len, _in.begin());
            for (int i = 0; i < 24; ++i)
            {
                _xch[size_t(i)] = _ctrl[size_t(i)];
            }
            for (int i = 40; i < 64; ++i)
            {
                _xch[size_t(i)] = _ctrl[size_t(i)];
            }
            std::array<float*, 21> dst {};
            dst[0] = _buf_out[0].data();
            dst[1] = _buf_out[1].data();
            if (_noise_on)
            {
                dst[2] = _buf_noise[0].data();
                dst[3] = _buf_noise[1].data();
            }
            for (int b = 0; b < nbr_bands; ++b)
            {
                dst[size_t(4 + b)] = _buf_listen[0].data();
                dst[size_t(12 + b)] = _buf_listen[1].data();
            }
            dst[20] = _xch.data();
            _buf_listen[0].fill(-99);
            const float* src[2] = { _in.data(), _in.data() };
            std::vector<const mfx::piapi::EventTs*> evt_ptr;
            for (const auto& e : _evt)
            {
                evt_ptr.push_back(&e);
            }
            mfx::piapi::ProcInfo proc;
            proc._dst_arr = dst.data();
            proc._src_arr = src;
            proc._nbr_chn_in = 2;
            proc._nbr_chn_out = 21;
            proc._nbr_spl = len;
            proc._evt_arr = evt_ptr.data();
            proc._nbr_evt = int(evt_ptr.size());
            _fx.process_block(proc);
            _evt.clear();
            std::copy(_buf_out[0].begin(), _buf_out[0].begin() + len, _out.begin() + long(pos));
            std::copy(_buf_noise[0].begin(), _buf_noise[0].begin() + len, _noise.begin() + long(pos));
            std::copy(_buf_listen[0].begin(), _buf_listen[0].begin() + len, _listen.begin() + long(pos));
            _xch_log.push_back(_xch);
        }
    }

    mfx::PluginPoolHostMini _host;
    NoiseBleach _fx { _host };
    NoiseBleachDesc _desc;
    std::vector<mfx::piapi::EventTs> _evt;
    std::array<float, 64> _ctrl {};
    alignas(16) std::array<float, 64> _xch {};
    alignas(16) std::array<float, blk> _in {};
    alignas(16) std::array<std::array<float, blk>, 2> _buf_out {};
    alignas(16) std::array<std::array<float, blk>, 2> _buf_noise {};
    alignas(16) std::array<std::array<float, blk>, 2> _buf_listen {};
    bool _noise_on = false;
    Signal _out;
    Signal _noise;
    Signal _listen;
    std::vector<std::array<float, 64>> _xch_log;
};

// Levels that gate everything quiet: global 0.01, every band level 1.
void set_gate(GateRig& rig)
{
    rig.set_nat(0, 0.01);
    for (int b = 0; b < nbr_bands; ++b)
    {
        rig.set_nat(1 + b, 1);
    }
}

TEST(NoiseBleachControls, AmountZeroPassesAndStillReports)
{
    GateRig rig;
    set_gate(rig);
    rig._ctrl.fill(0);
    const Signal x = make_noise(64 * 20, 4, 0.002f);
    rig.run(x);
    const Split s = split(x, fs);
    for (size_t i = 0; i < x.size(); ++i)
    {
        ASSERT_NEAR(rig._out[i], s._sum[i], 1e-7) << i;
    }
    const auto& xch = rig._xch_log.back();
    for (int b = 0; b < nbr_bands; ++b)
    {
        EXPECT_EQ(xch[size_t(b)], 1.f) << b;
        EXPECT_EQ(xch[size_t(8 + b)], 0.f) << b; // quiet bands: raw gain 0
        EXPECT_GT(xch[size_t(16 + b)], 0.f) << b;
        EXPECT_LE(xch[size_t(16 + b)], 1.f) << b;
    }
}

TEST(NoiseBleachControls, AmountFadesInOver1000Samples)
{
    GateRig rig;
    set_gate(rig);
    rig._ctrl[NoiseBleach::Ctrl_AMOUNT] = 0;
    const Signal x(64 * 40, 0.f);
    rig.run(x, [&](int blk) { rig._ctrl[NoiseBleach::Ctrl_AMOUNT] = (blk < 10) ? 0.f : 1.f; });
    // Silent bands have a raw gain of 0, so the final gain is 1 - amount.
    const struct
    {
        int _blk;
        float _gain;
    } cases[] = { { 9, 1 }, { 10, 0.936f }, { 17, 0.488f }, { 24, 0.04f }, { 25, 0 }, { 39, 0 } };
    for (const auto& c : cases)
    {
        for (int b = 0; b < nbr_bands; ++b)
        {
            EXPECT_NEAR(rig._xch_log[size_t(c._blk)][size_t(b)], c._gain, 1e-5) << "block " << c._blk;
        }
    }
}

// A tone in band 3 and one in band 6, gates open (levels 0): soloing band 3 fades the others out
// over 1000 samples, releasing it fades them back.
TEST(NoiseBleachControls, SoloFadesOtherBandsOutAndBack)
{
    GateRig rig;
    const int len = 64 * 120;
    const Signal a = make_sine(707, fs, len, 0.3);
    const Signal b = make_sine(5657, fs, len, 0.3);
    Signal x(static_cast<size_t>(len));
    for (int i = 0; i < len; ++i)
    {
        x[size_t(i)] = a[size_t(i)] + b[size_t(i)];
    }
    rig.run(x, [&](int blk) { rig._ctrl[NoiseBleach::Ctrl_SOLO + 3] = (blk >= 20 && blk < 70) ? 1.f : 0.f; });
    const auto level = [&](double f, int blk0, int blk1)
    { return std::abs(probe(rig._out, f, fs, blk0 * 64, blk1 * 64)) / 0.3; };
    EXPECT_NEAR(level(5657, 10, 20), 1, 0.02);
    EXPECT_LT(level(5657, 40, 70), 0.01);
    EXPECT_NEAR(level(707, 40, 70), 1, 0.02);
    EXPECT_NEAR(level(5657, 100, 120), 1, 0.02);
    for (int band = 0; band < nbr_bands; ++band)
    {
        const float expected = (band == 3) ? 1.f : 0.f;
        EXPECT_EQ(rig._xch_log[60][size_t(band)], expected) << band;
        EXPECT_EQ(rig._xch_log[60][size_t(8 + band)], expected) << band;
    }
}

// Band 5 holds a tone a few times above its threshold (a gain strictly between 0 and 1), band 2 is
// silent (gain 0). Band 2 linked to band 5 takes gains by the mode's blend.
TEST(NoiseBleachControls, LinkModesBlendTheTargetGain)
{
    const struct
    {
        float _mode;
        int _expect; // 0: own (0), 1: target g5, 2: 1 - g5
    } cases[] = { { 0.f, 2 }, { 0.25f, 0 }, { 0.5f, 0 }, { 0.75f, 1 }, { 1.f, 1 } };
    for (const auto& c : cases)
    {
        GateRig rig;
        set_gate(rig);
        rig._ctrl[2] = 5;
        rig._ctrl[8 + 2] = c._mode;
        const Signal x = make_sine(2828, fs, 64 * 100, 0.05 * std::sqrt(2.0));
        rig.run(x);
        const auto& xch = rig._xch_log.back();
        const float g5 = xch[5];
        ASSERT_GT(g5, 0.01f);
        ASSERT_LT(g5, 0.99f);
        const float expected = (c._expect == 0) ? 0.f : (c._expect == 1) ? g5 : 1 - g5;
        EXPECT_NEAR(xch[2], expected, 1e-6) << "mode " << c._mode;
        EXPECT_EQ(xch[8 + 2], 0.f);
    }
}

// Noise listening gives the removed part on its own output: gated plus removed is the all-pass
// copy; inverting the gate puts the removed part on the main output; invert with a bypassed band
// silences that band.
TEST(NoiseBleachControls, InvertAndNoiseListening)
{
    const int len = 64 * 60;
    const Signal x = [&]()
    {
        Signal n = make_noise(len, 12, 0.01f);
        const Signal t = make_sine(1414, fs, len, 0.2);
        for (int i = 0; i < len; ++i)
        {
            n[size_t(i)] += t[size_t(i)];
        }
        return n;
    }();
    const Split s = split(x, fs);

    GateRig listen;
    set_gate(listen);
    listen._noise_on = true;
    listen._ctrl[NoiseBleach::Ctrl_NOISE_LISTEN] = 1;
    listen.run(x);

    GateRig inv;
    set_gate(inv);
    inv._ctrl[NoiseBleach::Ctrl_INVERT] = 1;
    inv.run(x);

    const size_t beg = 64 * 4; // the listen fade has reached 1
    for (size_t i = beg; i < size_t(len); ++i)
    {
        ASSERT_NEAR(listen._out[i] + listen._noise[i], s._sum[i], 1e-6) << i;
        ASSERT_EQ(inv._out[i], listen._noise[i]) << i;
    }
    EXPECT_GT(rms(listen._noise, beg, size_t(len)), 0.001);

    // Thresholds far above the signal close every band; inverted, they all pass but the bypassed one.
    GateRig bypass;
    bypass.set_nat(0, 1);
    for (int b = 0; b < nbr_bands; ++b)
    {
        bypass.set_nat(1 + b, 16);
    }
    bypass._ctrl[NoiseBleach::Ctrl_INVERT] = 1;
    bypass._ctrl[NoiseBleach::Ctrl_BYPASS + 4] = 1;
    bypass.run(x);
    for (size_t i = 64 * 20; i < size_t(len); ++i)
    {
        ASSERT_NEAR(bypass._out[i], s._sum[i] - s._band[4][i], 1e-6) << i;
    }
}

// Band listening copies the band as it leaves the bank (before any gain); an out-of-range band
// writes nothing.
TEST(NoiseBleachControls, BandListening)
{
    const Signal x = make_noise(64 * 10, 30, 0.3f);
    const Split s = split(x, fs);
    for (const float band : { 3.f, 3.7f, 9.f, -2.f })
    {
        GateRig rig;
        set_gate(rig);
        rig._ctrl[NoiseBleach::Ctrl_BAND_LISTEN] = 1;
        rig._ctrl[NoiseBleach::Ctrl_LISTEN_BAND] = band;
        rig.run(x);
        if (band >= 0 && band < 8)
        {
            EXPECT_EQ(rig._listen, s._band[size_t(band)]) << band;
        }
        else
        {
            EXPECT_EQ(rig._listen, Signal(x.size(), -99.f)) << band;
        }
    }
}

// Exchange blocks from a caller are untrusted: NaN, infinities and out-of-range values in every
// control entry give finite output, and the gate never writes outside the listed buffers.
TEST(NoiseBleachControls, HostileControlValuesStayFinite)
{
    const float bad_arr[] = { std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              1e30f,
                              -1e30f,
                              -0.5f,
                              7.99f,
                              1.0f };
    const Signal x = make_noise(64 * 30, 50, 0.5f);
    for (size_t k = 0; k < std::size(bad_arr); ++k)
    {
        GateRig rig;
        set_gate(rig);
        rig._noise_on = true;
        rig.run(x,
                [&](int blk)
                {
                    for (int i = 0; i < 64; ++i)
                    {
                        if (i < 24 || i >= 40)
                        {
                            rig._ctrl[size_t(i)] = bad_arr[(k + size_t(i) + size_t(blk)) % std::size(bad_arr)];
                        }
                    }
                });
        for (size_t i = 0; i < x.size(); ++i)
        {
            ASSERT_TRUE(std::isfinite(rig._out[i])) << k << " at " << i;
            ASSERT_TRUE(std::isfinite(rig._noise[i])) << k << " at " << i;
        }
    }
}

// The library effect passes only its two channels: the gate must not read further entries and
// acts as the plain gate (fading in from amount 0 over its first 1000 samples).
TEST(NoiseBleach, TwoDestinationsRunThePlainGate)
{
    mfx::PluginPoolHostMini host;
    auto fx = std::make_unique<NoiseBleach>(host);
    int lat = 0;
    fx->reset(fs, 64, lat);
    NoiseBleachDesc desc;
    const auto& pd0 = desc.get_param_info(mfx::piapi::ParamCateg_GLOBAL, 0);
    const auto& pd1 = desc.get_param_info(mfx::piapi::ParamCateg_GLOBAL, 1);
    std::vector<mfx::piapi::EventTs> evt;
    evt.push_back(mfx::piapi::EventTs::make_param(0, 0, float(pd0.conv_nat_to_nrm(0.01))));
    for (int b = 0; b < nbr_bands; ++b)
    {
        evt.push_back(mfx::piapi::EventTs::make_param(0, 1 + b, float(pd1.conv_nat_to_nrm(1))));
    }
    std::vector<const mfx::piapi::EventTs*> evt_ptr;
    for (const auto& e : evt)
    {
        evt_ptr.push_back(&e);
    }
    const int len = 64 * 200;
    const Signal x = make_noise(len, 40, 0.001f);
    Signal y(static_cast<size_t>(len));
    alignas(16) std::array<float, 64> in {};
    alignas(16) std::array<float, 64> out_l {};
    alignas(16) std::array<float, 64> out_r {};
    for (int pos = 0; pos < len; pos += 64)
    {
        std::copy(x.begin() + pos, x.begin() + pos + 64, in.begin());
        // Exactly two entries on the heap, so an address sanitizer sees any read past them.
        auto dst = std::make_unique<float*[]>(2);
        dst[0] = out_l.data();
        dst[1] = out_r.data();
        auto src = std::make_unique<const float*[]>(2);
        src[0] = in.data();
        src[1] = in.data();
        mfx::piapi::ProcInfo proc;
        proc._dst_arr = dst.get();
        proc._src_arr = src.get();
        proc._nbr_chn_in = 2;
        proc._nbr_chn_out = 2;
        proc._nbr_spl = 64;
        proc._evt_arr = evt_ptr.data();
        proc._nbr_evt = (pos == 0) ? int(evt_ptr.size()) : 0;
        fx->process_block(proc);
        std::copy(out_l.begin(), out_l.end(), y.begin() + pos);
        ASSERT_EQ(out_l, out_r);
    }
    const Split s = split(x, fs);
    // Nearly unchanged at first (amount 0), gated once the amount has faded in.
    EXPECT_GT(rms(y, 0, 64), 0.8 * rms(s._sum, 0, 64));
    EXPECT_LT(rms(y, size_t(len / 2), size_t(len)), 1e-6);
}

} // namespace
