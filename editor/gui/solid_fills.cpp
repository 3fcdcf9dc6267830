/*
 * Thin wrappers over juce::Graphics fills, plus a query that tells callers whether whole-unit
 * rectangles line up with device pixels.
 */
#include "solid_fills.h"

namespace tessmar::gui
{

void fill_all(juce::Graphics& g, std::span<const juce::Colour> colours)
{
    // Order matters for translucent colours: each one blends over those before it.
    for (const auto& colour : colours)
        g.fillAll(colour);
}

void fill_rect(juce::Graphics& g, juce::Rectangle<float> area)
{
    g.fillRect(area);
}

std::optional<juce::Rectangle<int>> plain_clip_bounds(juce::Graphics& g)
{
    // At one device pixel per unit, whole-unit rectangles fill whole pixels.
    if (g.getInternalContext().getPhysicalPixelScaleFactor() != 1.0f)
        return std::nullopt;
    return g.getClipBounds();
}

void fill_rect_list(juce::Graphics& g, const juce::RectangleList<float>& rectangles,
                    const juce::ColourGradient& gradient)
{
    g.setGradientFill(gradient);
    g.fillRectList(rectangles);
}

} // namespace tessmar::gui
