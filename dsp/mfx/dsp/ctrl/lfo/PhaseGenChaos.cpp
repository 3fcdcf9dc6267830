/*
 * Adds random displacements, called bursts, to a regular phase. While chaos is on and no burst
 * runs, tick counts samples up to the check interval and then draws a new burst, whose position
 * goes from -1 to 1. Both burst shapes start and end on a whole cycle, so clearing the offset at
 * the end causes no phase jump.
 */
#include "mfx/dsp/ctrl/lfo/PhaseGenChaos.h"

#include "mfx/dsp/ctrl/lfo/LfoTools.h"

#include <algorithm>
#include <cmath>

namespace mfx::dsp::ctrl::lfo
{

void PhaseGenChaos::set_sample_freq(double sample_freq) noexcept
{
    _phase_gen.set_sample_freq(sample_freq);
    update_check_interval();
}

void PhaseGenChaos::set_period(double per) noexcept
{
    _phase_gen.set_period(per);
    update_check_interval();
}

// A chance of a burst every two thirds of a period.
void PhaseGenChaos::update_check_interval() noexcept
{
    const double len =
        std::floor(double(float(_phase_gen.get_period() * _phase_gen.get_sample_freq() * 0.6666667)) + 0.5);
    // Period 1 s at 44100 Hz gives 29400 samples. An interval of 0 starts a burst at once in tick.
    _check_interval = (len >= 1.0) ? int32_t(std::min(len, 2147483647.0)) : 0;
    // Keeps the count from exceeding a shortened interval. A running burst keeps the step it was
    // drawn with.
    _check_pos = 0;
}

void PhaseGenChaos::set_chaos(double chaos) noexcept
{
    chaos = LfoTools::sanitize_01(chaos);
    // Becomes a threshold out of 256: chaos 0.3 gives 76, so about 30 % of bursts are whole-cycle
    // shifts, and chaos 1 makes them all so.
    _chaos_amount = int32_t(std::floor(float(chaos * 256)));
    if (_chaos_amount <= 0)
    {
        _burst_flag = false;
        _burst_pos = 0;
        _phase_ofs = 0;
    }
}

void PhaseGenChaos::clear_buffers() noexcept
{
    _burst_flag = false;
    _check_pos = 0;
    _burst_pos = 0;
    _burst_step = 0;
    _phase_ofs = 0;
    _rnd_state = 1;
}

void PhaseGenChaos::stop_burst() noexcept
{
    _burst_flag = false;
    _check_pos = 0;
    _burst_pos = 0;
    _burst_step = 0;
    _phase_ofs = 0;
}

// The burst lasts f periods, f in [0.25, 4), with f a cubic of a uniform draw.
void PhaseGenChaos::draw_burst() noexcept
{
    const float r = LfoTools::rand_uni(_rnd_state);
    // A draw of 0.5 gives f = 0.992, just under one period.
    const float f = ((2.1875f * r + 1.25f) * r + 0.3125f) * r + 0.25f;
    const float len = float(_phase_gen.get_period() * _phase_gen.get_sample_freq());
    const float step = 2.0f / (f * len);
    _burst_step = (step > 0 && std::isfinite(step)) ? double(step) : 2.0;
    _burst_pos = -1;
    const uint32_t r2 = LfoTools::rand_next(_rnd_state);
    _burst_kind = (int32_t(r2 % 256u) < _chaos_amount) ? 1 : 0;
    if (_burst_kind == 0)
    {
        const float a = LfoTools::rand_uni(_rnd_state);
        _bump_amp = double(a * a);
        _burst_sign = int32_t(LfoTools::rand_next(_rnd_state) & 1u);
    }
    else if (f >= 1.0f)
        _burst_sign = int32_t(LfoTools::rand_next(_rnd_state) & 1u);
    else
        _burst_sign = 0;
}

void PhaseGenChaos::tick(int nbr_spl) noexcept
{
    _phase_gen.tick(nbr_spl);
    if (_chaos_amount < 1 || nbr_spl <= 0)
        return;

    int done = 0;
    // Ends even with a zero interval, since that starts a burst without consuming samples.
    while (!_burst_flag && done < nbr_spl)
    {
        const int work = std::min(_check_interval - _check_pos, nbr_spl - done);
        _check_pos += work;
        if (_check_pos >= _check_interval)
        {
            _check_pos = 0;
            _burst_flag = true;
            draw_burst();
        }
        else
            done += work;
    }
    if (!_burst_flag)
        return;

    _burst_pos += _burst_step * double(nbr_spl - done);
    // What remains of the block does not count towards the next interval.
    if (_burst_pos > 1)
    {
        stop_burst();
        return;
    }
    const double x = _burst_pos;
    const float x2 = float(x * x);
    if (_burst_kind == 1)
        _phase_ofs = x * 0.25 * (3 - double(x2)) + 0.5; // smooth step 0 -> 1: one whole cycle
    else
    {
        const float b = 1.0f - x2;
        _phase_ofs = double(float(_bump_amp) * b * b);
    }
    if (_burst_sign == 1)
        _phase_ofs = -_phase_ofs;
}

double PhaseGenChaos::get_phase() const noexcept
{
    double p = _phase_gen.get_phase();
    if (_chaos_amount >= 1)
    {
        // Offsets go down to -1, so adding 1 keeps the sum from going negative before the wrap:
        // phase 0.2 with offset -0.5 gives 0.7.
        p += _phase_ofs + 1;
        if (p >= 8.0)
            p -= std::floor(p);
        while (p >= 1)
            p -= 1;
    }
    return p;
}

} // namespace mfx::dsp::ctrl::lfo
