// A modulated all-pass, then a plain delay line, then a state-variable filter: one element of the
// plate tank. Also holds the plain delay line and the filter used on their own by the tank.
#pragma once

#include "mfx/dsp/spat/DelayAllPass.h"

#include <algorithm>
#include <vector>

namespace mfx::dsp::spat
{

// Power-of-two ring with a whole-sample delay. Each run is written before it is read back, so any
// delay from 0 to the ring length is exact. The first _guard samples are repeated past the end, so
// runs of up to _guard samples read without wrapping.
class DelayLinePlain
{
public:
    static constexpr int _guard = 68;

    // Ring of the smallest power of two strictly above max_dly + 63; cleared.
    void set_max_len(int max_dly)
    {
        max_dly = std::max(max_dly, 0);
        int len = 1;
        while (len <= max_dly + 63)
        {
            len *= 2;
        }
        _max_dly = max_dly;
        _len = len;
        _mask = len - 1;
        _buf.assign(std::size_t(len + _guard), 0.f);
        _pos_w = 0;
    }
    void set_delay(int d) noexcept { _dly = std::clamp(d, 0, _len); }
    int get_delay() const noexcept { return _dly; }
    int get_max_len() const noexcept { return _max_dly; }
    void clear_buffers() noexcept
    {
        std::fill(_buf.begin(), _buf.end(), 0.f);
        _pos_w = 0;
    }
    // In place.
    void process_block(float* data, int n) noexcept
    {
        float* b = _buf.data();
        int pos = 0;
        while (pos < n)
        {
            const int pos_r = (_pos_w - _dly) & _mask;
            const int len = std::min({ n - pos, _len - _pos_w, _len - pos_r });
            _pos_w = ring_write(b, _len, _guard, _pos_w, data + pos, len);
            std::copy(b + pos_r, b + pos_r + len, data + pos);
            pos += len;
        }
    }
    // Appends n samples (n at most the ring length) without reading.
    void write_block(const float* src, int n) noexcept
    {
        _pos_w = ring_write(_buf.data(), _len, _guard, _pos_w, src, n);
    }
    // Or writes them in place: where they go (nullptr when the run would wrap), then end_write.
    float* begin_write(int n) noexcept { return ring_run(_buf.data(), _len, _pos_w, n); }
    void end_write(int n) noexcept { _pos_w = ring_commit(_buf.data(), _len, _guard, _pos_w, n); }
    // Start of the run that begins `back` samples behind the write position; contiguous for _guard
    // samples.
    const float* get_run(int back) const noexcept { return _buf.data() + ((_pos_w - back) & _mask); }
    const float* get_buf() const noexcept { return _buf.data(); }
    int get_pos_w() const noexcept { return _pos_w; }
    int get_mask() const noexcept { return _mask; }

private:
    std::vector<float> _buf;
    int _len = 64;
    int _mask = 63;
    int _pos_w = 0;
    int _dly = 0;
    int _max_dly = 0;
};

// Trapezoidal state-variable filter: ic1 + u1 is the band-pass, ic2 + u2 the low-pass output.
struct SvfState
{
    float _g0 = 0, _g1 = 0, _g2 = 0;
    float _m0 = 1, _m1 = 0, _m2 = 0;
    float _ic1 = 0, _ic2 = 0;

    inline float process_sample(float x) noexcept
    {
        const float t = x - _ic2;
        const float u1 = _g0 * t + _g1 * _ic1;
        const float u2 = _g2 * t + _g0 * _ic1;
        const float y = _m2 * (_ic2 + u2) + (_m0 * x + _m1 * (_ic1 + u1));
        _ic1 = _ic1 + 2 * u1;
        _ic2 = _ic2 + 2 * u2;
        return y;
    }
    void process_block(float* data, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
        {
            data[i] = process_sample(data[i]);
        }
    }
    void clear_buffers() noexcept
    {
        _ic1 = 0;
        _ic2 = 0;
    }
    void set_pass_through() noexcept
    {
        _g0 = _g1 = _g2 = 0;
        _m0 = 1;
        _m1 = _m2 = 0;
    }
};

template <int NA, bool DLY_FLAG, bool FILT_FLAG>
class ApfLine
{
    static_assert(NA == 1 && DLY_FLAG && FILT_FLAG, "only the all-pass + delay + filter form");

public:
    // All-pass with per-sample delays, then the delay line and the filter, src to dst.
    void process_block_var_dly(float* dst, const float* src, const int* dly, int n) noexcept
    {
        _apf.process_block_var_dly(dst, src, dly, n);
        _dly.process_block(dst, n);
        _filt.process_block(dst, n);
    }
    void clear_buffers() noexcept
    {
        _apf.clear_buffers();
        _dly.clear_buffers();
        _filt.clear_buffers();
    }

    DelayAllPass<float, 6> _apf;
    DelayLinePlain _dly;
    SvfState _filt;
};

} // namespace mfx::dsp::spat
