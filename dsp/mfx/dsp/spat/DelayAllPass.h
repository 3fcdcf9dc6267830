// All-pass (g + z^-D) / (1 + g z^-D) around a fractional delay line:
//   d = delayed value; v = x - g d is written; y = d + g v.
// All reads of a chunk happen before its writes, so every integer delay used in a chunk must be
// at least the chunk length plus 1.
#pragma once

#include "mfx/dsp/spat/DelayFrac.h"

#include <algorithm>
#include <array>

namespace mfx::dsp::spat
{

template <typename T, int NPL2>
class DelayAllPass
{
public:
    static constexpr int _max_chunk = 128;

    void set_max_len(int len) { _dly.set_max_len(len); }
    void set_delay(int d) noexcept { _dly.set_delay(d); }
    void set_coef(T g) noexcept { _coef = g; }
    void clear_buffers() noexcept { _dly.clear_buffers(); }

    // Constant delay. Chunks are kept short enough for the delay, so any delay of 2 or more
    // samples is exact. dst may equal src.
    void process_block(T* dst, const T* src, int n) noexcept
    {
        const int chunk_max = std::clamp(_dly.get_dly_int() - 1, 1, int(_max_chunk));
        int pos = 0;
        while (pos < n)
        {
            const int len = std::min(n - pos, chunk_max);
            for (int i = 0; i < len; ++i)
            {
                _tmp_d[std::size_t(i)] = _dly.read(i);
            }
            finish_chunk(dst + pos, src + pos, len);
            pos += len;
        }
    }

    // One delay per sample (fixed point). Afterwards the current delay is the last one used.
    void process_block_var_dly(T* dst, const T* src, const int* dly, int n) noexcept
    {
        int pos = 0;
        while (pos < n)
        {
            const int len = std::min(n - pos, int(_max_chunk));
            for (int i = 0; i < len; ++i)
            {
                _tmp_d[std::size_t(i)] = _dly.read_var(i, dly[pos + i]);
            }
            finish_chunk(dst + pos, src + pos, len);
            pos += len;
        }
        if (n > 0)
        {
            _dly.set_delay(dly[n - 1]);
        }
    }

    const DelayFrac<T, NPL2>& use_delay() const noexcept { return _dly; }
    DelayFrac<T, NPL2>& use_delay() noexcept { return _dly; }
    T get_coef() const noexcept { return _coef; }

private:
    void finish_chunk(T* dst, const T* src, int len) noexcept
    {
        for (int i = 0; i < len; ++i)
        {
            _tmp_v[std::size_t(i)] = src[i] - _coef * _tmp_d[std::size_t(i)];
        }
        _dly.write_block(_tmp_v.data(), len);
        for (int i = 0; i < len; ++i)
        {
            dst[i] = _tmp_d[std::size_t(i)] + _coef * _tmp_v[std::size_t(i)];
        }
    }

    DelayFrac<T, NPL2> _dly;
    T _coef = 0;
    std::array<T, _max_chunk> _tmp_d {};
    std::array<T, _max_chunk> _tmp_v {};
};

} // namespace mfx::dsp::spat
