// Titles (layer 0) and value texts (layer 5) of the panel's elements: which label shows what, the
// one box rule that sizes every title and value text, and the element fonts.
#pragma once

#include "command_post.h"

#include <juce_graphics/juce_graphics.h>

#include <string>

namespace tessmar::panel
{

// A text of the engine (a label or value text): UTF-8, or Latin-1 when it is not valid UTF-8.
juce::String engine_text(const char* text);

// A title as drawn: the label without its leading "+" (or else "*") characters, up to the first
// ":", cut before a ";-" (any case), with every other ";" a line break.
struct Title
{
    juce::String text;
    int characters = 0; // of the title before its line breaks were made
    int breaks = 0;
};
Title title_of(const char* label);

// The font of a selector 0..1: one of 18 families in three styles (the last third bold).
juce::Font element_font(float selector, float height);

// Where a title or value text centred at (cx, cy) in panel fractions goes, for n characters at
// size s, on a W x H panel. Value texts are K (= W / H) times wider.
struct TextBox
{
    juce::Rectangle<int> area;
    float font_height = 0.1f;

    // The part of the box inside bounds. A damaged element's box saturates at the int range, where
    // juce::Rectangle's own intersection would overflow adding its position and size.
    juce::Rectangle<int> inside(juce::Rectangle<int> bounds) const noexcept;
};
TextBox text_box(float cx, float cy, int n, float size, bool value_text, float width, float height, int breaks = 0);

// The title's centre: the offset moves it by whole element sizes, with a dead zone in x only.
juce::Point<float> title_centre(const FFX_Element& e);

// The title colour of the contrast preference: black stays black, dim colours a light grey, bright
// ones a translucent white.
juce::Colour contrast_colour(juce::Colour c);

// An element colour slot as a colour (integer parts of the floats, limited to 0..255).
juce::Colour element_colour(const FFX_Element& e, int slot);

// Draws one text with the box rule in the font of `selector` (at most two lines, centred).
void draw_box_text(juce::Graphics& g, const juce::String& text, const TextBox& box, float selector);

} // namespace tessmar::panel
