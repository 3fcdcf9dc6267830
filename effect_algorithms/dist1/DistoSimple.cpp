/*
 * Distorts each channel in two passes per block. The first works at the base rate: high-pass, an
 * offset that follows the signal's own level, then gain. The second upsamples by four, applies
 * shape() to each value and downsamples into the output. Gain and bias are ramped over the block,
 * and their end values are kept as the constants for blocks without a change.
 */
#include "dist1/DistoSimple.h"

#include "common/ExtraOutputs.h"

#include <algorithm>
#include <cmath>

namespace mfx::pi::dist1
{

DistoSimple::DistoSimple(piapi::HostInterface& host)
    : FxFrame(host)
{
    init_param(Param_GAIN, 1, 0.01, _param_change_flag);
    init_param(Param_HPF_FREQ, 30, 0.01, _param_change_flag);
    init_param(Param_BIAS, 0.3, 0.01, _param_change_flag);
}

int DistoSimple::do_reset(double sample_freq, int max_buf_len, int& latency)
{
    _sample_freq = float(sample_freq);
    _inv_fs = float(1.0 / sample_freq);
    reset_param_states(sample_freq);

    // _hpf_freq is 0 until a block has read the parameter. After that, a reset has to redo the
    // coefficients because they depend on the sample rate.
    if (_hpf_freq > 0)
    {
        update_hpf();
    }
    const auto design = distcommon::use_ovrspl_design_std();
    for (auto& chn : _chn_arr)
    {
        distcommon::set_butter_lp(chn._env_lpf, 500, _inv_fs);
        chn._us->set_coefs(design._coef_42, design._coef_21);
        chn._ds->set_coefs(design._coef_42, design._coef_21);
    }
    latency = int(std::floor(double(float(distcommon::compute_ovrspl_delay(design, sample_freq))) + 0.5));

    const int len = distcommon::round_up_4(max_buf_len);
    for (auto& chn : _chn_arr)
    {
        chn._buf_sig.assign(size_t(len), 0.0f);
        chn._buf_env.assign(size_t(len), 0.0f);
    }
    // One buffer serves both channels, since each is upsampled, shaped and downsampled before the
    // next one starts.
    _buf_ovr.assign(size_t(len) * 4, 0.0f);

    clear_buffers();
    _param_proc.req_steady_state();
    _state = State_ACTIVE;
    return 0;
}

void DistoSimple::clear_buffers() noexcept
{
    for (auto& chn : _chn_arr)
    {
        chn._hpf.clear_buffers();
        chn._env_lpf.clear_buffers();
        chn._us->clear_buffers();
        chn._ds->clear_buffers();
    }
}

void DistoSimple::update_hpf() noexcept
{
    const float k = distcommon::prewarp(_hpf_freq, _inv_fs);
    for (auto& chn : _chn_arr)
    {
        chn._hpf.set_hpf(k);
    }
}

void DistoSimple::do_process_block(piapi::ProcInfo& proc)
{
    const int nbr_chn = get_nbr_chn_min(proc);
    const int nbr_spl = proc._nbr_spl;
    handle_events(proc);

    if (_param_proc.is_clear_buffers())
    {
        clear_buffers();
    }

    float g0 = _gain;
    float g1 = _gain;
    float b1 = _bias_term;
    // The bias ramp starts where the last block ended, and without a change b0 equals b1, so the
    // bias stays constant.
    const float b0 = _bias_term;
    const bool change_flag = _param_change_flag.get_state();
    if (change_flag)
    {
        _param_change_flag.reset();
        g0 = float(get_beg_nat(Param_GAIN));
        g1 = float(get_end_nat(Param_GAIN));
        const float freq = float(get_end_nat(Param_HPF_FREQ));
        b1 = 2 * float(get_end_nat(Param_BIAS));
        // The coefficients are shared by both channels and are recomputed only when the cutoff
        // really moved.
        if (freq != _hpf_freq)
        {
            _hpf_freq = freq;
            update_hpf();
        }
    }

    for (int c = 0; c < nbr_chn; ++c)
    {
        Channel& chn = _chn_arr[size_t(c)];
        float* sig = chn._buf_sig.data();
        float* env = chn._buf_env.data();
        distcommon::copy_sanitize(sig, proc._src_arr[c], nbr_spl);
        chn._hpf.process_block(sig, sig, nbr_spl);
        for (int i = 0; i < nbr_spl; ++i)
        {
            // Taken after the high-pass, so a constant input offset does not count as level.
            env[i] = std::fabs(sig[i]);
        }
        chn._env_lpf.process_block(env, env, nbr_spl);
        // The offset is proportional to the smoothed level: a sine of amplitude A averages about
        // 0.64 A once rectified, so a bias of 0.3, doubled to 0.6, shifts it by about 0.38 A.
        // Adding it before the gain keeps that proportion at any gain.
        distcommon::mix_ramp(sig, env, nbr_spl, b0, b1);
        distcommon::scale_ramp(sig, nbr_spl, g0, g1);
    }
    _bias_term = b1;
    _gain = g1;

    float* ovr = _buf_ovr.data();
    for (int c = 0; c < nbr_chn; ++c)
    {
        Channel& chn = _chn_arr[size_t(c)];
        chn._us->process_block(ovr, chn._buf_sig.data(), nbr_spl);
        for (int i = 0; i < nbr_spl * 4; ++i)
        {
            ovr[i] = shape(ovr[i]);
        }
        chn._ds->process_block(proc._dst_arr[c], ovr, nbr_spl);
    }

    algo::copy_extra_outputs(proc, nbr_chn);
}

} // namespace mfx::pi::dist1
