#include "curve_layer_cache.h"

#include <algorithm>

namespace tessmar::editor
{

void CurveLayerCache::mark_edit(int tool, bool block_mode) noexcept
{
    for (int i = 2; i < count; ++i)
        mark(i);
    if (tool != grid_drawn_tool)
        mark(0);
    if (block_mode != frame_drawn_block_mode)
        mark(1);
}

bool CurveLayerCache::any_dirty() const noexcept
{
    return std::any_of(dirty.begin(), dirty.end(), [](bool b) { return b; });
}

void CurveLayerCache::fit(int w, int h)
{
    if (w == width && h == height)
        return;
    width = w;
    height = h;
    for (auto& layer : layers)
        layer = juce::Image(juce::Image::SingleChannel, w, h, true);
    // Opaque: painting it is a copy.
    composite = juce::Image(juce::Image::RGB, w, h, true);
    under_layers = juce::Image(juce::Image::RGB, w, h, true);
    mark_all();
    composite_dirty = true;
}

juce::Image& CurveLayerCache::begin_drawing(size_t i, int tool, bool block_mode)
{
    dirty[i] = false;
    composite_dirty = true;
    if (i < 2)
        under_layers_dirty = true;
    if (i == 0)
        grid_drawn_tool = tool;
    if (i == 1)
        frame_drawn_block_mode = block_mode;
    layers[i].clear(layers[i].getBounds());
    ++redraws[i];
    return layers[i];
}

} // namespace tessmar::editor
