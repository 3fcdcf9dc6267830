/*
 * Turns a pitch into a level, a step and a reading mode, then steps through that level with the
 * interpolators and sends the result through one half-band filter. set_pitch only notes that a
 * level or mode change is due; interpolate_block carries it out, keeping the former reading in
 * _old while _cur fades in. Sample and interpolators are held by pointer and must outlive their
 * use here, and the sample must be laid out before set_sample fetches its data pointer.
 */
#include "rsplold/ResamplerFlt.h"

#include <algorithm>
#include <cmath>

namespace rsplold
{

const double ResamplerFlt::_dwnspl_coef_arr[Downsampler2Flt::_nbr_coefs] = {
    0.045728099, 0.168088, 0.332501, 0.504486, 0.663202, 0.803781, 0.933856,
};

ResamplerFlt::ResamplerFlt()
    : _buf(std::size_t(_max_chunk_2x) * 2, 0.f)
{
    _dwnspl.set_coefs(_dwnspl_coef_arr);
    _dwnspl.clear_buffers();
}

// Starts at level 0 whatever the pitch and leaves the step as it was, so set_pitch or
// clear_buffers must follow to bring both in line.
void ResamplerFlt::set_sample(const MipMapFlt& spl)
{
    _mip_ptr = &spl;
    _cur._level = 0;
    _cur._len = spl.get_lev_len(0);
    _cur._data = spl.use_level_data(0);
    _cur._loop_flag = spl.is_looping();
    _cur._pos = 0;
    _old = _cur;
}

int ResamplerFlt::target_level() const noexcept
{
    if (_pitch < 0)
    {
        return 0;
    }
    const int max_lvl = (_mip_ptr != nullptr) ? _mip_ptr->get_nbr_levels() - 1 : 0;
    // The shift floors to whole octaves: 1.5 octaves is 0x18000 and gives level 1.
    return int(std::min<long>(_pitch >> 16, max_lvl));
}

// floor(2^(frac) * 2^31) shifted by the octave left over after the level (and one more octave up
// when reading at the output rate).
std::int64_t ResamplerFlt::compute_step(int level, bool ovrspl_flag) const noexcept
{
    const double frac = double(_pitch & 0xFFFF) / 65536.0;
    const std::int64_t s0 = std::int64_t(std::floor(std::exp(frac * std::log(2.0)) * 2147483648.0));
    // At 1.5 octaves, level 1 and double rate, e is 0 and the step about 0.707; two steps per
    // output sample advance 1.414 level-1 samples, or 2.83 at level 0, which is 2^1.5.
    int e = int(_pitch >> 16) - ((_pitch >= 0) ? level : 0) + (ovrspl_flag ? 0 : 1);
    // s0 stays below 2^32, so a left shift of up to 30 fits in 64 bits.
    e = std::clamp(e, -62, 30);
    return (e >= 0) ? (s0 << e) : (s0 >> -e);
}

void ResamplerFlt::setup_reading(Reading& r, int level, bool ovrspl_flag) const noexcept
{
    r._level = level;
    r._len = _mip_ptr->get_lev_len(level);
    r._data = _mip_ptr->use_level_data(level);
    r._ovrspl_flag = ovrspl_flag;
    r._loop_flag = _mip_ptr->is_looping();
    r._step = compute_step(level, ovrspl_flag);
}

void ResamplerFlt::set_pitch(long pitch) noexcept
{
    _pitch = pitch;
    const int lvl = target_level();
    const bool ovr = (pitch >= 0);
    // Worked out afresh on each call, so a pitch that returns to the current level and mode before
    // the next block cancels the switch.
    _pending = (lvl != _cur._level || ovr != _cur._ovrspl_flag);
    _cur._step = compute_step(_cur._level, _cur._ovrspl_flag);
    if (_fade_flag)
    {
        _old._step = compute_step(_old._level, _old._ovrspl_flag);
    }
}

void ResamplerFlt::clear_buffers() noexcept
{
    _dwnspl.clear_buffers();
    if (_mip_ptr != nullptr)
    {
        const std::int64_t pos = _cur._pos;
        setup_reading(_cur, target_level(), _pitch >= 0);
        _cur._pos = pos;
    }
    _fade_flag = false;
    _pending = false;
}

void ResamplerFlt::set_playback_pos(std::int64_t pos) noexcept
{
    _cur._pos = pos >> _cur._level;
    if (_fade_flag)
    {
        _old._pos = pos >> _old._level;
    }
}

std::int64_t ResamplerFlt::get_playback_pos() const noexcept
{
    return _cur._pos << _cur._level;
}

long ResamplerFlt::wrap_pos(Reading& r) const noexcept
{
    long ip = long(r._pos >> 32);
    if (r._loop_flag && ip >= r._len && r._len > 0)
    {
        ip %= r._len;
        // Storing the wrapped position keeps it from growing without limit; the fraction survives,
        // so 205.25 in a loop of 100 becomes 5.25.
        r._pos = (std::int64_t(ip) << 32) | (r._pos & 0xFFFFFFFFLL);
    }
    return ip;
}

// Without looping a reading past the data and its margins gives silence.
bool ResamplerFlt::position_ok(const Reading& r, long ip, int half_taps) const noexcept
{
    // With half_taps at 12 the taps read ip - 11 to ip + 12. Loops are tested too, so their
    // margins need at least 12 samples on each side to avoid gaps.
    return ip - half_taps >= -_mip_ptr->get_pre() && ip + half_taps + 1 <= r._len + _mip_ptr->get_post();
}

float ResamplerFlt::read_1x(Reading& r) const noexcept
{
    const long ip = wrap_pos(r);
    const std::uint32_t fr = std::uint32_t(r._pos & 0xFFFFFFFFLL);
    // Advancing before the range test keeps a silent reading moving, so it can still enter the
    // data from before its start.
    r._pos += r._step;
    if (!position_ok(r, ip, 12))
    {
        return 0;
    }
    // The top six bits pick the phase and the other 26 the place between phases: a fraction of 0.3
    // is 19.2 phases, so phase 19 and t = 0.2.
    const int phase = int(fr >> 26);
    const float t = float(std::uint32_t(fr << 6)) * (1.0f / 4294967296.0f);
    return _interp_ptr->_interp_1x.interpolate(r._data + ip, phase, t);
}

float ResamplerFlt::read_2x(Reading& r) const noexcept
{
    const long ip = wrap_pos(r);
    const std::uint32_t fr = std::uint32_t(r._pos & 0xFFFFFFFFLL);
    r._pos += r._step;
    if (!position_ok(r, ip, 6))
    {
        return 0;
    }
    const int phase = int(fr >> 26);
    const float t = float(std::uint32_t(fr << 6)) * (1.0f / 4294967296.0f);
    return _interp_ptr->_interp_2x.interpolate(r._data + ip, phase, t);
}

void ResamplerFlt::interpolate_block(float dst[], long nbr_spl) noexcept
{
    if (_mip_ptr == nullptr || _interp_ptr == nullptr || !_mip_ptr->is_ready())
    {
        std::fill(dst, dst + std::max(nbr_spl, 0L), 0.f);
        return;
    }
    long pos = 0;
    while (pos < nbr_spl)
    {
        if (_pending && !_fade_flag)
        {
            _old = _cur;
            const int old_lvl = _cur._level;
            setup_reading(_cur, target_level(), _pitch >= 0);
            const int new_lvl = _cur._level;
            // Rescaled to the new level's samples: position 100 at level 0 becomes 25 at level 2.
            _cur._pos = (new_lvl <= old_lvl) ? (_old._pos << (old_lvl - new_lvl)) : (_old._pos >> (new_lvl - old_lvl));
            _fade_flag = true;
            _pending = false;
            _fade_pos = 0;
        }

        float* buf = _buf.data();
        if (!_fade_flag)
        {
            if (!_cur._ovrspl_flag)
            {
                const long len = nbr_spl - pos;
                for (long i = 0; i < len; ++i)
                {
                    // With zero as the later sample, only the lane fed by the reading carries
                    // signal, at full gain, and the filter state stays current for a switch to
                    // double rate.
                    dst[pos + i] = _dwnspl.process_pair(read_1x(_cur), 0.f);
                }
                _dwnspl.flush_denormals();
                pos += len;
            }
            else
            {
                const long len = std::min<long>(nbr_spl - pos, _max_chunk_2x);
                for (long j = 0; j < 2 * len; ++j)
                {
                    // Each all-pass lane has unit gain at low frequencies and the two are summed,
                    // so the input is halved.
                    buf[j] = 0.5f * read_2x(_cur);
                }
                for (long i = 0; i < len; ++i)
                {
                    dst[pos + i] = _dwnspl.process_pair(buf[2 * i], buf[2 * i + 1]);
                }
                pos += len;
            }
            continue;
        }

        // Stopping at the fade's end lets the next pass read _cur alone or start a switch that had
        // to wait.
        const long len = std::min<long>({ nbr_spl - pos, long(_max_chunk_2x), long(_fade_len - _fade_pos) });
        const float f = float(_fade_pos) / float(_fade_len);
        std::fill(buf, buf + 2 * len, 0.f);
        for (int k = 0; k < 2; ++k)
        {
            Reading& r = (k == 0) ? _cur : _old;
            const bool incoming = (k == 0);
            if (r._ovrspl_flag)
            {
                for (long j = 0; j < 2 * len; ++j)
                {
                    const float x = float(j) / float(2 * _fade_len);
                    // The two gains add up to 0.5 throughout: with f = 0.5 and j = 32 they are
                    // 0.375 in and 0.125 out.
                    const float g = incoming ? 0.5f * (f + x) : 0.5f * (1 - f - x);
                    buf[j] += read_2x(r) * g;
                }
            }
            else
            {
                for (long i = 0; i < len; ++i)
                {
                    const float x = float(i) / float(_fade_len);
                    const float g = incoming ? (f + x) : (1 - f - x);
                    // Only the earlier slot of each pair is filled, as in the plain path, hence
                    // full gain here.
                    buf[2 * i] += read_1x(r) * g;
                }
            }
        }
        for (long i = 0; i < len; ++i)
        {
            dst[pos + i] = _dwnspl.process_pair(buf[2 * i], buf[2 * i + 1]);
        }
        _fade_pos += int(len);
        if (_fade_pos >= _fade_len)
        {
            _fade_flag = false;
        }
        pos += len;
    }
}

} // namespace rsplold
