// 4-point, 3rd-order Hermite interpolator. Reads src[ip] .. src[ip + 3] and outputs a value between
// src[ip + 1] (fraction 0) and src[ip + 2]: a group delay of one sample.
#pragma once

#include "mfx/dsp/rspl/InterpolatorInterface.h"

namespace mfx::dsp::rspl
{

// The block path uses the shared frame loop through the static members; an instance holds just the
// channel count and no signal history.
class InterpolatorHermite43 : public InterpolatorInterface
{
public:
    static constexpr int _impulse_len = 4;

    // The caller must keep the samples from the integer position up to 3 beyond it readable, even
    // at fraction 0.
    static inline float interpolate(const float src[], fnd::FixedPoint pos) noexcept
    {
        const float* p = src + pos.get_int_val();
        const float q = pos.get_frac_val_flt();
        const float x0 = p[0];
        const float x1 = p[1];
        const float x2 = p[2];
        const float x3 = p[3];
        const float c1 = (x2 - x0) * 0.5f;
        const float c3 = (x1 - x2) * 1.5f + (x3 - x0) * 0.5f;
        // Makes the cubic end on x2: at q = 1 the terms sum to x0 + 2 * c1 = x2. The slope there
        // is (x3 - x1) / 2, the c1 of the next interval, so value and slope both join without a
        // step.
        const float c2 = (x0 - x1) + c1 - c3;
        return x1 + q * (c1 + q * (c2 + q * c3));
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
    int32_t _nbr_chn = 1;
};

} // namespace mfx::dsp::rspl
