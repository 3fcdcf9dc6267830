// The wave oscillators of the ring modulator and the wavetable effect: each of the 39 waves as a
// looping mip-mapped 1,024-sample table played by one resampler per channel, the pitch lookup from
// a rate in table samples per output frame, and the 20 ms crossfade between wave slots.
//
// Built on the message thread (construction allocates every table and player); setting pitches,
// restarting and rendering allocate nothing and run on the audio thread.
#pragma once

#include "Turnix_FX_Wave_Frames.h"

#include <cstdint>
#include <memory>

namespace rsplold
{
class InterpPack;
class MipMapFlt;
class ResamplerFlt;
} // namespace rsplold

class Wave_Osc_Bank
{
public:
    static constexpr int kSlots = kWaveFrameCount;
    static constexpr int kLogTableSize = 4080;

    // One looping table per wave (frames[0 .. 38]), both channels from the same frame.
    explicit Wave_Osc_Bank(const Frame_for_Ombrel2* frames);
    ~Wave_Osc_Bank();

    Wave_Osc_Bank(const Wave_Osc_Bank&) = delete;
    Wave_Osc_Bank& operator=(const Wave_Osc_Bank&) = delete;

    // Octaves in 1/65,536 units for y table samples per output frame: the table below 100, the
    // logarithm above.
    int32_t pitch_for_rate(double y) const noexcept;

    void set_pitch(int slot, int channel, int32_t pitch) noexcept;
    // Restart at a table position (in table samples).
    void restart(int slot, int channel, double position) noexcept;
    void render(int slot, int channel, float* dst, int n) noexcept;
    // Every player as a new bank has it: at the table's start, at pitch 0, nothing fading.
    void restart_all() noexcept;

    // Log-pitch table: entry 0 is -36,000, entry k log2(0.025 k) x 65,536, rounded.
    double log_pitch[kLogTableSize] = {};

private:
    struct Player;
    std::unique_ptr<Player[]> players; // [slot x 2 + channel]
};
