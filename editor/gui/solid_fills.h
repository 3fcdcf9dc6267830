// Constant-colour fills that give exactly the pixels of JUCE's software renderer, in fewer passes.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <span>

namespace tessmar::gui
{

// The same pixels as g.fillAll(c) for each colour in turn. On a software-rendered image target
// translated only and clipped to rectangles, every pixel is read and written once for all of them;
// on any other target it calls fillAll.
void fill_all(juce::Graphics& g, std::span<const juce::Colour> colours);

// The same pixels as g.fillRect(area) in the current colour, with whole rows blended many bytes at
// a time on such a target.
void fill_rect(juce::Graphics& g, juce::Rectangle<float> area);

} // namespace tessmar::gui
