// All-pass filter distortion: a first-order all-pass per channel whose break frequency follows the
// signal itself (gained, clipped and slew-limited), at the base rate or 4x oversampled.
#pragma once

#include "distapf/DistApfDesc.h"
#include "distcommon/DistTools.h"
#include "distcommon/FxFrame.h"
#include "fnd/AllocAlign.h"
#include "fnd/util/NotificationFlag.h"
#include "fnd/util/NotificationFlagCascadeSingle.h"
#include "mfx/dsp/iir/Downsampler4xSimd.h"
#include "mfx/dsp/iir/Upsampler4xSimd.h"

#include <vector>

namespace mfx::pi::distapf
{

class DistApf final : public distcommon::FxFrame<DistApfDesc>
{
public:
    explicit DistApf(piapi::HostInterface& host);

    // With force, everything is recomputed whatever the flags say; do_reset relies on this after
    // changing the rate.
    void update_param(bool force = false);

protected:
    int do_reset(double sample_freq, int max_buf_len, int& latency) override;
    void do_process_block(piapi::ProcInfo& proc) override;

private:
    using BufAlign = std::vector<float, fnd::AllocAlign<float, 16>>;

    struct Channel
    {
        // Slew-limited control value; it chases a target clipped to ±0.5, so it stays in that
        // range.
        float _slew_val = 0;
        float _apf_x1 = 0;
        float _apf_y1 = 0;
        dsp::iir::Upsampler4xSimd<3, 8> _us;
        dsp::iir::Downsampler4xSimd<3, 8> _ds;
    };

    void clear_buffers() noexcept;

    // Raised through either of the two flags below.
    fnd::util::NotificationFlag _param_change_flag;
    fnd::util::NotificationFlagCascadeSingle _param_change_flag_drive;
    fnd::util::NotificationFlagCascadeSingle _param_change_flag_ovrspl;

    float _sample_freq = 44100;
    float _inv_fs = 1.0f / 44100;
    std::vector<Channel, fnd::AllocAlign<Channel, 16>> _chn_arr;
    // Holds the sanitised input before upsampling, then the clipped control signal.
    BufAlign _buf_coef;
    BufAlign _buf_ovr;
    float _gain = 1;
    // Gain at which the next block's ramp starts.
    float _gain_old = 1;
    float _freq_slope = 0;
    float _freq_ofs = 0;
    float _pi_over_fr = 0;
    // Sample period of the all-pass loop: a quarter of _inv_fs when oversampling.
    float _inv_fr = 1.0f / 44100;
    // Largest change of _slew_val per processed sample, so it shrinks as the processing rate
    // rises.
    float _slew_step = 0;
    bool _ovrspl_flag = false;
};

} // namespace mfx::pi::distapf
