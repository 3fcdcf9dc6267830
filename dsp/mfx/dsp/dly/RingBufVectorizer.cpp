/*
 * Cuts each segment at the nearest ring end among the tracked positions, or at the end of the
 * block. Positions stay below the ring length, so a segment is empty only when nothing remains.
 */
#include "mfx/dsp/dly/RingBufVectorizer.h"

#include <algorithm>

namespace mfx::dsp::dly
{

void RingBufVectorizer::set_len(int len) noexcept
{
    _len = std::max(len, 0);
    _rem_len = 0;
    _seg_len = 0;
    _nbr_pos = 0;
}

void RingBufVectorizer::start(int nbr_spl, const int pos_arr[], int nbr_pos) noexcept
{
    _nbr_pos = std::clamp(nbr_pos, 0, _max_nbr_pos);
    for (int k = 0; k < _nbr_pos; ++k)
    {
        // The remainder keeps the sign of the position: -3 in a ring of 8 becomes 5.
        int p = (_len > 0) ? pos_arr[k] % _len : 0;
        if (p < 0)
            p += _len;
        _pos_arr[k] = p;
    }
    _rem_len = (_len > 0) ? std::max(nbr_spl, 0) : 0;
    compute_seg_len();
}

void RingBufVectorizer::start(int nbr_spl, std::initializer_list<int> pos_list) noexcept
{
    start(nbr_spl, pos_list.begin(), int(pos_list.size()));
}

void RingBufVectorizer::next() noexcept
{
    _rem_len -= _seg_len;
    for (int k = 0; k < _nbr_pos; ++k)
    {
        _pos_arr[k] += _seg_len;
        // Equality is enough, since a segment cannot run past the ring end.
        if (_pos_arr[k] == _len)
            _pos_arr[k] = 0;
    }
    compute_seg_len();
}

void RingBufVectorizer::compute_seg_len() noexcept
{
    int seg = _rem_len;
    for (int k = 0; k < _nbr_pos; ++k)
        seg = std::min(seg, _len - _pos_arr[k]);
    _seg_len = seg;
}

} // namespace mfx::dsp::dly
