// Bank of eight tuned feedback combs played in parallel: each active voice resonates at the pitch of
// a note with its own polarity, fine tune, decay multiplier and gain; all share a transposition,
// a decay time, an output volume and a loop filter.
#pragma once

#include "fnd/AllocAlign.h"
#include "fnd/util/NotificationFlag.h"
#include "fnd/util/NotificationFlagCascadeSingle.h"
#include "hcomb/HyperCombDesc.h"
#include "hcomb/Voice.h"
#include "mfx/pi/ParamProcSimple.h"
#include "mfx/pi/ParamStateSet.h"
#include "mfx/piapi/HostInterface.h"
#include "mfx/piapi/PluginInterface.h"

#include <array>
#include <vector>

namespace mfx::pi::hcomb
{

class HyperComb : public piapi::PluginInterface
{
public:
    static constexpr int _max_nbr_chn = Voice::_nbr_chn;
    static constexpr int _gain_ramp_len = 64;

    explicit HyperComb(piapi::HostInterface& host);

    void update_param(bool force);
    void clear_buffers() noexcept;

    const Voice& use_voice(int v) const noexcept { return _slot_arr[size_t(v)]._voice; }

protected:
    int do_get_state() const override { return _state; }
    double do_get_param_val(piapi::ParamCateg categ, int index, int note) const override;
    int do_reset(double sample_freq, int max_buf_len, int& latency) override;
    void do_process_block(piapi::ProcInfo& proc) override;

private:
    using BufAlign = std::vector<float, fnd::AllocAlign<float, 16>>;

    // Output gain moving linearly over a fixed number of samples, applied block by block.
    struct GainRamp
    {
        float _gain = 1;
        int _remaining = 0;
        float _beg = 1;
        float _cur = 1;
        float _target = 1;
        float _step = 0;
    };

    struct Slot
    {
        Voice _voice;
        GainRamp _ramp;
        float _note = 60;
        float _finetune = 0;
        float _dur_mult = 1;
        bool _active = false;
        fnd::util::NotificationFlagCascadeSingle _flag_voice;
        fnd::util::NotificationFlagCascadeSingle _flag_settings;
        fnd::util::NotificationFlagCascadeSingle _flag_gain;
    };

    piapi::HostInterface& _host;
    int _state = State_CREATED;
    HyperCombDesc _desc;
    ParamStateSet _state_set;
    ParamProcSimple _param_proc { _state_set };

    float _sample_freq = 44100;
    float _inv_fs = 1.f / 44100;
    fnd::util::NotificationFlag _flag_any;
    fnd::util::NotificationFlagCascadeSingle _flag_pitch;
    fnd::util::NotificationFlagCascadeSingle _flag_filter;
    fnd::util::NotificationFlagCascadeSingle _flag_volume;
    float _tune = 0;
    float _duration = 1;
    float _volume = 1;
    std::array<Slot, _nbr_voices> _slot_arr;
    std::array<BufAlign, _max_nbr_chn> _buf_chn_arr;
};

} // namespace mfx::pi::hcomb
