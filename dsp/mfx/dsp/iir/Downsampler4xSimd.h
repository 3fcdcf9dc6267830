// Four-times downsampler: a 4x-to-2x half-band stage (NC42 coefficients) then a 2x-to-1x stage
// (NC21 coefficients). Per pair of samples the earlier one runs through path 1, the later one
// through path 0, and the stage outputs half their sum. T = fnd::Simd4f runs one channel per lane.
#pragma once

#include "mfx/dsp/iir/HalfBandPaths.h"

namespace mfx::dsp::iir
{

template <int NC42, int NC21, class T = float>
class Downsampler4xSimd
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
    // nbr_spl output samples from 4 x nbr_spl input samples.
    void process_block(T dst[], const T src[], long nbr_spl) noexcept
    {
        for (long i = 0; i < nbr_spl; ++i)
        {
            dst[i] = process_sample(src + 4 * i);
        }
    }
    inline T process_sample(const T src[4]) noexcept
    {
        const T half = hb_splat<T>(0.5f);
        const T a = half * (_stage_42.process_path_1(src[0]) + _stage_42.process_path_0(src[1]));
        const T b = half * (_stage_42.process_path_1(src[2]) + _stage_42.process_path_0(src[3]));
        return half * (_stage_21.process_path_1(a) + _stage_21.process_path_0(b));
    }

private:
    HalfBandPaths<NC42, T> _stage_42;
    HalfBandPaths<NC21, T> _stage_21;
};

} // namespace mfx::dsp::iir
