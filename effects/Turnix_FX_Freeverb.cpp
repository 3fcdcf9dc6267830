/*
 * Sends each channel through the colour filter and then through a reverb model of its own, and
 * blends the untouched input back in afterwards. In a block, open_block comes first because it can
 * end the call early, then changed settings reach the models, then the audio runs, and the on/off
 * fade comes last. The filter, the models and fade_level carry state from block to block, and
 * restart resets all three.
 */
#include "Turnix_FX_Freeverb.h"

#include "revmodel/revmodel.h"
#include "clamp01.h"

#include <algorithm>
#include <cmath>

Turnix_FX_Freeverb::Turnix_FX_Freeverb(double sampleRate)
{
    sample_rate = sampleRate >= 2000.0 && std::isfinite(sampleRate) ? sampleRate : 44100.0;
    model[0] = new revmodel();
    // The destructor does not run for an object whose constructor throws, so the first model has
    // to be freed here if the second allocation fails.
    try
    {
        model[1] = new revmodel();
    }
    catch (...)
    {
        delete model[0];
        throw;
    }
    for (revmodel* m : model)
    {
        m->damp = 0.2f;
        m->update();
    }
    colour_filter.set_colour(last_colour, static_cast<float>(sample_rate));
}

Turnix_FX_Freeverb::~Turnix_FX_Freeverb()
{
    delete model[0];
    delete model[1];
}

void Turnix_FX_Freeverb::set_color(float colour) noexcept
{
    last_colour = colour;
    colour_filter.set_colour(colour, static_cast<float>(sample_rate));
}

void Turnix_FX_Freeverb::set_Samplerate(double sampleRate) noexcept
{
    sample_rate = sampleRate >= 2000.0 && std::isfinite(sampleRate) ? sampleRate : 44100.0;
    set_color(last_colour);
    clear();
}

void Turnix_FX_Freeverb::clear() noexcept
{
    model[0]->mute();
    model[1]->mute();
}

void Turnix_FX_Freeverb::restart(bool on) noexcept
{
    clear();
    colour_filter.clear();
    fade_level = on ? 1.0f : 0.0f;
}

void Turnix_FX_Freeverb::process(float* left, float* right, float size, float colour, const float* dryWet,
                                 int64_t dryWetFlag, bool on, int n) noexcept
{
    bool fading = false;
    if (!turnix::open_block(left, right, n, fade_level, on, dry_l, dry_r, fade_l, fade_r, fading))
        return;

    if (colour != last_colour)
        set_color(colour);
    // A size that is not a number keeps the room as it was.
    const float s = clamp01_finite_or(size, last_size);
    // last_size and last_width start at 5000, outside 0..1, so the first valid size reaches the
    // models. The range test stops that start value from being applied when it comes back as the
    // fallback. A size of 0.5 gives a roomsize of 0.84.
    if (s != last_size && s >= 0.0f && s <= 1.0f)
    {
        last_size = s;
        for (revmodel* m : model)
        {
            m->roomsize = 0.7f + 0.28f * s;
            m->update();
        }
    }
    if (s != last_width && s >= 0.0f && s <= 1.0f)
    {
        last_width = s;
        for (revmodel* m : model)
        {
            m->width = s;
            m->update();
        }
    }
    for (revmodel* m : model)
    {
        // The model's own dry path stays at zero; dry signal is added only by dry_wet below.
        m->wet = 3.0f;
        m->dry = 0.0f;
        m->update();
    }

    float* io[2] = { left, right };
    for (int c = 0; c < 2; ++c)
    {
        float* x = io[c];
        for (int i = 0; i < n; ++i)
            x[i] = colour_filter.process(c, x[i]);
        // The model keeps its memory clean; a broken input sample must not reach it.
        for (int i = 0; i < n; ++i)
            if (!std::isfinite(x[i]))
                x[i] = 0.0f;
        model[c]->processmono(x, static_cast<unsigned>(n));
    }

    turnix::dry_wet(left, right, dry_l, dry_r, dryWet, dryWetFlag, n);
    if (fading)
        turnix::fade_apply(left, right, fade_l, fade_r, fade_level, on, n);
}
