// Real-input forward FFT of any power-of-two length, sized at run time.
//
// Spectrum layout for N real samples (no normalisation): f[k] = Re X[k] for k = 0..N/2 and
// f[N/2 + k] = -Im X[k] = sum x[n] sin(2 pi k n / N) for k = 1..N/2-1.
#pragma once

#include <vector>

class FFTReal
{
public:
    // N must be a power of two of at least 1; the order is the rounded base-2 log of N.
    explicit FFTReal(long length);
    virtual ~FFTReal() = default;

    long get_length() const noexcept { return _length; }
    // x is not modified. Uses the object's work buffer: one transform at a time per object.
    void do_fft(float f[], const float x[]) const noexcept;

private:
    void do_passes(float f[], const float x[]) const noexcept;
    void first_passes_simd(float out[], const float x[]) const noexcept;
    void third_pass_simd(float o[], const float s[]) const noexcept;

    std::vector<long> _br_arr;
    std::vector<float> _cos_arr; // level l (3..L-1): 2^(l-1) entries at offset 2^(l-1) - 4
    std::vector<float> _sin_arr; // same layout, sine values
    std::vector<int> _grp_arr;   // group of sixteen of each step of the fused first passes
    float _sqrt2_2 = 0.70710677f;
    long _length;
    int _nbr_bits;
    mutable std::vector<float> _buffer;
};
