// Constant-colour fills that give exactly the pixels of JUCE's software renderer, in fewer passes.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>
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

// The clip's bounds in user coordinates when the target is a software-rendered image translated
// only and clipped to a list of rectangles, where the renderer fills whole-pixel rectangles and
// rows without its edge tables; nothing on any other target.
std::optional<juce::Rectangle<int>> plain_clip_bounds(juce::Graphics& g);

// The same pixels as g.setGradientFill(gradient) and g.fillRectList(rectangles), for rectangles whose
// left and right sides lie on whole pixels and which share no pixel, on a target as above. Returns
// false, having drawn nothing, on other targets or rectangles.
bool fill_rect_list(juce::Graphics& g, const juce::RectangleList<float>& rectangles,
                    const juce::ColourGradient& gradient);

} // namespace tessmar::gui
