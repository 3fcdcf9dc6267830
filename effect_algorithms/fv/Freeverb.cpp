#include "fv/Freeverb.h"

#include "common/ExtraOutputs.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace mfx::pi::fv
{

namespace
{


double inv_tan_approx(double f)
{
    const double f2 = f * f;
    return (0.31830987 - 1.0471976 * f2 - 0.86128545 * f2 * f2) / f;
}

} // namespace

// -------------------------------------------------------------------------------------------------

Freeverb::Freeverb(piapi::HostInterface& host)
    : _host(host)
{
    const ParamDescSet& ds = _desc.use_desc_set();
    _state_set.init(piapi::ParamCateg_GLOBAL, ds);
    _state_set.set_val_nat(ds, Param_REFLECT, 0.75);
    _state_set.set_val_nat(ds, Param_DAMP, 0.5);
    _state_set.set_val_nat(ds, Param_LVL_WET, 0.5);
    _state_set.set_val_nat(ds, Param_LVL_DRY, 0.75);
    _state_set.set_val_nat(ds, Param_WIDTH, 0.5);
    _state_set.set_val_nat(ds, Param_MODE, 0);
    _state_set.set_val(Param_LOCUT, 0);
    _state_set.set_val(Param_HICUT, 1);

    for (int p : { Param_LVL_WET, Param_LVL_DRY, Param_WIDTH })
    {
        _state_set.use_flag(p).add_observer(_flag_level);
    }
    _state_set.use_flag(Param_LOCUT).add_observer(_flag_filter);
    _state_set.use_flag(Param_HICUT).add_observer(_flag_filter);
    for (int p : { Param_REFLECT, Param_DAMP, Param_MODE })
    {
        _state_set.use_flag(p).add_observer(_flag_reverb);
    }
    _flag_level.add_observer(_param_change_flag);
    _flag_filter.add_observer(_param_change_flag);
    _flag_reverb.add_observer(_param_change_flag);

    const float pass[3] = { 1, 0, 0 };
    for (auto& f : _filter_arr)
    {
        f.set_z_eq(pass, pass);
    }
}

double Freeverb::do_get_param_val(piapi::ParamCateg /*categ*/, int index, int /*note*/) const
{
    return _state_set.get_target(index);
}

int Freeverb::do_reset(double sample_freq, int max_buf_len, int& latency)
{
    latency = 0;
    _sample_freq = sample_freq;
    _state_set.set_sample_freq(sample_freq);
    _state_set.clear_buffers();
    _flag_level.set();
    _flag_filter.set();
    _flag_reverb.set();
    _core.set_sample_freq(sample_freq);
    _max_blk = std::max(max_buf_len, 1);
    _buf_tmp.assign(std::size_t(_max_blk), 0.f);
    for (int c = 0; c < 2; ++c)
    {
        _buf_in[std::size_t(c)].assign(std::size_t(_max_blk), 0.f);
        _buf_acc[std::size_t(c)].assign(std::size_t(_max_blk), 0.f);
        _filter_arr[std::size_t(c)].clear_buffers();
    }
    _param_proc.req_steady_state();
    _state = State_ACTIVE;
    return 0;
}

void Freeverb::update_param()
{
    if (!_param_change_flag.get_state())
    {
        return;
    }
    _param_change_flag.reset();
    const auto nat = [this](int i) { return _state_set.get_target_nat(i); };
    if (_flag_level.get_state())
    {
        _flag_level.reset();
        const double wet = nat(Param_LVL_WET);
        const double width = nat(Param_WIDTH);
        _gain_dry = float(nat(Param_LVL_DRY));
        _wet1 = float((0.5 + width * 0.5) * wet * 1.5);
        _wet2 = float((0.5 - width * 0.5) * wet * 1.5);
    }
    if (_flag_filter.get_state())
    {
        _flag_filter.reset();
        const double fs = _sample_freq;
        double lo = nat(Param_LOCUT);
        double hi = nat(Param_HICUT);
        _filter_flag = (lo > 20.02 || hi < 19980);
        // Below about 40 kHz the corners would reach Nyquist.
        hi = std::min(hi, 0.49 * fs);
        lo = std::min(lo, hi);
        const double r = std::tan(std::numbers::pi * hi / fs) / std::tan(std::numbers::pi * lo / fs);
        const double k = inv_tan_approx(lo / fs);
        const double inv = 1 / (r + (r + 1) * k + k * k);
        const float b[3] = { float(r * k * inv), 0.f, float(-r * k * inv) };
        const float a[3] = { 1.f, float(2 * (r - k * k) * inv), float((r - (r + 1) * k + k * k) * inv) };
        for (auto& f : _filter_arr)
        {
            f.set_z_eq(b, a);
        }
    }
    if (_flag_reverb.get_state())
    {
        _flag_reverb.reset();
        const bool freeze = (nat(Param_MODE) >= 0.5);
        if (freeze)
        {
            _gain_in = 0;
            _core.set_feedback(1);
            _core.set_damping(0);
        }
        else
        {
            _gain_in = 0.03f;
            _core.set_feedback(float(nat(Param_REFLECT)));
            _core.set_damping(float(std::min(nat(Param_DAMP), 0.99)));
        }
    }
}

void Freeverb::clear_buffers()
{
    _core.clear_buffers();
    for (auto& f : _filter_arr)
    {
        f.clear_buffers();
    }
}

void Freeverb::do_process_block(piapi::ProcInfo& proc)
{
    _param_proc.handle_msg(proc);
    _state_set.process_block(proc._nbr_spl);
    update_param();
    if (_param_proc.is_clear_buffers())
    {
        clear_buffers();
    }
    if (proc._nbr_chn_out < 1 || proc._nbr_chn_in < 1)
    {
        return;
    }
    // The work buffers hold one maximum block; longer blocks are taken in pieces.
    for (int pos = 0; pos < proc._nbr_spl; pos += _max_blk)
    {
        process_chunk(proc, pos, std::min(_max_blk, proc._nbr_spl - pos));
    }
    algo::copy_extra_outputs(proc, 2);
}

void Freeverb::process_chunk(piapi::ProcInfo& proc, int pos, int n)
{
    const int nbr_out = std::min(proc._nbr_chn_out, 2);
    const int nbr_in = proc._nbr_chn_in;
    int c_in = 0;
    for (int c = 0; c < nbr_out; ++c)
    {
        const float* in = proc._src_arr[c_in] + pos;
        float* out = proc._dst_arr[c] + pos;
        float* sin = _buf_in[std::size_t(c)].data();
        for (int i = 0; i < n; ++i)
        {
            sin[i] = in[i] * _gain_in;
            out[i] = in[i] * _gain_dry;
        }
        _core.process_block(_buf_acc[std::size_t(c)].data(), sin, c, n);
        if (proc._nbr_chn_out <= nbr_in)
        {
            c_in = std::min(c_in + 1, nbr_in - 1);
        }
    }
    if (_filter_flag)
    {
        for (int c = 0; c < nbr_out; ++c)
        {
            _filter_arr[std::size_t(c)].process_block(_buf_acc[std::size_t(c)].data(), _buf_acc[std::size_t(c)].data(),
                                                      n);
        }
    }
    const float* wl = _buf_acc[0].data();
    if (nbr_out == 1)
    {
        float* o = proc._dst_arr[0] + pos;
        for (int i = 0; i < n; ++i)
        {
            o[i] += wl[i] * _wet1;
        }
        return;
    }
    const float* wr = _buf_acc[1].data();
    float* ol = proc._dst_arr[0] + pos;
    float* or_ = proc._dst_arr[1] + pos;
    for (int i = 0; i < n; ++i)
    {
        ol[i] += _wet1 * wl[i] + _wet2 * wr[i];
        or_[i] += _wet2 * wl[i] + _wet1 * wr[i];
    }
}

} // namespace mfx::pi::fv
