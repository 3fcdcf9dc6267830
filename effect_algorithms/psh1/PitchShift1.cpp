/*
 * Shifts the pitch of up to two channels: input goes into a delay line per channel and comes back
 * through a reader that runs at the pitch ratio. A parameter change raises one flag, and the next
 * block turns the new values into a crossfade table, a head delay and a ratio handed to both
 * readers. do_reset has to run before any audio, because it sizes the lines, the table and the
 * scratch buffer for the sample rate and block length.
 */
#include "psh1/PitchShift1.h"

#include "common/ExtraOutputs.h"

#include <algorithm>
#include <cmath>

namespace mfx::pi::psh1
{

// -------------------------------------------------------------------------------------------------

PitchShift1::PitchShift1(piapi::HostInterface& host)
    : _host(host)
{
    const ParamDescSet& ds = _desc.use_desc_set();
    _state_set.init(piapi::ParamCateg_GLOBAL, ds);
    _state_set.set_val_nat(ds, Param_PITCH, 0);
    _state_set.set_val_nat(ds, Param_WIN_DUR, 0.1);
    // Both parameters raise the same flag, so update_param tests one flag and recomputes
    // everything.
    _state_set.use_flag(Param_PITCH).add_observer(_param_change_flag);
    _state_set.use_flag(Param_WIN_DUR).add_observer(_param_change_flag);
    for (auto& chn : _chn_arr)
    {
        // A provisional rate; do_reset sets the real one.
        chn._line.set_sample_freq(44100, 0);
        chn._reader.set_delay_line(chn._line);
    }
}

double PitchShift1::do_get_param_val(piapi::ParamCateg /*categ*/, int index, int /*note*/) const
{
    return _state_set.get_target(index);
}

void PitchShift1::update_window(double dur)
{
    if (dur == _win_dur && _win_shape == 1)
    {
        return;
    }
    _win_dur = dur;
    _win_shape = 1;
    // Without a sample rate the duration is only remembered, and do_reset builds the table.
    if (_win_fs <= 0)
    {
        return;
    }
    const int len = std::max(int(std::floor(_win_fs * dur + 0.5)), 1);
    if (len == _win_len)
    {
        return;
    }
    _win_len = len;
    // Capacity for the longest window was reserved at reset: no allocation here.
    _win_table.resize(std::size_t(len + 3));
    const float inv = 1.0f / float(len);
    for (int i = 0; i < len; ++i)
    {
        const float x = std::clamp(float(i) * inv, 0.f, 1.f);
        // Smoothstep: 0.15625 at a quarter, 0.84375 at three quarters. Mirrored points add up to
        // 1, so a fade-in and its mirrored fade-out keep a constant gain sum.
        _win_table[std::size_t(i)] = x * x * (3 - 2 * x);
    }
    // Three guard entries past the end hold the value the curve reaches at x = 1.
    for (int i = len; i < len + 3; ++i)
    {
        _win_table[std::size_t(i)] = 1;
    }
}

void PitchShift1::update_param(bool force)
{
    if (!_param_change_flag.get_state() && !force)
    {
        return;
    }
    _param_change_flag.reset();
    const float w = float(_state_set.get_block_end_nat(Param_WIN_DUR));
    update_window(w);
    const double p = _state_set.get_block_end_nat(Param_PITCH);
    const double e = std::floor(p);
    const float f = float(p - e);
    // 2^p with p in octaves: the whole part goes to the exponent and a parabola, exact at both
    // ends, replaces 2^f. For p = -0.5, e = -1 and f = 0.5 give 1.4167 / 2 = 0.708.
    const float r = std::ldexp(1 + f * (0.6666667f + 0.33333334f * f), int(e));
    // Heads faster than the input need room to catch up; at r = 2 and w = 0.32 this is 0.64 s, the
    // longest head delay set in do_reset. For r <= 1 the product is not positive and the minimum
    // applies.
    const float dly = std::max(_min_dly, 2 * w * (r - 1));
    const bool pitch_flag = (std::fabs(1 - r) > 0.001f);
    for (auto& chn : _chn_arr)
    {
        chn._reader.request_delay(dly, 0);
        chn._reader.set_pitch(r, pitch_flag);
        chn._reader.set_transition(_win_len, _win_table.data());
    }
}

int PitchShift1::do_reset(double sample_freq, int max_buf_len, int& latency)
{
    latency = 0;
    _sample_freq = float(sample_freq);
    _inv_fs = 1.0f / _sample_freq;
    _max_blk = std::max(max_buf_len, 1);
    // Rounded up to a multiple of four: 65 samples give 68.
    _buf_tmp.assign(std::size_t((_max_blk + 3) & ~3), 0.f);
    _state_set.set_sample_freq(sample_freq);
    _state_set.clear_buffers();

    _win_table.reserve(std::size_t(std::ceil(sample_freq * _max_win)) + 8);
    _win_fs = sample_freq;
    const double dur = _win_dur;
    // An impossible duration and a zero length defeat both early returns of update_window, which
    // would otherwise keep a table made for the old rate.
    _win_dur = -1;
    _win_len = 0;
    update_window(dur);

    for (auto& chn : _chn_arr)
    {
        chn._line.set_interpolator(_interp);
        chn._line.set_sample_freq(sample_freq, 0);
        chn._line.set_max_delay_time(2 * _max_win + double(_max_blk) / sample_freq);
        chn._reader.set_delay_line(chn._line);
        chn._reader.set_tmp_buf(_buf_tmp.data(), int(_buf_tmp.size()));
        chn._reader.set_speed_bounds(-2, 2);
        chn._reader.set_max_head_delay(float(2 * _max_win));
        chn._reader.set_transition(_win_len, _win_table.data());
    }
    // Read once the line has its interpolator and rate, and before update_param, which uses it as
    // the floor of the delay.
    _min_dly = float(_chn_arr[0]._line.do_get_min_delay_time() + 0.000001);
    _param_change_flag.set();
    update_param(true);
    for (auto& chn : _chn_arr)
    {
        chn._reader.reset_transitions();
    }
    _param_proc.req_steady_state();
    _state = State_ACTIVE;
    return 0;
}

void PitchShift1::do_process_block(piapi::ProcInfo& proc)
{
    _param_proc.handle_msg(proc);
    // Messages first, then the parameter state, then update_param, which reads the values at the
    // end of this block.
    _state_set.process_block(proc._nbr_spl);
    update_param(false);
    if (_param_proc.is_clear_buffers())
    {
        // A clear that also asks for a steady state starts everything again (a transport start):
        // the lines empty too, which a plain clear keeps.
        const bool restart = _param_proc.is_steady_state();
        for (auto& chn : _chn_arr)
        {
            if (restart)
            {
                chn._line.clear_buffers();
            }
            chn._reader.reset_transitions();
        }
    }
    const int nbr_chn = std::min({ proc._nbr_chn_in, proc._nbr_chn_out, 2 });
    // The lines keep one maximum block beyond the longest head delay; longer blocks go in pieces.
    for (int pos = 0; pos < proc._nbr_spl; pos += _max_blk)
    {
        const int n = std::min(_max_blk, proc._nbr_spl - pos);
        for (int c = 0; c < nbr_chn; ++c)
        {
            Channel& chn = _chn_arr[std::size_t(c)];
            // Pushed before it is read, as a head may lag by as little as _min_dly, less than a
            // block.
            chn._line.push_block(proc._src_arr[c] + pos, n);
            chn._reader.read_block(proc._dst_arr[c] + pos, n);
        }
    }
    algo::copy_extra_outputs(proc, nbr_chn);
}

} // namespace mfx::pi::psh1
