// The curve view's cached drawing: nine single-channel layers (grid, block frame, the curve's parts,
// points, handles, highlights) the view draws only when marked, the ground under the edits (the
// background with the grid and the frame blended, kept while those two stay) and the composite of
// all of them that each paint copies. Only the layers an edit changes are drawn again.
#pragma once

#include "curve_tool.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace tessmar::editor
{

class CurveLayerCache
{
public:
    // The layers, bottom to top.
    enum Layer : int
    {
        grid = 0,        // bar shading and grid lines
        frame = 1,       // the block editor's frame
        block = 2,       // the block and the range an operation started from
        rubber_band = 3, // the rubber band
        area = 4,        // the area under the curve
        line = 5,        // the curve
        points = 6,
        handles = 7,
        highlights = 8, // rings of selected and hovered points
        count = 9
    };

    CurveLayerCache() noexcept { _dirty.fill(true); }

    void mark(int layer) noexcept
    {
        if (layer >= 0 && layer < count)
            _dirty[static_cast<size_t>(layer)] = true;
    }
    void mark_all() noexcept { _dirty.fill(true); }
    // The layers a press, a drag step or a release can change: all but the grid and the block
    // frame, and those two as well when the tool or the block mode differs from their last drawing.
    void mark_edit(CurveTool tool, bool block_mode) noexcept;
    bool dirty(size_t i) const noexcept { return _dirty[i]; }
    bool any_dirty() const noexcept;
    // New empty images when w x h differs from the last size; everything is drawn again then.
    void fit(int w, int h);
    // Layer i, cleared for drawing with the tool and block mode given, and counted; the composite
    // (and for the grid and the frame, the ground under the edits) is built again after.
    juce::Image& begin_drawing(size_t i, CurveTool tool, bool block_mode);
    const juce::Image& layer(size_t i) const noexcept { return _layers[i]; }
    // The layer being drawn, for painters that write its pixels directly.
    juce::Image& layer_image(size_t i) noexcept { return _layers[i]; }

    // The composite is built again when a layer was drawn since it was last built.
    bool composite_stale() const noexcept { return _composite_stale; }
    // The composite to build (opaque RGB); it counts as fresh from here.
    juce::Image& rebuild_composite() noexcept
    {
        _composite_stale = false;
        return _composite;
    }
    const juce::Image& composite() const noexcept { return _composite; }
    // The ground to copy the composite from: true (and the colours remembered) when it has to be
    // built again, because the grid or the frame was drawn or their colours (ARGB) differ.
    bool ground_stale(std::array<juce::uint32, 2> colours) noexcept;
    juce::Image& ground() noexcept { return _ground; }

    // How often each layer was drawn (the editor host and the tests read them).
    const std::array<uint32_t, count>& redraws() const noexcept { return _redraws; }

private:
    std::array<juce::Image, count> _layers;
    juce::Image _composite; // opaque RGB
    juce::Image _ground;
    bool _ground_stale = true;
    std::array<juce::uint32, 2> _ground_colours {};
    CurveTool _grid_drawn_tool = static_cast<CurveTool>(-1);
    bool _frame_drawn_block_mode = false;
    std::array<bool, count> _dirty {};
    bool _composite_stale = true;
    int _width = -1, _height = -1;
    std::array<uint32_t, count> _redraws {};
};

} // namespace tessmar::editor
