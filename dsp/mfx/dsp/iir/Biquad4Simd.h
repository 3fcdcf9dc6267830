// Four second-order sections in the four lanes of one vector.
//
// Lane k holds section k. In serial mode section 0 takes the input, each section feeds the next
// and section 3 gives the output, with no added delay: the pipelined vector path equals the
// sample-by-sample definition exactly (same operations, same order).
#pragma once

#include "simd4f.h"

namespace fnd
{
using Vf32 = Simd4f;
}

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
    int _mem_pos = 0;
};

// Policies naming the instance the effects use: constant coefficients over a block, aligned data.
template <class VD = void, class VS = void, class VP = void, class LD = void>
struct Biquad4Simd_StepOff
{
};
template <class V = void>
struct Biquad4Simd_LoaderMulti
{
};

// ST selects coefficient stepping; only constant coefficients are implemented, and every access
// works with any alignment.
template <class ST = Biquad4Simd_StepOff<>>
class Biquad4Simd_Proc
{
public:
    // Input samples enter lane 0, each step writes the lane-3 result of three steps earlier.
    // The caller must have filled the pipeline (see Biquad4Simd::process_block_serial_immediate).
    static void process_block_serial_latency(Biquad4SimdData& data, float* dst, const float* src, int nbr_spl) noexcept;
    // Staggered pipeline fill: sample 0 through sections 0..3, sample 1 through 0..2, and so on.
    static void process_block_serial_immediate_pre(Biquad4SimdData& data, const float* src) noexcept;
    // One sample through the four sections in series.
    static float process_sample_serial(Biquad4SimdData& data, float x) noexcept;
    // Drains the pipeline: writes the final four outputs.
    static void process_block_serial_immediate_post(Biquad4SimdData& data, float* dst) noexcept;
    // Two interleaved channels through two sections each (lanes 0, 1: first section of channels
    // 0, 1; lanes 2, 3: second section). The output is one frame late; dst may equal src.
    static void process_block_2x2_latency(Biquad4SimdData& data, float* dst, const float* src, int nbr_spl) noexcept;
    // The same; the coefficient increments are not used (constant coefficients), pass null.
    static void process_block_2x2_latency(Biquad4SimdData& data, float* dst, const float* src, int nbr_spl,
                                          const fnd::Vf32* inc_b, const fnd::Vf32* inc_a) noexcept
    {
        (void)inc_b;
        (void)inc_a;
        process_block_2x2_latency(data, dst, src, nbr_spl);
    }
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
                dst[i] = Biquad4Simd_Proc<>::process_sample_serial(data, src[i]);
            }
            return;
        }
        // The first four inputs are read before anything is written, so dst may alias src.
        Biquad4Simd_Proc<>::process_block_serial_immediate_pre(data, src);
        Biquad4Simd_Proc<>::process_block_serial_latency(data, dst, src + 4, nbr_spl - 4);
        Biquad4Simd_Proc<>::process_block_serial_immediate_post(data, dst + nbr_spl - 4);
    }

    // Staggered pipeline fill with the first four input samples; produces no output.
    void process_block_serial_immediate_pre(const float* src) noexcept
    {
        Biquad4Simd_Proc<>::process_block_serial_immediate_pre(_data, src);
    }

    float process_sample_serial(float x) noexcept { return Biquad4Simd_Proc<>::process_sample_serial(_data, x); }

    Biquad4SimdData _data;
};

namespace b4_detail
{

inline float step_lane(Biquad4SimdData& d, int k, float x) noexcept
{
    const float y = d._z_eq_b[0][k] * x + (d._z_eq_b[1][k] * d._mem_x[0][k] + d._z_eq_b[2][k] * d._mem_x[1][k]) -
                    (d._z_eq_a[1][k] * d._mem_y[0][k] + d._z_eq_a[2][k] * d._mem_y[1][k]);
    d._mem_x[1][k] = d._mem_x[0][k];
    d._mem_x[0][k] = x;
    d._mem_y[1][k] = d._mem_y[0][k];
    d._mem_y[0][k] = y;
    return y;
}

} // namespace b4_detail

template <class ST>
void Biquad4Simd_Proc<ST>::process_block_serial_immediate_pre(Biquad4SimdData& data, const float* src) noexcept
{
    for (int s = 0; s < 4; ++s)
    {
        float x = src[s];
        for (int k = 0; k < 4 - s; ++k)
        {
            x = b4_detail::step_lane(data, k, x);
        }
    }
}

template <class ST>
float Biquad4Simd_Proc<ST>::process_sample_serial(Biquad4SimdData& data, float x) noexcept
{
    for (int k = 0; k < 4; ++k)
    {
        x = b4_detail::step_lane(data, k, x);
    }
    return x;
}

template <class ST>
void Biquad4Simd_Proc<ST>::process_block_serial_latency(Biquad4SimdData& data, float* dst, const float* src,
                                                        int nbr_spl) noexcept
{
    using fnd::Simd4f;
    const Simd4f b0 = Simd4f::load(data._z_eq_b[0]);
    const Simd4f b1 = Simd4f::load(data._z_eq_b[1]);
    const Simd4f b2 = Simd4f::load(data._z_eq_b[2]);
    const Simd4f a1 = Simd4f::load(data._z_eq_a[1]);
    const Simd4f a2 = Simd4f::load(data._z_eq_a[2]);
    Simd4f x1 = Simd4f::load(data._mem_x[0]);
    Simd4f x2 = Simd4f::load(data._mem_x[1]);
    Simd4f y1 = Simd4f::load(data._mem_y[0]);
    Simd4f y2 = Simd4f::load(data._mem_y[1]);
    alignas(16) float tmp[4];
    for (int i = 0; i < nbr_spl; ++i)
    {
        y1.store(tmp);
        const Simd4f u = fnd::shift_up_in(y1, Simd4f::set1(src[i]));
        dst[i] = tmp[3];
        const Simd4f y = b0 * u + (b1 * x1 + b2 * x2) - (a1 * y1 + a2 * y2);
        x2 = x1;
        x1 = u;
        y2 = y1;
        y1 = y;
    }
    x1.store(data._mem_x[0]);
    x2.store(data._mem_x[1]);
    y1.store(data._mem_y[0]);
    y2.store(data._mem_y[1]);
}

template <class ST>
void Biquad4Simd_Proc<ST>::process_block_serial_immediate_post(Biquad4SimdData& data, float* dst) noexcept
{
    // Most recent outputs: lane 0 of the last sample, lane 1 of the one before, and so on.
    const float y0 = data._mem_y[0][0];
    const float y1 = data._mem_y[0][1];
    const float y2 = data._mem_y[0][2];
    dst[0] = data._mem_y[0][3];
    dst[1] = b4_detail::step_lane(data, 3, y2);
    dst[2] = b4_detail::step_lane(data, 3, b4_detail::step_lane(data, 2, y1));
    dst[3] = b4_detail::step_lane(data, 3, b4_detail::step_lane(data, 2, b4_detail::step_lane(data, 1, y0)));
}

template <class ST>
void Biquad4Simd_Proc<ST>::process_block_2x2_latency(Biquad4SimdData& data, float* dst, const float* src,
                                                     int nbr_spl) noexcept
{
    using fnd::Simd4f;
    const Simd4f b0 = Simd4f::load(data._z_eq_b[0]);
    const Simd4f b1 = Simd4f::load(data._z_eq_b[1]);
    const Simd4f b2 = Simd4f::load(data._z_eq_b[2]);
    const Simd4f a1 = Simd4f::load(data._z_eq_a[1]);
    const Simd4f a2 = Simd4f::load(data._z_eq_a[2]);
    Simd4f x1 = Simd4f::load(data._mem_x[0]);
    Simd4f x2 = Simd4f::load(data._mem_x[1]);
    Simd4f y1 = Simd4f::load(data._mem_y[0]);
    Simd4f y2 = Simd4f::load(data._mem_y[1]);
    alignas(16) float tmp[4];
    for (int i = 0; i < nbr_spl; ++i)
    {
        y1.store(tmp);
        const Simd4f u = Simd4f::set(src[2 * i], src[2 * i + 1], tmp[0], tmp[1]);
        const Simd4f y = b0 * u + (b1 * x1 + b2 * x2) - (a1 * y1 + a2 * y2);
        y.store(tmp);
        dst[2 * i] = tmp[2];
        dst[2 * i + 1] = tmp[3];
        x2 = x1;
        x1 = u;
        y2 = y1;
        y1 = y;
    }
    x1.store(data._mem_x[0]);
    x2.store(data._mem_x[1]);
    y1.store(data._mem_y[0]);
    y2.store(data._mem_y[1]);
}

} // namespace mfx::dsp::iir
