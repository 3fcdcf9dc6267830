// The stereo feedback delay (type 0): up to eight seconds per channel, Hermite-interpolated reads,
// times, feedbacks and mix gliding from one sub-block's values to the next, a left/right offset
// that shortens one channel, and a switched-off delay that empties its lines 8,192 samples per
// sub-block so old echoes never come back.
#pragma once

#include <cstdint>

class Turnix_FX_Delay
{
public:
    explicit Turnix_FX_Delay(double sampleRate);
    virtual ~Turnix_FX_Delay();
    Turnix_FX_Delay(const Turnix_FX_Delay&) = delete;
    Turnix_FX_Delay& operator=(const Turnix_FX_Delay&) = delete;

    // Reallocates both lines for the rate (zeroed); allocation failures propagate.
    void set_Samplerate(double sampleRate);
    // Zeroes both lines at once (preset loads, resyncs).
    void clear() noexcept;

    // One sub-block in place (n <= 64). time, feedback, mix: the parameters' last values; send: value
    // pair; lr: first value of the left/right offset.
    void process(float* left, float* right, float time, float feedback, float mix, const float* send, int64_t sendFlag,
                 float lr, bool on, int n) noexcept;

    bool is_active() const noexcept { return fade_level > 1e-6f; }

    static constexpr int clear_chunk = 8192;

    double sample_rate = 44100.0;
    float fm_step_limit = 0.0001f;
    float time_step_limit[2] = { 0.00001f, 0.00001f };
    float* line[2] = { nullptr, nullptr }; // line length + 2 floats each
    // Current and target values and their per-sample steps: time L, time R, feedback L, feedback R, mix.
    float current[5] = { -1.0f, -1.0f, -1.0f, -1.0f, -1.0f };
    float target[5] = {};
    float step[5] = {};
    int64_t write_index = 0;
    float last_out[2] = {};
    float fade_level = 0.0f;
    int64_t line_length = 0;
    float line_length_f = 0.0f;
    float glide = 0.3f;
    double line_seconds = 8.0;
    int64_t clear_position = 0;
    bool clearing = false;

private:
    void reset_steps() noexcept;
    void clear_step() noexcept;
    void start_clearing() noexcept;

    float dry_l[64] = {};
    float dry_r[64] = {};
};
