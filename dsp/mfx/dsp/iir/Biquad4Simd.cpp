/*
 * Runs four second-order sections held in the four lanes of one vector, either chained in series
 * or as two stereo pairs. The scalar entry points push samples through step_lane one section at a
 * time, while the block loops keep coefficients and history in vectors and write the history back
 * at the end. A long serial block needs the order pre, latency, post on the same data, because pre
 * staggers the lanes and post brings them level again.
 */
#include "mfx/dsp/iir/Biquad4Simd.h"

namespace mfx::dsp::iir
{

namespace
{

inline float step_lane(Biquad4SimdData& d, int k, float x) noexcept
{
    const float y = d._z_eq_b[0][k] * x + (d._z_eq_b[1][k] * d._mem_x[0][k] + d._z_eq_b[2][k] * d._mem_x[1][k])
                  - (d._z_eq_a[1][k] * d._mem_y[0][k] + d._z_eq_a[2][k] * d._mem_y[1][k]);
    // The older slot takes the previous value before the newest slot is overwritten; swapping
    // these lines would lose one sample of history.
    d._mem_x[1][k] = d._mem_x[0][k];
    d._mem_x[0][k] = x;
    d._mem_y[1][k] = d._mem_y[0][k];
    d._mem_y[0][k] = y;
    return y;
}

} // namespace

void Biquad4Simd_Proc::process_block_serial_immediate_pre(Biquad4SimdData& data, const float* src) noexcept
{
    for (int s = 0; s < 4; ++s)
    {
        // Sample s stops after section 3 - s, so lane 0 ends up having seen four samples and lane
        // 3 one. src must hold four samples.
        float x = src[s];
        for (int k = 0; k < 4 - s; ++k)
        {
            x = step_lane(data, k, x);
        }
    }
}

float Biquad4Simd_Proc::process_sample_serial(Biquad4SimdData& data, float x) noexcept
{
    for (int k = 0; k < 4; ++k)
    {
        x = step_lane(data, k, x);
    }
    return x;
}

void Biquad4Simd_Proc::process_block_serial_latency(Biquad4SimdData& data, float* dst, const float* src,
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
        // Every section receives its predecessor's output from the previous step, and the new
        // input enters lane 0. src[i] is read before dst[i] is written.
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

void Biquad4Simd_Proc::process_block_serial_immediate_post(Biquad4SimdData& data, float* dst) noexcept
{
    // Most recent outputs: lane 0 of the last sample, lane 1 of the one before, and so on.
    const float y0 = data._mem_y[0][0];
    const float y1 = data._mem_y[0][1];
    const float y2 = data._mem_y[0][2];
    dst[0] = data._mem_y[0][3];
    // These lines must run in order: lane 3 has to receive the samples oldest first. Afterwards
    // all four lanes have consumed the same number of samples.
    dst[1] = step_lane(data, 3, y2);
    dst[2] = step_lane(data, 3, step_lane(data, 2, y1));
    dst[3] = step_lane(data, 3, step_lane(data, 2, step_lane(data, 1, y0)));
}

void Biquad4Simd_Proc::process_block_2x2_latency(Biquad4SimdData& data, float* dst, const float* src,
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
        // Lanes 2 and 3 take the first sections' outputs from the previous frame, which is where
        // the one-frame delay comes from.
        const Simd4f u = Simd4f::set(src[2 * i], src[2 * i + 1], tmp[0], tmp[1]);
        const Simd4f y = b0 * u + (b1 * x1 + b2 * x2) - (a1 * y1 + a2 * y2);
        y.store(tmp);
        dst[2 * i]     = tmp[2];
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
