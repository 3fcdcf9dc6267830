/*
 * Stores incoming samples in a ring and serves reads by handing the ring and a fixed-point
 * position to the attached interpolator. Writing and reading meet in the write position, the slot
 * that takes the next sample, from which reads count backwards. The setters resize the ring and
 * then bring that position back inside it. Reads give silence until there is both a ring and an
 * interpolator.
 */
#include "mfx/dsp/dly/DelayLine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace mfx::dsp::dly
{

// The interpolator is kept by address, so it must outlive its use here. Its impulse length sets
// both the post margin and the extra ring length.
void DelayLine::set_interpolator(rspl::InterpolatorInterface& interp)
{
    _interp_ptr = &interp;
    interp.do_set_ovrspl_l2(_ovrspl_l2);
    _imp_len = interp.do_get_impulse_len();
    _group_delay = interp.do_get_group_delay();
    _ring.set_pre_margin(0);
    _ring.set_post_margin(_imp_len);
    _ring.set_extra_len(_imp_len);
    _ring.update_buffer_size();
    fix_write_pos();
    update_min_delay();
    interp.do_start(1);
}

void DelayLine::set_sample_freq(double sample_freq, int ovrspl_l2)
{
    _sample_freq = sample_freq;
    _ovrspl_l2 = ovrspl_l2;
    _ring.set_sample_freq(sample_freq);
    _ring.update_buffer_size();
    if (_interp_ptr != nullptr)
    {
        _interp_ptr->do_set_ovrspl_l2(ovrspl_l2);
        update_min_delay();
    }
    fix_write_pos();
}

void DelayLine::set_max_delay_time(double max_time)
{
    _max_dly_time = max_time;
    _ring.set_max_delay_time(max_time);
    _ring.update_buffer_size();
    fix_write_pos();
}

void DelayLine::push_sample(float x) noexcept
{
    const int32_t len = _ring.get_len();
    if (len <= 0)
        return;
    float* buf = _ring.get_buffer();
    buf[_write_pos] = x;
    if (_write_pos < _ring.get_post_margin())
        buf[_write_pos + len] = x;
    _write_pos = (_write_pos + 1) & _ring.get_mask();
}

void DelayLine::push_block(const float src_ptr[], int nbr_spl) noexcept
{
    const int32_t len = _ring.get_len();
    if (len <= 0)
        return;
    float* buf = _ring.get_buffer();
    const int32_t post = _ring.get_post_margin();
    int left = nbr_spl;
    while (left > 0)
    {
        const int work = std::min(len - _write_pos, left);
        std::memcpy(buf + _write_pos, src_ptr, sizeof(float) * size_t(work));
        // With a ring of 8, a post margin of 2 and the write position at 6, five samples go to
        // slots 6 and 7, then 0 to 2; the second pass also copies slots 0 and 1 to 8 and 9.
        const int copy_len = std::min(post - _write_pos, work);
        if (copy_len > 0)
            std::memcpy(buf + _write_pos + len, src_ptr, sizeof(float) * size_t(copy_len));
        _write_pos = (_write_pos + work) & _ring.get_mask();
        src_ptr += work;
        left -= work;
    }
}

void DelayLine::clear_buffers() noexcept
{
    _write_pos = 0;
    _ring.clear_buffers();
}

double DelayLine::do_get_sample_freq() const
{
    return _sample_freq;
}

int DelayLine::do_get_ovrspl_l2() const
{
    return _ovrspl_l2;
}

double DelayLine::do_get_min_delay_time() const
{
    return _min_dly_time;
}

double DelayLine::do_get_max_delay_time() const
{
    return _max_dly_time;
}

int DelayLine::do_estimate_max_one_shot_proc_w_feedback(double min_dly) const
{
    const float v = float(_sample_freq * min_dly - (double(_imp_len) - _group_delay.get_val_dbl()));
    const float fl = std::floor(v);
    // The negated test also catches NaN, whose conversion to int would be undefined.
    if (!(fl > -2147483648.0f))
        return -2147483647 - 1;
    if (fl >= 2147483647.0f)
        return 2147483647;
    return int(fl);
}

// Position of the first output: write position of the block start + pos_in_block (scaled to the
// oversampled rate) - group delay - the delay in samples; a delay of one sample at pos_in_block 0
// therefore reads the newest written sample.
void DelayLine::do_read_block(float dst_ptr[], int nbr_spl, double dly_beg, double dly_end, int pos_in_block) const
{
    if (nbr_spl <= 0)
        return;
    const int32_t len = _ring.get_len();
    if (len <= 0 || _interp_ptr == nullptr)
    {
        std::fill(dst_ptr, dst_ptr + nbr_spl, 0.0f);
        return;
    }
    const double d_beg = _sample_freq * dly_beg;
    const double d_end = _sample_freq * dly_end;
    // A steady delay advances the position by 0.5 per output at an oversampling exponent of 1; a
    // delay falling from 20 to 10 samples over 20 outputs adds another 0.5. The end delay falls
    // one output after the last, where the next block begins.
    const double step = (d_beg - d_end) / double(nbr_spl);
    const fnd::FixedPoint rate(step + std::ldexp(1.0, -_ovrspl_l2));
    fnd::FixedPoint pos = fnd::FixedPoint(pos_in_block, 0).shift_right(_ovrspl_l2);
    pos -= _group_delay;
    pos += fnd::FixedPoint(_write_pos, 0);
    pos -= fnd::FixedPoint(d_beg);
    const int32_t mask = _ring.get_mask();
    const int end_src = len + _ring.get_post_margin();
    const float* const src_arr[1] = { _ring.get_buffer() };
    float* const dst_arr[1] = { dst_ptr };
    int done = 0;
    for (;;)
    {
        pos.and_int(mask);
        // The interpolator may fill fewer outputs than asked; the position then moves on by the
        // returned count and is wrapped again. A count of 0 ends the loop, which would otherwise
        // spin.
        const int count =
            _interp_ptr->do_process_block(dst_arr, src_arr, done, pos, nbr_spl, 0, end_src, rate, fnd::FixedPoint());
        done += count;
        if (done >= nbr_spl || count <= 0)
            break;
        pos += rate.mul_int(count);
    }
}

float DelayLine::do_read_sample(float dly) const
{
    float x = 0;
    do_read_block(&x, 1, dly, dly, 0);
    return x;
}

// Keeps the write position inside the ring whenever a ring exists (also when the minimum delay exceeds
// the maximum, where a shrunk ring would otherwise be written past its end).
void DelayLine::fix_write_pos() noexcept
{
    // When a ring of 1024 shrinks to 256, position 700 becomes 188.
    if (_ring.get_len() > 0)
        _write_pos &= _ring.get_mask();
}

void DelayLine::update_min_delay() noexcept
{
    // An impulse of 16 and a group delay of 8 give 9 samples, the delay at which the one-shot
    // estimate comes to 1.
    _min_dly_time = (double(_imp_len) - _group_delay.get_val_dbl() + 1.0) / _sample_freq;
}

} // namespace mfx::dsp::dly
