// Fractional-position interpolator: reads stored sample arrays between samples, one position per
// output, the position advancing by a rate that itself changes by a fixed step per output.
#pragma once

#include "fnd/FixedPoint.h"

namespace mfx::dsp::rspl
{

class InterpolatorInterface
{
public:
    InterpolatorInterface() = default;
    InterpolatorInterface(const InterpolatorInterface&) = default;
    InterpolatorInterface(InterpolatorInterface&&) = default;
    virtual ~InterpolatorInterface() = default;
    InterpolatorInterface& operator=(const InterpolatorInterface&) = default;
    InterpolatorInterface& operator=(InterpolatorInterface&&) = default;

    virtual void do_set_ovrspl_l2(int ovrspl_l2) = 0;
    // Number of consecutive source samples read for one output.
    virtual int do_get_impulse_len() const = 0;
    // Distance in source samples from the read position to the point the output stands for.
    virtual fnd::FixedPoint do_get_group_delay() const = 0;
    virtual void do_start(int nbr_chn) = 0;
    // Writes frames from pos_dest on, the first at source position pos_src, continuing while the next
    // position stays within [beg_src, end_src - impulse length] and the destination below end_dest.
    // Returns the number of frames written (at least 1 when pos_dest < end_dest).
    virtual int do_process_block(float* const dest_ptr_arr[], const float* const src_ptr_arr[], int pos_dest,
                                 fnd::FixedPoint pos_src, int end_dest, int beg_src, int end_src, fnd::FixedPoint rate,
                                 fnd::FixedPoint rate_step) = 0;
    virtual float do_process_sample(const float src_ptr[], fnd::FixedPoint pos_src, fnd::FixedPoint rate) = 0;
};

} // namespace mfx::dsp::rspl
