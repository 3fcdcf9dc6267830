// Common part of the phase-based oscillators (sine, triangle, square, saw, parabola, variable slope):
// a chaos-disturbed phase generator, phase distortion, sign and polarity. Each oscillator turns the
// final phase into its waveform.
#pragma once

#include "mfx/dsp/ctrl/lfo/OscInterface.h"
#include "mfx/dsp/ctrl/lfo/PhaseDist.h"
#include "mfx/dsp/ctrl/lfo/PhaseGenChaos.h"

#include <algorithm>
#include <cmath>

namespace mfx::dsp::ctrl::lfo
{

class OscPhaseBase : public OscInterface
{
public:
    void do_set_sample_freq(double sample_freq) override { _phase_gen.set_sample_freq(sample_freq); }
    void do_set_period(double per) override { _phase_gen.set_period(per); }
    void do_set_phase(double phase) override { _phase_gen.set_phase(phase); }
    void do_set_chaos(double chaos) override { _phase_gen.set_chaos(chaos); }
    void do_set_phase_dist(double dist) override { _phase_dist.set_amount(dist); }
    void do_set_phase_dist_offset(double ofs) override { _phase_dist.set_offset(ofs); }
    void do_set_sign(bool inv_flag) override { _inv_flag = inv_flag; }
    void do_set_polarity(bool unipolar_flag) override { _unipolar_flag = unipolar_flag; }
    void do_set_variation(int /*param*/, double /*val*/) override {}
    bool do_is_using_variation(int /*param*/) const override { return false; }
    void do_tick(int nbr_spl) override { _phase_gen.tick(nbr_spl); }
    double do_get_phase() const override { return _phase_gen.get_phase(); }
    void do_clear_buffers() override { _phase_gen.clear_buffers(); }

protected:
    // Displaced phase after phase distortion, in [0, 1).
    double get_final_phase() const noexcept { return _phase_dist.process(_phase_gen.get_phase()); }
    // Sign then polarity, for the waveforms whose inverse is -y and unipolar form (y + 1) / 2.
    double finish_sym(double y) const noexcept
    {
        if (_inv_flag)
            y = -y;
        if (_unipolar_flag)
            y = (y + 1) * 0.5;
        return y;
    }

    PhaseGenChaos _phase_gen;
    PhaseDist _phase_dist;
    bool _inv_flag = false;
    bool _unipolar_flag = false;
};

class OscSine : public OscPhaseBase
{
public:
    double do_get_val() const override { return finish_sym(LfoTools::par_sine(get_final_phase())); }
};

class OscParabola : public OscPhaseBase
{
public:
    double do_get_val() const override
    {
        const float u = 2.0f * float(get_final_phase()) - 1.0f;
        return finish_sym(1.0 - 2.0 * double(u) * double(u));
    }
};

class OscTri : public OscPhaseBase
{
public:
    double do_get_val() const override
    {
        const double q = std::fabs(get_final_phase() - 0.5);
        if (_unipolar_flag)
            return _inv_flag ? 2 * q : 1 - 2 * q;
        return _inv_flag ? 4 * q - 1 : 1 - 4 * q;
    }
};

class OscSaw : public OscPhaseBase
{
public:
    double do_get_val() const override
    {
        const double p = get_final_phase();
        if (_unipolar_flag)
            return _inv_flag ? 1 - p : p;
        return _inv_flag ? 1 - 2 * p : 2 * p - 1;
    }
};

class OscSquare : public OscPhaseBase
{
public:
    void do_set_sign(bool inv_flag) override
    {
        _inv_flag = inv_flag;
        update_values();
    }
    void do_set_polarity(bool unipolar_flag) override
    {
        _unipolar_flag = unipolar_flag;
        update_values();
    }
    double do_get_val() const override { return (get_final_phase() >= 0.5) ? _val_hi : _val_lo; }

private:
    void update_values() noexcept
    {
        const float base = _unipolar_flag ? 0.0f : -1.0f;
        _val_lo = _inv_flag ? 1.0f : base;
        _val_hi = _inv_flag ? base : 1.0f;
    }

    float _val_lo = -1;
    float _val_hi = 1;
};

// Variation 0 = s places the lowest point, variation 1 = m flattens the swing: m = 0 is a triangle
// from 1 down to -1 at phase s and back (s = 0: rising saw), m = 1 a square.
class OscVariSlope : public OscPhaseBase
{
public:
    void do_set_variation(int param, double val) override
    {
        if (param == 0 || param == 1)
            _var[param] = LfoTools::sanitize_01(val);
        const double s = _var[0];
        const double m = _var[1];
        _a = 2 * (1 - m) / std::max(s, 1e-9);
        _b = 2 * (1 - m) / std::max(1 - s, 1e-9);
        _c = -1 - s * _b;
    }
    bool do_is_using_variation(int param) const override { return param == 0 || param == 1; }
    double do_get_val() const override
    {
        const double p = get_final_phase();
        const double y = (p < _var[0]) ? 1 - p * _a : p * _b + _c;
        return finish_sym(y);
    }

private:
    double _var[2] = { 0, 0 };
    double _a = 0;
    double _b = 2;
    double _c = -1;
};

} // namespace mfx::dsp::ctrl::lfo
