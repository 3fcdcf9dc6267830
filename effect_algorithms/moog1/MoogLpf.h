// Four-pole transistor ladder at four times the sample rate. Its five taps mix into one of ten
// responses; three feedback variants; the cutoff can follow a side chain and the filter's own
// low-passed output (self-FM).
//
// Inputs: audio channel c at index c; while side-chain FM is on, side-chain channel c at index
// c + (processed channels), read only when that index is below the input count, else silence.
#pragma once

#include "fnd/AllocAlign.h"
#include "fnd/util/NotificationFlag.h"
#include "fnd/util/NotificationFlagCascadeSingle.h"
#include "mfx/dsp/iir/Downsampler4xSimd.h"
#include "mfx/dsp/iir/Upsampler4xSimd.h"
#include "mfx/pi/ParamProcSimple.h"
#include "mfx/pi/ParamStateSet.h"
#include "mfx/piapi/HostInterface.h"
#include "mfx/piapi/PluginInterface.h"
#include "moog1/FltInterface.h"
#include "moog1/MoogLpfDesc.h"

#include <array>
#include <ratio>
#include <vector>

namespace mfx::pi::moog1
{

class MoogLpf : public piapi::PluginInterface
{
public:
    static constexpr int _max_nbr_chn = 2;
    static constexpr int _sub_len = 64;
    static constexpr int _nbr_taps = 5;

    // Per mode, the weights of y0 (shaped ladder input), y1..y3 (stages 1 to 3) and y4 (stage 4).
    static const std::array<std::array<float, _nbr_taps>, Mode_NBR_ELT> _weight_table;

    explicit MoogLpf(piapi::HostInterface& host);

    void update_param(bool force);

protected:
    int do_get_state() const override { return _state; }
    double do_get_param_val(piapi::ParamCateg categ, int index, int note) const override;
    int do_reset(double sample_freq, int max_buf_len, int& latency) override;
    void do_process_block(piapi::ProcInfo& proc) override;

private:
    using FltStd = FltWrap<dsp::va::MoogLadderDAngelo<dsp::shape::WsBypass>>;
    using FltQuant = FltWrap<dsp::va::MoogLadderDAngelo<dsp::shape::WsBitcrush<std::ratio<2, 1>>>>;
    using FltFlip = FltWrap<dsp::va::MoogLadderDAngelo<dsp::shape::WsNegCond<std::ratio<1, 4>, std::ratio<1, 2>>>>;

    // Direct form I; the history index toggles so the two-sample memories need no shifting.
    class Biquad
    {
    public:
        std::array<float, 3> _b { 1, 0, 0 };
        std::array<float, 2> _a { 0, 0 };
        std::array<float, 2> _x {};
        std::array<float, 2> _y {};
        int _idx = 0;

        void clear_buffers() noexcept
        {
            _x = {};
            _y = {};
            _idx = 0;
        }
    };

    class Channel
    {
    public:
        FltInterface& use_flt() noexcept { return *_flt_arr[size_t(_flt_idx)]; }

        float _fm_fdbk = 0;
        FltStd _flt_std;
        FltQuant _flt_quant;
        FltFlip _flt_flip;
        std::array<FltInterface*, Variant_NBR_ELT> _flt_arr { &_flt_std, &_flt_quant, &_flt_flip };
        int _flt_idx = Variant_STD;
        // DC blocker
        float _dc_b0 = 1;
        float _dc_b1 = 0;
        float _dc_a1 = 0;
        float _dc_x = 0;
        float _dc_y = 0;
        // Self-FM low-pass
        std::array<Biquad, 2> _lpf;

        Channel() = default;
        Channel(const Channel&) = delete;
        Channel& operator=(const Channel&) = delete;
    };

    class Ramp
    {
    public:
        int _len = 64;
        int _rem = 0;
        float _inv_len = 1.f / 64;
        float _beg = 0;
        float _end = 0;
        float _tgt = 0;
        float _step = 0;

        void set_target(float tgt) noexcept;
        void set_block_len(int len) noexcept;
        void advance(int len) noexcept;
        void rest() noexcept;
    };

    void clear_buffers() noexcept;
    void process_sub_block(const piapi::ProcInfo& proc, int nbr_chn, int pos, int len) noexcept;
    template <class F>
    void process_sub_block_var(const piapi::ProcInfo& proc, int nbr_chn, int pos, int len) noexcept;
    template <class F, bool SPL, bool SC>
    void process_sub_block_tpl(const piapi::ProcInfo& proc, int nbr_chn, int pos, int len) noexcept;

    piapi::HostInterface& _host;
    int _state = State_CREATED;
    MoogLpfDesc _desc;
    ParamStateSet _state_set;
    ParamProcSimple _param_proc { _state_set };

    float _sample_freq = 0;
    float _inv_fs = 0;
    float _inv_fs4 = 0;
    fnd::util::NotificationFlag _flag_any;
    fnd::util::NotificationFlagCascadeSingle _flag_mode;
    fnd::util::NotificationFlagCascadeSingle _flag_ladder;
    fnd::util::NotificationFlagCascadeSingle _flag_fm;
    std::array<Channel, _max_nbr_chn> _chn_arr;
    // The resamplers of both channels, channel c in lane c: audio up, side chain up, down.
    dsp::iir::Upsampler4xSimd<3, 8, fnd::Simd4f> _us;
    dsp::iir::Upsampler4xSimd<3, 8, fnd::Simd4f> _us_sc;
    dsp::iir::Downsampler4xSimd<3, 8, fnd::Simd4f> _ds;
    int _mode = Mode_LP4;
    int _variant = Variant_STD;
    Ramp _ramp_sc;
    Ramp _ramp_self;
    bool _sc_fm_flag = false;
    bool _self_fm_flag = false;
    std::vector<float, fnd::AllocAlign<float, 16>> _buf_sc; // oversampled side chain, one run per channel
    std::vector<float, fnd::AllocAlign<float, 16>> _zero;   // side chain of a missing input
    std::array<float, _nbr_taps> _weight { 0, 0, 0, 0, 1 };
};

} // namespace mfx::pi::moog1
