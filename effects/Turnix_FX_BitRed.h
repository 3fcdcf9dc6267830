// The bit and sample-rate reducer (type 8): an optional DC offset before clipping, sixteen fixed math
// waveshapers, word-length reduction, sample hold, output level, dry/wet and the on/off fade.
// Everything runs in place on sub-blocks of at most 64 samples and allocates nothing.
#pragma once

#include <cstdint>

class Turnix_FX_BitRed
{
public:
    explicit Turnix_FX_BitRed(double sampleRate);

    // Below 2,000 Hz the reducer runs at 44,100 Hz.
    void set_Samplerate(double sampleRate) noexcept;

    // Shapes n samples in place with math mode 1..16; any other mode leaves them alone.
    static void Process_Math(float* samples, int mode, int n) noexcept;

    // One sub-block in place (n <= 64). bit, sample, dc: first values 0..1; mode 0..16; level and
    // dryWet are value pairs (sample i at index i x flag).
    void process(float* left, float* right, float bit, float sample, int mode, const float* level, int64_t levelFlag,
                 float dc, bool onBit, bool onSR, bool onMath, bool onDC, bool autoDC, const float* dryWet,
                 int64_t dryWetFlag, bool on, int n) noexcept;

    // A transport start, with the switch as it stands: nothing held, the DC offset as in a new
    // effect and the on/off fade where the switch stands.
    void restart(bool on) noexcept;

    bool is_active() const noexcept { return fade_level > 1e-6f; }

    double sample_rate = 44100.0;
    int64_t hold_counter[2] = { 0, 0 };
    float held_value[2] = { 0.0f, 0.0f };
    float fade_level = 0.0f;
    float dc_offset = 0.5f;
    float dc_step = 4.0f / 44100.0f;

private:
    void reduce_channel(float* x, int ch, float bit, float sample, int mode, const float* level, int64_t levelFlag,
                        int n) noexcept;

    float dry_l[64] = {};
    float dry_r[64] = {};
    float fade_l[64] = {};
    float fade_r[64] = {};
};
