// Photocell phaser: per channel an LFO drives a lamp whose light tunes four phase-shift stages,
// with feedback around them, a dry/phased mix, a stereo LFO offset, a channel cross-mix and a pan
// of the phased signal.
#pragma once

#include "fnd/util/NotificationFlag.h"
#include "fnd/util/NotificationFlagCascadeSingle.h"
#include "lfoblock/LfoParamBlock.h"
#include "mfx/dsp/ctrl/lfo/LfoModule.h"
#include "mfx/pi/ParamProcSimple.h"
#include "mfx/pi/ParamStateSet.h"
#include "mfx/piapi/HostInterface.h"
#include "mfx/piapi/PluginInterface.h"
#include "smood/BlockRamp.h"
#include "smood/Photocell.h"
#include "smood/SkoolMoodDesc.h"

#include <array>

namespace mfx::pi::smood
{

class SkoolMood : public piapi::PluginInterface
{
public:
    static constexpr int _max_nbr_chn = 2;
    static constexpr int _max_sub_block = 64;

    explicit SkoolMood(piapi::HostInterface& host);

    void update_param(bool force);
    void clear_buffers() noexcept;
    // clear_buffers, and the level ramps on their targets and the cells as a new effect has them.
    void restart() noexcept;

    // Lamp input for an LFO value v: the swing placed by width and depth, then a cubic law.
    static float compute_lamp_drive(float v, float half_width, float depth) noexcept;
    // Output gains of channels 0 and 1 for a pan position p in -1..1.
    static std::array<float, 2> compute_pan_gains(float p) noexcept;

    double get_lfo_phase(int chn) const { return _chn_arr[size_t(chn)]._lfo.get_phase(); }

protected:
    int do_get_state() const override { return _state; }
    double do_get_param_val(piapi::ParamCateg categ, int index, int note) const override;
    int do_reset(double sample_freq, int max_buf_len, int& latency) override;
    void do_process_block(piapi::ProcInfo& proc) override;

private:
    struct Channel
    {
        dsp::ctrl::lfo::LfoModule _lfo;
        BlockRamp _mod;
        BlockRamp _pan;
    };

    piapi::HostInterface& _host;
    int _state = State_CREATED;
    SkoolMoodDesc _desc;
    ParamStateSet _state_set;
    ParamProcSimple _param_proc { _state_set };

    float _sample_freq = 44100;
    float _inv_fs = 1.f / 44100;
    fnd::util::NotificationFlag _flag_any;
    fnd::util::NotificationFlagCascadeSingle _flag_sound;
    fnd::util::NotificationFlagCascadeSingle _flag_stereo_dif;
    lfoblock::LfoParamBlock _lfo_param;

    std::array<Channel, _max_nbr_chn> _chn_arr;
    float _stereo_dif = 0.25f;
    float _depth = 0.15f;
    float _half_width = 0.25f;
    BlockRamp _mix;
    BlockRamp _xmix;
    BlockRamp _fdbk;
    // The stage model of both channels, channel c in lane c.
    PhotocellVec _cells;
    PhotocellVec::RateConst _rate_const;
};

} // namespace mfx::pi::smood
