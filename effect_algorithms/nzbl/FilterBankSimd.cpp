/*
 * Splits a mono signal into eight bands, sample by sample, and derives the coefficients, envelope
 * times and latency that go with them. reset() has to come first: it sizes the band buffers,
 * caches their addresses for the sample loop and spreads the seven crossovers over the lanes of
 * the filter tree. Each sample then passes the 1 kHz split, the 250 Hz and 4 kHz splits and the
 * four outer ones, with compensating all-passes between levels, and lands in the band buffers at
 * its block position. Filter memories carry over between blocks until clear_buffers().
 */
#include "nzbl/FilterBankSimd.h"

#include "common/AlgoTools.h"
#include "mfx/dsp/mix/Align.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace mfx::pi::nzbl
{

namespace
{

using fnd::Simd4f;

// [a2, a3, a0, a1]
inline Simd4f swap_halves(Simd4f a) noexcept
{
#if defined(FND_SIMD4F_SSE2)
    return { _mm_shuffle_ps(a.v, a.v, _MM_SHUFFLE(1, 0, 3, 2)) };
#elif defined(FND_SIMD4F_NEON)
    return { vextq_f32(a.v, a.v, 2) };
#else
    return Simd4f::set(a.v[2], a.v[3], a.v[0], a.v[1]);
#endif
}

// Envelope times follow the lowest frequency of each band (band 0: 30 Hz).
constexpr std::array<float, FilterBankSimd::_nbr_bands> ref_freq_arr = { 30, 125, 250, 500, 1000, 2000, 4000, 8000 };

// Crossover i lies at 125 x 2^i Hz.
enum Xover : int
{
    X125 = 0,
    X250,
    X500,
    X1000,
    X2000,
    X4000,
    X8000
};

} // namespace

inline Simd4f FilterBankSimd::Ap2::process(Simd4f x) noexcept
{
    // The transfer function is (a2 + a1 z^-1 + z^-2) / (1 + a1 z^-1 + a2 z^-2); the mirrored
    // coefficients give unit gain at every frequency. With a1 = a2 = 0 it is a plain two-sample
    // delay.
    const Simd4f y = _x2 + _a2 * (x - _y2) + _a1 * (_x1 - _y1);
    _x2 = _x1;
    _x1 = x;
    _y2 = _y1;
    _y1 = y;
    return y;
}

void FilterBankSimd::Ap2::clear() noexcept
{
    _x1 = Simd4f::zero();
    _x2 = Simd4f::zero();
    _y1 = Simd4f::zero();
    _y2 = Simd4f::zero();
}

inline Simd4f FilterBankSimd::Split::process(Simd4f x) noexcept
{
    const Simd4f y2 = _ap2.process(x);
    const Simd4f y1 = _x1 + _c * (y2 - _y1);
    _x1 = y2;
    _y1 = y1;
    // The first-order section belongs to branch B only (lanes 2 and 3).
    const Simd4f mask_b = cmp_lt(Simd4f::set(0, 0, 1, 1), Simd4f::set1(0.5f));
    // The mask is set in lanes 0 and 1 (0 < 0.5), so they keep y2. Since _c stays zero there, y1
    // would be y2 one sample late.
    const Simd4f v = select(mask_b, y2, y1);
    const Simd4f sign = Simd4f::set(1, 1, -1, -1);
    // Gives [A + B, A - B] per pair without halving: A = 3, B = 1 yields low 4 and high 2. Their
    // sum is 2A, so B cancels when the bands are added back.
    return v * sign + swap_halves(v);
}

void FilterBankSimd::Split::clear() noexcept
{
    _ap2.clear();
    _x1 = Simd4f::zero();
    _y1 = Simd4f::zero();
}

FilterBankSimd::FilterBankSimd()
{
    // The array has no initialiser in the class, so its values would be indeterminate without
    // this.
    _band_fade.fill(1.f);
    dsp::mix::Align::setup();
}

void FilterBankSimd::set_a(Ap2& ap, int lane, const Coef& c) noexcept
{
    alignas(16) float a1[4];
    alignas(16) float a2[4];
    ap._a1.store(a1);
    ap._a2.store(a2);
    // One vector holds the coefficients of four independent sections, so a single lane is replaced
    // and the others are written back unchanged.
    a1[lane] = c._a1a;
    a2[lane] = c._a2a;
    ap._a1 = Simd4f::load(a1);
    ap._a2 = Simd4f::load(a2);
}

void FilterBankSimd::set_split(Split& sp, int pair, const Coef& c) noexcept
{
    alignas(16) float a1[4];
    alignas(16) float a2[4];
    alignas(16) float cc[4];
    sp._ap2._a1.store(a1);
    sp._ap2._a2.store(a2);
    sp._c.store(cc);
    a1[pair] = c._a1a;
    a2[pair] = c._a2a;
    a1[pair + 2] = c._a1b;
    a2[pair + 2] = c._a2b;
    cc[pair + 2] = c._c;
    sp._ap2._a1 = Simd4f::load(a1);
    sp._ap2._a2 = Simd4f::load(a2);
    sp._c = Simd4f::load(cc);
}

void FilterBankSimd::reset(double sample_freq, int max_buf_len, double& latency)
{
    _sample_freq = float(sample_freq);
    _inv_fs = float(1.0 / sample_freq);
    _max_buf_len = std::max(max_buf_len, 1);
    // Rounded up to whole groups of four samples: 65 becomes 68.
    const size_t buf_len = size_t((_max_buf_len + 3) & ~3);
    for (int b = 0; b < _nbr_bands; ++b)
    {
        _band_arr[size_t(b)]._buf.assign(buf_len, 0.f);
        // assign() may move the storage, so the cached address has to be taken again after it.
        _band_ptr_arr[size_t(b)] = _band_arr[size_t(b)]._buf.data();
    }

    std::array<Coef, _nbr_xover> coef_arr;
    // With the dampings 1 apart (1.5 and 0.5), the first-order term of A - B cancels and the high
    // band falls off at third order towards DC.
    const float damp_a = _damp_b + _damp_step;
    for (int i = 0; i < _nbr_xover; ++i)
    {
        const float k = algo::prewarp_cot(125.f * float(1 << i), _inv_fs);
        const float k2 = k * k;
        Coef& c = coef_arr[size_t(i)];
        const float inv_a0a = 1 / (k2 + damp_a * k + 1);
        // Bilinear transform of (s^2 - d s + 1) / (s^2 + d s + 1). For k = 1 and d = 1.5, a1 is 0
        // and a2 is 0.5 / 3.5 = 0.143.
        c._a1a = 2 * (1 - k2) * inv_a0a;
        c._a2a = (k2 - damp_a * k + 1) * inv_a0a;
        const float inv_a0b = 1 / (k2 + _damp_b * k + 1);
        c._a1b = 2 * (1 - k2) * inv_a0b;
        c._a2b = (k2 - _damp_b * k + 1) * inv_a0b;
        c._c = (1 - k) / (1 + k);
    }
    set_split(_split_1k, 0, coef_arr[X1000]);
    // The low half still has to be phase-matched to the splits at 2, 4 and 8 kHz, and the high
    // half in lane 2 to those at 125, 250 and 500 Hz. Branch A is used because it is what a
    // split's two outputs add up to.
    set_a(_comp_1k[0], 0, coef_arr[X2000]);
    set_a(_comp_1k[1], 0, coef_arr[X8000]);
    set_a(_comp_1k[2], 0, coef_arr[X4000]);
    set_a(_comp_1k[0], 2, coef_arr[X125]);
    set_a(_comp_1k[1], 2, coef_arr[X500]);
    set_a(_comp_1k[2], 2, coef_arr[X250]);
    set_split(_split_mid, 0, coef_arr[X250]);
    set_split(_split_mid, 1, coef_arr[X4000]);
    set_a(_comp_mid, 0, coef_arr[X500]);
    set_a(_comp_mid, 1, coef_arr[X8000]);
    set_a(_comp_mid, 2, coef_arr[X125]);
    set_a(_comp_mid, 3, coef_arr[X2000]);
    set_split(_split_lo, 0, coef_arr[X125]);
    set_split(_split_lo, 1, coef_arr[X500]);
    set_split(_split_hi, 0, coef_arr[X2000]);
    set_split(_split_hi, 1, coef_arr[X8000]);

    for (int b = 0; b < _nbr_bands; ++b)
    {
        Band& band = _band_arr[size_t(b)];
        const float t = 8 / (std::numbers::pi_v<float> * ref_freq_arr[size_t(b)]);
        band._sample_freq = _sample_freq;
        // t is 85 ms for band 0 and 5.1 ms for band 3; from 1 kHz up the 5 ms floor sets the
        // attack. The 50 ms floor sets the release of every band but the first.
        band._atk_time = std::max(t, 0.005f);
        band._rls_time = std::max(t, 0.05f);
        band._atk_coef = std::min(1.f, 1 / (_sample_freq * band._atk_time + 0.501f));
        band._rls_coef = std::min(1.f, 1 / (_sample_freq * band._rls_time + 0.501f));
    }

    if (latency >= 0)
    {
        // Group delay of the chain of the seven A sections at 700 Hz.
        const double w = 2 * std::numbers::pi * 700 / sample_freq;
        const double cw = std::cos(w);
        const double c2w = std::cos(2 * w);
        double sum = 0;
        for (const auto& c : coef_arr)
        {
            const double a1 = c._a1a;
            const double a2 = c._a2a;
            // Closed-form group delay of one second-order all-pass in samples, added up because
            // the sections are in series. Check: a1 = a2 = 0 gives 2, the plain two-sample delay.
            sum += 2 * (1 - a2) * (1 + a2 + a1 * cw) / (1 + a1 * a1 + a2 * a2 + 2 * a1 * (1 + a2) * cw + 2 * a2 * c2w);
        }
        latency = std::max(sum, 0.0);
    }
    else
    {
        latency = 0;
    }

    clear_buffers();
}

void FilterBankSimd::clear_buffers() noexcept
{
    _split_1k.clear();
    for (auto& ap : _comp_1k)
    {
        ap.clear();
    }
    _split_mid.clear();
    _comp_mid.clear();
    _split_lo.clear();
    _split_hi.clear();
    for (auto& band : _band_arr)
    {
        // Only signal memories are cleared; coefficients, thresholds and the gate's fades survive.
        band._env = 0;
    }
}

inline void FilterBankSimd::process_sample(float x, int pos) noexcept
{
    // Each of the three sum-and-difference levels doubles the signal.
    x *= 0.125f;
    Simd4f v = _split_1k.process(Simd4f::set(x, 0, x, 0));
    v = _comp_1k[0].process(v);
    v = _comp_1k[1].process(v);
    v = _comp_1k[2].process(v);
    // Packs the low half (lane 0) and high half (lane 2) as [L, H, L, H], so that each feeds both
    // branches of its own split.
    v = _split_mid.process(deinterleave_even(v, v));
    v = _comp_mid.process(v);
    const Simd4f lo = _split_lo.process(deinterleave_even(v, v));
    const Simd4f hi = _split_hi.process(deinterleave_odd(v, v));
    alignas(16) float t[8];
    lo.store(t);
    hi.store(t + 4);
    // A split returns both lows before both highs, so lanes 1 and 2 go to bands 2 and 1; the upper
    // half follows the same pattern with bands 6 and 5.
    _band_ptr_arr[0][pos] = t[0];
    _band_ptr_arr[2][pos] = t[1];
    _band_ptr_arr[1][pos] = t[2];
    _band_ptr_arr[3][pos] = t[3];
    _band_ptr_arr[4][pos] = t[4];
    _band_ptr_arr[6][pos] = t[5];
    _band_ptr_arr[5][pos] = t[6];
    _band_ptr_arr[7][pos] = t[7];
}

void FilterBankSimd::process_block(const float* src, int nbr_spl) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
    {
        process_sample(src[i], i);
    }
}

void FilterBankSimd::process_block_2(FilterBankSimd& bank0, FilterBankSimd& bank1, const float* src0, const float* src1,
                                     int nbr_spl) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
    {
        // The banks must be distinct objects, as a shared one would run both sources through the
        // same filter memories.
        bank0.process_sample(src0[i], i);
        bank1.process_sample(src1[i], i);
    }
}

} // namespace mfx::pi::nzbl
