/*
 * Runs each channel through its own chain of notches whose thresholds scale with a common global
 * level. The parameters raise flags that update_param() turns into notch settings at the start of
 * a block, before any audio is processed. do_reset() has to come before processing, as it gives
 * the notches their sample rate and working buffer.
 */
#include "nzcl/NoiseChlorine.h"

#include "common/ExtraOutputs.h"
#include "mfx/dsp/mix/Align.h"

#include <algorithm>

namespace mfx::pi::nzcl
{

NoiseChlorine::NoiseChlorine(piapi::HostInterface& host)
    : _host(host)
{
    dsp::mix::Align::setup();
    const ParamDescSet& desc_set = _desc.use_desc_set();
    _state_set.init(piapi::ParamCateg_GLOBAL, desc_set);
    _state_set.set_val_nat(desc_set, Param_GLOBAL_LVL, 1e-5);
    _state_set.use_flag(Param_GLOBAL_LVL).add_observer(_flag_global);
    for (int n = 0; n < _nbr_notches; ++n)
    {
        // Default frequencies are one octave apart: 80, 160, 320 and so on, up to 10240 Hz for the
        // eighth notch.
        _state_set.set_val_nat(desc_set, NoiseChlorineDesc::get_index(n, NotchParam_FREQ), 80.0 * double(1 << n));
        _state_set.set_val_nat(desc_set, NoiseChlorineDesc::get_index(n, NotchParam_Q), 1);
        _state_set.set_val_nat(desc_set, NoiseChlorineDesc::get_index(n, NotchParam_LVL), 0);
        for (int p = 0; p < NotchParam_NBR_ELT; ++p)
        {
            // All parameters of a notch raise the same flag, so a change of several at once costs
            // one update_notch() call.
            _state_set.use_flag(NoiseChlorineDesc::get_index(n, NotchParam(p)))
                .add_observer(_flag_notch_arr[size_t(n)]);
        }
    }
}

double NoiseChlorine::do_get_param_val(piapi::ParamCateg /*categ*/, int index, int /*note*/) const
{
    return _state_set.get_target(index);
}

int NoiseChlorine::do_reset(double sample_freq, int max_buf_len, int& latency)
{
    latency = 0;
    _sample_freq = float(sample_freq);
    _inv_fs = float(1.0 / sample_freq);
    _state_set.set_sample_freq(sample_freq);
    _state_set.clear_buffers();

    // Rounds up to a multiple of 4, with at least 4: 0 gives 4, 5 gives 8 and 64 stays 64.
    const int buf_len = (std::max(max_buf_len, 1) + 3) & ~3;
    _band_buf.assign(size_t(buf_len), 0.f);
    for (auto& notch : _notch_arr)
    {
        // The notches are all handed the same buffer, which works because they run one after
        // another. assign() can move the storage, so the pointers have to be given out after it.
        notch.reset(_sample_freq, buf_len, _band_buf.data());
    }
    update_param(true);
    clear_buffers();
    _param_proc.req_steady_state();
    _state = State_ACTIVE;
    return 0;
}

void NoiseChlorine::update_param(bool force)
{
    if (_flag_global.get_state() || force)
    {
        _flag_global.reset();
        _global_lvl = float(_state_set.get_block_end_nat(Param_GLOBAL_LVL));
        for (int n = 0; n < _nbr_notches; ++n)
        {
            for (int c = 0; c < _max_nbr_chn; ++c)
            {
                // A global change touches the thresholds alone, using the levels kept by the last
                // update_notch(); frequency and Q stay as they are.
                _notch_arr[size_t(c * _nbr_notches + n)].set_thr(_notch_lvl_arr[size_t(n)] * _global_lvl);
            }
        }
    }
    for (int n = 0; n < _nbr_notches; ++n)
    {
        if (_flag_notch_arr[size_t(n)].get_state() || force)
        {
            _flag_notch_arr[size_t(n)].reset();
            update_notch(n);
        }
    }
}

void NoiseChlorine::update_notch(int notch)
{
    const float freq = float(_state_set.get_block_end_nat(NoiseChlorineDesc::get_index(notch, NotchParam_FREQ)));
    const float q = float(_state_set.get_block_end_nat(NoiseChlorineDesc::get_index(notch, NotchParam_Q)));
    const float lvl = float(_state_set.get_block_end_nat(NoiseChlorineDesc::get_index(notch, NotchParam_LVL)));
    // Kept so that a later change of the global level can rebuild the threshold without this
    // notch's flag being raised.
    _notch_lvl_arr[size_t(notch)] = lvl;
    for (int c = 0; c < _max_nbr_chn; ++c)
    {
        Notch& n = _notch_arr[size_t(c * _nbr_notches + notch)];
        n.set_freq(freq);
        n.set_q(q);
        n.set_thr(_global_lvl * lvl);
    }
}

void NoiseChlorine::clear_buffers() noexcept
{
    for (auto& notch : _notch_arr)
    {
        notch.clear_buffers();
    }
}

void NoiseChlorine::do_process_block(piapi::ProcInfo& proc)
{
    const int nbr_spl = proc._nbr_spl;
    const int nbr_chn = std::min({ proc._nbr_chn_in, proc._nbr_chn_out, _max_nbr_chn });
    _param_proc.handle_msg(proc);
    _state_set.process_block(nbr_spl);
    update_param(false);
    if (_param_proc.is_clear_buffers())
    {
        clear_buffers();
    }

    for (int c = 0; c < nbr_chn; ++c)
    {
        const float* src = proc._src_arr[c];
        float* dst = proc._dst_arr[c];
        for (int n = 0; n < _nbr_notches; ++n)
        {
            _notch_arr[size_t(c * _nbr_notches + n)].process_block(dst, src, nbr_spl);
            // The first notch reads the input and the later ones work in place on dst, so
            // Notch::process_block() has to accept the same pointer for both. The block goes
            // through whole, while _band_buf is sized from the maximum given to do_reset().
            src = dst;
        }
    }
    algo::copy_extra_outputs(proc, nbr_chn);
}

} // namespace mfx::pi::nzcl
