// Stepped elements: layout value 48 holds the number of steps / 100. The structure stores it with
// five decimals, and in float32 k / 100 times 100 can land just below k (0.53 gives 52.99999), so
// the count is rounded down after adding a thousandth.
#pragma once

#include "element_kinds.h"

#include <algorithm>
#include <cmath>
#include <vector>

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

// The choice units whose grid shows the selected cell's choice text.
constexpr bool unit_shows_choice_text(int unit) noexcept
{
    switch (unit)
    {
        case 17:
        case 25:
        case 51:
        case 53:
        case 57:
        case 63:
        case 68:
        case 76:
        case 77:
        case 91:
        case 96:
        case 98:
        case 101:
        case 104:
        case 105:
        case 121:
        case 122:
        case 124:
        case 125:
            return true;
        default:
            return false;
    }
}

// One cell of a button grid, in the same fractions of the panel as its element.
struct CellRect
{
    float x = 0.0f, y = 0.0f, w = 0.0f, h = 0.0f;
};

// The cells of a grid over the element's rectangle, in selection order: the extra cells first (a row
// of their own below the grid, centred under it when there are fewer than columns), then the rows
// from the bottom up, each left to right. Each cell is inset by 35 % of its width times `pad_x` and
// of its height times `pad_y` on each side. Empty without a column or a row.
inline std::vector<CellRect> button_cells(float x, float y, float w, float h, int columns, int rows, int extra,
                                          float pad_x, float pad_y)
{
    std::vector<CellRect> cells;
    const int r = extra >= 1 ? rows + 1 : rows;
    if (columns <= 0 || r <= 0)
        return cells;
    const float cw = w / static_cast<float>(columns);
    const float ch = h / static_cast<float>(r);
    const float ix = cw * 0.35f * pad_x;
    const float iy = ch * 0.35f * pad_y;
    cells.reserve(static_cast<size_t>(columns) * static_cast<size_t>(rows > 0 ? rows : 0) +
                  static_cast<size_t>(extra > 0 ? extra : 0));
    const auto add = [&](float left, float top) { cells.push_back({ left, top, cw - 2.0f * ix, ch - 2.0f * iy }); };
    if (extra >= 1)
    {
        const float top = y + ch * static_cast<float>(rows) + iy;
        for (int k = 0; k < extra; ++k)
        {
            if (columns <= extra)
                add(x + ix + (w / static_cast<float>(extra)) * static_cast<float>(k), top);
            else
                add(x + static_cast<float>(columns - extra) * 0.5f * cw + ix + cw * static_cast<float>(k), top);
        }
    }
    for (int row = rows - 1; row >= 0; --row)
        for (int column = 0; column < columns; ++column)
            add(x + ix + cw * static_cast<float>(column), y + iy + ch * static_cast<float>(row));
    return cells;
}

} // namespace tessmar::panel
