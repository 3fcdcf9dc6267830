// The curve view's cached drawing: nine single-channel layers (grid, block frame, the curve's parts,
// points, handles, highlights) the view draws only when marked, the ground under the edits (the
// background with the grid and the frame blended, kept while those two stay) and the composite of
// all of them that each paint copies. Only the layers an edit changes are drawn again.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace tessmar::editor
{

struct CurveLayerCache
{
    static constexpr int count = 9;

    CurveLayerCache() noexcept { dirty.fill(true); }

    void mark(int layer) noexcept
    {
        if (layer >= 0 && layer < count)
            dirty[static_cast<size_t>(layer)] = true;
    }
    void mark_all() noexcept { dirty.fill(true); }
    // The layers a press, a drag step or a release can change: all but the grid and the block
    // frame, and those two as well when the tool or the block mode differs from their last drawing.
    void mark_edit(int tool, bool block_mode) noexcept;
    bool any_dirty() const noexcept;
    // New empty images when w x h differs from the last size; everything is drawn again then.
    void fit(int w, int h);
    // Layer i, cleared for drawing with the tool and block mode given, and counted; the composite
    // (and for the grid and the frame, the ground under the edits) is built again after.
    juce::Image& begin_drawing(size_t i, int tool, bool block_mode);

    std::array<juce::Image, count> layers;
    juce::Image composite; // opaque RGB
    juce::Image under_layers;
    bool under_layers_dirty = true;
    std::array<juce::uint32, 2> under_layers_colours {};
    int32_t grid_drawn_tool = -1;
    bool frame_drawn_block_mode = false;
    std::array<bool, count> dirty {};
    bool composite_dirty = true;
    int width = -1, height = -1;
    // How often each layer was drawn (the editor host and the tests read them).
    std::array<uint32_t, count> redraws {};
};

} // namespace tessmar::editor
