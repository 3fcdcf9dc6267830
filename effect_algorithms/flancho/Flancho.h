// Flanger and chorus: one to four modulated delay taps per channel with feedback, several LFO
// waveforms with a shape control, an add or subtract mix and optional four-times oversampling.
// The second channel's LFOs run a quarter cycle ahead and its depth is three quarters of the first.
#pragma once

#include "flancho/FlanchoChn.h"
#include "flancho/FlanchoDesc.h"
#include "fnd/AllocAlign.h"
#include "fnd/util/NotificationFlag.h"
#include "fnd/util/NotificationFlagCascadeSingle.h"
#include "mfx/dsp/iir/Downsampler4xSimd.h"
#include "mfx/dsp/iir/Upsampler4xSimd.h"
#include "mfx/dsp/rspl/InterpolatorHermite43.h"
#include "mfx/dsp/rspl/InterpolatorLerp.h"
#include "mfx/pi/ParamProcSimple.h"
#include "mfx/pi/ParamStateSet.h"
#include "mfx/piapi/HostInterface.h"
#include "mfx/piapi/PluginInterface.h"

#include <array>
#include <memory>
#include <vector>

namespace mfx::pi::flancho
{

class Flancho : public piapi::PluginInterface
{
public:
    static constexpr int _max_nbr_chn = 2;
    static constexpr int _max_sub_block = 64;
    static constexpr int _tmp_buf_len = 1024;

    explicit Flancho(piapi::HostInterface& host);

    void update_param(bool force);

    // The index is not checked: c must lie in 0 to _max_nbr_chn - 1. _chn_sptr starts out empty,
    // so a channel object must have been stored there first, and the returned reference lasts no
    // longer than that object.
    const FlanchoChn& use_chn(int c) const noexcept { return *_chn_arr[size_t(c)]._chn_sptr; }

protected:
    int do_get_state() const override { return _state; }
    double do_get_param_val(piapi::ParamCateg categ, int index, int note) const override;
    int do_reset(double sample_freq, int max_buf_len, int& latency) override;
    void do_process_block(piapi::ProcInfo& proc) override;

private:
    using BufAlign = std::vector<float, fnd::AllocAlign<float, 16>>;

    // The resamplers are held by value, but FlanchoChn has no default constructor and its copies
    // are deleted, so the array can only be default-built around a pointer that is filled later.
    struct Channel
    {
        dsp::iir::Upsampler4xSimd<3, 8> _us;
        dsp::iir::Downsampler4xSimd<3, 8> _ds;
        std::shared_ptr<FlanchoChn> _chn_sptr;
    };

    void clear_buffers();

    piapi::HostInterface& _host;
    int _state = State_CREATED;
    FlanchoDesc _desc;
    ParamStateSet _state_set;
    // Bound to _state_set when built, so _state_set has to stay declared above it: members are
    // constructed in declaration order.
    ParamProcSimple _param_proc { _state_set };

    double _sample_freq = 44100;
    fnd::util::NotificationFlag _flag_any;
    fnd::util::NotificationFlagCascadeSingle _flag_depth_fdbk;
    fnd::util::NotificationFlagCascadeSingle _flag_wf;
    fnd::util::NotificationFlagCascadeSingle _flag_speed;
    fnd::util::NotificationFlagCascadeSingle _flag_delay;
    fnd::util::NotificationFlagCascadeSingle _flag_voices;
    fnd::util::NotificationFlagCascadeSingle _flag_phase_set;
    fnd::util::NotificationFlagCascadeSingle _flag_mix;
    fnd::util::NotificationFlagCascadeSingle _flag_ovrspl;
    std::array<Channel, _max_nbr_chn> _chn_arr;
    dsp::rspl::InterpolatorHermite43 _interp_hermite;
    dsp::rspl::InterpolatorLerp _interp_lerp;
    // These vectors are aligned to 16 bytes, the size of four floats. FlanchoChn keeps raw
    // pointers to the buffers it is given, so a vector handed to a channel must not be resized
    // while that channel is in use.
    BufAlign _tmp_buf_1;
    BufAlign _tmp_buf_2;
    BufAlign _buf_up;
    BufAlign _buf_wet;
    int _nbr_chn_in = 0;
    int _nbr_chn_out = 0;
    float _mix = 0.5f;
    bool _sub_flag = false;
    bool _ovrspl_flag = false;
    // Goes with _ovrspl_flag: a factor of 1 matches the flag being false.
    int _ovrspl_rate = 1;
};

} // namespace mfx::pi::flancho
