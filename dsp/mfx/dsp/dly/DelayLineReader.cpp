/*
 * Turns changes of delay time into a sequence of reads on a delay line. A request is clamped, then
 * either starts a transition at once or is parked with a countdown; the choice between glide and
 * crossfade is made when the transition starts. Reading drives everything: each pass covers a
 * stretch with one behaviour, advances the transition, and launches the parked request when the
 * crossfade ends. A transition position or countdown of -1 means there is none.
 */
#include "mfx/dsp/dly/DelayLineReader.h"

#include <algorithm>

namespace mfx::dsp::dly
{

void DelayLineReader::set_delay_line(const DelayLineReadInterface& delay_line) noexcept
{
    _delay_line_ptr = &delay_line;
}

void DelayLineReader::set_tmp_buf(float* buf_ptr, int len) noexcept
{
    _tmp_buf_ptr = buf_ptr;
    // A null buffer gets length 0, so read_data has only the length to test.
    _tmp_buf_len = (buf_ptr != nullptr && len > 0) ? len : 0;
}

void DelayLineReader::set_crossfade(int nbr_spl, const float* shape_ptr) noexcept
{
    // At least 1, because read_data divides by the transition length.
    _xfade_len = std::max(nbr_spl, 1);
    _xfade_shape_ptr = shape_ptr;
}

void DelayLineReader::set_resampling_range(double rate_min, double rate_max) noexcept
{
    _rate_min = rate_min;
    _rate_max = rate_max;
}

// Delays outside the line's range (or NaN) would read samples not written yet or already overwritten.
double DelayLineReader::clamp_delay(double dly) const noexcept
{
    if (_delay_line_ptr == nullptr)
        return (dly == dly) ? dly : 0.0;
    const double lo = _delay_line_ptr->do_get_min_delay_time();
    const double hi = _delay_line_ptr->do_get_max_delay_time();
    if (dly > hi)
        dly = hi;
    // The negated test sends NaN to the minimum. The lower bound comes last, so it wins when the
    // minimum exceeds the maximum.
    if (!(dly >= lo))
        dly = lo;
    return dly;
}

void DelayLineReader::set_delay_time(double dly_time, int transition_time)
{
    dly_time = clamp_delay(dly_time);
    transition_time = std::max(transition_time, 0);
    // Only a crossfade that has already produced samples blocks a new request. A glide is
    // redirected from the delay it has reached, so the delay does not jump.
    if (_trans_pos < 0 || !_xfade_flag || _trans_pos < 1)
    {
        _dly_beg = _dly_cur;
        _dly_end = dly_time;
        _trans_len = transition_time;
        _trans_pos = 0;
        _countdown = -1;
        start_transition();
    }
    else
    {
        // A later request replaces one already waiting.
        _dly_tgt = dly_time;
        _countdown = transition_time;
    }
}

// Glide when the read speed it needs stays within the allowed range, else crossfade.
void DelayLineReader::start_transition() noexcept
{
    const int ovrspl_l2 = (_delay_line_ptr != nullptr) ? _delay_line_ptr->do_get_ovrspl_l2() : 0;
    const double sample_freq = (_delay_line_ptr != nullptr) ? _delay_line_ptr->do_get_sample_freq() : 0;
    const int32_t m = _trans_len >> ovrspl_l2;
    bool xfade = (m == 0);
    if (!xfade)
    {
        // At 48 kHz, going from 10 ms to 5 ms over 480 samples reads at 240 / 480 + 1 = 1.5 and
        // glides with the default range; over 120 samples it would need 3, so it crossfades.
        const double speed = sample_freq * (_dly_beg - _dly_end) / double(m) + 1.0;
        xfade = (speed < _rate_min || speed > _rate_max);
    }
    _xfade_flag = xfade;
    if (xfade)
        _trans_len = _xfade_len;
}

void DelayLineReader::clear_buffers()
{
    double d = _dly_end;
    // A waiting request is the newest target, so it wins over the running transition, which is
    // dropped. The delays are clamped again because the line's range may have changed since.
    if (_countdown >= 0)
    {
        d = _dly_tgt;
        _dly_end = _dly_tgt;
    }
    _dly_cur = clamp_delay(d);
    _dly_beg = _dly_cur;
    _dly_end = clamp_delay(_dly_end);
    _dly_tgt = clamp_delay(_dly_tgt);
    _trans_pos = -1;
    _countdown = -1;
}

void DelayLineReader::read_data(float dst_ptr[], int nbr_spl, int pos_in_block)
{
    if (_delay_line_ptr == nullptr)
    {
        std::fill(dst_ptr, dst_ptr + std::max(nbr_spl, 0), 0.0f);
        return;
    }
    const DelayLineReadInterface& line = *_delay_line_ptr;
    int done = 0;
    while (done < nbr_spl)
    {
        const int left = nbr_spl - done;
        int work = left;
        const int pos = pos_in_block + done;
        if (_trans_pos < 0)
            line.do_read_block(dst_ptr + done, work, _dly_cur, _dly_cur, pos);
        else
        {
            work = std::min(_trans_len - _trans_pos, left);
            // The progress is taken at the end of this stretch, so a glide hands its last delay to
            // the next stretch as the starting one.
            const double t = double(_trans_pos + work) / double(_trans_len);
            if (!_xfade_flag)
            {
                const double e = _dly_beg + t * (_dly_end - _dly_beg);
                line.do_read_block(dst_ptr + done, work, _dly_cur, e, pos);
                _dly_cur = e;
            }
            else if (_tmp_buf_len < 1)
            {
                // No scratch buffer to read the old delay into: jump to the new delay.
                work = 0;
                // Nothing is written in this pass: the test below closes the transition, and the
                // next pass fills the same output samples.
                _trans_pos = _trans_len;
            }
            else
            {
                // A scratch buffer shorter than the crossfade only splits it into more passes.
                work = std::min(work, int(_tmp_buf_len));
                float* new_ptr = dst_ptr + done;
                line.do_read_block(_tmp_buf_ptr, work, _dly_beg, _dly_beg, pos);
                line.do_read_block(new_ptr, work, _dly_end, _dly_end, pos);
                if (_xfade_shape_ptr == nullptr)
                {
                    // Gains restart from the transition position in each pass, so rounding does
                    // not build up across blocks. At position 16 of 64 with 16 samples to do, the
                    // new gain starts at 0.25 and rises by 1/64 per sample, while the old one
                    // falls from 0.75.
                    const float g0 = float(double(_trans_pos) / double(_trans_len));
                    const float tf = float(t);
                    const float step_new = (tf - g0) / float(work);
                    const float h0 = 1.0f - g0;
                    const float step_old = ((1.0f - tf) - h0) / float(work);
                    for (int k = 0; k < work; ++k)
                    {
                        const float gn = g0 + float(k) * step_new;
                        const float go = h0 + float(k) * step_old;
                        new_ptr[k] = new_ptr[k] * gn + _tmp_buf_ptr[k] * go;
                    }
                }
                else
                {
                    const float* shape = _xfade_shape_ptr + _trans_pos;
                    for (int k = 0; k < work; ++k)
                    {
                        // The output overwrites the new read in place; a shape value of 0 keeps
                        // the old delay and 1 gives the new one.
                        const float old_val = _tmp_buf_ptr[k];
                        new_ptr[k] = old_val + (new_ptr[k] - old_val) * shape[k];
                    }
                }
            }
            _trans_pos += work;
            if (_trans_pos >= _trans_len)
            {
                _trans_pos = -1;
                _dly_cur = _dly_end;
                _dly_beg = _dly_end;
            }
        }
        if (_countdown >= 0)
        {
            // Held at 0 because -1 would cancel the request. A request for 1000 samples with 40
            // left in the crossfade starts with 960; one with nothing left becomes another
            // crossfade.
            _countdown = std::max(_countdown - work, 0);
            if (_trans_pos < 0)
            {
                _dly_beg = _dly_cur;
                _dly_end = _dly_tgt;
                _trans_len = _countdown;
                _trans_pos = 0;
                _countdown = -1;
                start_transition();
            }
        }
        done += work;
    }
}

} // namespace mfx::dsp::dly
