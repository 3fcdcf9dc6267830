#include "dclip/DiodeClipper.h"

#include "fnd/Approx.h"

#include <algorithm>
#include <cmath>

namespace mfx::pi::dclip
{

namespace
{

// Natural logarithm through the fast base-2 one; a non-positive argument counts as 1e-8.
inline float log_approx(float x) noexcept
{
    if (!(x > 0))
    {
        x = 1e-8f;
    }
    return fnd::Approx::log2(x) * 0.6931472f;
}

} // namespace

// Per shape: the diode conducting on positive voltages, then the one on negative voltages.
const std::array<std::array<DiodeClipper::Diode, 2>, 4> DiodeClipper::_diode_param_arr = { {
    { { { 1e-16f, 1.3793103f }, { 1e-16f, 1.3793103f } } },
    { { { 1e-16f, 1.3793103f }, { 1e-7f, 5.517241f } } },
    { { { 8e-6f, 13.793102f }, { 8e-6f, 13.793102f } } },
    { { { 5e-6f, 13.793102f }, { 1e-5f, 27.586205f } } },
} };

distcommon::OvrsplDesign DiodeClipper::use_ovrspl()
{
    return distcommon::use_ovrspl_design(0.255, 0.01);
}

DiodeClipper::DiodeClipper(piapi::HostInterface& host)
    : FxFrame(host)
{
    init_param(Param_GAIN, 1, 0.01, _param_change_flag);
    init_param(Param_CUTOFF, 20480, 0, _param_change_flag);
    init_param(Param_SHAPE, 0, 0, _param_change_flag);
    init_param(Param_PRECLIP, 100, 0, _param_change_flag);

    const auto design = use_ovrspl();
    for (auto& chn : _chn_arr)
    {
        chn._us.set_coefs(design._coef_42, design._coef_21);
        chn._ds.set_coefs(design._coef_42, design._coef_21);
        chn._dc_blocker.set_hpf(distcommon::prewarp(5, 1.0f / 44100));
    }
}

void DiodeClipper::update_param(bool force)
{
    if (!_param_change_flag.get_state() && !force)
    {
        return;
    }
    _param_change_flag.reset();

    const float cutoff = float(get_end_nat(Param_CUTOFF));
    const float gain = float(get_end_nat(Param_GAIN));
    const int shape = std::clamp(get_target_int(Param_SHAPE), 0, 3);
    const float preclip = float(get_end_nat(Param_PRECLIP));

    _gain_tgt = gain;
    _gain_step = (gain - _gain_cur) * _ramp_len_inv;
    _ramp_rem = _ramp_len;

    for (auto& chn : _chn_arr)
    {
        chn._res = 1.0f / (chn._cap * 6.2831855f * cutoff);
        chn._is_p = _diode_param_arr[size_t(shape)][0]._is;
        chn._n_p = _diode_param_arr[size_t(shape)][0]._n;
        chn._is_n = _diode_param_arr[size_t(shape)][1]._is;
        chn._n_n = _diode_param_arr[size_t(shape)][1]._n;
        chn._dirty_flag = true;
        chn._preclip = preclip;
    }
}

int DiodeClipper::do_reset(double sample_freq, int max_buf_len, int& latency)
{
    (void)max_buf_len;
    _sample_freq = float(sample_freq);
    _inv_fs = float(1.0 / sample_freq);
    reset_param_states(sample_freq);

    for (auto& chn : _chn_arr)
    {
        chn._fs4 = 4 * _sample_freq;
        chn._dirty_flag = true;
        chn._dc_blocker.set_hpf(distcommon::prewarp(5, _inv_fs));
    }

    const double delay = distcommon::compute_ovrspl_delay(use_ovrspl(), sample_freq);
    latency = int(std::floor(double(float(delay + 0.75)) + 0.5));

    _param_change_flag.set();
    update_param(true);
    _param_proc.req_steady_state();

    clear_buffers();
    _state = State_ACTIVE;
    return 0;
}

void DiodeClipper::clear_buffers() noexcept
{
    for (auto& chn : _chn_arr)
    {
        chn.clear_signal();
    }
    _gain_beg = _gain_tgt;
    _gain_cur = _gain_tgt;
    _gain_step = 0;
    _ramp_rem = 0;
}

void DiodeClipper::Channel::clear_signal() noexcept
{
    _us.clear_buffers();
    _ds.clear_buffers();
    _run.s = 0;
    _dc_blocker.clear_buffers();
}

void DiodeClipper::Channel::update_circuit() noexcept
{
    const float rc = _res * _cap;
    const float g = 1.0f / (1.0f + 2 * _fs4 * rc);
    _run.inv_rc = 1.0f / rc;
    _run.k1 = rc * g;
    _run.m4fs4 = -4 * _fs4;

    float* k = _run.coef[0];
    k[0] = g * _cap * _is_p;
    k[1] = 1.0f / (_vt * _n_p);
    k[2] = log_approx(k[0] * k[1]);
    k[3] = _vt * _n_p;

    k = _run.coef[1];
    k[0] = -(g * _cap * _is_n);
    k[1] = -1.0f / (_vt * _n_n);
    k[2] = log_approx(k[0] * k[1]);
    k[3] = -(_vt * _n_n);

    _dirty_flag = false;
}

void DiodeClipper::Channel::process_preclip(float* buf, int nbr_spl) noexcept
{
    const float lvl = _preclip;
    float x1 = _x1;
    float x2 = _x2;
    float o1 = _o1;
    float o2 = _o2;
    float o3 = _o3;
    for (int i = 0; i < nbr_spl; ++i)
    {
        const float x = buf[i];
        float xc = x;
        if (lvl < x)
        {
            xc = lvl;
        }
        if (x < -lvl)
        {
            xc = -lvl;
        }

        // Quadratic through the last three samples; its crossings of the clip levels inside the
        // last interval place the band-limited corner corrections.
        const float qa = (x2 + x) * 0.5f - x1;
        const float qb = (x - x2) * 0.5f;
        // |q| <= |x1| + |qb| + |qa| between the two previous samples: below the level, no corner.
        const float bound = std::fabs(x1) + std::fabs(qb) + std::fabs(qa);
        for (int side = 0; side < 2 && !(bound < lvl); ++side)
        {
            const float level = (side == 0) ? lvl : -lvl;
            const float disc = qb * qb - 4 * qa * (x1 - level);
            if (disc > 0)
            {
                const float sq = std::sqrt(disc);
                for (int r = 0; r < 2; ++r)
                {
                    const float root = (r == 0) ? sq : -sq;
                    const float tau = (root - qb) * (0.5f / qa);
                    if (tau >= -1 && tau < 0)
                    {
                        const float t = tau + 1;
                        const float slope = qb + 2 * qa * tau;
                        const float m = std::copysign(std::min(std::fabs(slope), 8.0f), level);
                        const float t2 = t * t;
                        const float t3 = t2 * t;
                        const float t4 = t2 * t2;
                        const float c0 = 0.008333334f - t * 0.041666668f + t2 * (0.083333336f - t * 0.083333336f) +
                                         t4 * (0.041666668f - t * 0.008333334f);
                        const float c1 = 0.23333333f - t * 0.5f + t3 * (1.0f / 3) + t4 * (t * 0.025f - 0.083333336f);
                        const float c2 = 0.008333334f + t * 0.041666668f + t2 * (1 + t) * 0.083333336f +
                                         t4 * (0.041666668f - t * 0.025f);
                        const float c3 = t4 * t * 0.008333334f;
                        o1 -= m * c0;
                        o2 -= m * c1;
                        o3 -= m * c2;
                        xc -= m * c3;
                    }
                }
            }
        }

        buf[i] = o1;
        o1 = o2;
        o2 = o3;
        o3 = xc;
        x2 = x1;
        x1 = x;
    }
    _x1 = x1;
    _x2 = x2;
    _o1 = o1;
    _o2 = o2;
    _o3 = o3;
}

inline float DiodeClipper::CircuitRun::step(float x) noexcept
{
    // Terms that do not depend on the state are formed beside the recursion through s.
    const float xr = x * inv_rc;
    const float p = xr - s;
    const float* k = coef[(p < 0) ? 1 : 0];
    const float u = k[0] + p * k1;
    const float w = k[1] * u + k[2];

    float w1;
    if (w <= -3.3414595f)
    {
        w1 = 0;
    }
    else if (w < 8)
    {
        w1 = ((-0.0013142931f * w + 0.047759313f) * w + 0.36319527f) * w + 0.63131833f;
    }
    else
    {
        w1 = w - log_approx(w);
    }
    const float e = fnd::Approx::exp2((w - w1) * 1.442695f);
    const float omega = w1 - (w1 - e) / (w1 + 1);

    const float v = u - k[3] * omega;
    s = m4fs4 * v - s;
    return v;
}

void DiodeClipper::Channel::process_circuit(float* buf, int nbr_spl) noexcept
{
    if (_dirty_flag)
    {
        update_circuit();
    }
    CircuitRun r = _run;
    for (int i = 0; i < nbr_spl; ++i)
    {
        buf[i] = r.step(buf[i]);
    }
    _run.s = distcommon::sanitize(r.s);
}

void DiodeClipper::process_circuit_pair(Channel& c0, float* b0, Channel& c1, float* b1, int nbr_spl) noexcept
{
    // The two recursions are independent: one loop lets them overlap.
    for (Channel* chn : { &c0, &c1 })
    {
        if (chn->_dirty_flag)
        {
            chn->update_circuit();
        }
    }
    CircuitRun r0 = c0._run;
    CircuitRun r1 = c1._run;
    for (int i = 0; i < nbr_spl; ++i)
    {
        b0[i] = r0.step(b0[i]);
        b1[i] = r1.step(b1[i]);
    }
    c0._run.s = distcommon::sanitize(r0.s);
    c1._run.s = distcommon::sanitize(r1.s);
}

void DiodeClipper::do_process_block(piapi::ProcInfo& proc)
{
    const int nbr_chn = get_nbr_chn_min(proc);
    const int nbr_spl = proc._nbr_spl;
    handle_events(proc);
    update_param(false);

    if (_param_proc.is_clear_buffers())
    {
        clear_buffers();
    }

    if (nbr_spl != _ramp_len && nbr_spl > 0)
    {
        _ramp_len = nbr_spl;
        _ramp_len_inv = 1.0f / float(nbr_spl);
        if (_ramp_rem >= 1 && _gain_step != 0)
        {
            _gain_step = (_gain_tgt - _gain_cur) * _ramp_len_inv;
            _ramp_rem = _ramp_len;
        }
    }

    for (int pos = 0; pos < nbr_spl; pos += _sub_len)
    {
        const int len = std::min(nbr_spl - pos, _sub_len);
        _gain_beg = _gain_cur;
        if (_ramp_rem >= 1)
        {
            _gain_cur += _gain_step * float(len);
            _ramp_rem -= len;
            if (_ramp_rem <= 0)
            {
                _ramp_rem = 0;
                _gain_step = 0;
                _gain_cur = _gain_tgt;
            }
        }
        const float g_beg = _gain_beg;
        const float g_end = _gain_cur;
        const float cs = (g_beg < 1) ? 0.125f / g_beg : 0.125f;
        const float ce = (g_end < 1) ? 0.125f / g_end : 0.125f;

        for (int c = 0; c < nbr_chn; ++c)
        {
            distcommon::copy_sanitize(_buf_in[size_t(c)].data(), proc._src_arr[c] + pos, len);
            distcommon::scale_ramp(_buf_in[size_t(c)].data(), len, 8 * g_beg, 8 * g_end);
        }
        if (nbr_chn == 2)
        {
            distcommon::upsample_pair(_chn_arr[0]._us, _chn_arr[1]._us, _buf_ovr[0].data(), _buf_ovr[1].data(),
                                      _buf_in[0].data(), _buf_in[1].data(), len);
        }
        else if (nbr_chn == 1)
        {
            _chn_arr[0]._us.process_block(_buf_ovr[0].data(), _buf_in[0].data(), len);
        }
        for (int c = 0; c < nbr_chn; ++c)
        {
            _chn_arr[size_t(c)].process_preclip(_buf_ovr[size_t(c)].data(), len * 4);
        }
        if (nbr_chn == 2)
        {
            process_circuit_pair(_chn_arr[0], _buf_ovr[0].data(), _chn_arr[1], _buf_ovr[1].data(), len * 4);
            distcommon::downsample_pair(_chn_arr[0]._ds, _chn_arr[1]._ds, proc._dst_arr[0] + pos,
                                        proc._dst_arr[1] + pos, _buf_ovr[0].data(), _buf_ovr[1].data(), len);
        }
        else if (nbr_chn == 1)
        {
            _chn_arr[0].process_circuit(_buf_ovr[0].data(), len * 4);
            _chn_arr[0]._ds.process_block(proc._dst_arr[0] + pos, _buf_ovr[0].data(), len);
        }
        for (int c = 0; c < nbr_chn; ++c)
        {
            Channel& chn = _chn_arr[size_t(c)];
            float* dst = proc._dst_arr[c] + pos;
            distcommon::scale_ramp(dst, len, cs, ce);
            chn._dc_blocker.process_block(dst, dst, len);
        }
    }

    copy_extra_outputs(proc, nbr_chn);
}

} // namespace mfx::pi::dclip
