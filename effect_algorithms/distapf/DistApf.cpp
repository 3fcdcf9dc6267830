/*
 * Runs each channel through a first-order all-pass whose coefficient is recomputed at every sample
 * from the signal. The input is sanitised and optionally upsampled, then a gained and clipped copy
 * drives a slew-limited value that sets the break frequency. The gain acts on this control path
 * only, not on the audio being filtered. do_reset must size the buffers before any block is
 * processed.
 */
#include "distapf/DistApf.h"

#include "common/ExtraOutputs.h"

#include <algorithm>
#include <cmath>

namespace mfx::pi::distapf
{

DistApf::DistApf(piapi::HostInterface& host)
    : FxFrame(host)
    , _chn_arr(2)
{
    init_param(Param_GAIN, 1, 0.01, _param_change_flag_drive);
    init_param(Param_SRL, 2000, 0, _param_change_flag_drive);
    init_param(Param_OVRSPL, 0, 0, _param_change_flag_ovrspl);
    // Both flags report to the common one, so update_param can leave after a single test when
    // nothing changed.
    _param_change_flag_drive.add_observer(_param_change_flag);
    _param_change_flag_ovrspl.add_observer(_param_change_flag);

    const auto design = distcommon::use_ovrspl_design_std();
    for (auto& chn : _chn_arr)
    {
        chn._us.set_coefs(design._coef_42, design._coef_21);
        chn._ds.set_coefs(design._coef_42, design._coef_21);
    }
}

void DistApf::update_param(bool force)
{
    if (!_param_change_flag.get_state() && !force)
    {
        return;
    }
    _param_change_flag.reset();

    if (_param_change_flag_ovrspl.get_state() || force)
    {
        _param_change_flag_ovrspl.reset();
        _ovrspl_flag = (get_end_nat(Param_OVRSPL) >= 0.5);
        _inv_fr = _ovrspl_flag ? _inv_fs * 0.25f : _inv_fs;
        _pi_over_fr = _inv_fr * 3.1415927f;
        // The drive values below depend on _inv_fr, so a change of rate must recompute them too.
        _param_change_flag_drive.set();
    }
    if (_param_change_flag_drive.get_state() || force)
    {
        _param_change_flag_drive.reset();
        _gain = float(get_end_nat(Param_GAIN));
        // With the offset below, this maps a control value p to pi f / fr - pi/4, where f = 11025
        // + 21050 p. As p stays within ±0.5, f runs from 500 to 21550 Hz.
        _freq_slope = _pi_over_fr * 21050;
        _freq_ofs = _pi_over_fr * 11025 - 0.7853982f;
        _slew_step = _inv_fr * float(get_end_nat(Param_SRL));
    }
    // Setting the drive flag above can raise the common flag again, hence this second reset.
    _param_change_flag.reset();
}

int DistApf::do_reset(double sample_freq, int max_buf_len, int& latency)
{
    // The parameter states keep their construction rate: the gain ramp lasts 441 samples at any rate.
    _sample_freq = float(sample_freq);
    _inv_fs = float(1.0 / sample_freq);

    // Sized for 4x even when oversampling is off, as it can be switched on between blocks. The
    // length is rounded up to a multiple of 16: 30 samples need 120 values and get 128.
    const size_t len = size_t((4 * std::max(max_buf_len, 1) + 15) & ~15);
    _buf_coef.assign(len, 0.0f);
    _buf_ovr.assign(len, 0.0f);

    update_param(true);
    clear_buffers();
    _gain_old = _gain;
    _param_proc.req_steady_state();
    _state = State_ACTIVE;
    latency = 0;
    return 0;
}

void DistApf::clear_buffers() noexcept
{
    for (auto& chn : _chn_arr)
    {
        chn._slew_val = 0;
        chn._apf_x1 = 0;
        chn._apf_y1 = 0;
        chn._us.clear_buffers();
        chn._ds.clear_buffers();
    }
}

void DistApf::do_process_block(piapi::ProcInfo& proc)
{
    const int nbr_chn = get_nbr_chn_min(proc);
    const int nbr_spl = proc._nbr_spl;
    handle_events(proc);
    update_param(false);

    if (_param_proc.is_clear_buffers())
    {
        clear_buffers();
    }
    if (_param_proc.is_clear_buffers() || _param_proc.is_steady_state())
    {
        // No ramp here: the new gain applies from the first sample.
        _gain_old = _gain;
    }

    const int len = _ovrspl_flag ? nbr_spl * 4 : nbr_spl;
    const float g_step = (len > 0) ? (_gain - _gain_old) / float(len) : 0.0f;
    float* coef = _buf_coef.data();
    float* sig = _buf_ovr.data();

    for (int c = 0; c < nbr_chn; ++c)
    {
        Channel& chn = _chn_arr[size_t(c)];
        if (_ovrspl_flag)
        {
            // The upsampler reads its whole input before the coefficient buffer is reused.
            distcommon::copy_sanitize(coef, proc._src_arr[c], nbr_spl);
            chn._us.process_block(sig, coef, nbr_spl);
        }
        else
        {
            distcommon::copy_sanitize(sig, proc._src_arr[c], nbr_spl);
        }

        for (int i = 0; i < len; ++i)
        {
            const float g = _gain_old + g_step * float(i);
            coef[i] = std::min(std::max(g * sig[i], -0.5f), 0.5f);
        }

        const float step = _slew_step;
        float p = chn._slew_val;
        float x1 = chn._apf_x1;
        float y1 = chn._apf_y1;
        for (int i = 0; i < len; ++i)
        {
            // The control moves towards its target by at most one step: 2000 Hz at 44100 Hz allows
            // about 0.045 per sample.
            p += std::min(std::max(coef[i] - p, -step), step);
            const float t = _freq_ofs + _freq_slope * p;
            const float t2 = t * t;
            // Polynomial approximation of tan(t), the all-pass coefficient.
            float a = t + t2 * t * (0.3345f + t2 * (0.121f + 0.0884f * t2));
            // Keeps the recursion stable at low rates: at 32 kHz, t can reach 1.33, where the
            // polynomial exceeds 1.
            a = std::min(std::max(a, -0.999f), 0.999f);
            const float x = sig[i];
            const float y = x1 + a * (x - y1);
            x1 = x;
            y1 = y;
            sig[i] = y;
        }
        chn._slew_val = p;
        chn._apf_x1 = x1;
        chn._apf_y1 = y1;

        if (_ovrspl_flag)
        {
            chn._ds.process_block(proc._dst_arr[c], sig, nbr_spl);
        }
        else
        {
            std::copy(sig, sig + nbr_spl, proc._dst_arr[c]);
        }
    }

    // Updated after the channel loop, so that every channel gets the same ramp.
    _gain_old = _gain;
    algo::copy_extra_outputs(proc, nbr_chn);
}

} // namespace mfx::pi::distapf
