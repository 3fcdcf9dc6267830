// Pulse-width distortion: every upward crossing of a small threshold by the low-passed input starts
// a pulse of fixed duration; pulse edges are placed between samples by one-sample ramps.
#pragma once

#include "distcommon/DistTools.h"
#include "distcommon/FxFrame.h"
#include "distpwm/DistoPwmDesc.h"
#include "fnd/AllocAlign.h"
#include "fnd/util/NotificationFlag.h"
#include "mfx/dsp/iir/Biquad.h"

#include <array>
#include <vector>

namespace mfx::pi::distpwm
{

class DistoPwm final : public distcommon::FxFrame<DistoPwmDesc>
{
public:
    explicit DistoPwm(piapi::HostInterface& host);

protected:
    int do_reset(double sample_freq, int max_buf_len, int& latency) override;
    void do_process_block(piapi::ProcInfo& proc) override;

private:
    struct Channel
    {
        dsp::iir::Biquad _lpf;
        distcommon::FirstOrder _hpf;
        bool _trig_flag = false;
        float _pulse_pos = 0;
        float _prev = 0;
    };

    void clear_buffers() noexcept;
    void update_pulse_len() noexcept;

    fnd::util::NotificationFlag _param_change_flag;
    float _sample_freq = 0;
    float _inv_fs = 0;
    std::array<Channel, 2> _chn_arr;
    float _pulse_len = 0;
    float _threshold = 0.0001f;
    std::vector<float, fnd::AllocAlign<float, 16>> _buf;
};

} // namespace mfx::pi::distpwm
