/*
 * Keeps two counters: a slow phase for the sine and a jump position whose whole part selects the
 * offset added to it. A tick moves both by a block, and the value is computed only on reading.
 * Rate, period and variations all lead to update(), which derives both speeds.
 */
#include "mfx/dsp/ctrl/lfo/OscNPhase.h"

#include "fnd/Approx.h"
#include "mfx/dsp/ctrl/lfo/LfoTools.h"

#include <cmath>

namespace mfx::dsp::ctrl::lfo
{

OscNPhase::OscNPhase(bool two_phase_flag)
    : _two_phase_flag(two_phase_flag)
{
    update();
}

void OscNPhase::do_set_sample_freq(double sample_freq)
{
    _sample_freq = sample_freq;
    update();
}

void OscNPhase::do_set_period(double per)
{
    _period = per;
    update();
}

void OscNPhase::do_set_phase(double phase)
{
    _phase = phase;
    // May reach the phase count or more (speed 4, phase 0.5, 2 phases give 4); the next tick folds
    // it, and do_get_val wraps the resulting phase until then.
    _step_pos = double(_speed) * phase * double(_nbr_phases);
}

void OscNPhase::do_set_variation(int param, double val)
{
    if (!do_is_using_variation(param))
        return;
    _var[param] = LfoTools::sanitize_01(val);
    update();
}

void OscNPhase::update() noexcept
{
    _speed = fnd::Approx::exp2(float(8 * _var[0]));
    // Variation 0.5 gives 5 phases spaced by 0.2.
    const int32_t nv = int32_t(std::floor(double(float(6 * _var[1] + 2)) + 0.5));
    _nbr_phases = _two_phase_flag ? 2 : nv;
    _spacing = _two_phase_flag ? _var[1] : double(1.0f / float(nv));
    const double per_spl = _period * _sample_freq;
    // The N-phase sine takes N periods per cycle; doubling the step below brings the two-phase
    // form back to one period.
    _step = LfoTools::compute_step(per_spl, double(_nbr_phases));
    if (_two_phase_flag)
        _step *= 2;
    const double step_rate = double(_speed) / per_spl;
    _step_rate = std::isfinite(step_rate) ? step_rate : 0.0;
}

void OscNPhase::do_tick(int nbr_spl)
{
    _phase = LfoTools::wrap_phase(_phase + _step * double(nbr_spl));
    _step_pos += _step_rate * double(nbr_spl);
    if (_step_pos >= double(_nbr_phases))
        _step_pos = std::fmod(_step_pos, double(_nbr_phases));
    // Also catches NaN, which fails both comparisons.
    if (!(_step_pos >= 0 && _step_pos < double(_nbr_phases)))
        _step_pos = 0;
}

double OscNPhase::do_get_val() const
{
    const int k = int(std::floor(float(_step_pos)));
    double p = _phase + _spacing * double(k);
    while (p >= 1)
        p -= 1;
    p = _phase_dist.process(p);
    double y = LfoTools::par_sine(p);
    if (_inv_flag)
        y = -y;
    if (_unipolar_flag)
        y = (y + 1) * 0.5;
    return y;
}

} // namespace mfx::dsp::ctrl::lfo
