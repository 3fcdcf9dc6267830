// Reads a delay line at a delay time that the owner changes between blocks, moving from the old to the
// new delay either by gliding (the read speed changes, bending the pitch) or by crossfading two reads at
// fixed delays. A crossfade that has produced samples runs to its end; a request made meanwhile waits,
// with its deadline, and starts when the crossfade ends.
#pragma once

#include "mfx/dsp/dly/DelayLineReadInterface.h"

#include <cstdint>

namespace mfx::dsp::dly
{

class DelayLineReader
{
public:
    void set_delay_line(const DelayLineReadInterface& delay_line) noexcept;
    // Scratch buffer for the old-delay read during crossfades (not owned).
    void set_tmp_buf(float* buf_ptr, int len) noexcept;
    // Crossfade length in samples (at least 1) and an optional fade curve of that many gains.
    void set_crossfade(int nbr_spl, const float* shape_ptr = nullptr) noexcept;
    void set_resampling_range(double rate_min, double rate_max) noexcept;
    void set_delay_time(double dly_time, int transition_time);
    void clear_buffers();
    void read_data(float dst_ptr[], int nbr_spl, int pos_in_block = 0);

    double get_delay_time() const noexcept { return _dly_cur; }
    bool is_ramping() const noexcept { return _trans_pos >= 0; }
    bool is_crossfading() const noexcept { return _trans_pos >= 0 && _xfade_flag; }

private:
    void start_transition() noexcept;
    double clamp_delay(double dly) const noexcept;

    const DelayLineReadInterface* _delay_line_ptr = nullptr;
    const float* _xfade_shape_ptr = nullptr;
    float* _tmp_buf_ptr = nullptr;
    int32_t _tmp_buf_len = 0;
    double _rate_min = -2;
    double _rate_max = 2;
    double _dly_cur = 0;
    double _dly_beg = 0;
    double _dly_end = 0;
    double _dly_tgt = 0;
    int32_t _trans_len = 0;
    int32_t _trans_pos = -1;
    int32_t _countdown = -1;
    int32_t _xfade_len = 64;
    bool _xfade_flag = false;
};

} // namespace mfx::dsp::dly
