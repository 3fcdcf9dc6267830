// Feedback comb tuned by frequency: the loop delay is one period of the tuning frequency, read with
// four-point Lagrange interpolation, and the loop holds a biquad, a one-pole and an RMS limiter, so
// the resonance can be coloured and can never run away.
#pragma once

#include "fnd/AllocAlign.h"
#include "mfx/dsp/dyn/LimiterRms.h"

#include <array>
#include <cstdint>
#include <vector>

namespace mfx::dsp::iir
{

class FilterComb
{
public:
    // Biquad, then one-pole, then RMS limiter, as y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2.
    class LoopFilter
    {
    public:
        void set_biquad(const float b[3], const float a[3]) noexcept
        {
            _b0 = b[0];
            _b1 = b[1];
            _b2 = b[2];
            _a1 = a[1];
            _a2 = a[2];
        }
        void set_one_pole(const float b[2], const float a[2]) noexcept
        {
            _op_b0 = b[0];
            _op_b1 = b[1];
            _op_a1 = a[1];
        }
        dyn::LimiterRms& use_limiter() noexcept { return _lim; }
        void clear_buffers() noexcept
        {
            _x1 = _x2 = _y1 = _y2 = 0;
            _op_x1 = _op_y1 = 0;
            _lim.clear_buffers();
        }
        inline float process_sample(float u) noexcept
        {
            const float y = (_b0 * u + (_b1 * _x1 + _b2 * _x2) - _a2 * _y2) - _a1 * _y1;
            _x2 = _x1;
            _x1 = u;
            _y2 = _y1;
            _y1 = y;
            const float z = _op_b0 * y + _op_b1 * _op_x1 - _op_a1 * _op_y1;
            _op_x1 = y;
            _op_y1 = z;
            return _lim.process_sample(z);
        }

    private:
        float _b0 = 1;
        float _b1 = 0;
        float _b2 = 0;
        float _a1 = 0;
        float _a2 = 0;
        float _x1 = 0;
        float _x2 = 0;
        float _y1 = 0;
        float _y2 = 0;
        float _op_b0 = 1;
        float _op_b1 = 0;
        float _op_a1 = 0;
        float _op_x1 = 0;
        float _op_y1 = 0;
        dyn::LimiterRms _lim;
    };

    // Sizes the line for the minimum frequency, clears it, and puts the delay at the stored frequency.
    void set_sample_freq(float sample_freq);
    void set_min_freq(float freq);
    // Frequency and feedback at once, no ramp.
    void set_freq_and_fdbk(float freq, float fdbk) noexcept;
    // Frequency and feedback move linearly from their stored values to freq and fdbk over the block.
    // dst may be src.
    void process_block_vff(float dst[], const float src[], int nbr_spl, float freq, float fdbk) noexcept;
    // Stored frequency and feedback held. dst may be src.
    void process_block(float dst[], const float src[], int nbr_spl) noexcept;
    // The same for two combs at once (the two channels of a voice), interleaved sample by sample so
    // that their feedback loops overlap in time.
    static void process_block_vff_pair(std::array<FilterComb*, 2> comb_arr, std::array<float*, 2> dst_arr,
                                       std::array<const float*, 2> src_arr, int nbr_spl, float freq,
                                       float fdbk) noexcept;
    static void process_block_pair(std::array<FilterComb*, 2> comb_arr, std::array<float*, 2> dst_arr,
                                   std::array<const float*, 2> src_arr, int nbr_spl) noexcept;
    void clear_buffers() noexcept;

    LoopFilter& use_loop_filter() noexcept { return _loop; }
    float get_freq() const noexcept { return _freq; }
    float get_fdbk() const noexcept { return _fdbk; }
    // Delay value in samples: fs / frequency + 1.
    float get_delay() const noexcept { return _delay; }
    int get_line_len() const noexcept { return int(_buf.size()); }

private:
    template <int K>
    static void run_vff(std::array<FilterComb*, std::size_t(K)> comb_arr, std::array<float*, std::size_t(K)> dst_arr,
                        std::array<const float*, std::size_t(K)> src_arr, int nbr_spl, float freq, float fdbk) noexcept;
    template <int K>
    static void run_fixed(std::array<FilterComb*, std::size_t(K)> comb_arr, std::array<float*, std::size_t(K)> dst_arr,
                          std::array<const float*, std::size_t(K)> src_arr, int nbr_spl) noexcept;

    void resize_line();
    void update_weights() noexcept;
    float limit_delay(float d) const noexcept;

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
