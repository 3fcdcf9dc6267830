// One stage of the double distortion: high-pass, level-following bias, drive, 4x oversampled
// waveshaper (30 types), drive compensation and low-pass.
#pragma once

#include "dist3/Shaper.h"
#include "distcommon/DistTools.h"
#include "fnd/AllocAlign.h"
#include "mfx/dsp/iir/Downsampler4xSimd.h"
#include "mfx/dsp/iir/Upsampler4xSimd.h"
#include "mfx/pi/cdsp/ShaperBag.h"

#include <array>
#include <vector>

namespace mfx::pi::dist2
{

class DistoStage
{
public:
    enum Type : int
    {
        Type_ASINH = 0,
        Type_SLEW_RATE = 12,

        Type_NBR_ELT = 30
    };

    // The labels in type order, "\n"-separated.
    static const char* const _type_labels;

    static distcommon::OvrsplDesign use_ovrspl();

    DistoStage();

    // Returns the stage's latency at sample_freq, in samples.
    void reset(double sample_freq, int max_buf_len, double& latency);
    void clear_buffers() noexcept;
    void process_block(float* const* dst, const float* const* src, int nbr_spl, int nbr_chn) noexcept;

    void set_hpf_freq(float f) noexcept;
    void set_lpf_freq(float f) noexcept;
    void set_env_lpf_freq(float f) noexcept;
    void set_bias(float b) noexcept { _bias = 2 * b; }
    void set_gain(float g) noexcept
    {
        _drive = 8 * g;
        _out_gain = (g < 1) ? 0.125f / g : 0.125f;
    }
    void set_type(int t) noexcept;

private:
    using BufAlign = std::vector<float, fnd::AllocAlign<float, 16>>;

    struct Channel
    {
        algo::BiquadDbl _hpf;
        algo::BiquadDbl _lpf;
        algo::BiquadDbl _env_lpf;
        dsp::iir::Upsampler4xSimd<3, 8> _us;
        dsp::iir::Downsampler4xSimd<3, 8> _ds;
        // Every other curve and the stateful processes come from the Dist 3 shaper.
        dist3::Shaper _shaper;
        float _slew_rise = 1000.0f / 44100;
        float _slew_fall = 1000.0f / 44100;
        float _slew_prev = 0;
    };

    void shape(Channel& chn, float* buf, int nbr_spl) noexcept;

    cdsp::ShaperBag* _bag_ptr;
    std::array<Channel, 2> _chn_arr;
    float _sample_freq = 0;
    float _inv_fs = 0;
    float _hpf_freq = 30;
    float _lpf_freq = 5000;
    float _env_freq = 500;
    float _drive = 1;
    float _drive_old = 1;
    float _out_gain = 1;
    float _out_gain_old = 1;
    float _bias = 0;
    float _bias_old = 0;
    int _type = 0;
    std::array<BufAlign, 2> _buf_base;
    std::array<BufAlign, 2> _buf_ovr;
    bool _first_flag = true;
};

} // namespace mfx::pi::dist2
