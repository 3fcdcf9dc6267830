// Speaker emulator: a fixed cascade of bilinear sections designed from analogue prototypes,
// followed by a short feed-forward comb.
#pragma once

#include "fnd/util/NotificationFlag.h"
#include "mfx/dsp/dly/DelayLineData.h"
#include "mfx/pi/ParamProcSimple.h"
#include "mfx/pi/ParamStateSet.h"
#include "mfx/piapi/HostInterface.h"
#include "mfx/piapi/PluginInterface.h"
#include "spkem/BiquadPackSimd.h"
#include "spkem/SpeakerEmuDesc.h"

#include <array>

namespace mfx::pi::spkem
{

class SpeakerEmu : public piapi::PluginInterface
{
public:
    static constexpr int _max_nbr_chn = 2;
    static constexpr int _max_nbr_stages = 16;
    static constexpr int _nbr_voicings = 3;

    // One analogue stage: (b0 + b1 s + b2 s^2) / (a0 + a1 s + a2 s^2), s normalised to f.
    struct Proto
    {
        float _b0, _b1, _b2, _a0, _a1, _a2, _f;
    };
    using ProtoTable = std::array<std::array<Proto, _max_nbr_stages>, _nbr_voicings>;

    static const ProtoTable _proto_table;
    static constexpr std::array<int, _nbr_voicings> _nbr_stages_arr { 8, 16, 12 };

    explicit SpeakerEmu(piapi::HostInterface& host);

    void update_param(bool force);
    void update_filter();
    void clear_buffers();

    // The current prototype of a stage (voicing 0 has stages computed from the parameters).
    const Proto& use_proto(int voicing, int stage) const noexcept { return _proto[size_t(voicing)][size_t(stage)]; }
    int get_comb_delay() const noexcept { return _comb_dly; }

protected:
    int do_get_state() const override { return _state; }
    double do_get_param_val(piapi::ParamCateg categ, int index, int note) const override;
    int do_reset(double sample_freq, int max_buf_len, int& latency) override;
    void do_process_block(piapi::ProcInfo& proc) override;

private:
    piapi::HostInterface& _host;
    int _state = State_CREATED;
    SpeakerEmuDesc _desc;
    ParamStateSet _state_set;
    ParamProcSimple _param_proc { _state_set };

    float _sample_freq = 0;
    float _inv_fs = 0;
    int _nbr_chn = 0; // 0: set the pack up again at the next block
    int _chn_mask = -1;
    fnd::util::NotificationFlag _flag;
    dsp::iir::BiquadPackSimd _pack;
    ProtoTable _proto = _proto_table;
    std::array<dsp::dly::DelayLineData<float>, _max_nbr_chn> _comb_arr;
    int _comb_dly = 0;
    int _comb_pos = 0;
    int _voicing = 0;
    float _mid_freq = 0;
    float _mid_lvl = 0;
    float _treble_freq = 0;
    float _treble_lvl = 0;
    float _comb_lvl = 0;
};

} // namespace mfx::pi::spkem
