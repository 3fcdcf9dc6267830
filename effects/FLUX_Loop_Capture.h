// Loop capture: a circular stereo input memory, two ping-pong loop buffers, a capture that copies
// (or blends) the most recent stretch of input into a loop with a crossfaded seam, and a playback
// that reads a loop at a variable rate with linear interpolation.
//
// Three owners use it: the flux effect (`FLUX_for_flux`: peak per loop and level amount, no
// zero-crossing search, no capture at amount 0), the ring modulator (`FLUX_for_ring`) and the
// wavetable effect (`FLUX_for_Ombrel2`), both with the zero-crossing search.
//
// All memory is fixed at construction (about 1.5 MiB: construct on the heap); capture, playback
// and feeding allocate nothing. Audio thread only, no locks.
#pragma once

#include <cstdint>

class FLUX_Loop
{
public:
    static constexpr int kSize = 65536; // frames of each loop buffer and of the input ring
    static constexpr int kMask = kSize - 1;
    static constexpr int kBlock = 64; // frames rendered per scratch pass

    // The owner's input memory: appends n frames at the write position, wrapping.
    void FLUX_Feed(const float* left, const float* right, int n) noexcept;

    // Captures into the current buffer (amount >= 1, after switching buffers) or blends new input
    // into it (0 < amount < 1). `offset` moves the captured stretch further into the past.
    void FLUX_Trig(double frequency, int offset, float amount) noexcept;

    // n frames of loop buffer `buffer` (0 or 1), advancing its play positions. The flag is unused.
    void FLUX_Process_one(float* outLeft, float* outRight, long n, int buffer, bool flag, double rate, double ratioLeft,
                          double ratioRight) noexcept;

    // The owners' playback: the current buffer directly when the crossfade position sits on it,
    // else both buffers mixed as A (1 - X) + B X with X moving towards the current buffer by `step`
    // per frame.
    void FLUX_Play(float* outLeft, float* outRight, int n, double rate, double ratioLeft, double ratioRight,
                   float step) noexcept;

    // Sample-rate change: rate stored, loops forgotten (contents kept), positions and buffer
    // choice back to 0, write position 0, level amount 1.
    void FLUX_Reset(double sampleRate) noexcept;
    // FLUX_Reset at the same rate, and nothing heard before is kept: the input ring and the loops
    // empty.
    void FLUX_Clear() noexcept;

    // Loop buffers.
    float loop[2][2][kSize]; // [buffer][channel][frame]
    bool ready[2] = { false, false };
    int64_t length[2] = { 0, 0 };
    double half_frequency[2] = { 0.0, 0.0 };
    double capture_rate[2] = { 0.0, 0.0 };
    double position[2][2] = { { 0.0, 0.0 }, { 0.0, 0.0 } }; // [buffer][channel]
    float peak[2] = { 0.0f, 0.0f };                         // flux only; -1 when a blend found no loop
    float level_amount = 1.0f;                              // flux only; written by the owner
    int32_t current = 0;
    float crossfade = 0.0f; // 0: only buffer 0 audible, 1: only buffer 1
    float ring[2][kSize];   // [channel][frame]
    int64_t write_position = 0;
    float scratch[4][kBlock];
    double sample_rate = 44100.0;
    double inverse_sample_rate = 1.0 / 44100.0;

protected:
    FLUX_Loop(double sampleRate, bool fluxStyle) noexcept;

private:
    int find_zero_crossing(int start) const noexcept;
    bool flux_style;
};

class FLUX_for_flux : public FLUX_Loop
{
public:
    explicit FLUX_for_flux(double sampleRate) noexcept
        : FLUX_Loop(sampleRate, true)
    {
    }
};

class FLUX_for_ring : public FLUX_Loop
{
public:
    explicit FLUX_for_ring(double sampleRate) noexcept
        : FLUX_Loop(sampleRate, false)
    {
    }
};

class FLUX_for_Ombrel2 : public FLUX_Loop
{
public:
    explicit FLUX_for_Ombrel2(double sampleRate) noexcept
        : FLUX_Loop(sampleRate, false)
    {
    }
};
