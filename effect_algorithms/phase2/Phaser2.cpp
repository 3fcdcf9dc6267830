/*
 * Runs one or two channels through a chain of first-order all-pass stages and blends the result
 * with the input. Each block is cut into sub-blocks of at most 64 samples; for each, the
 * parameters advance, the LFO ticks, and its value becomes the coefficient to reach at the
 * sub-block's end. The sample loops ramp linearly towards it while the stage memories and the
 * feedback value carry over in each channel. do_reset must run before processing, because it sizes
 * the work buffer and the chains.
 */
#include "phase2/Phaser2.h"

#include "common/ExtraOutputs.h"
#include "common/ParamInit.h"
#include "common/AlgoTools.h"
#include "fnd/Approx.h"
#include "mfx/dsp/mix/Align.h"

#include <algorithm>
#include <cmath>

namespace mfx::pi::phase2
{

Phaser2::Phaser2(piapi::HostInterface& host)
    : _host(host)
{
    // Prepares the mixing routines before any processing call uses them.
    dsp::mix::Align::setup();
    const ParamDescSet& desc_set = _desc.use_desc_set();
    _state_set.init(piapi::ParamCateg_GLOBAL, desc_set);

    // Each parameter raises the flag of the group that has to be recomputed. The defaults agree
    // with each other: 2 pairs make 4 stages, and feedback source 4 is the last of them.
    algo::init_params(_state_set, desc_set,
                      {
                          { Param_MIX, 0.5, &_flag_chain },
                          { Param_FDBK, 0, &_flag_chain },
                          { Param_NBR_STAGES, 2, &_flag_chain },
                          { Param_FDBK_SRC, 4, &_flag_chain },
                          { Param_FREQ_MIN, 320, &_flag_range },
                          { Param_FREQ_MAX, 2560, &_flag_range },
                      });
    // At 44.1 kHz this ramp lasts 441 samples, about seven full sub-blocks.
    _state_set.set_ramp_time(Param_MIX, 0.01);
    _state_set.set_val_nat(desc_set, Param_SPEED, 1);
    // Both groups report to _flag_any, the one flag update_param tests to return early when
    // nothing changed.
    _flag_range.add_observer(_flag_any);
    _flag_chain.add_observer(_flag_any);
    _lfo_param.init(_state_set, desc_set, Param_LFO_BASE, Param_SPEED, lfoblock::Waveform_TRIANGLE, _flag_any);

    // Room for the longest chain, so a stage change never allocates while processing.
    for (auto& chn : _chn_arr)
    {
        chn._chain.reserve(_max_nbr_stages);
    }
}

// The curve is asymmetric: clamping u to 1.875 either way bounds the result to about -2.44 to
// 1.31. This limit on what enters the chain keeps strong feedback from growing without end.
float Phaser2::shape(float x) noexcept
{
    // This argument order also maps NaN to a bound, so the chain recovers.
    const float u = std::min(1.875f, std::max(-1.875f, x + 0.1f));
    const float u2 = u * u;
    return u - 0.18962963f * u2 + 0.016181728f * u2 * u2 - 0.098105326f;
}

float Phaser2::compute_coef(float freq, float inv_fs) noexcept
{
    // At a quarter of the sample rate c is 1 and the coefficient 0. Lower frequencies approach -1
    // and higher ones 1; a positive c keeps the magnitude below 1, which a stable stage needs.
    const float c = algo::prewarp_cot(freq, inv_fs);
    return (1 - c) / (1 + c);
}

double Phaser2::do_get_param_val(piapi::ParamCateg /*categ*/, int index, int /*note*/) const
{
    // Reports the target, so a value still being ramped reads as already arrived.
    return _state_set.get_target(index);
}

int Phaser2::do_reset(double sample_freq, int max_buf_len, int& latency)
{
    latency = 0;
    _sample_freq = float(sample_freq);
    _inv_fs = float(1.0 / sample_freq);
    _state_set.set_sample_freq(sample_freq);
    _state_set.clear_buffers();
    _lfo.set_sample_freq(sample_freq);
    // One row per channel; process_pair writes both.
    _buf_stride = (std::max(max_buf_len, 1) + 3) & ~3;
    // The stride is rounded up to four floats so that the second row is aligned like the first:
    // 510 samples give 512. A row is long enough as long as blocks keep to max_buf_len.
    _buf.assign(size_t(_buf_stride) * 2, 0.f);
    _flag_range.set();
    _flag_chain.set();
    _lfo_param.raise_flags();
    // Forced, so the chains get their length and the derived values are valid before the first
    // block; it has to follow the new sample rate.
    update_param(true);
    clear_buffers();
    _param_proc.req_steady_state();
    _state = State_ACTIVE;
    return 0;
}

// Silences the LFO and channel memories but leaves _coef alone; do_process_block decides whether
// the sweep restarts.
void Phaser2::clear_buffers() noexcept
{
    _lfo.clear_buffers();
    for (auto& chn : _chn_arr)
    {
        chn._chain.clear_buffers();
        chn._fdbk_val = 0;
    }
}

// Recomputes the derived values of the groups whose flag is up, or of both when forced. It reads
// values at the end of the current sub-block, so while processing it must follow
// _state_set.process_block.
void Phaser2::update_param(bool force)
{
    if (_flag_any.get_state())
    {
        _flag_any.reset();
    }
    else if (!force)
    {
        return;
    }

    if (_flag_chain.get_state() || force)
    {
        _flag_chain.reset();
        _mix = float(_state_set.get_block_end_nat(Param_MIX));
        _fdbk = float(_state_set.get_block_end_nat(Param_FDBK));
        // The parameter counts pairs of stages. It is rounded to the nearest integer and held to 1
        // to 20, giving an even count from 2 to 40.
        const int pairs =
            std::clamp(int(std::floor(_state_set.get_target_nat(Param_NBR_STAGES) + 0.5)), 1, _max_nbr_stages / 2);
        _nbr_stages = pairs * 2;
        // Looking at the first channel is enough, since both chains are always resized together.
        if (_nbr_stages != _chn_arr[0]._chain.get_length())
        {
            for (auto& chn : _chn_arr)
            {
                chn._chain.set_length(_nbr_stages);
            }
        }
        const int src = int(std::floor(_state_set.get_target_nat(Param_FDBK_SRC) + 0.5));
        // Depends on _nbr_stages computed just above: source 40 with 4 stages becomes 4. This
        // keeps the tap index inside the chain when the chain gets shorter.
        _fdbk_src = std::clamp(src, 1, _nbr_stages);
    }
    if (_flag_range.get_state() || force)
    {
        _flag_range.reset();
        auto to_log2 = [&](int index)
        {
            const float f = float(_state_set.get_block_end_nat(index));
            // The logarithm needs a positive argument, hence the tiny substitute for zero or less.
            return fnd::Approx::log2(f > 0 ? f : 1e-8f);
        };
        _log2_min = to_log2(Param_FREQ_MIN);
        _log2_max = to_log2(Param_FREQ_MAX);
    }
    _lfo_param.update(_state_set, _lfo, force);
}

// Each stage computes y[n] = x[n-1] + a * (x[n] - y[n-1]). A stage's last output is also the next
// stage's last input, so one memory per stage plus _mem_in for the chain's own input is enough.
void Phaser2::process_channel(Channel& chn, float* dst, const float* src, int nbr_spl, float a_beg, float step,
                              float mix_beg, float mix_end) noexcept
{
    auto& stages = chn._chain._stage_arr;
    const int nbr_stages = int(stages.size());
    const auto src_pos = size_t(_fdbk_src - 1);
    float prev_in = chn._chain._mem_in;
    float fdbk_val = chn._fdbk_val;
    float a = a_beg;
    for (int i = 0; i < nbr_spl; ++i)
    {
        // The feedback is the tap's output from the previous sample, which makes the loop
        // computable.
        float y = shape(_fdbk * fdbk_val + src[i]);
        float prev = prev_in;
        prev_in = y;
        for (int k = 0; k < nbr_stages; ++k)
        {
            auto& s = stages[size_t(k)];
            // The output must be saved before it is overwritten, as the next stage needs it as its
            // previous input. With prev 1, a 0.5, y 2 and old 0, the new output is 2 and the next
            // stage gets 0.
            const float old = s._mem;
            s._mem = prev + a * (y - old);
            y = s._mem;
            prev = old;
        }
        _buf[size_t(i)] = y;
        fdbk_val = stages[src_pos]._mem;
        a += step;
    }
    chn._chain._mem_in = prev_in;
    chn._fdbk_val = fdbk_val;
    // dst is first written here, after the loop has read the whole of src.
    dsp::mix::Align::copy_xfade_2_1_vlrauto(dst, src, _buf.data(), nbr_spl, mix_beg, mix_end);
}

void Phaser2::process_pair(float* const dst[2], const float* const src[2], int nbr_spl, float a_beg, float step,
                           float mix_beg, float mix_end) noexcept
{
    // The two channels' feedback loops are independent: run side by side, each sample of one
    // overlaps the other's instead of waiting for its own loop. Same operations as process_channel.
    Channel& c0 = _chn_arr[0];
    Channel& c1 = _chn_arr[1];
    Stage* st0 = c0._chain._stage_arr.data();
    Stage* st1 = c1._chain._stage_arr.data();
    const int nbr_stages = std::min(int(c0._chain._stage_arr.size()), int(c1._chain._stage_arr.size()));
    if (nbr_stages < 1 || _fdbk_src < 1 || _fdbk_src > nbr_stages)
    {
        process_channel(c0, dst[0], src[0], nbr_spl, a_beg, step, mix_beg, mix_end);
        process_channel(c1, dst[1], src[1], nbr_spl, a_beg, step, mix_beg, mix_end);
        return;
    }
    // Stages up to the feedback tap, then the rest: the tap's value stays in a register.
    const int tap_end = _fdbk_src;
    const float* s0 = src[0];
    const float* s1 = src[1];
    float* buf0 = _buf.data();
    float* buf1 = _buf.data() + _buf_stride;
    float in0 = c0._chain._mem_in;
    float in1 = c1._chain._mem_in;
    float fb0 = c0._fdbk_val;
    float fb1 = c1._fdbk_val;
    const float fdbk = _fdbk;
    float a = a_beg;
    for (int i = 0; i < nbr_spl; ++i)
    {
        float y0 = shape(fdbk * fb0 + s0[i]);
        float y1 = shape(fdbk * fb1 + s1[i]);
        float p0 = in0;
        float p1 = in1;
        in0 = y0;
        in1 = y1;
        // Lives outside the lambda so that the second run continues where the first stopped: with
        // tap 4 and 8 stages they cover 0 to 3, then 4 to 7. With the tap on the last stage the
        // second run does nothing.
        int k = 0;
        // Both channels through the stages up to `end`; the feedback tap splits the chain in two runs.
        const auto run_stages = [&](int end)
        {
            for (; k < end; ++k)
            {
                const float o0 = st0[k]._mem;
                const float o1 = st1[k]._mem;
                y0 = p0 + a * (y0 - o0);
                y1 = p1 + a * (y1 - o1);
                st0[k]._mem = y0;
                st1[k]._mem = y1;
                p0 = o0;
                p1 = o1;
            }
        };
        run_stages(tap_end);
        fb0 = y0;
        fb1 = y1;
        run_stages(nbr_stages);
        buf0[i] = y0;
        buf1[i] = y1;
        a += step;
    }
    c0._chain._mem_in = in0;
    c1._chain._mem_in = in1;
    c0._fdbk_val = fb0;
    c1._fdbk_val = fb1;
    dsp::mix::Align::copy_xfade_2_1_vlrauto(dst[0], s0, buf0, nbr_spl, mix_beg, mix_end);
    dsp::mix::Align::copy_xfade_2_1_vlrauto(dst[1], s1, buf1, nbr_spl, mix_beg, mix_end);
}

void Phaser2::do_process_block(piapi::ProcInfo& proc)
{
    _param_proc.handle_msg(proc);
    // Further channels are not processed, since there is state for two only.
    const int nbr_chn = std::clamp(std::min(proc._nbr_chn_in, proc._nbr_chn_out), 0, 2);
    const int nbr_spl = proc._nbr_spl;

    for (int pos = 0; pos < nbr_spl;)
    {
        // A block of 150 samples is handled as 64, 64 and 22.
        const int n = std::min(nbr_spl - pos, _max_sub_block);
        // Taken before update_param replaces _mix, so the blend ramps from where the last
        // sub-block ended.
        const float mix_beg = _mix;
        _state_set.process_block(n);
        update_param(false);
        if (pos == 0 && _param_proc.is_clear_buffers())
        {
            clear_buffers();
            // With a steady state as well (a transport start) the sweep starts again too, from
            // where a new effect starts it.
            if (_param_proc.is_steady_state())
            {
                _coef = 0;
            }
        }
        // The LFO moves first, so its value belongs to the end of this sub-block, where the ramp
        // arrives.
        _lfo.tick(n);
        const float mix_end = _mix;
        const float v = float(_lfo.get_val());

        // Interpolates between the bounds in octaves: for 320 and 2560 Hz, v = 0 gives about 905
        // Hz, not 1440. If the minimum is above the maximum, the sweep is simply inverted.
        const float p = _log2_min + (_log2_max - _log2_min) * (v + 1) * 0.5f;
        const float a_t = compute_coef(fnd::Approx::exp2(p), _inv_fs);
        const float step = (a_t - _coef) / float(n);
        if (nbr_chn == 2)
        {
            float* const dst[2] = { proc._dst_arr[0] + pos, proc._dst_arr[1] + pos };
            const float* const src[2] = { proc._src_arr[0] + pos, proc._src_arr[1] + pos };
            process_pair(dst, src, n, _coef, step, mix_beg, mix_end);
        }
        else
        {
            for (int c = 0; c < nbr_chn; ++c)
            {
                process_channel(_chn_arr[size_t(c)], proc._dst_arr[c] + pos, proc._src_arr[c] + pos, n, _coef, step,
                                mix_beg, mix_end);
            }
        }
        // Stores the exact target rather than the accumulated ramp, so rounding does not build up
        // between sub-blocks.
        _coef = a_t;
        pos += n;
    }

    // The sample loops use the shared ramp, so the stages' own coefficients are brought up to date
    // once per block.
    for (auto& chn : _chn_arr)
    {
        for (auto& s : chn._chain._stage_arr)
        {
            s._coef = _coef;
        }
    }
    algo::copy_extra_outputs(proc, nbr_chn);
}

} // namespace mfx::pi::phase2
