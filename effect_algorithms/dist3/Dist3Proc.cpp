/*
 * Runs the distortion at four times the sample rate, with a bias that can follow the level of the
 * input or of the delayed output. A sub-block is filtered and its bias derived, then the driven
 * signal is upsampled, slew-limited, shaped, optionally passed through a sagging supply,
 * downsampled, levelled and filtered again. Gain, level and bias setters only store targets, which
 * process_sub_block ramps to. reset must come first because it sizes the buffers, then
 * clear_buffers, which lines up the feedback positions. With feedback on, a sub-block may not
 * exceed 16 samples.
 */
#include "dist3/Dist3Proc.h"

#include "simd4f.h"

#include <algorithm>
#include <cmath>


namespace mfx::pi::dist3
{

// Psu ////////////////////////////////////////////////////////////////////////

void Psu::set_sample_freq(float sample_freq) noexcept
{
    _sample_freq = sample_freq;
    // At 4 * 44100 Hz this gives 1 / (10.58 + 0.5) = 0.09. The clamp to 1 acts below about 8.3
    // kHz, where the smoothing stages would otherwise overshoot.
    const float k = std::min(1.0f / (6e-5f * sample_freq + 0.501f), 1.0f);
    _sm_pos._k = k;
    _sm_neg._k = k;
    update_consts();
}

void Psu::set_ripple_freq(float freq) noexcept
{
    _freq = freq;
    update_consts();
}

void Psu::update_consts() noexcept
{
    if (_sample_freq > 0 && _freq > 0 && _decay > 0)
    {
        // A one-pole with coefficient c decays by the ratio r over half a ripple period.
        _c = float(1 - std::exp(std::log(double(_decay)) / (0.5 * double(_sample_freq) / double(_freq))));
        _inv_c = 1.0f / _c;
        // A full turn of the phase is 2^32, so the step is the fraction of a period per sample in
        // those units: 55 Hz at 176400 Hz gives about 1.34 million.
        const double step = std::floor(double(_freq) / double(_sample_freq) * 4294967296.0 + 0.5);
        _phase_step = uint32_t(int64_t(step));
    }
}

void Psu::clear_buffers() noexcept
{
    for (Smoother* sm : { &_sm_pos, &_sm_neg })
    {
        sm->_in = 0;
        sm->_first = 0;
        sm->_out = 0;
    }
    _charge_pos = 0;
    _charge_neg = 0;
    _phase = 0;
}

// Handles one rail, seen as positive. A ripple above the rail recharges it; otherwise only
// positive signal drains it. With a rail of zero or more, a negative x passes unchanged and draws
// nothing, which lets process_sample call this once per polarity.
inline void Psu::process_polarity(Smoother& sm, float& charge, float& x, float ripple) noexcept
{
    // Soft limit of x to the rail level v: unchanged up to 0.75 v, v from 1.25 v, parabolic between.
    auto limit = [](float xx, float v)
    {
        if (xx <= 0.75f * v)
        {
            return xx;
        }
        if (xx >= 1.25f * v)
        {
            return v;
        }
        // With v = 1, an input of 1 gives t = 0.5 and an output of 0.9375. The slope is 1 at the
        // lower joint and 0 at the upper one. For v = 0 one of the tests above has already
        // returned, so the division is not reached.
        const float t = 1 - 0.5f * (xx - 0.75f * v) / (0.25f * v);
        return 0.75f * v + 0.25f * v * (1 - t * t);
    };

    const float v = sm._out;
    const float k = sm._k;
    if (v < ripple)
    {
        sm._in = ripple;
        sm._first += (ripple - sm._first) * k;
        sm._out = v + k * (sm._first - v);
        // Keeps charge * _c equal to the rail, so that a later discharge continues from this level
        // without a jump.
        charge = sm._out * _inv_c;
        x = limit(x, sm._out);
    }
    else
    {
        x = limit(x, v);
        if (x > 0)
        {
            // The rail falls by x * _c per sample. With x held at the rail that is a factor of 1 -
            // _c, the decay rate set in update_consts.
            charge -= x;
            const float target = charge * _c;
            sm._in = target;
            // Discharge is immediate: both stages are put on the target and carry no lag into the
            // next recharge. The target can lie above v after a higher ripple frequency has
            // enlarged _c, and the rail then glides up.
            if (v > target)
            {
                sm._first = target;
                sm._out = target;
            }
            else
            {
                sm._first += (target - sm._first) * k;
                sm._out = v + k * (sm._first - v);
            }
        }
    }
}

inline float Psu::process_sample(float x) noexcept
{
    // Reading the phase as signed puts p between -0.5 and 0.5. The parabola on the next line
    // approximates a sine: p = 0.25 gives 1 and p = 0.125 gives 0.75.
    const float p = float(int32_t(_phase)) * (1.0f / 4294967296.0f);
    float s = 8 * p - 16 * p * std::fabs(p);
    _phase += _phase_step;
    // Pulls the parabola towards a true sine: 0.75 becomes 0.708, against 0.7071 for an eighth of
    // a turn, while 0 and 1 stay put.
    s += (s * std::fabs(s) - s) * 0.224008f;
    // Full-wave rectified: two humps per period with a peak of _inv_load, so a load of 2 halves
    // the level the rails can charge to.
    const float ripple = std::fabs(s * _inv_load);

    process_polarity(_sm_pos, _charge_pos, x, ripple);
    x = -x;
    process_polarity(_sm_neg, _charge_neg, x, ripple);
    return -x;
}

void Psu::process_block(float* buf, int nbr_spl) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
    {
        buf[i] = process_sample(buf[i]);
    }
}

// Dist3Proc //////////////////////////////////////////////////////////////////

distcommon::OvrsplDesign Dist3Proc::use_ovrspl()
{
    return distcommon::use_ovrspl_design_std();
}

Dist3Proc::Dist3Proc()
{
    const auto design = use_ovrspl();
    for (auto& chn : _chn_arr)
    {
        chn._us.set_coefs(design._coef_42, design._coef_21);
        chn._ds.set_coefs(design._coef_42, design._coef_21);
    }
}

void Dist3Proc::reset(double sample_freq, int max_buf_len)
{
    _sample_freq = float(sample_freq);
    _inv_fs = float(1.0 / sample_freq);
    const int len = distcommon::round_up_4(max_buf_len);
    for (int c = 0; c < 2; ++c)
    {
        _buf_a[size_t(c)].assign(size_t(len), 0.0f);
        _buf_b[size_t(c)].assign(size_t(len), 0.0f);
        _buf_c[size_t(c)].assign(size_t(len) * 4, 0.0f);
        _buf_d[size_t(c)].assign(size_t(len) * 4, 0.0f);
    }

    // Bilinear form of the 5 Hz DC blocker; b1 = -b0 puts its zero at DC. The input and output
    // filters both merge these coefficients into their own, so they must be ready before either is
    // built.
    const float k_dcb = distcommon::prewarp(5, _inv_fs);
    const float inv = 1.0f / (k_dcb + 1);
    _dcb_b0 = k_dcb * inv;
    _dcb_b1 = -k_dcb * inv;
    _dcb_a1 = (1 - k_dcb) * inv;

    const float fs4 = 4 * _sample_freq;
    int fdbk_len = 1;
    // Finds the smallest power of two that holds max_buf_len + 16 samples, so that a mask can wrap
    // the positions: 1024 needs 1040 and gets 2048.
    while (fdbk_len <= max_buf_len + _fdbk_dly - 1)
    {
        fdbk_len *= 2;
    }
    for (auto& chn : _chn_arr)
    {
        // 10 Hz at the base rate, run at 4x: the corner lies at 40 Hz.
        distcommon::set_butter_hp(chn._hpf4, 10, _inv_fs);
        for (SlewLim* sl : { &chn._slew_in, &chn._slew_out })
        {
            sl->_step = sl->_rate / fs4;
        }
        for (auto& shp : chn._shaper_arr)
        {
            shp.set_sample_freq(fs4);
        }
        chn._psu.set_sample_freq(fs4);
        chn._fdbk_buf.assign(size_t(fdbk_len), 0.0f);
        chn._fdbk_mask = fdbk_len - 1;
        chn._fdbk_wpos &= chn._fdbk_mask;
        chn._fdbk_rpos = (chn._fdbk_rpos + chn._fdbk_delay - _fdbk_dly) & chn._fdbk_mask;
        chn._fdbk_delay = _fdbk_dly;
    }
    update_output_filter();
    set_bias_lpf_freq(_bias_lpf_freq);
    _in_flt_pending_flag = true;
}

void Dist3Proc::clear_buffers() noexcept
{
    for (auto& chn : _chn_arr)
    {
        chn._in_flt.clear_buffers();
        chn._bias_lpf.clear_buffers();
        chn._hpf4.clear_buffers();
        chn._out_flt.clear_buffers();
        chn._slew_in._last = 0;
        chn._slew_out._last = 0;
        chn._last_bias = 0;
        chn._us.clear_buffers();
        chn._ds.clear_buffers();
        for (auto& shp : chn._shaper_arr)
        {
            shp.clear_buffers();
        }
        chn._psu.clear_buffers();
        std::fill(chn._fdbk_buf.begin(), chn._fdbk_buf.end(), 0.0f);
        chn._fdbk_rpos = 0;
        // The writer starts 16 samples ahead of the reader, so the first 16 bias samples come from
        // silence.
        chn._fdbk_wpos = chn._fdbk_delay;
    }
    for (Ramp* r : { &_drive, &_out_lvl, &_bias_stat, &_bias_dyn })
    {
        r->_beg = r->_target;
        r->_end = r->_target;
        r->_step = 0;
    }
    _in_flt_pending_flag = true;
}

void Dist3Proc::restart() noexcept
{
    clear_buffers();
    for (auto& chn : _chn_arr)
        for (auto& shp : chn._shaper_arr)
            shp.restart();
}

void Dist3Proc::set_hpf_freq(float f) noexcept
{
    _hpf_freq = f;
    // Deferred because the shelf also depends on the drive: one rebuild at the next sub-block
    // covers a change of both.
    _in_flt_pending_flag = true;
}

void Dist3Proc::set_input_slew(float rate) noexcept
{
    for (auto& chn : _chn_arr)
    {
        chn._slew_in._rate = rate;
        // Largest change per 4x sample: 64000 at 44100 Hz gives 64000 / 176400 = 0.36. The rate
        // itself is kept so that reset can derive the step again.
        chn._slew_in._step = rate * 0.25f * _inv_fs;
    }
}

void Dist3Proc::set_output_slew(float rate) noexcept
{
    for (auto& chn : _chn_arr)
    {
        chn._slew_out._rate = rate;
        chn._slew_out._step = rate * 0.25f * _inv_fs;
    }
}

void Dist3Proc::set_lpf_freq(float f) noexcept
{
    _lpf_freq = f;
    update_output_filter();
}

void Dist3Proc::set_bias(float stat, float dyn) noexcept
{
    _bias_stat._target = stat;
    _bias_dyn._target = dyn;
}

void Dist3Proc::set_bias_lpf_freq(float f) noexcept
{
    _bias_lpf_freq = f;
    for (auto& chn : _chn_arr)
    {
        distcommon::set_butter_lp(chn._bias_lpf, f, _inv_fs);
    }
}

void Dist3Proc::set_supply(bool on_flag, float inv_load, float ripple_freq) noexcept
{
    _supply_flag = on_flag;
    for (auto& chn : _chn_arr)
    {
        chn._psu.set_inv_load(inv_load);
        chn._psu.set_ripple_freq(ripple_freq);
    }
}

void Dist3Proc::set_drive(float gain, float out_lvl) noexcept
{
    _drive._target = gain;
    _out_lvl._target = out_lvl;
    _in_flt_pending_flag = true;
}

void Dist3Proc::set_type(int type) noexcept
{
    for (auto& chn : _chn_arr)
    {
        for (auto& shp : chn._shaper_arr)
        {
            shp.set_type(type);
        }
    }
}

// Multiplies the first-order sections (b0 + b1 z^-1) / (1 + a1 z^-1) and (d0 + d1 z^-1) / (1 + e1
// z^-1) into one biquad, so a single pass does the work of both.
void Dist3Proc::combine_dc_blocker(double b[3], double a[3], double b0, double b1, double a1, double d0, double d1,
                                   double e1) noexcept
{
    b[0] = b0 * d0;
    b[1] = b0 * d1 + b1 * d0;
    b[2] = b1 * d1;
    a[0] = 1;
    a[1] = a1 + e1;
    a[2] = a1 * e1;
}

void Dist3Proc::update_input_filter() noexcept
{
    // Shelf (s + 1/g) / (s + 1): unity above the corner, 1/g below, so the drive leaves the low end.
    const float g = std::max(_drive._target, 1.0f);
    const float k = distcommon::prewarp(_hpf_freq, _inv_fs);
    const float inv = 1.0f / (k + 1);
    const float ig = 1.0f / g;
    double b[3];
    double a[3];
    // The shelf part has a gain of 1/g at DC and 1 at half the sample rate. A gain setting of 1
    // means a drive of 8, so lows are cut to 1/8 and come out of the drive at 1. For g = 1
    // numerator and denominator are equal and the shelf is flat.
    combine_dc_blocker(b, a, (k + ig) * inv, (ig - k) * inv, (1 - k) * inv, _dcb_b0, _dcb_b1, _dcb_a1);
    for (auto& chn : _chn_arr)
    {
        chn._in_flt.set_z_eq(b, a);
    }
    _in_flt_pending_flag = false;
}

void Dist3Proc::update_output_filter() noexcept
{
    const float k = distcommon::prewarp(_lpf_freq, _inv_fs);
    const float inv = 1.0f / (k + 1);
    double b[3];
    double a[3];
    combine_dc_blocker(b, a, inv, inv, (1 - k) * inv, _dcb_b0, _dcb_b1, _dcb_a1);
    for (auto& chn : _chn_arr)
    {
        chn._out_flt.set_z_eq(b, a);
    }
}

void Dist3Proc::process_sub_block(float* const* dst, const float* const* src, int nbr_spl, int nbr_chn) noexcept
{
    if (nbr_spl <= 0)
    {
        return;
    }
    const float inv_n = 1.0f / float(nbr_spl);
    for (Ramp* r : { &_drive, &_out_lvl, &_bias_stat, &_bias_dyn })
    {
        // Starting from the previous end keeps gain and bias continuous: from 8 to 16 over 16
        // samples the step is 0.5.
        r->_beg = r->_end;
        r->_end = r->_target;
        r->_step = (r->_end - r->_beg) * inv_n;
    }
    if (_in_flt_pending_flag)
    {
        update_input_filter();
    }

    const int n4 = nbr_spl * 4;
    const int nc = std::min(nbr_chn, 2);

    float fac_beg;
    float fac_end;
    // The factor is negative for a positive dynamic bias, so a louder source lowers the bias. Only
    // the end values are products; between them the factor follows a straight line.
    if (_class_b_flag)
    {
        fac_beg = -_drive._beg * _bias_dyn._beg;
        fac_end = -_drive._end * _bias_dyn._end;
    }
    else if (_feedback_flag)
    {
        fac_beg = -16 * _bias_dyn._beg;
        fac_end = -16 * _bias_dyn._end;
    }
    else
    {
        fac_beg = -4 * _drive._beg * _bias_dyn._beg;
        fac_end = -4 * _drive._end * _bias_dyn._end;
    }
    const float fac_step = (fac_end - fac_beg) * inv_n;

    for (int c = 0; c < nc; ++c)
    {
        Channel& chn = _chn_arr[size_t(c)];
        float* buf_a = _buf_a[size_t(c)].data();
        float* buf_b = _buf_b[size_t(c)].data();
        // The input is copied out before dst[c] is touched, which lets dst be src and frees dst[c]
        // as scratch space for the delayed output.
        distcommon::copy_sanitize(buf_a, src[c], nbr_spl);
        chn._in_flt.process_block(buf_a, buf_a, nbr_spl);

        // Bias source
        if (_feedback_flag)
        {
            float* fb = dst[c];
            int rpos = chn._fdbk_rpos;
            for (int i = 0; i < nbr_spl; ++i)
            {
                // This reads only what earlier calls wrote, as long as nbr_spl is at most the 16
                // samples between the two positions.
                fb[i] = chn._fdbk_buf[size_t(rpos)];
                rpos = (rpos + 1) & chn._fdbk_mask;
            }
            chn._fdbk_rpos = rpos;
            for (int i = 0; i < nbr_spl; ++i)
            {
                buf_b[i] = std::fabs(fb[i]);
            }
        }
        else
        {
            for (int i = 0; i < nbr_spl; ++i)
            {
                buf_b[i] = std::fabs(buf_a[i]);
            }
        }
        chn._bias_lpf.process_block(buf_b, buf_b, nbr_spl);
        for (int i = 0; i < nbr_spl; ++i)
        {
            const float fi = float(i);
            // In class A with the direct source, drive 8, dynamic 0.1, static 0.2 and an envelope
            // of 0.25 give 0.2 - 3.2 * 0.25 = -0.6.
            buf_b[i] = (_bias_stat._beg + _bias_stat._step * fi) + (fac_beg + fac_step * fi) * buf_b[i];
        }

        distcommon::scale_ramp(buf_a, nbr_spl, _drive._beg, _drive._end);
    }

    if (nc == 2)
    {
        distcommon::upsample_pair(_chn_arr[0]._us, _chn_arr[1]._us, _buf_c[0].data(), _buf_c[1].data(),
                                  _buf_a[0].data(), _buf_a[1].data(), nbr_spl);
    }
    else if (nc == 1)
    {
        _chn_arr[0]._us.process_block(_buf_c[0].data(), _buf_a[0].data(), nbr_spl);
    }

    for (int c = 0; c < nc; ++c)
    {
        Channel& chn = _chn_arr[size_t(c)];
        const float* buf_b = _buf_b[size_t(c)].data();
        float* buf_d = _buf_d[size_t(c)].data();
        float p = chn._last_bias;
        for (int i = 0; i < nbr_spl; ++i)
        {
            const float b = buf_b[i];
            // The bias reaches the 4x rate by straight lines: from 0 to 1 the four values are
            // 0.25, 0.5, 0.75 and 1. _last_bias carries the line across calls.
            const float d = b - p;
            buf_d[4 * i + 0] = p + 0.25f * d;
            buf_d[4 * i + 1] = p + 0.5f * d;
            buf_d[4 * i + 2] = p + 0.75f * d;
            buf_d[4 * i + 3] = b;
            p = b;
        }
        chn._last_bias = p;
    }

    // The slew limiters, the 4x high-pass and the supply are chains of dependent steps: with two
    // channels, one loop runs both chains side by side.
    if (nc == 2)
    {
        Channel& c0 = _chn_arr[0];
        Channel& c1 = _chn_arr[1];
        distcommon::process_pair(c0._slew_in, _buf_c[0].data(), c1._slew_in, _buf_c[1].data(), n4);
        // The high-pass must come before the bias is added, since it would otherwise remove that
        // slow offset.
        distcommon::process_pair(c0._hpf4, _buf_c[0].data(), c1._hpf4, _buf_c[1].data(), n4);
    }
    else if (nc == 1)
    {
        _chn_arr[0]._slew_in.process_block(_buf_c[0].data(), n4);
        _chn_arr[0]._hpf4.process_block(_buf_c[0].data(), _buf_c[0].data(), n4);
    }

    for (int c = 0; c < nc; ++c)
    {
        Channel& chn = _chn_arr[size_t(c)];
        float* buf_c = _buf_c[size_t(c)].data();
        float* buf_d = _buf_d[size_t(c)].data();
        if (_class_b_flag)
        {
            // Push-pull: D carries bias + signal, C bias - signal, each rectified with a
            // quadratic knee. Every piece is computed and one picked: on noise the range of v changes
            // at random. n4 is a multiple of 4 and the buffers are aligned.
            using fnd::Simd4f;
            // Half-width of the knee: below -1/16 the output is 0, from 1/16 on it is v, and in
            // between 4 (v + 1/16)^2, which meets both ends in value and slope. At v = 0 it gives
            // 1/64.
            const Simd4f q = Simd4f::set1(1.0f / 16);
            const Simd4f mq = Simd4f::set1(-1.0f / 16);
            const Simd4f four = Simd4f::set1(4.0f);
            auto rect = [&](Simd4f v)
            {
                const Simd4f u = v + q;
                const Simd4f low = fnd::select(fnd::cmp_ge(v, mq), four * u * u, Simd4f::zero());
                return fnd::select(fnd::cmp_ge(v, q), v, low);
            };
            for (int i = 0; i < n4; i += 4)
            {
                // Both inputs are loaded before either store, since the results overwrite them.
                const Simd4f s = Simd4f::load(buf_c + i);
                const Simd4f b = Simd4f::load(buf_d + i);
                rect(b + s).store(buf_d + i);
                (-rect(b - s)).store(buf_c + i);
            }
            chn._shaper_arr[0].process_block(buf_c, buf_c, n4);
            chn._shaper_arr[1].process_block(buf_d, buf_d, n4);
            for (int i = 0; i < n4; ++i)
            {
                buf_c[i] = 2 * buf_c[i] + buf_d[i];
            }
        }
        else
        {
            for (int i = 0; i < n4; ++i)
            {
                buf_c[i] = 2 * buf_c[i] + buf_d[i];
            }
            chn._shaper_arr[0].process_block(buf_c, buf_c, n4);
        }
    }

    if (nc == 2)
    {
        distcommon::process_pair(_chn_arr[0]._slew_out, _buf_c[0].data(), _chn_arr[1]._slew_out, _buf_c[1].data(), n4);
    }
    else if (nc == 1)
    {
        _chn_arr[0]._slew_out.process_block(_buf_c[0].data(), n4);
    }

    // While the supply is off, its rails and phase stay frozen; they are picked up again when it
    // is switched on, unless a clear comes between.
    if (_supply_flag)
    {
        if (nc == 2)
        {
            distcommon::process_pair(_chn_arr[0]._psu, _buf_c[0].data(), _chn_arr[1]._psu, _buf_c[1].data(), n4);
        }
        else if (nc == 1)
        {
            _chn_arr[0]._psu.process_block(_buf_c[0].data(), n4);
        }
    }

    if (nc == 2)
    {
        distcommon::downsample_pair(_chn_arr[0]._ds, _chn_arr[1]._ds, _buf_a[0].data(), _buf_a[1].data(),
                                    _buf_c[0].data(), _buf_c[1].data(), nbr_spl);
    }
    else if (nc == 1)
    {
        _chn_arr[0]._ds.process_block(_buf_a[0].data(), _buf_c[0].data(), nbr_spl);
    }

    for (int c = 0; c < nc; ++c)
    {
        Channel& chn = _chn_arr[size_t(c)];
        float* buf_a = _buf_a[size_t(c)].data();
        // Level first, then feedback, then the output filter: the bias follows the signal at its
        // final level but before the output filter's DC blocker takes the offset away.
        distcommon::scale_ramp(buf_a, nbr_spl, _out_lvl._beg, _out_lvl._end);

        if (_feedback_flag)
        {
            int wpos = chn._fdbk_wpos;
            for (int i = 0; i < nbr_spl; ++i)
            {
                chn._fdbk_buf[size_t(wpos)] = buf_a[i];
                wpos = (wpos + 1) & chn._fdbk_mask;
            }
            chn._fdbk_wpos = wpos;
        }

        chn._out_flt.process_block(dst[c], buf_a, nbr_spl);
    }
}

} // namespace mfx::pi::dist3
