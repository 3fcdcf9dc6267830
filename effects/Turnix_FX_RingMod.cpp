/*
 * Multiplies the input by a wavetable oscillator, replaces it with that oscillator, or replays a
 * captured loop of it, depending on the mode. process picks the block length and filter does the
 * work: it derives one frequency per call from the pitch controls, glides the table rate towards
 * it, renders the wet signal and then applies volume, mode fade, wet gain, dry/wet and the on/off
 * fade in that order. Rate, wave, mode and left/right setting carry over between calls to detect
 * changes, and restart sets them to values that force a fresh start. Pitch controls are read at
 * the last sample of the call, volume and dry/wet at each sample.
 */
#include "Turnix_FX_RingMod.h"
#include "clamp01.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr float kFadeStep = 0.005f;
constexpr double kRateUnset = -10000000.0;

float value_at(const float* v, int64_t ps, int i) noexcept
{
    // A flag of 0 makes every index read the first value, so constant and per-sample parameters
    // share this path.
    const float x = v[static_cast<int64_t>(i) * ps];
    return std::isfinite(x) ? x : 0.0f;
}

double detune_ratio(double a) noexcept
{
    // The two branches are reciprocal: 1 gives 1.125 and 0 gives 1 / 1.125. Calling this with lr
    // and 1 - lr therefore detunes the channels by equal intervals in opposite directions, with a
    // small dead zone around the centre.
    if (a > 0.5003)
        return (a - 0.5) * 0.25 + 1.0;
    if (a < 0.4997)
        return 1.0 / ((0.5 - a) * 0.25 + 1.0);
    return 1.0;
}

double glide_coefficient(float inverseRate, float slide) noexcept
{
    const double s4 = static_cast<double>(slide) * slide * slide * slide;
    // The result is the relative rate change per sample. slide = 0.5 gives s4 = 0.0625, a time
    // constant of half a second; slide = 1 gives 8 seconds.
    return s4 > 0.0 ? inverseRate / (s4 * 8.0) : 1e30; // 0: jump at once
}
} // namespace

Turnix_FX_RingMod::Turnix_FX_RingMod(double sampleRate, fast_Bezier* evaluator)
{
    auto frames = std::make_unique<Frame_for_Ombrel2[]>(kWaveFrameCount);
    fill_wave_frames(frames.get(), evaluator);
    oscillators = std::make_unique<Wave_Voices>(frames.get(), 16.0);
    capture = std::make_unique<FLUX_for_ring>(sampleRate);
    // This must follow the creation of oscillators and capture, because set_Samplerate uses both.
    set_Samplerate(sampleRate);
}

Turnix_FX_RingMod::~Turnix_FX_RingMod() = default;

void Turnix_FX_RingMod::set_Samplerate(double sampleRate)
{
    sample_rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    inverse_sample_rate = 1.0f / static_cast<float>(sample_rate);
    oscillators->set_Samplerate(sample_rate);
    capture->FLUX_Reset(sample_rate);
}

void Turnix_FX_RingMod::restart(bool on) noexcept
{
    // The unset rate makes the next call jump to its target instead of gliding from an old pitch.
    previous_rate = rate = kRateUnset;
    std::fill(std::begin(slot_gain), std::end(slot_gain), 0.0f);
    std::fill(std::begin(slot_target), std::end(slot_target), false);
    current_wave = -1;
    slots_changing = false;
    previous_lr = -2.0f;
    current_mode = -1;
    mode_switch_pending = true;
    // A real rate is at least 0.01 and a real wave at least 0, so these values force the pitches
    // to be set again.
    pitched_rate = -1.0;
    pitched_wave = -1;
    pitched_lr = -2.0f;
    oscillators->restart();
    capture->FLUX_Clear();
    fade = on ? 1.0f : 0.0f;
}

void Turnix_FX_RingMod::process(float* left, float* right, const RingMod_Inputs& in, int n) noexcept
{
    // filter reads the pitch controls and the FM level once per call, so pieces of 8 samples let
    // the oscillator follow them within the block. A 64-sample block becomes eight calls.
    const bool chunked = (in.mode == 1 || in.mode == 5) && (in.sync || in.fm[0] != 0.5f);
    if (!chunked)
    {
        filter(left, right, in, n);
        return;
    }
    for (int done = 0; done < n; done += 8)
    {
        RingMod_Inputs piece = in;
        const float** arrays[] = { &piece.note,      &piece.pitch,      &piece.lr,       &piece.dry_wet, &piece.volume,
                                   &piece.fine_post, &piece.pitch_post, &piece.wet_gain, &piece.fm };
        const int64_t flags[] = { in.note_ps,      in.pitch_ps,      in.lr_ps,       in.dry_wet_ps, in.volume_ps,
                                  in.fine_post_ps, in.pitch_post_ps, in.wet_gain_ps, in.fm_ps };
        // Each piece starts from a fresh copy of the inputs, so the offset counts from the block
        // start; constant values have flag 0 and keep their pointer.
        for (size_t k = 0; k < std::size(arrays); ++k)
            *arrays[k] += done * flags[k];
        if (in.trig != nullptr)
            piece.trig = nullptr; // trigger words belong to the whole block; loop modes are not chunked
        filter(left + done, right + done, piece, std::min(8, n - done));
    }
}

void Turnix_FX_RingMod::filter(float* left, float* right, const RingMod_Inputs& in, int n) noexcept
{
    n = std::min(n, 64);
    // A constant dry/wet of 0 leaves the input as it is, and the fade, glide and oscillators stand
    // still meanwhile.
    if (n < 1 || (in.dry_wet_ps == 0 && in.dry_wet[0] == 0.0f))
        return;
    if (fade == 0.0f)
    {
        if (!in.on)
            return;
        // A fade of exactly 0 means off, so switching on takes the first step here. The full fade
        // takes about 200 samples.
        fade = kFadeStep;
    }
    const auto bytes = sizeof(float) * static_cast<size_t>(n);
    std::memcpy(dry[0], left, bytes);
    std::memcpy(dry[1], right, bytes);
    const bool crossfading = fade < 1.0f || !in.on;
    if (crossfading)
    {
        std::memcpy(input_copy[0], left, bytes);
        std::memcpy(input_copy[1], right, bytes);
    }

    const int mode = std::clamp(in.mode, 0, 6);
    const int modeFade = step_mode_switch(mode, current_mode, mode_switch_pending);
    // The mode is read after step_mode_switch, so the rest of the call works with the mode that is
    // sounding, which can differ from the requested one.
    const int m = current_mode;
    const int wave = std::clamp(in.wave, 0, kSlots - 1);
    const float lr = value_at(in.lr, in.lr_ps, n - 1);
    const double ratioL = detune_ratio(1.0 - lr);
    const double ratioR = detune_ratio(lr);
    double frequency = 0.0;

    if (m >= 1)
    {
        const bool oscillatorMode = m == 1 || m == 2 || m == 5 || m == 6;
        const int drop = (m == 2 || m == 4 || m == 6) ? 12 : 0;
        const double x =
            turnix_pitch::quantise(value_at(in.pitch, in.pitch_ps, n - 1) * 96.0, in.scale, oscillators->scales);
        const int nb = turnix_pitch::decode_steps(value_at(in.note, in.note_ps, n - 1), 127);
        // Pitch 0.5 is 48 semitones and adds nothing. A decoded note of 69 with neutral post
        // controls gives 440 Hz in mode 1 and, an octave lower, 220 Hz in mode 2. The offset is
        // doubled after quantising, so the doubled value need not lie in the scale.
        double note = (in.penv_x2 ? 2.0 : 1.0) * (x - 48.0) + nb - drop +
                      (value_at(in.fine_post, in.fine_post_ps, n - 1) - 0.5) * 4.0 +
                      (value_at(in.pitch_post, in.pitch_post_ps, n - 1) - 0.5) * 24.0;
        if (oscillatorMode && (in.fm_ps != 0 || in.fm[0] != 0.5f))
        {
            const float depth = std::clamp((value_at(in.fm, in.fm_ps, n - 1) - 0.5f) * 128.0f, -64.0f, 64.0f);
            // The buffers still hold the input here. With fm = 0.75 the depth is 32 semitones per
            // unit of level, so a level of 0.5 raises the note by 16.
            const float level = std::fabs(left[0]) + std::fabs(right[0]);
            note += std::isfinite(level) ? std::min(level, 1000.0f) * depth : 0.0f;
        }
        frequency = turnix_pitch::note_frequency(note, oscillators->note_frequencies);
    }

    // Glide towards the target rate (table samples per output frame).
    const double target = std::clamp(frequency * inverse_sample_rate * 1024.0, 0.01, 511.0);
    if (in.slide_up != slide_up_value)
    {
        slide_up_value = in.slide_up;
        slide_up_coef = static_cast<float>(std::min(glide_coefficient(inverse_sample_rate, in.slide_up), 1e30));
    }
    if (in.slide_down != slide_down_value)
    {
        slide_down_value = in.slide_down;
        slide_down_coef = static_cast<float>(std::min(glide_coefficient(inverse_sample_rate, in.slide_down), 1e30));
    }
    if (m >= 1)
    {
        if (rate <= kRateUnset)
            rate = target;
        else if (rate < target)
            rate = std::min(std::clamp(rate + rate * slide_up_coef * n, 0.01, 511.0), target);
        else if (rate > target)
            rate = std::max(std::clamp(rate - rate * slide_down_coef * n, 0.01, 511.0), target);
    }

    const bool waveChanged = wave != current_wave;
    if (waveChanged)
    {
        for (int s = 0; s < kSlots; ++s)
            slot_target[s] = s == wave;
        slots_changing = true;
    }

    // A running wave crossfade has to keep rendering even at volume 0, or it would not finish.
    const bool silent = !waveChanged && !slots_changing && in.volume_ps == 0 && in.volume[0] == 0.0f;
    if (silent)
    {
        std::fill(left, left + n, 0.0f);
        std::fill(right, right + n, 0.0f);
    }
    else
    {
        if (m == 3 || m == 4)
        {
            capture->FLUX_Feed(left, right, n);
            if (frequency >= 1.0)
            {
                const int summary = in.trig != nullptr ? in.trig[66] : 0;
                if ((summary & 0x1) != 0)
                {
                    // The first frame whose trigger bit is set gives the offset; if the summary
                    // bit is set but no frame has it, the offset is 0.
                    int offset = 0;
                    while (offset < n && (in.trig[offset] & 0x1) == 0)
                        ++offset;
                    capture->FLUX_Trig(frequency, offset < n ? offset : 0, 1.0f);
                }
                else
                {
                    const float p9 = clamp01(std::isfinite(in.flux) ? in.flux : 0.0f);
                    // The fourth power gives fine control at low settings: 0.5 becomes 0.0625 x
                    // 0.25 = 0.0156.
                    capture->FLUX_Trig(frequency, 0, p9 * p9 * p9 * p9 * 0.25f);
                }
            }
            capture->FLUX_Play(left, right, n, frequency * 0.5, ratioL, ratioR, 50.0f * inverse_sample_rate);
        }
        else if (m >= 1)
        {
            const float phase = clamp01(std::isfinite(in.phase) ? in.phase : 0.0f);
            // While detuned, the channels drift apart in phase. Returning to the exact centre
            // restarts both at the same position to bring them together again.
            if (lr != previous_lr && lr == 0.5f)
                for (int c = 0; c < 2; ++c)
                    oscillators->bank.restart(wave, c, phase * static_cast<double>(kWaveFrameSize));
            if (rate != pitched_rate || wave != pitched_wave || lr != pitched_lr)
            {
                // Only the selected wave is retuned, so a wave that is fading out keeps its last
                // pitch.
                oscillators->bank.set_pitch(wave, 0, oscillators->bank.pitch_for_rate(rate * ratioL));
                oscillators->bank.set_pitch(wave, 1, oscillators->bank.pitch_for_rate(rate * ratioR));
                pitched_rate = rate;
                pitched_wave = wave;
                pitched_lr = lr;
            }
            const float* const inputs[2] = { dry[0], dry[1] };
            slots_changing = !oscillators->mix_slots(slot_target, slot_gain, inputs, in.sync,
                                                     phase * static_cast<double>(kWaveFrameSize), n);
            const auto& mix = oscillators->mix;
            for (int i = 0; i < n; ++i)
            {
                if (m == 1 || m == 2)
                {
                    // Modes 1 and 2 multiply the input by the oscillator; modes 5 and 6 below
                    // discard the input and output the oscillator at half level.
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

        if (in.volume_ps != 0 || in.volume[0] != 1.0f)
            for (int i = 0; i < n; ++i)
            {
                const float v = value_at(in.volume, in.volume_ps, i);
                left[i] *= v;
                right[i] *= v;
            }
    }

    if (modeFade != 0)
        for (int k = 1; k <= n; ++k)
        {
            // The rising ramp ends at exactly 1 and the falling one at exactly 0, so the mode can
            // change between calls without a step. It comes before the dry/wet mix and leaves the
            // dry part alone.
            const float g = modeFade > 0 ? static_cast<float>(k) / n : 1.0f - static_cast<float>(k) / n;
            left[k - 1] *= g;
            right[k - 1] *= g;
        }

    // A value of 0 gives 0.05, 5/9 gives 0.5 and 1 gives about 3.15.
    const float wetGain = std::pow(10.0f, 1.8f * value_at(in.wet_gain, 0, 0) - 1.0f) * 0.5f;
    for (int i = 0; i < n; ++i)
    {
        left[i] *= wetGain;
        right[i] *= wetGain;
    }

    if (in.dry_wet_ps != 0 || in.dry_wet[0] != 1.0f)
        for (int i = 0; i < n; ++i)
        {
            const float w = clamp01(value_at(in.dry_wet, in.dry_wet_ps, i));
            // Both parts are at full level in the middle: 0.25 gives wet 0.5 and dry 1, while 0.75
            // gives wet 1 and dry 0.5.
            const float wet = std::min(2.0f * w, 1.0f), dryGain = std::min(2.0f - 2.0f * w, 1.0f);
            left[i] = wet * left[i] + dryGain * dry[0][i];
            right[i] = wet * right[i] + dryGain * dry[1][i];
        }

    if (crossfading)
        for (int i = 0; i < n; ++i)
        {
            left[i] = left[i] * fade + input_copy[0][i] * (1.0f - fade);
            right[i] = right[i] * fade + input_copy[1][i] * (1.0f - fade);
            // The fade moves after each sample is written. Once it reaches 0 with the switch off,
            // later calls return early and leave the input as it is.
            fade = in.on ? std::min(fade + kFadeStep, 1.0f) : std::max(fade - kFadeStep, 0.0f);
        }

    previous_rate = rate;
    current_wave = wave;
    previous_lr = lr;
}
