/*
 * Runs a photocell phaser on one or two channels. Parameter changes raise flags, which
 * update_param turns into ramp targets, LFO settings and the phase of the second oscillator. Each
 * block is then cut into sub-blocks of at most 64 samples, where the LFOs give the lamp levels and
 * one vector cell model processes both channels in separate lanes. The phased signal is finally
 * scaled through the mix, cross-mix and pan levels, and the dry input is added to it.
 */
#include "smood/SkoolMood.h"

#include "common/ExtraOutputs.h"
#include "common/ParamInit.h"
#include "mfx/dsp/StereoLevel.h"
#include "mfx/dsp/mix/Align.h"

#include <algorithm>
#include <cmath>

namespace mfx::pi::smood
{

SkoolMood::SkoolMood(piapi::HostInterface& host)
    : _host(host)
{
    dsp::mix::Align::setup();
    const ParamDescSet& desc_set = _desc.use_desc_set();
    _state_set.init(piapi::ParamCateg_GLOBAL, desc_set);

    algo::init_params(_state_set, desc_set,
                      {
                          { Param_WIDTH, 0.5, &_flag_sound },
                          { Param_DEPTH, 0.15, &_flag_sound },
                          { Param_MIX, 0.5, &_flag_sound },
                          { Param_FDBK, 0, &_flag_sound },
                          { Param_STEREO_DIF, 0.25, &_flag_stereo_dif },
                          { Param_CROSSMIX, 0, &_flag_sound },
                          { Param_PAN, 0, &_flag_sound },
                      });
    // These four are read at their block-end value in update_param, so their smoothing shows
    // there; the other sound settings are read at their target.
    for (int index : { Param_MIX, Param_FDBK, Param_CROSSMIX, Param_PAN })
    {
        _state_set.set_ramp_time(index, 0.01);
    }
    _state_set.set_val_nat(desc_set, Param_SPEED, 1);
    // Both specific flags also raise _flag_any, which lets update_param leave after a single test
    // when nothing has changed.
    _flag_sound.add_observer(_flag_any);
    _flag_stereo_dif.add_observer(_flag_any);
    _lfo_param.init(_state_set, desc_set, Param_LFO_BASE, Param_SPEED, lfoblock::Waveform_TRIANGLE, _flag_any);

    // Has to come before any reset of the cells, whose stage constants are computed from the
    // capacitors.
    _cells.set_capacitors();
}

float SkoolMood::compute_lamp_drive(float v, float half_width, float depth) noexcept
{
    // This order also maps NaN to 0.
    const float x = std::max(0.f, std::min(1.f, half_width * v + depth));
    return x * (x * (0.453125f * x - 1.359375f) + 1.90625f);
}

// The two cubics mirror each other around the centre. p = 0 gives 1 and 1; p = 1 gives 0 for
// channel 0 and about 1.4545 for channel 1; p = -1 gives the reverse.
std::array<float, 2> SkoolMood::compute_pan_gains(float p) noexcept
{
    const float a = p + 1;
    const float b = 1 - p;
    return { (0.27272728f * p - 0.45454547f) * a * a * a + 1.4545455f,
             (-0.45454547f - 0.27272728f * p) * b * b * b + 1.4545455f };
}

double SkoolMood::do_get_param_val(piapi::ParamCateg /*categ*/, int index, int /*note*/) const
{
    return _state_set.get_target(index);
}

int SkoolMood::do_reset(double sample_freq, int /*max_buf_len*/, int& latency)
{
    latency = 0;
    _sample_freq = float(sample_freq);
    _inv_fs = float(1.0 / sample_freq);
    _state_set.set_sample_freq(sample_freq);
    _state_set.clear_buffers();
    _rate_const = PhotocellVec::compute_rate_const(_sample_freq);
    _cells.reset(_rate_const);
    for (auto& chn : _chn_arr)
    {
        chn._lfo.set_sample_freq(sample_freq);
    }
    // All flags are raised and the update forced so that every derived value is rebuilt. This must
    // precede clear_buffers, which reads _half_width, _depth and the pan targets.
    _flag_sound.set();
    _flag_stereo_dif.set();
    _lfo_param.raise_flags();
    update_param(true);
    clear_buffers();
    _param_proc.req_steady_state();
    _state = State_ACTIVE;
    return 0;
}

void SkoolMood::clear_buffers() noexcept
{
    for (auto& chn : _chn_arr)
    {
        chn._lfo.clear_buffers();
        const float v = float(chn._lfo.get_val());
        // The lamp drive restarts from the cleared oscillator's value, because the first sub-block
        // reads it before a new one is computed.
        chn._mod.jump(compute_lamp_drive(v, _half_width, _depth));
        chn._pan.jump(chn._pan.get_target());
    }
    _cells.clear_buffers();
}

void SkoolMood::restart() noexcept
{
    // The oscillators drop a running chaos burst before the settings place their phases as in a new
    // effect: the second one is set against the first one's displaced phase.
    for (auto& chn : _chn_arr)
    {
        chn._lfo.clear_buffers();
    }
    update_param(true);
    clear_buffers();
    // Jumping makes the start and the end of these ramps equal, so the next block doesn't glide
    // from levels used before the restart.
    for (auto* ramp : { &_mix, &_xmix, &_fdbk })
    {
        ramp->jump(ramp->get_target());
    }
    // The cells' filters and light time constant follow the light: derived again for a dark cell.
    _cells.reset(_rate_const);
}

// With force, everything is recomputed even if no flag is up. Otherwise the call returns at once
// unless _flag_any was raised.
void SkoolMood::update_param(bool force)
{
    if (_flag_any.get_state())
    {
        _flag_any.reset();
    }
    else if (!force)
    {
        return;
    }

    bool rephase = false;
    if (_flag_sound.get_state() || force)
    {
        _flag_sound.reset();
        // The smoothed value at the end of the block becomes the ramp's target, which is why the
        // state set has to process the block before this call.
        _mix.set_target(float(_state_set.get_block_end_nat(Param_MIX)));
        // Halved because the LFO swings to both sides of the depth: a width of 0.5 moves the lamp
        // by 0.25 either way for v in -1..1.
        _half_width = 0.5f * float(_state_set.get_target_nat(Param_WIDTH));
        _depth = float(_state_set.get_target_nat(Param_DEPTH));
        _fdbk.set_target(float(_state_set.get_block_end_nat(Param_FDBK)));
        _xmix.set_target(float(_state_set.get_block_end_nat(Param_CROSSMIX)));
        const auto gains = compute_pan_gains(float(_state_set.get_block_end_nat(Param_PAN)));
        _chn_arr[0]._pan.set_target(gains[0]);
        _chn_arr[1]._pan.set_target(gains[1]);
    }
    if (_flag_stereo_dif.get_state() || force)
    {
        _flag_stereo_dif.reset();
        _stereo_dif = float(_state_set.get_target_nat(Param_STEREO_DIF));
        rephase = true;
    }
    dsp::ctrl::lfo::LfoModule* lfo_arr[_max_nbr_chn] = { &_chn_arr[0]._lfo, &_chn_arr[1]._lfo };
    // An LFO update can change the oscillators, so the offset between the channels has to be set
    // again after it.
    if (_lfo_param.update(_state_set, lfo_arr, _max_nbr_chn, force))
    {
        rephase = true;
    }
    if (rephase)
    {
        // Channel 1 is placed relative to channel 0, wrapped to one cycle: 0.9 + 0.25 = 1.15
        // becomes 0.15. The offset stays within half a cycle, so a single correction is enough.
        double p = _chn_arr[0]._lfo.get_phase() + double(_stereo_dif);
        if (p < 0)
        {
            p += 1;
        }
        else if (p >= 1)
        {
            p -= 1;
        }
        _chn_arr[1]._lfo.set_phase(p);
    }
}

void SkoolMood::do_process_block(piapi::ProcInfo& proc)
{
    const int nbr_in = std::clamp(proc._nbr_chn_in, 0, _max_nbr_chn);
    const int nbr_out = std::clamp(proc._nbr_chn_out, 0, _max_nbr_chn);
    const int n = proc._nbr_spl;

    _param_proc.handle_msg(proc);
    _state_set.process_block(n);
    update_param(false);
    if (_param_proc.is_clear_buffers())
    {
        // A clear that also asks for a steady state starts everything again (a transport start).
        if (_param_proc.is_steady_state())
        {
            restart();
        }
        else
        {
            clear_buffers();
        }
    }
    // Tested only after the messages, parameters and clear requests were handled, so an empty
    // block still applies them.
    if (nbr_in <= 0 || nbr_out <= 0 || n <= 0)
    {
        return;
    }

    // These ramps cross the whole block in one step, leaving its start and end levels for the
    // mixing at the bottom. The feedback is only fitted here, since it advances with each
    // sub-block.
    for (auto* ramp : { &_chn_arr[0]._pan, &_chn_arr[1]._pan, &_xmix, &_mix })
    {
        ramp->fit(n);
        ramp->advance(n);
    }
    _fdbk.fit(n);

    for (int pos = 0; pos < n;)
    {
        const int len = std::min(n - pos, _max_sub_block);
        _fdbk.advance(len);
        const float fb_beg = _fdbk.get_beg();
        const float fb_step = _fdbk.get_step();
        std::array<float, _max_nbr_chn> lamp_arr {};
        for (int c = 0; c < nbr_out; ++c)
        {
            Channel& chn = _chn_arr[size_t(c)];
            chn._lfo.tick(len);
            const float v = float(chn._lfo.get_val());
            const float m = compute_lamp_drive(v, _half_width, _depth);
            chn._mod.fit(len);
            lamp_arr[size_t(c)] = chn._mod.get_cur();
            chn._mod.set_target(m);
            chn._mod.settle();
        }
        const float* src_0 = proc._src_arr[0] + pos;
        // A mono input feeds both lanes.
        const float* src_1 = proc._src_arr[std::min(1, nbr_in - 1)] + pos;
        float* dst_0 = proc._dst_arr[0] + pos;
        float* dst_1 = (nbr_out >= 2) ? proc._dst_arr[1] + pos : nullptr;
        const auto lamp = fnd::Simd4f::set(lamp_arr[0], lamp_arr[1], 0, 0);
        alignas(16) float out[4];
        for (int i = 0; i < len; ++i)
        {
            const auto x = fnd::Simd4f::set(src_0[i], src_1[i], 0, 0);
            const auto fb = fnd::Simd4f::set1(fb_beg + float(i) * fb_step);
            _cells.process_sample(_rate_const, lamp, x, fb, i).store(out);
            dst_0[i] = out[0];
            if (dst_1 != nullptr)
            {
                dst_1[i] = out[1];
            }
        }
        pos += len;
    }

    const float mix_beg = _mix.get_beg();
    const float mix_end = _mix.get_cur();
    if (nbr_out >= 2)
    {
        auto level = [&](float mix, float cx, float g0, float g1)
        {
            // The cross-mix takes from the direct path what it sends across, with its sign kept:
            // mix 0.5 and cx -0.25 give 0.375 direct and -0.125 crossed. Each pan gain belongs to
            // the output channel, so it applies to both paths arriving there.
            const float direct = (1 - std::abs(cx)) * mix;
            return dsp::StereoLevel(direct * g0, cx * mix * g1, cx * mix * g0, direct * g1);
        };
        const auto lvl_beg = level(mix_beg, _xmix.get_beg(), _chn_arr[0]._pan.get_beg(), _chn_arr[1]._pan.get_beg());
        const auto lvl_end = level(mix_end, _xmix.get_cur(), _chn_arr[0]._pan.get_cur(), _chn_arr[1]._pan.get_cur());
        dsp::mix::Align::copy_mat_2_2_vlrauto(proc._dst_arr[0], proc._dst_arr[1], proc._dst_arr[0], proc._dst_arr[1], n,
                                              lvl_beg, lvl_end);
    }
    else
    {
        // A single output has no counterpart to pan or cross-mix with, so only the mix level
        // applies.
        dsp::mix::Align::scale_1_vlrauto(proc._dst_arr[0], n, mix_beg, mix_end);
    }
    for (int c = 0; c < nbr_out; ++c)
    {
        // The dry input is read again after the outputs were written, so this relies on input
        // buffers that don't overlap the output ones.
        dsp::mix::Align::mix_1_1_vlrauto(proc._dst_arr[c], proc._src_arr[std::min(c, nbr_in - 1)], n, 1 - mix_beg,
                                         1 - mix_end);
    }
    algo::copy_extra_outputs(proc, nbr_out);
}

} // namespace mfx::pi::smood
