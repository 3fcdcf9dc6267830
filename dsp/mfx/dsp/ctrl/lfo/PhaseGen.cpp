/*
 * Recomputes the step whenever rate or period changes and advances by whole blocks: 441 samples at
 * 44100 Hz and period 1 s add 0.01.
 */
#include "mfx/dsp/ctrl/lfo/PhaseGen.h"

#include "mfx/dsp/ctrl/lfo/LfoTools.h"

namespace mfx::dsp::ctrl::lfo
{

void PhaseGen::set_sample_freq(double sample_freq) noexcept
{
    _sample_freq = sample_freq;
    update_step();
}

void PhaseGen::set_period(double per) noexcept
{
    _period = per;
    update_step();
}

void PhaseGen::tick(int nbr_spl) noexcept
{
    _phase = LfoTools::wrap_phase(_phase + _step * double(nbr_spl));
}

void PhaseGen::update_step() noexcept
{
    _step = LfoTools::compute_step(_period, _sample_freq);
}

} // namespace mfx::dsp::ctrl::lfo
