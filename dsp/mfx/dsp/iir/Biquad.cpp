/*
 * Runs a second-order recursive filter one sample at a time, over a block, or as two filters side
 * by side. The three paths share the same past samples and group the arithmetic alike, so calls
 * can be mixed on one section. They differ in how they hold the state: the single-sample path
 * alternates between two slots, while the block paths work on local copies and write them back
 * with the newest sample in slot 0.
 */
#include "mfx/dsp/iir/Biquad.h"

namespace mfx::dsp::iir
{

// The past samples are left alone, so the filter carries on from its current state with the new
// coefficients.
void Biquad::set_z_eq(const float b[3], const float a[3]) noexcept
{
    for (int i = 0; i < 3; ++i)
    {
        _z_eq_b[std::size_t(i)] = b[i];
        _z_eq_a[std::size_t(i)] = a[i];
    }
}

void Biquad::clear_buffers() noexcept
{
    _mem_x = { 0, 0 };
    _mem_y = { 0, 0 };
    _mem_pos = 0;
}

float Biquad::process_sample(float x) noexcept
{
    // Slot q holds the older sample, which is read and then overwritten by the new one. Flipping
    // the position makes it the newest without moving any data.
    const int p = _mem_pos;
    const int q = 1 - p;
    const float y = (_z_eq_b[0] * x + (_z_eq_b[1] * _mem_x[std::size_t(p)] + _z_eq_b[2] * _mem_x[std::size_t(q)]) -
                     _z_eq_a[2] * _mem_y[std::size_t(q)]) -
                    _z_eq_a[1] * _mem_y[std::size_t(p)];
    _mem_x[std::size_t(q)] = x;
    _mem_y[std::size_t(q)] = y;
    _mem_pos = q;
    return y;
}

void Biquad::process_block(float* dst, const float* src, int nbr_spl) noexcept
{
    if (nbr_spl <= 0)
    {
        return;
    }
    int pos = 0;
    // One single step flips the position to 0, the layout the pair loop starts from.
    if (_mem_pos == 1)
    {
        dst[0] = process_sample(src[0]);
        pos = 1;
    }

    // Slot 0 holds the most recent sample here; the state stays in registers over pairs.
    const float b0 = _z_eq_b[0];
    const float b1 = _z_eq_b[1];
    const float b2 = _z_eq_b[2];
    const float a1 = _z_eq_a[1];
    const float a2 = _z_eq_a[2];
    float x1 = _mem_x[0];
    float x2 = _mem_x[1];
    float y1 = _mem_y[0];
    float y2 = _mem_y[1];
    // From position 1, a block of 8 has 7 samples left: three pairs end at 7 and the last sample
    // is done singly.
    const int end_pair = pos + ((nbr_spl - pos) & ~1);
    for (; pos < end_pair; pos += 2)
    {
        // Both inputs are read before either output is written, so in-place processing works.
        const float xa = src[pos];
        const float xb = src[pos + 1];
        // The latest output enters last: one multiply and one subtraction between outputs.
        const float ya = (b0 * xa + (b1 * x1 + b2 * x2) - a2 * y2) - a1 * y1;
        const float yb = (b0 * xb + (b1 * xa + b2 * x1) - a2 * y1) - a1 * ya;
        dst[pos] = ya;
        dst[pos + 1] = yb;
        x2 = xa;
        x1 = xb;
        y2 = ya;
        y1 = yb;
    }
    // The state must be back in the members before the leftover sample, which goes through
    // process_sample.
    _mem_x[0] = x1;
    _mem_x[1] = x2;
    _mem_y[0] = y1;
    _mem_y[1] = y2;
    _mem_pos = 0;

    if (pos < nbr_spl)
    {
        dst[pos] = process_sample(src[pos]);
    }
}

// The sections must be two different objects: each state is copied in first and written back at
// the end, so with one object the second store would replace the first.
void Biquad::process_block_pair(Biquad& a, float* dst_a, const float* src_a, Biquad& b, float* dst_b,
                                const float* src_b, int nbr_spl) noexcept
{
    if (nbr_spl <= 0)
    {
        return;
    }
    // The state as x(n-1), x(n-2), y(n-1), y(n-2), wherever each section keeps its latest sample.
    struct State
    {
        float b0, b1, b2, a1, a2, x1, x2, y1, y2;
    };
    const auto load = [](const Biquad& q)
    {
        const std::size_t p = std::size_t(q._mem_pos);
        const std::size_t r = 1 - p;
        return State { q._z_eq_b[0], q._z_eq_b[1], q._z_eq_b[2], q._z_eq_a[1], q._z_eq_a[2],
                       q._mem_x[p],  q._mem_x[r],  q._mem_y[p],  q._mem_y[r] };
    };
    const auto store = [](Biquad& q, const State& s)
    {
        q._mem_x = { s.x1, s.x2 };
        q._mem_y = { s.y1, s.y2 };
        q._mem_pos = 0;
    };
    State sa = load(a);
    State sb = load(b);
    for (int i = 0; i < nbr_spl; ++i)
    {
        // The same grouping as process_sample: the latest output enters last.
        const float xa = src_a[i];
        const float xb = src_b[i];
        const float ya = (sa.b0 * xa + (sa.b1 * sa.x1 + sa.b2 * sa.x2) - sa.a2 * sa.y2) - sa.a1 * sa.y1;
        const float yb = (sb.b0 * xb + (sb.b1 * sb.x1 + sb.b2 * sb.x2) - sb.a2 * sb.y2) - sb.a1 * sb.y1;
        dst_a[i] = ya;
        dst_b[i] = yb;
        sa.x2 = sa.x1;
        sa.x1 = xa;
        sa.y2 = sa.y1;
        sa.y1 = ya;
        sb.x2 = sb.x1;
        sb.x1 = xb;
        sb.y2 = sb.y1;
        sb.y1 = yb;
    }
    store(a, sa);
    store(b, sb);
}

} // namespace mfx::dsp::iir
