// Kept pictures of what a component's paint puts on a software-rendered target, for components that
// paint the same thing many times over (the shape browser's tiles on a page turn). A picture belongs
// to one spot: the target's pixel format, the component's whole-pixel place on the target and the one
// value every pixel there held before the paint. Painting is a function of those and of the
// component's own state, so at the same spot, with the same state, copying the picture back gives
// the very pixels painting would.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace tessmar::gui
{

struct Spot
{
    juce::Image::PixelFormat format = juce::Image::UnknownFormat;
    juce::Rectangle<int> device; // the component's area in the target image's pixels
    std::array<uint8_t, 4> backdrop {};

    bool operator==(const Spot&) const = default;
};

// The spot of the area from the context's user origin, `width` x `height`, when the target is a
// software-rendered ARGB or RGB image, translated by whole pixels only, clipped to exactly that area
// (one rectangle, inside the image), and every pixel of it holds the same value; nothing otherwise.
std::optional<Spot> uniform_spot(juce::Graphics& g, int width, int height);

class SpotPicture
{
public:
    // Copies the spot's pixels off the target, which the component has just painted.
    void take(juce::Graphics& g, const Spot& spot);
    // Copies the picture onto a target whose uniform_spot is this picture's spot.
    void put(juce::Graphics& g) const;
    // Paints into `scratch` (made or grown as needed, in the spot's format) as the target would be
    // painted: the backdrop under the spot, the user origin at the spot's top left and a clip of the
    // spot only.
    void render(const Spot& spot, juce::Image& scratch, const std::function<void(juce::Graphics&)>& paint);

    const Spot& spot() const { return at; }
    bool empty() const { return pixels.empty(); }
    size_t bytes() const { return pixels.size(); }

private:
    Spot at;
    std::vector<uint8_t> pixels; // rows of the spot, packed

    void copy_from(const juce::Image& image, const Spot& spot);
};

} // namespace tessmar::gui
