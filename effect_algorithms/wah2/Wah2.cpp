/*
 * Runs each channel through a high-pass input stage with gain, a resonator swept by the position
 * parameter, and a soft clipper. update_param works in two steps: a type change derives the base
 * coefficients from a row of _spec_arr, and the position then adds a correction to the resonator's
 * denominator. The second step uses results of the first, so their order matters. Coefficients
 * stay constant within a block, while process_sample carries the channel state from sample to
 * sample.
 */
#include "wah2/Wah2.h"

#include "common/AlgoTools.h"
#include "common/ExtraOutputs.h"
#include "mfx/dsp/mix/Align.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace mfx::pi::wah2
{

// clang-format off
const float Wah2::_spec_arr[_nbr_types][_nbr_specs] = {
    { 22000, 100000, 470000, 390, 250,  1e-08f,   1e-08f,   68000,  33000,  2, 0.5f,  1500 },
    { 22000, 100000, 470000, 510, 650,  1e-08f,   1e-08f,   68000,  33000,  1, 0.5f,  1500 },
    { 22000, 100000, 470000, 470, 250,  1e-08f,   1e-08f,   68000,  33000,  2, 0.66f, 1500 },
    { 22000, 100000, 470000, 470, 250,  1e-08f,   1e-08f,   68000,  100000, 2, 0.5f,  1500 },
    { 22000, 100000, 470000, 510, 250,  1.5e-08f, 8e-09f,   68000,  47000,  2, 0.5f,  800 },
    { 22000, 100000, 470000, 150, 1200, 1e-08f,   4.7e-08f, 220000, 150000, 0, 0.5f,  100 },
};
// clang-format on

Wah2::Wah2(piapi::HostInterface& host)
    : _host(host)
{
    dsp::mix::Align::setup();
    const ParamDescSet& desc_set = _desc.use_desc_set();
    _state_set.init(piapi::ParamCateg_GLOBAL, desc_set);
    _state_set.set_val_nat(desc_set, Param_POS, 0.5);
    _state_set.set_val_nat(desc_set, Param_TYPE, 0);
    _state_set.use_flag(Param_POS).add_observer(_flag_pos);
    _state_set.use_flag(Param_TYPE).add_observer(_flag_type);
    _flag_pos.add_observer(_flag_any);
    _flag_type.add_observer(_flag_any);
    _state_set.set_ramp_time(Param_POS, 0.01);
}

// Linear from -0.72 to 0.8, then bent by a parabola to flat limits at -0.92 and 1. For v = 1.2, hi
// is 0.4 and the result is 1.2 - 0.2 = 1. The clamp is needed because the parabola would turn back
// down beyond that point.
float Wah2::shape(float v) noexcept
{
    // Branch-free form: at most one of the two corrections is non-zero.
    const float w = std::min(std::max(v, -1.12f), 1.2f);
    const float hi = std::max(w - 0.8f, 0.f);
    const float lo = std::min(w + 0.72f, 0.f);
    return w - 1.25f * hi * hi + 1.25f * lo * lo;
}

inline float Wah2::process_sample(Channel& chn, const Coefs& cf, float x_in) noexcept
{
    const float x = chn._b0 * x_in + chn._b1 * chn._x_prev - chn._a1 * chn._y_prev;
    chn._x_prev = x_in;
    chn._y_prev = x;
    // Direct form: the state is the last two inputs and the last two stored outputs. The
    // coefficients are already divided by the leading one.
    const float v = cf._b0 * x + cf._b1 * chn._x1 + cf._b2 * chn._x2 - cf._a1 * chn._y1 - cf._a2 * chn._y2;
    const float w = shape(v);
    chn._x2 = chn._x1;
    chn._x1 = x;
    chn._y2 = chn._y1;
    // Only 5 % of the clipping enters the recursion, while the output gets all of it. In the
    // linear range w equals v, so the stored value is v itself.
    chn._y1 = v + 0.05f * (w - v);
    return w;
}

double Wah2::do_get_param_val(piapi::ParamCateg /*categ*/, int index, int /*note*/) const
{
    return _state_set.get_target(index);
}

int Wah2::do_reset(double sample_freq, int /*max_buf_len*/, int& latency)
{
    latency = 0;
    _sample_freq = float(sample_freq);
    _inv_fs = float(1.0 / sample_freq);
    _state_set.set_sample_freq(sample_freq);
    _state_set.clear_buffers();
    _flag_pos.set();
    _flag_type.set();
    update_param(true);
    _param_proc.req_steady_state();
    clear_buffers();
    _state = State_ACTIVE;
    return 0;
}

void Wah2::clear_buffers() noexcept
{
    for (auto& chn : _chn_arr)
    {
        chn.clear();
    }
}

// _flag_any is raised by either parameter, so an idle block costs one test. With force, both steps
// run whatever the flags say.
void Wah2::update_param(bool force)
{
    if (_flag_any.get_state())
    {
        _flag_any.reset();
    }
    else if (!force)
    {
        return;
    }

    const bool type_flag = _flag_type.get_state();
    _flag_type.reset();
    if (type_flag || force)
    {
        // The type is a choice, so the target is read rather than a ramped value; rounding and
        // clamping keep the row index within _spec_arr.
        _type = std::clamp(int(std::floor(_state_set.get_target_nat(Param_TYPE) + 0.5)), 0, _nbr_types - 1);
        const float* c = _spec_arr[_type];

        // x y / (x + y) is the value of two resistances in parallel. For type 0, p is about 18033,
        // g 539, r 26505 and gain -32.2.
        const float p = c[0] * c[1] / (c[0] + c[1]);
        const float g = 0.025f / (3.7f / c[0]) + c[3];
        const int mode = int(c[9]);
        float r = c[8];
        if (mode == 1)
        {
            r = c[8] * c[7] / (c[8] + c[7]);
        }
        else if (mode == 2)
        {
            const float rin = g * c[4];
            r = c[8] * rin / (c[8] + rin);
        }
        const float gain = -(c[2] * p / (c[2] + p)) / g;

        // Equals 1 / (2 pi sqrt(c[10] c[5])), about 2251 Hz for type 0.
        const float fc = 0.5f / (std::sqrt(c[10] * c[5]) * std::numbers::pi_v<float>);
        const float qv = (r * c[7] / (r + c[7])) * std::sqrt(c[5] / c[10]);
        const float ratio = c[11] / (c[7] + c[11]);
        const float kbp = 0.5f / (c[5] * c[7] * fc * std::numbers::pi_v<float>);

        // Input stage: high-pass with the stage gain.
        const float fh = 0.5f / (c[7] * std::numbers::pi_v<float> * c[6]);
        const float k = algo::prewarp_cot(fh, _inv_fs);
        const float inv_k1 = 1 / (k + 1);
        for (auto& chn : _chn_arr)
        {
            chn._b0 = gain * k * inv_k1;
            chn._b1 = -gain * k * inv_k1;
            chn._a1 = (1 - k) * inv_k1;
        }

        // Resonator; the centre is kept below Nyquist at low sample rates.
        const float w = 6.2831855f * std::min(fc * _inv_fs, 0.49f);
        const float s = std::sin(w);
        const float cw = std::cos(w);
        const float alpha = s / (2 * qv);
        // The numerator is a band-pass term plus ratio times the denominator _a0, _a1, _a2, so a
        // fixed share of the input passes unfiltered while the position correction is zero.
        _b0 = kbp * qv * alpha + ratio * (1 + alpha);
        _b1 = -2 * cw * ratio;
        _b2 = ratio * (1 - alpha) - kbp * qv * alpha;
        _a0 = 1 + alpha;
        _a1 = -2 * cw;
        _a2 = 1 - alpha;
        // A high-pass numerator times -gain. Since gain is negative, _d0 is positive, and adding
        // this to the denominator lowers the resonance.
        _d0 = -gain * (1 + cw) / 2;
        _d1 = gain * (1 + cw);
        _d2 = -gain * (1 + cw) / 2;

        // The swept coefficients are built from those just replaced, so the position step has to
        // run as well.
        _flag_pos.set();
    }

    const bool pos_flag = _flag_pos.get_state();
    _flag_pos.reset();
    if (pos_flag || force)
    {
        // At position 1, m is 0 and the resonance stays at fc. At position 0, m is 0.923, which
        // for type 0 at 48 kHz brings it down to about 409 Hz.
        const float u = 1 - float(_state_set.get_block_end_nat(Param_POS));
        const float m = u * (1.15f + u * (-0.261f + 0.0342f * u));
        _a0c = _a0 + _d0 * m;
        _a1c = _a1 + _d1 * m;
        _a2c = _a2 + _d2 * m;
        // _a0 is above 1 and the correction is not negative for u from 0 to 1, so the divisor
        // cannot be zero.
        _inv_a0c = 1 / _a0c;
    }
}

void Wah2::do_process_block(piapi::ProcInfo& proc)
{
    const int nbr_spl = proc._nbr_spl;
    const int nbr_chn = std::min({ proc._nbr_chn_in, proc._nbr_chn_out, int(_chn_arr.size()) });
    _param_proc.handle_msg(proc);
    _state_set.process_block(nbr_spl);
    update_param(false);
    if (_param_proc.is_clear_buffers())
    {
        clear_buffers();
    }

    const Coefs cf { _b0 * _inv_a0c, _b1 * _inv_a0c, _b2 * _inv_a0c, _a1c * _inv_a0c, _a2c * _inv_a0c };
    if (nbr_chn == 2)
    {
        // Both channels in one loop: two independent recursions keep the core busy. The state
        // lives in locals so that the output stores cannot alias it.
        Channel c0 = _chn_arr[0];
        Channel c1 = _chn_arr[1];
        const float* s0 = proc._src_arr[0];
        const float* s1 = proc._src_arr[1];
        float* d0 = proc._dst_arr[0];
        float* d1 = proc._dst_arr[1];
        for (int i = 0; i < nbr_spl; ++i)
        {
            const float y0 = process_sample(c0, cf, s0[i]);
            const float y1 = process_sample(c1, cf, s1[i]);
            d0[i] = y0;
            d1[i] = y1;
        }
        // The copies hold the advanced state; without writing them back, the next block would
        // resume from the old one.
        _chn_arr[0] = c0;
        _chn_arr[1] = c1;
    }
    else if (nbr_chn == 1)
    {
        Channel c0 = _chn_arr[0];
        const float* s0 = proc._src_arr[0];
        float* d0 = proc._dst_arr[0];
        for (int i = 0; i < nbr_spl; ++i)
        {
            d0[i] = process_sample(c0, cf, s0[i]);
        }
        _chn_arr[0] = c0;
    }
    algo::copy_extra_outputs(proc, nbr_chn);
}

} // namespace mfx::pi::wah2
