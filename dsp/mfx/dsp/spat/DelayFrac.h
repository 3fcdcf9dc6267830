// Power-of-two ring read at a fractional delay: 2^NPL2 sub-sample phases, 4-point cubic
// (Catmull-Rom) interpolation. Delays are fixed point with NPL2 fractional bits.
// The first _guard samples of the ring are repeated past its end, so that a run of up to _guard
// samples starting anywhere in the ring can be read without wrapping.
#pragma once

#include "mfx/dsp/spat/RingWrite.h"

#include <algorithm>
#include <array>
#include <vector>

namespace mfx::dsp::spat
{

template <typename T, int NPL2>
class DelayFrac
{
public:
    static constexpr int _nbr_phases = 1 << NPL2;
    static constexpr int _phase_mask = _nbr_phases - 1;
    static constexpr int _guard = 68;
    using Row = std::array<T, 4>;

    // Shared interpolation weights, built once per process (thread-safe).
    static const std::array<Row, std::size_t(_nbr_phases)>& use_phase_arr()
    {
        static const std::array<Row, std::size_t(_nbr_phases)> arr = []
        {
            std::array<Row, std::size_t(_nbr_phases)> a {};
            for (int i = 0; i < _nbr_phases; ++i)
            {
                const T f = T(i) * (T(-1) / T(_nbr_phases)) + T(1);
                a[std::size_t(i)][0] = f * (f * (T(1) - f * T(0.5)) - T(0.5));
                a[std::size_t(i)][1] = f * (f * (T(1.5) * f - T(2.5))) + T(1);
                a[std::size_t(i)][2] = f * (f * (T(2) - T(1.5) * f) + T(0.5));
                a[std::size_t(i)][3] = f * (f * (T(0.5) * f - T(0.5)));
            }
            return a;
        }();
        return arr;
    }

    DelayFrac()
        : _phase_ptr(&use_phase_arr()[0])
    {
    }

    // Buffer: the smallest power of two strictly above max_len + 62, cleared.
    void set_max_len(int max_len)
    {
        use_phase_arr();
        max_len = std::max(max_len, 0);
        int len = 1;
        while (len <= max_len + 62)
        {
            len *= 2;
        }
        _max_len = max_len;
        _mask = len - 1;
        _buf.assign(std::size_t(len + _guard), T(0));
        _pos_w = 0;
    }

    // d: delay x 2^NPL2.
    void set_delay(int d) noexcept
    {
        _dly_int = d >> NPL2;
        _dly_frac = d & _phase_mask;
        _phase_ptr = &use_phase_arr()[std::size_t(_dly_frac)];
    }

    void clear_buffers() noexcept
    {
        std::fill(_buf.begin(), _buf.end(), T(0));
        _pos_w = 0;
    }

    int get_dly_int() const noexcept { return _dly_int; }
    int get_dly_frac() const noexcept { return _dly_frac; }
    int get_max_len() const noexcept { return _max_len; }
    int get_buf_len() const noexcept { return _mask + 1; }
    int get_pos_w() const noexcept { return _pos_w; }
    int get_mask() const noexcept { return _mask; }
    const T* get_buf() const noexcept { return _buf.data(); }
    // Start of the run that begins `back` samples behind the write position; contiguous for _guard
    // samples.
    const T* get_run(int back) const noexcept { return _buf.data() + ((_pos_w - back) & _mask); }

    // Value at integer delay k and phase row, for output i of a run starting at the write position.
    inline T read_at(int i, int k, const Row& w) const noexcept
    {
        const T* b = _buf.data();
        const int r = _pos_w + i - k;
        return b[(r - 2) & _mask] * w[0] + b[(r - 1) & _mask] * w[1] +
               (b[r & _mask] * w[2] + b[(r + 1) & _mask] * w[3]);
    }
    inline T read(int i) const noexcept { return read_at(i, _dly_int, *_phase_ptr); }
    inline T read_var(int i, int d) const noexcept
    {
        return read_at(i, d >> NPL2, use_phase_arr()[std::size_t(d & _phase_mask)]);
    }

    // Appends n samples at the write position.
    void write_block(const T* src, int n) noexcept
    {
        _pos_w = ring_write(_buf.data(), _mask + 1, _guard, _pos_w, src, n);
    }
    // Or writes them in place: where they go (nullptr when the run would wrap), then end_write.
    T* begin_write(int n) noexcept { return ring_run(_buf.data(), _mask + 1, _pos_w, n); }
    void end_write(int n) noexcept { _pos_w = ring_commit(_buf.data(), _mask + 1, _guard, _pos_w, n); }

private:
    std::vector<T> _buf;
    int _mask = 0;
    int _max_len = 0;
    int _dly_int = 0;
    int _dly_frac = 0;
    int _pos_w = 0;
    const Row* _phase_ptr;
};

} // namespace mfx::dsp::spat
