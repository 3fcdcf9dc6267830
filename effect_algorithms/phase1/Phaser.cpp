/*
 * Runs a stereo phaser on two voices and mixes their output with the dry signal. Each host block
 * is cut into sub-blocks; for each one the parameter state advances, update_param hands changed
 * groups to both voices, the dry signal is copied out and the wet rows are added on top. Change
 * flags connect the parameters to update_param, and the mix ramps from its old to its new value
 * over a sub-block. do_reset must run before processing, because it sizes the rows and gives the
 * voices their work memory.
 */
#include "phase1/Phaser.h"

#include "common/ExtraOutputs.h"
#include "common/ParamInit.h"
#include "mfx/dsp/mix/Align.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace mfx::pi::phase1
{

namespace
{


} // namespace

Phaser::Phaser(piapi::HostInterface& host)
    : _host(host)
{
    dsp::mix::Align::setup();
    const ParamDescSet& desc_set = _desc.use_desc_set();
    _state_set.init(piapi::ParamCateg_GLOBAL, desc_set);

    // Ties each parameter to the flag of the group it is sent with, so a change to one resends the
    // whole group to the voices.
    algo::init_params(_state_set, desc_set,
                      {
                          { Param_SPEED, 2, &_flag_lfo },
                          { Param_DEPTH, 0, &_flag_lfo },
                          { Param_FDBK_LEVEL, 0, &_flag_fdbk },
                          { Param_FDBK_COLOR, 0, &_flag_fdbk },
                          { Param_MIX, 0.5, &_flag_mix },
                          { Param_PHASE_OFS, 0, &_flag_lfo },
                          { Param_PHASE_SET, 0, &_flag_phase_set },
                          { Param_HOLD, 0, &_flag_lfo },
                          { Param_BPF_FREQ, 640, &_flag_bpf },
                          { Param_BPF_Q, 0.1, &_flag_bpf },
                          { Param_DIRECTION, 0, &_flag_lfo },
                          { Param_MONO_MIX, 0, &_flag_mix },
                          { Param_STEREO_MIX, 0, &_flag_mix },
                          { Param_AP_DELAY, 0, &_flag_chain },
                          { Param_AP_COEF, -0.5, &_flag_chain },
                      });
    for (auto* f : { &_flag_lfo, &_flag_fdbk, &_flag_bpf, &_flag_mix, &_flag_phase_set, &_flag_chain })
    {
        // Any group flag also raises _flag_any, which lets update_param leave after a single test
        // when nothing changed.
        f->add_observer(_flag_any);
    }
}

double Phaser::do_get_param_val(piapi::ParamCateg /*categ*/, int index, int /*note*/) const
{
    // Reports the target, not the smoothed value the audio is currently using.
    return _state_set.get_target(index);
}

int Phaser::do_reset(double sample_freq, int max_buf_len, int& latency)
{
    latency = 0;
    _sample_freq = float(sample_freq);
    _state_set.set_sample_freq(sample_freq);
    _state_set.clear_buffers();
    // Forces every group to be sent again, as the voices derive steps and filter coefficients from
    // the new rate.
    for (auto* f : { &_flag_lfo, &_flag_fdbk, &_flag_bpf, &_flag_mix, &_flag_phase_set, &_flag_chain })
    {
        f->set();
    }
    // Rounds up to a multiple of four because the voices write their rows in fours: 30 becomes 32,
    // 64 stays 64, and 0 becomes 4.
    _stride = (std::max(max_buf_len, 1) + 3) & ~3;
    _buf_mix.assign(size_t(_stride) * 4, 0.f);
    _buf_voice.assign(size_t(_stride) * 4, 0.f);
    for (auto& voice : _voice_arr)
    {
        // Both voices get the same work rows. This holds only because they run one after the other
        // and refill what they read in each block.
        voice.reset(_sample_freq, max_buf_len, _buf_voice.data(), _stride);
    }
    _mix_old = _mix;
    _param_proc.req_steady_state();
    _state = State_ACTIVE;
    return 0;
}

// Continuous settings are read as their value at the end of the sub-block, so the voices glide to
// it; switches and selectors use the target and change at once. It must run after
// _state_set.process_block, which moves those values on.
void Phaser::update_param()
{
    if (!_flag_any.get_state())
    {
        return;
    }
    _flag_any.reset();
    auto end = [&](int index) { return float(_state_set.get_block_end_nat(index)); };
    auto target = [&](int index) { return _state_set.get_target_nat(index); };
    if (_flag_lfo.get_state())
    {
        _flag_lfo.reset();
        const float speed = end(Param_SPEED);
        const bool dir_up = (target(Param_DIRECTION) >= 0.5);
        // Rounds to the nearest network, 1.6 giving 2; set_lfo clamps the index to the table.
        const int net = int(std::floor(target(Param_DEPTH) + 0.5));
        const float ofs = (2 * std::numbers::pi_v<float>)*end(Param_PHASE_OFS);
        const bool hold = (target(Param_HOLD) >= 0.5);
        for (auto& voice : _voice_arr)
        {
            voice.set_lfo(speed, dir_up, hold, net, ofs);
        }
    }
    if (_flag_fdbk.get_state())
    {
        _flag_fdbk.reset();
        const float lvl = end(Param_FDBK_LEVEL);
        const float col = end(Param_FDBK_COLOR);
        // Computed once here for both voices, which use the pair while the colour is steady.
        const float c = std::cos((2 * std::numbers::pi_v<float>)*col);
        const float s = std::sin((2 * std::numbers::pi_v<float>)*col);
        for (auto& voice : _voice_arr)
        {
            voice.set_fdbk(lvl, col, c, s);
        }
    }
    if (_flag_bpf.get_state())
    {
        _flag_bpf.reset();
        for (auto& voice : _voice_arr)
        {
            voice.set_bpf(end(Param_BPF_FREQ), end(Param_BPF_Q));
        }
    }
    if (_flag_mix.get_state())
    {
        _flag_mix.reset();
        // _mix_old is left alone, so the next sub-block ramps from it to this value.
        _mix = end(Param_MIX);
        _mono_mixed = (target(Param_MONO_MIX) >= 0.5);
        _stereo_mode = std::clamp(int(std::floor(target(Param_STEREO_MIX) + 0.5)), 0, 2);
    }
    if (_flag_phase_set.get_state())
    {
        // Kept apart from the LFO group, since set_lfo would also make a held voice capture its
        // phase anew.
        _flag_phase_set.reset();
        for (auto& voice : _voice_arr)
        {
            voice.set_phase_set((2 * std::numbers::pi_v<float>)*end(Param_PHASE_SET));
        }
    }
    if (_flag_chain.get_state())
    {
        _flag_chain.reset();
        for (auto& voice : _voice_arr)
        {
            voice.set_chain(end(Param_AP_DELAY), end(Param_AP_COEF));
        }
    }
}

// The dry copy writes the outputs before the voices read the inputs, so the output buffers must be
// separate from the input buffers.
void Phaser::do_process_block(piapi::ProcInfo& proc)
{
    using Align = dsp::mix::Align;
    const int nbr_in = std::clamp(proc._nbr_chn_in, 0, 2);
    const int nbr_out = std::clamp(proc._nbr_chn_out, 0, 2);
    const int nbr_spl = proc._nbr_spl;

    _param_proc.handle_msg(proc);
    if (nbr_in <= 0)
    {
        return;
    }
    float* row_mono = _buf_mix.data();
    float* row_a = row_mono + _stride;
    float* row_b = row_mono + 2 * _stride;
    float* row_x = row_mono + 3 * _stride;

    for (int pos = 0; pos < nbr_spl;)
    {
        const int m = std::min(nbr_spl - pos, _max_sub_block);
        _state_set.process_block(m);
        update_param();
        // Checked only on the first sub-block, as the request concerns the start of the host
        // block, and after update_param, so that _mix already holds the new value.
        if (pos == 0 && (_param_proc.is_clear_buffers() || _param_proc.is_steady_state()))
        {
            // A steady state or a cleared effect takes the new mix at once.
            if (_param_proc.is_clear_buffers())
            {
                // A clear that also asks for a steady state starts everything again (a transport
                // start): the oscillators too, which a plain clear leaves running.
                const bool restart = _param_proc.is_steady_state();
                for (auto& voice : _voice_arr)
                {
                    if (restart)
                    {
                        voice.restart();
                    }
                    else
                    {
                        voice.clear_buffers();
                    }
                }
            }
            _mix_old = _mix;
        }

        const float* src_0 = proc._src_arr[0] + pos;
        // With a mono input this is the same channel as src_0.
        const float* src_1 = proc._src_arr[nbr_in - 1] + pos;
        const bool spat_mix = (_stereo_mode == StereoMix_SPAT_MIX);
        const float* in_0 = src_0;
        // The spatial mix feeds the average of both inputs to voice 0 alone.
        if (nbr_in >= 2 && spat_mix)
        {
            Align::copy_2_1(row_mono, src_0, src_1, m);
            Align::scale_1_v(row_mono, m, 0.5f);
            in_0 = row_mono;
        }

        for (int o = 0; o < nbr_out; ++o)
        {
            // A mono input with two outputs sends channel 0 to both; otherwise each output takes
            // its own channel.
            const int i = (nbr_out <= nbr_in) ? o : 0;
            Align::copy_1_1_vlrauto(proc._dst_arr[o] + pos, proc._src_arr[i] + pos, m, 1 - _mix_old, 1 - _mix);
        }

        const float g_beg = _mix_old;
        const float g_end = _mix;
        // The wet gain ramps as the complement of the dry gain, so for a scale of 1 the two add up
        // to 1 on the way from the old mix to the new.
        auto add = [&](int o, const float* row, float scale)
        { Align::mix_1_1_vlrauto(proc._dst_arr[o] + pos, row, m, g_beg * scale, g_end * scale); };
        float* const rows[2] = { row_a, row_b };

        _voice_arr[0].process_block(rows, in_0, m);
        if (nbr_out >= 2)
        {
            if (nbr_in >= 2 && !spat_mix)
            {
                if (_stereo_mode == StereoMix_SPAT_SEP)
                {
                    add(0, row_a, 1);
                }
                else if (_mono_mixed)
                {
                    add(0, row_a, 1);
                    add(0, row_b, 1);
                }
                else
                {
                    // Doubled to stand in for the pair of rows that the mono-mixed case adds up.
                    add(0, row_a, 2);
                }
                // Voice 0 has already been added to output 0, so its rows can be reused. In the
                // separate mode the first output of voice 1 goes to row_x, which is not mixed
                // anywhere.
                float* const rows_1[2] = { (_stereo_mode == StereoMix_SPAT_SEP) ? row_x : row_a, row_b };
                _voice_arr[1].process_block(rows_1, src_1, m);
                if (_stereo_mode == StereoMix_SPAT_SEP)
                {
                    add(1, row_b, 1);
                }
                else if (_mono_mixed)
                {
                    add(1, row_a, 1);
                    add(1, row_b, 1);
                }
                else
                {
                    add(1, row_a, 2);
                }
            }
            else
            {
                add(0, row_a, 1);
                // In this mode both outputs carry the same shifted signal; in the other cases here
                // they get the two opposite shifts of voice 0.
                const bool second_a = (nbr_in < 2 && _stereo_mode == StereoMix_BI_MONO && !_mono_mixed);
                add(1, second_a ? row_a : row_b, 1);
            }
        }
        else if (nbr_out == 1)
        {
            add(0, row_a, 1);
            if (_mono_mixed)
            {
                add(0, row_b, 1);
            }
        }
        // The next sub-block starts its ramp where this one ended.
        _mix_old = _mix;
        pos += m;
    }
    algo::copy_extra_outputs(proc, nbr_out);
}

} // namespace mfx::pi::phase1
