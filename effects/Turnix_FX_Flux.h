// The flux effect (type 11): the input replaced by a loop of itself two periods of a note long. The
// note is a base note plus a pitch offset, optionally quantised to a scale; a new loop is captured
// on the chosen trigger (or blended in continuously), replayed at the note's rate with a stereo
// speed detune, level-corrected to its peak, with optional noise, dry/wet and the on/off fade.
//
// Sub-blocks of at most 64 frames, in place. Nothing allocates per block; the noise comes from the
// object's own generator, so the audio thread takes no library lock.
#pragma once

#include "FLUX_Loop_Capture.h"
#include "Turnix_FX_Pitch.h"

#include <cstdint>
#include <memory>

// One sub-block's parameters: value arrays (sample i at index i x flag) in parameter order.
struct Flux_Inputs
{
    static constexpr int kCount = 11;
    const float* value[kCount] = {};
    int64_t per_sample[kCount] = {};
    const int* trig = nullptr; // one word per frame, the block's summary at index 66; null: none
};

class Turnix_FX_Flux
{
public:
    explicit Turnix_FX_Flux(double sampleRate);

    void set_Samplerate(double sampleRate) noexcept;

    void process(float* left, float* right, int n, const Flux_Inputs& in) noexcept;

    // A transport start, with the switch as it stands: the loop and what it took in are forgotten,
    // the effect starts again as a new one does and the on/off fade stands where the switch does.
    void restart(bool on) noexcept;

    bool is_active() const noexcept { return fade > 1e-6f; }

    double sample_rate = 44100.0;
    float inverse_sample_rate = 1.0f / 44100.0f;
    double frequency = -1.0; // negative: not computed yet
    int32_t start_state = -1;
    bool first_block = true;
    turnix_pitch::Scale_Table scales {};
    double note_frequencies[128] = {};
    std::unique_ptr<FLUX_for_flux> capture;
    float fade = 0.0f;

private:
    float noise() noexcept;

    uint32_t noise_state = 22222u;
    float dry_l[64] = {};
    float dry_r[64] = {};
    float in_l[64] = {};
    float in_r[64] = {};
};
