// Plain fills shared by the widgets that fill many areas in one paint: several colours over a whole
// component, rectangles in the current colour, columns under one gradient.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>
#include <span>

namespace tessmar::gui
{

// g.fillAll(c) for each colour in turn.
void fill_all(juce::Graphics& g, std::span<const juce::Colour> colours);

// g.fillRect(area) in the current colour.
void fill_rect(juce::Graphics& g, juce::Rectangle<float> area);

// The clip's bounds in user coordinates when the context draws one device pixel per unit, so that
// rectangles with whole-unit sides fill whole pixels; nothing on a scaled context.
std::optional<juce::Rectangle<int>> plain_clip_bounds(juce::Graphics& g);

// The rectangles filled with the gradient (the current fill becomes the gradient).
void fill_rect_list(juce::Graphics& g, const juce::RectangleList<float>& rectangles,
                    const juce::ColourGradient& gradient);

} // namespace tessmar::gui
