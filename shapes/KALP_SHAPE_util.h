// Small value helpers shared by the editable-shape sources. Positions and heights limit with
// clamp01_nan0, curvature controls with clamp01_nan_half.
#pragma once

#include <algorithm>
#include <cmath>

#include "clamp01.h"

namespace kalp_shape_util
{
// Into lo..hi, lo winning when the limits cross; a value that is not a number stays as it is.
inline float clamp_to(float v, float lo, float hi)
{
    if (v > hi)
        v = hi;
    if (v < lo)
        v = lo;
    return v;
}

inline float handle_weight_for(float dx, float dy)
{
    return std::fabs(dy) < 0.005f ? 0.0f : std::fabs(dx) * 0.5f / 0.005f;
}
// Rounds v to a grid of g divisions, keeping the result within lo..hi: a grid line below lo gives the
// first line at or above lo, one above hi the last line at or below hi.
inline float snap_to_grid(float v, int grid, float lo, float hi)
{
    const float g = static_cast<float>(grid);
    float s = std::floor(v * g + 0.5f) / g;
    if (s < lo)
        s = std::floor(g * lo + 0.999999f) / g;
    if (s > hi)
        s = std::floor(g * hi) / g;
    return clamp_to(s, lo, hi);
}

} // namespace kalp_shape_util
