// The ring and amplitude modulator (type 7): the input multiplied by a pitched wave oscillator
// (R, R12), replaced by it (O, O12) or replaced by a pitched loop of itself (F, F12). Pitch from a
// base note, a scale-quantised offset, post offsets, an octave drop and input-driven FM, with
// separate up and down glides and a stereo detune; wave changes crossfade over 20 ms; oscillator
// sync restarts the phase at rising zero crossings of the input with a short crossfade.
//
// Construction and set_Samplerate allocate (wave tables, players, sync scratch); filter() runs on
// the audio thread and allocates nothing.
#pragma once

#include "FLUX_Loop_Capture.h"
#include "Turnix_FX_Wave_Voices.h"

#include <cstdint>
#include <memory>

class fast_Bezier;

// One call's parameters. Value pairs: sample i at index i x flag.
struct RingMod_Inputs
{
    const float* note = nullptr; // 0
    int64_t note_ps = 0;
    const float* pitch = nullptr; // 1
    int64_t pitch_ps = 0;
    const float* lr = nullptr; // 4
    int64_t lr_ps = 0;
    const float* dry_wet = nullptr; // 6
    int64_t dry_wet_ps = 0;
    const float* volume = nullptr; // 10
    int64_t volume_ps = 0;
    const float* fine_post = nullptr; // 11
    int64_t fine_post_ps = 0;
    const float* pitch_post = nullptr; // 12
    int64_t pitch_post_ps = 0;
    const float* wet_gain = nullptr; // 13
    int64_t wet_gain_ps = 0;
    const float* fm = nullptr; // 15
    int64_t fm_ps = 0;
    int mode = 0;  // 0..6
    int wave = 0;  // 0..38
    int scale = 0; // 0..37
    bool sync = false;
    bool on = true;
    bool penv_x2 = false;
    bool v2a = false;
    float flux = 0.0f;         // 9
    float slide_up = 0.0f;     // 22
    float slide_down = 0.0f;   // 23
    float phase = 0.0f;        // 25
    const int* trig = nullptr; // per frame, summary at 66; null: none
};

class Turnix_FX_RingMod
{
public:
    static constexpr int kSlots = Wave_Voices::kSlots;

    Turnix_FX_RingMod(double sampleRate, fast_Bezier* evaluator);
    ~Turnix_FX_RingMod();

    void set_Samplerate(double sampleRate);

    // One call of at most 64 frames, in place.
    void filter(float* left, float* right, const RingMod_Inputs& in, int n) noexcept;

    // The slot's call: in modes 1 and 5 with input FM or sync, 8-frame pieces; else one call.
    void process(float* left, float* right, const RingMod_Inputs& in, int n) noexcept;

    // A transport start, with the switch as it stands: oscillators, glide, wave and mode crossfades
    // and the captured loop start again as in a new effect, the on/off fade stands where the switch does.
    void restart(bool on) noexcept;

    bool is_active() const noexcept { return fade > 1e-6f; }

    double sample_rate = 44100.0;
    float inverse_sample_rate = 1.0f / 44100.0f;
    float slot_gain[kSlots] = {};
    bool slot_target[kSlots] = {};
    double previous_rate = -10000000.0;
    double rate = -10000000.0;
    float slide_up_value = -1.0f, slide_down_value = -1.0f;
    float slide_up_coef = 0.1f, slide_down_coef = 0.1f;
    int32_t current_wave = -1;
    bool slots_changing = false;
    float previous_lr = -2.0f;
    int32_t current_mode = -1;
    bool mode_switch_pending = true;
    float fade = 0.0f;
    std::unique_ptr<FLUX_for_ring> capture;
    std::unique_ptr<Wave_Voices> oscillators; // sync crossfade of 16 / 44,100 s

private:
    // What the selected slot's players were last pitched for (only oscillator modes pitch them).
    double pitched_rate = -1.0;
    int pitched_wave = -1;
    float pitched_lr = -2.0f;
    float dry[2][64] = {};
    float input_copy[2][64] = {};
};
