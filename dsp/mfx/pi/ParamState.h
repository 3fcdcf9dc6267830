// Run-time state of one parameter: normalised target, current value and a linear ramp towards the
// target, plus the values at the start and end of the last processed block. ParamStateSet drives it.
#pragma once

#include "fnd/util/NotificationFlagCascadeMulti.h"
#include "mfx/piapi/ParamDescInterface.h"

#include <limits>

namespace mfx
{
namespace pi
{

class ParamStateSet;

class ParamState
{
    friend class ParamStateSet;

public:
    ParamState() = default;
    ParamState(const ParamState& other) = default;
    ParamState(ParamState&& other) = default;
    virtual ~ParamState() = default;
    ParamState& operator=(const ParamState& other) = default;
    ParamState& operator=(ParamState&& other) = default;

    double get_val_beg() const noexcept { return _val_beg; }
    double get_val_end() const noexcept { return _val_end; }
    double get_ramp_time() const noexcept { return _ramp_time; }
    double get_sample_freq() const noexcept { return _sample_freq; }
    double get_ramp_factor() const noexcept { return _ramp_factor; }
    double get_ramp_origin() const noexcept { return _ramp_origin; }
    double get_target() const noexcept { return _target; }
    double get_current() const noexcept { return _current; }
    double get_step() const noexcept { return _step; }
    fnd::util::NotificationFlagCascadeMulti& use_notif_flag() noexcept { return _flag; }
    const piapi::ParamDescInterface* get_desc_ptr() const noexcept { return _desc_ptr; }

private:
    double _val_beg = 0;   // normalised value at the start of the last processed block
    double _val_end = 0;   // ... and at its end
    double _ramp_time = 0; // seconds for any move to a new target; 0: no ramp
    double _sample_freq = 44100;
    double _ramp_factor = std::numeric_limits<double>::infinity(); // 1 / (ramp time * rate)
    double _ramp_origin = 0; // where the running ramp started; equals target when none runs
    double _target = 0;
    double _current = 0;
    double _step = 0; // per-sample change of the running ramp; 0 when none runs
    fnd::util::NotificationFlagCascadeMulti _flag;
    const piapi::ParamDescInterface* _desc_ptr = nullptr; // non-owning
};

} // namespace pi
} // namespace mfx
