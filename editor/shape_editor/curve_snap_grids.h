// The snap grids the curve view's drags fall on, as sorted lists of curve x without duplicates: the
// selection grid (the points, the X grid and the grids through the pointer and the block's ends)
// and the block grid (the points, the block's end on each point, the X grid through the block and
// the block's repeats side by side).
#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <optional>

class KALP_SHAPE;

namespace tessmar::editor
{

// The selection grid of a shape with an X grid of n columns; with `grab`, also the grid through
// that x; with a block (not 0 0), the grids through its ends.
void make_select_grid(juce::Array<float>& grid, const KALP_SHAPE& shape, int n, std::optional<float> grab,
                      std::array<float, 2> block);
// The block grid of a block of a shape with an X grid of n columns.
void make_block_grid(juce::Array<float>& grid, const KALP_SHAPE& shape, int n, std::array<float, 2> block);
// The first entry nearest to v; 0.5 for an empty list.
float nearest_in(const juce::Array<float>& list, float v) noexcept;

} // namespace tessmar::editor
