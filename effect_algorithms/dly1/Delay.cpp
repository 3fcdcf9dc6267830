/*
 * Runs a two-channel feedback delay block by block. Parameter changes raise group flags that
 * cascade into one common flag; the block loop then cuts the audio into shorter pieces and turns
 * new values into filter corners, delay times and ramp targets. For each piece the delayed signal
 * is read, band-passed and cross-fed, and the input plus the scaled result is pushed back into the
 * lines. The delay times limit how long a piece may be. A reset must come before audio, because
 * filters, ramps and lines depend on the rate it sets.
 */
#include "dly1/Delay.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace mfx::pi::dly1
{

namespace
{


// 2^v with a second-order polynomial on the fraction.
double fast_exp2(double v)
{
    const double e = std::floor(v);
    const float r = float(v - e);
    // The polynomial gives 1 at r = 0 and 2 at r = 1, so the curve has no jump at whole numbers.
    // For v = 1.5 the result is 2 * 1.4167 = 2.8333, against an exact 2.8284.
    const float p = 1 + r * (0.6666667f + 0.33333334f * r);
    return std::ldexp(double(p), int(e));
}

// 1 / tan(pi f), f = frequency / rate.
double inv_tan_approx(double f)
{
    const double f2 = f * f;
    // f must be above 0, since it divides the result. At f = 0.25 the sum is 0.2495 and the result
    // 0.998, where the exact value is 1.
    return (0.31830987 - 1.0471976 * f2 - 0.86128545 * f2 * f2) / f;
}

} // namespace

// -------------------------------------------------------------------------------------------------

void GainRamp::set_sample_freq(double fs) noexcept
{
    _sample_freq = fs;
    // One over the ramp length in samples: 0.00125 s at 48000 Hz is 60 samples, so a move covers
    // 1/60 of its span per sample. A zero time gives 0, and set_target() then jumps instead.
    _rate = (_time > 0) ? 1 / (_time * fs) : 0;
}

void GainRamp::set_target(double v) noexcept
{
    if (_time <= 0)
    {
        _start = _target = _cur = v;
        _step = 0;
        return;
    }
    const double step = (v - _cur) * _rate;
    // A new slope takes over when the ramp is idle, turns round or has to go faster; otherwise the
    // steeper running slope stays and the target is reached sooner. Halfway from 0 to 1 with a
    // step of 1/60, a new target of 0.8 asks for only 0.3/60, so the old step is kept and arrives
    // after 18 samples.
    if (_target == _start || step * _step <= 0 || std::fabs(step) > std::fabs(_step))
    {
        _step = step;
    }
    _start = _cur;
    _target = v;
}

void GainRamp::snap() noexcept
{
    _start = _cur = _target;
    _step = 0;
}

void GainRamp::advance(int n, float& beg, float& end) noexcept
{
    beg = float(_cur);
    _cur += _step * n;
    // The product is positive once the value has passed the target in either direction, and zero
    // when it is reached or nothing moves, so one test ends rising and falling ramps without
    // overshoot.
    if (_step * (_cur - _target) >= 0)
    {
        _start = _cur = _target;
        _step = 0;
    }
    // The caller draws a straight line from beg to end, so a ramp that finishes inside the block
    // is spread over all n samples.
    end = float(_cur);
}

// -------------------------------------------------------------------------------------------------

DelayChn::DelayChn()
{
    _line.set_max_delay_time(_max_time);
    _reader.set_delay_line(_line);
    _reader.set_crossfade(256);
    _reader.set_resampling_range(-4, 4);
}

void DelayChn::set_sample_freq(double fs)
{
    _sample_freq = fs;
    _line.set_sample_freq(fs, 0);
    _line.set_max_delay_time(_max_time);
}

void DelayChn::set_time(double t)
{
    // Fetched before set_delay_time() replaces it, since the block limit below depends on both
    // times.
    const double prev = _reader.get_delay_time();
    _time = t;
    _reader.set_delay_time(t, 0);
    // A running crossfade still reads at the older time, so the shorter of the two bounds the block.
    const double t_min = std::min(t, (prev > 0) ? prev : t);
    const int est = _line.do_estimate_max_one_shot_proc_w_feedback(t_min);
    // The lower bound of 1 keeps the loop in Delay::do_process_block() moving, and the upper one
    // matches the work buffers.
    _max_blk = std::clamp(est, 1, _buf_len);
}

// Builds a first-order high-pass at lo times a first-order low-pass at hi as one biquad. Neither
// factor has a gain above 1, so the filter adds no gain to the feedback loop. Needs 0 < lo <= hi <
// fs / 2.
void DelayChn::set_filter(double lo, double hi)
{
    _f_lo = lo;
    _f_hi = hi;
    const double fs = _sample_freq;
    const double k = std::numbers::pi / fs;
    const double fc = std::sqrt(lo * hi);
    const double t_fc = std::tan(k * fc);
    // Both corners are warped by tan() and taken relative to the centre, so the analogue design
    // has its centre at 1.
    const double a = std::tan(k * lo) / t_fc;
    const double b = std::tan(k * hi) / t_fc;
    const double d0 = 1;
    const double d1 = (a + b) / (a * b);
    const double d2 = 1 / (a * b);
    const double n1 = 1 / a;
    const double kk = inv_tan_approx(fc / fs);
    const double den = d0 + d1 * kk + d2 * kk * kk;
    const double inv = 1 / den;
    // The numerator has only an s term, which the bilinear transform turns into 1 - z^-2: zeros at
    // DC and Nyquist, and a middle coefficient of 0.
    const float bz[3] = { float(n1 * kk * inv), 0.f, float(-n1 * kk * inv) };
    const float az[3] = { 1.f, float(2 * (d0 - d2 * kk * kk) * inv), float((d0 - d1 * kk + d2 * kk * kk) * inv) };
    _filter.set_z_eq(bz, az);
}

void DelayChn::clear_buffers()
{
    _line.clear_buffers();
    _reader.clear_buffers();
    _filter.clear_buffers();
}

// -------------------------------------------------------------------------------------------------

Delay::Delay(piapi::HostInterface& host)
    : _host(host)
{
    const ParamDescSet& ds = _desc.use_desc_set();
    _state_set.init(piapi::ParamCateg_GLOBAL, ds);
    _state_set.set_val_nat(ds, Param_LVL_IN, 1);
    _state_set.set_val_nat(ds, Param_LVL_DLY, 0.5);
    _state_set.set_val_nat(ds, Param_TIME_L, 0.375);
    _state_set.set_val_nat(ds, Param_FDBK_L, 0.5);
    _state_set.set_val_nat(ds, Param_FILTER_L, 0);
    _state_set.set_val_nat(ds, Param_LINK, 1);
    _state_set.set_val_nat(ds, Param_TIME_R, 0.375);
    _state_set.set_val_nat(ds, Param_FDBK_R, 0.5);
    _state_set.set_val_nat(ds, Param_FILTER_R, 0);
    _state_set.set_val_nat(ds, Param_PINGPONG, 0);

    // Left and right share one flag per group, so a change on either side refreshes both channels.
    _state_set.use_flag(Param_FILTER_L).add_observer(_flag_filter);
    _state_set.use_flag(Param_FILTER_R).add_observer(_flag_filter);
    for (int p : { Param_LVL_IN, Param_LVL_DLY, Param_FDBK_L, Param_FDBK_R, Param_PINGPONG })
    {
        _state_set.use_flag(p).add_observer(_flag_level);
    }
    _state_set.use_flag(Param_TIME_L).add_observer(_flag_time);
    _state_set.use_flag(Param_TIME_R).add_observer(_flag_time);
    _state_set.use_flag(Param_LINK).add_observer(_flag_link);
    _flag_filter.add_observer(_param_change_flag);
    _flag_level.add_observer(_param_change_flag);
    _flag_time.add_observer(_param_change_flag);
    _flag_link.add_observer(_param_change_flag);

    for (auto& r : _ramp_arr)
    {
        r.set_time(0.00125);
    }
    // Sized before its address goes to both readers below; a later resize could move the storage.
    _buf_fdbk.assign(DelayChn::_buf_len, 0.f);
    for (auto& b : _buf_dly)
    {
        b.assign(DelayChn::_buf_len, 0.f);
    }
    for (auto& c : _chn_arr)
    {
        c = std::make_shared<DelayChn>();
        c->_line.set_interpolator(_interp);
        // Both readers use the feedback buffer as scratch space. This works because
        // process_audio() finishes its reads before it writes feedback there.
        c->_reader.set_tmp_buf(_buf_fdbk.data(), DelayChn::_buf_len);
    }
}

double Delay::do_get_param_val(piapi::ParamCateg /*categ*/, int index, int /*note*/) const
{
    return _state_set.get_target(index);
}

int Delay::do_reset(double sample_freq, int /*max_buf_len*/, int& latency)
{
    latency = 0;
    _sample_freq = double(float(sample_freq));
    _state_set.set_sample_freq(_sample_freq);
    for (auto& r : _ramp_arr)
    {
        r.set_sample_freq(_sample_freq);
    }
    for (auto& c : _chn_arr)
    {
        c->set_sample_freq(_sample_freq);
    }
    // The rates are set first because the filter corners are computed from them. Snapping follows
    // the new targets, so playback starts at the final gains instead of fading from old ones.
    update_param(true);
    snap_ramps();
    clear_channels();
    _param_proc.req_steady_state();
    _state = State_ACTIVE;
    return 0;
}

void Delay::update_filter(int chn, double x)
{
    const double fs = _sample_freq;
    // Makes the control finer around its centre: x = 0.5 gives y = 0.2656, while -1, 0 and 1 map
    // to themselves.
    const double y = x * (x * x * x * x + 1) * 0.5;
    double lo = 5;
    double hi = 0.48 * fs;
    if (y < -0.1)
    {
        // Ten octaves, from 20 Hz at y = -1 to 20480 Hz at y = -0.1.
        hi = 20 * fast_exp2(10 * (y + 1) / 0.9);
    }
    else if (y < 0)
    {
        // Opens the high corner linearly over the last tenth, from 20480 to 23040 Hz at a rate of
        // 48000, so it meets both neighbouring ranges without a jump.
        hi = 20480 + (0.48 * fs - 20480) * (y + 0.1) / 0.1;
    }
    else if (y < 0.1)
    {
        lo = 5 + 15 * y / 0.1;
    }
    else
    {
        // Continues from the 20 Hz where the linear part ends. For x = 0.5 the exponent is 1.84
        // and the low corner lands near 72 Hz.
        lo = 20 * fast_exp2(10 * (y - 0.1) / 0.9);
    }
    // At low host rates the corners would pass Nyquist and the design would blow up.
    hi = std::min(hi, 0.48 * fs);
    // Limited after hi, so that lo <= hi holds as set_filter() needs it.
    lo = std::min(lo, hi);
    _chn_arr[std::size_t(chn)]->set_filter(lo, hi);
}

void Delay::update_param(bool force)
{
    const auto nat = [this](int i) { return _state_set.get_block_end_nat(i); };
    if (_flag_link.get_state() || force)
    {
        // Linking is settled first: it decides which side's values are used below, and raising the
        // other three flags makes their sections run in this same call.
        _flag_link.reset();
        _link_flag = (_state_set.get_target_nat(Param_LINK) >= 0.5);
        _flag_filter.set();
        _flag_level.set();
        _flag_time.set();
    }
    if (_flag_filter.get_state() || force)
    {
        _flag_filter.reset();
        update_filter(0, nat(Param_FILTER_L));
        if (_link_flag)
        {
            DelayChn& l = *_chn_arr[0];
            _chn_arr[1]->set_filter(l._f_lo, l._f_hi);
        }
        else
        {
            update_filter(1, nat(Param_FILTER_R));
        }
    }
    if (_flag_level.get_state() || force)
    {
        _flag_level.reset();
        // Only the targets change here; process_audio() moves the gains themselves.
        _ramp_arr[Ramp_LVL_IN].set_target(float(nat(Param_LVL_IN)));
        _ramp_arr[Ramp_LVL_DLY].set_target(float(nat(Param_LVL_DLY)));
        _ramp_arr[Ramp_FDBK_L].set_target(float(nat(Param_FDBK_L)));
        _ramp_arr[Ramp_FDBK_R].set_target(float(nat(_link_flag ? Param_FDBK_L : Param_FDBK_R)));
        _ramp_arr[Ramp_PINGPONG].set_target(float(nat(Param_PINGPONG)));
    }
    if (_flag_time.get_state() || force)
    {
        _flag_time.reset();
        _time_l = float(nat(Param_TIME_L));
        _time_r = float(nat(_link_flag ? Param_TIME_L : Param_TIME_R));
        _chn_arr[0]->set_time(_time_l);
        _chn_arr[1]->set_time(_time_r);
    }
}

void Delay::snap_ramps()
{
    for (auto& r : _ramp_arr)
    {
        r.snap();
    }
}

void Delay::clear_channels()
{
    for (auto& c : _chn_arr)
    {
        c->clear_buffers();
    }
}

void Delay::do_process_block(piapi::ProcInfo& proc)
{
    // The stored count starts at 0, so the first block with outputs lands here as well. The linked
    // mono path does not feed the right line, so its old content is dropped before another layout
    // plays.
    if (proc._nbr_chn_out != _nbr_chn_out)
    {
        _nbr_chn_out = proc._nbr_chn_out;
        update_param(true);
        snap_ramps();
        clear_channels();
    }
    _nbr_chn_in = proc._nbr_chn_in;

    _param_proc.handle_msg(proc);
    bool clear_pending = _param_proc.is_clear_buffers();

    const int nbr_spl = proc._nbr_spl;
    int pos = 0;
    while (pos < nbr_spl)
    {
        int len = nbr_spl - pos;
        if (_param_change_flag.get_state())
        {
            _param_change_flag.reset();
            // After a change the next piece is at most 64 samples long, so new values are taken up
            // in small steps. One change in a 200-sample block gives pieces of 64 and 136, unless
            // the flag is raised again.
            len = std::min(len, 64);
            // Has to run before update_param(), which reads the values reached at the end of this
            // piece.
            _state_set.process_block(len);
            update_param(false);
        }
        else
        {
            _state_set.process_block(len);
        }
        // A clear request is honoured even in a block without parameter changes.
        if (clear_pending)
        {
            clear_pending = false;
            // Comes after the parameter update, so the ramps snap to the newest targets.
            snap_ramps();
            clear_channels();
        }
        int sub = 0;
        while (sub < len)
        {
            // The lines receive new samples only after the read, so a piece must fit the shorter
            // limit of the two channels. With a limit of 50, 64 samples run as 50 and 14.
            const int n = std::min({ len - sub, _chn_arr[0]->get_max_blk(), _chn_arr[1]->get_max_blk() });
            process_audio(proc, pos + sub, n);
            sub += n;
        }
        pos += len;
    }
}

void Delay::process_audio(piapi::ProcInfo& proc, int pos, int n)
{
    const int nbr_in = std::max(_nbr_chn_in, 1);
    const int nbr_out = _nbr_chn_out;
    const float* in_l = proc._src_arr[0] + pos;
    const float* in_r = proc._src_arr[(nbr_in >= 2) ? 1 : 0] + pos;
    float* fb = _buf_fdbk.data();
    float* dl = _buf_dly[0].data();
    float* dr = _buf_dly[1].data();
    DelayChn& cl = *_chn_arr[0];
    DelayChn& cr = *_chn_arr[1];
    const float inv_n = 1.0f / float(n);

    float fbl0, fbl1, fbr0, fbr1, pp0, pp1, mi0, mi1, md0, md1;

    // One output with linked settings runs the left line alone; the right one is neither read nor
    // fed.
    if (_link_flag && nbr_out == 1)
    {
        _ramp_arr[Ramp_FDBK_L].advance(n, fbl0, fbl1);
        _ramp_arr[Ramp_LVL_IN].advance(n, mi0, mi1);
        _ramp_arr[Ramp_LVL_DLY].advance(n, md0, md1);
        float* out = proc._dst_arr[0] + pos;
        cl._reader.read_data(dl, n, 0);
        cl._filter.process_block(dl, dl, n);
        const float dfb = (fbl1 - fbl0) * inv_n;
        const float dmi = (mi1 - mi0) * inv_n;
        const float dmd = (md1 - md0) * inv_n;
        for (int i = 0; i < n; ++i)
        {
            const float fi = float(i);
            fb[i] = in_l[i] + dl[i] * (fbl0 + fi * dfb);
            out[i] = in_l[i] * (mi0 + fi * dmi) + dl[i] * ((md0 + fi * dmd) * 0.5f);
        }
        cl._line.push_block(fb, n);
        return;
    }

    _ramp_arr[Ramp_FDBK_L].advance(n, fbl0, fbl1);
    _ramp_arr[Ramp_FDBK_R].advance(n, fbr0, fbr1);
    _ramp_arr[Ramp_PINGPONG].advance(n, pp0, pp1);
    _ramp_arr[Ramp_LVL_IN].advance(n, mi0, mi1);
    _ramp_arr[Ramp_LVL_DLY].advance(n, md0, md1);

    cl._reader.read_data(dl, n, 0);
    cr._reader.read_data(dr, n, 0);
    dsp::iir::Biquad::process_block_pair(cl._filter, dl, dl, cr._filter, dr, dr, n);

    const float dpp = (pp1 - pp0) * inv_n;
    for (int i = 0; i < n; ++i)
    {
        const float p = pp0 + float(i) * dpp;
        const float l = dl[i];
        const float r = dr[i];
        // The cross-feed sits ahead of both feedback and output, so it affects the two. The
        // weights add up to 1: with p = 0.25 a left-only echo leaves 0.75 on the left and 0.25 on
        // the right, and p = 1 swaps the sides.
        dl[i] = (1 - p) * l + p * r;
        dr[i] = p * l + (1 - p) * r;
    }

    const float dfbl = (fbl1 - fbl0) * inv_n;
    const float dfbr = (fbr1 - fbr0) * inv_n;
    for (int i = 0; i < n; ++i)
    {
        fb[i] = in_l[i] + dl[i] * (fbl0 + float(i) * dfbl);
    }
    // Has to be pushed before the right side reuses the same buffer.
    cl._line.push_block(fb, n);
    for (int i = 0; i < n; ++i)
    {
        fb[i] = in_r[i] + dr[i] * (fbr0 + float(i) * dfbr);
    }
    cr._line.push_block(fb, n);

    const float dmi = (mi1 - mi0) * inv_n;
    const float dmd = (md1 - md0) * inv_n;
    if (nbr_out == 2)
    {
        float* out_l = proc._dst_arr[0] + pos;
        float* out_r = proc._dst_arr[1] + pos;
        for (int i = 0; i < n; ++i)
        {
            const float gi = mi0 + float(i) * dmi;
            const float gd = md0 + float(i) * dmd;
            out_l[i] = in_l[i] * gi + dl[i] * gd;
            out_r[i] = in_r[i] * gi + dr[i] * gd;
        }
        return;
    }
    for (int c = 0; c < nbr_out; ++c)
    {
        const float* in = proc._src_arr[std::min(c, nbr_in - 1)] + pos;
        float* out = proc._dst_arr[c] + pos;
        for (int i = 0; i < n; ++i)
        {
            out[i] = in[i] * (mi0 + float(i) * dmi);
        }
    }
    if (nbr_out >= 1)
    {
        float* o0 = proc._dst_arr[0] + pos;
        // With a single output both pointers meet, so left and right echoes add up there. Outputs
        // from the third on stay dry.
        float* o1 = proc._dst_arr[(nbr_out >= 2) ? 1 : 0] + pos;
        for (int i = 0; i < n; ++i)
        {
            const float gd = md0 + float(i) * dmd;
            o0[i] += dl[i] * gd;
            o1[i] += dr[i] * gd;
        }
    }
}

} // namespace mfx::pi::dly1
