// The reverb (type 5): one comb/all-pass reverb model per channel behind the colour filter, room
// size and wet level from Size, and the dry/wet law of the own effects with the on/off fade.
#pragma once

#include "Turnix_Colour_Filter.h"

#include <cstdint>

class revmodel;

class Turnix_FX_Freeverb
{
public:
    explicit Turnix_FX_Freeverb(double sampleRate);
    ~Turnix_FX_Freeverb();
    Turnix_FX_Freeverb(const Turnix_FX_Freeverb&) = delete;
    Turnix_FX_Freeverb& operator=(const Turnix_FX_Freeverb&) = delete;

    // Stores the rate, recomputes the colour and mutes both models.
    void set_Samplerate(double sampleRate) noexcept;
    void set_color(float colour) noexcept;
    // Mutes both models (preset loads, resyncs).
    void clear() noexcept;
    // A transport start, with the switch as it stands: clear, the colour filter too, and the on/off
    // fade stands where the switch does.
    void restart(bool on) noexcept;

    // One sub-block in place (n <= 64): size and colour first values, dry/wet a value pair.
    void process(float* left, float* right, float size, float colour, const float* dryWet, int64_t dryWetFlag, bool on,
                 int n) noexcept;

    bool is_active() const noexcept { return fade_level > 1e-6f; }

    double sample_rate = 44100.0;
    revmodel* model[2] = { nullptr, nullptr };
    float last_colour = 0.5f;
    float last_size = 5000.0f;
    float last_width = 5000.0f;
    Turnix_Colour_Filter colour_filter;
    float fade_level = 0.0f;

private:
    float dry_l[64] = {};
    float dry_r[64] = {};
    float fade_l[64] = {};
    float fade_r[64] = {};
};
