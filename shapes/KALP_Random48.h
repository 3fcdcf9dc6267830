// The engine's own random generator: the 48-bit linear congruential generator
// seed := (seed x 0x5DEECE66D + 11) mod 2^48.
//
// Processing nodes draw from instances that the engine owns (never from a process-wide generator
// shared with other threads or plug-in instances), so the audio thread takes no lock and two
// plug-in instances do not disturb each other's sequences. Plain value type: no allocation.
#pragma once

#include <cstdint>

class KALP_Random48
{
public:
    static constexpr uint64_t MULT = 0x5DEECE66DULL;
    static constexpr uint64_t ADD = 11;
    static constexpr uint64_t MASK = (uint64_t(1) << 48) - 1;

    explicit KALP_Random48(int64_t seed = 0) noexcept { set_seed(seed); }

    void set_seed(int64_t seed) noexcept { _seed = uint64_t(seed) & MASK; }
    uint64_t get_seed() const noexcept { return _seed; }

    // One step; returns the new 48-bit state.
    uint64_t step() noexcept
    {
        _seed = (_seed * MULT + ADD) & MASK;
        return _seed;
    }

    // The 15-bit draw the chaos walk uses: bits 33..47 of the state after one step.
    int32_t next_15bit() noexcept { return int32_t((step() >> 33) & 0x7FFF); }

    // The upper 32 bits of the state after one step, as a signed int.
    int32_t next_int() noexcept { return int32_t(uint32_t(step() >> 16)); }

    // Uniform in [0, 1).
    float next_float() noexcept { return float(uint32_t(next_int()) >> 8) * (1.0f / 16777216.0f); }

private:
    uint64_t _seed = 0;
};
