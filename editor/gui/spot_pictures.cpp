// Without TESSMAR_EDITOR_JUCE_INTERNALS no spot is ever found (the renderer's target image is not
// published), so every tile paints itself; with it, the pictures are taken in window/juce_internals.cpp.
#include "spot_pictures.h"

namespace tessmar::gui
{

bool spot_pictures_kept() noexcept
{
    return TESSMAR_EDITOR_JUCE_INTERNALS != 0;
}

bool Spot::operator==(const Spot& other) const
{
    return format == other.format && device == other.device && under != nullptr && other.under != nullptr &&
           (under == other.under || *under == *other.under);
}

#if !TESSMAR_EDITOR_JUCE_INTERNALS

std::optional<Spot> spot_of(juce::Graphics&, int, int, const Spot*)
{
    return std::nullopt;
}

bool SpotPicture::fits(juce::Graphics&, int, int) const
{
    return false;
}

void SpotPicture::copy_from(const juce::Image&) {}
void SpotPicture::take(juce::Graphics&, Spot) {}
void SpotPicture::put(juce::Graphics&) const {}
void SpotPicture::render(Spot, juce::Image&, const std::function<void(juce::Graphics&)>&) {}

#endif

} // namespace tessmar::gui
