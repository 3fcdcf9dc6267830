#include "mfx/dsp/spat/fv/DelayComb.h"

#include "simd4f.h"

#include <algorithm>

namespace mfx::dsp::spat::fv
{

namespace
{

int ring_len_for(int delay)
{
    int len = 1;
    while (len < 2 * delay)
    {
        len *= 2;
    }
    return len;
}

// Longest run from the current positions in which neither the read nor the write index wraps
// and nothing written is read again.
inline int run_len(int delay, int len, int pos_r, int pos_w, int left) noexcept
{
    return std::min({ delay, len - pos_r, len - pos_w, left });
}

} // namespace

void DelayComb::set_delay(int len)
{
    _delay = std::max(len, 1);
    _len = ring_len_for(_delay);
    _mask = _len - 1;
    _buf.assign(std::size_t(_len), 0.f);
    _pos_w = 0;
}

void DelayComb::set_feedback(float f) noexcept
{
    _fdbk = f;
    _fdbk_lp = (1 - _damp) * _fdbk;
}

void DelayComb::set_damping(float d) noexcept
{
    _damp = d;
    _fdbk_lp = (1 - _damp) * _fdbk;
}

void DelayComb::clear_buffers() noexcept
{
    std::fill(_buf.begin(), _buf.end(), 0.f);
    _pos_w = 0;
    _state = 0;
}

void DelayComb::process_block(float* dst, const float* src, int nbr_spl) noexcept
{
    float* buf = _buf.data();
    const float fl = _fdbk_lp;
    const float dm = _damp;
    float s = _state;
    int pos = 0;
    while (pos < nbr_spl)
    {
        const int pos_r = (_pos_w - _delay) & _mask;
        const int len = run_len(_delay, _len, pos_r, _pos_w, nbr_spl - pos);
        const float* rd = buf + pos_r;
        float* wr = buf + _pos_w;
        for (int i = 0; i < len; ++i)
        {
            const float y = rd[i];
            s = y * fl + s * dm;
            wr[i] = src[pos + i] + s;
            dst[pos + i] = y;
        }
        _pos_w = (_pos_w + len) & _mask;
        pos += len;
    }
    _state = s;
}

void DelayAllPassSimd::set_delay(int len)
{
    _delay = std::max(len, 1);
    _len = ring_len_for(_delay);
    _mask = _len - 1;
    _buf.assign(std::size_t(_len), 0.f);
    _pos_w = 0;
}

void DelayAllPassSimd::clear_buffers() noexcept
{
    std::fill(_buf.begin(), _buf.end(), 0.f);
    _pos_w = 0;
}

void DelayAllPassSimd::process_block(float* dst, const float* src, int nbr_spl) noexcept
{
    using fnd::Simd4f;
    float* buf = _buf.data();
    const Simd4f g4 = Simd4f::set1(_coef);
    const float g = _coef;
    int pos = 0;
    while (pos < nbr_spl)
    {
        const int pos_r = (_pos_w - _delay) & _mask;
        const int len = run_len(_delay, _len, pos_r, _pos_w, nbr_spl - pos);
        const float* rd = buf + pos_r;
        float* wr = buf + _pos_w;
        int i = 0;
        for (; i + 4 <= len; i += 4)
        {
            const Simd4f y = Simd4f::loadu(rd + i);
            const Simd4f x = Simd4f::loadu(src + pos + i);
            (y - x).storeu(dst + pos + i);
            (x + g4 * y).storeu(wr + i);
        }
        for (; i < len; ++i)
        {
            const float y = rd[i];
            const float x = src[pos + i];
            dst[pos + i] = y - x;
            wr[i] = x + g * y;
        }
        _pos_w = (_pos_w + len) & _mask;
        pos += len;
    }
}

} // namespace mfx::dsp::spat::fv
