/*
 * Writes each input sample plus feedback into a circular line per channel and reads it back a
 * short, fractional distance behind. Position sets that distance and the left/right offset moves
 * the channels apart. What is read becomes both the wet output and, scaled, the feedback for the
 * next sample. Mix, feedback and write positions persist between blocks.
 */
#include "Turnix_FX_Flanger.h"

#include "Turnix_FX_Common.h"

#include <algorithm>
#include <cmath>

Turnix_FX_Flanger::Turnix_FX_Flanger(double sampleRate)
{
    sample_rate = sampleRate >= 2000.0 && std::isfinite(sampleRate) ? sampleRate : 44100.0;
    line[0] = new float[line_alloc]();
    // The destructor does not run for an object whose constructor throws, so the first line has to
    // be freed here if the second allocation fails.
    try
    {
        line[1] = new float[line_alloc]();
    }
    catch (...)
    {
        delete[] line[0];
        throw;
    }
    derive_delays();
}

Turnix_FX_Flanger::~Turnix_FX_Flanger()
{
    delete[] line[0];
    delete[] line[1];
}

// At 44,100 Hz this gives 22.05 to 110.25 samples, a range of 88.2.
void Turnix_FX_Flanger::derive_delays() noexcept
{
    const float r = static_cast<float>(sample_rate);
    min_delay = min_delay_ms * 0.001f * r;
    max_delay = max_delay_ms * 0.001f * r;
    delay_range = max_delay - min_delay;
}

void Turnix_FX_Flanger::set_Samplerate(double sampleRate) noexcept
{
    const double r = sampleRate >= 2000.0 && std::isfinite(sampleRate) ? sampleRate : 44100.0;
    if (r == sample_rate)
        return;
    sample_rate = r;
    derive_delays();
    std::fill(line[0], line[0] + line_alloc, 0.0f);
    std::fill(line[1], line[1] + line_alloc, 0.0f);
    current_mix = 0.0f;
    write_index[0] = write_index[1] = 0;
    feedback_sample[0] = feedback_sample[1] = 0.0f;
}

void Turnix_FX_Flanger::restart(bool on) noexcept
{
    std::fill(line[0], line[0] + line_alloc, 0.0f);
    std::fill(line[1], line[1] + line_alloc, 0.0f);
    write_index[0] = write_index[1] = 0;
    feedback_sample[0] = feedback_sample[1] = 0.0f;
    fade_level = on ? 1.0f : 0.0f;
    mix_restart = true;
}

void Turnix_FX_Flanger::process(float* left, float* right, const float* position, int64_t positionFlag,
                                const float* feedback, int64_t feedbackFlag, float polarity, const float* lr,
                                int64_t lrFlag, const float* dryWet, int64_t dryWetFlag, bool on, int n) noexcept
{
    if (n < 1)
        return;
    n = std::min(n, 64);
    // Done before the switch is checked, so the first block after a restart uses up the request
    // even when the effect is off.
    if (mix_restart)
        current_mix = turnix::clamp_safe(dryWet[0], 0.0f, 1.0f);
    mix_restart = false;
    if (!turnix::fade_begin(fade_level, on))
        return;
    const bool fading = turnix::fade_needed(fade_level, on);
    if (fading)
    {
        std::copy(left, left + n, dry_l);
        std::copy(right, right + n, dry_r);
    }

    const float s = polarity < 0.0f ? -1.0f : 1.0f;
    // The longest delay stays inside the line, whatever the rate.
    const float max_d = static_cast<float>(line_size - 4);
    float* io[2] = { left, right };
    for (int i = 0; i < n; ++i)
    {
        const float d = turnix::clamp_safe(dryWet[dryWetFlag != 0 ? i : 0], 0.0f, 1.0f);
        // The mix moves 0.0001 per sample, so 0 to 1 takes about 10,000 samples. It rises only if
        // the step does not pass the target, but falls regardless; it therefore settles within one
        // step below the target instead of swinging around it.
        if (current_mix < d)
        {
            if (current_mix + 0.0001f <= d)
                current_mix += 0.0001f;
        }
        else if (current_mix > d)
            current_mix -= 0.0001f;

        const float pos = position[positionFlag != 0 ? i : 0];
        // An lr of 0.5 reads both channels at the same place. With position 0.5 and lr 0.25, left
        // reads at 0.75 and right at 0.25.
        const float off = 0.5f - lr[lrFlag != 0 ? i : 0];
        const float p[2] = { turnix::clamp_safe(pos + off, 0.001f, 1.0f), turnix::clamp_safe(pos - off, 0.001f, 1.0f) };
        const float g = turnix::clamp_safe(feedback[feedbackFlag != 0 ? i : 0], 0.0f, 0.95f);

        for (int c = 0; c < 2; ++c)
        {
            float* ln = line[c];
            const int64_t w = write_index[c];
            const float x = io[c][i];
            // The sign is applied on writing, so with negative polarity the feedback changes sign
            // on each pass round the loop.
            ln[w & (line_size - 1)] = turnix::store((feedback_sample[c] + x) * s);
            // The extra sample keeps the interpolation's newest point, ip + 2, from running past
            // the write position, even at 2000 Hz where min_delay is only 1.
            const float dl = std::min(min_delay + delay_range * p[c] + 1.0f, max_d);
            double rp = static_cast<double>(w) - static_cast<double>(dl);
            // One wrap suffices, as the delay is shorter than the line. With w = 10 and a delay of
            // 67.15, -57.15 becomes 8134.85: index 8134, fraction 0.85.
            if (rp < 0.0)
                rp += line_size;
            const int64_t ip = static_cast<int64_t>(std::floor(rp));
            const float f = static_cast<float>(rp - static_cast<double>(ip));
            const float y = turnix::hermite(ln[(ip - 1) & (line_size - 1)], ln[ip & (line_size - 1)],
                                            ln[(ip + 1) & (line_size - 1)], ln[(ip + 2) & (line_size - 1)], f);
            feedback_sample[c] = turnix::store(g * y);
            io[c][i] = turnix::flush(current_mix * y + (1.0f - current_mix) * x);
            write_index[c] = (w + 1) & (line_size - 1);
        }
    }

    if (fading)
        turnix::fade_apply(left, right, dry_l, dry_r, fade_level, on, n);
}
