// Second pulse-width distortion: a crossing detector with hysteresis on the smoothed input triggers
// four pulse oscillators (at the input's pitch, an octave up, one and two octaves down); a level
// stage blends the raw pulse level with the input's envelope and gates quiet passages.
#pragma once

#include "distcommon/DistTools.h"
#include "distcommon/FxFrame.h"
#include "distpwm2/DistoPwm2Desc.h"
#include "fnd/AllocAlign.h"
#include "fnd/SingleObj.h"
#include "fnd/util/NotificationFlag.h"
#include "fnd/util/NotificationFlagCascadeSingle.h"
#include "mfx/dsp/iir/Biquad4Simd.h"

#include <array>
#include <cstdint>
#include <vector>

namespace mfx::pi::distpwm2
{

// Osc holds what the channels share (level glide, scratch buffer), while OscState holds the
// waveform position, which differs because each channel has its own crossings.
class DistoPwm2 final : public distcommon::FxFrame<DistoPwm2Desc>
{
public:
    static constexpr int _nbr_osc = 4;

    enum PulseType : int
    {
        PulseType_RECT = 0,
        PulseType_RAMP,
        PulseType_CYCLE,
        PulseType_SINE,
        PulseType_SAW,

        PulseType_NBR_ELT
    };

    // One trigger candidate: _pos is the sample index in the block, _idx the running count whose
    // low bits select the oscillators, and _frac the time since the crossing, within 0..1.
    struct ZeroCross
    {
        int32_t _pos;
        uint32_t _idx;
        float _frac;
    };

    explicit DistoPwm2(piapi::HostInterface& host);

    void update_param(bool force = false);

protected:
    int do_reset(double sample_freq, int max_buf_len, int& latency) override;
    void do_process_block(piapi::ProcInfo& proc) override;

private:
    using BufAlign = std::vector<float, fnd::AllocAlign<float, 16>>;

    // _inv_half_per must remain the reciprocal of _half_per, as gen_wave uses both. The defaults
    // match 2000 Hz at 44100 Hz.
    struct OscState
    {
        float _amp = 0.125f;
        int _type = PulseType_RECT;
        float _half_per = 11.025f;
        float _inv_half_per = 1.0f / 11.025f;
        float _phase = 1e6f;
    };

    // The list is rebuilt for each block; the count and the last sample survive, so a crossing
    // between two blocks is still found and placed.
    struct Channel
    {
        std::array<OscState, _nbr_osc> _osc_arr;
        std::vector<ZeroCross> _cross_list;
        uint32_t _cross_cnt = 0;
        float _last_det = 0;
    };

    // _step is the level change per sample, with 0 meaning no glide, and equal _beg and _end mark
    // a finished one. _lvl_beg and _lvl_end are the levels at the two ends of the current block.
    struct Osc
    {
        BufAlign _buf;
        double _glide_time = 0.1;
        double _rate_base = 44100;
        // Inverse of the glide length in samples, here 1/4410.
        double _rate = 1.0 / (0.1 * 44100);
        double _beg = 0;
        double _end = 0;
        double _cur = 0;
        double _step = 0;
        bool _active_flag = false;
        float _lvl_beg = 0;
        float _lvl_end = 0;
    };

    struct Follower
    {
        float _rate = 44100;
        float _time_atk = 0.001f;
        float _time_rls = 0.1f;
        float _state = 0;
        float _coef_atk = 1;
        float _coef_rls = 1;
        // Recomputes the coefficients without touching _state, so the envelope carries on from its
        // value.
        void update(float sample_freq) noexcept
        {
            _rate = sample_freq;
            _coef_atk = distcommon::coef_time(_time_atk, sample_freq);
            _coef_rls = distcommon::coef_time(_time_rls, sample_freq);
        }
        // Follows the mean square of the given channels over the block.
        void process(const float* const* chn_arr, int nbr_chn, int nbr_spl) noexcept;
    };

    void update_prefilter() noexcept;
    void clear_buffers() noexcept;
    static void gen_wave(float* dst, int len, OscState& osc) noexcept;

    fnd::util::NotificationFlag _param_change_flag;
    fnd::util::NotificationFlagCascadeSingle _param_change_flag_detect;
    fnd::util::NotificationFlagCascadeSingle _param_change_flag_level;
    std::array<fnd::util::NotificationFlagCascadeSingle, _nbr_osc> _param_change_flag_osc_arr;

    float _sample_freq = 0;
    float _inv_fs = 0;
    // Lanes 0 and 1 hold the fixed 1500 Hz low-pass, lanes 2 and 3 the selectable pre-filter.
    fnd::SingleObj<dsp::iir::Biquad4SimdData> _det_flt;
    std::array<Channel, 2> _chn_arr;
    std::array<Osc, _nbr_osc> _osc_arr;
    BufAlign _buf_det;
    float _threshold = 1e-4f;
    int _prefilter = 1;
    bool _peak_flag = false;
    float _density = 1;
    float _sustain = 0;
    float _gate = 1e-4f;
    Follower _env_in;
    Follower _env_out;
    float _gain = 1;
    // Gain at the end of the previous block; ramping from it to _gain avoids a jump at the block
    // boundary.
    float _gain_old = 1;
    // Holds the guarded input at first, then the oscillator mix of the same channel.
    std::array<BufAlign, 2> _buf_mix;
};

} // namespace mfx::pi::distpwm2
