/*
 * Sums the input over a segment while _val moves along a straight line. When a segment ends, a
 * random length is drawn for the next one, and _step is set to reach the finished segment's mean
 * by its end.
 */
#include "mfx/dsp/shape/DistRandWalk.h"

#include "fnd/Approx.h"

#include <algorithm>
#include <cmath>

namespace mfx::dsp::shape
{

void DistRandWalk::set_sample_freq(float sample_freq) noexcept
{
    _sample_freq = sample_freq;
    _base_len = sample_freq / 2300;
}

void DistRandWalk::clear_buffers() noexcept
{
    _sum = 0;
    _val = 0;
    _step = 0;
    _pos = 0;
    // Length 1 makes the first sample close a segment, so a new length is drawn at once.
    _seg_len = 1;
}

// Minimal-standard generator (multiplier 48271, modulus 2^31 - 1), Schrage's method.
std::uint32_t DistRandWalk::gen_rand() noexcept
{
    constexpr std::int32_t a = 48271;
    constexpr std::int32_t m = 2147483647;
    constexpr std::int32_t q = m / a;
    constexpr std::int32_t r = m % a;
    std::int32_t s = std::int32_t(_rnd_state);
    // Splitting s by q keeps both products within 32 signed bits.
    s = a * (s % q) - r * (s / q);
    if (s <= 0)
    {
        s += m;
    }
    _rnd_state = std::uint32_t(s);
    return _rnd_state;
}

void DistRandWalk::process_block(float* dst, const float* src, int nbr_spl) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
    {
        _sum += src[i];
        _val += _step;
        ++_pos;
        if (_pos >= _seg_len)
        {
            _pos = 0;
            const float old_len = float(_seg_len);
            const std::int32_t r1 = std::int32_t(gen_rand() >> 15);
            const std::int32_t r2 = std::int32_t(gen_rand() >> 15);
            const std::int32_t r3 = std::int32_t(gen_rand() >> 15);
            const std::int32_t r4 = std::int32_t(gen_rand() >> 15);
            // Each draw is 0 to 65535, so e lies between -2 and just under 2, clustered near 0. At
            // 44.1 kHz, lengths run from about 5 to 77 samples.
            const float e = _exp_scale * float(r1 - _ofs + r2 + r3 + r4);
            _seg_len = std::max<std::int32_t>(1, std::int32_t(std::ceil(_base_len * fnd::Approx::exp2(e))));
            _step = (_sum / old_len - _val) / float(_seg_len);
            _sum = 0;
        }
        dst[i] = _val;
    }
}

} // namespace mfx::dsp::shape
