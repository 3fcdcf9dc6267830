/*
 * Connects the host's parameter changes to the signal processor and runs it block by block. Each
 * parameter raises one of five group flags, and each group flag raises a common one, so a block
 * without changes costs a single test. Within a block the order is events, settings, a possible
 * clear, then audio, because the clear makes the gain and bias ramps jump to the targets just set.
 * Reset follows the same pattern and also reports the oversampling delay as latency.
 */
#include "dist3/Dist3.h"

#include "common/ExtraOutputs.h"

#include <algorithm>
#include <cmath>

namespace mfx::pi::dist3
{

Dist3::Dist3(piapi::HostInterface& host)
    : FxFrame(host)
{
    init_param(Param_HPF_FREQ, 30, 0.01, _param_change_flag_input);
    init_param(Param_GAIN, 1, 0.01, _param_change_flag_drive);
    init_param(Param_SRL_IN, 64000, 0.01, _param_change_flag_input);
    init_param(Param_CLASS, 0, 0, _param_change_flag_drive);
    init_param(Param_BIAS_S, 0, 0.01, _param_change_flag_bias);
    init_param(Param_BIAS_D, 0, 0.01, _param_change_flag_bias);
    init_param(Param_BIAS_LPF, 512, 0.01, _param_change_flag_bias);
    init_param(Param_BIAS_SRC, 0, 0, _param_change_flag_bias);
    init_param(Param_TYPE, 0, 0, _param_change_flag_drive);
    init_param(Param_SRL_OUT, 16000, 0.01, _param_change_flag_output);
    init_param(Param_PSU_ON, 0, 0, _param_change_flag_supply);
    init_param(Param_PSU_LOAD, 1, 0.01, _param_change_flag_supply);
    init_param(Param_PSU_FREQ, 55, 0.01, _param_change_flag_supply);
    init_param(Param_LPF_FREQ, 20480, 0.01, _param_change_flag_output);

    for (auto* flag : { &_param_change_flag_input, &_param_change_flag_output, &_param_change_flag_bias,
                        &_param_change_flag_supply, &_param_change_flag_drive })
    {
        // Raising a group flag also raises the common flag that update_param tests first. A group
        // left out here would have its changes ignored until another group moved.
        flag->add_observer(_param_change_flag);
    }
}

void Dist3::update_param(bool force)
{
    if (!_param_change_flag.get_state() && !force)
    {
        return;
    }
    _param_change_flag.reset();
    Dist3Proc& proc = *_proc;

    if (_param_change_flag_input.get_state() || force)
    {
        _param_change_flag_input.reset();
        proc.set_hpf_freq(float(get_end_nat(Param_HPF_FREQ)));
        proc.set_input_slew(float(get_end_nat(Param_SRL_IN)));
    }
    if (_param_change_flag_output.get_state() || force)
    {
        _param_change_flag_output.reset();
        proc.set_lpf_freq(float(get_end_nat(Param_LPF_FREQ)));
        proc.set_output_slew(float(get_end_nat(Param_SRL_OUT)));
    }
    if (_param_change_flag_bias.get_state() || force)
    {
        _param_change_flag_bias.reset();
        proc.set_bias(float(get_end_nat(Param_BIAS_S)), float(get_end_nat(Param_BIAS_D)));
        proc.set_bias_lpf_freq(float(get_end_nat(Param_BIAS_LPF)));
        proc.set_feedback(get_target_int(Param_BIAS_SRC) == 1);
    }
    if (_param_change_flag_supply.get_state() || force)
    {
        _param_change_flag_supply.reset();
        // The load range starts at 0.1, so the divisor cannot be zero and the inverse stays
        // between 0.1 and 10.
        proc.set_supply(get_target_nat(Param_PSU_ON) >= 0.5, float(1.0 / get_end_nat(Param_PSU_LOAD)),
                        float(get_end_nat(Param_PSU_FREQ)));
    }
    if (_param_change_flag_drive.get_state() || force)
    {
        _param_change_flag_drive.reset();
        const float g = float(get_end_nat(Param_GAIN));
        // Drive times level is max(g, 1): g = 4 gives 32 and 0.125, product 4, while g = 0.5 gives
        // 4 and 0.25, product 1. Below unity the shaper is thus driven less and the level is made
        // up afterwards.
        proc.set_drive(8 * g, (g >= 1) ? 0.125f : 0.125f / g);
        proc.set_class_b(get_target_int(Param_CLASS) == 1);
        proc.set_type(get_target_int(Param_TYPE));
    }
}

int Dist3::do_reset(double sample_freq, int max_buf_len, int& latency)
{
    reset_param_states(sample_freq);
    _sample_freq = float(sample_freq);
    _inv_fs = float(1.0 / sample_freq);
    _proc->reset(sample_freq, max_buf_len);

    const double delay = distcommon::compute_ovrspl_delay(Dist3Proc::use_ovrspl(), sample_freq);
    // Latency is reported in whole samples, rounded to the nearest: a delay of 10.6 becomes 11.
    const int lat = int(std::floor(double(float(delay)) + 0.5));

    _proc->clear_buffers();
    for (auto* flag : { &_param_change_flag_input, &_param_change_flag_output, &_param_change_flag_bias,
                        &_param_change_flag_supply, &_param_change_flag_drive })
    {
        flag->set();
    }
    update_param(true);
    _param_proc.req_steady_state();
    // update_param has only set new ramp targets. This second clear moves the ramps onto them, so
    // the first block starts at the final gain and bias instead of gliding from the previous ones.
    _proc->clear_buffers();
    _state = State_ACTIVE;
    latency = lat;
    return 0;
}

void Dist3::do_process_block(piapi::ProcInfo& proc)
{
    const int nbr_chn = get_nbr_chn_min(proc);
    const int nbr_spl = proc._nbr_spl;
    handle_events(proc);
    update_param(false);
    if (_param_proc.is_clear_buffers())
    {
        // A clear that also asks for a steady state starts everything again (a transport start):
        // the random walks too, which a plain clear leaves running.
        if (_param_proc.is_steady_state())
        {
            _proc->restart();
        }
        else
        {
            _proc->clear_buffers();
        }
    }

    if (!_proc->is_feedback())
    {
        // Without feedback the bias does not depend on the output, so the whole block goes in one
        // call and the ramps spread over all of it.
        _proc->process_sub_block(proc._dst_arr, proc._src_arr, nbr_spl, nbr_chn);
    }
    else
    {
        // Sub-blocks no longer than the feedback delay: each takes its bias from finished output.
        for (int pos = 0; pos < nbr_spl; pos += Dist3Proc::_fdbk_dly)
        {
            // The last piece takes the remainder: 40 samples run as 16, 16 and 8. The ramps reach
            // their targets over the first piece, and the later ones run at constant settings.
            const int len = std::min(nbr_spl - pos, int(Dist3Proc::_fdbk_dly));
            float* dst[2] = { nullptr, nullptr };
            const float* src[2] = { nullptr, nullptr };
            for (int c = 0; c < nbr_chn; ++c)
            {
                dst[c] = proc._dst_arr[c] + pos;
                src[c] = proc._src_arr[c] + pos;
            }
            _proc->process_sub_block(dst, src, len, nbr_chn);
        }
    }

    algo::copy_extra_outputs(proc, nbr_chn);
}

} // namespace mfx::pi::dist3
