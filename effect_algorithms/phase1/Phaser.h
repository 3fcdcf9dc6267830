// Phaser on the analytic signal: each voice shifts its input down and up in frequency by the LFO
// rate (a barber-pole sweep whose notches travel one way), mixed with the dry signal.
#pragma once

#include "fnd/AllocAlign.h"
#include "fnd/util/NotificationFlag.h"
#include "fnd/util/NotificationFlagCascadeSingle.h"
#include "mfx/pi/ParamProcSimple.h"
#include "mfx/pi/ParamStateSet.h"
#include "mfx/piapi/HostInterface.h"
#include "mfx/piapi/PluginInterface.h"
#include "phase1/PhasedVoice.h"
#include "phase1/PhaserDesc.h"

#include <array>
#include <vector>

namespace mfx::pi::phase1
{

// The processor owns its parameter states, change flags, voices and work buffers as direct
// members, while the host is only borrowed.
class Phaser : public piapi::PluginInterface
{
public:
    static constexpr int _nbr_voices = 2;
    static constexpr int _max_sub_block = 64;

    explicit Phaser(piapi::HostInterface& host);

    void update_param();

    // The index is not checked, so v must be 0 or 1, the range given by _nbr_voices. The reference
    // points into this object and ends with it.
    const PhasedVoice& use_voice(int v) const noexcept { return _voice_arr[size_t(v)]; }
    PhasedVoice& use_voice(int v) noexcept { return _voice_arr[size_t(v)]; }

protected:
    int do_get_state() const override { return _state; }
    double do_get_param_val(piapi::ParamCateg categ, int index, int note) const override;
    int do_reset(double sample_freq, int max_buf_len, int& latency) override;
    void do_process_block(piapi::ProcInfo& proc) override;

private:
    using BufAlign = std::vector<float, fnd::AllocAlign<float, 16>>;

    // Held by reference, so the host has to outlive the effect.
    piapi::HostInterface& _host;
    int _state = State_CREATED;
    PhaserDesc _desc;
    ParamStateSet _state_set;
    // Initialised from _state_set, so it must stay declared after it: members are constructed in
    // declaration order.
    ParamProcSimple _param_proc { _state_set };

    float _sample_freq = 44100;
    fnd::util::NotificationFlag _flag_any;
    fnd::util::NotificationFlagCascadeSingle _flag_lfo;
    fnd::util::NotificationFlagCascadeSingle _flag_fdbk;
    fnd::util::NotificationFlagCascadeSingle _flag_bpf;
    fnd::util::NotificationFlagCascadeSingle _flag_mix;
    fnd::util::NotificationFlagCascadeSingle _flag_phase_set;
    fnd::util::NotificationFlagCascadeSingle _flag_chain;
    std::array<PhasedVoice, _nbr_voices> _voice_arr;
    // Both work buffers ask for 16-byte alignment, the width of four floats, which suits vector
    // code.
    BufAlign _buf_mix;
    BufAlign _buf_voice;
    int _stride = 0;
    float _mix = 0.5f;
    float _mix_old = 0.5f;
    bool _mono_mixed = false;
    // Holds a StereoMix value as a plain int, so a new mode needs an enumerator there first.
    int _stereo_mode = StereoMix_SPAT_MIX;
};

} // namespace mfx::pi::phase1
