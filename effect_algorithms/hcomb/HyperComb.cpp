#include "hcomb/HyperComb.h"

#include "common/ExtraOutputs.h"
#include "common/ParamInit.h"
#include "mfx/dsp/mix/Align.h"

#include <algorithm>
#include <cmath>

namespace mfx::pi::hcomb
{

HyperComb::HyperComb(piapi::HostInterface& host)
    : _host(host)
{
    dsp::mix::Align::setup();
    const ParamDescSet& desc_set = _desc.use_desc_set();
    _state_set.init(piapi::ParamCateg_GLOBAL, desc_set);

    algo::init_params(_state_set, desc_set,
                      {
                          { Param_TUNE, 0, &_flag_pitch },
                          { Param_DURATION, 1, &_flag_pitch },
                          { Param_VOLUME, 1, &_flag_volume },
                          { Param_FILTER_FREQ, 4000, &_flag_filter },
                          { Param_FILTER_RESO, 0, &_flag_filter },
                          { Param_FILTER_DAMP, 0.5, &_flag_filter },
                      });
    _flag_pitch.add_observer(_flag_any);
    _flag_filter.add_observer(_flag_any);
    _flag_volume.add_observer(_flag_any);

    for (int v = 0; v < _nbr_voices; ++v)
    {
        Slot& slot = _slot_arr[size_t(v)];
        const double pol = (v == 0) ? Polarity_POS : Polarity_OFF;
        _state_set.set_val_nat(desc_set, param_voice(v, ParamVoice_POLARITY), pol);
        _state_set.set_val_nat(desc_set, param_voice(v, ParamVoice_NOTE), HyperCombDesc::_def_note_arr[v]);
        _state_set.set_val_nat(desc_set, param_voice(v, ParamVoice_FINETUNE), 0);
        _state_set.set_val_nat(desc_set, param_voice(v, ParamVoice_DUR_MULT), 1);
        _state_set.set_val_nat(desc_set, param_voice(v, ParamVoice_GAIN), 1);
        for (int e : { ParamVoice_POLARITY, ParamVoice_NOTE, ParamVoice_FINETUNE, ParamVoice_DUR_MULT })
        {
            _state_set.use_flag(param_voice(v, e)).add_observer(slot._flag_settings);
        }
        _state_set.use_flag(param_voice(v, ParamVoice_GAIN)).add_observer(slot._flag_gain);
        slot._flag_settings.add_observer(slot._flag_voice);
        slot._flag_gain.add_observer(slot._flag_voice);
        slot._flag_voice.add_observer(_flag_any);
    }
    _slot_arr[0]._active = true;
}

double HyperComb::do_get_param_val(piapi::ParamCateg /*categ*/, int index, int /*note*/) const
{
    return _state_set.get_target(index);
}

int HyperComb::do_reset(double sample_freq, int max_buf_len, int& latency)
{
    latency = 0;
    _sample_freq = float(sample_freq);
    _inv_fs = float(1 / sample_freq);
    const size_t len = size_t(std::max(max_buf_len, 1) + 3) & ~size_t(3);
    for (auto& buf : _buf_chn_arr)
    {
        buf.assign(len, 0.f);
    }
    _state_set.set_sample_freq(sample_freq);
    _state_set.clear_buffers();
    _flag_pitch.set();
    _flag_filter.set();
    _flag_volume.set();
    for (auto& slot : _slot_arr)
    {
        slot._voice.reset(sample_freq, max_buf_len);
        slot._flag_settings.set();
        slot._flag_gain.set();
    }
    update_param(true);
    clear_buffers();
    _param_proc.req_steady_state();
    _state = State_ACTIVE;
    return 0;
}

void HyperComb::clear_buffers() noexcept
{
    for (auto& slot : _slot_arr)
    {
        slot._voice.clear_buffers();
        GainRamp& r = slot._ramp;
        r._beg = r._target;
        r._cur = r._target;
        r._step = 0;
        r._remaining = 0;
    }
}

void HyperComb::update_param(bool force)
{
    if (_flag_any.get_state())
    {
        _flag_any.reset();
    }
    else if (!force)
    {
        return;
    }

    const bool pitch_flag = _flag_pitch.get_state() || force;
    if (pitch_flag)
    {
        _flag_pitch.reset();
        _tune = float(_state_set.get_block_end_nat(Param_TUNE));
        _duration = float(_state_set.get_block_end_nat(Param_DURATION));
    }
    if (_flag_filter.get_state() || force)
    {
        _flag_filter.reset();
        const float freq = float(_state_set.get_block_end_nat(Param_FILTER_FREQ));
        const float reso = float(_state_set.get_block_end_nat(Param_FILTER_RESO));
        const float damp = float(_state_set.get_block_end_nat(Param_FILTER_DAMP));
        const auto coefs = Voice::compute_loop_coefs(freq, reso, damp, _inv_fs);
        for (auto& slot : _slot_arr)
        {
            slot._voice._filter_freq = freq;
            slot._voice._filter_reso = reso;
            slot._voice._filter_damp = damp;
            slot._voice.set_loop_coefs(coefs);
        }
    }
    const bool volume_flag = _flag_volume.get_state() || force;
    if (volume_flag)
    {
        _flag_volume.reset();
        _volume = float(_state_set.get_block_end_nat(Param_VOLUME));
    }

    for (int v = 0; v < _nbr_voices; ++v)
    {
        Slot& slot = _slot_arr[size_t(v)];
        if (!slot._flag_voice.get_state() && !force && !pitch_flag && !volume_flag)
        {
            continue;
        }
        slot._flag_voice.reset();
        const bool settings_flag = slot._flag_settings.get_state() || force;
        if (settings_flag)
        {
            slot._flag_settings.reset();
            auto target = [&](int e) { return _state_set.get_target_nat(param_voice(v, e)); };
            slot._note = float(target(ParamVoice_NOTE));
            slot._finetune = float(target(ParamVoice_FINETUNE));
            const int pol = int(std::floor(target(ParamVoice_POLARITY) + 0.5));
            slot._active = (pol > 0);
            slot._voice._neg_flag = (pol == Polarity_NEG);
            slot._voice._pitch_dirty = true;
            slot._dur_mult = float(target(ParamVoice_DUR_MULT));
        }
        const bool gain_flag = slot._flag_gain.get_state() || force;
        if (gain_flag)
        {
            slot._flag_gain.reset();
            slot._ramp._gain = float(_state_set.get_target_nat(param_voice(v, ParamVoice_GAIN)));
        }
        if (pitch_flag || settings_flag)
        {
            slot._voice._note = slot._note + slot._finetune + _tune;
            slot._voice._duration = _duration * slot._dur_mult;
            slot._voice._pitch_dirty = true;
        }
        if (volume_flag || gain_flag)
        {
            GainRamp& r = slot._ramp;
            r._target = r._gain * _volume;
            r._step = (r._target - r._cur) * (1.f / float(_gain_ramp_len));
            r._remaining = _gain_ramp_len;
        }
    }
}

void HyperComb::do_process_block(piapi::ProcInfo& proc)
{
    const int n = proc._nbr_spl;
    const int nbr_chn = std::clamp(std::min(proc._nbr_chn_in, proc._nbr_chn_out), 0, _max_nbr_chn);

    _param_proc.handle_msg(proc);
    _state_set.process_block(n);
    update_param(false);
    if (_param_proc.is_clear_buffers())
    {
        clear_buffers();
    }
    if (n <= 0)
    {
        return;
    }

    bool first_flag = true;
    for (auto& slot : _slot_arr)
    {
        if (!slot._active)
        {
            continue;
        }
        Voice& voice = slot._voice;
        if (voice._pitch_dirty)
        {
            voice.update_pitch();
        }
        if (voice._filter_dirty)
        {
            voice.update_filter();
        }
        float* const rows[_max_nbr_chn] = { _buf_chn_arr[0].data(), _buf_chn_arr[1].data() };
        voice.process_block(rows, proc._src_arr, nbr_chn, n);
        voice.end_block();

        GainRamp& r = slot._ramp;
        r._beg = r._cur;
        if (r._remaining > 0)
        {
            r._cur += r._step * float(n);
            r._remaining -= n;
            if (r._remaining <= 0)
            {
                r._remaining = 0;
                r._step = 0;
                r._cur = r._target;
            }
        }
        for (int c = 0; c < nbr_chn; ++c)
        {
            const float* row = _buf_chn_arr[size_t(c)].data();
            if (first_flag)
            {
                dsp::mix::Align::copy_1_1_vlrauto(proc._dst_arr[c], row, n, r._beg, r._cur);
            }
            else
            {
                dsp::mix::Align::mix_1_1_vlrauto(proc._dst_arr[c], row, n, r._beg, r._cur);
            }
        }
        first_flag = false;
    }
    if (first_flag)
    {
        for (int c = 0; c < nbr_chn; ++c)
        {
            std::fill(proc._dst_arr[c], proc._dst_arr[c] + n, 0.f);
        }
    }
    algo::copy_extra_outputs(proc, nbr_chn);
}

} // namespace mfx::pi::hcomb
