// Block loop shared by the interpolators: frame by frame, all channels of a frame before the next.
#pragma once

#include "fnd/FixedPoint.h"

#include <algorithm>

namespace mfx::dsp::rspl
{

template <class I>
inline int interpolate_block(int nbr_chn, float* const dest_ptr_arr[], const float* const src_ptr_arr[], int pos_dest,
                             fnd::FixedPoint pos_src, int end_dest, int beg_src, int end_src, fnd::FixedPoint rate,
                             fnd::FixedPoint rate_step) noexcept
{
    if (pos_dest >= end_dest)
        return 0;
    const int last_valid = end_src - (I::_impulse_len - 1);
    const int ip0 = pos_src.get_int_val();
    if (rate == fnd::FixedPoint(1, 0) && rate_step == fnd::FixedPoint() && ip0 < last_valid && ip0 + 1 >= beg_src)
    {
        // A delay read at its own rate: every frame has the same fraction, one source sample further
        // on. Frame j reads at pos_src with the source moved by j, the same operations as the frame
        // loop below, so the same values; a plain loop per channel that the compiler vectorises.
        const int count = std::min(end_dest - pos_dest, last_valid - ip0);
        for (int c = 0; c < nbr_chn; ++c)
        {
            const float* src = src_ptr_arr[c];
            float* dst = dest_ptr_arr[c] + pos_dest;
            for (int j = 0; j < count; ++j)
                dst[j] = I::interpolate(src + j, pos_src);
        }
        return count;
    }
    int k = pos_dest;
    int ip = 0;
    do
    {
        for (int c = 0; c < nbr_chn; ++c)
            dest_ptr_arr[c][k] = I::interpolate(src_ptr_arr[c], pos_src);
        pos_src += rate;
        rate += rate_step;
        ++k;
        ip = pos_src.get_int_val();
    } while (ip >= beg_src && k < end_dest && ip < last_valid);
    return k - pos_dest;
}

} // namespace mfx::dsp::rspl
