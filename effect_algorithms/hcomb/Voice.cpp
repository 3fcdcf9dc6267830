/*
 * Runs one comb per channel at a pitch and loop gain derived from a note and a decay time. The
 * update methods compute current values, process_block() moves from the previous values to the
 * current ones, and end_block() then makes them equal. reset() has to come first, since it gives
 * the combs their sample rate, limiter settings and starting pitch.
 */
#include "hcomb/Voice.h"

#include "common/AlgoTools.h"
#include "fnd/Approx.h"
#include "mfx/dsp/mix/Align.h"
#include "mfx/dsp/mix/Generic.h"

#include <algorithm>
#include <cmath>

namespace mfx::pi::hcomb
{

Voice::Voice()
{
    dsp::mix::Generic::setup_fpu();
    dsp::mix::Align::setup();
}

Voice::Pitch Voice::compute_pitch(float note, float duration, bool neg_flag) noexcept
{
    // Note 69 gives 440 Hz and 12 more notes double it, 0.083333336 being 1/12.
    float freq = 440 * fnd::Approx::exp2((note - 69) * 0.083333336f);
    if (neg_flag)
    {
        // A negative loop gain resonates at odd multiples of half the loop frequency.
        freq *= 2;
    }
    // This order also maps NaN to the lower bound.
    freq = std::min(_max_freq, std::max(_min_freq, freq));
    // The loop gain falls to 2^-10, about -60 dB, after duration seconds. At 200 Hz and 1 s, x is
    // -0.05 and g about 0.966, and 200 passes multiply to 2^-10. The floor of -10 covers durations
    // shorter than one period, zero included; a negative duration would push g above 1.
    const float x = std::max(-10 / (duration * freq), -10.f);
    const float g = fnd::Approx::exp2(x);
    // Long decays get less input, to offset the energy building up in the loop: g = 0.966 gives s
    // of about 0.26 and an input gain near 0.33. The gain never drops below 0.09375.
    const float s = std::sqrt(std::max(0.f, 1 - g * g));
    return Pitch { freq, neg_flag ? -g : g, s + (1 - s) * 0.09375f };
}

Voice::LoopCoefs Voice::compute_loop_coefs(float freq, float reso, float damp, float inv_fs) noexcept
{
    // Resonance 0 gives a = 1, so numerator and denominator match and the biquad is flat.
    // Resonance 1 gives a = 0.25, and without damping g = 0.5: the gain is 0.5 at DC and 0.5 /
    // 0.25 = 2 at the centre.
    const float a = fnd::Approx::exp2(-2 * reso * reso);
    const float d2 = damp * damp;
    const float q = 1 - d2 * d2;
    const float g = std::min(1.f, std::sqrt(a * std::sqrt(2 / (1 + q * q))));
    const float k = algo::prewarp_cot(freq, inv_fs);
    const float k2 = k * k;
    const float inv_a0 = 1 / (k2 + a * k + 1);
    LoopCoefs c {};
    c._b[0] = g * (k2 + k + 1) * inv_a0;
    c._b[1] = 2 * g * (1 - k2) * inv_a0;
    c._b[2] = g * (k2 - k + 1) * inv_a0;
    c._a[0] = 1;
    c._a[1] = 2 * (1 - k2) * inv_a0;
    c._a[2] = (k2 - a * k + 1) * inv_a0;
    // This one-pole has unity gain at DC and gain q at the top of the band: damping 0 leaves it
    // flat, damping 1 makes it a plain low-pass.
    const float inv_k1 = 1 / (1 + k);
    c._op_b[0] = (1 + q * k) * inv_k1;
    c._op_b[1] = (1 - q * k) * inv_k1;
    c._op_a[0] = 1;
    c._op_a[1] = (1 - k) * inv_k1;
    return c;
}

void Voice::set_loop_coefs(const LoopCoefs& coefs) noexcept
{
    for (auto& comb : _comb_arr)
    {
        auto& loop = comb.use_loop_filter();
        loop.set_biquad(coefs._b, coefs._a);
        loop.set_one_pole(coefs._op_b, coefs._op_a);
    }
    _filter_dirty = false;
}

void Voice::update_filter() noexcept
{
    set_loop_coefs(compute_loop_coefs(_filter_freq, _filter_reso, _filter_damp, _inv_fs));
}

void Voice::update_pitch() noexcept
{
    const Pitch p = compute_pitch(_note, _duration, _neg_flag);
    _comb_freq = p._freq;
    _fdbk = p._fdbk;
    _in_gain = p._in_gain;
    _pitch_dirty = false;
}

void Voice::reset(double sample_freq, int max_buf_len)
{
    _sample_freq = float(sample_freq);
    _inv_fs = float(1 / sample_freq);
    _max_buf_len = max_buf_len;
    for (auto& comb : _comb_arr)
    {
        comb.set_sample_freq(_sample_freq);
        comb.set_min_freq(_min_freq);
        auto& lim = comb.use_loop_filter().use_limiter();
        lim.set_sample_freq(_sample_freq);
        lim.set_time(0.03f);
        lim.set_level(0.125f);
    }
    update_pitch();
    update_filter();
    // Needs the pitch computed above; setting it directly means the first block has no glide to
    // make.
    for (auto& comb : _comb_arr)
    {
        comb.set_freq_and_fdbk(_comb_freq, _fdbk);
    }
    clear_buffers();
}

void Voice::clear_buffers() noexcept
{
    for (auto& comb : _comb_arr)
    {
        comb.clear_buffers();
    }
    _in_gain_prev = _in_gain;
    _fdbk_prev = _fdbk;
    _comb_freq_prev = _comb_freq;
}

void Voice::process_block(float* const dst_arr[], const float* const src_arr[], int nbr_chn, int nbr_spl) noexcept
{
    for (int c = 0; c < nbr_chn; ++c)
    {
        dsp::mix::Align::copy_1_1_vlrauto(dst_arr[c], src_arr[c], nbr_spl, _in_gain_prev, _in_gain);
    }
    // The slower gliding path runs only in blocks where frequency or feedback moved. Without
    // end_block() after each block, this test would stay true and the gain ramp would replay.
    const bool vff = (_fdbk != _fdbk_prev || _comb_freq != _comb_freq_prev);
    if (nbr_chn >= 2)
    {
        // The combs work in place on the rows already holding the scaled input.
        const std::array<dsp::iir::FilterComb*, 2> combs { &_comb_arr[0], &_comb_arr[1] };
        const std::array<float*, 2> rows { dst_arr[0], dst_arr[1] };
        const std::array<const float*, 2> ins { dst_arr[0], dst_arr[1] };
        if (vff)
        {
            dsp::iir::FilterComb::process_block_vff_pair(combs, rows, ins, nbr_spl, _comb_freq, _fdbk);
        }
        else
        {
            dsp::iir::FilterComb::process_block_pair(combs, rows, ins, nbr_spl);
        }
    }
    else if (nbr_chn == 1)
    {
        if (vff)
        {
            _comb_arr[0].process_block_vff(dst_arr[0], dst_arr[0], nbr_spl, _comb_freq, _fdbk);
        }
        else
        {
            _comb_arr[0].process_block(dst_arr[0], dst_arr[0], nbr_spl);
        }
    }
}

void Voice::end_block() noexcept
{
    _in_gain_prev = _in_gain;
    _fdbk_prev = _fdbk;
    _comb_freq_prev = _comb_freq;
}

} // namespace mfx::pi::hcomb
