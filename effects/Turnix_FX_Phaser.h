// The phaser (type 4): per channel six first-order all-pass stages with one swept coefficient, stage
// feedback and a left/right position offset; the all-pass output is added to the input, so the sum
// has notches where the chain turns the phase by odd multiples of pi. The sweep comes from the shape
// generators driving Position.
#pragma once

#include <cstdint>

class Turnix_FX_Phaser
{
public:
    explicit Turnix_FX_Phaser(double sampleRate);

    // A new rate re-derives the sweep range (50 Hz to 5 kHz as fractions of the Nyquist frequency).
    void set_Samplerate(double sampleRate) noexcept;

    // One sub-block in place (n <= 64). Value pairs: sample i at index i x flag.
    void process(float* left, float* right, const float* position, int64_t positionFlag, const float* feedback,
                 int64_t feedbackFlag, const float* lr, int64_t lrFlag, const float* dryWet, int64_t dryWetFlag,
                 bool on, int n) noexcept;

    // A transport start, with the switch as it stands: the stages and the feedback empty, the
    // on/off fade stands where the switch does and the mix takes its next target at once.
    void restart(bool on) noexcept;

    bool is_active() const noexcept { return fade_level > 1e-6f; }

    struct Stage
    {
        float coefficient = 0.0f;
        float state = 0.0f;
    };

    float fade_level = 0.0f;
    float current_mix = 0.0f;
    float lowest = 0.0f;
    float highest = 0.0f;
    float feedback = 0.7f;
    float allpass_gain = 1.0f;
    double sample_rate = 44100.0;
    float inverse_rate = 1.0f / 44100.0f;
    float feedback_sample[2] = { 0.0f, 0.0f };
    Stage stages[2][6];

private:
    bool mix_restart = false;
    float dry_l[64] = {};
    float dry_r[64] = {};
};
