// Direct-form-I second-order section:
//   y(n) = b0 x(n) + b1 x(n-1) + b2 x(n-2) - a1 y(n-1) - a2 y(n-2)
// evaluated as (b0 x(n) + (b1 x(n-1) + b2 x(n-2)) - a2 y(n-2)) - a1 y(n-1), so that only one
// multiply and one subtraction separate consecutive outputs.
// a0 is stored for the owners' convenience but never read (the section behaves as if a0 = 1).
#pragma once

#include <array>

namespace mfx::dsp::iir
{

class Biquad
{
public:
    void set_z_eq(const float b[3], const float a[3]) noexcept;
    void clear_buffers() noexcept;
    // nbr_spl >= 0; dst may equal src. Splitting a signal into blocks never changes the output.
    void process_block(float* dst, const float* src, int nbr_spl) noexcept;
    float process_sample(float x) noexcept;
    // Two sections over blocks of the same length in one loop, each as its own process_block would
    // run it (the two recursions interleave, so neither waits on the other's latency).
    static void process_block_pair(Biquad& a, float* dst_a, const float* src_a, Biquad& b, float* dst_b,
                                   const float* src_b, int nbr_spl) noexcept;

    // Coefficients, written directly by owners between blocks.
    std::array<float, 3> _z_eq_b { 1, 0, 0 };
    std::array<float, 3> _z_eq_a { 1, 0, 0 };

private:
    // Slot _mem_pos holds the most recent past sample, the other slot the one before it.
    std::array<float, 2> _mem_x { 0, 0 };
    std::array<float, 2> _mem_y { 0, 0 };
    int _mem_pos = 0;
};

} // namespace mfx::dsp::iir
