/*
 * Shapes the tone with one biquad per channel, for up to two channels. Tone and middle define an
 * analogue prototype, while the frequency only decides where it is placed, so the two have
 * separate flags and update_filter() combines them into coefficients that the channels share. Each
 * block advances the parameters, redoes the coefficients if a flag is up, and then filters.
 */
#include "dtone1/DistTone.h"

#include "common/AlgoTools.h"
#include "common/ExtraOutputs.h"
#include "mfx/dsp/mix/Align.h"

#include <algorithm>

namespace mfx::pi::dtone1
{

DistTone::DistTone(piapi::HostInterface& host)
    : _host(host)
{
    dsp::mix::Align::setup();
    const ParamDescSet& desc_set = _desc.use_desc_set();
    _state_set.init(piapi::ParamCateg_GLOBAL, desc_set);
    _state_set.set_val_nat(desc_set, Param_TONE, 0.5);
    _state_set.set_val_nat(desc_set, Param_MID, 0);
    _state_set.set_val_nat(desc_set, Param_FREQ, 530);
    for (int index = 0; index < Param_NBR_ELT; ++index)
    {
        _state_set.set_ramp_time(index, 0.01);
    }
    _state_set.use_flag(Param_TONE).add_observer(_flag_tone);
    _state_set.use_flag(Param_MID).add_observer(_flag_tone);
    _state_set.use_flag(Param_FREQ).add_observer(_flag_freq);
}

DistTone::Proto DistTone::compute_proto(float tone, float mid) noexcept
{
    // Bends the tone control but keeps its ends: 0, 0.5 and 1 give 0, 0.62 and 1.
    const float u = tone * (1.48f - 0.48f * tone);
    // Middle settings of -1, 0 and 1 give -0.2, 0.4 and 1, so the factor 2 * w + 1 runs from 0.6
    // to 3.
    const float w = 0.6f * mid + 0.4f;
    const float v = 1 - u;
    Proto p;
    // At DC the gain is n0 / d0, from 1.60 at tone 0 down to 0.40 at tone 1; at the top it is n2 /
    // d2, from 0 up to 1.40.
    p._n = { 40000 * v + 13600, 1026.08f * v + 4598.704f * (2 * w + 1), 1143.0157f * u };
    p._d = { 33600, 12645.546f * (1 - 0.5f * w), 819.2734375f };
    return p;
}

double DistTone::do_get_param_val(piapi::ParamCateg /*categ*/, int index, int /*note*/) const
{
    return _state_set.get_target(index);
}

int DistTone::do_reset(double sample_freq, int /*max_buf_len*/, int& latency)
{
    latency = 0;
    _sample_freq = double(float(sample_freq));
    _state_set.set_sample_freq(sample_freq);
    _state_set.clear_buffers();
    _inv_fs = float(1.0 / _sample_freq);
    // Works from the stored prototype and frequency, so only _inv_fs must be current; pending
    // parameter changes follow in the next block.
    update_filter();
    for (auto& biq : _biq_arr)
    {
        biq.clear_buffers();
    }
    _param_proc.req_steady_state();
    _state = State_ACTIVE;
    return 0;
}

void DistTone::update_filter() noexcept
{
    const float k = algo::prewarp_cot(_freq, _inv_fs);
    const float k2 = k * k;
    const auto& n = _proto._n;
    const auto& d = _proto._d;
    // Bilinear transform with s = k * (1 - z^-1) / (1 + z^-1). The denominator terms are positive
    // for a middle setting within -1 to 1 and a positive k, so the division is defined.
    const float inv_a0 = 1 / (d[0] + d[1] * k + d[2] * k2);
    const float b[3] = { (n[0] + n[1] * k + n[2] * k2) * inv_a0, 2 * (n[0] - n[2] * k2) * inv_a0,
                         (n[0] - n[1] * k + n[2] * k2) * inv_a0 };
    const float a[3] = { 1, 2 * (d[0] - d[2] * k2) * inv_a0, (d[0] - d[1] * k + d[2] * k2) * inv_a0 };
    for (auto& biq : _biq_arr)
    {
        biq.set_z_eq(b, a);
    }
}

void DistTone::do_process_block(piapi::ProcInfo& proc)
{
    const int nbr_spl = proc._nbr_spl;
    const int nbr_chn = std::min({ proc._nbr_chn_in, proc._nbr_chn_out, int(_biq_arr.size()) });
    _param_proc.handle_msg(proc);
    _state_set.process_block(nbr_spl);

    bool changed = false;
    if (_flag_tone.get_state())
    {
        _flag_tone.reset();
        // The value at the end of the block serves for the whole block, so the coefficients stay
        // constant inside it.
        _tone = float(_state_set.get_block_end_nat(Param_TONE));
        _mid = float(_state_set.get_block_end_nat(Param_MID));
        _proto = compute_proto(_tone, _mid);
        changed = true;
    }
    if (_flag_freq.get_state())
    {
        _flag_freq.reset();
        _freq = float(_state_set.get_block_end_nat(Param_FREQ));
        changed = true;
    }
    if (changed)
    {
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

} // namespace mfx::pi::dtone1
