// Delay line: a power-of-two ring written sample by sample or block by block and read at fractional
// delays through an attached interpolator, including delays that move linearly across a block.
#pragma once

#include "fnd/FixedPoint.h"
#include "mfx/dsp/dly/DelayLineData.h"
#include "mfx/dsp/dly/DelayLineReadInterface.h"
#include "mfx/dsp/rspl/InterpolatorInterface.h"

#include <cstdint>

namespace mfx::dsp::dly
{

class DelayLine : public DelayLineReadInterface
{
public:
    void set_interpolator(rspl::InterpolatorInterface& interp);
    void set_sample_freq(double sample_freq, int ovrspl_l2);
    void set_max_delay_time(double max_time);
    void push_sample(float x) noexcept;
    void push_block(const float src_ptr[], int nbr_spl) noexcept;
    void clear_buffers() noexcept;

    int get_write_pos() const noexcept { return _write_pos; }
    const DelayLineData<float>& use_data() const noexcept { return _ring; }

    double do_get_sample_freq() const override;
    int do_get_ovrspl_l2() const override;
    double do_get_min_delay_time() const override;
    double do_get_max_delay_time() const override;
    int do_estimate_max_one_shot_proc_w_feedback(double min_dly) const override;
    void do_read_block(float dst_ptr[], int nbr_spl, double dly_beg, double dly_end, int pos_in_block) const override;
    float do_read_sample(float dly) const override;

private:
    void fix_write_pos() noexcept;
    void update_min_delay() noexcept;

    rspl::InterpolatorInterface* _interp_ptr = nullptr;
    int32_t _imp_len = 1;
    fnd::FixedPoint _group_delay;
    DelayLineData<float> _ring;
    int32_t _write_pos = 0;
    int32_t _ovrspl_l2 = 0;
    double _sample_freq = 44100;
    double _min_dly_time = 0;
    double _max_dly_time = 0;
};

} // namespace mfx::dsp::dly
