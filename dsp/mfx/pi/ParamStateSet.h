// The ramped run-time parameter values of one effect, with a sparse bit set of the parameters still
// moving, so that a block without changes costs almost nothing. Every change is announced through the
// parameter's notification flag, to which the effect attaches its change flags.
//
// One thread (the engine's) drives a set. set_val, process_block and the readers never allocate.
// Indices must lie in 0..count-1: they are not checked.
#pragma once

#include "fnd/BitFieldSparse.h"
#include "mfx/pi/ParamDescSet.h"
#include "mfx/pi/ParamState.h"
#include "mfx/piapi/ParamCateg.h"

#include <cstdint>
#include <vector>

namespace mfx
{
namespace pi
{

class ParamStateSet
{
public:
    // [construction] One state per global descriptor (states already present stay), linked to its
    // descriptor; the category becomes global whatever is passed. Allocates.
    void init(piapi::ParamCateg categ, const ParamDescSet& desc_set);

    int get_nbr_param() const noexcept { return int(_state_arr.size()); }

    // Sets the normalised target: at once without ramp time, else starts or adjusts a linear ramp.
    // Out-of-range values are limited to 0..1; NaN is ignored.
    void set_val(int index, double val);
    // Same from a natural value, converted by the descriptor at (this set's category, index) of
    // desc_set, which must be the set this object was initialised from.
    void set_val_nat(const ParamDescSet& desc_set, int index, double nat);
    // Ramp duration in seconds for this parameter; 0 switches ramping off.
    void set_ramp_time(int index, double seconds);

    // [audio] Advances every moving parameter by nbr_spl samples.
    void process_block(int nbr_spl);
    // Applies the rate to every parameter, then completes all ramps (as clear_buffers).
    void set_sample_freq(double sample_freq);
    // Every parameter jumps to its target and notifies; every parameter is marked moving so that the
    // next process_block visits each once.
    void clear_buffers();

    // Readers, normalised and natural.
    double get_block_start(int index) const noexcept { return _state_arr[size_t(index)]._val_beg; }
    double get_block_end(int index) const noexcept { return _state_arr[size_t(index)]._val_end; }
    double get_target(int index) const noexcept { return _state_arr[size_t(index)]._target; }
    double get_block_start_nat(int index) const;
    double get_block_end_nat(int index) const;
    double get_target_nat(int index) const;

    fnd::util::NotificationFlagCascadeMulti& use_flag(int index) noexcept { return _state_arr[size_t(index)]._flag; }
    const ParamState& use_state(int index) const noexcept { return _state_arr[size_t(index)]; }
    bool is_moving(int index) const noexcept { return _moving.get_bit(index); }
    const fnd::BitFieldSparse& use_moving_set() const noexcept { return _moving; }

    // Used by ParamProcSimple on a steady-state block: every ramp ends at its target now.
    void jump_all_to_target();

private:
    int32_t _categ = -1;
    std::vector<ParamState> _state_arr;
    fnd::BitFieldSparse _moving;
};

} // namespace pi
} // namespace mfx
