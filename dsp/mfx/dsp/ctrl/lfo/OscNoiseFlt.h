// Filtered noise: a new random value about every 1.5 ms (689 Hz at 44.1 kHz), low-passed by ORDER
// one-pole stages at the LFO frequency and scaled to keep its level. Ignores chaos, phase distortion,
// sign and polarity; its value is not limited to -1..1.
#pragma once

#include "mfx/dsp/ctrl/lfo/LfoTools.h"
#include "mfx/dsp/ctrl/lfo/OscInterface.h"
#include "mfx/dsp/ctrl/lfo/PhaseGen.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace mfx::dsp::ctrl::lfo
{

template <int ORDER>
class OscNoiseFlt : public OscInterface
{
    static_assert(ORDER == 1 || ORDER == 2, "order 1 or 2");

public:
    OscNoiseFlt() { update_filter(); }

    void do_set_sample_freq(double sample_freq) override
    {
        _phase_gen.set_sample_freq(sample_freq);
        update_filter();
    }
    void do_set_period(double per) override
    {
        _phase_gen.set_period(per);
        update_filter();
    }
    void do_set_phase(double phase) override { _phase_gen.set_phase(phase); }
    void do_set_chaos(double) override {}
    void do_set_phase_dist(double) override {}
    void do_set_phase_dist_offset(double) override {}
    void do_set_sign(bool) override {}
    void do_set_polarity(bool) override {}
    void do_set_variation(int, double) override {}
    bool do_is_using_variation(int) const override { return false; }

    void do_tick(int nbr_spl) override
    {
        _phase_gen.tick(nbr_spl);
        if (nbr_spl <= 0)
            return;
        int64_t cnt = int64_t(_spl_cnt) + nbr_spl;
        while (cnt >= _interval)
        {
            const double r1 = double(LfoTools::rand_next(_rnd_state));
            const double r2 = double(LfoTools::rand_next(_rnd_state));
            constexpr double m = 2147483646.0;
            const double u = ((r2 - 1) * m + (r1 - 1)) / (m * m);
            _raw = _gain * (_noise_lo + (_noise_hi - _noise_lo) * u);
            _state[0] += _coef * (_raw - _state[0]);
            if constexpr (ORDER == 2)
                _state[1] += _coef * (_state[0] - _state[1]);
            cnt -= _interval;
        }
        _spl_cnt = int32_t(cnt);
    }

    double do_get_val() const override { return _state[ORDER - 1]; }
    double do_get_phase() const override { return _phase_gen.get_phase(); }
    void do_clear_buffers() override
    {
        _raw = 0;
        for (double& s : _state)
            s = 0;
        _spl_cnt = 0;
        _rnd_state = 1;
    }

    int get_update_interval() const noexcept { return _interval; }

private:
    // Noise rate fu = rate / interval (interval a power of two near rate / 724); one-pole cut-off at the
    // LFO frequency, at most 0.4375 fu; gain sqrt(fu / (2 fc)) keeps the level.
    void update_filter() noexcept
    {
        const double rate = _phase_gen.get_sample_freq();
        if (!(rate > 0) || !std::isfinite(rate))
            return;
        const float l2 = float(std::log2(rate) - 9.5);
        const int e = std::max(int(std::floor(l2 + 0.5f)), 0);
        _interval = int32_t(1) << std::min(e, 24);
        const double fu = rate / double(_interval);
        double fc = std::min(0.4375 * fu, 1.0 / _phase_gen.get_period());
        if (!(fc > 1e-9 * fu))
            fc = 1e-9 * fu;
        const double w = LfoTools::par_sine(0.25 + fc / fu);
        const float g = float(2 - w);
        _coef = double(std::sqrt(g * g - 1.0f) + 1.0f - g);
        _gain = std::sqrt(fu / (2 * fc));
    }

    PhaseGen _phase_gen;
    uint32_t _rnd_state = 1;
    double _noise_lo = -1;
    double _noise_hi = 1;
    double _gain = 1;
    double _raw = 0;
    double _state[std::size_t(ORDER)] = {};
    double _coef = 0;
    int32_t _spl_cnt = 0;
    int32_t _interval = 64;
};

} // namespace mfx::dsp::ctrl::lfo
