// The shape element of one curve, built two ways from the same numbers: as a juce::XmlElement, and
// written straight as the text JUCE's single-line writer gives for that element, for state saves
// of long curves where building the element costs far more than the text.
#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

class KALP_SHAPE_SEGMENT_Store;

namespace sgxml
{

// How heights and curvature controls are written: as whole hundred-thousandths below the value, or
// as the value times 100000 unrounded, which the same reader reads back to the very float.
enum class Heights
{
    hundred_thousandths,
    exact
};

// A shape element `tag` for `count` segments (none: null); the caller owns it.
juce::XmlElement* make_shape_element(const juce::String& tag, float st, float sp, bool li,
                                     const KALP_SHAPE_SEGMENT_Store* segments, std::size_t count,
                                     Heights heights = Heights::hundred_thousandths);

// Appends the text of the element make_shape_element would build (nothing for no segments).
void write_shape_element(juce::OutputStream& out, const juce::String& tag, float st, float sp, bool li,
                         const KALP_SHAPE_SEGMENT_Store* segments, std::size_t count,
                         Heights heights = Heights::hundred_thousandths);

// A double as JUCE writes it for XmlElement::setAttribute, into `buffer` (kMaxDoubleText bytes);
// gives the length.
constexpr std::size_t kMaxDoubleText = 64;
std::size_t format_xml_double(char* buffer, double value);
void write_xml_double(juce::OutputStream& out, double value);

} // namespace sgxml
