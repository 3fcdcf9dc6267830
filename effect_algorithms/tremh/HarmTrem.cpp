/*
 * Splits the signal into a low and a high band and modulates each with its own gain, normally in
 * opposite directions. For each block the oscillator and the controls are sampled at both ends,
 * compute_band_gains turns them into band gains per channel, and these are ramped while the bands
 * are added together. update_param moves changed parameters into _ctl, the filter coefficients and
 * the oscillator. The two band buffers are shared by the channels, so a channel has to be written
 * out before the next one is split.
 */
#include "tremh/HarmTrem.h"

#include "common/AlgoTools.h"
#include "common/ParamInit.h"
#include "mfx/dsp/mix/Align.h"
#include "trem1/Tremolo.h"

#include <algorithm>
#include <cmath>

namespace mfx::pi::tremh
{

HarmTrem::HarmTrem(piapi::HostInterface& host)
    : _host(host)
{
    dsp::mix::Align::setup();
    const ParamDescSet& desc_set = _desc.use_desc_set();
    _state_set.init(piapi::ParamCateg_GLOBAL, desc_set);

    algo::init_params(_state_set, desc_set,
                      {
                          { Param_AMOUNT, 1, &_flag_gain },
                          { Param_SAT, 0.75, &_flag_gain },
                          { Param_BIAS, 0, &_flag_gain },
                          { Param_BASS, 1, &_flag_band },
                          { Param_TREBLE, -1, &_flag_band },
                          { Param_CUTOFF, 1500, &_flag_band },
                          { Param_TONE, 0, &_flag_band },
                          { Param_STEREO, 0, &_flag_band },
                      });
    for (const int index : { Param_AMOUNT, Param_SAT, Param_BIAS, Param_BASS, Param_TREBLE, Param_TONE, Param_STEREO })
    {
        _state_set.set_ramp_time(index, 0.01);
    }
    _state_set.set_val_nat(desc_set, Param_SPEED, 5);
    // Both group flags feed _flag_any, and the oscillator's parameters use it too, so update_param
    // needs a single test to find that nothing has changed.
    _flag_gain.add_observer(_flag_any);
    _flag_band.add_observer(_flag_any);
    _lfo_param.init(_state_set, desc_set, Param_LFO_BASE, Param_SPEED, lfoblock::Waveform_SINE, _flag_any);
}

// Computes gains for v and -v, then picks one for each band. A depth d of 1 uses gp, -1 uses gm, 0
// leaves the band at 1, and 0.5 gives 0.5 + 0.5 gp.
HarmTrem::BandGains HarmTrem::compute_band_gains(float v, const Controls& ctl, int chn) noexcept
{
    float gp = trem1::Tremolo::compute_gain(v, ctl._amount, ctl._bias, ctl._sat);
    float gm = trem1::Tremolo::compute_gain(-v, ctl._amount, ctl._bias, ctl._sat);
    if (chn != 0)
    {
        // Crossfades the second channel towards the opposite gains: 0 matches the first channel,
        // 0.5 gives both bands the mean and 1 swaps them. The temporaries matter, as both lines
        // need the old pair.
        const float hp = gp + ctl._stereo * (gm - gp);
        const float hm = gm + ctl._stereo * (gp - gm);
        gp = hp;
        gm = hm;
    }
    // Smoothstep fade of the band that the tone control turns away from.
    auto fade = [](float t) { return 1 - t * t * (3 - 2 * t); };
    auto band = [&](float d) { return (1 - std::abs(d)) + std::max(d, 0.f) * gp + std::max(-d, 0.f) * gm; };
    // A positive tone fades the low band and a negative one the high band. At a tone of 0.5 the
    // low band is halved, and at 1 it is gone.
    return BandGains { fade(std::max(ctl._tone, 0.f)) * band(ctl._bass),
                       fade(std::max(-ctl._tone, 0.f)) * band(ctl._treble) };
}

double HarmTrem::do_get_param_val(piapi::ParamCateg /*categ*/, int index, int /*note*/) const
{
    return _state_set.get_target(index);
}

int HarmTrem::do_reset(double sample_freq, int max_buf_len, int& latency)
{
    latency = 0;
    _sample_freq = float(sample_freq);
    _inv_fs = float(1.0 / sample_freq);
    _state_set.set_sample_freq(sample_freq);
    _state_set.clear_buffers();
    _lfo.set_sample_freq(sample_freq);
    // Rounds the length up to a multiple of four, so 510 becomes 512. split writes one value per
    // sample, so a block must not exceed max_buf_len.
    const auto len = size_t((max_buf_len + 3) & ~3);
    _buf_lo.assign(len, 0.f);
    _buf_hi.assign(len, 0.f);
    _flag_gain.set();
    _flag_band.set();
    _lfo_param.raise_flags();
    // Comes after _inv_fs and the oscillator's sample rate are set, because the filter
    // coefficients depend on the former.
    update_param(true);
    _lfo.clear_buffers();
    clear_filters();
    _param_proc.req_steady_state();
    _state = State_ACTIVE;
    return 0;
}

void HarmTrem::clear_filters() noexcept
{
    for (auto& flt : _flt_arr)
    {
        flt._x1 = 0;
        flt._y1 = 0;
    }
}

void HarmTrem::update_param(bool force)
{
    if (_flag_any.get_state())
    {
        _flag_any.reset();
    }
    else if (!force)
    {
        return;
    }

    if (_flag_gain.get_state() || force)
    {
        _flag_gain.reset();
        _ctl._amount = float(_state_set.get_block_end_nat(Param_AMOUNT));
        _ctl._sat = float(_state_set.get_block_end_nat(Param_SAT));
        _ctl._bias = float(_state_set.get_block_end_nat(Param_BIAS));
    }
    if (_flag_band.get_state() || force)
    {
        _flag_band.reset();
        _ctl._bass = float(_state_set.get_block_end_nat(Param_BASS));
        _ctl._treble = float(_state_set.get_block_end_nat(Param_TREBLE));
        _cutoff = float(_state_set.get_block_end_nat(Param_CUTOFF));
        _ctl._tone = float(_state_set.get_block_end_nat(Param_TONE));
        _ctl._stereo = float(_state_set.get_block_end_nat(Param_STEREO));
        // Bilinear one-pole low-pass, unity gain at DC.
        const float c = algo::prewarp_cot(_cutoff, _inv_fs);
        // With c = 3 the coefficients are 0.25, 0.25 and -0.5, so the gain at DC is 0.5 / 0.5 = 1.
        const float inv = 1 / (1 + c);
        for (auto& flt : _flt_arr)
        {
            flt._b0 = inv;
            flt._b1 = inv;
            flt._a1 = (1 - c) * inv;
        }
    }
    _lfo_param.update(_state_set, _lfo, force);
}

// The high band is the input minus the low band, so the two add up to the input again and equal
// gains colour nothing. Filter memory is kept per Lowpass and carries over between blocks.
void HarmTrem::split(Lowpass& flt, const float* src, int nbr_spl) noexcept
{
    float x1 = flt._x1;
    float y1 = flt._y1;
    for (int i = 0; i < nbr_spl; ++i)
    {
        const float x = src[i];
        const float y = flt._b0 * x + flt._b1 * x1 - flt._a1 * y1;
        x1 = x;
        y1 = y;
        _buf_lo[size_t(i)] = y;
        _buf_hi[size_t(i)] = x - y;
    }
    flt._x1 = x1;
    flt._y1 = y1;
}

void HarmTrem::do_process_block(piapi::ProcInfo& proc)
{
    const int nbr_spl = proc._nbr_spl;
    _param_proc.handle_msg(proc);

    // Taken before update_param and tick, so that the ramp starts from the values that ended the
    // previous block.
    float v_beg = float(_lfo.get_val());
    Controls ctl_beg = _ctl;
    _state_set.process_block(nbr_spl);
    update_param(false);
    if (_param_proc.is_clear_buffers())
    {
        _lfo.clear_buffers();
        clear_filters();
        // With a steady state as well (a transport start) the gains start where the cleared
        // oscillator and the controls stand, with no ramp from before.
        if (_param_proc.is_steady_state())
        {
            v_beg = float(_lfo.get_val());
            ctl_beg = _ctl;
        }
    }
    // Advances the oscillator even when the block has no channels and returns early below, so its
    // phase keeps time.
    _lfo.tick(nbr_spl);
    const float v_end = float(_lfo.get_val());

    std::array<BandGains, 2> g_beg;
    std::array<BandGains, 2> g_end;
    for (int chn = 0; chn < 2; ++chn)
    {
        g_beg[size_t(chn)] = compute_band_gains(v_beg, ctl_beg, chn);
        g_end[size_t(chn)] = compute_band_gains(v_end, _ctl, chn);
    }

    auto write = [&](float* dst, int chn)
    {
        const auto& gb = g_beg[size_t(chn)];
        const auto& ge = g_end[size_t(chn)];
        // The low band overwrites dst and the high band is added to it, so the order is fixed.
        // Source samples are already in the buffers by then.
        dsp::mix::Align::copy_1_1_vlrauto(dst, _buf_lo.data(), nbr_spl, gb._lo, ge._lo);
        dsp::mix::Align::mix_1_1_vlrauto(dst, _buf_hi.data(), nbr_spl, gb._hi, ge._hi);
    };

    const int nbr_in = proc._nbr_chn_in;
    const int nbr_out = proc._nbr_chn_out;
    if (nbr_in < 1 || nbr_out < 1)
    {
        return;
    }
    // With more outputs than inputs, only input 0 is split, once. Output 0 takes the first
    // channel's gains and all others the second's, so the stereo control also works from a mono
    // source.
    if (nbr_out > nbr_in)
    {
        split(_flt_arr[0], proc._src_arr[0], nbr_spl);
        for (int c = 0; c < nbr_out; ++c)
        {
            write(proc._dst_arr[c], std::min(c, 1));
        }
    }
    else
    {
        for (int c = 0; c < std::min(nbr_out, 2); ++c)
        {
            // Each channel keeps its own filter memory; sharing one would mix the channels'
            // histories.
            split(_flt_arr[size_t(c)], proc._src_arr[c], nbr_spl);
            write(proc._dst_arr[c], c);
        }
    }
}

} // namespace mfx::pi::tremh
