// Distortion that replaces the signal by straight lines: at the end of each random-length segment
// the output reaches the mean of the input over the previous segment.
#pragma once

#include <cstdint>

namespace mfx::dsp::shape
{

class DistRandWalk
{
public:
    void set_sample_freq(float sample_freq) noexcept;
    // The random state continues across clears.
    void clear_buffers() noexcept;
    // clear_buffers, and the random state as a new object has it.
    void restart() noexcept
    {
        clear_buffers();
        _rnd_state = 1;
    }
    // dst may equal src.
    void process_block(float* dst, const float* src, int nbr_spl) noexcept;

private:
    std::uint32_t gen_rand() noexcept;

    float _sample_freq = 44100;
    std::uint32_t _rnd_state = 1;
    std::int32_t _ofs = 131072;
    float _exp_scale = 1.0f / 65536;
    float _sum = 0;
    float _val = 0;
    float _step = 0;
    float _base_len = 44100.0f / 2300;
    std::int32_t _pos = 0;
    std::int32_t _seg_len = 1;
};

} // namespace mfx::dsp::shape
