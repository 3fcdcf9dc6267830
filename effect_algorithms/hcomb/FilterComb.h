// Feedback comb tuned by frequency: the loop delay is one period of the tuning frequency, read with
// four-point Lagrange interpolation, and the loop holds a biquad, a one-pole and an RMS limiter, so
// the resonance can be coloured and can never run away.
#pragma once

#include "fnd/AllocAlign.h"
#include "mfx/dsp/FilterBypass.h"
#include "mfx/dsp/FilterCascade.h"
#include "mfx/dsp/dyn/LimiterRms.h"
#include "mfx/dsp/iir/Biquad.h"
#include "mfx/dsp/iir/OnePole.h"

#include <cstdint>
#include <vector>

namespace mfx::dsp::iir
{

class FilterComb
{
public:
    using LoopFilter = FilterCascade<Biquad, OnePole, dyn::LimiterRms, FilterBypass>;

    // Sizes the line for the minimum frequency, clears it, and puts the delay at the stored frequency.
    void set_sample_freq(float sample_freq);
    void set_min_freq(float freq);
    // Frequency and feedback at once, no ramp.
    void set_freq_and_fdbk(float freq, float fdbk) noexcept;
    // Frequency and feedback move linearly from their stored values to freq and fdbk over the block.
    void process_block_vff(float dst[], const float src[], int nbr_spl, float freq, float fdbk) noexcept;
    // Stored frequency and feedback held.
    void process_block(float dst[], const float src[], int nbr_spl) noexcept;
    void clear_buffers() noexcept;

    LoopFilter& use_loop_filter() noexcept { return _loop; }
    float get_freq() const noexcept { return _freq; }
    float get_fdbk() const noexcept { return _fdbk; }
    // Delay value in samples: fs / frequency + 1.
    float get_delay() const noexcept { return _delay; }
    int get_line_len() const noexcept { return int(_buf.size()); }

private:
    void resize_line();
    void update_weights() noexcept;

    float _weight[4] { 0, 0, 1, 0 };
    float _weight_scaled[4] { 0, 0, 0.5f, 0 };
    std::vector<float, fnd::AllocAlign<float, 16>> _buf;
    int32_t _mask = 0;
    int32_t _write_pos = 0;
    int32_t _delay_int = 1;
    float _sample_freq = 44100;
    float _freq = 441;
    float _delay = 101;
    float _min_freq = 20;
    float _fdbk = 0.5f;
    LoopFilter _loop;
};

} // namespace mfx::dsp::iir
