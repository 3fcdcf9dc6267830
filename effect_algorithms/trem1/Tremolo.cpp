/*
 * Modulates the level of one or two channels with a periodic waveform. Each block takes the
 * waveform at its first and last phase, turns both values into gains with compute_gain and lets
 * the mixer ramp between them. Two flags separate the gain settings from speed and waveform, so
 * each group is read again only after a change.
 */
#include "trem1/Tremolo.h"

#include "mfx/dsp/mix/Align.h"

#include <algorithm>
#include <cmath>

namespace mfx::pi::trem1
{

Tremolo::Tremolo(piapi::HostInterface& host)
    : _host(host)
{
    dsp::mix::Align::setup();
    const ParamDescSet& desc_set = _desc.use_desc_set();
    _state_set.init(piapi::ParamCateg_GLOBAL, desc_set);

    // These are normalised positions: speed 0.45 maps to about 6.4 Hz, and bias 0.5 is the middle
    // of -1 to 1, hence 0.
    _state_set.set_val(Param_SPEED, 0.45);
    _state_set.set_val(Param_AMOUNT, 0.31);
    _state_set.set_val(Param_WAVEFORM, 0);
    _state_set.set_val(Param_SAT, 0.75);
    _state_set.set_val(Param_BIAS, 0.5);
    for (int index : { Param_AMOUNT, Param_SAT, Param_BIAS })
    {
        _state_set.set_ramp_time(index, 0.01);
        _state_set.use_flag(index).add_observer(_flag_gain);
    }
    for (int index : { Param_SPEED, Param_WAVEFORM })
    {
        _state_set.use_flag(index).add_observer(_flag_timing);
    }
}

float Tremolo::compute_waveform(int wf, float p) noexcept
{
    switch (wf)
    {
        case Waveform_SINE:
        {
            // A parabola through 0, 1 and 0 at phases 0, 0.25 and 0.5, then a correction towards a
            // true sine. Phase 0.125 gives 0.75 first and 0.708 after it, against 0.7071.
            const float s = 8 * p - 16 * p * std::abs(p);
            return s + (s * std::abs(s) - s) * 0.224008f;
        }
        case Waveform_SQUARE:
            return (p >= 0) ? 1.f : -1.f;
        case Waveform_TRIANGLE:
            return 1 - 4 * std::abs(0.5f - std::abs(p + 0.25f));
        case Waveform_SAW_UP:
            return 2 * p;
        case Waveform_SAW_DOWN:
            return -2 * p;
        default:
            return 0;
    }
}

// Follows m for small values and bends to a ceiling of 1 / sat. With a = 0 and s = 0.75, m = 1
// gives t = 0.375 and a gain of 0.8125.
float Tremolo::compute_gain(float w, float a, float b, float s) noexcept
{
    // The floor stops a deep modulation from inverting the signal.
    const float m = std::max(a * (b + w) + 1, 0.f);
    const float sat = std::max(s, 0.0001f);
    // Without this limit the parabola would fall again beyond its peak at t = 1.
    const float t = std::min(m * sat * 0.5f, 1.f);
    const float u = 1 - t;
    return (1 - u * u) / sat;
}

double Tremolo::do_get_param_val(piapi::ParamCateg /*categ*/, int index, int /*note*/) const
{
    return _state_set.get_target(index);
}

int Tremolo::do_reset(double sample_freq, int /*max_buf_len*/, int& latency)
{
    latency = 0;
    _sample_freq = double(float(sample_freq));
    _state_set.set_sample_freq(sample_freq);
    _state_set.clear_buffers();
    // The phase step depends on the sample rate, so the next block has to work it out again.
    _flag_timing.set();
    _phase = 0;
    _param_proc.req_steady_state();
    _state = State_ACTIVE;
    return 0;
}

void Tremolo::do_process_block(piapi::ProcInfo& proc)
{
    const int nbr_spl = proc._nbr_spl;
    _param_proc.handle_msg(proc);
    _state_set.process_block(nbr_spl);

    // Last block's end settings start this block's ramp, which joins the gains when the waveform
    // and phase carry on.
    const float amount_beg = _amount;
    const float bias_beg = _bias;
    const float sat_beg = _sat;
    if (_flag_gain.get_state())
    {
        _flag_gain.reset();
        _amount = float(_state_set.get_block_end_nat(Param_AMOUNT));
        _bias = float(_state_set.get_block_end_nat(Param_BIAS));
        _sat = float(_state_set.get_block_end_nat(Param_SAT));
    }
    if (_flag_timing.get_state())
    {
        _flag_timing.reset();
        _waveform = int(std::floor(_state_set.get_target_nat(Param_WAVEFORM) + 0.5));
        _step = _state_set.get_target_nat(Param_SPEED) / _sample_freq;
    }
    if (_param_proc.is_clear_buffers())
    {
        _phase = 0;
    }

    const float w_beg = compute_waveform(_waveform, float(_phase));
    _phase += _step * nbr_spl;
    if (_phase >= 0.5)
    {
        // Rounding removes several whole cycles at once if a long block spans them: 0.7 becomes
        // -0.3, and 0.5 becomes -0.5.
        _phase -= std::round(_phase);
    }
    const float w_end = compute_waveform(_waveform, float(_phase));

    const float gain_beg = compute_gain(w_beg, amount_beg, bias_beg, sat_beg);
    const float gain_end = compute_gain(w_end, _amount, _bias, _sat);

    if (proc._nbr_chn_out >= 2)
    {
        // With one input the index is 0, so both outputs take the same source.
        dsp::mix::Align::copy_2_2_vlrauto(proc._dst_arr[0], proc._dst_arr[1], proc._src_arr[0],
                                          proc._src_arr[proc._nbr_chn_in - 1], nbr_spl, gain_beg, gain_end);
    }
    else
    {
        dsp::mix::Align::copy_1_1_vlrauto(proc._dst_arr[0], proc._src_arr[0], nbr_spl, gain_beg, gain_end);
    }
}

} // namespace mfx::pi::trem1
