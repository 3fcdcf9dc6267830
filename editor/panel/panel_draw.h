// Shared pieces of the element families' drawings: knob geometry, the fraction-as-alpha rule and
// the guards that keep damaged element values away from JUCE's path rasteriser.
#pragma once

#include "command_post.h"

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <cstring>

namespace tessmar::panel
{

// Image::clear to transparent black without a graphics context per call: all-zero pixels.
inline void clear_area(juce::Image& image, juce::Rectangle<int> area)
{
    area = area.getIntersection(image.getBounds());
    if (area.isEmpty())
        return;
    const juce::Image::BitmapData data(image, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                       juce::Image::BitmapData::writeOnly);
    const auto row_bytes = static_cast<size_t>(area.getWidth() * data.pixelStride);
    for (int y = 0; y < area.getHeight(); ++y)
        std::memset(data.getLinePointer(y), 0, row_bytes);
}

// A colour with a fraction as its alpha (0 at or below 0, opaque at or above 1).
juce::Colour with_alpha(juce::Colour c, float a) noexcept;

// A value fit to draw with: finite and within +-limit (paths far beyond the panel overflow the
// rasteriser's fixed-point coordinates).
inline bool drawable(float v, float limit = 1.0e6f) noexcept
{
    return std::isfinite(v) && std::abs(v) <= limit;
}

// A knob's centre and radius in pixels, and its square.
struct KnobGeometry
{
    float cx = 0.0f, cy = 0.0f, R = 0.0f;
    juce::Rectangle<float> square() const noexcept { return { cx - R, cy - R, 2.0f * R, 2.0f * R }; }
    // The marking disc: the element's width less 12.7 % on each side, on the element's centre.
    float marking_diameter = 0.0f;
};
KnobGeometry knob_geometry(juce::Rectangle<float> pixels) noexcept;

// The knob's arc: a stepped knob shows a narrow band at the value, a bipolar one grows from the
// top, any other from the minimum.
enum class KnobArc
{
    continuous,
    stepped,
    bipolar
};
KnobArc knob_arc_kind(const FFX_Element& e) noexcept;

// The area layer 4 clears before it draws a knob (integer pixels).
juce::Rectangle<int> knob_clear_area(juce::Rectangle<float> pixels, float panel_height) noexcept;

// Whether the element's label holds `tag`, ignoring case.
bool label_has(const FFX_Element& e, const char* tag);

// A label tag cached in the element's property block (resolved with label_has when the engine left
// it open).
bool element_tag(FFX_Element& e, int position, const char* tag);

// A meter's level readout: "+" for a value above 0, five decimals, " dB".
juce::String readout_text(float value);

// A MIDI mapping's label: "74 (3)", "P.B. (1)" for pitch bend, "AFT. (2)" for channel pressure,
// nothing for other controller numbers.
juce::String midi_map_label(int controller, int channel);

} // namespace tessmar::panel
