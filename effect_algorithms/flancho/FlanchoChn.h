// One channel of the flanger/chorus: an interpolated delay line written with the input plus
// feedback, read by one to four voices whose LFOs sweep their delays around a centre delay.
#pragma once

#include "mfx/dsp/ctrl/lfo/LfoModule.h"
#include "mfx/dsp/dly/DelayLine.h"
#include "mfx/dsp/dly/DelayLineReader.h"
#include "mfx/dsp/rspl/InterpolatorInterface.h"

#include <array>
#include <cmath>

namespace mfx::pi::flancho
{

// The values index the table in apply_wf and match the order of the waveform labels in
// FlanchoDesc, so all three must change together.
enum WfType : int
{
    WfType_SINE = 0,
    WfType_TRIANGLE,
    WfType_PARABOLA,
    WfType_PARABOLA_INV,
    WfType_RAMP_UP,
    WfType_RAMP_DOWN,
    WfType_RANDOM,

    WfType_NBR_ELT
};

class FlanchoChn
{
public:
    static constexpr int _max_nbr_voices = 4;
    // In seconds. It covers the longest delay offered by FlanchoDesc, 0.04 s, at full depth: 0.04
    // * (1 + 1) = 0.08.
    static constexpr double _max_delay = 0.08;

    FlanchoChn(dsp::rspl::InterpolatorInterface& interp, float* buf1_ptr, int len1, float* buf2_ptr, int len2);
    // A copy would share the raw buffer pointers, and the readers are attached to this object's
    // own _line.
    FlanchoChn(const FlanchoChn&) = delete;
    FlanchoChn& operator=(const FlanchoChn&) = delete;

    void set_sample_freq(double sample_freq, bool fast_flag, dsp::rspl::InterpolatorInterface& interp);
    void set_nbr_voices(int nbr);
    void set_wf_type(WfType wf);
    // Acts only while the waveform is the triangle. set_wf_type does not send the shape to the
    // LFOs, so call this or set_shape after switching to the triangle.
    void update_lfo_param();
    void clear_buffers();

    void set_period(double period);
    void set_delay(double delay);
    void set_depth(double depth);
    void set_fdbk(double fdbk);
    void set_shape(double shape);
    void set_phase_set(double phase);
    void set_phase_offset(double offset);
    void set_sub(bool sub_flag);

    // wet_ptr must not overlap in_ptr: each piece of wet output is written before the same piece
    // of input is read for the feedback path.
    void process_block(float wet_ptr[], const float in_ptr[], int nbr_spl) noexcept;

    // Shaped LFO value for a raw value v in -1..1.
    float shape_lfo(float v) const noexcept;
    double get_voice_phase(int v) const { return _voice_arr[size_t(v)]._lfo.get_phase(); }
    double get_sample_freq() const noexcept { return _sample_freq; }
    double get_min_delay() const { return _line.do_get_min_delay_time(); }
    int get_one_shot_len() const noexcept { return _one_shot_len; }
    int get_lfo_step() const noexcept { return _lfo_step; }
    float get_voice_gain() const noexcept { return float(_voice_gain); }

    // Each entry is the one before divided by 1.4. Only the fractional part counts as a phase,
    // which gives about 0, 0.429, 0.020 and 0.729 of a cycle.
    static constexpr std::array<double, _max_nbr_voices> _spread_arr { 2, 1.4285714285714286, 1.0204081632653061,
                                                                       0.728862973760933 };

private:
    struct Voice
    {
        dsp::dly::DelayLineReader _reader;
        dsp::ctrl::lfo::LfoModule _lfo;
        double _spread = 0;
    };

    void apply_wf(Voice& voice) const;
    void apply_lfo_param(Voice& voice) const;
    void update_shaper() noexcept;
    void update_one_shot_len();
    void update_lfo_step() noexcept;
    double compute_delay(float lfo_val) const noexcept;
    // Using floor also wraps negative values into 0 to 1: -0.25 becomes 0.75.
    static double frac(double x) noexcept { return x - std::floor(x); }

    dsp::dly::DelayLine _line;
    std::array<Voice, _max_nbr_voices> _voice_arr;
    double _sample_freq = 44100;
    double _phase_ofs = 0;
    float* _buf1_ptr = nullptr;
    int _len1 = 0;
    float* _buf2_ptr = nullptr;
    int _len2 = 0;
    int _nbr_voices = 1;
    double _voice_gain = 1;
    double _period = 1;
    double _delay = 0.02;
    double _depth = 0.5;
    double _fdbk = 0;
    double _shape = 0;
    int _wf = WfType_SINE;
    bool _sub_flag = false;
    // Derived from the delay, the depth and the line's minimum delay; stays at 1 or more.
    int _one_shot_len = 1;
    int _lfo_step = 64;
    // Feedback gain reached at the end of the last block, where the next ramp starts.
    double _fdbk_old = 0;
    double _shp_h = 1;
    double _shp_m = 0;
    double _shp_k = 1;
    double _shp_o = 0;

    // Feedback high-pass
    float _hp_b0 = 1;
    // With these defaults the filter passes its input unchanged until set_sample_freq computes
    // real coefficients.
    float _hp_b1 = 0;
    float _hp_a1 = 0;
    float _hp_x1 = 0;
    float _hp_y1 = 0;
};

} // namespace mfx::pi::flancho
