// Signal path of Dist 3: input shelf, bias generator, drive, 4x oversampling, two slew-rate
// limiters, class A or class B shaping, power-supply sag, output level, feedback delay and output
// filter.
#pragma once

#include "dist3/Shaper.h"
#include "distcommon/DistTools.h"
#include "fnd/AllocAlign.h"
#include "mfx/dsp/iir/Downsampler4xSimd.h"
#include "mfx/dsp/iir/Upsampler4xSimd.h"

#include <array>
#include <cstdint>
#include <vector>

namespace mfx::pi::dist3
{

// Power supply that sags under load: each rail charges towards a rectified ripple and drops with
// the current it delivers, and the output is softly limited to the rail.
class Psu
{
public:
    struct Smoother
    {
        float _in = 0;
        float _first = 0;
        float _out = 0;
        float _k = 1;
    };

    void set_sample_freq(float sample_freq) noexcept;
    void set_inv_load(float inv_load) noexcept { _inv_load = inv_load; }
    void set_ripple_freq(float freq) noexcept;
    void clear_buffers() noexcept;
    void process_block(float* buf, int nbr_spl) noexcept;
    void process_polarity(Smoother& sm, float& charge, float& x, float ripple) noexcept;
    float process_sample(float x) noexcept;

    float get_rail_pos() const noexcept { return _sm_pos._out; }

private:
    void update_consts() noexcept;

    float _sample_freq = 0;
    float _decay = 0.5f;
    float _freq = 50;
    float _inv_load = 1;
    float _inv_c = 1;
    float _c = 1;
    Smoother _sm_pos;
    Smoother _sm_neg;
    float _charge_pos = 0;
    float _charge_neg = 0;
    uint32_t _phase = 0;
    uint32_t _phase_step = 0;
};

class Dist3Proc
{
public:
    // Shared oversampler design.
    static distcommon::OvrsplDesign use_ovrspl();

    Dist3Proc();
    virtual ~Dist3Proc() = default;

    void reset(double sample_freq, int max_buf_len);
    void clear_buffers() noexcept;
    // clear_buffers, and the shapers' random walks start again from their first draw.
    void restart() noexcept;
    // nbr_spl in 1..max_buf_len, nbr_chn at most 2; dst may be src.
    void process_sub_block(float* const* dst, const float* const* src, int nbr_spl, int nbr_chn) noexcept;

    // Settings, applied by the owner's update routine.
    void set_hpf_freq(float f) noexcept;
    void set_input_slew(float rate) noexcept;
    void set_lpf_freq(float f) noexcept;
    void set_output_slew(float rate) noexcept;
    void set_bias(float stat, float dyn) noexcept;
    void set_bias_lpf_freq(float f) noexcept;
    void set_feedback(bool flag) noexcept { _feedback_flag = flag; }
    void set_supply(bool on_flag, float inv_load, float ripple_freq) noexcept;
    void set_drive(float gain, float out_lvl) noexcept;
    void set_class_b(bool flag) noexcept { _class_b_flag = flag; }
    void set_type(int type) noexcept;

    bool is_feedback() const noexcept { return _feedback_flag; }

    static constexpr int _fdbk_dly = 16;

private:
    using BufAlign = std::vector<float, fnd::AllocAlign<float, 16>>;

    struct Ramp
    {
        float _target = 0;
        float _beg = 0;
        float _end = 0;
        float _step = 0;
    };

    struct SlewLim
    {
        float _rate = 1000;
        float _step = 1000.0f / 44100;
        float _last = 0;
        void process_block(float* buf, int nbr_spl) noexcept
        {
            float last = _last;
            const float st = _step;
            for (int i = 0; i < nbr_spl; ++i)
            {
                last = std::min(std::max(buf[i], last - st), last + st);
                buf[i] = last;
            }
            _last = last;
        }
        float process_sample(float x) noexcept
        {
            _last = std::min(std::max(x, _last - _step), _last + _step);
            return _last;
        }
    };

    struct Channel
    {
        algo::BiquadDbl _in_flt;
        algo::BiquadDbl _bias_lpf;
        SlewLim _slew_in;
        algo::BiquadDbl _hpf4;
        float _last_bias = 0;
        dsp::iir::Upsampler4xSimd<3, 8> _us;
        std::array<Shaper, 2> _shaper_arr;
        dsp::iir::Downsampler4xSimd<3, 8> _ds;
        Psu _psu;
        SlewLim _slew_out;
        algo::BiquadDbl _out_flt;
        std::vector<float> _fdbk_buf = std::vector<float>(64, 0.0f);
        int _fdbk_mask = 63;
        int _fdbk_wpos = _fdbk_dly;
        int _fdbk_rpos = 0;
        int _fdbk_delay = _fdbk_dly;
    };

    void update_input_filter() noexcept;
    void update_output_filter() noexcept;
    static void combine_dc_blocker(double b[3], double a[3], double b0, double b1, double a1, double d0, double d1,
                                   double e1) noexcept;

    float _sample_freq = 44100;
    float _inv_fs = 1.0f / 44100;
    std::array<Channel, 2> _chn_arr;
    float _hpf_freq = 20;
    float _bias_lpf_freq = 100;
    float _lpf_freq = 20000;
    Ramp _drive { 1, 1, 1, 0 };
    Ramp _out_lvl { 1, 1, 1, 0 };
    Ramp _bias_stat;
    Ramp _bias_dyn;
    bool _feedback_flag = false;
    bool _class_b_flag = false;
    bool _supply_flag = false;
    bool _in_flt_pending_flag = true;
    // DC blocker s / (s + 1) at 5 Hz: b0, b1, a1
    float _dcb_b0 = 1;
    float _dcb_b1 = 0;
    float _dcb_a1 = 0;
    // Per channel: base-rate signal and bias, 4x signal and bias.
    std::array<BufAlign, 2> _buf_a;
    std::array<BufAlign, 2> _buf_b;
    std::array<BufAlign, 2> _buf_c;
    std::array<BufAlign, 2> _buf_d;
};

} // namespace mfx::pi::dist3
