// Compressor and expander: RMS detector with attack/release envelope and a smoothing low-pass,
// a two-slope gain curve in the log2 domain around a threshold with a soft knee, automatic and
// manual makeup. One gain for all channels (linked stereo).
#pragma once

#include "cpx/CompexDesc.h"
#include "fnd/AllocAlign.h"
#include "fnd/SingleObj.h"
#include "fnd/util/NotificationFlag.h"
#include "fnd/util/NotificationFlagCascadeSingle.h"
#include "mfx/dsp/dyn/EnvFollowerARHelper.h"
#include "mfx/dsp/iir/Biquad4Simd.h"
#include "mfx/pi/ParamProcSimple.h"
#include "mfx/pi/ParamStateSet.h"
#include "mfx/piapi/HostInterface.h"
#include "mfx/piapi/PluginInterface.h"

#include <vector>

namespace mfx::pi::cpx
{

class Compex : public piapi::PluginInterface
{
public:
    static constexpr int _max_sub_len = 64;

    explicit Compex(piapi::HostInterface& host);

    void update_param(bool force);

    // Static law: gain change in log2 units for a detected level x (log2 of the RMS level),
    // before the makeup, with the curve values currently set.
    float compute_gain_change(float x) const noexcept;
    float get_makeup() const noexcept { return _makeup; }
    // Detected mean squares to gains, in place: exp2(compute_gain_change(log2(ms) / 2) + makeup)
    // through fnd::Approx's log2 and exp2, the same operations per value, four values at a time on
    // SSE2.
    void gains_from_levels(float* buf, int n) const noexcept;

protected:
    int do_get_state() const override { return _state; }
    double do_get_param_val(piapi::ParamCateg categ, int index, int note) const override;
    int do_reset(double sample_freq, int max_buf_len, int& latency) override;
    void do_process_block(piapi::ProcInfo& proc) override;

private:
    using EnvFollower = dsp::dyn::EnvFollowerARHelper<1>;
    using Smoother = dsp::iir::Biquad4Simd<>;

    void clear_buffers() noexcept;

    piapi::HostInterface& _host;
    int _state = State_CREATED;
    CompexDesc _desc;
    ParamStateSet _state_set;
    ParamProcSimple _param_proc { _state_set };
    fnd::util::NotificationFlag _flag_main;
    fnd::util::NotificationFlagCascadeSingle _flag_env;   // attack, release
    fnd::util::NotificationFlagCascadeSingle _flag_curve; // ratios, threshold, makeup, knee

    double _sample_freq = 0;
    int _nbr_chn_out = 1;
    int _nbr_chn_in = 1;
    int _nbr_chn_det = 1;
    fnd::SingleObj<EnvFollower> _env;
    fnd::SingleObj<Smoother> _smoother;
    float _thresh = 0;
    float _makeup = 0;
    float _ratio_h = 1;
    float _ratio_l = 1;
    float _knee_a = 0; // (RH - RL) k / 4
    float _knee_b = 1; // (RL + RH) / 2
    float _knee_c = 0; // (RH - RL) / (4 k)
    float _knee_k = 0.005f;
    std::vector<float, fnd::AllocAlign<float, 16>> _buf;
};

} // namespace mfx::pi::cpx
