// Read side of a delay line, as readers see it: delays in seconds, relative to the write position at
// the start of the current block plus a position in that block.
#pragma once

namespace mfx::dsp::dly
{

class DelayLineReadInterface
{
public:
    DelayLineReadInterface() = default;
    DelayLineReadInterface(const DelayLineReadInterface&) = default;
    DelayLineReadInterface(DelayLineReadInterface&&) = default;
    virtual ~DelayLineReadInterface() = default;
    DelayLineReadInterface& operator=(const DelayLineReadInterface&) = default;
    DelayLineReadInterface& operator=(DelayLineReadInterface&&) = default;

    virtual double do_get_sample_freq() const = 0;
    virtual int do_get_ovrspl_l2() const = 0;
    virtual double do_get_min_delay_time() const = 0;
    virtual double do_get_max_delay_time() const = 0;
    // Largest block that can be read at min_dly before the same block is written (feedback loops).
    virtual int do_estimate_max_one_shot_proc_w_feedback(double min_dly) const = 0;
    virtual void do_read_block(float dst_ptr[], int nbr_spl, double dly_beg, double dly_end,
                               int pos_in_block) const = 0;
    virtual float do_read_sample(float dly) const = 0;
};

} // namespace mfx::dsp::dly
