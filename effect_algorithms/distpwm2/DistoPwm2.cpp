/*
 * Rebuilds the input as pulses from four oscillators that restart on its threshold crossings. Each
 * block copies and filters the input, lists the crossings of each channel, renders every active
 * oscillator between its triggers, and mixes the results with gliding levels. A last stage
 * compares input and output envelopes to derive one gain for all processed channels. Crossing
 * counts, oscillator phases, level glides, filter memory and the previous gain carry over between
 * blocks, so blocks must be processed in order and after do_reset, which sizes the buffers.
 */
#include "distpwm2/DistoPwm2.h"

#include "common/ExtraOutputs.h"

#include <algorithm>
#include <cmath>

namespace mfx::pi::distpwm2
{

namespace
{

// Trigger period of each oscillator, in crossings.
constexpr std::array<int, DistoPwm2::_nbr_osc> per_arr = { 2, 1, 4, 8 };

// Quintic 6u^5 - 15u^4 + 10u^3, going from 0 to 1 with zero slope and curvature at both ends, so
// that pieces joined in gen_wave meet without a kink. It is meant for u in 0..1; u = 0.5 gives
// 0.5.
inline float smooth_step(float u) noexcept
{
    const float u3 = u * u * u;
    return u3 * (10 + u * (-15 + 6 * u));
}

// Bilinear transform with s = k (1 - z^-1) / (1 + z^-1). n and d hold the s-plane coefficients in
// ascending powers, and everything is scaled so that a[0] is 1. The denominator evaluated at s = k
// must not be zero.
inline double bilinear_2(float b[3], float a[3], double k, const double n[3], const double d[3])
{
    const double k2 = k * k;
    const double inv = 1.0 / (d[2] * k2 + d[1] * k + d[0]);
    b[0] = float((n[2] * k2 + n[1] * k + n[0]) * inv);
    b[1] = float(2 * (n[0] - n[2] * k2) * inv);
    b[2] = float((n[2] * k2 - n[1] * k + n[0]) * inv);
    a[0] = 1;
    a[1] = float(2 * (d[0] - d[2] * k2) * inv);
    a[2] = float((d[2] * k2 - d[1] * k + d[0]) * inv);
    return inv;
}

// A filter section takes two neighbouring lanes, one per channel, so lane_beg is 0 for the first
// section and 2 for the second.
inline void set_lanes(dsp::iir::Biquad4SimdData& data, int lane_beg, const float b[3], const float a[3]) noexcept
{
    for (int lane = lane_beg; lane < lane_beg + 2; ++lane)
    {
        for (int i = 0; i < 3; ++i)
        {
            data._z_eq_b[i][lane] = b[i];
            data._z_eq_a[i][lane] = a[i];
        }
    }
}

} // namespace

// One-pole smoothing of the power averaged over the channels, with the attack coefficient when the
// power rises and the release one when it falls. The state is a squared level, so callers take the
// square root: inputs 0.1 and 0.3 average to 0.05, a level of about 0.224.
void DistoPwm2::Follower::process(const float* const* chn_arr, int nbr_chn, int nbr_spl) noexcept
{
    const float scale = (nbr_chn > 1) ? 1.0f / float(nbr_chn) : 1.0f;
    float st = _state;
    for (int i = 0; i < nbr_spl; ++i)
    {
        float sum = 0;
        for (int c = 0; c < nbr_chn; ++c)
        {
            const float x = chn_arr[c][i];
            sum += x * x;
        }
        // The tiny offset stops the state from decaying into denormal floats during silence.
        const float s = 1e-30f + sum * scale;
        st += (s - st) * ((s >= st) ? _coef_atk : _coef_rls);
    }
    _state = st;
}

DistoPwm2::DistoPwm2(piapi::HostInterface& host)
    : FxFrame(host)
{
    init_param(Param_PREFILTER, 1, 0, _param_change_flag_detect);
    init_param(Param_DETECT, 0, 0, _param_change_flag_detect);
    init_param(Param_THRESHOLD, 1e-4, 0, _param_change_flag_detect);
    init_param(Param_DENSITY, 1, 0.01, _param_change_flag_level);
    init_param(Param_SUSTAIN, 0, 0.01, _param_change_flag_level);
    init_param(Param_GATE, 1e-4, 0.01, _param_change_flag_level);
    for (int j = 0; j < _nbr_osc; ++j)
    {
        const int base = Param_OSC_BASE + j * Param_OSC_NBR_ELT;
        auto& flag = _param_change_flag_osc_arr[size_t(j)];
        init_param(base + Param_OSC_TYPE, 0, 0, flag);
        // Only the first oscillator is audible by default.
        init_param(base + Param_OSC_LVL, (j == 0) ? 1 : 0, 0, flag);
        init_param(base + Param_OSC_FREQ, 2000, 0, flag);
    }
    // Group flags forward to the main flag, so update_param can test a single flag when nothing
    // has moved and still find out which group changed.
    _param_change_flag_detect.add_observer(_param_change_flag);
    _param_change_flag_level.add_observer(_param_change_flag);
    for (auto& flag : _param_change_flag_osc_arr)
    {
        flag.add_observer(_param_change_flag);
    }
}

void DistoPwm2::update_prefilter() noexcept
{
    // Second section: flat, or 5 Hz high-pass times a 500 Hz or 50 Hz low-pass.
    static const double flat_n[3] = { 1, 2, 1 };
    static const double flat_d[3] = { 1, 2, 1 };
    // The denominator is (1 + s)(1 + 100 s) with s relative to f0, which puts the corners at 500
    // Hz and 500 / 100 = 5 Hz. The numerator 100 s brings the gain between them close to 1 (100 /
    // 101 at the centre).
    static const double mild_n[3] = { 0, 100, 0 };
    static const double mild_d[3] = { 1, 101, 100 };
    static const double strong_n[3] = { 0, 10, 0 };
    static const double strong_d[3] = { 1, 11, 10 };
    const double* n = flat_n;
    const double* d = flat_d;
    double f0 = 500;
    if (_prefilter == 1)
    {
        n = mild_n;
        d = mild_d;
    }
    else if (_prefilter == 2)
    {
        n = strong_n;
        d = strong_d;
        f0 = 50;
    }
    float b[3];
    float a[3];
    bilinear_2(b, a, distcommon::prewarp_tan(f0, double(_sample_freq)), n, d);
    // Replaces the coefficients only; the filter memory is kept, so a new setting takes over while
    // the signal runs.
    set_lanes(*_det_flt, 2, b, a);
}

// Brings the working values in line with the parameters that changed, or with all of them when
// force is set. The rate must be known before the call, since the filter design and the half
// periods depend on it.
void DistoPwm2::update_param(bool force)
{
    if (!_param_change_flag.get_state() && !force)
    {
        return;
    }
    _param_change_flag.reset();

    if (_param_change_flag_detect.get_state() || force)
    {
        _param_change_flag_detect.reset();
        _prefilter = std::clamp(get_target_int(Param_PREFILTER), 0, 2);
        update_prefilter();
        _peak_flag = (get_target_int(Param_DETECT) == 1);
        _threshold = float(get_target_nat(Param_THRESHOLD));
    }
    if (_param_change_flag_level.get_state() || force)
    {
        _param_change_flag_level.reset();
        // These three have a ramp time, so the value reached at the end of the current block is
        // used rather than the final target.
        _density = float(get_end_nat(Param_DENSITY));
        _sustain = float(get_end_nat(Param_SUSTAIN));
        _gate = float(get_end_nat(Param_GATE));
    }
    for (int j = 0; j < _nbr_osc; ++j)
    {
        auto& flag = _param_change_flag_osc_arr[size_t(j)];
        if (!flag.get_state() && !force)
        {
            continue;
        }
        flag.reset();
        const int base = Param_OSC_BASE + j * Param_OSC_NBR_ELT;
        const int type = std::clamp(get_target_int(base + Param_OSC_TYPE), 0, int(PulseType_NBR_ELT) - 1);
        const float freq = float(get_target_nat(base + Param_OSC_FREQ));
        // Half period in samples: 2000 Hz at 44100 Hz gives 11.025. For the rectangular pulse this
        // is its whole width.
        const float h = 0.5f * _sample_freq / freq;
        for (auto& chn : _chn_arr)
        {
            OscState& os = chn._osc_arr[size_t(j)];
            os._type = type;
            os._half_per = h;
            os._inv_half_per = 1.0f / h;
        }

        // Level glide: never slower than a glide already running in the same direction.
        Osc& osc = _osc_arr[size_t(j)];
        const double v = get_end_nat(base + Param_OSC_LVL);
        if (osc._glide_time <= 0)
        {
            osc._beg = v;
            osc._end = v;
            osc._cur = v;
            osc._step = 0;
        }
        else
        {
            const double d = (v - osc._cur) * osc._rate;
            // A new step is taken when no glide is running, when the direction flips, or when the
            // new step is steeper. Going from 0 to 1 sets a step of 1/4410 per sample with the
            // default rate; asking for 1 again at 0.5 would give half of that, so the running step
            // is kept.
            if (osc._beg == osc._end || (d < 0) != (osc._step < 0) || std::fabs(d) > std::fabs(osc._step))
            {
                osc._step = d;
            }
            osc._beg = osc._cur;
            osc._end = v;
        }
    }
}

int DistoPwm2::do_reset(double sample_freq, int max_buf_len, int& latency)
{
    reset_param_states(sample_freq);
    _sample_freq = float(sample_freq);
    _inv_fs = float(1.0 / sample_freq);

    // First section: Butterworth low-pass at 1500 Hz.
    const double k = distcommon::prewarp_tan(1500, double(_sample_freq));
    const double sq2 = double(1.4142135f);
    const double inv = 1.0 / (k * k + sq2 * k + 1);
    const float b[3] = { float(inv), float(2 * inv), float(inv) };
    const float a[3] = { 1, float(2 * (1 - k * k) * inv), float((k * k - sq2 * k + 1) * inv) };
    set_lanes(*_det_flt, 0, b, a);
    update_prefilter();

    const int len = distcommon::round_up_4(max_buf_len);
    // Twice the block length, because the two channels are interleaved.
    _buf_det.assign(size_t(len) * 2, 0.0f);
    for (auto& osc : _osc_arr)
    {
        osc._buf.assign(size_t(len), 0.0f);
    }
    for (auto& buf : _buf_mix)
    {
        buf.assign(size_t(len), 0.0f);
    }
    for (auto& chn : _chn_arr)
    {
        chn._cross_list.clear();
        // At most one crossing is recorded per sample, so this capacity spares push_back any
        // allocation while processing, as long as blocks respect max_buf_len.
        chn._cross_list.reserve(size_t(len));
    }

    _env_in.update(_sample_freq);
    _env_out.update(_sample_freq);
    _gain = 1;

    update_param(true);
    // Has to follow update_param, which may only have started level glides; clearing then jumps
    // each level to its target.
    clear_buffers();
    _param_proc.req_steady_state();
    _state = State_ACTIVE;
    latency = 0;
    return 0;
}

void DistoPwm2::clear_buffers() noexcept
{
    auto& flt = *_det_flt;
    for (int i = 0; i < 2; ++i)
    {
        for (int l = 0; l < 4; ++l)
        {
            flt._mem_x[i][l] = 0;
            flt._mem_y[i][l] = 0;
        }
    }
    flt._mem_pos = 0;
    for (auto& chn : _chn_arr)
    {
        for (auto& os : chn._osc_arr)
        {
            // Parks the oscillator far past its pulse, so it outputs its resting value until a
            // crossing restarts it.
            os._phase = 1e6f;
        }
        // An even count means that the detector waits for an upward crossing first.
        chn._cross_cnt = 0;
        chn._last_det = 0;
    }
    for (auto& osc : _osc_arr)
    {
        osc._beg = osc._end;
        osc._cur = osc._end;
        osc._step = 0;
    }
    _gain_old = _gain;
}

// Renders len samples from the oscillator's current phase and stores the phase reached, so
// consecutive calls join up. The phase counts samples since the last trigger, and q expresses it
// in half periods (in full periods for the saw). A zero length, as when a trigger falls on the
// first sample, leaves the phase untouched.
void DistoPwm2::gen_wave(float* dst, int len, OscState& osc) noexcept
{
    if (len <= 0)
    {
        return;
    }
    const float a = osc._amp;
    const float h = osc._half_per;
    const float ih = osc._inv_half_per;
    float p = osc._phase;
    switch (osc._type)
    {
        case PulseType_RECT:
        {
            int i = 0;
            if (p < 1)
            {
                // Rising edge placed within the sample
                float v = a * (2 * p - 1);
                // A pulse no longer than one sample can also end here, so the falling edge is
                // blended into the same sample.
                const float t = p - h;
                if (t >= 0 && t <= 1)
                {
                    v += t * (-a - v);
                }
                dst[i++] = v;
                p += 1;
            }
            while (i < len)
            {
                const float t = p - h;
                if (t < 0)
                {
                    // Counts the samples left before the falling edge: with h = 11.025 and p =
                    // 1.25, t is -9.775 and 10 samples are filled, which brings p to 11.25.
                    const int n = std::min(len - i, int(-std::floor(t)));
                    std::fill(dst + i, dst + i + n, a);
                    i += n;
                    p += float(n);
                }
                else if (t <= 1)
                {
                    // Continuing that example, t = 0.225 gives 0.55 a, the sample being split
                    // between high and low.
                    dst[i++] = (1 - 2 * t) * a;
                    p = 1e6f + 1;
                }
                else
                {
                    std::fill(dst + i, dst + len, -a);
                    p += float(len - i);
                    i = len;
                }
            }
            break;
        }
        case PulseType_RAMP:
            for (int i = 0; i < len; ++i)
            {
                const float q = p * ih;
                // A straight rise from -a to a over one full period, then rest at -a.
                dst[i] = (q < 2) ? a * q - a : -a;
                p += 1;
            }
            break;
        case PulseType_CYCLE:
            for (int i = 0; i < len; ++i)
            {
                const float q = p * ih;
                float v;
                if (q < 0.5f)
                {
                    // One smooth cycle: up to the peak at q = 0.5, down to the trough at 1.5 and
                    // back to zero at 2, followed by silence.
                    v = smooth_step(2 * q);
                }
                else if (q < 1.5f)
                {
                    v = 2 * smooth_step(1.5f - q) - 1;
                }
                else if (q < 2)
                {
                    v = smooth_step(2 * q - 3) - 1;
                }
                else
                {
                    std::fill(dst + i, dst + len, 0.0f);
                    p = 1e6f;
                    break;
                }
                dst[i] = v * a;
                p += 1;
            }
            break;
        case PulseType_SINE:
        {
            float q = p * ih;
            // The amplitude drops by 2 % of its start value per half period and reaches zero after
            // 50 of them. It is derived again from the phase on each call, so splitting a block at
            // crossings does not disturb the decay.
            float e = a * std::max(1 - 0.02f * q, 0.0f);
            const float de = 0.02f * a * ih;
            for (int i = 0; i < len; ++i)
            {
                float v;
                if (q < 0.5f)
                {
                    v = smooth_step(2 * q);
                }
                else
                {
                    const float w = q - 0.5f;
                    const float n = std::floor(w);
                    // Keeps the conversion to int in range for a very large phase.
                    const int ni = (n < 1e6f) ? int(n) : 0;
                    // Folds the position into 0..2, falling half first: w = 3.25 gives ni = 3 and
                    // f = 1.25, a quarter of the way up the rising half.
                    const float f = w - float(ni & ~1);
                    v = ((ni & 1) == 0) ? 2 * smooth_step(1 - f) - 1 : 2 * smooth_step(f - 1) - 1;
                }
                dst[i] = (e > 0) ? e * v : 0.0f;
                q += ih;
                e = std::max(e - de, 0.0f);
            }
            p += float(len);
            break;
        }
        case PulseType_SAW:
        {
            const float r = 0.5f * ih;
            float q = p * r;
            // Drops by 4 % per full period, the same pace as the sine's 2 % per half period.
            float e = a * std::max(1 - 0.04f * q, 0.0f);
            const float de = 0.04f * a * r;
            for (int i = 0; i < len; ++i)
            {
                dst[i] = (e > 0) ? e * (2 * (q - std::floor(q)) - 1) : 0.0f;
                q += r;
                e = std::max(e - de, 0.0f);
            }
            p += float(len);
            break;
        }
        default:
            std::fill(dst, dst + len, 0.0f);
            break;
    }
    // Idle oscillators stay far past their pulse; keep the clock from growing without bound.
    osc._phase = std::min(p, 1e6f + 1);
}

// Events come before update_param so that changes apply to this block. Input envelope and
// detection signal must be computed before the channel loop, because rendering overwrites the mix
// buffers holding the input copies.
void DistoPwm2::do_process_block(piapi::ProcInfo& proc)
{
    const int nbr_chn = get_nbr_chn_min(proc);
    const int nbr_spl = proc._nbr_spl;
    handle_events(proc);
    update_param(false);

    if (_param_proc.is_clear_buffers())
    {
        clear_buffers();
        for (auto& osc : _osc_arr)
        {
            osc._active_flag = false;
        }
    }
    if (nbr_chn < 1 || nbr_spl < 1)
    {
        return;
    }

    // Guarded copies of the inputs, in the mix buffers until the oscillators fill them.
    const float* src_arr[2];
    for (int c = 0; c < nbr_chn; ++c)
    {
        distcommon::copy_sanitize(_buf_mix[size_t(c)].data(), proc._src_arr[c], nbr_spl);
        src_arr[c] = _buf_mix[size_t(c)].data();
    }

    const bool level_flag = (_density < 1 || _gate > 0);
    if (level_flag)
    {
        _env_in.process(src_arr, nbr_chn, nbr_spl);
    }

    // Detection signal, one frame late
    float* det = _buf_det.data();
    // A mono input is fed to both detection lanes to keep the two-channel layout.
    const float* s1 = (nbr_chn == 2) ? src_arr[1] : src_arr[0];
    for (int i = 0; i < nbr_spl; ++i)
    {
        det[2 * i] = src_arr[0][i];
        det[2 * i + 1] = s1[i];
    }
    dsp::iir::Biquad4Simd_Proc<>::process_block_2x2_latency(*_det_flt, det, det, nbr_spl);

    for (auto& osc : _osc_arr)
    {
        const double start = osc._cur;
        if (osc._step != 0)
        {
            osc._cur += osc._step * nbr_spl;
            // True once the level has met or passed its target in either direction: with a step of
            // -0.1, a current level of 0.15 and a target of 0.2, the product is positive and the
            // level snaps to 0.2.
            if (osc._step * (osc._cur - osc._end) >= 0)
            {
                osc._cur = osc._end;
                osc._beg = osc._end;
                osc._step = 0;
            }
        }
        // False only for a level that starts at zero and stays there. A skipped oscillator keeps
        // its phase frozen, while crossings go on being counted.
        osc._active_flag = (start != 0 || start != osc._cur);
        osc._lvl_beg = float(start);
        osc._lvl_end = float(osc._cur);
    }

    const float thr = _threshold;
    for (int c = 0; c < nbr_chn; ++c)
    {
        Channel& chn = _chn_arr[size_t(c)];
        chn._cross_list.clear();
        uint32_t cnt = chn._cross_cnt;
        float last = chn._last_det;
        for (int i = 0; i < nbr_spl; ++i)
        {
            const float x = det[2 * i + c];
            const bool even = ((cnt & 1) == 0);
            // The parity of the count holds the hysteresis state: even waits for +thr, odd for
            // -thr. Entries with an even index are therefore upward crossings.
            if ((even && x >= thr) || (!even && x <= -thr))
            {
                // Time since the crossing, in samples: thr = 0.0001, last = -0.0001 and x = 0.0003
                // give 0.5.
                float frac = even ? (x - thr) / (x - last) : (-x - thr) / (last - x);
                // A threshold change can leave the previous sample past the new threshold (0/0).
                if (!(frac >= 0))
                {
                    frac = 0;
                }
                frac = std::min(frac, 1.0f);
                chn._cross_list.push_back(ZeroCross { i, cnt, frac });
                ++cnt;
            }
            last = x;
        }
        chn._cross_cnt = cnt;
        chn._last_det = last;

        float* mix = _buf_mix[size_t(c)].data();
        bool first_flag = true;
        for (int j = 0; j < _nbr_osc; ++j)
        {
            Osc& osc = _osc_arr[size_t(j)];
            if (!osc._active_flag)
            {
                continue;
            }
            OscState& os = chn._osc_arr[size_t(j)];
            const uint32_t per_m1 = uint32_t(per_arr[size_t(j)] - 1);
            // The mask requires periods that are powers of two. Period 2 fires on 0, 2, 4 (each
            // upward crossing), 1 on each crossing, 4 on 1, 5, 9 and 8 on 3, 11, 19. Such masks
            // also stay regular when the 32-bit count wraps.
            const uint32_t trig_val = per_m1 / 2;
            float* buf = osc._buf.data();
            int pos = 0;
            for (const ZeroCross& zc : chn._cross_list)
            {
                if ((zc._idx & per_m1) == trig_val)
                {
                    // Finishes the old waveform up to the crossing before the phase restarts. The
                    // list is in ascending position order, so the segments never overlap.
                    gen_wave(buf + pos, zc._pos - pos, os);
                    os._phase = zc._frac;
                    pos = zc._pos;
                }
            }
            gen_wave(buf + pos, nbr_spl - pos, os);

            if (first_flag)
            {
                // The first active oscillator overwrites the buffer, which still holds the input
                // copy; later ones add to it.
                distcommon::copy_ramp(mix, buf, nbr_spl, osc._lvl_beg, osc._lvl_end);
                first_flag = false;
            }
            else
            {
                distcommon::mix_ramp(mix, buf, nbr_spl, osc._lvl_beg, osc._lvl_end);
            }
        }
        if (first_flag)
        {
            // With no active oscillator the input copy is still in the buffer and would otherwise
            // reach the output.
            std::fill(mix, mix + nbr_spl, 0.0f);
        }
        std::copy(mix, mix + nbr_spl, proc._dst_arr[c]);
    }

    if (level_flag)
    {
        // Measured before any gain is applied, so the gain does not feed back into its own
        // measurement.
        _env_out.process(proc._dst_arr, nbr_chn, nbr_spl);
        const float lvl_in = std::sqrt(std::max(_env_in._state, 0.0f));
        const float lvl_out = std::sqrt(std::max(_env_out._state, 0.0f));
        float gain = 1;
        if (lvl_out > 0)
        {
            const float g = std::min(std::max(lvl_in, _sustain) / lvl_out, 1.0f);
            // Density 1 gives a gain of 1, the raw pulse level; density 0 brings the output down
            // to the input level or the sustain level, whichever is higher. An input of 0.01
            // against an output of 0.1, with density 0.5 and no sustain, gives about 0.316.
            gain = std::pow(g, 1 - _density);
            if (_gate > 0 && lvl_in < _gate)
            {
                const float r = lvl_in / _gate;
                const float r2 = r * r;
                const float r4 = r2 * r2;
                // Eighth power of the ratio: an input at half the gate level is scaled by 1/256,
                // about -48 dB.
                gain *= r4 * r4;
            }
            gain = std::min(gain, 2 / lvl_out);
        }
        _gain = gain;
    }
    else
    {
        _gain = 1;
    }
    if (_param_proc.is_steady_state())
    {
        // In steady state the new gain applies from the first sample, without a ramp from the old
        // one.
        _gain_old = _gain;
    }
    if (_gain != 1 || _gain_old != 1)
    {
        for (int c = 0; c < nbr_chn; ++c)
        {
            distcommon::scale_ramp(proc._dst_arr[c], nbr_spl, _gain_old, _gain);
        }
    }

    algo::copy_extra_outputs(proc, nbr_chn);
    _gain_old = _gain;
}

} // namespace mfx::pi::distpwm2
