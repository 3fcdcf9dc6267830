// Cuts a block into segments in which none of the tracked ring positions wraps, so each segment can be
// processed as plain contiguous runs. Use: start(), then while is_rem_elt(): process get_seg_len()
// samples at every get_curs_pos(k), next().
#pragma once

#include <cstdint>
#include <initializer_list>

namespace mfx::dsp::dly
{

class RingBufVectorizer
{
public:
    static constexpr int _max_nbr_pos = 16;

    RingBufVectorizer() = default;
    explicit RingBufVectorizer(int len) noexcept { set_len(len); }
    virtual ~RingBufVectorizer() = default;

    void set_len(int len) noexcept;
    int get_len() const noexcept { return _len; }

    // Positions are taken modulo the ring length; at most 16 are tracked.
    void start(int nbr_spl, const int pos_arr[], int nbr_pos) noexcept;
    void start(int nbr_spl, std::initializer_list<int> pos_list) noexcept;
    bool is_rem_elt() const noexcept { return _seg_len > 0; }
    int get_seg_len() const noexcept { return _seg_len; }
    int get_curs_pos(int index) const noexcept { return _pos_arr[index]; }
    void next() noexcept;

private:
    void compute_seg_len() noexcept;

    int32_t _len = 0;
    int32_t _pos_arr[_max_nbr_pos] = {};
    int32_t _rem_len = 0;
    int32_t _seg_len = 0;
    int32_t _nbr_pos = 0;
};

} // namespace mfx::dsp::dly
