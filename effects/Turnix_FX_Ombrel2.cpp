/*
 * Combines the input with a pitched source chosen by the mode: modes 1 and 2 multiply it by an
 * oscillator, 3 and 4 replace it with a loop captured from it, 5 and 6 replace it with the
 * oscillator. Modes 2, 4 and 6 sound 12 notes lower. One pitch calculation serves both sources,
 * with opposite detuning for left and right. Volume, the mode fade, dry/wet and the on/off fade
 * then follow in that order. The previous_ fields hold the last oscillator settings, so pitch and
 * slots are updated only on a change.
 */
#include "Turnix_FX_Ombrel2.h"

#include "SG_Operators.h"
#include "clamp01.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace
{
constexpr float kFadeStep = 0.005f;

enum
{
    Mod,
    Root,
    OType,
    ONoise,
    OSync,
    OVol,
    Trigs,
    Scale,
    Flux,
    PPitch = 11,
    PLR = 12,
    DryWet = 15,
    On = 16
};

float finite(float x, float fallback = 0.0f) noexcept
{
    return std::isfinite(x) ? x : fallback;
}

// Maps 0..1 to a speed ratio that is 1 in the middle, with mirrored settings giving reciprocal
// ratios: 1.0 gives 1.125 and 0.0 gives 1 / 1.125, about 0.889. The caller passes lr for the right
// and 1 - lr for the left, so one side speeds up as the other slows down.
double detune_ratio(double a) noexcept
{
    if (a > 0.5)
        return (a - 0.5) * 0.25 + 1.0;
    if (a < 0.5)
        return 1.0 / ((0.5 - a) * 0.25 + 1.0);
    return 1.0;
}
} // namespace

// The wave frames are computed once and copied into the second bank. They are filled before the
// voices receive the pointer, and set_Samplerate comes last because it uses both the voices and
// the capture.
Turnix_FX_Ombrel2::Turnix_FX_Ombrel2(double sampleRate, fast_Bezier* evaluator)
    : frame_banks(std::make_unique<Frame_for_Ombrel2[]>(2 * kWaveFrameCount))
{
    fill_wave_frames(frame_banks.get(), evaluator);
    std::memcpy(frame_banks.get() + kWaveFrameCount, frame_banks.get(), sizeof(Frame_for_Ombrel2) * kWaveFrameCount);
    oscillators = std::make_unique<Wave_Voices>(frame_banks.get(), 32.0);
    capture = std::make_unique<FLUX_for_Ombrel2>(sampleRate);
    set_Samplerate(sampleRate);
}

Turnix_FX_Ombrel2::~Turnix_FX_Ombrel2() = default;

void Turnix_FX_Ombrel2::set_Samplerate(double sampleRate)
{
    sample_rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    inverse_sample_rate = 1.0f / static_cast<float>(sample_rate);
    oscillators->set_Samplerate(sample_rate);
    capture->FLUX_Reset(sample_rate);
}

void Turnix_FX_Ombrel2::restart(bool on) noexcept
{
    std::fill(std::begin(slot_gain), std::end(slot_gain), 0.0f);
    std::fill(std::begin(slot_target), std::end(slot_target), false);
    // These values lie outside what a block normally produces, so the next oscillator block sets
    // its slots and pitches afresh. A current_mode of -1 also keeps the mode 0 test in process
    // from matching at once.
    previous_rate = -10000000.0;
    previous_wave = -1;
    previous_lr = -2.0f;
    current_mode = -1;
    mode_switch_pending = true;
    slots_changing = false;
    // The fixed seed makes the noise repeat exactly after each restart.
    noise_state = 12345u;
    oscillators->restart();
    capture->FLUX_Clear();
    fade = on ? 1.0f : 0.0f;
}

// Steps a linear congruential generator and uses 15 of its upper bits, giving values from -1 to
// just under 1.
float Turnix_FX_Ombrel2::noise() noexcept
{
    noise_state = noise_state * 1103515245u + 12345u;
    return static_cast<float>((noise_state >> 16) & 32767u) / 16384.0f - 1.0f;
}

// Noise rises over the first half of the range and the signal falls over the second: 0.25 gives
// noise 0.085 with full signal, 0.5 gives 0.17 with full signal, 1 gives 0.17 alone. Left and
// right draw separate values. A constant amount of 0 returns early and so also skips the clamp to
// -1..1.
void Turnix_FX_Ombrel2::add_noise(float* l, float* r, const float* amount, int64_t ps, int n) noexcept
{
    if (ps == 0 && amount[0] == 0.0f)
        return;
    for (int i = 0; i < n; ++i)
    {
        const float z = finite(amount[i * ps]);
        const float ng = clamp01(2.0f * z) * 0.17f;
        const float sg = clamp01(2.0f - 2.0f * z);
        l[i] = std::clamp(l[i] * sg + ng * noise(), -1.0f, 1.0f);
        r[i] = std::clamp(r[i] * sg + ng * noise(), -1.0f, 1.0f);
    }
}

void Turnix_FX_Ombrel2::process(float* left, float* right, const Ombrel2_Inputs& in, int n) noexcept
{
    n = std::min(n, 64);
    if (n < 1 || (in.per_sample[DryWet] == 0 && in.value[DryWet][0] == 0.0f))
        return;
    // The effect counts as off only when the current and the requested mode are both 0, so a
    // change from another mode to 0 still gets its mode fade.
    const int mode = turnix_pitch::decode_steps(in.value[Mod][0], 6);
    // Mode 0 switches the whole effect off.
    const bool on = in.value[On][0] > 0.5f && !(current_mode == 0 && mode == 0);
    if (fade == 0.0f)
    {
        if (!on)
            return;
        fade = kFadeStep;
    }
    const auto bytes = sizeof(float) * static_cast<size_t>(n);
    std::memcpy(dry[0], left, bytes);
    std::memcpy(dry[1], right, bytes);
    const bool crossfading = fade < 1.0f || !on;
    if (crossfading)
    {
        std::memcpy(input_copy[0], left, bytes);
        std::memcpy(input_copy[1], right, bytes);
    }

    // current_mode is read only after this call, which is where a requested mode takes effect.
    const int modeFade = step_mode_switch(mode, current_mode, mode_switch_pending);
    const int m = current_mode;

    if (m >= 1)
    {
        const int drop = (m == 2 || m == 4 || m == 6) ? 12 : 0;
        const int s = turnix_pitch::decode_steps(in.value[Scale][0], 37);
        // Pitch is taken from the last sample of the block; with a constant parameter the index is
        // 0.
        const float pp = finite(in.value[PPitch][in.per_sample[PPitch] * (n - 1)], 0.5f);
        // The pitch control spans 96 notes and 48 are subtracted below, so before quantising 0.5
        // means the root itself and the ends lie 48 notes either way.
        const double x = turnix_pitch::quantise(pp * 96.0, s, oscillators->scales);
        const int nb = turnix_pitch::decode_steps(in.value[Root][0], 127);
        double frequency = turnix_pitch::note_frequency(x + nb - 48.0 - drop, oscillators->note_frequencies);
        if (frequency_ratio > 0.0 && std::isfinite(frequency_ratio))
            frequency *= frequency_ratio;
        // Converts the frequency to steps per sample at 1024 steps a period: 440 Hz at 44100 Hz
        // gives about 10.2.
        const double rate = std::min(frequency * inverse_sample_rate * 1024.0, 1023.0);
        const float lr = finite(in.value[PLR][in.per_sample[PLR] * (n - 1)], 0.5f);
        const double ratioL = detune_ratio(1.0 - lr);
        const double ratioR = detune_ratio(lr);

        if (m == 3 || m == 4)
        {
            // Noise goes in before the feed, so it becomes part of the captured loop.
            add_noise(left, right, in.value[ONoise], in.per_sample[ONoise], n);
            capture->FLUX_Feed(left, right, n);
            if (frequency >= 1.0)
            {
                const int t = turnix_pitch::decode_steps(in.value[Trigs][0], 13);
                const int mask = KALP_TRIG_RESULT[t];
                const int summary = in.trig != nullptr ? in.trig[66] : 0;
                // A non-zero summary implies that trig is not null, so the frame search may read
                // it. If no single frame carries the mask, the capture starts at frame 0.
                if ((summary & mask) != 0)
                {
                    int offset = 0;
                    while (offset < n && (in.trig[offset] & mask) == 0)
                        ++offset;
                    capture->FLUX_Trig(frequency, offset < n ? offset : 0, 1.0f);
                }
                else
                {
                    // The fourth power gives fine control at the low end: 0.5 yields about 0.0156
                    // and 1 yields 0.25, against 1.0 for a real trigger.
                    const float p8 = clamp01(finite(in.value[Flux][0]));
                    capture->FLUX_Trig(frequency, 0, p8 * p8 * p8 * p8 * 0.25f);
                }
            }
            capture->FLUX_Play(left, right, n, frequency * 0.5, ratioL, ratioR, 50.0f * inverse_sample_rate);
        }
        else
        {
            const int wave = turnix_pitch::decode_steps(in.value[OType][0], 38);
            if (wave != previous_wave)
            {
                for (int k = 0; k < kSlots; ++k)
                    slot_target[k] = k == wave;
                slots_changing = true;
            }
            // The previous_ fields are stored only after this test, so a newly chosen wave gets
            // its pitch even when rate and detune stay the same.
            if (rate != previous_rate || wave != previous_wave || lr != previous_lr)
            {
                oscillators->bank.set_pitch(wave, 0, oscillators->bank.pitch_for_rate(rate * ratioL));
                oscillators->bank.set_pitch(wave, 1, oscillators->bank.pitch_for_rate(rate * ratioR));
            }
            const bool sync = in.value[OSync][0] > 0.5f;
            const float* const inputs[2] = { dry[0], dry[1] };
            slots_changing = !oscillators->mix_slots(slot_target, slot_gain, inputs, sync, 0.0, n);
            previous_rate = rate;
            previous_wave = wave;
            previous_lr = lr;

            auto& mix = oscillators->mix;
            // In modes 1 and 2 this noise is part of the multiplier and not added to the output
            // directly.
            add_noise(mix[0], mix[1], in.value[ONoise], in.per_sample[ONoise], n);
            for (int i = 0; i < n; ++i)
            {
                if (m == 1 || m == 2)
                {
                    left[i] *= mix[0][i];
                    right[i] *= mix[1][i];
                }
                else
                {
                    left[i] = 0.5f * mix[0][i];
                    right[i] = 0.5f * mix[1][i];
                }
            }
        }
    }

    if (in.per_sample[OVol] != 0 || in.value[OVol][0] != 1.0f)
        for (int i = 0; i < n; ++i)
        {
            const float v = finite(in.value[OVol][i * in.per_sample[OVol]]);
            left[i] *= v;
            right[i] *= v;
        }

    // The ramp spans exactly one block: with 64 frames a fade-in runs from 1/64 to 1 and a
    // fade-out from 63/64 to 0. It comes before dry/wet, so the dry part does not dip when the
    // mode changes.
    if (modeFade != 0)
        for (int k = 1; k <= n; ++k)
        {
            const float g = modeFade > 0 ? static_cast<float>(k) / n : 1.0f - static_cast<float>(k) / n;
            left[k - 1] *= g;
            right[k - 1] *= g;
        }

    if (in.per_sample[DryWet] != 0 || in.value[DryWet][0] != 1.0f)
        for (int i = 0; i < n; ++i)
        {
            const float w = clamp01(finite(in.value[DryWet][i * in.per_sample[DryWet]]));
            const float wet = std::min(2.0f * w, 1.0f), dryGain = std::min(2.0f - 2.0f * w, 1.0f);
            left[i] = wet * left[i] + dryGain * dry[0][i];
            right[i] = wet * right[i] + dryGain * dry[1][i];
        }

    // Fades against the input as it arrived, so at level 0 the effect can stop running without a
    // jump.
    if (crossfading)
        for (int i = 0; i < n; ++i)
        {
            left[i] = left[i] * fade + input_copy[0][i] * (1.0f - fade);
            right[i] = right[i] * fade + input_copy[1][i] * (1.0f - fade);
            fade = on ? std::min(fade + kFadeStep, 1.0f) : std::max(fade - kFadeStep, 0.0f);
        }
}
