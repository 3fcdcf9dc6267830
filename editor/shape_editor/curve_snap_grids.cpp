#include "curve_snap_grids.h"

#include "KALP_SHAPE.h"

#include <algorithm>
#include <cmath>

namespace tessmar::editor
{
namespace
{
// The offset of the grid through p from the X grid: p reduced modulo the step into [0, step];
// offsets within 0.0001 of a line count as none. Values far outside the range only add loop turns,
// so they are held near it.
float grid_offset(float p, int n) noexcept
{
    if (!std::isfinite(p))
        return 0.0f;
    const float step = 1.0f / static_cast<float>(n);
    float o = std::clamp(p, -1.0f, 2.0f);
    while (o >= 0.0f)
        o -= step;
    o += step;
    return std::abs(o) < 0.0001f ? 0.0f : o;
}

// The grid through p, strictly inside 0..1, when it differs from the X grid.
void add_grid_through(juce::Array<float>& list, float p, int n)
{
    const float o = grid_offset(p, n);
    if (!(o > 0.0f))
        return;
    for (int k = 0; k <= n; ++k)
    {
        const float v = o + static_cast<float>(k) / static_cast<float>(n);
        if (v > 0.0f && v < 1.0f)
            list.add(v);
    }
}

void add_x_grid(juce::Array<float>& list, int n)
{
    for (int k = 0; k <= n; ++k)
        list.add(static_cast<float>(k) / static_cast<float>(n));
}

void sort_unique(juce::Array<float>& list)
{
    auto* first = list.begin();
    std::sort(first, list.end());
    const auto kept = static_cast<int>(std::unique(first, list.end()) - first);
    list.removeRange(kept, list.size() - kept);
}
} // namespace

void make_select_grid(juce::Array<float>& grid, const KALP_SHAPE& shape, int n, std::optional<float> grab,
                      std::array<float, 2> block)
{
    grid.clearQuick();
    const auto& segments = shape.segments;
    for (size_t i = 1; i < segments.size(); ++i)
        if (segments[i] != nullptr)
            grid.add(segments[i]->x1);
    add_x_grid(grid, n);
    if (grab.has_value())
        add_grid_through(grid, *grab, n);
    if (block[0] != 0.0f || block[1] != 0.0f)
    {
        add_grid_through(grid, block[0], n);
        add_grid_through(grid, block[1], n);
    }
    sort_unique(grid);
}

void make_block_grid(juce::Array<float>& grid, const KALP_SHAPE& shape, int n, std::array<float, 2> block)
{
    grid.clearQuick();
    const float start = block[0];
    const float w = block[1] - block[0];
    const auto& segments = shape.segments;
    for (size_t i = 1; i < segments.size(); ++i)
    {
        if (segments[i] == nullptr)
            continue;
        const float x = segments[i]->x1;
        grid.add(x);
        const float end_on_point = std::clamp(x - w, 0.0f, 1.0f);
        if (end_on_point > 0.0f && end_on_point < 1.0f)
            grid.add(end_on_point);
    }
    add_x_grid(grid, n);
    add_grid_through(grid, start, n);
    if (w > 0.0f && std::isfinite(w) && std::isfinite(start))
    {
        // The block's repeats side by side; a block of a few pixels at the deepest zoom gives some
        // thousands, and the count is held so that no width makes the list unbounded.
        constexpr int max_repeats = 100000;
        for (int k = 1; k <= max_repeats; ++k)
        {
            const float v = start - static_cast<float>(k) * w;
            if (!(v > 0.0f))
                break;
            grid.add(v);
        }
        for (int k = 1; k <= max_repeats; ++k)
        {
            const float v = start + static_cast<float>(k) * w;
            if (!(v < 1.0f))
                break;
            grid.add(v);
        }
    }
    sort_unique(grid);
}

float nearest_in(const juce::Array<float>& list, float v) noexcept
{
    if (list.isEmpty())
        return 0.5f;
    float best = list.getUnchecked(0);
    float best_distance = std::abs(best - v);
    for (const float entry : list)
    {
        const float d = std::abs(entry - v);
        if (d < best_distance)
        {
            best = entry;
            best_distance = d;
        }
    }
    return best;
}

} // namespace tessmar::editor
