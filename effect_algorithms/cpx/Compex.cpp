#include "cpx/Compex.h"

#include "common/AlgoTools.h"
#include "fnd/Approx.h"

#include <algorithm>
#include <cmath>

namespace mfx::pi::cpx
{

Compex::Compex(piapi::HostInterface& host)
    : _host(host)
{
    _env->set_atk_coef(0);
    _env->set_rls_coef(0);
    _env->clear_buffers();
    _smoother->neutralise();
    _smoother->clear_buffers();

    const ParamDescSet& desc_set = _desc.use_desc_set();
    _state_set.init(piapi::ParamCateg_GLOBAL, desc_set);
    _state_set.set_val_nat(desc_set, Param_RATIO_H, 1);
    _state_set.set_val_nat(desc_set, Param_RATIO_L, 1);
    _state_set.set_val_nat(desc_set, Param_THRESH, -2);
    _state_set.set_val_nat(desc_set, Param_ATTACK, 0.0001);
    _state_set.set_val_nat(desc_set, Param_RELEASE, 0.15);
    _state_set.set_val_nat(desc_set, Param_GAIN, 0);
    _state_set.set_val_nat(desc_set, Param_KNEE, 0);
    for (int index = 0; index < Param_NBR_ELT; ++index)
    {
        const bool env_flag = (index == Param_ATTACK || index == Param_RELEASE);
        _state_set.use_flag(index).add_observer(env_flag ? _flag_env : _flag_curve);
    }
    _flag_env.add_observer(_flag_main);
    _flag_curve.add_observer(_flag_main);
}

double Compex::do_get_param_val(piapi::ParamCateg /*categ*/, int index, int /*note*/) const
{
    return _state_set.get_target(index);
}

int Compex::do_reset(double sample_freq, int max_buf_len, int& latency)
{
    latency = 0;
    const int buf_len = std::clamp((max_buf_len + 3) & ~3, 4, _max_sub_len);
    _buf.assign(size_t(buf_len), 0.f);
    _sample_freq = double(float(sample_freq));
    _state_set.set_sample_freq(sample_freq);
    _state_set.clear_buffers();
    _flag_env.set();
    _flag_curve.set();
    update_param(true);
    clear_buffers();
    _param_proc.req_steady_state();
    _state = State_ACTIVE;
    return 0;
}

void Compex::clear_buffers() noexcept
{
    _env->clear_buffers();
    _smoother->clear_buffers();
}

void Compex::update_param(bool force)
{
    const bool env_flag = _flag_env.get_state();
    _flag_env.reset();
    if (env_flag || force)
    {
        const float fs = float(_sample_freq);
        const float ta = float(_state_set.get_target_nat(Param_ATTACK));
        const float tr = float(_state_set.get_target_nat(Param_RELEASE));
        auto coef = [fs](float t)
        {
            const float n = t * fs;
            return (n > 1) ? 1 - fnd::Approx::exp2(-0.6931472f / n) : 1.f;
        };
        _env->set_atk_coef(coef(ta));
        _env->set_rls_coef(coef(tr));

        // Smoothing low-pass: four sections of 1 / (s^2 + 1.85 s + 1) at the faster time constant.
        const float fc = std::clamp(1 / std::min(ta, tr), 1.f, 2000.f);
        const float k = algo::prewarp_cot(fc, float(1.0 / _sample_freq));
        const float k2 = k * k;
        const float inv_a0 = 1 / (k2 + 1.85f * k + 1);
        const float b[3] = { inv_a0, 2 * inv_a0, inv_a0 };
        const float a[3] = { 1, 2 * (1 - k2) * inv_a0, (k2 - 1.85f * k + 1) * inv_a0 };
        for (int l = 0; l < 4; ++l)
        {
            _smoother->set_z_eq_one(l, b, a);
        }
    }

    const bool curve_flag = _flag_curve.get_state();
    _flag_curve.reset();
    if (curve_flag || force)
    {
        const float rl = float(_state_set.get_target_nat(Param_RATIO_L));
        const float rh = float(_state_set.get_target_nat(Param_RATIO_H));
        const float t = float(_state_set.get_target_nat(Param_THRESH));
        const float g = float(_state_set.get_target_nat(Param_GAIN));
        const float knee = float(_state_set.get_target_nat(Param_KNEE));
        const float k = std::max(knee, 0.01f) * 0.5f;
        _knee_k = k;
        _ratio_l = rl;
        _ratio_h = rh;
        _knee_a = (rh - rl) / 4 * k;
        _knee_b = (rl + rh) * 0.5f;
        _knee_c = ((rh - rl) / 4) / k;
        _thresh = t;
        _makeup = (t + 4 < 0) ? g - (t + 4) * (1 - rh) : g;
    }
    _flag_main.reset();
}

float Compex::compute_gain_change(float x) const noexcept
{
    const float d = x - _thresh;
    float y;
    if (std::abs(d) < _knee_k)
    {
        y = _knee_a + d * (_knee_b + d * _knee_c);
    }
    else
    {
        y = ((d >= 0) ? _ratio_h : _ratio_l) * d;
    }
    float g = std::min(std::max(y - d, -16.f), 8.f);
    g *= std::min(std::max((x + 14) * 0.25f, 0.f), 1.f);
    return g;
}

void Compex::do_process_block(piapi::ProcInfo& proc)
{
    _nbr_chn_out = proc._nbr_chn_out;
    _nbr_chn_in = proc._nbr_chn_in;
    _nbr_chn_det = _nbr_chn_in;
    _param_proc.handle_msg(proc);
    if (_param_proc.is_clear_buffers())
    {
        clear_buffers();
    }

    const int nbr_spl = proc._nbr_spl;
    const int sub_max = int(_buf.size());
    float* buf = _buf.data();
    for (int pos = 0; pos < nbr_spl; pos += sub_max)
    {
        const int len = std::min(nbr_spl - pos, sub_max);
        _state_set.process_block(len);
        update_param(false);

        // Detector: mean square of the inputs, then the envelope.
        const float* src0 = proc._src_arr[0] + pos;
        if (_nbr_chn_det == 2)
        {
            const float* src1 = proc._src_arr[1] + pos;
            for (int i = 0; i < len; ++i)
            {
                buf[i] = (src0[i] * src0[i] + 1e-30f + src1[i] * src1[i]) * 0.5f;
            }
        }
        else
        {
            for (int i = 0; i < len; ++i)
            {
                buf[i] = src0[i] * src0[i] + 1e-30f;
            }
        }
        EnvFollower& env = *_env;
        for (int i = 0; i < len; ++i)
        {
            buf[i] = env.process_sample(buf[i]);
        }
        _smoother->process_block_serial_immediate(buf, buf, len);

        // Level (log2 of the mean square) to gain.
        for (int i = 0; i < len; ++i)
        {
            const float p = (buf[i] > 0) ? buf[i] : 1e-8f;
            const float x = 0.5f * fnd::Approx::log2(p);
            buf[i] = fnd::Approx::exp2(compute_gain_change(x) + _makeup);
        }

        for (int c = 0; c < _nbr_chn_out; ++c)
        {
            const int s = (_nbr_chn_out <= _nbr_chn_in) ? c : 0;
            const float* src = proc._src_arr[s] + pos;
            float* dst = proc._dst_arr[c] + pos;
            for (int i = 0; i < len; ++i)
            {
                dst[i] = src[i] * buf[i];
            }
        }
    }
}

} // namespace mfx::pi::cpx
