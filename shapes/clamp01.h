// Limits to 0..1. Curves and generator values come from files and hosts, so each limit states
// what a value that is not a number becomes; every call site picks the rule it needs.
#pragma once

#include <algorithm>
#include <cmath>

#if defined(__SSE2__) || defined(__x86_64__) || defined(_M_X64)
#include <emmintrin.h>
#endif

// The plain limit, for values that are numbers by construction: a NaN passes through unchanged.
inline float clamp01(float v) noexcept
{
    return std::clamp(v, 0.0f, 1.0f);
}
inline double clamp01(double v) noexcept
{
    return std::clamp(v, 0.0, 1.0);
}

// A value that is not finite (NaN or an infinity) becomes `otherwise`.
inline float clamp01_finite_or(float v, float otherwise) noexcept
{
    return std::isfinite(v) ? clamp01(v) : otherwise;
}

// NaN becomes 0 (and -0 becomes 0): for values passed on to evaluation and effect parameters.
inline float clamp01_nan0(float v) noexcept
{
    // Written as the two choices the processor's max and min instructions make (the second operand
    // when the test fails), so the limit takes two instructions and no branch.
    const float above = v > 0.0f ? v : 0.0f;
    return above < 1.0f ? above : 1.0f;
}

// The same limit for one value outside a loop: maxss and minss make the same two choices, where
// the compiler otherwise branches on the first. Loops keep clamp01_nan0, which it vectorises.
inline float clamp01_nan0_one(float v) noexcept
{
#if defined(__SSE2__) || defined(__x86_64__) || defined(_M_X64)
    const __m128 above = _mm_max_ss(_mm_set_ss(v), _mm_setzero_ps());
    return _mm_cvtss_f32(_mm_min_ss(above, _mm_set_ss(1.0f)));
#else
    return clamp01_nan0(v);
#endif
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
