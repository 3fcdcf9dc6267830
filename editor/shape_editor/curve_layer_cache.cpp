/*
 * Tracks which layers need drawing again and what must be rebuilt from them. The mark calls set a
 * layer's dirty flag; begin_drawing clears it, empties the image and passes the change on by
 * setting the composite and, for the two lowest layers, the ground stale. fit has to run before
 * the first drawing, since it creates the images.
 */
#include "curve_layer_cache.h"

#include <algorithm>

namespace tessmar::editor
{

void CurveLayerCache::mark_edit(CurveTool tool, bool block_mode) noexcept
{
    for (int i = block; i < count; ++i)
        mark(i);
    if (tool != _grid_drawn_tool)
        mark(grid);
    if (block_mode != _frame_drawn_block_mode)
        mark(frame);
}

bool CurveLayerCache::any_dirty() const noexcept
{
    return std::any_of(_dirty.begin(), _dirty.end(), [](bool b) { return b; });
}

void CurveLayerCache::fit(int w, int h)
{
    if (w == _width && h == _height)
        return;
    _width = w;
    _height = h;
    for (auto& layer : _layers)
        layer = juce::Image(juce::Image::SingleChannel, w, h, true);
    // Opaque: painting it is a copy.
    _composite = juce::Image(juce::Image::RGB, w, h, true);
    _ground = juce::Image(juce::Image::RGB, w, h, true);
    // The ground's stale flag is not set here: it follows once the marked grid and frame pass
    // through begin_drawing.
    mark_all();
    _composite_stale = true;
}

juce::Image& CurveLayerCache::begin_drawing(size_t i, CurveTool tool, bool block_mode)
{
    _dirty[i] = false;
    _composite_stale = true;
    if (i < 2)
        _ground_stale = true;
    if (i == grid)
        _grid_drawn_tool = tool;
    if (i == frame)
        _frame_drawn_block_mode = block_mode;
    _layers[i].clear(_layers[i].getBounds());
    ++_redraws[i];
    return _layers[i];
}

bool CurveLayerCache::ground_stale(std::array<juce::uint32, 2> colours) noexcept
{
    // The layers hold one channel without colour, so a colour change rebuilds the ground without
    // drawing a layer again. A true answer also resets the flag, so the caller has to rebuild
    // then: the same question asked again returns false.
    if (!_ground_stale && colours == _ground_colours)
        return false;
    _ground_stale = false;
    _ground_colours = colours;
    return true;
}

} // namespace tessmar::editor
