#include "spot_pictures.h"

#include <algorithm>
#include <cstring>

namespace tessmar::gui
{
namespace
{

using SavedState = juce::RenderingHelpers::SoftwareRendererSavedState;
using RectangleClip = juce::RenderingHelpers::ClipRegions<SavedState>::RectangleListRegion;

// The software renderer's current state, reached as solid_fills.cpp reaches it.
struct RendererState : juce::LowLevelGraphicsSoftwareRenderer
{
    static SavedState* of(juce::LowLevelGraphicsContext& context)
    {
        auto* renderer = dynamic_cast<juce::LowLevelGraphicsSoftwareRenderer*>(&context);
        if (renderer == nullptr)
            return nullptr;
        return &*(renderer->*(&RendererState::stack));
    }
};

int stride_of(juce::Image::PixelFormat format)
{
    return format == juce::Image::ARGB ? 4 : format == juce::Image::RGB ? 3 : 0;
}

} // namespace

std::optional<Spot> uniform_spot(juce::Graphics& g, int width, int height)
{
    const juce::Rectangle<int> area(width, height);
    auto* state = RendererState::of(g.getInternalContext());
    if (state == nullptr || state->clip == nullptr || !state->transform.isOnlyTranslated || area.isEmpty())
        return std::nullopt;
    const auto* clip = dynamic_cast<RectangleClip*>(state->clip.get());
    const auto device = area + state->transform.offset;
    if (clip == nullptr || clip->clip.getNumRectangles() != 1 || clip->clip.getRectangle(0) != device ||
        !state->image.getBounds().contains(device))
        return std::nullopt;
    const juce::Image::BitmapData data(state->image, device.getX(), device.getY(), device.getWidth(),
                                       device.getHeight(), juce::Image::BitmapData::readOnly);
    const int stride = stride_of(data.pixelFormat);
    if (stride == 0 || data.pixelStride != stride)
        return std::nullopt;
    Spot spot;
    spot.format = data.pixelFormat;
    spot.device = device;
    std::memcpy(spot.backdrop.data(), data.getLinePointer(0), static_cast<size_t>(stride));
    for (int y = 0; y < data.height; ++y)
    {
        const uint8_t* p = data.getLinePointer(y);
        if (stride == 4)
        {
            uint32_t first = 0;
            std::memcpy(&first, spot.backdrop.data(), 4);
            for (int x = 0; x < data.width; ++x, p += 4)
            {
                uint32_t v = 0;
                std::memcpy(&v, p, 4);
                if (v != first)
                    return std::nullopt;
            }
        }
        else
            for (int x = 0; x < data.width; ++x, p += 3)
                if (p[0] != spot.backdrop[0] || p[1] != spot.backdrop[1] || p[2] != spot.backdrop[2])
                    return std::nullopt;
    }
    return spot;
}

void SpotPicture::copy_from(const juce::Image& image, const Spot& spot)
{
    at = spot;
    const auto& d = spot.device;
    const juce::Image::BitmapData data(image, d.getX(), d.getY(), d.getWidth(), d.getHeight());
    const auto row = static_cast<size_t>(d.getWidth() * stride_of(spot.format));
    pixels.resize(row * static_cast<size_t>(d.getHeight()));
    for (int y = 0; y < d.getHeight(); ++y)
        std::memcpy(pixels.data() + row * static_cast<size_t>(y), data.getLinePointer(y), row);
}

void SpotPicture::take(juce::Graphics& g, const Spot& spot)
{
    if (auto* state = RendererState::of(g.getInternalContext()))
        copy_from(state->image, spot);
}

void SpotPicture::put(juce::Graphics& g) const
{
    auto* state = RendererState::of(g.getInternalContext());
    if (state == nullptr || pixels.empty())
        return;
    const auto& d = at.device;
    const juce::Image::BitmapData data(state->image, d.getX(), d.getY(), d.getWidth(), d.getHeight(),
                                       juce::Image::BitmapData::writeOnly);
    const auto row = static_cast<size_t>(d.getWidth() * stride_of(at.format));
    for (int y = 0; y < d.getHeight(); ++y)
        std::memcpy(data.getLinePointer(y), pixels.data() + row * static_cast<size_t>(y), row);
}

void SpotPicture::render(const Spot& spot, juce::Image& scratch, const std::function<void(juce::Graphics&)>& paint)
{
    const int stride = stride_of(spot.format);
    if (stride == 0 || spot.device.isEmpty() || spot.device.getX() < 0 || spot.device.getY() < 0)
        return;
    if (scratch.isNull() || scratch.getFormat() != spot.format || scratch.getWidth() < spot.device.getRight() ||
        scratch.getHeight() < spot.device.getBottom())
        scratch = juce::Image(spot.format, std::max(scratch.getWidth(), spot.device.getRight()),
                              std::max(scratch.getHeight(), spot.device.getBottom()), false, juce::SoftwareImageType());
    {
        const auto& d = spot.device;
        const juce::Image::BitmapData data(scratch, d.getX(), d.getY(), d.getWidth(), d.getHeight(),
                                           juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < d.getHeight(); ++y)
        {
            uint8_t* p = data.getLinePointer(y);
            for (int x = 0; x < d.getWidth(); ++x, p += stride)
                std::memcpy(p, spot.backdrop.data(), static_cast<size_t>(stride));
        }
    }
    {
        juce::LowLevelGraphicsSoftwareRenderer context(scratch, spot.device.getPosition(),
                                                       juce::RectangleList<int>(spot.device));
        juce::Graphics g(context);
        paint(g);
    }
    copy_from(scratch, spot);
}

} // namespace tessmar::gui
