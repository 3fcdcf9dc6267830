// Limits to 0..1. Curves and generator values come from files and hosts, so each limit states
// what a value that is not a number becomes; every call site picks the rule it needs.
#pragma once

#include <cmath>

// NaN becomes 0 (and -0 becomes 0): for values passed on to evaluation and effect parameters.
inline float clamp01_nan0(float v) noexcept
{
    if (!(v > 0.0f))
        return 0.0f;
    return v > 1.0f ? 1.0f : v;
}

// NaN becomes the neutral 0.5: curvature controls and blend positions.
inline float clamp01_nan_half(float v) noexcept
{
    if (std::isnan(v))
        return 0.5f;
    if (v < 0.0f)
        return 0.0f;
    return v > 1.0f ? 1.0f : v;
}

// NaN becomes `if_nan`.
inline float clamp01_or(float v, float if_nan) noexcept
{
    return std::isnan(v) ? if_nan : clamp01_nan_half(v);
}
