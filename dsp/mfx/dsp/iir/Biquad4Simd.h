// Four second-order sections in the four lanes of one vector.
//
// Lane k holds section k. In serial mode section 0 takes the input, each section feeds the next
// and section 3 gives the output, with no added delay: the pipelined vector path equals the
// sample-by-sample definition exactly (same operations, same order).
#pragma once

#include "simd4f.h"

namespace mfx::dsp::iir
{

struct alignas(16) Biquad4SimdData
{
    // Coefficients, lane k = section k. a0 is kept but never read.
    alignas(16) float _z_eq_b[3][4] {};
    alignas(16) float _z_eq_a[3][4] {};
    // [0] most recent past input/output, [1] the one before, per lane.
    alignas(16) float _mem_x[2][4] {};
    alignas(16) float _mem_y[2][4] {};
    int               _mem_pos = 0;
};

class Biquad4Simd_Proc
{
public:
    // Input samples enter lane 0, each step writes the lane-3 result of three steps earlier.
    // The caller must have filled the pipeline (see Biquad4Simd::process_block_serial_immediate).
    static void process_block_serial_latency(Biquad4SimdData& data, float* dst, const float* src,
                                             int nbr_spl) noexcept;
    // Staggered pipeline fill: sample 0 through sections 0..3, sample 1 through 0..2, and so on.
    static void process_block_serial_immediate_pre(Biquad4SimdData& data, const float* src) noexcept;
    // One sample through the four sections in series.
    static float process_sample_serial(Biquad4SimdData& data, float x) noexcept;
    // Drains the pipeline: writes the final four outputs.
    static void process_block_serial_immediate_post(Biquad4SimdData& data, float* dst) noexcept;
    // Two interleaved channels through two sections each (lanes 0, 1: first section of channels
    // 0, 1; lanes 2, 3: second section). The output is one frame late.
    static void process_block_2x2_latency(Biquad4SimdData& data, float* dst, const float* src,
                                          int nbr_spl) noexcept;
};

// The three template arguments name the memory alignment policies of the destination, source and
// processing data; every access here works with any alignment, so they change nothing.
template <class VD = void, class VS = void, class VP = void>
class Biquad4Simd
{
public:
    Biquad4Simd() noexcept { neutralise(); }

    // Identity in every lane (b0 = 1, everything else 0).
    void neutralise() noexcept
    {
        for (int k = 0; k < 4; ++k)
        {
            const float b[3] = { 1, 0, 0 };
            const float a[3] = { 1, 0, 0 };
            set_z_eq_one(k, b, a);
        }
    }
    void set_z_eq_one(int biq, const float b[3], const float a[3]) noexcept
    {
        for (int i = 0; i < 3; ++i)
        {
            _data._z_eq_b[i][biq] = b[i];
            _data._z_eq_a[i][biq] = a[i];
        }
    }
    void clear_buffers() noexcept
    {
        for (int i = 0; i < 2; ++i)
        {
            for (int k = 0; k < 4; ++k)
            {
                _data._mem_x[i][k] = 0;
                _data._mem_y[i][k] = 0;
            }
        }
        _data._mem_pos = 0;
    }

    // Four sections in series, output aligned with the input. nbr_spl >= 0; dst may equal src.
    void process_block_serial_immediate(float* dst, const float* src, int nbr_spl) noexcept
    {
        process_block_serial_immediate(_data, dst, src, nbr_spl);
    }
    static void process_block_serial_immediate(Biquad4SimdData& data, float* dst, const float* src,
                                               int nbr_spl) noexcept
    {
        if (nbr_spl <= 4)
        {
            for (int i = 0; i < nbr_spl; ++i)
            {
                dst[i] = Biquad4Simd_Proc::process_sample_serial(data, src[i]);
            }
            return;
        }
        // The first four inputs are read before anything is written, so dst may alias src.
        Biquad4Simd_Proc::process_block_serial_immediate_pre(data, src);
        Biquad4Simd_Proc::process_block_serial_latency(data, dst, src + 4, nbr_spl - 4);
        Biquad4Simd_Proc::process_block_serial_immediate_post(data, dst + nbr_spl - 4);
    }

    // Staggered pipeline fill with the first four input samples; produces no output.
    void process_block_serial_immediate_pre(const float* src) noexcept
    {
        Biquad4Simd_Proc::process_block_serial_immediate_pre(_data, src);
    }

    float process_sample_serial(float x) noexcept
    {
        return Biquad4Simd_Proc::process_sample_serial(_data, x);
    }

    Biquad4SimdData _data;
};

} // namespace mfx::dsp::iir
