// Linear interpolator between src[ip] and src[ip + 1]; no group delay.
#pragma once

#include "mfx/dsp/rspl/InterpolatorInterface.h"

namespace mfx::dsp::rspl
{

class InterpolatorLerp : public InterpolatorInterface
{
public:
    // Sets how far before end_src the block loop stops; it must match the samples interpolate
    // reads.
    static constexpr int _impulse_len = 2;

    // Reads the sample after the integer position even when the fraction is 0, so that sample must
    // exist.
    static inline float interpolate(const float src[], fnd::FixedPoint pos) noexcept
    {
        const float* p = src + pos.get_int_val();
        const float q = pos.get_frac_val_flt();
        const float x0 = p[0];
        const float x1 = p[1];
        // A fraction of 0.25 between 2 and 4 gives 2 + 0.25 * 2 = 2.5.
        return x0 + q * (x1 - x0);
    }

    void do_set_ovrspl_l2(int ovrspl_l2) override;
    int do_get_impulse_len() const override;
    fnd::FixedPoint do_get_group_delay() const override;
    void do_start(int nbr_chn) override;
    int do_process_block(float* const dest_ptr_arr[], const float* const src_ptr_arr[], int pos_dest,
                         fnd::FixedPoint pos_src, int end_dest, int beg_src, int end_src, fnd::FixedPoint rate,
                         fnd::FixedPoint rate_step) override;
    float do_process_sample(const float src_ptr[], fnd::FixedPoint pos_src, fnd::FixedPoint rate) override;

private:
    // Stays 1 until do_start; do_process_sample reads a single array and ignores it.
    int32_t _nbr_chn = 1;
};

} // namespace mfx::dsp::rspl
