// A filter stage that passes its input unchanged.
#pragma once

namespace mfx::dsp
{

class FilterBypass
{
public:
    inline float process_sample(float x) noexcept { return x; }
    void process_block(float* dst, const float* src, int nbr_spl) noexcept
    {
        if (dst != src)
        {
            for (int i = 0; i < nbr_spl; ++i)
            {
                dst[i] = src[i];
            }
        }
    }
    void clear_buffers() noexcept {}
};

} // namespace mfx::dsp
