// Stepped elements: layout value 48 holds the number of steps / 100. The structure stores it with
// five decimals, and in float32 k / 100 times 100 can land just below k (0.53 gives 52.99999), so
// the count is rounded down after adding a thousandth.
#pragma once

#include <cmath>

namespace tessmar::panel
{

inline int layout_step_count(float layout_value)
{
    const double n = std::floor(static_cast<double>(layout_value) * 100.0 + 0.001);
    return std::isfinite(n) && n >= 0.0 && n <= 1.0e6 ? static_cast<int>(n) : 0;
}

// The value on the nearest of `steps` evenly spaced positions 0 .. 1 (steps >= 2); 0 and 1 are
// kept exactly.
inline float snap_to_steps(float value, int steps)
{
    const int m = steps - 1;
    int step = 0;
    if (value >= 1.0f)
        step = m;
    else if (value > 0.0f)
        step = static_cast<int>(std::floor((value + 0.5f / static_cast<float>(m)) * static_cast<float>(m)));
    step = step < 0 ? 0 : (step > m ? m : step);
    return static_cast<float>(step) / static_cast<float>(m);
}

} // namespace tessmar::panel
