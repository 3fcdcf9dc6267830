// The reverbs' colour: a tilt between the low-pass and high-pass outputs of a state-variable filter
// with a soft cubic limit on its band state. 0 is fully low-passed, 0.5 unfiltered, 1 fully
// high-passed; the coefficients are shared by both channels, each channel has its own state.
#pragma once

#include "Turnix_FX_Common.h"

#include <algorithm>
#include <cmath>

struct Turnix_Colour_Filter
{
    float low[2] = { 0.0f, 0.0f };
    float band[2] = { 0.0f, 0.0f };
    float g = 0.0f;
    float cutoff_clamped = 0.0f;
    float cutoff = 0.0f;
    float rate = 44100.0f;
    float cubic = 0.05f;
    float k = 0.0f;
    float low_gain = 0.0f;
    float high_gain = 0.0f;
    float dry_gain = 1.0f;
    float last_colour = 0.5f;

    void set_colour(float c, float sampleRate) noexcept
    {
        last_colour = c;
        rate = sampleRate;
        if (c < 0.5f)
        {
            high_gain = 0.0f;
            dry_gain = 2.0f * c;
            low_gain = 1.0f - 2.0f * c;
        }
        else if (c == 0.5f)
        {
            high_gain = 0.0f;
            dry_gain = 1.0f;
            low_gain = 0.0f;
        }
        else
        {
            low_gain = 0.0f;
            dry_gain = 2.0f - 2.0f * c;
            high_gain = 2.0f * c - 1.0f;
        }
        // A colour that is not a number acts as the neutral one.
        if (!(c == c))
        {
            low_gain = high_gain = 0.0f;
            dry_gain = 1.0f;
        }
        const float a = 0.3f * c + 0.19f;
        cutoff = a * a * 0.22f * rate + 0.2f;
        cutoff_clamped = turnix::clamp_safe(cutoff, 41.0f, 10000.0f);
        const float x = 3.141f * std::min(cutoff_clamped / (2.0f * rate), 0.25f);
        g = 2.0f * x * (1.0f + x * x * (-0.16605f + 0.00761f * x * x));
        k = std::min(2.0f / g - g / 2.0f, 0.66251934f);
    }

    bool is_neutral() const noexcept { return low_gain == 0.0f && high_gain == 0.0f; }

    inline float process(int ch, float x) noexcept
    {
        const float xc = turnix::clamp_safe(x, -1.0f, 1.0f);
        const float u = xc - k * band[ch];
        const float lp = low[ch] + g * band[ch];
        const float hp = u - lp;
        const float b = band[ch];
        band[ch] = turnix::store(b + g * hp - cubic * b * b * b);
        low[ch] = turnix::store(lp);
        return low_gain * lp + high_gain * hp + dry_gain * x;
    }

    void clear() noexcept { low[0] = low[1] = band[0] = band[1] = 0.0f; }
};
