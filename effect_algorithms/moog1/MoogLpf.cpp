#include "moog1/MoogLpf.h"

#include "common/AlgoTools.h"
#include "halfband/PolyphaseIir2Designer.h"
#include "mfx/dsp/mix/Align.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace mfx::pi::moog1
{

namespace
{

constexpr double tbw_42 = 0.255;
constexpr double tbw_21 = 0.01;

} // namespace

const std::array<std::array<float, MoogLpf::_nbr_taps>, Mode_NBR_ELT> MoogLpf::_weight_table = { {
    // y0  y1   y2      y3     y4
    { 0, 0, 0, 0, 1 },                // LP4
    { 0, 0, 1, 0, 0 },                // LP2
    { 0, 0, 4, -8, 4 },               // BP4
    { 0, 2, -2, 0, 0 },               // BP2
    { 1, -4, 6, -4, 1 },              // HP4
    { 1, -2, 1, 0, 0 },               // HP2
    { 1, -4, 8, -8, 4 },              // N4
    { 1, -2, 2, 0, 0 },               // N2
    { 1, -4, 10.25f, -12.5f, 6.25f }, // N2X
    { 1, 0, 0, 0, 0 },                // PK
} };

inline float MoogLpf::Biquad::process_sample(float x) noexcept
{
    // Direct form I; the history index toggles so the two-sample memories need no shifting.
    const int i1 = _idx;
    const int i2 = 1 - _idx;
    const float y =
        _b[0] * x + _b[1] * _x[size_t(i1)] + _b[2] * _x[size_t(i2)] - _a[0] * _y[size_t(i1)] - _a[1] * _y[size_t(i2)];
    _x[size_t(i2)] = x;
    _y[size_t(i2)] = y;
    _idx = i2;
    return y;
}

void MoogLpf::Ramp::set_target(float tgt) noexcept
{
    _tgt = tgt;
    _step = (tgt - _end) * _inv_len;
    _rem = _len;
}

void MoogLpf::Ramp::set_block_len(int len) noexcept
{
    if (len != _len)
    {
        _len = len;
        _inv_len = (len > 0) ? 1.f / float(len) : 0.f;
        if (_rem > 0 && _step != 0)
        {
            _step = _inv_len * (_tgt - _end);
            _rem = len;
        }
    }
}

void MoogLpf::Ramp::advance(int len) noexcept
{
    _beg = _end;
    if (_rem > 0)
    {
        _end += _step * float(len);
        _rem -= len;
        if (_rem < 1)
        {
            _rem = 0;
            _step = 0;
            _end = _tgt;
        }
    }
}

void MoogLpf::Ramp::rest() noexcept
{
    _beg = _tgt;
    _end = _tgt;
    _step = 0;
    _rem = 0;
}

MoogLpf::MoogLpf(piapi::HostInterface& host)
    : _host(host)
{
    dsp::mix::Align::setup();
    const ParamDescSet& desc_set = _desc.use_desc_set();
    _state_set.init(piapi::ParamCateg_GLOBAL, desc_set);
    const double def_arr[Param_NBR_ELT] = { 0, 0, 20000, 0, 0.5, 0, 0, 0, 0, 20000 };
    for (int i = 0; i < Param_NBR_ELT; ++i)
    {
        _state_set.set_val_nat(desc_set, i, def_arr[i]);
    }
    _state_set.set_ramp_time(Param_SC_FM_AMP, 0.01);
    _state_set.set_ramp_time(Param_SELF_FM_AMP, 0.01);
    for (int i = 0; i < Param_NBR_ELT; ++i)
    {
        auto& flag = (i <= Param_VARIANT) ? _flag_mode : (i <= Param_GAIN_COMP) ? _flag_ladder : _flag_fm;
        _state_set.use_flag(i).add_observer(flag);
    }
    _flag_mode.add_observer(_flag_any);
    _flag_ladder.add_observer(_flag_any);
    _flag_fm.add_observer(_flag_any);

    // One design per process, shared by every instance.
    const double* coef_42 = halfband::PolyphaseIir2Designer::use_coefs(3, tbw_42);
    const double* coef_21 = halfband::PolyphaseIir2Designer::use_coefs(8, tbw_21);
    for (auto& chn : _chn_arr)
    {
        chn._us.set_coefs(coef_42, coef_21);
        chn._us_sc.set_coefs(coef_42, coef_21);
        chn._ds.set_coefs(coef_42, coef_21);
    }
}

double MoogLpf::do_get_param_val(piapi::ParamCateg /*categ*/, int index, int /*note*/) const
{
    return _state_set.get_target(index);
}

int MoogLpf::do_reset(double sample_freq, int /*max_buf_len*/, int& latency)
{
    _sample_freq = float(sample_freq);
    _inv_fs = float(1.0 / sample_freq);
    _inv_fs4 = float(1.0 / (4 * sample_freq));
    _state_set.set_sample_freq(sample_freq);
    _state_set.clear_buffers();

    // Sub-blocks never exceed 64 samples, whatever the caller's maximum.
    _buf.assign(_max_nbr_chn * _sub_len * 4, 0.f);
    _buf_sc.assign(_max_nbr_chn * _sub_len * 4, 0.f);
    _zero.assign(_sub_len, 0.f);

    const float fs4 = 4 * _sample_freq;
    for (auto& chn : _chn_arr)
    {
        chn.use_flt().init(fs4, 0.6f * _sample_freq, 0.125f);
        // DC blocker at 5 Hz
        const float k = algo::prewarp_cot(5, _inv_fs4);
        chn._dc_b0 = k / (k + 1);
        chn._dc_b1 = -k / (k + 1);
        chn._dc_a1 = (1 - k) / (k + 1);
    }

    _flag_mode.set();
    _flag_ladder.set();
    _flag_fm.set();
    update_param(true);
    _param_proc.req_steady_state();
    clear_buffers();
    _ramp_sc.rest();
    _ramp_self.rest();
    _state = State_ACTIVE;

    const double* coef_42 = halfband::PolyphaseIir2Designer::use_coefs(3, tbw_42);
    const double* coef_21 = halfband::PolyphaseIir2Designer::use_coefs(8, tbw_21);
    latency = halfband::PolyphaseIir2Designer::compute_latency_4x_round_trip(coef_42, 3, coef_21, 8, sample_freq);
    return 0;
}

void MoogLpf::update_param(bool force)
{
    if (!_flag_any.get_state() && !force)
    {
        return;
    }
    _flag_any.reset();

    if (_flag_mode.get_state() || force)
    {
        _flag_mode.reset();
        const int mode = int(std::floor(float(_state_set.get_target_nat(Param_MODE)) + 0.5f));
        _mode = std::clamp(mode, 0, Mode_NBR_ELT - 1);
        _weight = _weight_table[size_t(_mode)];
        const int var = int(std::floor(_state_set.get_target_nat(Param_VARIANT) + 0.5));
        if (var != _variant)
        {
            if (var >= 0 && var < Variant_NBR_ELT)
            {
                // The new variant takes over the whole ladder: only the feedback shaping changes.
                for (auto& chn : _chn_arr)
                {
                    chn._flt_arr[size_t(var)]->use_data() = chn.use_flt().use_data();
                    chn._flt_idx = var;
                }
            }
            _variant = var;
        }
    }

    if (_flag_ladder.get_state() || force)
    {
        _flag_ladder.reset();
        const float f = float(_state_set.get_block_end_nat(Param_CUTOFF));
        const float r = float(_state_set.get_block_end_nat(Param_RESO));
        const float gc = float(_state_set.get_block_end_nat(Param_GAIN_COMP));
        for (auto& chn : _chn_arr)
        {
            chn.use_flt().set_param(f, r, gc);
        }
    }

    if (_flag_fm.get_state() || force)
    {
        _flag_fm.reset();
        _sc_fm_flag = (_state_set.get_block_end_nat(Param_SC_FM_ON) >= 0.5);
        _ramp_sc.set_target(8 * float(_state_set.get_block_end_nat(Param_SC_FM_AMP)));
        _self_fm_flag = (_state_set.get_block_end_nat(Param_SELF_FM_ON) >= 0.5);
        if (!_self_fm_flag)
        {
            for (auto& chn : _chn_arr)
            {
                chn._fm_fdbk = 0;
            }
        }
        _ramp_self.set_target(8 * float(_state_set.get_block_end_nat(Param_SELF_FM_AMP)));

        // Two identical Butterworth sections: a fourth-order low-pass on the fed-back output.
        const float k = algo::prewarp_cot(float(_state_set.get_block_end_nat(Param_SELF_FM_LPF)), _inv_fs4);
        const float d = 1 / (k * k + 1.4142135f * k + 1);
        for (auto& chn : _chn_arr)
        {
            for (auto& bq : chn._lpf)
            {
                bq._b = { d, 2 * d, d };
                bq._a = { 2 * (1 - k * k) * d, (k * k - 1.4142135f * k + 1) * d };
            }
        }
    }
}

void MoogLpf::clear_buffers() noexcept
{
    for (auto& chn : _chn_arr)
    {
        chn._fm_fdbk = 0;
        chn._us.clear_buffers();
        chn._us_sc.clear_buffers();
        chn._ds.clear_buffers();
        chn._dc_x = 0;
        chn._dc_y = 0;
        for (auto& bq : chn._lpf)
        {
            bq.clear_buffers();
        }
        chn.use_flt().clear_buffers();
    }
}

void MoogLpf::do_process_block(piapi::ProcInfo& proc)
{
    const int nbr_spl = proc._nbr_spl;
    const int nbr_chn = std::min({ proc._nbr_chn_in, proc._nbr_chn_out, _max_nbr_chn });
    _param_proc.handle_msg(proc);
    _state_set.process_block(nbr_spl);
    update_param(false);
    if (_param_proc.is_clear_buffers())
    {
        clear_buffers();
        _ramp_sc.rest();
        _ramp_self.rest();
    }
    _ramp_sc.set_block_len(nbr_spl);
    _ramp_self.set_block_len(nbr_spl);

    for (int pos = 0; pos < nbr_spl; pos += _sub_len)
    {
        const int len = std::min(_sub_len, nbr_spl - pos);
        _ramp_sc.advance(len);
        _ramp_self.advance(len);
        process_sub_block(proc, nbr_chn, pos, len);
    }

    for (int c = nbr_chn; c < proc._nbr_chn_out; ++c)
    {
        dsp::mix::Align::copy_1_1(proc._dst_arr[c], proc._dst_arr[0], nbr_spl);
    }
}

void MoogLpf::process_sub_block(const piapi::ProcInfo& proc, int nbr_chn, int pos, int len) noexcept
{
    const int len4 = len * 4;
    std::array<float*, _max_nbr_chn> buf_arr {};
    std::array<float*, _max_nbr_chn> sc_arr {};
    for (int c = 0; c < nbr_chn; ++c)
    {
        Channel& chn = _chn_arr[size_t(c)];
        buf_arr[size_t(c)] = _buf.data() + c * _sub_len * 4;
        sc_arr[size_t(c)] = _buf_sc.data() + c * _sub_len * 4;
        chn._us.process_block(buf_arr[size_t(c)], proc._src_arr[c] + pos, len);
        if (_sc_fm_flag)
        {
            const int sc_idx = nbr_chn + c;
            const float* src_sc = (sc_idx < proc._nbr_chn_in) ? proc._src_arr[sc_idx] + pos : _zero.data();
            chn._us_sc.process_block(sc_arr[size_t(c)], src_sc, len);
            dsp::mix::Align::scale_1_vlrauto(sc_arr[size_t(c)], len4, _ramp_sc._beg, _ramp_sc._end);
        }
    }

    if (!_self_fm_flag && _mode == Mode_LP4)
    {
        if (nbr_chn == 2)
        {
            // Both channels in one pass: their ladders overlap in the processor.
            _chn_arr[0].use_flt().process_block_2(_chn_arr[1].use_flt(), buf_arr[0], buf_arr[1],
                                                  _sc_fm_flag ? sc_arr[0] : nullptr, _sc_fm_flag ? sc_arr[1] : nullptr,
                                                  len4);
        }
        else if (nbr_chn == 1)
        {
            FltInterface& flt = _chn_arr[0].use_flt();
            if (_sc_fm_flag)
            {
                flt.process_block_pitch_mod(buf_arr[0], buf_arr[0], sc_arr[0], len4);
            }
            else
            {
                flt.process_block(buf_arr[0], buf_arr[0], len4);
            }
        }
        for (int c = 0; c < nbr_chn; ++c)
        {
            Channel& chn = _chn_arr[size_t(c)];
            float* buf = buf_arr[size_t(c)];
            float x1 = chn._dc_x;
            float y1 = chn._dc_y;
            for (int i = 0; i < len4; ++i)
            {
                const float x = buf[i];
                y1 = chn._dc_b0 * x + chn._dc_b1 * x1 - chn._dc_a1 * y1;
                x1 = x;
                buf[i] = y1;
            }
            chn._dc_x = x1;
            chn._dc_y = y1;
        }
    }
    else if (nbr_chn == 2)
    {
        // Both channels in two lanes of one vector
        switch (_chn_arr[0]._flt_idx)
        {
            case Variant_QUANTIZE:
                process_sample_path_2<FltQuant>(buf_arr, sc_arr, len4);
                break;
            case Variant_FLIP:
                process_sample_path_2<FltFlip>(buf_arr, sc_arr, len4);
                break;
            default:
                process_sample_path_2<FltStd>(buf_arr, sc_arr, len4);
                break;
        }
    }
    else
    {
        float a = 0;
        float da = 0;
        if (_self_fm_flag)
        {
            a = _ramp_self._beg;
            da = _ramp_self._step * 0.25f;
        }
        const auto& w = _weight;
        for (int i = 0; i < len4; ++i)
        {
            for (int c = 0; c < nbr_chn; ++c)
            {
                Channel& chn = _chn_arr[size_t(c)];
                float* buf = buf_arr[size_t(c)];
                float e = chn._fm_fdbk * a;
                e = chn._lpf[0].process_sample(e);
                e = chn._lpf[1].process_sample(e);
                e = std::min(1.f, std::max(-1.f, e));
                const float pm = _sc_fm_flag ? e + sc_arr[size_t(c)][i] : e;
                float taps[4];
                const float y4 = chn.use_flt().process_sample_pitch_mod(buf[i], pm, taps);
                const float mix = w[4] * y4 + w[0] * taps[0] + w[1] * taps[1] + w[2] * taps[2] + w[3] * taps[3];
                const float out = chn._dc_b0 * mix + chn._dc_b1 * chn._dc_x - chn._dc_a1 * chn._dc_y;
                chn._dc_x = mix;
                chn._dc_y = out;
                buf[i] = out;
                chn._fm_fdbk = out;
            }
            a += da;
        }
    }

    for (int c = 0; c < nbr_chn; ++c)
    {
        _chn_arr[size_t(c)]._ds.process_block(proc._dst_arr[c] + pos, buf_arr[size_t(c)], len);
    }
}

template <class F>
void MoogLpf::process_sample_path_2(const std::array<float*, _max_nbr_chn>& buf_arr,
                                    const std::array<float*, _max_nbr_chn>& sc_arr, int len4) noexcept
{
    using Ladder = typename F::Ladder;
    using Pair = typename Ladder::Pair;
    using V = fnd::Simd4f;
    Channel& c0 = _chn_arr[0];
    Channel& c1 = _chn_arr[1];
    Pair ladder(static_cast<F&>(c0.use_flt()).use_ladder(), static_cast<F&>(c1.use_flt()).use_ladder());

    // Self-FM low-pass: two direct-form-I biquads per lane
    std::array<std::array<V, 5>, 2> bq_coef; // b0 b1 b2 a1 a2
    std::array<std::array<V, 4>, 2> bq_mem;  // x1 x2 y1 y2
    for (size_t k = 0; k < 2; ++k)
    {
        const Biquad& q0 = c0._lpf[k];
        const Biquad& q1 = c1._lpf[k];
        bq_coef[k] = { Pair::pair(q0._b[0], q1._b[0]), Pair::pair(q0._b[1], q1._b[1]), Pair::pair(q0._b[2], q1._b[2]),
                       Pair::pair(q0._a[0], q1._a[0]), Pair::pair(q0._a[1], q1._a[1]) };
        const size_t i0 = size_t(q0._idx);
        const size_t i1 = size_t(q1._idx);
        bq_mem[k] = { Pair::pair(q0._x[i0], q1._x[i1]), Pair::pair(q0._x[1 - i0], q1._x[1 - i1]),
                      Pair::pair(q0._y[i0], q1._y[i1]), Pair::pair(q0._y[1 - i0], q1._y[1 - i1]) };
    }
    const V dc_b0 = Pair::pair(c0._dc_b0, c1._dc_b0);
    const V dc_b1 = Pair::pair(c0._dc_b1, c1._dc_b1);
    const V dc_a1 = Pair::pair(c0._dc_a1, c1._dc_a1);
    V dc_x = Pair::pair(c0._dc_x, c1._dc_x);
    V dc_y = Pair::pair(c0._dc_y, c1._dc_y);
    V fdbk = Pair::pair(c0._fm_fdbk, c1._fm_fdbk);
    std::array<V, _nbr_taps> w;
    for (size_t j = 0; j < w.size(); ++j)
    {
        w[j] = V::set1(_weight[j]);
    }
    const V lim_lo = V::set1(-1);
    const V lim_hi = V::set1(1);

    float a = 0;
    float da = 0;
    if (_self_fm_flag)
    {
        a = _ramp_self._beg;
        da = _ramp_self._step * 0.25f;
    }
    float* buf0 = buf_arr[0];
    float* buf1 = buf_arr[1];
    for (int i = 0; i < len4; ++i)
    {
        V e = fdbk * V::set1(a);
        for (size_t k = 0; k < 2; ++k)
        {
            const auto& q = bq_coef[k];
            auto& m = bq_mem[k];
            const V y = q[0] * e + q[1] * m[0] + q[2] * m[1] - q[3] * m[2] - q[4] * m[3];
            m = { e, m[0], y, m[2] };
            e = y;
        }
        e = min(max(e, lim_lo), lim_hi);
        const V pm = _sc_fm_flag ? e + Pair::pair(sc_arr[0][i], sc_arr[1][i]) : e;
        std::array<V, 4> taps;
        const V y4 = ladder.process_mod(Pair::pair(buf0[i], buf1[i]), pm, taps);
        const V mix = w[4] * y4 + w[0] * taps[0] + w[1] * taps[1] + w[2] * taps[2] + w[3] * taps[3];
        const V out = dc_b0 * mix + dc_b1 * dc_x - dc_a1 * dc_y;
        dc_x = mix;
        dc_y = out;
        fdbk = out;
        buf0[i] = out.lane(0);
        buf1[i] = out.lane(1);
        a += da;
    }

    ladder.store();
    for (size_t k = 0; k < 2; ++k)
    {
        for (size_t c = 0; c < 2; ++c)
        {
            Biquad& q = _chn_arr[c]._lpf[k];
            const int lane = int(c);
            q._idx = 0;
            q._x = { bq_mem[k][0].lane(lane), bq_mem[k][1].lane(lane) };
            q._y = { bq_mem[k][2].lane(lane), bq_mem[k][3].lane(lane) };
        }
    }
    c0._dc_x = dc_x.lane(0);
    c1._dc_x = dc_x.lane(1);
    c0._dc_y = dc_y.lane(0);
    c1._dc_y = dc_y.lane(1);
    c0._fm_fdbk = fdbk.lane(0);
    c1._fm_fdbk = fdbk.lane(1);
}

} // namespace mfx::pi::moog1
