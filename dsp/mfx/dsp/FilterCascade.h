// Filters chained in order, each processing the previous one's output sample by sample.
#pragma once

#include <tuple>

namespace mfx::dsp
{

template <class... F>
class FilterCascade
{
public:
    template <int I>
    auto& use_filter() noexcept
    {
        return std::get<I>(_filters);
    }

    inline float process_sample(float x) noexcept
    {
        std::apply([&x](auto&... f) { ((x = f.process_sample(x)), ...); }, _filters);
        return x;
    }
    void process_block(float* dst, const float* src, int nbr_spl) noexcept
    {
        for (int i = 0; i < nbr_spl; ++i)
        {
            dst[i] = process_sample(src[i]);
        }
    }
    void clear_buffers() noexcept
    {
        std::apply([](auto&... f) { (f.clear_buffers(), ...); }, _filters);
    }

private:
    std::tuple<F...> _filters;
};

} // namespace mfx::dsp
