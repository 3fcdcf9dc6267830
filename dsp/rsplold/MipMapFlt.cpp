/*
 * Keeps a sample and, once its last values have arrived, builds each further level by filtering
 * the one before it and keeping every second value. init_sample must come first, as it sets the
 * layout and filter that the later steps use. The loop flag must be set before the fill that
 * completes the data, because margins and levels are made then. Emptying the filter after the
 * build also marks it as done, so later calls change nothing.
 */
#include "rsplold/MipMapFlt.h"

#include <algorithm>
#include <stdexcept>

namespace rsplold
{

void MipMapFlt::init_sample(long len, long pre, long post, int nbr_levels, const double filter[], int filter_len)
{
    if (len < 1 || pre < 0 || post < 0 || nbr_levels < 1 || nbr_levels > 40 || filter_len < 1)
    {
        throw std::length_error("MipMapFlt: invalid sample layout");
    }
    _filter.assign(filter, filter + filter_len);
    _len = len;
    _pre = pre;
    _post = post;
    _nbr_levels = nbr_levels;
    _filled = 0;
    _lev_arr.assign(std::size_t(nbr_levels), Level {});
    for (int l = 0; l < nbr_levels; ++l)
    {
        // Lengths round up, so an odd last sample keeps a place: 5 samples give levels of 5, 3, 2
        // and 1.
        const long ll = (len + (1L << l) - 1) >> l;
        _lev_arr[std::size_t(l)]._len = ll;
        _lev_arr[std::size_t(l)]._buf.assign(std::size_t(pre + ll + post), 0.f);
    }
    check_sample_and_build_mip_map();
}

void MipMapFlt::fill_sample(const float data[], long count)
{
    if (_len < 0)
    {
        return;
    }
    // A count beyond the space left is cut, and a negative one copies nothing.
    const long n = std::max(0L, std::min(count, _len - _filled));
    std::copy(data, data + n, _lev_arr[0]._buf.data() + _pre + _filled);
    _filled += n;
    check_sample_and_build_mip_map();
}

long MipMapFlt::get_lev_len(int level) const noexcept
{
    return (level >= 0 && level < _nbr_levels) ? _lev_arr[std::size_t(level)]._len : 0;
}

const float* MipMapFlt::use_level_data(int level) const noexcept
{
    return _lev_arr[std::size_t(level)]._buf.data() + _pre;
}

void MipMapFlt::check_sample_and_build_mip_map()
{
    if (_len < 0 || _filled != _len || _filter.empty())
    {
        return;
    }
    if (_loop_flag)
    {
        float* d = _lev_arr[0]._buf.data() + _pre;
        for (long i = 1; i <= _pre; ++i)
        {
            // The second modulo makes the index positive: with 5 samples, i = 7 gives -2, then 3.
            d[-i] = d[((-i) % _len + _len) % _len];
        }
        for (long i = 0; i < _post; ++i)
        {
            d[_len + i] = d[i % _len];
        }
    }
    for (int l = 1; l < _nbr_levels; ++l)
    {
        build_level(l);
    }
    _filter.clear();
    _filter.shrink_to_fit();
}

void MipMapFlt::build_level(int level)
{
    const Level& src = _lev_arr[std::size_t(level - 1)];
    Level& dst = _lev_arr[std::size_t(level)];
    const long m = long(_filter.size()) - 1;
    const long h = m / 2;
    const float* in = src._buf.data() + _pre;
    float* out = dst._buf.data() + _pre;
    const long in_lo = -_pre;
    const long in_hi = src._len + _post;
    auto rd = [&](long i) -> float
    {
        if (_loop_flag)
        {
            return in[((i % src._len) + src._len) % src._len];
        }
        // Reads outside the buffer count as silence.
        return (i >= in_lo && i < in_hi) ? in[i] : 0.f;
    };
    // Without a loop the output runs h values past each end, where the filter still overlaps the
    // data: with m = 4, output -2 reads source -8 to 0 and so touches the first sample.
    long j_beg = _loop_flag ? -std::max(_pre, h) : -h;
    long j_end = _loop_flag ? dst._len + std::max(_post, h) : dst._len + h;
    // Never write outside this level's buffer.
    j_beg = std::max(j_beg, -_pre);
    j_end = std::min(j_end, dst._len + _post);
    for (long j = j_beg; j < j_end; ++j)
    {
        double acc = double(_filter[0]) * rd(2 * j);
        for (long k = 1; k <= m; ++k)
        {
            acc += double(_filter[std::size_t(k)]) * (double(rd(2 * j - k)) + double(rd(2 * j + k)));
        }
        out[j] = float(acc);
    }
}

} // namespace rsplold
