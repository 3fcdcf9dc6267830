// A sample kept at its own rate and at successively halved rates (mip-map levels), each level
// with margins before and after its data for the interpolators.
#pragma once

#include <vector>

namespace rsplold
{

class MipMapFlt
{
public:
    virtual ~MipMapFlt() = default;

    void set_loop(bool loop_flag) noexcept { _loop_flag = loop_flag; }
    bool is_looping() const noexcept { return _loop_flag; }

    // Stores the one-sided decimation filter (centre tap first), allocates and zeroes the levels.
    // Throws std::length_error for a level array that cannot be allocated.
    void init_sample(long len, long pre, long post, int nbr_levels, const double filter[], int filter_len);
    // Appends min(count, remaining) samples to level 0; the levels are built once complete.
    void fill_sample(const float data[], long count);
    void check_sample_and_build_mip_map();

    bool is_ready() const noexcept { return _len >= 0 && _filled == _len; }
    long get_sample_len() const noexcept { return _len; }
    int get_nbr_levels() const noexcept { return _nbr_levels; }
    long get_lev_len(int level) const noexcept;
    long get_pre() const noexcept { return _pre; }
    long get_post() const noexcept { return _post; }
    // First sample of a level's data (margins lie before and after it).
    const float* use_level_data(int level) const noexcept;

private:
    struct Level
    {
        std::vector<float> _buf;
        long _len = 0;
    };

    void build_level(int level);

    std::vector<Level> _lev_arr;
    std::vector<float> _filter;
    long _len = -1;
    long _pre = 0;
    long _post = 0;
    long _filled = 0;
    int _nbr_levels = 0;
    bool _loop_flag = false;
};

} // namespace rsplold
