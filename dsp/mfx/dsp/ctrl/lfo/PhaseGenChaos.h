// Phase generator disturbed by random bursts: every two thirds of a period a burst starts, either a
// slide (the waveform slips by one whole cycle along a smooth step) or a bump (the phase moves away and
// back). The chaos amount (0..256) sets the share of slides; 0 switches chaos off.
#pragma once

#include "mfx/dsp/ctrl/lfo/PhaseGen.h"

#include <cstdint>

namespace mfx::dsp::ctrl::lfo
{

class PhaseGenChaos
{
public:
    void set_sample_freq(double sample_freq) noexcept;
    void set_period(double per) noexcept;
    void set_phase(double phase) noexcept { _phase_gen.set_phase(phase); }
    // 0..1, stored as floor(256 x chaos).
    void set_chaos(double chaos) noexcept;
    void tick(int nbr_spl) noexcept;
    void clear_buffers() noexcept;

    // Undisturbed phase, and the phase displaced by the running burst.
    double get_raw_phase() const noexcept { return _phase_gen.get_phase(); }
    double get_phase() const noexcept;
    int get_chaos_amount() const noexcept { return _chaos_amount; }
    bool is_burst_active() const noexcept { return _burst_flag; }
    double get_phase_offset() const noexcept { return _phase_ofs; }
    bool is_burst_slide() const noexcept { return _burst_kind == 1; }

private:
    void update_check_interval() noexcept;
    void draw_burst() noexcept;
    void stop_burst() noexcept;

    int32_t _check_interval = 256;
    int32_t _check_pos = 0;
    double _burst_pos = 0;
    double _burst_step = 0;
    double _phase_ofs = 0;
    double _bump_amp = 1;
    int32_t _chaos_amount = 0;
    PhaseGen _phase_gen;
    uint32_t _rnd_state = 1;
    int32_t _burst_kind = 0; // 1 slide, 0 bump
    int32_t _burst_sign = 0;
    bool _burst_flag = false;
};

} // namespace mfx::dsp::ctrl::lfo
