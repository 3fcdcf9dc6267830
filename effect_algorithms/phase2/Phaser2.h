// Phaser made of a chain of first-order all-pass stages sharing one coefficient, swept by an LFO
// on a log-frequency scale, with a polynomial saturation at the chain's input and feedback taken
// from a chosen stage.
#pragma once

#include "fnd/AllocAlign.h"
#include "fnd/util/NotificationFlag.h"
#include "fnd/util/NotificationFlagCascadeSingle.h"
#include "lfoblock/LfoParamBlock.h"
#include "mfx/dsp/ctrl/lfo/LfoModule.h"
#include "mfx/dsp/iir/AllPass1pChain.h"
#include "mfx/pi/ParamProcSimple.h"
#include "mfx/pi/ParamStateSet.h"
#include "mfx/piapi/HostInterface.h"
#include "mfx/piapi/PluginInterface.h"
#include "phase2/Phaser2Desc.h"

#include <array>
#include <vector>

namespace mfx::pi::phase2
{

class Phaser2 : public piapi::PluginInterface
{
public:
    static constexpr int _max_nbr_stages = 40;
    static constexpr int _max_sub_block = 64;

    explicit Phaser2(piapi::HostInterface& host);

    void update_param(bool force);

    // Input saturation: zero for silence (u = 0.1 after the offset), bounded for any input.
    static float shape(float x) noexcept;
    // All-pass coefficient (1 - c) / (1 + c), c ~ cot(pi f / fs), f kept below Nyquist.
    static float compute_coef(float freq, float inv_fs) noexcept;

protected:
    int do_get_state() const override { return _state; }
    double do_get_param_val(piapi::ParamCateg categ, int index, int note) const override;
    int do_reset(double sample_freq, int max_buf_len, int& latency) override;
    void do_process_block(piapi::ProcInfo& proc) override;

private:
    using BufAlign = std::vector<float, fnd::AllocAlign<float, 16>>;

    using Stage = dsp::iir::AllPass1pChain::Stage;

    struct Channel
    {
        dsp::iir::AllPass1pChain _chain;
        float _fdbk_val = 0;
    };

    void clear_buffers() noexcept;
    void process_channel(Channel& chn, float* dst, const float* src, int nbr_spl, float a_beg, float step,
                         float mix_beg, float mix_end) noexcept;
    // Both channels at once, with their results equal to two process_channel calls.
    void process_pair(float* const dst[2], const float* const src[2], int nbr_spl, float a_beg, float step,
                      float mix_beg, float mix_end) noexcept;

    piapi::HostInterface& _host;
    int _state = State_CREATED;
    Phaser2Desc _desc;
    ParamStateSet _state_set;
    ParamProcSimple _param_proc { _state_set };
    fnd::util::NotificationFlag _flag_any;
    fnd::util::NotificationFlagCascadeSingle _flag_range;
    fnd::util::NotificationFlagCascadeSingle _flag_chain;
    lfoblock::LfoParamBlock _lfo_param;

    float _sample_freq = 44100;
    float _inv_fs = 1.f / 44100;
    dsp::ctrl::lfo::LfoModule _lfo;
    int _nbr_stages = 0;
    int _fdbk_src = 1;
    float _log2_min = 0;
    float _log2_max = 0;
    float _fdbk = 0;
    float _mix = 0.5f;
    float _coef = 0; // reached at the end of the last sub-block
    std::array<Channel, 2> _chn_arr;
    BufAlign _buf;
    int _buf_stride = 0;
};

} // namespace mfx::pi::phase2
