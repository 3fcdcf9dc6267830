/*
 * Filters up to two channels, each through its own second-order section. A parameter change raises
 * _flag_change; the next block then reads the values reached at its end and rebuilds the
 * coefficients once, through compute_proto and update_filter. Both channels use the same
 * coefficients for the whole block, and only their filter memories differ.
 */
#include "wah1/Wah.h"

#include "common/AlgoTools.h"
#include "common/ExtraOutputs.h"
#include "mfx/dsp/mix/Align.h"

#include <algorithm>

namespace mfx::pi::wah1
{

Wah::Wah(piapi::HostInterface& host)
    : _host(host)
{
    dsp::mix::Align::setup();
    const ParamDescSet& desc_set = _desc.use_desc_set();
    _state_set.init(piapi::ParamCateg_GLOBAL, desc_set);
    _state_set.set_val(Param_FREQ, 0.5);
    _state_set.set_val_nat(desc_set, Param_Q, 5);
    for (int index = 0; index < Param_NBR_ELT; ++index)
    {
        _state_set.use_flag(index).add_observer(_flag_change);
        _state_set.set_ramp_time(index, 0.01);
    }
}

// For f = 1000 and q = 5, _b2 is 0.1, _b1 is 1.5 and _a1 is 0.173. Both arguments must be
// non-zero. _a1, the damping, vanishes at f = 70, which lies below the 120 Hz where the parameter
// starts.
Wah::Proto Wah::compute_proto(float f, float q) noexcept
{
    const float fo = f - 70;
    return Proto { f / (2000 * q), 0.0015f * f, fo * fo / (1000 * q * f) };
}

double Wah::do_get_param_val(piapi::ParamCateg /*categ*/, int index, int /*note*/) const
{
    return _state_set.get_target(index);
}

int Wah::do_reset(double sample_freq, int /*max_buf_len*/, int& latency)
{
    latency = 0;
    _sample_freq = double(float(sample_freq));
    _inv_fs = float(1.0 / _sample_freq);
    _state_set.set_sample_freq(sample_freq);
    _state_set.clear_buffers();
    for (auto& biq : _biq_arr)
    {
        biq.clear_buffers();
    }
    _param_proc.req_steady_state();
    _state = State_ACTIVE;
    return 0;
}

// Bilinear transform: s is replaced by k (1 - z^-1) / (1 + z^-1), and inv_d scales both
// polynomials so that a[0] is 1.
void Wah::update_filter() noexcept
{
    const Proto p = compute_proto(_freq, _q);
    const float k = algo::prewarp_cot(_freq, _inv_fs);
    const float k2 = k * k;
    const float inv_d = 1 / (k2 + p._a1 * k + 1);
    const float b[3] = { (p._b2 * k2 + p._b1 * k) * inv_d, -2 * p._b2 * k2 * inv_d, (p._b2 * k2 - p._b1 * k) * inv_d };
    const float a[3] = { 1, 2 * (1 - k2) * inv_d, (k2 - p._a1 * k + 1) * inv_d };
    for (auto& biq : _biq_arr)
    {
        biq.set_z_eq(b, a);
    }
}

void Wah::do_process_block(piapi::ProcInfo& proc)
{
    const int nbr_spl = proc._nbr_spl;
    const int nbr_chn = std::min({ proc._nbr_chn_in, proc._nbr_chn_out, int(_biq_arr.size()) });
    _param_proc.handle_msg(proc);
    _state_set.process_block(nbr_spl);

    if (_flag_change.get_state())
    {
        _flag_change.reset();
        _freq = float(_state_set.get_block_end_nat(Param_FREQ));
        _q = float(_state_set.get_block_end_nat(Param_Q));
        update_filter();
    }
    if (_param_proc.is_clear_buffers())
    {
        for (auto& biq : _biq_arr)
        {
            biq.clear_buffers();
        }
    }

    for (int c = 0; c < nbr_chn; ++c)
    {
        _biq_arr[size_t(c)].process_block(proc._dst_arr[c], proc._src_arr[c], nbr_spl);
    }
    algo::copy_extra_outputs(proc, nbr_chn);
}

} // namespace mfx::pi::wah1
