// Real FFT of a length fixed at construction, forward and inverse, with the layout of FFTReal
// (f[k] = Re X[k] for k = 0..N/2, f[N/2 + k] = -Im X[k]). The inverse returns N times the signal.
//
// A transform of N = 2^L points runs the pass levels 1..L-1; level P combines half-groups of
// d = 2^P values. In the per-level functions below, levels with d up to 2048 read one shared
// 1024-entry cosine table, larger ones rotate an oscillator. FFTRealPassDirect<P> runs the forward
// levels 1..P and FFTRealPassInverse<P> the inverse levels P..1, for callers that complete the top
// level themselves. The engine's own transforms run vector passes on per-level tables of every level.
#pragma once

#include "ffft/OscSinCos.h"

#include <array>
#include <memory>
#include <vector>

namespace ffft
{

namespace fixlen
{

constexpr int _cos_tab_len = 1024;   // cos(i pi / 2048)
constexpr long _max_tab_half = 2048; // largest d served by the table
constexpr int _first_osc_lvl = 12;   // d = 4096

// One forward level P from src (the input signal for level 1) into dst.
void pass_direct(int lvl, long len, float* dst, const float* src, const float* cos_ptr, const long* br_ptr,
                 OscSinCos<float>* osc_list) noexcept;
// One inverse level P from src into dst (level 1 undoes the reversal into the signal order).
void pass_inverse(int lvl, long len, float* dst, const float* src, const float* cos_ptr, const long* br_ptr,
                  OscSinCos<float>* osc_list) noexcept;

} // namespace fixlen

template <int P>
class FFTRealPassDirect
{
public:
    // Levels 1..P; the result of level P is in dst, tmp is scratch, x the input signal.
    static void process(long len, float* dst, float* tmp, const float* x, const float* cos_ptr, long cos_len,
                        const long* br_ptr, OscSinCos<float>* osc_list) noexcept
    {
        if constexpr (P <= 1)
        {
            fixlen::pass_direct(1, len, dst, x, cos_ptr, br_ptr, osc_list);
        }
        else
        {
            FFTRealPassDirect<P - 1>::process(len, tmp, dst, x, cos_ptr, cos_len, br_ptr, osc_list);
            fixlen::pass_direct(P, len, dst, tmp, cos_ptr, br_ptr, osc_list);
        }
    }
};

template <int P>
class FFTRealPassInverse
{
public:
    // Levels P..1 reading src; the result ends in dst, src is used as scratch.
    static void process_rec(long len, float* dst, float* src, const float* cos_ptr, long cos_len, const long* br_ptr,
                            OscSinCos<float>* osc_list) noexcept
    {
        const float* res = run(len, dst, src, cos_ptr, cos_len, br_ptr, osc_list);
        if (res != dst)
        {
            for (long i = 0; i < len; ++i)
            {
                dst[i] = res[i];
            }
        }
    }

    // Levels P..1, level P from src into out, then alternating; returns the buffer holding the
    // result (out or src).
    static float* run(long len, float* out, float* src, const float* cos_ptr, long cos_len, const long* br_ptr,
                      OscSinCos<float>* osc_list) noexcept
    {
        fixlen::pass_inverse(P, len, out, src, cos_ptr, br_ptr, osc_list);
        if constexpr (P <= 1)
        {
            return out;
        }
        else
        {
            return FFTRealPassInverse<P - 1>::run(len, src, out, cos_ptr, cos_len, br_ptr, osc_list);
        }
    }
};

// Transform object of one size (order L >= 3), with its tables and work buffer.
class FFTRealFixLenEngine
{
public:
    explicit FFTRealFixLenEngine(int nbr_bits);
    virtual ~FFTRealFixLenEngine() = default;

    long get_length() const noexcept { return _length; }
    int get_nbr_bits() const noexcept { return _nbr_bits; }
    void do_fft(float f[], const float x[]) noexcept;
    // N times the signal into x.
    void do_ifft(const float f[], float x[]) noexcept;
    // Multiplies by 1/N.
    void rescale(float x[]) const noexcept;

    const float* use_cos_table() const noexcept { return _cos_arr.data(); }
    const long* use_br_table() const noexcept { return _br_arr.data(); }
    OscSinCos<float>* use_osc_list() noexcept { return _osc_arr.data(); }

private:
    int _nbr_bits;
    long _length;
    std::vector<float> _buffer;
    std::vector<long> _br_arr;   // N/4 entries, (L-2)-bit reversal
    std::vector<float> _cos_arr; // 1024 entries
    std::vector<float> _lvl_cos; // the entries of each level, contiguous
    std::vector<float> _lvl_sin;
    std::vector<int> _grp_arr;              // group of sixteen of each step of the fused first passes
    std::vector<OscSinCos<float>> _osc_arr; // one per level with d >= 4096
    bool _wide = false;                     // eight-lane inverse passes available
};

template <int LL2>
class FFTRealFixLen : public FFTRealFixLenEngine
{
    static_assert(LL2 >= 3);

public:
    static constexpr int _nbr_bits = LL2;
    static constexpr long _length = 1L << LL2;
    FFTRealFixLen()
        : FFTRealFixLenEngine(LL2)
    {
    }
};

} // namespace ffft

namespace mfx::pi::cdsp
{

// Pool of fixed-length transform objects for the orders LO..HI, created on demand.
template <int LO, int HI>
class FFTRealInternalRange
{
    static_assert(LO >= 3 && LO <= HI);

public:
    static constexpr int _nbr_sizes = HI - LO + 1;

    // Creates the object of order l2 if missing (not for the audio thread). nullptr if out of range.
    ffft::FFTRealFixLenEngine* create(int l2)
    {
        if (l2 < LO || l2 > HI)
        {
            return nullptr;
        }
        auto& p = _fft_arr[std::size_t(l2 - LO)];
        if (!p)
        {
            p = std::make_unique<ffft::FFTRealFixLenEngine>(l2);
        }
        return p.get();
    }
    // The object of order l2, or nullptr when it was not created.
    ffft::FFTRealFixLenEngine* use(int l2) const noexcept
    {
        return (l2 < LO || l2 > HI) ? nullptr : _fft_arr[std::size_t(l2 - LO)].get();
    }
    // Releases every object except the one of order l2.
    void release_all_but(int l2) noexcept
    {
        for (int l = LO; l <= HI; ++l)
        {
            if (l != l2)
            {
                _fft_arr[std::size_t(l - LO)].reset();
            }
        }
    }

private:
    std::array<std::unique_ptr<ffft::FFTRealFixLenEngine>, std::size_t(_nbr_sizes)> _fft_arr;
};

} // namespace mfx::pi::cdsp
