// NaN and infinity checks for audio loops: plain compares, so the loops using them vectorise.
#pragma once

#include <cmath>
#include <limits>

namespace fnd
{

// False for NaN and infinities.
inline bool is_finite(float x) noexcept
{
    return std::fabs(x) <= std::numeric_limits<float>::max();
}

inline float finite_or_zero(float x) noexcept
{
    return is_finite(x) ? x : 0.f;
}

// Copies n samples, NaN and infinities as 0; returns how many were replaced.
inline int copy_finite(float* __restrict dst, const float* __restrict src, int n) noexcept
{
    int replaced = 0;
    for (int i = 0; i < n; ++i)
    {
        const bool finite = is_finite(src[i]);
        dst[i] = finite ? src[i] : 0.f;
        replaced += finite ? 0 : 1;
    }
    return replaced;
}

} // namespace fnd
