#include "mfx/dsp/shape/DistRandWalk.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace mfx::dsp::shape
{

namespace
{

// Quick 2^x from a second-order mantissa polynomial.
float fast_exp2(float x) noexcept
{
    const float i = std::floor(x);
    const float f = x - i;
    const float m = f * (f * 0.33333334f + 0.6666667f) + 1;
    std::int32_t bits;
    std::memcpy(&bits, &m, sizeof(bits));
    bits += std::int32_t(i) * (1 << 23);
    float r;
    std::memcpy(&r, &bits, sizeof(r));
    return r;
}

} // namespace

void DistRandWalk::set_sample_freq(float sample_freq) noexcept
{
    _sample_freq = sample_freq;
    _base_len    = sample_freq / 2300;
}

void DistRandWalk::clear_buffers() noexcept
{
    _sum     = 0;
    _val     = 0;
    _step    = 0;
    _pos     = 0;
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
            const float e = _exp_scale * float(r1 - _ofs + r2 + r3 + r4);
            _seg_len = std::max<std::int32_t>(1, std::int32_t(std::ceil(_base_len * fast_exp2(e))));
            _step    = (_sum / old_len - _val) / float(_seg_len);
            _sum     = 0;
        }
        dst[i] = _val;
    }
}

} // namespace mfx::dsp::shape
