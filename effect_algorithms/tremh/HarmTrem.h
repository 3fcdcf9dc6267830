// Tremolo on two bands: a first-order crossover splits the signal and each band gets the tremolo
// gain of the LFO value or of its negation, so bass and treble can swell in anti-phase.
#pragma once

#include "fnd/AllocAlign.h"
#include "fnd/util/NotificationFlag.h"
#include "fnd/util/NotificationFlagCascadeSingle.h"
#include "lfoblock/LfoParamBlock.h"
#include "mfx/dsp/ctrl/lfo/LfoModule.h"
#include "mfx/pi/ParamProcSimple.h"
#include "mfx/pi/ParamStateSet.h"
#include "mfx/piapi/HostInterface.h"
#include "mfx/piapi/PluginInterface.h"
#include "tremh/HarmTremDesc.h"

#include <array>
#include <vector>

namespace mfx::pi::tremh
{

class HarmTrem : public piapi::PluginInterface
{
public:
    explicit HarmTrem(piapi::HostInterface& host);

    void update_param(bool force);

    struct BandGains
    {
        float _lo;
        float _hi;
    };
    struct Controls
    {
        float _amount;
        float _bias;
        float _sat;
        float _bass;
        float _treble;
        float _tone;
        float _stereo;
    };
    // Low and high band gains of channel chn (0 or 1) for LFO value v.
    static BandGains compute_band_gains(float v, const Controls& ctl, int chn) noexcept;

protected:
    int do_get_state() const override { return _state; }
    double do_get_param_val(piapi::ParamCateg categ, int index, int note) const override;
    int do_reset(double sample_freq, int max_buf_len, int& latency) override;
    void do_process_block(piapi::ProcInfo& proc) override;

private:
    using BufAlign = std::vector<float, fnd::AllocAlign<float, 16>>;

    struct Lowpass
    {
        float _b0 = 1;
        float _b1 = 0;
        float _a1 = 0;
        float _x1 = 0;
        float _y1 = 0;
    };

    void split(Lowpass& flt, const float* src, int nbr_spl) noexcept;
    void clear_filters() noexcept;

    piapi::HostInterface& _host;
    int _state = State_CREATED;
    HarmTremDesc _desc;
    ParamStateSet _state_set;
    ParamProcSimple _param_proc { _state_set };
    fnd::util::NotificationFlag _flag_any;
    fnd::util::NotificationFlagCascadeSingle _flag_gain;
    fnd::util::NotificationFlagCascadeSingle _flag_band;
    lfoblock::LfoParamBlock _lfo_param;

    float _sample_freq = 44100;
    float _inv_fs = 1.f / 44100;
    dsp::ctrl::lfo::LfoModule _lfo;
    Controls _ctl { 1, 0, 0.75f, 1, -1, 0, 0 };
    float _cutoff = 1500;
    std::array<Lowpass, 2> _flt_arr;
    BufAlign _buf_lo;
    BufAlign _buf_hi;
};

} // namespace mfx::pi::tremh
