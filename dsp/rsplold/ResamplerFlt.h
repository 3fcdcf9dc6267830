// Plays a mip-mapped sample at any pitch. Pitches at or above the sample's own are read at twice
// the output rate from the level that suits the octave and decimated by a half-band filter;
// lower pitches are read at the output rate from level 0. A change of level or mode cross-fades
// between the old and the new reading over 64 output samples.
#pragma once

#include "rsplold/Downsampler2Flt.h"
#include "rsplold/InterpPack.h"
#include "rsplold/MipMapFlt.h"

#include <cstdint>
#include <vector>

namespace rsplold
{

class ResamplerFlt
{
public:
    static constexpr int _fade_len = 64;
    static constexpr int _max_chunk_2x = 128;
    static const double _dwnspl_coef_arr[Downsampler2Flt::_nbr_coefs];

    ResamplerFlt();
    virtual ~ResamplerFlt() = default;

    void set_sample(const MipMapFlt& spl);
    void set_interp(const InterpPack& interp) noexcept { _interp_ptr = &interp; }
    // Octaves in 16.16 fixed point (0: the sample's own pitch).
    void set_pitch(long pitch) noexcept;
    long get_pitch() const noexcept { return _pitch; }
    void clear_buffers() noexcept;
    // Position in level-0 samples, 32.32 fixed point.
    void set_playback_pos(std::int64_t pos) noexcept;
    std::int64_t get_playback_pos() const noexcept;
    void interpolate_block(float dst[], long nbr_spl) noexcept;

    bool is_fading() const noexcept { return _fade_flag; }
    int get_level() const noexcept { return _cur._level; }
    bool is_2x() const noexcept { return _cur._ovrspl_flag; }
    std::int64_t get_step() const noexcept { return _cur._step; }

private:
    struct Reading
    {
        std::int64_t _pos = 0; // 32.32
        std::int64_t _step = 1LL << 31;
        const float* _data = nullptr;
        long _len = 0;
        int _level = 0;
        bool _ovrspl_flag = true;
        bool _loop_flag = false;
    };

    void setup_reading(Reading& r, int level, bool ovrspl_flag) const noexcept;
    std::int64_t compute_step(int level, bool ovrspl_flag) const noexcept;
    int target_level() const noexcept;
    // One interpolated value, advancing the reading.
    float read_1x(Reading& r) const noexcept;
    float read_2x(Reading& r) const noexcept;
    bool position_ok(const Reading& r, long ip, int half_taps) const noexcept;
    long wrap_pos(Reading& r) const noexcept;

    std::vector<float> _buf;
    const MipMapFlt* _mip_ptr = nullptr;
    const InterpPack* _interp_ptr = nullptr;
    Downsampler2Flt _dwnspl;
    Reading _cur;
    Reading _old;
    long _pitch = 0;
    int _fade_pos = 0;
    bool _fade_flag = false;
    bool _pending = false;
};

} // namespace rsplold
