// Stepped elements: layout value 48 holds the number of steps / 100. The structure stores it with
// five decimals, and in float32 k / 100 times 100 can land just below k (0.53 gives 52.99999), so
// the count is rounded down after adding a thousandth.
#pragma once

#include "element_kinds.h"

#include <algorithm>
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

namespace tessmar::panel
{

// The cells of a button grid from its layout values: columns, rows and extra cells each select
// 0 to 9 in steps of 1/9 (0 to 90 with the range switch, value 20). The structure's five decimals
// put 1/9 just below a whole cell, hence the thousandth. A count that is not a number gives no
// grid; counts beyond the layout's 90 are cut there.
struct ButtonGrid
{
    int columns = 1, rows = 1, extra = 0;
    bool valid = true;
    int cells() const noexcept { return columns * rows + extra; }
};

inline ButtonGrid button_grid(const float* values)
{
    const float f = values[layout::grid_range] > 0.5f ? 10.0f : 1.0f;
    ButtonGrid grid;
    const auto count = [&grid, f](float v)
    {
        const double n = std::floor(static_cast<double>(v) * f * 9.0 + 0.001);
        if (!(n == n))
            grid.valid = false;
        return n >= 90.0 ? 90 : (n <= -1.0 ? -1 : (n == n ? static_cast<int>(n) : 0));
    };
    grid.columns = count(values[layout::grid_columns]) + 1;
    grid.rows = count(values[layout::grid_rows]) + 1;
    grid.extra = std::max(0, count(values[layout::grid_extra]));
    return grid;
}

} // namespace tessmar::panel
