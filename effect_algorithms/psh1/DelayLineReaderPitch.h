// Reads a delay line with two heads that take turns. Delay changes are glided or crossfaded; in
// pitch mode both heads sweep at the pitch ratio and a new crossfade starts as soon as one ends,
// each head fading in over one window and out over the next.
#pragma once

#include "mfx/dsp/dly/DelayLine.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace mfx::dsp::dly
{

// Set a delay line before reading, and write each block into the line before calling read_block
// for it. The line, scratch buffer and fade table are borrowed and must outlive their use here.
// The active head is the one fading in, or the only one heard outside a crossfade.
template <typename T>
class DelayLineReaderPitch
{
public:
    struct Head
    {
        T _dly = 0;     // seconds
        T _dly_tgt = 0; // end of the glide
        T _step = 0;    // seconds per sample
        int _cnt = -1;  // samples done in the glide
        int _len = -1;  // glide length; not gliding when _cnt is outside [0, _len)

        bool is_gliding() const noexcept { return _cnt >= 0 && _cnt < _len; }
    };

    // A negative minimum marks the limits as unknown, and the next read_block fetches them. If the
    // line's limits change later, call this again.
    void set_delay_line(const DelayLine& line) noexcept
    {
        _line_ptr = &line;
        _dly_min = -1;
        _dly_max = -1;
    }
    // The buffer may be shorter than a crossfade, because read_block cuts its pieces to fit.
    void set_tmp_buf(float* buf, int len) noexcept
    {
        _tmp_ptr = buf;
        _tmp_len = len;
    }
    // Speeds are relative to normal playback, where 1 means a constant delay. A delay change
    // outside the bounds is crossfaded instead of glided.
    void set_speed_bounds(T lo, T hi) noexcept
    {
        _speed_min = lo;
        _speed_max = hi;
    }
    // Upper bound for the head delays, below the line's own maximum.
    void set_max_head_delay(T dly) noexcept { _dly_limit = dly; }

    // Transition lengths of both modes and the fade table (nullptr: linear).
    void set_transition(int len, const T* fade_ptr) noexcept
    {
        // A running crossfade keeps its relative progress: position 32 of 64 becomes 2048 of 4096.
        // The 64-bit product avoids overflow with long windows. A fade table must hold at least
        // len values.
        const int old_len = _pitch_flag ? _len_pitch : _len_dly;
        if (_xfade_pos >= 0 && old_len > 0)
        {
            _xfade_pos = int(int64_t(_xfade_pos) * len / old_len);
        }
        _len_dly = len;
        _len_pitch = len;
        _fade_ptr = fade_ptr;
    }

    // A new ratio is picked up when the next crossfade starts, since heads already sweeping keep
    // their step. Switching modes during a crossfade rescales its position to the other mode's
    // length.
    void set_pitch(T ratio, bool pitch_flag) noexcept
    {
        if (_xfade_pos >= 0 && pitch_flag != _pitch_flag)
        {
            const int old_len = _pitch_flag ? _len_pitch : _len_dly;
            const int new_len = pitch_flag ? _len_pitch : _len_dly;
            if (old_len > 0)
            {
                _xfade_pos = int(int64_t(_xfade_pos) * new_len / old_len);
            }
        }
        _ratio = ratio;
        _pitch_flag = pitch_flag;
    }

    // Replaces a request still waiting. A length of zero or more is what marks a request as
    // pending, so negative lengths are raised to 0.
    void request_delay(T dly, int len) noexcept
    {
        _dly_req = dly;
        _req_len = std::max(len, 0);
    }

    // Heads jump to the newest requested delay; no crossfade, nothing pending.
    void reset_transitions() noexcept
    {
        // Takes over the pending delay first, as the request is dropped on the next line.
        if (_req_len >= 0)
        {
            _dly_nom = _dly_req;
        }
        _req_len = -1;
        _xfade_pos = -1;
        _head_act = 0;
        for (auto& h : _head_arr)
        {
            h = Head {};
        }
        _head_arr[0]._dly = _dly_nom;
        _head_arr[0]._dly_tgt = _dly_nom;
    }

    // Decides what happens next at a piece boundary. In delay mode a request becomes a glide if
    // the resulting speed is acceptable, otherwise a crossfade. In pitch mode it is always a
    // crossfade, with or without a request, so the heads keep alternating.
    void check_and_start_transition() noexcept
    {
        if (_req_len < 0 && !_pitch_flag)
        {
            return;
        }
        const int len = std::max(_pitch_flag ? _len_pitch : _len_dly, 1);
        const bool req_flag = (_req_len >= 0);
        const T tgt = req_flag ? _dly_req : _dly_nom;
        const int n = req_flag ? _req_len : len;
        Head& act = _head_arr[std::size_t(_head_act)];

        bool glide_flag = false;
        if (!_pitch_flag)
        {
            // A length that shifts down to 0 leaves no time to glide and would divide by zero
            // below, so it passes only if the delay is already right.
            const int n_ovr = n >> _line_ptr->do_get_ovrspl_l2();
            if (n_ovr == 0)
            {
                glide_flag = (tgt == act._dly);
            }
            else
            {
                // Without oversampling at 44.1 kHz, going from 10 to 5 ms over 441 samples gives
                // speed 1.5, which glides with the default bounds. Over 100 samples it gives about
                // 3.2 and is crossfaded.
                const T speed = (act._dly - tgt) * T(_line_ptr->do_get_sample_freq()) / T(n_ovr) + 1;
                glide_flag = (speed >= _speed_min && speed <= _speed_max);
            }
        }

        if (glide_flag)
        {
            if (tgt == act._dly)
            {
                return;
            }
            if (!act.is_gliding())
            {
                // n is at least 1 here: a zero length gets this far only with an equal target,
                // which has returned above.
                act._step = (tgt - act._dly) / T(n);
                act._dly_tgt = tgt;
                act._cnt = 0;
                act._len = n;
            }
        }
        else
        {
            // Both heads are busy. The request stays pending and is tried again after the next
            // piece.
            if (_xfade_pos >= 0)
            {
                return;
            }
            // The heads swap roles: the former active head fades out while the other is set up
            // afresh to fade in.
            _head_act = 1 - _head_act;
            Head& old_h = _head_arr[std::size_t(1 - _head_act)];
            Head& new_h = _head_arr[std::size_t(_head_act)];
            new_h = Head {};
            new_h._dly = tgt;
            new_h._dly_tgt = tgt;
            if (!_pitch_flag)
            {
                if (old_h.is_gliding())
                {
                    // The cap keeps the count below the new length, so the old head is still
                    // gliding during the fade.
                    old_h._cnt = std::min(old_h._cnt, len - 1);
                    old_h._len = len;
                }
            }
            else
            {
                // Delay change per sample: ratio 1 keeps it constant, and ratio 2 shortens it by
                // one sample each sample, about 93 ms over 4096 samples at 44.1 kHz.
                const T s = (1 - _ratio) / T(_line_ptr->do_get_sample_freq());
                // A head's sweep lasts one window and ends together with its fade-in, so it is
                // extended here by a second window for the fade-out. A head that was standing
                // still on entry to pitch mode starts moving here too.
                if (!old_h.is_gliding())
                {
                    old_h._step = s;
                    old_h._dly_tgt = old_h._dly + s * T(len);
                    old_h._cnt = 0;
                    old_h._len = len;
                }
                new_h._step = s;
                new_h._dly_tgt = tgt + s * T(len);
                new_h._cnt = 0;
                new_h._len = len;
            }
            _xfade_pos = 0;
        }
        // In pitch mode without a request, tgt is this same value, so each new head starts again
        // from the nominal delay.
        _dly_nom = tgt;
        _req_len = -1;
    }

    // Reads n samples whose input is the last n samples written into the line.
    void read_block(float* dst, int n) noexcept
    {
        if (_dly_min < 0)
        {
            _dly_min = T(_line_ptr->do_get_min_delay_time());
            _dly_max = T(_line_ptr->do_get_max_delay_time());
            // Lets a waiting request, or the first pitch crossfade, start at the first sample
            // read.
            check_and_start_transition();
        }
        int pos = 0;
        while (pos < n)
        {
            // Each piece ends at the nearest glide or crossfade boundary, so within it both delays
            // move linearly. With 256 samples left, 100 of glide, 60 of crossfade and a scratch
            // buffer of 64, the piece is 60.
            const int xfade_len = std::max(_pitch_flag ? _len_pitch : _len_dly, 1);
            Head& act = _head_arr[std::size_t(_head_act)];
            Head& oth = _head_arr[std::size_t(1 - _head_act)];
            int piece = n - pos;
            if (act.is_gliding())
            {
                piece = std::min(piece, act._len - act._cnt);
            }
            const bool xfade_flag = (_xfade_pos >= 0 && _tmp_len > 0);
            if (xfade_flag)
            {
                piece = std::min({ piece, xfade_len - _xfade_pos, _tmp_len });
                if (oth.is_gliding())
                {
                    piece = std::min(piece, oth._len - oth._cnt);
                }
            }
            piece = std::max(piece, 1);
            // The position counts back from the block's end: the first piece of a 64-sample block
            // is read at -64.
            read_head(act, dst + pos, piece, pos - n);
            if (xfade_flag)
            {
                read_head(oth, _tmp_ptr, piece, pos - n);
                float* d = dst + pos;
                if (_fade_ptr != nullptr)
                {
                    const T* f = _fade_ptr + _xfade_pos;
                    for (int i = 0; i < piece; ++i)
                    {
                        // The table value is the active head's gain and the other head gets the
                        // remainder, so the table should rise from 0 to 1.
                        d[i] = _tmp_ptr[i] + (d[i] - _tmp_ptr[i]) * float(f[i]);
                    }
                }
                else
                {
                    const float inv = 1.0f / float(xfade_len);
                    for (int i = 0; i < piece; ++i)
                    {
                        // The ramp stops one step short, at 63/64 for a length of 64; the next
                        // sample comes from the active head alone.
                        d[i] = _tmp_ptr[i] + (d[i] - _tmp_ptr[i]) * (float(_xfade_pos + i) * inv);
                    }
                }
                _xfade_pos += piece;
                if (_xfade_pos >= xfade_len)
                {
                    _xfade_pos = -1;
                }
            }
            else if (_xfade_pos >= 0)
            {
                // Without a scratch buffer the crossfade ends at once.
                _xfade_pos = -1;
            }
            // Time spent waiting is taken off the glide, so it still ends when first asked: 1000
            // samples after a wait of 300 become 700. Stopping at 0 keeps the request pending.
            if (_req_len > 0)
            {
                _req_len = std::max(_req_len - piece, 0);
            }
            pos += piece;
            // Checked after every piece, so in pitch mode the next crossfade begins on the sample
            // right after the last one ended.
            check_and_start_transition();
        }
    }

    bool is_crossfading() const noexcept { return _xfade_pos >= 0; }
    int get_xfade_pos() const noexcept { return _xfade_pos; }
    int get_active_head() const noexcept { return _head_act; }
    const Head& use_head(int i) const noexcept { return _head_arr[std::size_t(i)]; }
    T get_nominal_delay() const noexcept { return _dly_nom; }

private:
    // Advances the head by n samples and reads along the line from its old delay to its new one.
    // Callers keep n within the glide.
    void read_head(Head& h, float* dst, int n, int pos_in_block) noexcept
    {
        const T d0 = h._dly;
        if (h.is_gliding())
        {
            h._cnt += n;
            if (h._cnt >= h._len)
            {
                // Lands exactly on the target instead of on a sum with rounding error.
                h._dly = h._dly_tgt;
            }
            else
            {
                h._dly += h._step * T(n);
            }
        }
        // Only the delays passed to the line are limited; the head's own delay moves on unclamped.
        // The inner max keeps the upper bound from falling below the lower one, which std::clamp
        // requires.
        const T hi = std::min(_dly_max, _dly_limit);
        const T a = std::clamp(d0, _dly_min, std::max(hi, _dly_min));
        const T b = std::clamp(h._dly, _dly_min, std::max(hi, _dly_min));
        _line_ptr->do_read_block(dst, n, double(a), double(b), pos_in_block);
    }

    const DelayLine* _line_ptr = nullptr;
    T _dly_min = -1;
    T _dly_max = -1;
    // Large enough to have no effect until set_max_head_delay is called.
    T _dly_limit = T(1e9);
    const T* _fade_ptr = nullptr;
    float* _tmp_ptr = nullptr;
    int _tmp_len = 0;
    std::array<Head, 2> _head_arr {};
    T _ratio = 1;
    T _speed_min = -2;
    T _speed_max = 2;
    T _dly_nom = 0;
    T _dly_req = 0;
    int _req_len = -1;
    // The two lengths differ only until set_transition gives both modes the same one.
    int _len_dly = 64;
    int _len_pitch = 4096;
    int _xfade_pos = -1;
    int _head_act = 0;
    bool _pitch_flag = false;
};

} // namespace mfx::dsp::dly
