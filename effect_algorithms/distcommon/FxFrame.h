// The members and steps every distortion effect shares: host reference, state, own descriptor,
// parameter states and the event consumer, in that order (the states point into the descriptor,
// so it is built first and destroyed last).
#pragma once

#include "fnd/util/ObserverInterface.h"
#include "mfx/dsp/mix/Align.h"
#include "mfx/pi/ParamProcSimple.h"
#include "mfx/pi/ParamStateSet.h"
#include "mfx/piapi/HostInterface.h"
#include "mfx/piapi/PluginInterface.h"

#include <algorithm>

namespace mfx::pi::distcommon
{

template <class D>
class FxFrame : public piapi::PluginInterface
{
public:
    using Desc = D;

    const D& use_desc() const noexcept { return _desc; }

protected:
    explicit FxFrame(piapi::HostInterface& host)
        : _host(host)
    {
        dsp::mix::Align::setup();
        _state_set.init(piapi::ParamCateg_GLOBAL, _desc.use_desc_set());
    }

    int do_get_state() const override { return _state; }
    double do_get_param_val(piapi::ParamCateg /*categ*/, int index, int /*note*/) const override
    {
        return _state_set.get_target(index);
    }

    // Default natural value, ramp time (0: none) and change flag of one parameter.
    void init_param(int index, double nat, double ramp_time, fnd::util::ObserverInterface& flag)
    {
        _state_set.set_val_nat(_desc.use_desc_set(), index, nat);
        if (ramp_time > 0)
        {
            _state_set.set_ramp_time(index, ramp_time);
        }
        _state_set.use_flag(index).add_observer(flag);
    }

    // Reset steps shared by the effects: rate given to the parameters, every ramp completed.
    void reset_param_states(double sample_freq)
    {
        _state_set.set_sample_freq(sample_freq);
        _state_set.clear_buffers();
    }

    // Events and ramps of one block.
    void handle_events(piapi::ProcInfo& proc)
    {
        _param_proc.handle_msg(proc);
        _state_set.process_block(proc._nbr_spl);
    }

    static int get_nbr_chn_min(const piapi::ProcInfo& proc) noexcept
    {
        return std::clamp(std::min(proc._nbr_chn_in, proc._nbr_chn_out), 0, 2);
    }

    double get_end_nat(int index) const { return _state_set.get_block_end_nat(index); }
    double get_beg_nat(int index) const { return _state_set.get_block_start_nat(index); }
    double get_target_nat(int index) const { return _state_set.get_target_nat(index); }
    int get_target_int(int index) const { return int(std::floor(get_target_nat(index) + 0.5)); }

    piapi::HostInterface& _host;
    int _state = State_CREATED;
    D _desc;
    ParamStateSet _state_set;
    ParamProcSimple _param_proc { _state_set };
};

} // namespace mfx::pi::distcommon
