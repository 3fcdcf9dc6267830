// The wavetable effect (type 15): the ring modulator's seven modes over the 39 waves, with the
// loop capture firing on a chosen trigger as in the flux effect and noise added to the oscillator
// or to the captured input. No glide, input FM, phase control or wet gain; mode 0 switches the
// whole effect off.
//
// Construction and set_Samplerate allocate; process() runs on the audio thread and allocates
// nothing. Noise comes from the effect's own generator (no library lock).
#pragma once

#include "FLUX_Loop_Capture.h"
#include "Turnix_FX_Wave_Voices.h"

#include <cstdint>
#include <memory>

class fast_Bezier;

// One sub-block's parameters (17). Value pairs: sample i at index i x flag.
struct Ombrel2_Inputs
{
    static constexpr int kCount = 17;
    const float* value[kCount] = {};
    int64_t per_sample[kCount] = {};
    const int* trig = nullptr; // per frame, summary at 66; null: none
};

class Turnix_FX_Ombrel2
{
public:
    static constexpr int kSlots = Wave_Voices::kSlots;

    Turnix_FX_Ombrel2(double sampleRate, fast_Bezier* evaluator);
    ~Turnix_FX_Ombrel2();

    void set_Samplerate(double sampleRate);

    // One sub-block of at most 64 frames, in place.
    void process(float* left, float* right, const Ombrel2_Inputs& in, int n) noexcept;

    // A transport start, with the switch as it stands: oscillators, wave and mode crossfades, noise
    // and the captured loop start again as in a new effect, the on/off fade stands where the switch does.
    void restart(bool on) noexcept;

    bool is_active() const noexcept { return fade > 1e-6f; }

    double sample_rate = 44100.0;
    float inverse_sample_rate = 1.0f / 44100.0f;
    float slot_gain[kSlots] = {};
    bool slot_target[kSlots] = {};
    double previous_rate = -10000000.0;
    int32_t previous_wave = -1;
    float previous_lr = -2.0f;
    int32_t current_mode = -1;
    bool mode_switch_pending = true;
    bool slots_changing = false;
    float fade = 0.0f;
    // Set by the slot before every block; a positive ratio multiplies the oscillator frequency.
    double frequency_ratio = 0.0;
    std::unique_ptr<Frame_for_Ombrel2[]> frame_banks; // two banks of 39, identical
    std::unique_ptr<FLUX_for_Ombrel2> capture;
    std::unique_ptr<Wave_Voices> oscillators; // sync crossfade of 32 / 44,100 s

private:
    void add_noise(float* l, float* r, const float* amount, int64_t ps, int n) noexcept;
    float noise() noexcept;

    uint32_t noise_state = 12345u;
    float dry[2][64] = {};
    float input_copy[2][64] = {};
};
