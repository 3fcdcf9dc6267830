/*
 * Runs a resonant ladder at four times the sample rate and weights its taps into the selected
 * response, with cutoff modulation from a side-chain and from its own output. Parameter changes
 * raise group flags, which update_param() turns into ladder settings, ramp targets and filter
 * coefficients at the start of a block. do_process_block() then cuts the block into sub-blocks and
 * hands each to a template instance picked from variant, mode and FM switches. That instance loads
 * the channel states into vector lanes, runs the chain and stores them back. do_reset() has to
 * come first, as it sizes the buffers and initialises the ladders.
 */
#include "moog1/MoogLpf.h"

#include "common/AlgoTools.h"
#include "common/ExtraOutputs.h"
#include "halfband/PolyphaseIir2Designer.h"
#include "mfx/dsp/mix/Align.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace mfx::pi::moog1
{

namespace
{

// The stage between 2x and 1x gets the narrow transition and 8 coefficients, the one between 4x
// and 2x the wide transition and 3. The constructor and do_reset() must use the same pairs, or the
// reported latency would not belong to the filters in use.
constexpr double tbw_42 = 0.255;
constexpr double tbw_21 = 0.01;

} // namespace

// With one stage as H = 1 / (1 + s), HP4 is (1 - H)^4, hence 1, -4, 6, -4, 1. N2X is (1 - 2H +
// 5H^2)(1 - 2H + 1.25H^2), whose zeros at s^2 = -4 and s^2 = -0.25 put the notches at twice and
// half the stage cutoff, before frequency warping. The rows are indexed by the mode value, so
// their order must follow it.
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

// Starts from _end, the value reached so far, so a new target in mid-ramp causes no jump. The
// length is the last one given to set_block_len().
void MoogLpf::Ramp::set_target(float tgt) noexcept
{
    _tgt = tgt;
    _step = (tgt - _end) * _inv_len;
    _rem = _len;
}

// Refits a pending ramp to the coming block. A ramp from 0 to 1 set up for 128 samples has a step
// of 1/128; if the block has 64, the step becomes 1/64 and the ramp ends with it.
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

// Moves _beg and _end to the bounds of the next len samples. On the last stretch _end snaps to the
// target, which removes the rounding error of the added steps.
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
        // The groups rest on the order of the Param values: up to Param_VARIANT, then up to
        // Param_GAIN_COMP, then the rest. A parameter inserted elsewhere in the enum may land in a
        // group whose update does not read it.
        auto& flag = (i <= Param_VARIANT) ? _flag_mode : (i <= Param_GAIN_COMP) ? _flag_ladder : _flag_fm;
        _state_set.use_flag(i).add_observer(flag);
    }
    _flag_mode.add_observer(_flag_any);
    _flag_ladder.add_observer(_flag_any);
    _flag_fm.add_observer(_flag_any);

    // One design per process, shared by every instance.
    const double* coef_42 = halfband::PolyphaseIir2Designer::use_coefs(3, tbw_42);
    const double* coef_21 = halfband::PolyphaseIir2Designer::use_coefs(8, tbw_21);
    _us.set_coefs(coef_42, coef_21);
    _us_sc.set_coefs(coef_42, coef_21);
    _ds.set_coefs(coef_42, coef_21);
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
    _buf_sc.assign(_max_nbr_chn * _sub_len * 4, 0.f);
    _zero.assign(_sub_len, 0.f);

    const float fs4 = 4 * _sample_freq;
    for (auto& chn : _chn_arr)
    {
        // The modulated cutoff is capped at 0.6 of the host rate, or 0.15 of the oversampled rate:
        // 26460 Hz at 44100. Only the selected variant is initialised; another one receives these
        // values when update_param() copies the data.
        chn.use_flt().init(fs4, 0.6f * _sample_freq, 0.125f);
        // DC blocker at 5 Hz
        const float k = algo::prewarp_cot(5, _inv_fs4);
        // b0 + b1 = 0 gives no gain at DC, while the gain at the Nyquist frequency is 1.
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
    // update_param() has just set new targets; without this the first block would glide from
    // values left before the reset.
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
                    // use_flt() still returns the old variant here, so the copy has to come before
                    // _flt_idx changes.
                    chn._flt_arr[size_t(var)]->use_data() = chn.use_flt().use_data();
                    chn._flt_idx = var;
                }
            }
            _variant = var;
        }
    }

    // Comes after the variant switch, so that use_flt() addresses the ladder that will play.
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
        // The ladder takes modulation in octaves: with an amplitude of 1, a side-chain sample of 1
        // shifts the cutoff by 8.
        _ramp_sc.set_target(8 * float(_state_set.get_block_end_nat(Param_SC_FM_AMP)));
        _self_fm_flag = (_state_set.get_block_end_nat(Param_SELF_FM_ON) >= 0.5);
        if (!_self_fm_flag)
        {
            for (auto& chn : _chn_arr)
            {
                // LP4 without self-FM does not refresh this value, so an old sample left here
                // would re-enter the loop when self-FM comes back on.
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
                // Gives unity gain at DC, as the b terms and 1 + a1 + a2 both sum to 4d. For k =
                // 1, d is 0.2929, so b is 0.2929, 0.5858, 0.2929 and a is 0, 0.1716.
                bq._b = { d, 2 * d, d };
                bq._a = { 2 * (1 - k * k) * d, (k * k - 1.4142135f * k + 1) * d };
            }
        }
    }
}

// Silences signal memory only: settings, coefficients and ramps stay. Just the selected ladder is
// cleared, since a switch overwrites the incoming one whole.
void MoogLpf::clear_buffers() noexcept
{
    _us.clear_buffers();
    _us_sc.clear_buffers();
    _ds.clear_buffers();
    for (auto& chn : _chn_arr)
    {
        chn._fm_fdbk = 0;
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
    // Has to follow update_param(), which starts its ramps with the previous block's length.
    _ramp_sc.set_block_len(nbr_spl);
    _ramp_self.set_block_len(nbr_spl);

    for (int pos = 0; pos < nbr_spl; pos += _sub_len)
    {
        const int len = std::min(_sub_len, nbr_spl - pos);
        _ramp_sc.advance(len);
        _ramp_self.advance(len);
        process_sub_block(proc, nbr_chn, pos, len);
    }

    // The ladder's shapers keep its output finite when a NaN or infinite input has made its state
    // NaN, and the effect would stay silent for good: such a state is cleared.
    for (int c = 0; c < nbr_chn; ++c)
    {
        const dsp::va::MoogLadderData& z = _chn_arr[size_t(c)].use_flt().use_data();
        // One test covers all five values: a NaN or an infinity in any of them survives the sum,
        // and opposite infinities add up to NaN.
        if (!std::isfinite(((z._v + z._f[0]) + (z._f[1] + z._f[2])) + z._f[3]))
        {
            clear_buffers();
            break;
        }
    }

    algo::copy_extra_outputs(proc, nbr_chn);
}

void MoogLpf::process_sub_block(const piapi::ProcInfo& proc, int nbr_chn, int pos, int len) noexcept
{
    // Channel 0 speaks for all channels, because update_param() switches them together. The index
    // is read here and not _variant, which can also hold an out-of-range value that left the
    // ladders unchanged.
    switch (_chn_arr[0]._flt_idx)
    {
        case Variant_QUANTIZE:
            process_sub_block_var<FltQuant>(proc, nbr_chn, pos, len);
            break;
        case Variant_FLIP:
            process_sub_block_var<FltFlip>(proc, nbr_chn, pos, len);
            break;
        default:
            process_sub_block_var<FltStd>(proc, nbr_chn, pos, len);
            break;
    }
}

template <class F>
void MoogLpf::process_sub_block_var(const piapi::ProcInfo& proc, int nbr_chn, int pos, int len) noexcept
{
    // LP4 without self-FM needs neither the taps nor the self-FM filter.
    if (_self_fm_flag || _mode != Mode_LP4)
    {
        if (_sc_fm_flag)
        {
            process_sub_block_tpl<F, true, true>(proc, nbr_chn, pos, len);
        }
        else
        {
            process_sub_block_tpl<F, true, false>(proc, nbr_chn, pos, len);
        }
    }
    else if (_sc_fm_flag)
    {
        process_sub_block_tpl<F, false, true>(proc, nbr_chn, pos, len);
    }
    else
    {
        process_sub_block_tpl<F, false, false>(proc, nbr_chn, pos, len);
    }
}

// Both channels in lanes 0 and 1 of one vector, and the whole chain (up-sampling, ladder, DC
// blocker, down-sampling) in one pass per input sample: the resampling work then fills the gaps of
// the ladder's long sample-to-sample dependency. Lanes never mix, so each channel equals its own mono
// run. A mono block runs channel 0 in both lanes and keeps only lane 0 of the ladder, DC blocker and
// self-FM states; the second lane of the resamplers follows channel 0 meanwhile.
template <class F, bool SPL, bool SC>
void MoogLpf::process_sub_block_tpl(const piapi::ProcInfo& proc, int nbr_chn, int pos, int len) noexcept
{
    using V = fnd::Simd4f;
    using Core = typename F::Ladder::template Core<V>;
    const bool stereo = (nbr_chn > 1);
    const int nbr_st = stereo ? 2 : 1;
    const float* src0 = proc._src_arr[0] + pos;
    const float* src1 = stereo ? proc._src_arr[1] + pos : src0;
    float* dst0 = proc._dst_arr[0] + pos;
    alignas(16) float spare[_sub_len];
    float* dst1 = stereo ? proc._dst_arr[1] + pos : spare;
    auto pair = [](float a, float b) { return V::set(a, b, 0, 0); };

    float* sc0 = _buf_sc.data();
    float* sc1 = sc0 + _sub_len * 4;
    if constexpr (SC)
    {
        auto sc_src = [&](int c) -> const float*
        {
            // Side-chain inputs follow the main ones: with two main channels they are inputs 2 and
            // 3. A missing one reads as silence from _zero, whose _sub_len samples cover any len.
            const int sc_idx = nbr_chn + c;
            return (sc_idx < proc._nbr_chn_in) ? proc._src_arr[sc_idx] + pos : _zero.data();
        };
        const float* s0 = sc_src(0);
        const float* s1 = stereo ? sc_src(1) : s0;
        for (int i = 0; i < len; ++i)
        {
            V up[4];
            _us_sc.process_sample(up, pair(s0[i], s1[i]));
            for (int k = 0; k < 4; ++k)
            {
                alignas(16) float t[4];
                up[k].store(t);
                sc0[4 * i + k] = t[0];
                sc1[4 * i + k] = t[1];
            }
        }
        dsp::mix::Align::scale_1_vlrauto(sc0, len * 4, _ramp_sc._beg, _ramp_sc._end);
        dsp::mix::Align::scale_1_vlrauto(sc1, len * 4, _ramp_sc._beg, _ramp_sc._end);
    }

    Channel& c0 = _chn_arr[0];
    Channel& c1 = stereo ? _chn_arr[1] : _chn_arr[0];
    // The cast relies on process_sub_block() having picked F from the variant index; a mismatch
    // would be undefined behaviour.
    auto& l0 = static_cast<F&>(c0.use_flt()).use_ladder();
    auto& l1 = static_cast<F&>(c1.use_flt()).use_ladder();
    // load() copies the coefficients as they stand, so pending settings must be worked out first.
    // In mono both names refer to one ladder and the second call finds its flag cleared.
    l0.update_if_dirty();
    l1.update_if_dirty();
    Core ladder;
    const dsp::va::MoogLadderData* z_in[2] = { &l0.use_data(), &l1.use_data() };
    ladder.load(z_in, 2);
    const V gt = ladder.gain_tap();

    const V dc_b0 = pair(c0._dc_b0, c1._dc_b0);
    const V dc_b1 = pair(c0._dc_b1, c1._dc_b1);
    const V dc_a1 = pair(c0._dc_a1, c1._dc_a1);
    V dc_x = pair(c0._dc_x, c1._dc_x);
    V dc_y = pair(c0._dc_y, c1._dc_y);

    // Self-FM low-pass: two direct-form-I biquads per lane
    std::array<std::array<V, 5>, 2> bq_coef {}; // b0 b1 b2 a1 a2
    std::array<std::array<V, 4>, 2> bq_mem {};  // x1 x2 y1 y2
    V fdbk = V::zero();
    std::array<V, _nbr_taps> w {};
    float a = 0;
    float da = 0;
    if constexpr (SPL)
    {
        for (size_t k = 0; k < 2; ++k)
        {
            const Biquad& q0 = c0._lpf[k];
            const Biquad& q1 = c1._lpf[k];
            bq_coef[k] = { pair(q0._b[0], q1._b[0]), pair(q0._b[1], q1._b[1]), pair(q0._b[2], q1._b[2]),
                           pair(q0._a[0], q1._a[0]), pair(q0._a[1], q1._a[1]) };
            // _idx points at the newer of the two history samples, so bq_mem holds them newest
            // first whatever the position was.
            const size_t i0 = size_t(q0._idx);
            const size_t i1 = size_t(q1._idx);
            bq_mem[k] = { pair(q0._x[i0], q1._x[i1]), pair(q0._x[1 - i0], q1._x[1 - i1]), pair(q0._y[i0], q1._y[i1]),
                          pair(q0._y[1 - i0], q1._y[1 - i1]) };
        }
        fdbk = pair(c0._fm_fdbk, c1._fm_fdbk);
        for (size_t j = 0; j < w.size(); ++j)
        {
            w[j] = V::set1(_weight[j]);
        }
        if (_self_fm_flag)
        {
            a = _ramp_self._beg;
            da = _ramp_self._step * 0.25f;
        }
    }
    for (int i = 0; i < len; ++i)
    {
        V up[4];
        _us.process_sample(up, pair(src0[i], src1[i]));
        V out[4];
        for (int k = 0; k < 4; ++k)
        {
            V mix;
            if constexpr (SPL)
            {
                // The loop closes through the DC-blocked output of the previous oversampled
                // sample, as the current one does not exist yet.
                V e = fdbk * V::set1(a);
                for (size_t b = 0; b < 2; ++b)
                {
                    const auto& q = bq_coef[b];
                    auto& m = bq_mem[b];
                    // The new input last: it arrives late in the sample.
                    const V y = ((q[1] * m[0] + q[2] * m[1]) - (q[3] * m[2] + q[4] * m[3])) + q[0] * e;
                    // The braces build a complete temporary before the assignment, so m[0] and
                    // m[2] are still the old values when they move to the second places.
                    m = { e, m[0], y, m[2] };
                    e = y;
                }
                // Bounds self-modulation to one octave up or down. The side-chain is added
                // afterwards and can go further; the ladder core then limits the resulting gains.
                e = min(max(e, V::set1(-1)), V::set1(1));
                V pm = e;
                if constexpr (SC)
                {
                    pm = e + pair(sc0[4 * i + k], sc1[4 * i + k]);
                }
                std::array<V, 5> u;
                const V y4 = ladder.template process<true>(up[k], pm, u.data());
                // u[0] to u[3] are shaped values, while y4 is the last stage before its shaper;
                // u[4], the shaped form, is not used. One factor gt brings the whole sum back to
                // signal units.
                mix = gt * (((w[0] * u[0] + w[1] * u[1]) + (w[2] * u[2] + w[3] * u[3])) + w[4] * y4);
                a += da;
            }
            else if constexpr (SC)
            {
                mix = gt * ladder.template process<true>(up[k], pair(sc0[4 * i + k], sc1[4 * i + k]), nullptr);
            }
            else
            {
                mix = gt * ladder.template process<false>(up[k], V::zero(), nullptr);
            }
            const V o = dc_b0 * mix + (dc_b1 * dc_x - dc_a1 * dc_y);
            dc_x = mix;
            dc_y = o;
            if constexpr (SPL)
            {
                fdbk = o;
            }
            out[k] = o;
        }
        const V y = _ds.process_sample(out);
        alignas(16) float t[4];
        y.store(t);
        dst0[i] = t[0];
        dst1[i] = t[1];
    }

    dsp::va::MoogLadderData* z_out[2] = { &l0.use_data(), &l1.use_data() };
    // In mono both pointers lead to the same ladder, so just lane 0 is written; storing two lanes
    // would let lane 1 overwrite it.
    ladder.store(z_out, nbr_st);
    alignas(16) float t[4];
    auto put = [&](V v, float& f0, float& f1)
    {
        v.store(t);
        f0 = t[0];
        if (stereo)
        {
            f1 = t[1];
        }
    };
    put(dc_x, c0._dc_x, c1._dc_x);
    put(dc_y, c0._dc_y, c1._dc_y);
    if constexpr (SPL)
    {
        for (size_t k = 0; k < 2; ++k)
        {
            for (size_t c = 0; c < size_t(nbr_st); ++c)
            {
                Biquad& q = _chn_arr[c]._lpf[k];
                const int lane = int(c);
                // Puts the history back newest first, which is what index 0 means to the load at
                // the top of the next sub-block.
                q._idx = 0;
                q._x = { bq_mem[k][0].lane(lane), bq_mem[k][1].lane(lane) };
                q._y = { bq_mem[k][2].lane(lane), bq_mem[k][3].lane(lane) };
            }
        }
        put(fdbk, c0._fm_fdbk, c1._fm_fdbk);
    }
}

} // namespace mfx::pi::moog1
