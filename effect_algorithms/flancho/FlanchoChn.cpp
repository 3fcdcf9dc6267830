/*
 * Runs one channel's modulated delay with feedback. The setters store settings and derive from
 * them the LFO state, the shaping curve and two limits on the piece length. process_block cuts its
 * input into pieces within those limits; in each, the voices read the shared delay line at
 * LFO-driven delays and are summed into the wet output, then voice 0's tap is fed back through a
 * high-pass and pushed into the line with the input. The piece length must stay below the shortest
 * delay, so changes of rate, delay or depth recompute it.
 */
#include "flancho/FlanchoChn.h"

#include "mfx/dsp/mix/Generic.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace mfx::pi::flancho
{

namespace
{


// c - 1.12890625 / (x + c), c = 1.0625 with the sign of x: a mild bend, steeper near 0.
inline double bend(double x) noexcept
{
    // Taking the sign of x keeps |x + c| at 1.0625 or more, so the division never meets zero.
    // 1.12890625 is 1.0625 squared, so both halves meet at bend(0) = 0; bend(1) is about 0.515.
    const double c = (x >= 0) ? 1.0625 : -1.0625;
    return c - 1.12890625 / (x + c);
}

} // namespace

// The buffers stay owned by the caller and must outlive this object. The voices share the first as
// scratch space for their readers; the second holds one tap at a time. The line is set up before
// update_one_shot_len, which queries it.
FlanchoChn::FlanchoChn(dsp::rspl::InterpolatorInterface& interp, float* buf1_ptr, int len1, float* buf2_ptr, int len2)
    : _buf1_ptr(buf1_ptr)
    , _len1(len1)
    , _buf2_ptr(buf2_ptr)
    , _len2(len2)
{
    dsp::mix::Generic::setup_fpu();
    _line.set_sample_freq(_sample_freq, 0);
    _line.set_max_delay_time(_max_delay);
    _line.set_interpolator(interp);
    for (int v = 0; v < _max_nbr_voices; ++v)
    {
        Voice& voice = _voice_arr[size_t(v)];
        voice._reader.set_delay_line(_line);
        voice._reader.set_tmp_buf(_buf1_ptr, _len1);
        voice._reader.set_resampling_range(-4, 4);
        voice._reader.set_crossfade(256);
        voice._lfo.set_sample_freq(_sample_freq);
        voice._lfo.set_period(_period);
        voice._lfo.set_type(dsp::ctrl::lfo::LfoModule::Type_SINE);
        voice._spread = _spread_arr[size_t(v)];
        voice._lfo.set_phase(frac(voice._spread));
    }
    update_lfo_param();
    update_shaper();
    update_one_shot_len();
    update_lfo_step();
}

void FlanchoChn::set_sample_freq(double sample_freq, bool fast_flag, dsp::rspl::InterpolatorInterface& interp)
{
    _sample_freq = sample_freq;
    _line.set_sample_freq(sample_freq, 0);
    _line.set_interpolator(interp);

    float k = 0;
    float inv_k1 = 0;
    if (fast_flag)
    {
        const float x = float(80 / sample_freq);
        const float x2 = x * x;
        // A short polynomial stands in for the cotangent; it is close because x is small. At 44100
        // Hz, x is about 0.0018 and k about 175.5 in either branch.
        k = (0.31830987f + x2 * (-1.0471976f - 0.86128545f * x2)) / x;
        inv_k1 = 1 / (k + 1);
    }
    else
    {
        k = float(1 / std::tan(std::numbers::pi * 80 / sample_freq));
        inv_k1 = float(1 / (double(k) + 1));
    }
    // First-order high-pass at 80 Hz. b0 + b1 = 0, so a constant offset cannot build up in the
    // feedback loop, while the gain at half the sample rate is 1.
    _hp_b0 = k * inv_k1;
    _hp_b1 = -k * inv_k1;
    _hp_a1 = (1 - k) * inv_k1;
    _hp_x1 = 0;
    _hp_y1 = 0;

    for (auto& voice : _voice_arr)
    {
        voice._lfo.set_sample_freq(sample_freq);
    }
    update_one_shot_len();
    update_lfo_step();
    for (auto& voice : _voice_arr)
    {
        voice._reader.clear_buffers();
    }
}

void FlanchoChn::apply_wf(Voice& voice) const
{
    using M = dsp::ctrl::lfo::LfoModule;
    struct Wf
    {
        M::Type _type;
        bool _inv;
        double _chaos;
    };
    // Rows follow the order of WfType. The inverted shapes reuse a generator with its sign
    // flipped, and the random one is a sine with some chaos.
    static constexpr Wf table[WfType_NBR_ELT] = {
        { M::Type_SINE, false, 0 },      { M::Type_VARISLOPE, false, 0 }, { M::Type_PARABOLA, false, 0 },
        { M::Type_PARABOLA, true, 0 },   { M::Type_SAW, false, 0 },       { M::Type_SAW, true, 0 },
        { M::Type_SINE, false, 0.3125 },
    };
    const int index = (_wf >= 0 && _wf < WfType_NBR_ELT) ? _wf : 0;
    voice._lfo.set_type(table[index]._type);
    voice._lfo.set_sign(table[index]._inv);
    voice._lfo.set_chaos(table[index]._chaos);
}

void FlanchoChn::apply_lfo_param(Voice& voice) const
{
    // The triangle is shaped in the LFO itself, by moving its slope: shape -1, 0 and 1 give 0, 0.5
    // and 1. Other waveforms go through shape_lfo instead.
    if (_wf == WfType_TRIANGLE)
    {
        voice._lfo.set_variation(0, (_shape + 1) * 0.5);
        voice._lfo.set_variation(1, 0);
    }
}

void FlanchoChn::set_wf_type(WfType wf)
{
    _wf = (wf >= 0 && wf < WfType_NBR_ELT) ? wf : WfType_SINE;
    for (auto& voice : _voice_arr)
    {
        apply_wf(voice);
    }
}

void FlanchoChn::update_lfo_param()
{
    for (auto& voice : _voice_arr)
    {
        apply_lfo_param(voice);
    }
}

void FlanchoChn::update_shaper() noexcept
{
    const double sp = std::max(_shape, 0.0);
    const double sn = std::max(-_shape, 0.0);
    // The shape picks which stretch of the bend curve is used. Shape 0 gives -0.015625 to
    // 0.015625, almost a straight line; shape 1 stretches the upper end to 17, where the curve is
    // flat.
    const double lo = -0.015625 - sn * (0.875 * sn * sn + 0.125) * 16.984375;
    const double hi = sp * (0.875 * sp * sp + 0.125) * 16.984375 + 0.015625;
    _shp_h = (hi - lo) * 0.5;
    _shp_m = lo + _shp_h;
    // Scale and offset put the ends back at -1 and 1 for any shape, so only the path between them
    // changes. The range is never narrower than 0.03125, so the divisor is not zero. With shape 1,
    // a raw 0 comes out near 0.89.
    _shp_k = 2 / (bend(hi) - bend(lo));
    _shp_o = -1 - bend(lo) * _shp_k;
}

float FlanchoChn::shape_lfo(float v) const noexcept
{
    return float(bend(_shp_m + _shp_h * double(v)) * _shp_k + _shp_o);
}

double FlanchoChn::compute_delay(float lfo_val) const noexcept
{
    const float y = (_wf == WfType_TRIANGLE) ? lfo_val : shape_lfo(lfo_val);
    // A delay of 20 ms with depth 0.5 sweeps from 10 to 30 ms. The floor is what the line can read
    // with its current interpolator.
    return std::max(_line.do_get_min_delay_time(), _delay * (1 + _depth * double(y)));
}

void FlanchoChn::update_one_shot_len()
{
    // The lowest point of the sweep, at an LFO value of -1, decides how many samples can be read
    // before the line needs newly written ones. _len2 caps the result because each tap must fit in
    // the second buffer.
    const double min_dly = std::max(_line.do_get_min_delay_time(), _delay * (1 - _depth));
    const int est = _line.do_estimate_max_one_shot_proc_w_feedback(min_dly);
    // At least one sample, so processing always moves on.
    _one_shot_len = std::clamp(est, 1, std::max(_len2, 1));
}

void FlanchoChn::update_lfo_step() noexcept
{
    // About 64 delay updates per LFO cycle, kept within 2 to 256 samples. At 44100 Hz a period of
    // 0.1 s gives 69, while 1 s would give 689 and is cut to 256.
    int step = int(float(_period * _sample_freq) * 0.015625f + 0.5f);
    if (!(step <= 255))
    {
        step = 256;
    }
    if (step < 3)
    {
        step = 2;
    }
    _lfo_step = step;
}

void FlanchoChn::set_nbr_voices(int nbr)
{
    nbr = std::clamp(nbr, 1, _max_nbr_voices);
    if (nbr > _nbr_voices)
    {
        // Unused voices are not ticked, so their phases go stale. Taking voice 0's spread and the
        // offset away leaves the common phase, from which the added voices are placed as if they
        // had been running.
        const double p = _voice_arr[0]._lfo.get_phase() - _voice_arr[0]._spread - _phase_ofs;
        for (int v = _nbr_voices; v < nbr; ++v)
        {
            Voice& voice = _voice_arr[size_t(v)];
            apply_wf(voice);
            apply_lfo_param(voice);
            voice._lfo.set_period(_period);
            voice._lfo.set_phase(frac(frac(p) + _phase_ofs + voice._spread));
            voice._reader.clear_buffers();
        }
    }
    _nbr_voices = nbr;
    _voice_gain = double(std::sqrt(2.f / float(nbr + 1)));
}

void FlanchoChn::clear_buffers()
{
    _line.clear_buffers();
    for (int v = 0; v < _max_nbr_voices; ++v)
    {
        Voice& voice = _voice_arr[size_t(v)];
        // The phase is put back after the LFO is cleared, so clearing the audio does not restart
        // the sweep.
        const double phase = voice._lfo.get_phase();
        voice._lfo.clear_buffers();
        voice._lfo.set_phase(phase);
        const double d = compute_delay(float(voice._lfo.get_val()));
        voice._reader.set_delay_time(d, 0);
        voice._reader.clear_buffers();
    }
    _hp_x1 = 0;
    _hp_y1 = 0;
}

void FlanchoChn::set_period(double period)
{
    _period = period;
    for (auto& voice : _voice_arr)
    {
        voice._lfo.set_period(period);
    }
    update_lfo_step();
}

void FlanchoChn::set_delay(double delay)
{
    _delay = delay;
    update_one_shot_len();
}

void FlanchoChn::set_depth(double depth)
{
    _depth = depth;
    update_one_shot_len();
}

void FlanchoChn::set_fdbk(double fdbk)
{
    _fdbk = fdbk;
}

void FlanchoChn::set_shape(double shape)
{
    _shape = shape;
    update_lfo_param();
    update_shaper();
}

void FlanchoChn::set_phase_set(double phase)
{
    for (auto& voice : _voice_arr)
    {
        voice._lfo.set_phase(frac(_phase_ofs + phase + voice._spread));
    }
}

void FlanchoChn::set_phase_offset(double offset)
{
    // Only the difference is added, so a running LFO keeps its place: going from 0 to 0.25 moves a
    // phase of 0.9 to 0.15. set_phase_set, by contrast, forces an absolute phase.
    const double delta = offset - _phase_ofs;
    _phase_ofs = offset;
    for (auto& voice : _voice_arr)
    {
        voice._lfo.set_phase(frac(voice._lfo.get_phase() + delta));
    }
}

void FlanchoChn::set_sub(bool sub_flag)
{
    _sub_flag = sub_flag;
}

void FlanchoChn::process_block(float wet_ptr[], const float in_ptr[], int nbr_spl) noexcept
{
    const float f0 = float(_fdbk_old);
    const float f1 = float(_fdbk);
    const float inv_n = 1.f / float(std::max(nbr_spl, 1));
    const float gain = float(_sub_flag ? -_voice_gain : _voice_gain);
    float* tap = _buf2_ptr;
    for (int pos = 0; pos < nbr_spl;)
    {
        const int len = std::min({ nbr_spl - pos, _one_shot_len, _lfo_step });
        // The feedback gain runs linearly from the last block's value to the new one over the
        // whole block, across the pieces, to avoid a step.
        const float f_beg = f0 + (f1 - f0) * float(pos) * inv_n;
        const float f_end = f0 + (f1 - f0) * float(pos + len) * inv_n;
        float* wet = wet_ptr + pos;
        // Counting down leaves voice 0's unscaled tap in the buffer for the feedback below. The
        // first voice handled overwrites the wet output and the others add to it.
        for (int v = _nbr_voices - 1; v >= 0; --v)
        {
            Voice& voice = _voice_arr[size_t(v)];
            // The LFO moves to the end of the piece first, so the delay glides towards the value
            // due there.
            voice._lfo.tick(len);
            const double d = compute_delay(float(voice._lfo.get_val()));
            voice._reader.set_delay_time(d, len);
            voice._reader.read_data(tap, len, 0);
            if (v == _nbr_voices - 1)
            {
                for (int i = 0; i < len; ++i)
                {
                    wet[i] = gain * tap[i];
                }
            }
            else
            {
                for (int i = 0; i < len; ++i)
                {
                    wet[i] += gain * tap[i];
                }
            }
        }
        // Voice 0's tap, scaled and high-passed, goes back into the line with the input.
        const float f_step = (f_end - f_beg) / float(len);
        float x1 = _hp_x1;
        float y1 = _hp_y1;
        const float* in = in_ptr + pos;
        for (int i = 0; i < len; ++i)
        {
            const float q = tap[i] * (f_beg + float(i) * f_step);
            const float y = _hp_b0 * q + _hp_b1 * x1 - _hp_a1 * y1;
            x1 = q;
            y1 = y;
            tap[i] = y + in[i];
        }
        _hp_x1 = x1;
        _hp_y1 = y1;
        // Pushed only after every voice has read, since the tap buffer is reused for the line's
        // input.
        _line.push_block(tap, len);
        pos += len;
    }
    _fdbk_old = _fdbk;
}

} // namespace mfx::pi::flancho
