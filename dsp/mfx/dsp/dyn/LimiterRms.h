// RMS limiter: a one-pole mean-square follower; above the threshold the sample is scaled so that
// its RMS level stays at the set level.
#pragma once

#include <algorithm>
#include <cmath>

namespace mfx::dsp::dyn
{

class LimiterRms
{
public:
    void set_sample_freq(float fs) noexcept
    {
        _sample_freq = fs;
        update_coef();
    }
    void set_time(float t) noexcept
    {
        _time = t;
        update_coef();
    }
    // The threshold is the square of the level.
    void set_level(float lvl) noexcept
    {
        _level = lvl;
        _thr = lvl * lvl;
    }
    void clear_buffers() noexcept { _ms = 0; }

    inline float process_sample(float x) noexcept
    {
        _ms += (x * x - _ms) * _coef;
        if (_ms > _thr)
        {
            x *= _level / std::sqrt(_ms);
        }
        return x;
    }

    float _sample_freq = 44100;
    float _time = 0.1f;
    float _ms = 0;
    float _coef = 1;
    float _level = 1;
    float _thr = 1;

private:
    void update_coef() noexcept { _coef = std::min(1.0f, 1.0f / (_time * _sample_freq + 0.501f)); }
};

} // namespace mfx::dsp::dyn
