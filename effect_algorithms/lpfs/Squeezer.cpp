/*
 * Passes the signal through a resonant four-stage low-pass whose feedback is shaped, quantised and
 * optionally folded, at four times the host rate. Each channel has one filter per fold mode, and
 * only the one selected by _fold is processed and receives new settings. A block is cut into
 * sub-blocks: parameters advance, the driven and clipped input is upsampled, filtered and
 * downsampled, then the output gain is applied. The single and paired filter loops hold the same
 * arithmetic and have to be changed together.
 */
#include "lpfs/Squeezer.h"

#include "common/ExtraOutputs.h"
#include "halfband/PolyphaseIir2Designer.h"
#include "mfx/dsp/mix/Align.h"
#include "simd4f.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace mfx::pi::lpfs
{

namespace
{

// Transition bandwidths for the two resampling stages: the wider one goes with 3 coefficients, the
// much narrower one with 8.
constexpr double tbw_42 = 0.225513;
constexpr double tbw_21 = 0.0159287;

} // namespace

void SqueezeFilter::set_sample_freq(float fs) noexcept
{
    _sample_freq = fs;
    // The step is scaled by the rate to keep the smoothing time constant, about 0.73 ms. For a
    // 44100 Hz host the filter runs at 176400 Hz and the factor is 1/128.
    _gain_smooth = 1378.125f / fs;
}

void SqueezeFilter::set_freq_reso(float freq, float reso) noexcept
{
    _freq = freq;
    _reso = reso;
    // The filter runs at four times the host rate and never needs to pass the host's Nyquist
    // frequency (an eighth of its own rate); beyond it, which only low host rates reach, its
    // feedback loop is no longer stable.
    const float x = std::min(freq / _sample_freq, 0.125f);
    // The feedback gain falls as the cutoff rises: at full resonance it goes from 5.5 near x = 0
    // to about 3.87 at x = 0.125.
    _fb_gain = 11 * reso / (((8 * x + 5) * x + 6) * x + 2);
    // Coefficients of a bilinear one-pole low-pass with unity gain at DC, shared by the four
    // stages. At x = 0.125, t is 0.414, _b 0.293 and _a -0.414. The frequency must be above zero,
    // because t = 0 would turn _a into NaN.
    const float t = float(std::tan(std::numbers::pi_v<float> * x));
    _b = 1 / (1 / t + 1);
    _a = (1 - 1 / t) * _b;
    // Make-up gain for the level taken by the feedback: 1 without resonance; at full resonance, 2
    // near x = 0 and 0.875 at x = 0.125. Only the target is set, and the processing loops glide
    // towards it.
    _gain_target = (1 - reso) + (24 * (x - 0.25f) * (x - 0.25f) + 0.5f) * reso;
    update_fold_thr();
}

void SqueezeFilter::set_color(float color) noexcept
{
    _color = color;
    _color_step = color;
    // Colour 0 gets an inverse of 0 to avoid the division; the zero step then switches the
    // quantiser off.
    _inv_color_step = (color > 0) ? 1 / color : 0;
    const float u = 1 - color;
    // Rises quickly with colour and goes past 1: colour 0.75 gives 1.477, so the feedback is
    // pushed beyond the quantised value.
    _color_blend = 1.5f * (1 - u * u * u);
    update_fold_thr();
}

void SqueezeFilter::update_fold_thr() noexcept
{
    if (_fold != Fold_NONE)
    {
        // Depends on both colour and resonance, so both setters refresh it. Colour 0.75 with
        // resonance 0.25 gives 0.46875. While both stay within 0 to 1, the threshold is at least
        // 0.125 and its inverse is finite.
        _thr = (1.25f - _color) - 0.125f * _reso;
        _inv_thr = 1 / _thr;
        _thr2 = 2 * _thr;
    }
}

void SqueezeFilter::clear_buffers() noexcept
{
    _s = {};
    _x_prev = 0;
    // Jumps to the target so that a cleared filter does not start with a gain glide; the settings
    // should therefore be loaded before clearing.
    _gain = _gain_target;
}

void SqueezeFilter::process_block(float* buf, int nbr_spl) noexcept
{
    // Leaves values within -1 to 1 untouched and bends the rest: 1.5 becomes 1.375 and 2 becomes
    // 1.5, the peak. Past 2 the curve comes down again, 3 giving 1.
    const auto soft = [](float s)
    {
        const float h = std::clamp(s, -1.f, 1.f);
        const float d = h - s;
        return s + d * 0.5f * std::abs(d);
    };
    // With colour 0.75, a feedback of 1 is truncated to one step, 0.75, and the blend of 1.477
    // carries it on to about 0.63.
    const bool quant = (_color_step > 0);
    for (int i = 0; i < nbr_spl; ++i)
    {
        _gain += (_gain_target - _gain) * _gain_smooth;

        // Polynomial shaping of the feedback; the constant cancels its value at rest.
        const float q = std::clamp(_s[3] + 0.125f, -1.f, 1.f);
        // The input offset makes the curve asymmetric. As q is clamped, the result stays between
        // about -1.139 and 0.861 times _fb_gain.
        const float fb = _fb_gain * (q + q * (std::abs(q) - q * q) - 0.138671875f);

        // A reference, so folding alters the stored state of the third stage before it is softened
        // and used below.
        float& s2 = _s[2];
        if (_fold == Fold_HARD)
        {
            if (std::abs(s2) > _thr)
            {
                s2 = -s2;
            }
        }
        else if (_fold == Fold_SOFT)
        {
            if (std::abs(s2) <= _thr)
            {
                // Equals s2 * (1 - 2 * u^8): nearly transparent for small values, a factor of
                // 0.992 at half the threshold, and -1 at the threshold itself, where it joins the
                // plain inversion without a jump.
                const float u = s2 * _inv_thr;
                const float u2 = u * u;
                const float u4 = u2 * u2;
                s2 = u * _thr2 * (1 - u4 * u4) - s2;
            }
            else
            {
                s2 = -s2;
            }
        }

        const float s0 = soft(_s[0]);
        const float s1 = soft(_s[1]);
        const float s2l = soft(_s[2]);
        const float s3 = soft(_s[3]);

        // Colour 0 means no quantisation: the plain feedback.
        const float fq = quant ? fb + _color_blend * (_color_step * std::trunc(fb * _inv_color_step) - fb) : fb;
        // The feedback comes from the fourth stage's previous output, which puts one sample of
        // delay in the loop.
        const float x = buf[i] - fq;

        // Each stage takes the softened old output of the stage before it as its previous input,
        // so s0 to s3 must be read before the states are replaced.
        const float y1 = _b * (_x_prev + x) - _a * s0;
        const float y2 = _b * (s0 + y1) - _a * s1;
        const float y3 = _b * (s1 + y2) - _a * s2l;
        const float y4 = _b * (s2l + y3) - _a * s3;
        _s = { y1, y2, y3, y4 };
        _x_prev = x;
        // Applied outside the loop, so the make-up gain does not alter the resonance.
        buf[i] = _gain * y4;
    }
}

// Runs two filters side by side, f0 in lane 0 and f1 in lane 1, with the upper lanes at zero. Fold
// mode and the quantiser switch are read from f0 alone, so both filters must share the fold mode
// and have their colours both zero or both positive.
void SqueezeFilter::process_block_2(SqueezeFilter& f0, SqueezeFilter& f1, float* buf0, float* buf1,
                                    int nbr_spl) noexcept
{
    using V = fnd::Simd4f;
    const auto pair = [](float a, float b) { return V::set(a, b, 0, 0); };
    const V one = V::set1(1);
    const V m_one = V::set1(-1);
    const auto soft = [&](V x)
    {
        const V h = min(max(x, m_one), one);
        const V d = h - x;
        return x + d * V::set1(0.5f) * abs(d);
    };
    std::array<V, 4> st;
    for (size_t j = 0; j < 4; ++j)
    {
        st[j] = pair(f0._s[j], f1._s[j]);
    }
    V x_prev = pair(f0._x_prev, f1._x_prev);
    V gain = pair(f0._gain, f1._gain);
    const V gain_target = pair(f0._gain_target, f1._gain_target);
    const V gain_smooth = pair(f0._gain_smooth, f1._gain_smooth);
    const V fb_gain = pair(f0._fb_gain, f1._fb_gain);
    const V a = pair(f0._a, f1._a);
    const V b = pair(f0._b, f1._b);
    const V thr = pair(f0._thr, f1._thr);
    const V inv_thr = pair(f0._inv_thr, f1._inv_thr);
    const V thr2 = pair(f0._thr2, f1._thr2);
    const V color_step = pair(f0._color_step, f1._color_step);
    const V inv_color_step = pair(f0._inv_color_step, f1._inv_color_step);
    const V color_blend = pair(f0._color_blend, f1._color_blend);
    const bool quant = (f0._color_step > 0);
    const int fold = f0._fold;
    for (int i = 0; i < nbr_spl; ++i)
    {
        gain = gain + (gain_target - gain) * gain_smooth;

        const V q = min(max(st[3] + V::set1(0.125f), m_one), one);
        const V fb = fb_gain * (q + q * (abs(q) - q * q) - V::set1(0.138671875f));

        V s2 = st[2];
        if (fold == Fold_HARD)
        {
            s2 = select(cmp_gt(abs(s2), thr), -s2, s2);
        }
        else if (fold == Fold_SOFT)
        {
            // Both outcomes are computed and picked per lane, because one channel may be below the
            // threshold while the other is above it.
            const V u = s2 * inv_thr;
            const V u2 = u * u;
            const V u4 = u2 * u2;
            const V in = u * thr2 * (one - u4 * u4) - s2;
            s2 = select(cmp_le(abs(s2), thr), in, -s2);
        }
        st[2] = s2;

        const V s0 = soft(st[0]);
        const V s1 = soft(st[1]);
        const V s2l = soft(st[2]);
        const V s3 = soft(st[3]);

        V fq = fb;
        if (quant)
        {
            const V t = fb * inv_color_step;
            // Truncation is done lane by lane in scalar code, for the two lanes in use.
            const V tt = pair(std::trunc(t.lane(0)), std::trunc(t.lane(1)));
            fq = fb + color_blend * (color_step * tt - fb);
        }
        const V x = pair(buf0[i], buf1[i]) - fq;

        const V y1 = b * (x_prev + x) - a * s0;
        const V y2 = b * (s0 + y1) - a * s1;
        const V y3 = b * (s1 + y2) - a * s2l;
        const V y4 = b * (s2l + y3) - a * s3;
        st = { y1, y2, y3, y4 };
        x_prev = x;
        const V out = gain * y4;
        buf0[i] = out.lane(0);
        buf1[i] = out.lane(1);
    }
    // The loop works on local copies, so states, last input and smoothed gain go back to their
    // filters for the next block; the coefficients have not changed.
    for (size_t j = 0; j < 4; ++j)
    {
        f0._s[j] = st[j].lane(0);
        f1._s[j] = st[j].lane(1);
    }
    f0._x_prev = x_prev.lane(0);
    f1._x_prev = x_prev.lane(1);
    f0._gain = gain.lane(0);
    f1._gain = gain.lane(1);
}

Squeezer::Squeezer(piapi::HostInterface& host)
    : _host(host)
    , _chn_arr(_max_nbr_chn)
{
    dsp::mix::Align::setup();
    const ParamDescSet& desc_set = _desc.use_desc_set();
    _state_set.init(piapi::ParamCateg_GLOBAL, desc_set);
    // Defaults in natural units. They reach the filters only with the forced update in do_reset().
    _state_set.set_val_nat(desc_set, Param_FREQ, 5120);
    _state_set.set_val_nat(desc_set, Param_RESO, 0.25);
    _state_set.set_val_nat(desc_set, Param_COLOR, 0.75);
    _state_set.set_val_nat(desc_set, Param_DRIVE, 4);
    _state_set.set_val_nat(desc_set, Param_FOLD, 0);
    _state_set.set_ramp_time(Param_FREQ, 0.01);
    _state_set.set_ramp_time(Param_DRIVE, 0.01);
    // Frequency and resonance share a flag because set_freq_reso() takes them together.
    _state_set.use_flag(Param_FREQ).add_observer(_flag_freq);
    _state_set.use_flag(Param_RESO).add_observer(_flag_freq);
    _state_set.use_flag(Param_COLOR).add_observer(_flag_color);
    _state_set.use_flag(Param_DRIVE).add_observer(_flag_drive);
    _state_set.use_flag(Param_FOLD).add_observer(_flag_fold);
}

double Squeezer::do_get_param_val(piapi::ParamCateg /*categ*/, int index, int /*note*/) const
{
    return _state_set.get_target(index);
}

int Squeezer::do_reset(double sample_freq, int /*max_buf_len*/, int& latency)
{
    _sample_freq = float(sample_freq);
    _state_set.set_sample_freq(sample_freq);
    _state_set.clear_buffers();

    const double* coef_42 = halfband::PolyphaseIir2Designer::use_coefs(3, tbw_42);
    const double* coef_21 = halfband::PolyphaseIir2Designer::use_coefs(8, tbw_21);
    for (auto& chn : _chn_arr)
    {
        chn._us.set_coefs(coef_42, coef_21);
        chn._ds.set_coefs(coef_42, coef_21);
        for (auto& flt : chn._flt)
        {
            // The filters work on upsampled data, hence the factor of 4. This has to precede
            // update_param(), where the cutoff is divided by this rate.
            flt.set_sample_freq(4 * _sample_freq);
        }
    }

    // Sub-blocks never exceed 64 samples, whatever the caller's maximum.
    _buf.assign(_sub_len, 0.f);
    // One stretch of 256 samples per channel, 64 at four times the rate.
    _buf_ovr.assign(_max_nbr_chn * _sub_len * 4, 0.f);

    // Settings go first, since clearing copies the gain target; the old drive and output gain are
    // then aligned to avoid a ramp in the first sub-block.
    update_param(true);
    clear_buffers();
    _drive_old = _drive;
    _out_gain_old = _out_gain;
    _param_proc.req_steady_state();
    _state = State_ACTIVE;

    latency = halfband::PolyphaseIir2Designer::compute_latency_4x_round_trip(coef_42, 3, coef_21, 8, sample_freq);
    return 0;
}

void Squeezer::update_param(bool force)
{
    bool upd_freq = _flag_freq.get_state() || force;
    bool upd_color = _flag_color.get_state() || force;
    if (_flag_fold.get_state() || force)
    {
        _flag_fold.reset();
        // Rounded and clamped, because the result is used as an index into each channel's filters.
        _fold = std::clamp(int(std::floor(_state_set.get_target_nat(Param_FOLD) + 0.5)), 0, Fold_NBR_ELT - 1);
        // The newly selected filter is brought up to date at once.
        upd_freq = true;
        // Settings go only to the selected filter, so the one switched in may still hold older
        // values.
        upd_color = true;
    }
    if (upd_freq)
    {
        _flag_freq.reset();
        const float f = float(_state_set.get_block_end_nat(Param_FREQ));
        const float r = float(_state_set.get_block_end_nat(Param_RESO));
        for (auto& chn : _chn_arr)
        {
            chn._flt[size_t(_fold)].set_freq_reso(f, r);
        }
    }
    if (upd_color)
    {
        _flag_color.reset();
        const float c = float(_state_set.get_block_end_nat(Param_COLOR));
        for (auto& chn : _chn_arr)
        {
            chn._flt[size_t(_fold)].set_color(c);
        }
    }
    if (_flag_drive.get_state() || force)
    {
        _flag_drive.reset();
        _drive = float(_state_set.get_block_end_nat(Param_DRIVE));
        // Compensates the drive down to a quarter: drive 2 gives 0.5 and drive 4 gives 0.25, and
        // beyond that the output gain stays at 0.25.
        _out_gain = std::max(1 / _drive, 0.25f);
    }
}

void Squeezer::clear_buffers() noexcept
{
    for (auto& chn : _chn_arr)
    {
        chn._us.clear_buffers();
        chn._ds.clear_buffers();
        for (auto& flt : chn._flt)
        {
            flt.clear_buffers();
        }
    }
}

void Squeezer::do_process_block(piapi::ProcInfo& proc)
{
    const int nbr_spl = proc._nbr_spl;
    const int nbr_chn = std::min({ proc._nbr_chn_in, proc._nbr_chn_out, _max_nbr_chn });
    _param_proc.handle_msg(proc);
    // Drops pending ramps, so the block starts directly at the current drive and output gain.
    if (_param_proc.is_steady_state())
    {
        _drive_old = _drive;
        _out_gain_old = _out_gain;
    }
    if (_param_proc.is_clear_buffers())
    {
        clear_buffers();
    }

    for (int pos = 0; pos < nbr_spl; pos += _sub_len)
    {
        const int len = std::min(_sub_len, nbr_spl - pos);
        // Has to run before update_param(), which reads the values reached at the end of this
        // sub-block.
        _state_set.process_block(len);
        update_param(false);
        std::array<float*, _max_nbr_chn> ovr_arr {};
        for (int c = 0; c < nbr_chn; ++c)
        {
            Channel& chn = _chn_arr[size_t(c)];
            float* buf = _buf.data();
            // The oversampled signals need separate areas because both channels are filtered
            // together afterwards, whereas _buf is reused by one channel after the other.
            ovr_arr[size_t(c)] = _buf_ovr.data() + c * _sub_len * 4;
            dsp::mix::Align::copy_1_1_vlrauto(buf, proc._src_arr[c] + pos, len, _drive_old, _drive);
            for (int i = 0; i < len; ++i)
            {
                // This argument order also sends NaN to a finite value.
                buf[i] = std::min(2.f, std::max(-2.f, buf[i]));
            }
            chn._us.process_block(ovr_arr[size_t(c)], buf, len);
        }
        if (nbr_chn == 2)
        {
            SqueezeFilter::process_block_2(_chn_arr[0]._flt[size_t(_fold)], _chn_arr[1]._flt[size_t(_fold)], ovr_arr[0],
                                           ovr_arr[1], len * 4);
        }
        else if (nbr_chn == 1)
        {
            _chn_arr[0]._flt[size_t(_fold)].process_block(ovr_arr[0], len * 4);
        }
        for (int c = 0; c < nbr_chn; ++c)
        {
            float* buf = _buf.data();
            _chn_arr[size_t(c)]._ds.process_block(buf, ovr_arr[size_t(c)], len);
            dsp::mix::Align::copy_1_1_vlrauto(proc._dst_arr[c] + pos, buf, len, _out_gain_old, _out_gain);
        }
        // The ramps end here, so the next sub-block starts from the values just reached.
        _drive_old = _drive;
        _out_gain_old = _out_gain;
    }

    algo::copy_extra_outputs(proc, nbr_chn);
}

} // namespace mfx::pi::lpfs
