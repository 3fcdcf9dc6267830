// Conventions the program's older own effects share: the on/off fade (0.005 per sample, so a switch
// takes 200 samples), the dry/wet law and the denormal guard on stored states.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace turnix
{

constexpr float fade_step = 0.005f;

// Adding and removing a tiny offset flushes a denormal to zero without a branch.
inline float flush(float x) noexcept
{
    return (x + 1e-18f) - 1e-18f;
}

inline double flush(double x) noexcept
{
    return (x + 1e-18) - 1e-18;
}

// What goes into a line or a feedback state: denormals flushed, and a sample that is not finite
// (from a broken input) stored as silence, so it cannot ring in the memory for good.
inline float store(float x) noexcept
{
    return std::isfinite(x) ? flush(x) : 0.0f;
}

inline double store(double x) noexcept
{
    return std::isfinite(x) ? flush(x) : 0.0;
}

// Limits to lo..hi; NaN gives lo, so a broken parameter value never reaches a state.
inline float clamp_safe(float x, float lo, float hi) noexcept
{
    if (!(x > lo))
        return lo;
    return x < hi ? x : hi;
}

// Switch start: an effect switched on at fade level 0 starts at 0.005. False when the block passes
// unchanged (switched off and fully faded).
inline bool fade_begin(float& fade, bool on) noexcept
{
    if (fade == 0.0f)
    {
        if (!on)
            return false;
        fade = fade_step;
    }
    return true;
}

// Whether this block crossfades against its input (fading or switched off).
inline bool fade_needed(float fade, bool on) noexcept
{
    return fade < 1.0f || !on;
}

// Each sample becomes fade x processed + (1 - fade) x input, the level moving after each sample.
inline void fade_apply(float* l, float* r, const float* in_l, const float* in_r, float& fade, bool on, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        l[i] = fade * l[i] + (1.0f - fade) * in_l[i];
        r[i] = fade * r[i] + (1.0f - fade) * in_r[i];
        if (on)
            fade = std::min(fade + fade_step, 1.0f);
        else
        {
            fade -= fade_step;
            if (fade <= 0.0f)
                fade = 0.0f;
        }
    }
}

// Opening of a block of an effect with a dry/wet mix and an on/off fade: n limited to 64; false when
// the block passes unchanged (empty, or switched off and fully faded). Otherwise the input is kept
// as the dry copy and, when this block crossfades (`fading`), as the fade copy too.
inline bool open_block(const float* l, const float* r, int& n, float& fade, bool on, float* dry_l, float* dry_r,
                       float* fade_l, float* fade_r, bool& fading) noexcept
{
    if (n < 1)
        return false;
    n = std::min(n, 64);
    if (!fade_begin(fade, on))
        return false;
    std::copy(l, l + n, dry_l);
    std::copy(r, r + n, dry_r);
    fading = fade_needed(fade, on);
    if (fading)
    {
        std::copy(l, l + n, fade_l);
        std::copy(r, r + n, fade_r);
    }
    return true;
}

// Wet min(2w, 1) and dry min(2 - 2w, 1): 0.5 passes both at full level. A block value of exactly 1
// leaves the processed signal alone.
inline void dry_wet(float* l, float* r, const float* dry_l, const float* dry_r, const float* w, int64_t w_ps,
                    int n) noexcept
{
    if (w_ps == 0 && w[0] == 1.0f)
        return;
    for (int i = 0; i < n; ++i)
    {
        const float v = w[w_ps != 0 ? i : 0];
        const float wet = std::min(2.0f * v, 1.0f);
        const float dry = std::min(2.0f - 2.0f * v, 1.0f);
        l[i] = wet * l[i] + dry * dry_l[i];
        r[i] = wet * r[i] + dry * dry_r[i];
    }
}

// 4-point third-order Hermite interpolation between x0 and x1 at fraction f.
inline float hermite(float xm1, float x0, float x1, float x2, float f) noexcept
{
    const float c1 = (x1 - xm1) * 0.5f;
    const float c2 = xm1 - 2.5f * x0 + 2.0f * x1 - 0.5f * x2;
    const float c3 = 1.5f * (x0 - x1) + 0.5f * (x2 - xm1);
    return x0 + f * (c1 + f * (c2 + f * c3));
}

} // namespace turnix
