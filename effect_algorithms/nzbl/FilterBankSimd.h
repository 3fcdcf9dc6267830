// Eight octave-spaced bands (crossovers 125 Hz to 8 kHz) whose sum is an all-pass copy of the input.
// Each crossover is a pair of all-pass branches: half their sum is the low band, half their
// difference the high band. A three-level tree of splits runs on four lanes; every branch also passes
// all-pass copies of the crossovers it does not cross, so all bands leave with the same phase.
// The bank also holds the noise gate's per-band envelope records and per-channel control state.
#pragma once

#include "fnd/AllocAlign.h"
#include "simd4f.h"

#include <array>
#include <vector>

namespace mfx::pi::nzbl
{

class FilterBankSimd
{
public:
    static constexpr int _nbr_bands = 8;
    static constexpr int _nbr_xover = _nbr_bands - 1;

    using BufAlign = std::vector<float, fnd::AllocAlign<float, 16>>;

    class Band
    {
    public:
        float _thr = 0; // linear RMS
        float _sample_freq = 44100;
        float _atk_time = 0.001f;
        float _rls_time = 0.1f;
        float _env = 0; // mean square
        float _atk_coef = 0.022421f;
        float _rls_coef = 0.00022673f;
        BufAlign _buf;
    };

    FilterBankSimd();

    // latency: in and out. On entry >= 0 asks for the bank's group delay at 700 Hz (samples), < 0
    // asks for none (0 on return). Sizes the band buffers for blocks of max_buf_len.
    void reset(double sample_freq, int max_buf_len, double& latency);
    void clear_buffers() noexcept;

    // Splits nbr_spl samples (at most the reset's block length) into the band buffers.
    void process_block(const float* src, int nbr_spl) noexcept;
    // Two banks over their own sources in one pass (the processor overlaps the two); each result
    // equals its own process_block().
    static void process_block_2(FilterBankSimd& bank0, FilterBankSimd& bank1, const float* src0, const float* src1,
                                int nbr_spl) noexcept;

    Band& use_band(int b) noexcept { return _band_arr[size_t(b)]; }
    const Band& use_band(int b) const noexcept { return _band_arr[size_t(b)]; }
    float get_ratio() const noexcept { return _ratio; }

    // Control state of the noise gate for this channel.
    std::array<float, _nbr_bands> _band_fade;
    float _listen_fade = 0.0078125f;
    float _amount = 0;

private:
    // Second-order all-pass on four lanes.
    class Ap2
    {
    public:
        fnd::Simd4f _a1 = fnd::Simd4f::zero();
        fnd::Simd4f _a2 = fnd::Simd4f::zero();
        fnd::Simd4f _x1 = fnd::Simd4f::zero();
        fnd::Simd4f _x2 = fnd::Simd4f::zero();
        fnd::Simd4f _y1 = fnd::Simd4f::zero();
        fnd::Simd4f _y2 = fnd::Simd4f::zero();

        inline fnd::Simd4f process(fnd::Simd4f x) noexcept;
        void clear() noexcept;
    };

    // Two-way split of lane pairs (0, 2) and (1, 3): branch A on lanes 0 and 1, branch B (second-
    // order then first-order all-pass) on lanes 2 and 3. Gives [lo0, lo1, hi0, hi1] (twice).
    class Split
    {
    public:
        Ap2 _ap2;
        fnd::Simd4f _c = fnd::Simd4f::zero();
        fnd::Simd4f _x1 = fnd::Simd4f::zero();
        fnd::Simd4f _y1 = fnd::Simd4f::zero();

        inline fnd::Simd4f process(fnd::Simd4f x) noexcept;
        void clear() noexcept;
    };

    struct Coef
    {
        float _a1a; // branch A, second order
        float _a2a;
        float _a1b; // branch B, second order
        float _a2b;
        float _c; // branch B, first order
    };

    inline void process_sample(float x, int pos) noexcept;
    static void set_a(Ap2& ap, int lane, const Coef& c) noexcept;
    static void set_split(Split& sp, int pair, const Coef& c) noexcept;

    float _sample_freq = 0;
    float _inv_fs = 0;
    int _max_buf_len = 0;
    float _ratio = 20;
    float _damp_b = 0.5f;
    float _damp_step = 1.0f;

    Split _split_1k;             // [x, -, x, -]
    std::array<Ap2, 3> _comp_1k; // [L, -, H, -]
    Split _split_mid;            // [L, H, L, H] at 250 Hz and 4 kHz
    Ap2 _comp_mid;               // [LL, HL, LH, HH]
    Split _split_lo;             // [LL, LH, LL, LH] at 125 and 500 Hz
    Split _split_hi;             // [HL, HH, HL, HH] at 2 and 8 kHz

    std::array<float*, _nbr_bands> _band_ptr_arr {};
    std::array<Band, _nbr_bands> _band_arr;
};

} // namespace mfx::pi::nzbl
