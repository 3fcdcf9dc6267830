// The "VudaDizi" reverb (type 10): per channel the colour filter, four all-pass lines in series and
// an eight-tap line summed at 0.3. Size and the two random pairs set the line lengths; a new length
// empties the lines at once, so the tail stops. The class never clears itself otherwise; the slot
// clears it once it has faded out.
#pragma once

#include "Turnix_Colour_Filter.h"

#include <cstdint>

class Turnix_FX_Reverb
{
public:
    static constexpr int tap_size = 8192;      // doubles per tap line
    static constexpr int allpass_size = 32768; // doubles per all-pass line

    struct Allpass_Line
    {
        double* buffer = nullptr; // owned, allpass_size doubles
        double gain = 0.7071;
        int64_t length = 0;
        int64_t write_position = 0;
        double last_output = 0.0;
    };

    struct Channel
    {
        double* tap_line = nullptr; // owned, tap_size doubles
        int64_t tap_length[8] = {};
        double output = 0.0;
        double last_taps[8] = {};
        float allpass_offset[4] = { 51.838f, 51.838f, 51.838f, 51.838f };
        float tap_offset[8] = {
            50.01225f, 50.01225f, 50.01225f, 50.01225f, 50.01225f, 50.01225f, 50.01225f, 50.01225f
        };
        float last_rnd1 = 0.5f;
        float last_rnd2 = 0.5f;
        Allpass_Line allpass[4];
    };

    explicit Turnix_FX_Reverb(double sampleRate);
    ~Turnix_FX_Reverb();
    Turnix_FX_Reverb(const Turnix_FX_Reverb&) = delete;
    Turnix_FX_Reverb& operator=(const Turnix_FX_Reverb&) = delete;

    // Recomputes both sets of tap lengths for the rate; all-pass lengths and colour stay.
    void set_Samplerate(double sampleRate) noexcept;
    // All-pass lengths from the size value s (17 x Size) and the offsets, then Clear_Buffers.
    void set_new_size(float s) noexcept;
    // Empties every line and both chain outputs; the tap write position keeps its value.
    void Clear_Buffers() noexcept;
    // A transport start, with the switch as it stands: Clear_Buffers, the tap line's position and
    // the colour filter too, and the on/off fade stands where the switch does.
    void restart(bool on) noexcept;

    // One sub-block in place (n <= 64). size, colour and the four random values: first values; send
    // and dryWet: value pairs.
    void process(float* left, float* right, float size, const float* send, int64_t sendFlag, float colour, float lRnd1,
                 float lRnd2, float rRnd1, float rRnd2, const float* dryWet, int64_t dryWetFlag, bool on,
                 int n) noexcept;

    bool is_active() const noexcept { return fade_level > 1e-6f; }

    Channel channel[2];
    int64_t tap_write = 0;
    double sample_rate = 44100.0;
    float fade_level = 0.0f;
    Turnix_Colour_Filter colour_filter;
    float last_size = 4.0f;
    bool holds_sound = false; // processed since the last Clear_Buffers

private:
    void tap_lengths() noexcept;
    void offsets(int ch, float rnd1, float rnd2) noexcept;
    void release() noexcept;

    float dry_l[64] = {};
    float dry_r[64] = {};
    float fade_l[64] = {};
    float fade_r[64] = {};
};
