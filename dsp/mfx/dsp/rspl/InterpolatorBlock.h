// Block loop shared by the interpolators: frame by frame, all channels of a frame before the next.
#pragma once

#include "fnd/FixedPoint.h"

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
