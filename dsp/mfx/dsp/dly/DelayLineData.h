// Ring buffer of a delay line: a power-of-two ring with optional margins before and after it, so an
// interpolator can read past the ring end without wrapping (the owner keeps the post margin as a copy
// of the ring start).
#pragma once

#include "fnd/AllocAlign.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace mfx::dsp::dly
{

template <typename T, typename A = fnd::AllocAlign<T, 16>>
class DelayLineData
{
public:
    using BufferType = std::vector<T, A>;

    // Longest ring this class builds (2^30 samples); larger requests are held to it.
    static constexpr int32_t _max_ring_len = int32_t(1) << 30;

    void set_sample_freq(double sample_freq) noexcept { _sample_freq = sample_freq; }
    double get_sample_freq() const noexcept { return _sample_freq; }
    void set_max_delay_time(double max_time) noexcept { _max_time = max_time; }
    double get_max_delay_time() const noexcept { return _max_time; }
    void set_extra_len(int32_t nbr_spl) noexcept { _extra_len = nbr_spl; }
    int32_t get_extra_len() const noexcept { return _extra_len; }
    void set_pre_margin(int32_t nbr_spl) noexcept { _pre_margin = nbr_spl; }
    int32_t get_pre_margin() const noexcept { return _pre_margin; }
    void set_post_margin(int32_t nbr_spl) noexcept { _post_margin = nbr_spl; }
    int32_t get_post_margin() const noexcept { return _post_margin; }

    // Only when the maximum time and the rate are both above 0: the ring becomes the smallest power of
    // two strictly above ceil(max time x rate) + extra length - 1; storage = pre margin + ring + post
    // margin. The content is kept when the storage keeps its size.
    void update_buffer_size()
    {
        if (!(_max_time > 0 && _sample_freq > 0))
            return;
        const double needed_dbl = std::ceil(_max_time * _sample_freq) + double(_extra_len) - 1.0;
        int32_t needed = 0;
        if (needed_dbl >= double(_max_ring_len - 1))
            needed = _max_ring_len - 1;
        else if (needed_dbl > 0)
            needed = int32_t(needed_dbl);
        int32_t len = 1;
        while (len <= needed)
            len <<= 1;
        const int32_t pre = (_pre_margin > 0) ? _pre_margin : 0;
        const int32_t post = (_post_margin > 0) ? _post_margin : 0;
        const std::size_t total = std::size_t(pre) + std::size_t(len) + std::size_t(post);
        if (_buf.size() != total)
        {
            _buf_ptr = nullptr;
            _len = 0;
            _mask = 0;
            _buf.resize(total, T(0));
        }
        _buf_ptr = _buf.data() + pre;
        _len = len;
        _mask = len - 1;
    }

    void clear_buffers() noexcept
    {
        for (auto& x : _buf)
            x = T(0);
    }

    T* get_buffer() noexcept { return _buf_ptr; }
    const T* get_buffer() const noexcept { return _buf_ptr; }
    int32_t get_len() const noexcept { return _len; }
    int32_t get_mask() const noexcept { return _mask; }
    const BufferType& use_storage() const noexcept { return _buf; }

private:
    BufferType _buf;
    T* _buf_ptr = nullptr;
    double _sample_freq = 0;
    double _max_time = 0;
    int32_t _pre_margin = 0;
    int32_t _post_margin = 0;
    int32_t _extra_len = 0;
    int32_t _len = 0;
    int32_t _mask = 0;
};

} // namespace mfx::dsp::dly
