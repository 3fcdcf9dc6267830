// Chain of first-order all-pass sections (c + z^-1) / (1 + c z^-1), run one sample at a time.
#pragma once

#include <vector>

namespace mfx::dsp::iir
{

class AllPass1pChain
{
public:
    struct Stage
    {
        float _coef = 0;
        float _mem = 0; // previous output of the stage
    };

    // Resizes the chain: new stages are {0, 0}, surplus stages are dropped, others keep their
    // values. Allocates only when n exceeds the reserved capacity.
    void set_length(int n) { _stage_arr.resize(std::size_t(n)); }
    void reserve(int n) { _stage_arr.reserve(std::size_t(n)); }
    int get_length() const noexcept { return int(_stage_arr.size()); }
    void set_coef(int stage, float c) noexcept { _stage_arr[std::size_t(stage)]._coef = c; }
    void clear_buffers() noexcept
    {
        for (auto& s : _stage_arr)
        {
            s._mem = 0;
        }
        _mem_in = 0;
    }

    inline float process_sample(float x) noexcept
    {
        float t = _mem_in;
        _mem_in = x;
        for (auto& s : _stage_arr)
        {
            const float y = t + s._coef * (x - s._mem);
            t = s._mem;
            s._mem = y;
            x = y;
        }
        return x;
    }

    std::vector<Stage> _stage_arr;
    float _mem_in = 0; // previous input of the whole chain
};

} // namespace mfx::dsp::iir
