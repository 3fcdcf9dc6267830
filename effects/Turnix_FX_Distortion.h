// The drawn-curve distortion (type 2): a waveshaper whose transfer curve is the user's drawn curve,
// read from 0 to 1 as the positive half of an odd function; inputs driven past 1 fold back down the
// curve. A new curve or strength crossfades into a fresh copy over 0.36 ms. Optionally the shaper runs
// at 16 times the rate, through four polyphase IIR half-band stages (the response of JUCE's
// maximum-quality polyphase IIR oversampler, at a fraction of its cost: both channels run in one
// vector). After a change, and on request, it hands back a display copy of the effective
// transfer curve with its input and output peaks.
//
// Allocation: curve copies are made only when the curve or the strength changes and when a display
// refresh is asked for; steady processing allocates nothing.
#pragma once

#include "mfx/dsp/iir/Oversampler16x.h"

#include <cstdint>
#include <memory>
#include <vector>

class KALP_SHAPE_Store;
class fast_Bezier;

class Turnix_FX_Distortion
{
public:
    static constexpr int max_block = 302;

    Turnix_FX_Distortion(double sampleRate, fast_Bezier* bezier);
    ~Turnix_FX_Distortion();
    Turnix_FX_Distortion(const Turnix_FX_Distortion&) = delete;
    Turnix_FX_Distortion& operator=(const Turnix_FX_Distortion&) = delete;

    void set_Samplerate(double sampleRate);

    // One sub-block in place (n <= 64). Returns a new display copy of the transfer curve (the caller
    // owns it) or null. `unused` is not read.
    KALP_SHAPE_Store* filter(float* left, float* right, KALP_SHAPE_Store* curve, float strength, bool oversample,
                             double rateScale, const float* wetLevel, int64_t wetFlag, bool shaping, float unused,
                             const float* dryWet, int64_t dryWetFlag, bool on, long n);

    // A transport start, with the switch as it stands: the oversampler forgets what it played, a
    // curve crossfade under way ends on its new curve and the on/off fade stands where the switch does.
    void restart(bool on) noexcept;

    bool is_active() const noexcept { return fade_level > 1e-6f; }

    // The shaper map of one sample: fold, bend b (0.5: none), then the curve, with drive gain g.
    static float shape(float x, KALP_SHAPE_Store* curve, float g, float b, fast_Bezier* bezier) noexcept;
    // Drive, fold and bend of one sample: the curve position t and the sign (0 for a sample that is
    // not a number or infinite after the drive, whose result is 0).
    static void fold(float x, float g, float b, fast_Bezier* bezier, float& t, float& sign) noexcept;

    double sample_rate = 44100.0;
    fast_Bezier* bezier = nullptr;                    // the engine's, not owned
    KALP_SHAPE_Store* slot[2] = { nullptr, nullptr }; // owned
    float crossfade = 0.0f;
    float crossfade_step = 1.0f / 16.0f;
    int32_t current_slot = 0;
    bool crossfading = false;
    float input_peak = 0.0f;
    float output_peak = 0.0f;
    float meter_decay = 1.0f / 256.0f;
    int32_t curve_refresh = 0; // set to 3 from outside: the next three processed sub-blocks send a display copy
    float last_strength = 0.0f;
    float fade_level = 0.0f;
    float silence_counter = 0.0f;

private:
    KALP_SHAPE_Store* display_copy(KALP_SHAPE_Store* curve, float strength, KALP_SHAPE_Store* previous);
    KALP_SHAPE_Store* update_slots(KALP_SHAPE_Store* curve, float strength);
    void shape_run(float* x, int count, float step, float g, float b) noexcept;
    void end_crossfade_if_done() noexcept;

    mfx::dsp::iir::Oversampler16x oversampler;
    std::vector<float> work[2]; // one channel each at 16 times the rate
    // Folded positions and signs of a run of samples, for one curve lookup over the whole run.
    float run_pos[16 * 64] = {};
    float run_sign[16 * 64] = {};
    float dry_l[64] = {};
    float dry_r[64] = {};
    float fade_l[64] = {};
    float fade_r[64] = {};
};
