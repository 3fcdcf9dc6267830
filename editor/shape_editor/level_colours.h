// The colour in which the shape editor draws a generator's curves and marks, from the generator's
// default colour index: two rows of ten greys tinted with a hue, a plain grey for any other index.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tessmar::editor
{

juce::Colour _get_Level_Color(int index) noexcept;

} // namespace tessmar::editor
