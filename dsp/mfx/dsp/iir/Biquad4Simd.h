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

// The four sections' coefficients and state held in registers over a block: one step takes an
// input vector (lane k feeds section k) and returns the four outputs.
struct Regs
{
    explicit Regs(const Biquad4SimdData& d) noexcept
        : _b0(fnd::Simd4f::load(d._z_eq_b[0]))
        , _b1(fnd::Simd4f::load(d._z_eq_b[1]))
        , _b2(fnd::Simd4f::load(d._z_eq_b[2]))
        , _a1(fnd::Simd4f::load(d._z_eq_a[1]))
        , _a2(fnd::Simd4f::load(d._z_eq_a[2]))
        , _x1(fnd::Simd4f::load(d._mem_x[0]))
        , _x2(fnd::Simd4f::load(d._mem_x[1]))
        , _y1(fnd::Simd4f::load(d._mem_y[0]))
        , _y2(fnd::Simd4f::load(d._mem_y[1]))
    {
    }

    fnd::Simd4f step(fnd::Simd4f u) noexcept
    {
        const fnd::Simd4f y = _b0 * u + (_b1 * _x1 + _b2 * _x2) - (_a1 * _y1 + _a2 * _y2);
        _x2 = _x1;
        _x1 = u;
        _y2 = _y1;
        _y1 = y;
        return y;
    }

    void store(Biquad4SimdData& d) const noexcept
    {
        _x1.store(d._mem_x[0]);
        _x2.store(d._mem_x[1]);
        _y1.store(d._mem_y[0]);
        _y2.store(d._mem_y[1]);
    }

    fnd::Simd4f _b0, _b1, _b2, _a1, _a2;
    fnd::Simd4f _x1, _x2, _y1, _y2;
};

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
    b4_detail::Regs r(data);
    alignas(16) float tmp[4];
    for (int i = 0; i < nbr_spl; ++i)
    {
        r._y1.store(tmp);
        dst[i] = tmp[3];
        r.step(fnd::shift_up_in(r._y1, fnd::Simd4f::set1(src[i])));
    }
    r.store(data);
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
    b4_detail::Regs r(data);
    alignas(16) float tmp[4];
    for (int i = 0; i < nbr_spl; ++i)
    {
        r._y1.store(tmp);
        const fnd::Simd4f y = r.step(fnd::Simd4f::set(src[2 * i], src[2 * i + 1], tmp[0], tmp[1]));
        y.store(tmp);
        dst[2 * i] = tmp[2];
        dst[2 * i + 1] = tmp[3];
    }
    r.store(data);
}

} // namespace mfx::dsp::iir
