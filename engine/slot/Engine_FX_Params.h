// How an effect slot reads its parameters: each parameter's processing node holds the sub-block's
// values (65 floats) and a per-sample flag (1: values 0 .. n-1 vary; 0: value 0 holds throughout).
#pragma once

#include <cmath>
#include <cstdint>

namespace fx_param
{

// v x k rounded half up and limited to 0..k; NaN gives 0. Computed in float32 throughout, so
// borderline values (0.0625 with k = 8) land on the same step everywhere the engine asks.
inline int step_index(float v, int k) noexcept
{
    if (v >= 1.0f)
        return k;
    if (!(v > 0.0f))
        return 0;
    const float kf = static_cast<float>(k);
    const float s = std::floor((v + 1.0f / (2.0f * kf)) * kf);
    if (s <= 0.0f)
        return 0;
    if (s >= kf)
        return k;
    return static_cast<int>(s);
}

inline float first(const float* values) noexcept
{
    return values[0];
}

inline float last(const float* values, int32_t per_sample, int n) noexcept
{
    return (per_sample != 0 && n >= 1) ? values[n - 1] : values[0];
}

inline bool on(const float* values) noexcept
{
    return values[0] > 0.5f;
}

} // namespace fx_param
