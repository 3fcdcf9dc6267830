/*
 * Drives one output state, _val, in either of two modes, alongside an envelope of the input's mean
 * square. Normally _val is drawn towards a blend of the input and a fixed level; an input
 * magnitude reaching _thr starts a bounce between -_thr and _thr, with a speed limit taken from
 * the envelope. Mode, _val and envelope carry over between blocks until clear_buffers.
 */
#include "mfx/dsp/shape/DistAttract.h"

#include "fnd/Approx.h"

#include <algorithm>
#include <cmath>

namespace mfx::dsp::shape
{

void DistAttract::set_sample_freq(float sample_freq) noexcept
{
    _sample_freq = sample_freq;
    _env_rate = sample_freq;
    _env_time = 1.0f;
    update_env_coef();
    _speed_lim_min = 44100.0f / (256.0f * sample_freq);
    _rate_ratio = 44100.0f / sample_freq;
    // At 44.1 kHz the pull reaches its target in one sample; a larger step at lower rates would
    // overshoot and diverge, so below 44.1 kHz it stays one full step.
    _attract_step = std::min(_rate_ratio, 1.0f);
}

void DistAttract::clear_buffers() noexcept
{
    _bounce_flag = false;
    _val = 0;
    _env_state = 0;
}

void DistAttract::update_env_coef() noexcept
{
    // The cap matters when time * rate falls below 0.499: the quotient would exceed 1 and the
    // envelope would overshoot its input.
    _env_coef = std::min(1.0f, 1.0f / (_env_time * _env_rate + 0.501f));
}

void DistAttract::process_block(float* dst, const float* src, int nbr_spl) noexcept
{
    int pos = 0;
    while (pos < nbr_spl)
    {
        const int len = std::min(nbr_spl - pos, _max_chunk);
        // The envelope pass finishes reading this chunk of src before the second pass writes dst,
        // so in-place use works.
        for (int i = 0; i < len; ++i)
        {
            const float x = src[pos + i];
            _env_state += _env_coef * (x * x - _env_state);
            _rms_arr[std::size_t(i)] = std::sqrt(_env_state);
        }
        for (int i = 0; i < len; ++i)
        {
            const float x = src[pos + i];
            float y;
            if (!_bounce_flag)
            {
                const float a = std::fabs(x);
                if (a < 0.001f)
                {
                    _val = x;
                    y = x;
                }
                else
                {
                    // The weight of the fixed level grows with magnitude: x = 0.25 gives w = 0.5,
                    // and a full step lands on 0.5 * 0.25 + 0.5 * 1 = 0.625.
                    const float w = 1.0f - 1.0f / (4 * a + 1);
                    const float tgt = (x >= 0) ? _lvl_pos : _lvl_neg;
                    _val += _attract_step * ((1 - w) * (x - _val) + w * (tgt - _val));
                    if (a >= _thr)
                    {
                        _bounce_flag = true;
                        // Starts from rest, heading for the threshold on the opposite side of
                        // zero.
                        _bounce_dir = (_val < 0) ? 1.0f : -1.0f;
                        _bounce_speed = 0;
                    }
                    y = _val;
                }
            }
            else
            {
                float v = _rms_arr[std::size_t(i)] + 0.00001f;
                if (!(v > 0))
                {
                    v = 1e-8f;
                }
                float lim = 0.25f * fnd::Approx::log2(v) - 1;
                // An RMS of 256 gives a limit of about 0.25 * 8 - 1 = 1, while 16 or less gives
                // about zero or below. The positive floor keeps the motion alive and the clamp
                // bounds in order.
                lim = std::max(lim, _speed_lim_min);
                const float diff = _thr * _bounce_dir - _val;
                const float acc = _rate_ratio * 0.0625f;
                _bounce_speed += (diff >= 0) ? acc : -acc;
                _bounce_speed = std::clamp(_bounce_speed, -lim, lim);
                _val += _rate_ratio * _bounce_speed;
                if (_bounce_dir * _val > _thr)
                {
                    _bounce_dir = -_bounce_dir;
                }
                // Pulling resumes with the next sample, once the input is smaller than an output
                // lying inside the thresholds.
                if (std::fabs(x) < std::fabs(_val) && std::fabs(_val) < _thr)
                {
                    _bounce_flag = false;
                }
                y = _val;
            }
            dst[pos + i] = y;
        }
        pos += len;
    }
}

} // namespace mfx::dsp::shape
