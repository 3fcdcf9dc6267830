// Pieces of the panel's paint stage that depend only on their inputs.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tessmar::panel
{

// The glow sprite: an n x n white image whose alpha falls from the centre (opaque) to about 1/255
// at the middle of an edge. Empty for n < 1.
juce::Image make_glow_sprite(int n);

// The panel picture at w x h: the same pixels as JUCE's medium-quality scaling drawn into a black
// image (its fixed-point bilinear filter and edge rules), the inside computed from a table of
// column positions instead of per pixel. (juce::Image::rescaled leaves the partly covered last
// column over uninitialised memory.) Pictures other than RGB, and sizes below 1, are rescaled.
juce::Image scale_picture(const juce::Image& source, int w, int h);

// Draws a layer onto the composite at the origin within `where`: the pixels of JUCE's
// drawImageAt, from its own blend, without the edge table it builds over the whole layer; a wholly
// transparent layer pixel (all zero, premultiplied) leaves the composite as it is and is skipped.
void composite_layer(juce::Image& composite, const juce::Image& layer, juce::RectangleList<int> where);

// The text of the interactive help line for a help id; empty for ids without one.
juce::String help_text(int id, bool presets_in_packs);

// "Drop to Update to 1." with the version of an update code above 100; empty otherwise.
juce::String update_hint_text(int code);

} // namespace tessmar::panel
