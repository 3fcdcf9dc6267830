// Driven, resonant four-pole low-pass at four times the sample rate, with shaped and quantised
// global feedback and a foldback of the third stage's state.
#pragma once

#include "fnd/AllocAlign.h"
#include "fnd/util/NotificationFlag.h"
#include "lpfs/SqueezerDesc.h"
#include "mfx/dsp/iir/Downsampler4xSimd.h"
#include "mfx/dsp/iir/Upsampler4xSimd.h"
#include "mfx/pi/ParamProcSimple.h"
#include "mfx/pi/ParamStateSet.h"
#include "mfx/piapi/HostInterface.h"
#include "mfx/piapi/PluginInterface.h"

#include <array>
#include <vector>

namespace mfx::pi::lpfs
{

class SqueezeFilter
{
public:
    explicit SqueezeFilter(int fold) noexcept
        : _fold(fold)
    {
    }

    void set_sample_freq(float fs) noexcept;
    void set_freq_reso(float freq, float reso) noexcept;
    void set_color(float color) noexcept;
    void clear_buffers() noexcept;
    // In place, at the oversampled rate.
    void process_block(float* buf, int nbr_spl) noexcept;
    // Two filters of the same fold on two buffers in one pass, in two lanes of one vector with the
    // single-filter operations lane by lane: each result equals its own process_block().
    static void process_block_2(SqueezeFilter& f0, SqueezeFilter& f1, float* buf0, float* buf1, int nbr_spl) noexcept;

    float get_gain_target() const noexcept { return _gain_target; }

private:
    void update_fold_thr() noexcept;

    std::array<float, 4> _s {};
    float _x_prev = 0;
    float _fb_gain = 0; // R
    float _a = -0.8667884f;
    float _b = 0.066605784f;
    float _thr = 1.25f;
    float _inv_thr = 0.8f;
    float _thr2 = 2.5f;
    float _gain_target = 1;
    float _gain = 1;
    float _gain_smooth = 0.00390625f;
    float _color_step = 1;
    float _inv_color_step = 1;
    float _color_blend = 0;
    float _sample_freq = 44100;
    float _freq = 1000;
    float _reso = 0;
    float _color = 0;
    int _fold;
};

class Squeezer : public piapi::PluginInterface
{
public:
    static constexpr int _max_nbr_chn = 2;
    static constexpr int _sub_len = 64;

    explicit Squeezer(piapi::HostInterface& host);

    void update_param(bool force);

protected:
    int do_get_state() const override { return _state; }
    double do_get_param_val(piapi::ParamCateg categ, int index, int note) const override;
    int do_reset(double sample_freq, int max_buf_len, int& latency) override;
    void do_process_block(piapi::ProcInfo& proc) override;

private:
    struct Channel
    {
        dsp::iir::Upsampler4xSimd<3, 8> _us;
        dsp::iir::Downsampler4xSimd<3, 8> _ds;
        std::array<SqueezeFilter, Fold_NBR_ELT> _flt { SqueezeFilter(Fold_HARD), SqueezeFilter(Fold_SOFT),
                                                       SqueezeFilter(Fold_NONE) };
    };

    void clear_buffers() noexcept;

    piapi::HostInterface& _host;
    int _state = State_CREATED;
    SqueezerDesc _desc;
    ParamStateSet _state_set;
    ParamProcSimple _param_proc { _state_set };

    float _sample_freq = 0;
    fnd::util::NotificationFlag _flag_freq;
    fnd::util::NotificationFlag _flag_color;
    fnd::util::NotificationFlag _flag_drive;
    fnd::util::NotificationFlag _flag_fold;
    float _drive = 1;
    float _out_gain = 1;
    float _drive_old = 1;
    float _out_gain_old = 1;
    int _fold = Fold_HARD;
    std::vector<float, fnd::AllocAlign<float, 16>> _buf;
    std::vector<float, fnd::AllocAlign<float, 16>> _buf_ovr;
    std::vector<Channel, fnd::AllocAlign<Channel, 16>> _chn_arr;
};

} // namespace mfx::pi::lpfs
