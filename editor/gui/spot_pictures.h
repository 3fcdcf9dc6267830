// Kept pictures of what a component's paint puts on a software-rendered target, for components that
// paint the same thing many times over (the shape browser's tiles on a page turn). A picture belongs
// to one spot: the target's pixel format, the component's whole-pixel place on the target and the
// pixels there before the paint. Painting is a function of those and of the component's own state,
// so at the same spot, with the same state, copying the picture back gives the very pixels painting
// would.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tessmar::gui
{

struct Spot
{
    juce::Image::PixelFormat format = juce::Image::UnknownFormat;
    juce::Rectangle<int> device; // the component's area in the target image's pixels
    // The target's pixels under it before the paint, rows packed; spots may share them.
    std::shared_ptr<const std::vector<uint8_t>> under;

    bool operator==(const Spot& other) const;
};

// The spot of the area from the context's user origin, `width` x `height`, when the target is a
// software-rendered ARGB or RGB image, translated by whole pixels only and clipped to exactly that
// area (one rectangle, inside the image); nothing otherwise. `known` lends its pixels when the
// target's are the same.
std::optional<Spot> spot_of(juce::Graphics& g, int width, int height, const Spot* known = nullptr);

// Whether this build keeps pictures at all (it needs the renderer's target image, which only a build
// with TESSMAR_EDITOR_JUCE_INTERNALS reaches); without, spot_of finds no spot.
bool spot_pictures_kept() noexcept;

class SpotPicture
{
public:
    // Whether the context paints at this picture's spot: the same place, with the same pixels there.
    bool fits(juce::Graphics& g, int width, int height) const;
    // Copies the spot's pixels off the target, which the component has just painted there.
    void take(juce::Graphics& g, Spot spot);
    // Copies the picture onto a target it fits.
    void put(juce::Graphics& g) const;
    // Paints into `scratch` (made or grown as needed, in the spot's format) as the target would be
    // painted: the pixels under the spot, the user origin at the spot's top left and a clip of the
    // spot only.
    void render(Spot spot, juce::Image& scratch, const std::function<void(juce::Graphics&)>& paint);

    const Spot& spot() const { return at; }
    bool empty() const { return pixels.empty(); }

private:
    Spot at;
    std::vector<uint8_t> pixels; // rows of the spot, packed

    void copy_from(const juce::Image& image);
};

} // namespace tessmar::gui
