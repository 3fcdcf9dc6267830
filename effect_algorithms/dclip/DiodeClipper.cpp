/*
 * Runs the diode clipper block by block: the input is scaled up by a ramped gain, upsampled by
 * four, preclipped, passed through the circuit, downsampled, scaled back and high-passed.
 * Parameter changes only set targets and mark the channels dirty; the circuit coefficients are
 * worked out again just before the next samples need them. Blocks are cut into pieces of at most
 * _sub_len samples, because the work buffers are that long. A stereo block goes through the paired
 * loops, a mono block through the single-channel stages of channel 0.
 */
#include "dclip/DiodeClipper.h"

#include "common/ExtraOutputs.h"

#include <algorithm>
#include <cmath>

namespace mfx::pi::dclip
{

// Per shape: the diode conducting on positive voltages, then the one on negative voltages.
const std::array<std::array<DiodeClipper::Diode, 2>, 4> DiodeClipper::_diode_param_arr = { {
    { { { 1e-16f, 1.3793103f }, { 1e-16f, 1.3793103f } } },
    { { { 1e-16f, 1.3793103f }, { 1e-7f, 5.517241f } } },
    { { { 8e-6f, 13.793102f }, { 8e-6f, 13.793102f } } },
    { { { 5e-6f, 13.793102f }, { 1e-5f, 27.586205f } } },
} };

distcommon::OvrsplDesign DiodeClipper::use_ovrspl()
{
    // The constructor takes its filter coefficients from here and do_reset() its delay, so the
    // reported latency matches the filters in use.
    return distcommon::use_ovrspl_design(0.255, 0.01);
}

DiodeClipper::DiodeClipper(piapi::HostInterface& host)
    : FxFrame(host)
{
    init_param(Param_GAIN, 1, 0.01, _param_change_flag);
    init_param(Param_CUTOFF, 20480, 0, _param_change_flag);
    init_param(Param_SHAPE, 0, 0, _param_change_flag);
    init_param(Param_PRECLIP, 100, 0, _param_change_flag);

    const auto design = use_ovrspl();
    for (auto& chn : _chn_arr)
    {
        chn._us.set_coefs(design._coef_42, design._coef_21);
        chn._ds.set_coefs(design._coef_42, design._coef_21);
        chn._dc_blocker.set_hpf(distcommon::prewarp(5, 1.0f / 44100));
    }
}

void DiodeClipper::update_param(bool force)
{
    if (!_param_change_flag.get_state() && !force)
    {
        return;
    }
    _param_change_flag.reset();

    const float cutoff = float(get_end_nat(Param_CUTOFF));
    const float gain = float(get_end_nat(Param_GAIN));
    // The clamp keeps the index inside the four rows of _diode_param_arr.
    const int shape = std::clamp(get_target_int(Param_SHAPE), 0, 3);
    const float preclip = float(get_end_nat(Param_PRECLIP));

    _gain_tgt = gain;
    // The ramp starts from the gain reached so far, so a change during an unfinished ramp makes no
    // jump.
    _gain_step = (gain - _gain_cur) * _ramp_len_inv;
    _ramp_rem = _ramp_len;

    for (auto& chn : _chn_arr)
    {
        // design() multiplies _res by _cap again, so the time constant is 1 / (2 * pi * cutoff)
        // whatever _cap is: about 7.8 microseconds at 20480 Hz.
        chn._res = 1.0f / (chn._cap * 6.2831855f * cutoff);
        chn._is_p = _diode_param_arr[size_t(shape)][0]._is;
        chn._n_p = _diode_param_arr[size_t(shape)][0]._n;
        chn._is_n = _diode_param_arr[size_t(shape)][1]._is;
        chn._n_n = _diode_param_arr[size_t(shape)][1]._n;
        chn._dirty_flag = true;
        // The preclip reads its level directly, so unlike the circuit values above it needs no
        // recomputation.
        chn._pre._lvl = preclip;
    }
}

int DiodeClipper::do_reset(double sample_freq, int max_buf_len, int& latency)
{
    (void)max_buf_len;
    _sample_freq = float(sample_freq);
    _inv_fs = float(1.0 / sample_freq);
    reset_param_states(sample_freq);

    for (auto& chn : _chn_arr)
    {
        chn._fs4 = 4 * _sample_freq;
        chn._dirty_flag = true;
        chn._dc_blocker.set_hpf(distcommon::prewarp(5, _inv_fs));
    }

    const double delay = distcommon::compute_ovrspl_delay(use_ovrspl(), sample_freq);
    // The 0.75 is the preclip's delay, three samples at the 4x rate. The sum is rounded to the
    // nearest sample: an oversampling delay of 2.4 gives 3.15, reported as 3.
    latency = int(std::floor(double(float(delay + 0.75)) + 0.5));

    _param_change_flag.set();
    // Has to come before clear_buffers(), which jumps to the gain target set here and drops the
    // ramp it started.
    update_param(true);
    _param_proc.req_steady_state();

    clear_buffers();
    _state = State_ACTIVE;
    return 0;
}

void DiodeClipper::clear_buffers() noexcept
{
    for (auto& chn : _chn_arr)
    {
        chn.clear_signal();
    }
    _gain_beg = _gain_tgt;
    _gain_cur = _gain_tgt;
    _gain_step = 0;
    _ramp_rem = 0;
}

void DiodeClipper::Channel::clear_signal() noexcept
{
    _us.clear_buffers();
    _ds.clear_buffers();
    _run.s = 0;
    // The preclip's pending outputs and past inputs are signal too.
    _pre = Preclip { _pre._lvl };
    _dc_blocker.clear_buffers();
}

void DiodeClipper::Channel::update_circuit() noexcept
{
    _run.design(_res, _cap, _fs4, _vt, _is_p, _n_p, _is_n, _n_n);
    _dirty_flag = false;
}

void DiodeClipper::Channel::process_circuit(float* buf, int nbr_spl) noexcept
{
    if (_dirty_flag)
    {
        update_circuit();
    }
    CircuitRun r = _run;
    for (int i = 0; i < nbr_spl; ++i)
    {
        buf[i] = r.step(buf[i]);
    }
    // s feeds every later sample, so a bad value left in it would outlast the block that caused
    // it.
    _run.s = distcommon::sanitize(r.s);
}

void DiodeClipper::process_pair(float* dst0, float* dst1, int len) noexcept
{
    Channel& c0 = _chn_arr[0];
    Channel& c1 = _chn_arr[1];
    // _clip_pair reads the coefficients in _run as they are, so pending changes have to be applied
    // first.
    for (Channel* chn : { &c0, &c1 })
    {
        if (chn->_dirty_flag)
        {
            chn->update_circuit();
        }
    }
    float* ovr0 = _buf_ovr[0].data();
    float* ovr1 = _buf_ovr[1].data();
    distcommon::upsample_pair(c0._us, c1._us, ovr0, ovr1, _buf_in[0].data(), _buf_in[1].data(), len);
    _clip_pair(c0._pre, c0._run, ovr0, c1._pre, c1._run, ovr1, len * 4);
    distcommon::downsample_pair(c0._ds, c1._ds, dst0, dst1, ovr0, ovr1, len);
    c0._run.s = distcommon::sanitize(c0._run.s);
    c1._run.s = distcommon::sanitize(c1._run.s);
}

void DiodeClipper::do_process_block(piapi::ProcInfo& proc)
{
    const int nbr_chn = get_nbr_chn_min(proc);
    const int nbr_spl = proc._nbr_spl;
    handle_events(proc);
    update_param(false);

    // Comes after update_param() so that a clear lands on the newest gain target.
    if (_param_proc.is_clear_buffers())
    {
        clear_buffers();
    }

    // update_param() sized its ramp by the previous block length. For a change from 1 to 2 with a
    // length of 64 and a block of 256 samples, the step goes from 1/64 to 1/256 and the ramp ends
    // with the block. An empty block is left out, as its length is a divisor.
    if (nbr_spl != _ramp_len && nbr_spl > 0)
    {
        _ramp_len = nbr_spl;
        _ramp_len_inv = 1.0f / float(nbr_spl);
        if (_ramp_rem >= 1 && _gain_step != 0)
        {
            _gain_step = (_gain_tgt - _gain_cur) * _ramp_len_inv;
            _ramp_rem = _ramp_len;
        }
    }

    for (int pos = 0; pos < nbr_spl; pos += _sub_len)
    {
        const int len = std::min(nbr_spl - pos, _sub_len);
        _gain_beg = _gain_cur;
        if (_ramp_rem >= 1)
        {
            // The gain advances once per piece and scale_ramp() interpolates inside it: from 1 to
            // 2 over 256 samples, each piece adds 0.25.
            _gain_cur += _gain_step * float(len);
            _ramp_rem -= len;
            if (_ramp_rem <= 0)
            {
                _ramp_rem = 0;
                _gain_step = 0;
                // Landing on the target itself removes the rounding error gathered by the
                // additions.
                _gain_cur = _gain_tgt;
            }
        }
        const float g_beg = _gain_beg;
        const float g_end = _gain_cur;
        // The output scale undoes the factor of 8, and below unity the gain too. A gain of 0.5
        // scales by 4, then 0.25, for a net 1; a gain of 10 scales by 80, then 0.125, and keeps
        // its net 10. The parameter's minimum of 0.1 keeps the divisor away from zero.
        const float cs = (g_beg < 1) ? 0.125f / g_beg : 0.125f;
        const float ce = (g_end < 1) ? 0.125f / g_end : 0.125f;

        for (int c = 0; c < nbr_chn; ++c)
        {
            distcommon::copy_sanitize(_buf_in[size_t(c)].data(), proc._src_arr[c] + pos, len);
            distcommon::scale_ramp(_buf_in[size_t(c)].data(), len, 8 * g_beg, 8 * g_end);
        }
        if (nbr_chn == 2)
        {
            process_pair(proc._dst_arr[0] + pos, proc._dst_arr[1] + pos, len);
        }
        else if (nbr_chn == 1)
        {
            Channel& chn = _chn_arr[0];
            chn._us.process_block(_buf_ovr[0].data(), _buf_in[0].data(), len);
            chn._pre.process(_buf_ovr[0].data(), len * 4);
            chn.process_circuit(_buf_ovr[0].data(), len * 4);
            chn._ds.process_block(proc._dst_arr[0] + pos, _buf_ovr[0].data(), len);
        }
        for (int c = 0; c < nbr_chn; ++c)
        {
            Channel& chn = _chn_arr[size_t(c)];
            float* dst = proc._dst_arr[c] + pos;
            distcommon::scale_ramp(dst, len, cs, ce);
            // Runs last, so it also removes the offset that unequal diodes add.
            chn._dc_blocker.process_block(dst, dst, len);
        }
    }

    algo::copy_extra_outputs(proc, nbr_chn);
}

} // namespace mfx::pi::dclip
