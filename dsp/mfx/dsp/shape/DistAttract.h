// Distortion with memory: quiet input passes, louder input is pulled towards +/-1, and input above
// the threshold turns the output into an oscillation whose speed grows with the input level.
#pragma once

#include <array>

namespace mfx::dsp::shape
{

class DistAttract
{
public:
    void set_sample_freq(float sample_freq) noexcept;
    void clear_buffers() noexcept;
    // dst may equal src.
    void process_block(float* dst, const float* src, int nbr_spl) noexcept;

private:
    static constexpr int _max_chunk = 256;

    void update_env_coef() noexcept;

    float _sample_freq = 0;
    float _lvl_pos = 1;
    float _lvl_neg = -1;
    float _thr = 2;
    bool _bounce_flag = false;
    float _bounce_dir = 1;
    float _bounce_speed = 0;
    float _speed_lim_min = 1.0f / 256;
    float _rate_ratio = 1;
    float _attract_step = 1; // share of the way to the target per sample, at most 1
    float _val = 0;
    // Mean-square envelope follower
    float _env_rate = 44100;
    float _env_time = 0.001f;
    float _env_state = 0;
    float _env_coef = 1.0f / (0.001f * 44100 + 0.501f);

    std::array<float, _max_chunk> _rms_arr {};
};

} // namespace mfx::dsp::shape
