// Drives one effect through the plug-in contract the way the effect slot does: reset with the rate
// and a maximum block of 64, then blocks of up to 64 samples with parameter events.
#pragma once

#include "mfx/PluginPoolHostMini.h"
#include "mfx/piapi/EventTs.h"
#include "mfx/piapi/PluginDescInterface.h"
#include "mfx/piapi/PluginInterface.h"
#include "mfx/piapi/ProcInfo.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <vector>
#include <numbers>

namespace fxtest
{

using Signal = std::vector<float>;

// Both sides have the input's length; after a run with one output channel, _r stays all zeros.
struct Stereo
{
    Signal _l;
    Signal _r;
};

class FxRunner
{
public:
    // Also the maximum block size that reset() announces to the effect, so a blk passed to run()
    // must not exceed it.
    static constexpr int _blk = 64;

    // Pending parameter changes go with the next block (normalised values).
    void set_param(int index, double nrm)
    {
        _evt_list.push_back(mfx::piapi::EventTs::make_param(0, index, float(nrm)));
    }
    // Same from a natural value, through the effect's descriptor.
    void set_nat(const mfx::piapi::PluginDescInterface& desc, int index, double nat)
    {
        set_param(index, desc.get_param_info(mfx::piapi::ParamCateg_GLOBAL, index).conv_nat_to_nrm(nat));
    }
    // Shares the queue with the parameter changes, so it keeps its place in the order of calls.
    void request_clear() { _evt_list.push_back(mfx::piapi::EventTs::make_reset(0, false, true)); }

    // Runs in_l / in_r (same length) through the effect in blocks of at most blk samples.
    Stereo run(mfx::piapi::PluginInterface& fx, const Signal& in_l, const Signal& in_r, int nbr_out = 2, int nbr_in = 2,
               int blk = _blk, float* sig_ptr = nullptr)
    {
        // The length comes from in_l alone; a shorter in_r would be read past its end.
        const int len = int(in_l.size());
        Stereo out;
        out._l.assign(std::size_t(len), 0.f);
        out._r.assign(std::size_t(len), 0.f);
        std::vector<float> dst_buf[2] = { Signal(std::size_t(blk)), Signal(std::size_t(blk)) };
        for (int pos = 0; pos < len; pos += blk)
        {
            // The last block may be shorter: 100 samples run as 64 and then 36.
            const int n = std::min(blk, len - pos);
            // These pointers refer to elements of _evt_list, which must not change until
            // process_block has returned.
            std::vector<const mfx::piapi::EventTs*> evt_ptr;
            for (const auto& e : _evt_list)
            {
                evt_ptr.push_back(&e);
            }
            float* dst_arr[2] = { dst_buf[0].data(), dst_buf[1].data() };
            const float* src_arr[2] = { in_l.data() + pos, in_r.data() + pos };
            // Every block gets the same single float, so after the run the caller sees what the
            // last block to write it left there.
            float* sig_arr[1] = { sig_ptr };
            mfx::piapi::ProcInfo proc;
            proc._dst_arr = dst_arr;
            proc._src_arr = src_arr;
            proc._sig_arr = (sig_ptr != nullptr) ? sig_arr : nullptr;
            proc._nbr_chn_in = nbr_in;
            proc._nbr_chn_out = nbr_out;
            proc._nbr_spl = n;
            proc._evt_arr = evt_ptr.data();
            proc._nbr_evt = int(evt_ptr.size());
            fx.process_block(proc);
            // Clearing here delivers each event once, with the first block. An empty input runs no
            // block and leaves the queue pending for the next call.
            _evt_list.clear();
            std::copy(dst_buf[0].begin(), dst_buf[0].begin() + n, out._l.begin() + pos);
            if (nbr_out >= 2)
            {
                std::copy(dst_buf[1].begin(), dst_buf[1].begin() + n, out._r.begin() + pos);
            }
        }
        return out;
    }

    // The signal fills both source pointers, but the effect is told that there is one input
    // channel.
    Stereo run_mono_in(mfx::piapi::PluginInterface& fx, const Signal& in, int nbr_out = 2)
    {
        return run(fx, in, in, nbr_out, 1);
    }

    // Effects are constructed with this host, so declare the runner before the effect to have it
    // destroyed last.
    mfx::PluginPoolHostMini _host;
    std::vector<mfx::piapi::EventTs> _evt_list;
};

// The latency the effect reports is dropped; tests that need it must call the effect's own reset.
inline void reset(mfx::piapi::PluginInterface& fx, double fs)
{
    int latency = -1;
    fx.reset(fs, FxRunner::_blk, latency);
}

// To continue a tone after n samples, pass 2 pi freq n / fs as the phase.
inline Signal sine(double freq, double fs, int len, double amp = 0.5, double phase = 0)
{
    Signal s(static_cast<std::size_t>(len));
    for (int i = 0; i < len; ++i)
    {
        s[std::size_t(i)] = float(amp * std::sin(2 * 3.14159265358979323846 * freq * i / fs + phase));
    }
    return s;
}

inline Signal noise(int len, uint32_t seed, double amp = 0.5)
{
    Signal s(static_cast<std::size_t>(len));
    // The xorshift steps below map zero to itself, which would give a constant -amp; the added
    // constant keeps seed 0 from starting there.
    uint32_t x = seed * 747796405u + 2891336453u;
    for (auto& v : s)
    {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        v = float(amp * (double(x) / 2147483648.0 - 1.0));
    }
    return s;
}

inline Signal impulse(int len, int pos, float amp = 1)
{
    Signal s(static_cast<std::size_t>(len), 0.f);
    s[std::size_t(pos)] = amp;
    return s;
}

// An empty range gives 0, as the divisor is at least 1.
inline double rms(const Signal& s, int beg, int end)
{
    double sum = 0;
    for (int i = beg; i < end; ++i)
    {
        sum += double(s[std::size_t(i)]) * s[std::size_t(i)];
    }
    return std::sqrt(sum / std::max(end - beg, 1));
}

inline bool all_finite(const Signal& s)
{
    return std::all_of(s.begin(), s.end(), [](float v) { return std::isfinite(v); });
}

// Magnitude of the signal's component at freq over [beg, end) (amplitude of a sine).
inline double tone_amp(const Signal& s, int beg, int end, double freq, double fs)
{
    const int n = end - beg;
    // Hann window against leakage (its mean, 0.5, is compensated below); both phasors by rotation.
    const double dw = (2 * std::numbers::pi) / n;
    const double dp = (2 * std::numbers::pi) * freq / fs;
    double wc = std::cos(0.5 * dw), ws = std::sin(0.5 * dw);
    double pc = 1, ps = 0;
    const double rwc = std::cos(dw), rws = std::sin(dw);
    const double rpc = std::cos(dp), rps = std::sin(dp);
    double re = 0;
    double im = 0;
    for (int i = 0; i < n; ++i)
    {
        const double w = 0.5 - 0.5 * wc;
        const double x = w * s[std::size_t(beg + i)];
        re += x * pc;
        im += x * ps;
        // Angle-addition step that avoids a sine and cosine per sample. The new cosine waits in
        // wc2 because the sine update still needs the old one.
        const double wc2 = wc * rwc - ws * rws;
        ws = ws * rwc + wc * rws;
        wc = wc2;
        const double pc2 = pc * rpc - ps * rps;
        ps = ps * rpc + pc * rps;
        pc = pc2;
    }
    // A sine of amplitude A correlates to A / 2 times the window's sum, n / 2. With A = 0.5 and n
    // = 1000 that is 125, and 2 * 125 / 500 returns 0.5. The range must not be empty.
    return 2 * std::sqrt(re * re + im * im) / (0.5 * n);
}

// Frequency of the strongest component between f_lo and f_hi: half-bin scan, then a fine one.
inline double peak_freq(const Signal& s, int beg, int end, double fs, double f_lo, double f_hi, double step)
{
    // Half the spacing fs / n of the analysis bins, fine enough not to step over a peak: one
    // second of signal gives 0.5 Hz.
    const double coarse = 0.5 * fs / (end - beg);
    double best_f = f_lo;
    // Below any magnitude, so the first probe is taken; ties keep the lower frequency, and silence
    // returns f_lo.
    double best_a = -1;
    for (double f = f_lo; f <= f_hi; f += coarse)
    {
        const double a = tone_amp(s, beg, end, f, fs);
        if (a > best_a)
        {
            best_a = a;
            best_f = f;
        }
    }
    // Fixed copy, because best_f moves during the fine scan and would shift the loop's upper
    // bound. The scan may reach one coarse step outside f_lo..f_hi.
    const double centre = best_f;
    for (double f = centre - coarse; f <= centre + coarse; f += step)
    {
        const double a = tone_amp(s, beg, end, f, fs);
        if (a > best_a)
        {
            best_a = a;
            best_f = f;
        }
    }
    return best_f;
}

// The result is an index from the start of s, not from the given offset; -1 means that nothing
// exceeded thr.
inline int first_above(const Signal& s, float thr, int from = 0)
{
    for (int i = from; i < int(s.size()); ++i)
    {
        if (std::fabs(s[std::size_t(i)]) > thr)
        {
            return i;
        }
    }
    return -1;
}

} // namespace fxtest
