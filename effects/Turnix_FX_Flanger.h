// The flanger/chorus (type 3): per channel a short line of 8,192 samples read 0.5 to 2.5 ms (plus one
// sample) behind the input, with feedback, polarity inversion and a left/right position offset. The
// sweep comes from the shape generators driving Position; the effect has no oscillator of its own.
#pragma once

#include <cstdint>

class Turnix_FX_Flanger
{
public:
    explicit Turnix_FX_Flanger(double sampleRate);
    ~Turnix_FX_Flanger();
    Turnix_FX_Flanger(const Turnix_FX_Flanger&) = delete;
    Turnix_FX_Flanger& operator=(const Turnix_FX_Flanger&) = delete;

    // A new rate re-derives the delay range and empties the lines.
    void set_Samplerate(double sampleRate) noexcept;

    // One sub-block in place (n <= 64). Value pairs: sample i at index i x flag. polarity: +1 or -1.
    void process(float* left, float* right, const float* position, int64_t positionFlag, const float* feedback,
                 int64_t feedbackFlag, float polarity, const float* lr, int64_t lrFlag, const float* dryWet,
                 int64_t dryWetFlag, bool on, int n) noexcept;

    // A transport start, with the switch as it stands: the lines and the feedback empty, the on/off
    // fade stands where the switch does and the mix takes its next target at once.
    void restart(bool on) noexcept;

    bool is_active() const noexcept { return fade_level > 1e-6f; }

    static constexpr int line_size = 8192;
    static constexpr int line_alloc = 8202;

    float* line[2] = { nullptr, nullptr }; // owned, line_alloc floats each
    int64_t write_index[2] = { 0, 0 };
    float feedback_sample[2] = { 0.0f, 0.0f };
    float current_mix = 0.0f;
    double sample_rate = 44100.0;
    float min_delay = 0.0f; // samples
    float max_delay = 0.0f;
    float delay_range = 0.0f;
    float min_delay_ms = 0.5f;
    float max_delay_ms = 2.5f;
    float fade_level = 0.0f;

private:
    void derive_delays() noexcept;
    bool mix_restart = false;

    float dry_l[64] = {};
    float dry_r[64] = {};
};
