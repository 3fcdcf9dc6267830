// Ninety-degree phase splitter made of two chains of all-pass sections (c - z^-2)/(1 - c z^-2).
//
// out_0 is the chain of the even-indexed sections on the input, out_1 the chain of the
// odd-indexed ones on the input delayed by one sample; both carry two more samples of delay.
// Inside the design band out_1 lags out_0 by 90 degrees with unit gain on both.
// Even and odd samples use separate memories (a "phase"), which lets four sections run in the
// four lanes of one vector: stage j holds {c(4j+3), c(4j+2), c(4j+1), c(4j)}.
#pragma once

#include "simd4f.h"

namespace halfband
{

template <int NC>
class PhaseHalfPiNeon
{
    static_assert(NC >= 4 && NC % 4 == 0);

public:
    static constexpr int _nbr_coefs = NC;
    static constexpr int _nbr_stages = NC / 4;

    PhaseHalfPiNeon() noexcept { clear_buffers(); }

    // Converted to float and written into both phases.
    void set_coefs(const double coef_arr[]) noexcept
    {
        for (int j = 0; j < _nbr_stages; ++j)
        {
            alignas(16) float c[4];
            for (int k = 0; k < 4; ++k)
            {
                c[k] = float(coef_arr[4 * j + 3 - k]);
            }
            for (auto& ph : _phase_arr)
            {
                ph._coef[j] = fnd::Simd4f::load(c);
            }
        }
    }

    // Zeroes the memories and the previous input sample (a NaN kept there would re-enter the
    // cleared filter); the phase index stays.
    void clear_buffers() noexcept
    {
        _prev = 0;
        for (auto& ph : _phase_arr)
        {
            for (auto& m : ph._mem)
            {
                m = fnd::Simd4f::zero();
            }
        }
    }

    inline void process_sample(float& out_0, float& out_1, float in) noexcept
    {
        using fnd::Simd4f;
        Phase& ph = _phase_arr[_phase];
        alignas(16) float t[4];
        ph._mem[_nbr_stages].store(t);
        Simd4f u = Simd4f::set(t[2], t[3], _prev, in);
        Simd4f prev_mem = ph._mem[0];
        ph._mem[0] = u;
        for (int j = 0; j < _nbr_stages; ++j)
        {
            const Simd4f y = (u + ph._mem[j + 1]) * ph._coef[j] - prev_mem;
            prev_mem = ph._mem[j + 1];
            ph._mem[j + 1] = y;
            u = y;
        }
        u.store(t);
        out_0 = t[1];
        out_1 = t[0];
        _prev = in;
        _phase = 1 - _phase;
    }

    // process_sample with each section's sum distributed, y = c u + (c m - p): the state's terms
    // are ready before the input arrives, which then crosses a section in one product and one sum
    // instead of a sum, a product and a difference. Equal to process_sample up to rounding; for
    // loops that wait on the output (feedback).
    inline void process_sample_short(float& out_0, float& out_1, float in) noexcept
    {
        using fnd::Simd4f;
        Phase& ph = _phase_arr[_phase];
        alignas(16) float t[4];
        ph._mem[_nbr_stages].store(t);
        Simd4f u = Simd4f::set(t[2], t[3], _prev, in);
        Simd4f prev_mem = ph._mem[0];
        ph._mem[0] = u;
        for (int j = 0; j < _nbr_stages; ++j)
        {
            const Simd4f y = u * ph._coef[j] + (ph._mem[j + 1] * ph._coef[j] - prev_mem);
            prev_mem = ph._mem[j + 1];
            ph._mem[j + 1] = y;
            u = y;
        }
        u.store(t);
        out_0 = t[1];
        out_1 = t[0];
        _prev = in;
        _phase = 1 - _phase;
    }

    void process_block(float out_0[], float out_1[], const float in[], long nbr_spl) noexcept
    {
        for (long i = 0; i < nbr_spl; ++i)
        {
            process_sample(out_0[i], out_1[i], in[i]);
        }
    }

private:
    struct Phase
    {
        fnd::Simd4f _coef[std::size_t(_nbr_stages)];
        // [0]: input of the first stage; [j + 1]: output of stage j.
        fnd::Simd4f _mem[std::size_t(_nbr_stages + 1)];
    };

    Phase _phase_arr[2] {};
    float _prev = 0;
    int _phase = 0;
};

} // namespace halfband
