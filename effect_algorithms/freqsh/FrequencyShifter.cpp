#include "freqsh/FrequencyShifter.h"

#include "common/ExtraOutputs.h"
#include "mfx/dsp/mix/Align.h"

#include <algorithm>

namespace mfx::pi::freqsh
{

FrequencyShifter::FrequencyShifter(piapi::HostInterface& host)
    : _host(host)
{
    dsp::mix::Align::setup();
    _state_set.init(piapi::ParamCateg_GLOBAL, _desc.use_desc_set());
    _state_set.set_val(Param_FREQ, 0.5);
    _state_set.use_flag(Param_FREQ).add_observer(_flag);
    _state_set.set_ramp_time(Param_FREQ, 0.01);
}

double FrequencyShifter::do_get_param_val(piapi::ParamCateg /*categ*/, int index, int /*note*/) const
{
    return _state_set.get_target(index);
}

int FrequencyShifter::do_reset(double sample_freq, int max_buf_len, int& latency)
{
    _sample_freq = double(float(sample_freq));
    _state_set.set_sample_freq(sample_freq);
    _state_set.clear_buffers();
    latency = _core.reset(sample_freq, max_buf_len);
    _param_proc.req_steady_state();
    _state = State_ACTIVE;
    return 0;
}

void FrequencyShifter::do_process_block(piapi::ProcInfo& proc)
{
    const int nbr_spl = proc._nbr_spl;
    _param_proc.handle_msg(proc);
    _state_set.process_block(nbr_spl);
    if (_flag.get_state())
    {
        _flag.reset();
        _core.set_freq(float(_state_set.get_block_end_nat(Param_FREQ)));
    }
    if (_param_proc.is_clear_buffers())
    {
        _core.clear_buffers();
    }

    const int nbr_chn = std::min(proc._nbr_chn_in, proc._nbr_chn_out);
    _core.process_block(proc._dst_arr, proc._src_arr, nbr_chn, nbr_spl);
    algo::copy_extra_outputs(proc, nbr_chn);
}

} // namespace mfx::pi::freqsh
