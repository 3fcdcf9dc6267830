// One tuned voice of the comb bank: a comb per channel sharing pitch, decay time, polarity and
// loop filter. Turns a note into the comb frequency, a decay time into the loop gain and the
// bank's filter settings into loop-filter coefficients.
#pragma once

#include "hcomb/FilterComb.h"

#include <array>

namespace mfx::pi::hcomb
{

class Voice
{
public:
    static constexpr int _nbr_chn = 2;
    static constexpr float _min_freq = 20;
    static constexpr float _max_freq = 2000;

    struct LoopCoefs
    {
        float _b[3];
        float _a[3];
        float _op_b[2];
        float _op_a[2];
    };

    struct Pitch
    {
        float _freq;
        float _fdbk;
        float _in_gain;
    };

    Voice();

    void reset(double sample_freq, int max_buf_len);
    void clear_buffers() noexcept;
    void update_pitch() noexcept;
    void update_filter() noexcept;
    // Loads coefficients computed elsewhere (the bank computes them once for every voice).
    void set_loop_coefs(const LoopCoefs& coefs) noexcept;

    static Pitch compute_pitch(float note, float duration, bool neg_flag) noexcept;
    static LoopCoefs compute_loop_coefs(float freq, float reso, float damp, float inv_fs) noexcept;

    // Processes the channels of the block into the rows dst_arr: the input scaled by the ramped
    // input gain, then each channel's comb, its frequency and feedback gliding when they changed.
    void process_block(float* const dst_arr[], const float* const src_arr[], int nbr_chn, int nbr_spl) noexcept;
    // The current values become the previous ones, at the end of a block.
    void end_block() noexcept;

    dsp::iir::FilterComb& use_comb(int chn) noexcept { return _comb_arr[size_t(chn)]; }

    float _note = 60;
    float _duration = 1;
    float _filter_freq = 4000;
    float _filter_reso = 1;
    float _filter_damp = 0;
    bool _neg_flag = false;
    bool _pitch_dirty = true;
    bool _filter_dirty = true;

    float _in_gain = 1;
    float _fdbk = 0;
    float _comb_freq = 262;
    float _in_gain_prev = 1;
    float _fdbk_prev = 0;
    float _comb_freq_prev = 262;

private:
    float _sample_freq = 44100;
    float _inv_fs = 1.f / 44100;
    int _max_buf_len = 256;
    std::array<dsp::iir::FilterComb, _nbr_chn> _comb_arr;
};

} // namespace mfx::pi::hcomb
