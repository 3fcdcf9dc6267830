// Single-sideband shifter core: per channel a high-pass and a ninety-degree network, combined with
// one quadrature oscillator shared by the channels.
#pragma once

#include "common/BiquadDbl.h"
#include "fnd/AllocAlign.h"
#include "halfband/PhaseHalfPiNeon.h"

#include <array>
#include <memory>
#include <vector>

namespace mfx::pi::cdsp
{

class FreqShift
{
public:
    static constexpr int _max_nbr_chn = 2;
    static constexpr int _nbr_coefs = 8;

    FreqShift();

    // Returns the latency in samples. Clears the signal memories.
    int reset(double sample_freq, int max_buf_len);
    void set_freq(float freq) noexcept;
    void clear_buffers() noexcept;
    // nbr_chn <= 2; dst may equal src.
    void process_block(float* const dst_arr[], const float* const src_arr[], int nbr_chn, int nbr_spl) noexcept;

    float get_freq() const noexcept { return _freq; }

private:
    using BufAlign = std::vector<float, fnd::AllocAlign<float, 16>>;

    struct Aligned
    {
        std::array<algo::BiquadDbl, _max_nbr_chn> _hpf;
        std::array<halfband::PhaseHalfPiNeon<_nbr_coefs>, _max_nbr_chn> _phaser;
        // Phasor of the next four samples, lane 0 first.
        alignas(16) std::array<float, 4> _cos { 1, 1, 1, 1 };
        alignas(16) std::array<float, 4> _sin { 0, 0, 0, 0 };
        float _t4 = 0;
        float _s4 = 0;
        float _t = 0;
        float _s = 0;
    };

    static void rotate(float& x, float& y, float t, float s) noexcept;
    void respace_lanes() noexcept;
    void fill_osc(int nbr_spl) noexcept;
    void process_chunk(float* const dst_arr[], const float* const src_arr[], int nbr_chn, int pos,
                       int nbr_spl) noexcept;

    double _sample_freq = 44100;
    std::unique_ptr<Aligned> _ali;
    float _inv_fs = 1.f / 44100;
    float _freq = 0;
    float _step = 0; // radians per sample
    BufAlign _buf_cos;
    BufAlign _buf_sin;
    BufAlign _buf_flt;
    BufAlign _buf_ph1;
    BufAlign _buf_ph0;
    std::array<double, _nbr_coefs> _coef_arr {};
};

} // namespace mfx::pi::cdsp
