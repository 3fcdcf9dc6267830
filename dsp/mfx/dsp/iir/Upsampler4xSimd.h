// Four-times upsampler: a 1x-to-2x half-band stage (NC21 coefficients) then a 2x-to-4x stage
// (NC42 coefficients). Each stage emits path 0's output first, then path 1's. Unit gain at DC.
// T = fnd::Simd4f runs one channel per lane.
#pragma once

#include "mfx/dsp/iir/HalfBandPaths.h"

namespace mfx::dsp::iir
{

template <int NC42, int NC21, class T = float>
class Upsampler4xSimd
{
public:
    void set_coefs(const double coef_42[std::size_t(NC42)], const double coef_21[std::size_t(NC21)]) noexcept
    {
        _stage_42.set_coefs(coef_42);
        _stage_21.set_coefs(coef_21);
    }
    void clear_buffers() noexcept
    {
        _stage_42.clear_buffers();
        _stage_21.clear_buffers();
    }
    // 4 x nbr_spl samples into dst.
    void process_block(T dst[], const T src[], long nbr_spl) noexcept
    {
        for (long i = 0; i < nbr_spl; ++i)
        {
            process_sample(dst + 4 * i, src[i]);
        }
    }
    inline void process_sample(T dst[4], T x) noexcept
    {
        const T a = _stage_21.process_path_0(x);
        const T b = _stage_21.process_path_1(x);
        dst[0] = _stage_42.process_path_0(a);
        dst[1] = _stage_42.process_path_1(a);
        dst[2] = _stage_42.process_path_0(b);
        dst[3] = _stage_42.process_path_1(b);
    }

private:
    HalfBandPaths<NC42, T> _stage_42;
    HalfBandPaths<NC21, T> _stage_21;
};

} // namespace mfx::dsp::iir
