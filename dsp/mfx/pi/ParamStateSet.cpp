/*
 * Moves normalised parameter values towards their targets, one block at a time. set_val stores the
 * target and a per-sample step and marks the parameter as moving; process_block visits marked
 * parameters only, records the value at both block ends and drops the mark once these agree. init
 * must come first, since it creates the states and links the descriptors that the natural-value
 * readers go through.
 */
#include "mfx/pi/ParamStateSet.h"

#include <cmath>

namespace mfx
{
namespace pi
{

void ParamStateSet::init(piapi::ParamCateg /*categ*/, const ParamDescSet& desc_set)
{
    _categ = piapi::ParamCateg_GLOBAL;
    const int nbr_param = desc_set.get_nbr_param(piapi::ParamCateg_GLOBAL);
    _state_arr.resize(size_t(nbr_param));
    _moving.set_nbr_elt(nbr_param);
    for (int index = 0; index < nbr_param; ++index)
    {
        // A plain pointer is kept, so the descriptor must outlive this state and not be replaced
        // in the set.
        _state_arr[size_t(index)]._desc_ptr = &desc_set.use_param(piapi::ParamCateg_GLOBAL, index);
    }
}

void ParamStateSet::set_val(int index, double val)
{
    // A NaN target would never be reached and would poison every later ramp: drop it.
    if (std::isnan(val))
    {
        return;
    }
    val = std::min(std::max(val, 0.0), 1.0);

    ParamState& state = _state_arr[size_t(index)];
    // Needs its own branch: the ramp factor is infinite here, and a zero move times infinity would
    // give NaN. _val_beg keeps the old value, so process_block still sees the change.
    if (state._ramp_time == 0)
    {
        state._ramp_origin = val;
        state._target = val;
        state._current = val;
        state._step = 0;
    }
    else
    {
        // A 10 ms ramp at 48000 Hz has the factor 1/480, so a move from 0 to 1 steps by 1/480. A
        // new target of 0.75 set at 0.5 asks for 0.25/480 only; the old step goes on and arrives
        // after 120 samples.
        const double new_step = (val - state._current) * state._ramp_factor;
        if (state._target == state._ramp_origin)
        {
            state._step = new_step;
        }
        else if (new_step * state._step <= 0)
        {
            // Opposite direction (or no move): follow the new request at once.
            state._step = new_step;
        }
        else if (std::abs(new_step) > std::abs(state._step))
        {
            // Same direction: the faster of the two rates goes on.
            state._step = new_step;
        }
        state._ramp_origin = state._current;
        state._target = val;
    }
    state._flag.notify_observers();
    _moving.set_bit(index);
}

void ParamStateSet::set_val_nat(const ParamDescSet& desc_set, int index, double nat)
{
    const auto categ = piapi::ParamCateg(_categ < 0 ? piapi::ParamCateg_GLOBAL : _categ);
    const double nrm = desc_set.use_param(categ, index).conv_nat_to_nrm(nat);
    set_val(index, nrm);
}

void ParamStateSet::set_ramp_time(int index, double seconds)
{
    ParamState& state = _state_arr[size_t(index)];
    state._ramp_time = seconds;
    state._ramp_factor = 1.0 / (seconds * state._sample_freq);
}

void ParamStateSet::process_block(int nbr_spl)
{
    const int nbr_param = _moving.get_nbr_elt();
    if (nbr_param <= 0)
    {
        return;
    }
    const double len = double(nbr_spl);
    int index = _moving.get_next_bit_set_from_rec(0, 0, nbr_param);
    while (index >= 0)
    {
        ParamState& state = _state_arr[size_t(index)];
        if (state._step != 0)
        {
            state._val_beg = state._current;
            state._current += state._step * len;
            // The product is positive or zero once the target is met or passed, whichever way the
            // ramp goes: from 0.9 with step 0.01, 64 samples lead to 1.54, which snaps to a target
            // of 1.
            if (state._step * (state._current - state._target) >= 0)
            {
                state._current = state._target;
                state._ramp_origin = state._target;
                state._step = 0;
            }
            state._val_end = state._current;
            state._flag.notify_observers();
        }
        else
        {
            // No ramp runs: the value was set at once, or a ramp has ended. The last block of a
            // ramp still began away from the target, so one more pass levels both ends.
            state._val_end = state._target;
            if (state._val_beg != state._target)
            {
                state._val_beg = state._target;
                state._flag.notify_observers();
            }
        }
        if (state._val_end == state._val_beg)
        {
            _moving.clear_bit(index);
        }
        index = _moving.get_next_bit_set_from_rec(0, index + 1, nbr_param);
    }
}

void ParamStateSet::set_sample_freq(double sample_freq)
{
    for (auto& state : _state_arr)
    {
        state._sample_freq = sample_freq;
        state._ramp_factor = 1.0 / (state._ramp_time * sample_freq);
    }
    // Steps were computed for the old rate, so no running ramp may go on.
    clear_buffers();
}

void ParamStateSet::clear_buffers()
{
    for (auto& state : _state_arr)
    {
        state._ramp_origin = state._target;
        state._current = state._target;
        state._step = 0;
        state._val_beg = state._target;
        state._val_end = state._target;
        state._flag.notify_observers();
    }
    _moving.fill();
}

void ParamStateSet::jump_all_to_target()
{
    // Marks in the moving set stay; the next process_block finds both ends equal and just clears
    // them.
    for (auto& state : _state_arr)
    {
        if (state._val_beg != state._val_end)
        {
            state._flag.notify_observers();
        }
        state._ramp_origin = state._target;
        state._current = state._target;
        state._step = 0;
        state._val_beg = state._target;
        state._val_end = state._target;
        state._flag.notify_observers();
    }
}

double ParamStateSet::get_block_start_nat(int index) const
{
    const ParamState& state = _state_arr[size_t(index)];
    return state._desc_ptr->conv_nrm_to_nat(state._val_beg);
}

double ParamStateSet::get_block_end_nat(int index) const
{
    const ParamState& state = _state_arr[size_t(index)];
    return state._desc_ptr->conv_nrm_to_nat(state._val_end);
}

double ParamStateSet::get_target_nat(int index) const
{
    const ParamState& state = _state_arr[size_t(index)];
    return state._desc_ptr->conv_nrm_to_nat(state._target);
}

} // namespace pi
} // namespace mfx
