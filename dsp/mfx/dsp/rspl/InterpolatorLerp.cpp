/*
 * Plugs two-point linear interpolation into the virtual interface. do_start stores the channel
 * count that do_process_block hands to the shared frame loop, so it must run before multichannel
 * blocks. Block and single-sample calls end in the same static interpolate.
 */
#include "mfx/dsp/rspl/InterpolatorLerp.h"

#include "mfx/dsp/rspl/InterpolatorBlock.h"

namespace mfx::dsp::rspl
{

void InterpolatorLerp::do_set_ovrspl_l2(int /*ovrspl_l2*/) {}

int InterpolatorLerp::do_get_impulse_len() const
{
    return _impulse_len;
}

fnd::FixedPoint InterpolatorLerp::do_get_group_delay() const
{
    return fnd::FixedPoint(0, 0);
}

void InterpolatorLerp::do_start(int nbr_chn)
{
    _nbr_chn = nbr_chn;
}

int InterpolatorLerp::do_process_block(float* const dest_ptr_arr[], const float* const src_ptr_arr[], int pos_dest,
                                       fnd::FixedPoint pos_src, int end_dest, int beg_src, int end_src,
                                       fnd::FixedPoint rate, fnd::FixedPoint rate_step)
{
    // With _impulse_len 2 the loop goes on only while the integer position is below end_src - 1,
    // which keeps src[ip + 1] inside the source.
    return interpolate_block<InterpolatorLerp>(_nbr_chn, dest_ptr_arr, src_ptr_arr, pos_dest, pos_src, end_dest,
                                               beg_src, end_src, rate, rate_step);
}

float InterpolatorLerp::do_process_sample(const float src_ptr[], fnd::FixedPoint pos_src, fnd::FixedPoint /*rate*/)
{
    return interpolate(src_ptr, pos_src);
}

} // namespace mfx::dsp::rspl
