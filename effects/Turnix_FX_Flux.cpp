/*
 * Feeds the input to a capture object, which then replaces the block with a loop played at the
 * pitch of the chosen note. Triggers set where the loop restarts and, with a scale, when its pitch
 * may change. The result is levelled, mixed with noise, blended with the dry input and finally
 * crossfaded with it when the effect is switched. Feeding must precede playing, because both use
 * the same buffers.
 */
#include "Turnix_FX_Flux.h"

#include "SG_Operators.h"
#include "clamp01.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// A full on/off fade takes about 200 samples.
constexpr float kFadeStep = 0.005f;

// per_sample acts as the stride: at 0, each index reads the first value.
float at(const Flux_Inputs& in, int p, int i) noexcept
{
    return in.value[p][static_cast<int64_t>(i) * in.per_sample[p]];
}

float last(const Flux_Inputs& in, int p, int n) noexcept
{
    return at(in, p, n - 1);
}

// A ratio from 1/1.125 to 1.125 around an unchanged centre.
double detune_ratio(double u) noexcept
{
    // The lower half uses the reciprocal, so equal distances from the centre are equal intervals:
    // 0.75 gives 1.0625 and 0.25 gives 1/1.0625.
    if (u > 0.5)
        return (u - 0.5) * 0.25 + 1.0;
    if (u < 0.5)
        return 1.0 / ((0.5 - u) * 0.25 + 1.0);
    return 1.0;
}

float finite_or(float v, float fallback) noexcept
{
    return std::isfinite(v) ? v : fallback;
}
} // namespace

Turnix_FX_Flux::Turnix_FX_Flux(double sampleRate)
    : capture(std::make_unique<FLUX_for_flux>(sampleRate))
{
    turnix_pitch::fill_scale_table(scales);
    turnix_pitch::fill_note_table(note_frequencies);
    set_Samplerate(sampleRate);
}

void Turnix_FX_Flux::set_Samplerate(double sampleRate) noexcept
{
    sample_rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    inverse_sample_rate = 1.0f / static_cast<float>(sample_rate);
    capture->FLUX_Reset(sample_rate);
}

void Turnix_FX_Flux::restart(bool on) noexcept
{
    capture->FLUX_Clear();
    // A negative frequency makes the next processed block compute a pitch, even with a scale set
    // and no 0x100 trigger.
    frequency = -1.0;
    start_state = -1;
    first_block = true;
    // The fixed seed makes the noise repeat exactly after each restart.
    noise_state = 22222u;
    fade = on ? 1.0f : 0.0f;
}

float Turnix_FX_Flux::noise() noexcept
{
    noise_state = noise_state * 1103515245u + 12345u;
    // Takes 15 of the upper bits: 0 gives -1, 16384 gives 0 and 32767 gives just under 1.
    return static_cast<float>((noise_state >> 16) & 32767u) / 16384.0f - 1.0f;
}

void Turnix_FX_Flux::process(float* left, float* right, int n, const Flux_Inputs& in) noexcept
{
    enum
    {
        Note,
        Pitch,
        Fine,
        Noise,
        LR,
        Trigs,
        Scale,
        Flux,
        Volume,
        DryWet,
        On
    };
    n = std::min(n, 64);
    // With a constant mix of 0 nothing is fed to the capture, and the fade and a pending first
    // block wait.
    if (n < 1 || (in.per_sample[DryWet] == 0 && in.value[DryWet][0] == 0.0f))
        return;
    const bool on = in.value[On][0] > 0.5f;
    // An exact comparison works because the fade is clamped to land on 0. Starting at one step
    // lets the block run.
    if (fade == 0.0f)
    {
        if (!on)
            return;
        fade = kFadeStep;
    }
    std::memcpy(dry_l, left, sizeof(float) * static_cast<size_t>(n));
    std::memcpy(dry_r, right, sizeof(float) * static_cast<size_t>(n));
    const bool crossfading = fade < 1.0f || !on;
    if (crossfading)
    {
        std::memcpy(in_l, left, sizeof(float) * static_cast<size_t>(n));
        std::memcpy(in_r, right, sizeof(float) * static_cast<size_t>(n));
    }
    const bool fadeIn = first_block;
    if (first_block)
    {
        start_state = 3;
        first_block = false;
    }

    const int t = turnix_pitch::decode_steps(in.value[Trigs][0], 13);
    const int s = turnix_pitch::decode_steps(in.value[Scale][0], 37);
    const int nb = turnix_pitch::decode_steps(in.value[Note][in.per_sample[Note] * (n - 1)], 127);
    const int mask = KALP_TRIG_RESULT[t];
    const int summary = in.trig != nullptr ? in.trig[66] : 0;
    // Call it only when summary holds one of the bits: it reads in.trig, which may be null, and a
    // null in.trig leaves summary at 0.
    auto first_frame_with = [&](int bits)
    {
        for (int i = 0; i < n; ++i)
            if ((in.trig[i] & bits) != 0)
                return i;
        return 0;
    };

    // Pitch: on a trigger, a per-sample offset is read where the trigger falls.
    float vp = in.value[Pitch][0];
    if (in.per_sample[Pitch] != 0)
        vp = (summary & mask) != 0 ? at(in, Pitch, first_frame_with(mask)) : last(in, Pitch, n);
    const double x = turnix_pitch::quantise(static_cast<double>(finite_or(vp, 0.5f)) * 96.0, s, scales);
    // A Pitch of 0.5 gives 48 and leaves the note alone. With note 60, a Pitch of 0.75 gives 72 -
    // 48 = 24 above it, note 84, if the scale keeps 72.
    const double note = x + nb - 48.0;

    const double d = finite_or(in.value[Fine][0], 0.5f);
    const double w = finite_or(last(in, LR, n), 0.5f);
    // LR moves the two channels in opposite directions, Fine moves them together. With Fine at 0.5
    // and LR at 0.75, left gets 1/1.0625 and right 1.0625.
    const double ratioL = detune_ratio(clamp01((1.0 - w) + d - 0.5));
    const double ratioR = detune_ratio(clamp01(w + d - 0.5));

    // With a scale, the loop's pitch moves only on the 0x100 trigger.
    if (s == 0 || frequency < 0.0 || (summary & 0x100) != 0)
        frequency = turnix_pitch::note_frequency(note, note_frequencies);

    capture->FLUX_Feed(left, right, n);
    if (frequency >= 1.0)
    {
        if ((summary & mask) != 0)
        {
            capture->FLUX_Trig(frequency, first_frame_with(mask), 1.0f);
        }
        else
        {
            const float p7 = clamp01(finite_or(in.value[Flux][0], 0.0f));
            // The fourth power keeps low settings tiny: 0.5 passes about 0.0156 and 1 passes 0.25,
            // against the 1 passed on a real trigger.
            capture->FLUX_Trig(frequency, 0, p7 * p7 * p7 * p7 * 0.25f);
        }
    }

    capture->level_amount = clamp01(finite_or(in.value[Volume][0], 1.0f));
    capture->FLUX_Play(left, right, n, frequency * 0.5, ratioL, ratioR, 50.0f * inverse_sample_rate);

    // Level correction towards the audible loop's peak.
    const float peak = (capture->current == 1 && capture->crossfade == 1.0f) ? capture->peak[1] : capture->peak[0];
    // A silent loop is skipped, as its inverse peak would be enormous.
    if (peak > 0.0000001f)
    {
        const float level = capture->level_amount;
        // Blends between full normalisation and no change: a peak of 0.25 gives a gain of 4 at
        // level 1, 2.5 at level 0.5 and 1 at level 0.
        const float g = (1.0f / peak) * level + (1.0f - level);
        if (g != 1.0f)
            for (int i = 0; i < n; ++i)
            {
                left[i] *= g;
                right[i] *= g;
            }
    }

    if (in.per_sample[Noise] != 0 || in.value[Noise][0] != 0.0f)
    {
        for (int i = 0; i < n; ++i)
        {
            const float z = finite_or(at(in, Noise, i), 0.0f);
            // Up to 0.5 the noise rises under an unchanged signal; above it the signal falls under
            // full noise. At 0.25 the gains are 0.5 for noise and 1 for signal. The two noise()
            // calls give each channel its own value.
            const float ng = clamp01(2.0f * z);
            const float sg = clamp01(2.0f - 2.0f * z);
            left[i] = std::clamp(left[i] * sg + ng * noise(), -1.0f, 1.0f);
            right[i] = std::clamp(right[i] * sg + ng * noise(), -1.0f, 1.0f);
        }
    }

    if (fadeIn)
    {
        // Ramps the first block after a restart up to full level by its last sample. It comes
        // before the dry/wet mix, so the dry part is not faded.
        float g = 0.0f;
        const float step = 1.0f / static_cast<float>(n);
        for (int i = 0; i < n; ++i)
        {
            g += step;
            left[i] *= g;
            right[i] *= g;
        }
    }

    if (in.per_sample[DryWet] != 0 || in.value[DryWet][0] != 1.0f)
    {
        for (int i = 0; i < n; ++i)
        {
            const float w9 = clamp01(finite_or(at(in, DryWet, i), 0.0f));
            // At 0.5 both parts are at full gain; 0.25 halves the wet part and 0.75 the dry.
            const float wet = std::min(2.0f * w9, 1.0f);
            const float dry = std::min(2.0f - 2.0f * w9, 1.0f);
            left[i] = wet * left[i] + dry * dry_l[i];
            right[i] = wet * right[i] + dry * dry_r[i];
        }
    }

    if (crossfading)
    {
        for (int i = 0; i < n; ++i)
        {
            left[i] = left[i] * fade + in_l[i] * (1.0f - fade);
            right[i] = right[i] * fade + in_r[i] * (1.0f - fade);
            // The clamps make the fade reach exactly 0 or 1, which the tests at the top of the
            // method depend on.
            fade = on ? std::min(fade + kFadeStep, 1.0f) : std::max(fade - kFadeStep, 0.0f);
        }
    }
}
