/*
 * Runs the two-band distortion block by block: the input is copied and split at the crossover,
 * then the high band gets a transient gain and two stages in series before the low band is mixed
 * back. do_reset sizes the buffers and computes the filters, so it has to run before the first
 * block. Each block takes in parameter changes through the notification flags, then walks the
 * chain in a fixed order, because several steps work in place or reuse a buffer. Mixes and density
 * gain are kept as an old and a current value, so that a change is ramped over one block.
 */
#include "dist2/Disto2x.h"

#include "common/ExtraOutputs.h"
#include "fnd/Approx.h"

#include <algorithm>
#include <cmath>

namespace mfx::pi::dist2
{

// BandSplitter ///////////////////////////////////////////////////////////////

void Disto2x::BandSplitter::set_sample_freq(float sample_freq) noexcept
{
    _sample_freq = sample_freq;
    _inv_fs = float(1.0 / double(sample_freq));
    // The coefficients are rebuilt at the next process_block, so several setter calls in a row
    // cost one recalculation.
    _stale_flag = true;
}

void Disto2x::BandSplitter::clear_buffers() noexcept
{
    _sec_a.clear();
    _sec_b2.clear();
    _b1_x1 = 0;
    _b1_y1 = 0;
}

// At k = 1, _b1_a = 0 turns the first-order part into a one-sample delay. The damping of 1.5 in A
// then gives _c0 = 0.5 / 3.5 = 0.143 and _c1 = 0, while the 0.5 in B gives _c0 = 1.5 / 2.5 = 0.6.
void Disto2x::BandSplitter::update_coefs() noexcept
{
    const float kf = distcommon::prewarp(_freq, _inv_fs);
    _b1_a = (1 - kf) / (1 + kf);
    const double k = kf;
    const double k2 = k * k;
    auto set2 = [k, k2](Apf2& sec, double d)
    {
        const double den = k2 + d * k + 1;
        sec._c0 = (k2 - d * k + 1) / den;
        sec._c1 = 2 * (1 - k2) / den;
    };
    set2(_sec_a, _damp_b + _damp_c);
    set2(_sec_b2, _damp_b);
    _stale_flag = false;
}

void Disto2x::BandSplitter::process_block(float* low, float* high, const float* src, int nbr_spl) noexcept
{
    if (_stale_flag)
    {
        update_coefs();
    }
    for (int i = 0; i < nbr_spl; ++i)
    {
        // Halving the input makes the bands add up to full level: low + high = 2a, which is the
        // input passed through A alone. On a constant input both paths settle at u, so low gives
        // the input and high gives 0. At Nyquist the first-order part flips the sign of b and the
        // roles swap.
        const float u = 0.5f * src[i];
        const float a = _sec_a.process_sample(u);
        const float b1 = _b1_x1 + _b1_a * (u - _b1_y1);
        _b1_x1 = u;
        _b1_y1 = b1;
        const float b = _sec_b2.process_sample(b1);
        low[i] = a + b;
        high[i] = a - b;
    }
}

// Disto2x ////////////////////////////////////////////////////////////////////

Disto2x::Disto2x(piapi::HostInterface& host)
    : FxFrame(host)
{
    // The second argument is the default value. Parameters with 0.01 as the third are read with
    // get_end_nat in update_param, those with 0 with get_target_nat or get_target_int.
    init_param(Param_XOVER, 30, 0, _param_change_flag_glob);
    init_param(Param_LPF_IN, 20480, 0, _param_change_flag_glob);
    init_param(Param_GAIN_ATK, 1, 0.01, _param_change_flag_glob);
    init_param(Param_GAIN_SUS, 1, 0.01, _param_change_flag_glob);
    for (int s = 0; s < 2; ++s)
    {
        // Stage 1 takes indices 4 to 8 and stage 2 takes 9 to 13, matching the bases registered in
        // Disto2xDesc.
        const int base = Param_STAGE_BASE + s * Param_S_NBR_ELT;
        auto& flag = (s == 0) ? _param_change_flag_s1 : _param_change_flag_s2;
        init_param(base + Param_S_HPF, 30, 0, flag);
        init_param(base + Param_S_BIAS, 0, 0.01, flag);
        init_param(base + Param_S_TYPE, 0, 0, flag);
        init_param(base + Param_S_GAIN, 1, 0.01, flag);
        init_param(base + Param_S_LPF, 20480, 0, flag);
    }
    init_param(Param_MIX_S12, 1, 0.01, _param_change_flag_glob);
    init_param(Param_MIX_LB, 0, 0.01, _param_change_flag_glob);
    init_param(Param_DENSITY, 1, 0.01, _param_change_flag_glob);
    init_param(Param_THRESHOLD, 0, 0.01, _param_change_flag_glob);

    // Raising a group flag also raises _param_change_flag, so update_param needs a single test to
    // see that nothing changed.
    _param_change_flag_s1.add_observer(_param_change_flag);
    _param_change_flag_s2.add_observer(_param_change_flag);
    _param_change_flag_glob.add_observer(_param_change_flag);
}

// Tests the common flag first, then updates only the groups whose own flag is up. With force the
// flags are ignored but still reset, so the next block does not repeat the work.
void Disto2x::update_param(bool force)
{
    if (!_param_change_flag.get_state() && !force)
    {
        return;
    }
    _param_change_flag.reset();
    Proc& proc = *_proc;

    if (_param_change_flag_glob.get_state() || force)
    {
        _param_change_flag_glob.reset();
        const float xover = float(get_target_nat(Param_XOVER));
        for (auto& spl : proc._splitter_arr)
        {
            spl.set_freq(xover);
        }
        _lpf_in_freq = float(get_target_nat(Param_LPF_IN));
        for (auto& chn : proc._chn_arr)
        {
            distcommon::set_butter_lp(chn._lpf_in, _lpf_in_freq, _inv_fs);
        }
        auto set_mod = [](float g, float& gain, float& ex, float& cap)
        {
            gain = g;
            // The gain becomes an exponent that later multiplies the detector value, and the 1e-8
            // keeps the logarithm finite for a gain of 0. The cap is at least 3: a gain of 2 gives
            // an exponent of about 1 and a cap of 3, a gain of 16 gives about 4 for both.
            ex = fnd::Approx::log2((g > 0) ? g : 1e-8f);
            cap = std::max(ex, 3.0f);
        };
        set_mod(float(get_end_nat(Param_GAIN_ATK)), _gain_atk, _exp_atk, _cap_atk);
        set_mod(float(get_end_nat(Param_GAIN_SUS)), _gain_sus, _exp_sus, _cap_sus);
        _mix_s12 = float(get_end_nat(Param_MIX_S12));
        _mix_lb = float(get_end_nat(Param_MIX_LB));
        _density = float(get_end_nat(Param_DENSITY));
        _threshold = float(get_end_nat(Param_THRESHOLD));
    }
    for (int s = 0; s < 2; ++s)
    {
        auto& flag = (s == 0) ? _param_change_flag_s1 : _param_change_flag_s2;
        if (!flag.get_state() && !force)
        {
            continue;
        }
        flag.reset();
        const int base = Param_STAGE_BASE + s * Param_S_NBR_ELT;
        DistoStage& stage = proc._stage_arr[size_t(s)];
        stage.set_hpf_freq(float(get_target_nat(base + Param_S_HPF)));
        stage.set_bias(float(get_end_nat(base + Param_S_BIAS)));
        stage.set_type(get_target_int(base + Param_S_TYPE));
        stage.set_gain(float(get_end_nat(base + Param_S_GAIN)));
        stage.set_lpf_freq(float(get_target_nat(base + Param_S_LPF)));
    }
}

int Disto2x::do_reset(double sample_freq, int max_buf_len, int& latency)
{
    reset_param_states(sample_freq);
    _sample_freq = float(sample_freq);
    _inv_fs = float(1.0 / sample_freq);
    Proc& proc = *_proc;

    const size_t len = size_t(distcommon::round_up_4(max_buf_len));
    for (BufAlign* buf : { &_buf_atk, &_buf_sus, &_buf_lvl_in, &_buf_lvl_out })
    {
        buf->assign(len, 0.0f);
    }
    // This high-pass stays at 30 Hz whatever the parameters, so it is set here and not in
    // update_param. It removes the offset that the bias of the stages leaves in the signal.
    const float k30 = distcommon::prewarp(30, _inv_fs);
    for (auto& chn : proc._chn_arr)
    {
        for (BufAlign* buf : { &chn._buf_low, &chn._buf_high, &chn._buf_s1, &chn._buf_s2 })
        {
            buf->assign(len, 0.0f);
        }
        chn._hpf_out.set_hpf(k30);
    }
    proc._analyser.reset(sample_freq, max_buf_len);
    for (auto& spl : proc._splitter_arr)
    {
        spl.set_sample_freq(_sample_freq);
    }
    double lat_sum = 0;
    for (auto& stage : proc._stage_arr)
    {
        double lat = 0;
        // Each stage must be reset before the forced update below, because its frequency setters
        // use an _inv_fs that is 0 until then. The stages run in series, so their delays add up.
        stage.reset(sample_freq, max_buf_len, lat);
        stage.set_env_lpf_freq(500);
        lat_sum += lat;
    }
    _env_in.update(_sample_freq);
    _env_out.update(_sample_freq);

    _mix_s12 = 1;
    _mix_lb = 1;
    _dens_gain = 1;
    // Updating before clearing matters: clear_buffers copies the current mixes to the old ones,
    // and in the reverse order the first block would ramp from outdated values.
    update_param(true);
    clear_buffers();

    _param_proc.req_steady_state();
    _state = State_ACTIVE;
    // Rounded once, after the sum: two delays of 7.3 samples give 15, where rounding each one
    // first would give 14.
    latency = int(lat_sum + 0.5);
    return 0;
}

void Disto2x::clear_buffers() noexcept
{
    Proc& proc = *_proc;
    for (auto& chn : proc._chn_arr)
    {
        chn._lpf_in.clear_buffers();
        chn._hpf_out.clear_buffers();
    }
    proc._analyser.clear_buffers();
    for (auto& spl : proc._splitter_arr)
    {
        spl.clear_buffers();
    }
    for (auto& stage : proc._stage_arr)
    {
        stage.clear_buffers();
    }
    _env_in._state = 0;
    _env_out._state = 0;
    // With old and current values equal, the next block starts without a ramp unless a parameter
    // changes.
    _mix_s12_old = _mix_s12;
    _mix_lb_old = _mix_lb;
    _dens_gain_old = _dens_gain;
}

// Averages the squares over the channels: 0.6 and 0.8 in stereo give (0.36 + 0.64) * 0.5 = 0.5.
// The 1e-30 keeps silence strictly positive and out of the denormal range.
void Disto2x::compute_ms(float* ms, const std::array<const float*, 2>& chn, int nbr_chn, int nbr_spl) noexcept
{
    const float g = (nbr_chn == 2) ? 0.5f : 1.0f;
    for (int i = 0; i < nbr_spl; ++i)
    {
        float sum = 0;
        for (int c = 0; c < nbr_chn; ++c)
        {
            sum += chn[size_t(c)][i] * chn[size_t(c)][i];
        }
        ms[i] = (1e-30f + sum) * g;
    }
}

void Disto2x::do_process_block(piapi::ProcInfo& proc_info)
{
    const int nbr_chn = get_nbr_chn_min(proc_info);
    const int nbr_spl = proc_info._nbr_spl;
    // Events go before update_param, so that a change delivered with this block is seen in it.
    // Both run even if the block turns out to be empty.
    handle_events(proc_info);
    update_param(false);
    if (_param_proc.is_clear_buffers())
    {
        clear_buffers();
    }
    // In steady state the mixes jump to their values. The density gain gets the same treatment
    // further down, once it has been computed.
    if (_param_proc.is_steady_state())
    {
        _mix_s12_old = _mix_s12;
        _mix_lb_old = _mix_lb;
    }
    if (nbr_chn < 1 || nbr_spl < 1)
    {
        return;
    }
    Proc& proc = *_proc;

    // Guarded inputs, kept in the stage 2 buffers until the stages run.
    std::array<const float*, 2> src_arr {};
    for (int c = 0; c < nbr_chn; ++c)
    {
        float* buf = proc._chn_arr[size_t(c)]._buf_s2.data();
        distcommon::copy_sanitize(buf, proc_info._src_arr[c], nbr_spl);
        src_arr[size_t(c)] = buf;
    }

    // Detection uses the full-band input, before the split, and yields one pair of curves for both
    // channels, so left and right receive the same gain.
    proc._analyser.process_block(_buf_atk.data(), _buf_sus.data(), src_arr.data(), nbr_chn, nbr_spl);

    // Holds pointers, not copies. The high buffers are processed in place, so compute_ms reads the
    // clean high band the first time and the mixed output of the stages the second time.
    std::array<const float*, 2> high_arr {};
    for (int c = 0; c < nbr_chn; ++c)
    {
        auto& chn = proc._chn_arr[size_t(c)];
        proc._splitter_arr[size_t(c)].process_block(chn._buf_low.data(), chn._buf_high.data(), src_arr[size_t(c)],
                                                    nbr_spl);
        high_arr[size_t(c)] = chn._buf_high.data();
    }

    const bool dens_flag = (_density < 1);
    if (dens_flag)
    {
        // The reference level has to be measured here, before the low-pass and the transient gain
        // overwrite the high band.
        compute_ms(_buf_lvl_in.data(), high_arr, nbr_chn, nbr_spl);
        _env_in.process(_buf_lvl_in.data(), nbr_spl);
    }

    const float* atk = _buf_atk.data();
    const float* sus = _buf_sus.data();
    for (int c = 0; c < nbr_chn; ++c)
    {
        auto& chn = proc._chn_arr[size_t(c)];
        float* high = chn._buf_high.data();
        chn._lpf_in.process_block(high, high, nbr_spl);
        if (_exp_atk != 0 || _exp_sus != 0)
        {
            for (int i = 0; i < nbr_spl; ++i)
            {
                // The detector values are log2 ratios, so the gain follows a power law. With an
                // attack gain of 2, atk = 2 gives a factor of about 4, and from the cap of 3
                // upwards it stays at about 8. A gain below 1 makes the exponent negative and
                // attenuates.
                const float e = _exp_atk * std::min(atk[i], _cap_atk) + _exp_sus * std::min(sus[i], _cap_sus);
                high[i] *= fnd::Approx::exp2(e);
            }
        }
    }

    std::array<float*, 2> s1_arr {};
    std::array<float*, 2> s2_arr {};
    std::array<const float*, 2> s1_src_arr {};
    for (int c = 0; c < nbr_chn; ++c)
    {
        s1_arr[size_t(c)] = proc._chn_arr[size_t(c)]._buf_s1.data();
        s2_arr[size_t(c)] = proc._chn_arr[size_t(c)]._buf_s2.data();
        s1_src_arr[size_t(c)] = s1_arr[size_t(c)];
    }
    // Stage 2 reads the output of stage 1 and overwrites the input copy in _buf_s2, which is no
    // longer needed after the split. The sample count comes before the channel count here, the
    // reverse of the analyser call, and both are ints.
    proc._stage_arr[0].process_block(s1_arr.data(), high_arr.data(), nbr_spl, nbr_chn);
    proc._stage_arr[1].process_block(s2_arr.data(), s1_src_arr.data(), nbr_spl, nbr_chn);

    for (int c = 0; c < nbr_chn; ++c)
    {
        auto& chn = proc._chn_arr[size_t(c)];
        float* high = chn._buf_high.data();
        distcommon::xfade_ramp(high, chn._buf_s1.data(), chn._buf_s2.data(), nbr_spl, _mix_s12_old, _mix_s12);
        chn._hpf_out.process_block(high, high, nbr_spl);
    }

    if (dens_flag)
    {
        compute_ms(_buf_lvl_out.data(), high_arr, nbr_chn, nbr_spl);
        _env_out.process(_buf_lvl_out.data(), nbr_spl);
        const float rin = std::sqrt(std::max(_env_in._state, 0.0f));
        const float rout = std::sqrt(std::max(_env_out._state, 0.0f));
        float dg = 1;
        if (rout > 0)
        {
            // With rin = 0.1, rout = 0.4, no threshold and density 0.5, r = 0.25 and the gain is
            // 0.5; density 0 would give 0.25 and bring the output back to 0.1. A threshold of 0.2
            // raises r to 0.5. The gain never exceeds 1, and 2 / rout keeps the resulting level at
            // 2 or below.
            const float r = std::min(std::max(rin, _threshold) / rout, 1.0f);
            dg = std::min(std::pow(r, 1 - _density), 2 / rout);
        }
        _dens_gain = dg;
    }
    else
    {
        _dens_gain = 1;
    }
    if (_param_proc.is_steady_state())
    {
        _dens_gain_old = _dens_gain;
    }

    for (int c = 0; c < nbr_chn; ++c)
    {
        auto& chn = proc._chn_arr[size_t(c)];
        float* high = chn._buf_high.data();
        // The old value is tested too, because a gain that has just returned to 1 still has to
        // ramp there.
        if (_dens_gain != 1 || _dens_gain_old != 1)
        {
            distcommon::scale_ramp(high, nbr_spl, _dens_gain_old, _dens_gain);
        }
        // The low band joins after the density gain, which therefore acts on the high band alone.
        distcommon::xfade_ramp(proc_info._dst_arr[c], high, chn._buf_low.data(), nbr_spl, _mix_lb_old, _mix_lb);
    }

    algo::copy_extra_outputs(proc_info, nbr_chn);
    _mix_s12_old = _mix_s12;
    _mix_lb_old = _mix_lb;
    _dens_gain_old = _dens_gain;
}

} // namespace mfx::pi::dist2
