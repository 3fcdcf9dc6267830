// Taking and putting pictures reads the target image of JUCE's software renderer, which JUCE does not
// publish: only a build with TESSMAR_EDITOR_JUCE_INTERNALS reaches it (here alone). Without it no spot
// is ever found, so every tile paints itself.
#include "spot_pictures.h"

#include <algorithm>
#include <cstring>

#if TESSMAR_EDITOR_JUCE_INTERNALS

namespace tessmar::gui
{
namespace
{

using SavedState = juce::RenderingHelpers::SoftwareRendererSavedState;
using RectangleClip = juce::RenderingHelpers::ClipRegions<SavedState>::RectangleListRegion;

// JUCE keeps the state in a protected stack. A member pointer named through a derived class reaches
// it without copying the renderer; any other context gives null.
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

size_t stride_of(juce::Image::PixelFormat format)
{
    return format == juce::Image::ARGB ? 4 : format == juce::Image::RGB ? 3 : 0;
}

size_t row_bytes(const juce::Rectangle<int>& area, juce::Image::PixelFormat format)
{
    return static_cast<size_t>(area.getWidth()) * stride_of(format);
}

// The target image and the device area when the context paints `width` x `height` from its user
// origin onto a software-rendered ARGB or RGB image, by whole pixels, clipped to exactly that area.
struct Place
{
    SavedState* state = nullptr;
    juce::Rectangle<int> device;
    juce::Image::PixelFormat format = juce::Image::UnknownFormat;

    Place(juce::Graphics& g, int width, int height)
    {
        auto* s = RendererState::of(g.getInternalContext());
        if (s == nullptr || s->clip == nullptr || !s->transform.isOnlyTranslated || width < 1 || height < 1)
            return;
        const auto* clip = dynamic_cast<RectangleClip*>(s->clip.get());
        const auto area = juce::Rectangle<int>(width, height) + s->transform.offset;
        if (clip == nullptr || clip->clip.getNumRectangles() != 1 || clip->clip.getRectangle(0) != area ||
            !s->image.getBounds().contains(area))
            return;
        const auto f = s->image.getFormat();
        if (stride_of(f) == 0)
            return;
        const juce::Image::BitmapData data(s->image, area.getX(), area.getY(), 1, 1);
        if (static_cast<size_t>(data.pixelStride) != stride_of(f))
            return;
        state = s;
        device = area;
        format = f;
    }
    bool valid() const { return state != nullptr; }
};

// Whether the image's pixels in `area` are the packed rows `rows`.
bool same_rows(const juce::Image& image, juce::Rectangle<int> area, juce::Image::PixelFormat format,
               const std::vector<uint8_t>& rows)
{
    const auto row = row_bytes(area, format);
    if (rows.size() != row * static_cast<size_t>(area.getHeight()))
        return false;
    const juce::Image::BitmapData data(image, area.getX(), area.getY(), area.getWidth(), area.getHeight());
    for (int y = 0; y < area.getHeight(); ++y)
        if (std::memcmp(data.getLinePointer(y), rows.data() + row * static_cast<size_t>(y), row) != 0)
            return false;
    return true;
}

std::vector<uint8_t> rows_of(const juce::Image& image, juce::Rectangle<int> area, juce::Image::PixelFormat format)
{
    const auto row = row_bytes(area, format);
    std::vector<uint8_t> rows(row * static_cast<size_t>(area.getHeight()));
    const juce::Image::BitmapData data(image, area.getX(), area.getY(), area.getWidth(), area.getHeight());
    for (int y = 0; y < area.getHeight(); ++y)
        std::memcpy(rows.data() + row * static_cast<size_t>(y), data.getLinePointer(y), row);
    return rows;
}

} // namespace

bool spot_pictures_kept() noexcept
{
    return TESSMAR_EDITOR_JUCE_INTERNALS != 0;
}

bool Spot::operator==(const Spot& other) const
{
    return format == other.format && device == other.device && under != nullptr && other.under != nullptr &&
           (under == other.under || *under == *other.under);
}

std::optional<Spot> spot_of(juce::Graphics& g, int width, int height, const Spot* known)
{
    const Place place(g, width, height);
    if (!place.valid())
        return std::nullopt;
    Spot spot;
    spot.format = place.format;
    spot.device = place.device;
    if (known != nullptr && known->format == spot.format && known->device == spot.device && known->under != nullptr &&
        same_rows(place.state->image, spot.device, spot.format, *known->under))
        spot.under = known->under;
    else
        spot.under =
            std::make_shared<const std::vector<uint8_t>>(rows_of(place.state->image, spot.device, spot.format));
    return spot;
}

bool SpotPicture::fits(juce::Graphics& g, int width, int height) const
{
    if (pixels.empty() || at.under == nullptr)
        return false;
    const Place place(g, width, height);
    return place.valid() && place.format == at.format && place.device == at.device &&
           same_rows(place.state->image, at.device, at.format, *at.under);
}

void SpotPicture::copy_from(const juce::Image& image)
{
    pixels = rows_of(image, at.device, at.format);
}

void SpotPicture::take(juce::Graphics& g, Spot spot)
{
    auto* state = RendererState::of(g.getInternalContext());
    if (state == nullptr || spot.under == nullptr)
        return;
    at = std::move(spot);
    copy_from(state->image);
}

void SpotPicture::put(juce::Graphics& g) const
{
    auto* state = RendererState::of(g.getInternalContext());
    if (state == nullptr || pixels.empty())
        return;
    const auto& d = at.device;
    const juce::Image::BitmapData data(state->image, d.getX(), d.getY(), d.getWidth(), d.getHeight(),
                                       juce::Image::BitmapData::writeOnly);
    const auto row = row_bytes(d, at.format);
    for (int y = 0; y < d.getHeight(); ++y)
        std::memcpy(data.getLinePointer(y), pixels.data() + row * static_cast<size_t>(y), row);
}

void SpotPicture::render(Spot spot, juce::Image& scratch, const std::function<void(juce::Graphics&)>& paint)
{
    const auto& d = spot.device;
    const auto row = row_bytes(d, spot.format);
    if (row == 0 || d.isEmpty() || d.getX() < 0 || d.getY() < 0 || spot.under == nullptr ||
        spot.under->size() != row * static_cast<size_t>(d.getHeight()))
        return;
    if (scratch.isNull() || scratch.getFormat() != spot.format || scratch.getWidth() < d.getRight() ||
        scratch.getHeight() < d.getBottom())
        scratch = juce::Image(spot.format, std::max(scratch.getWidth(), d.getRight()),
                              std::max(scratch.getHeight(), d.getBottom()), false, juce::SoftwareImageType());
    {
        const juce::Image::BitmapData data(scratch, d.getX(), d.getY(), d.getWidth(), d.getHeight(),
                                           juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < d.getHeight(); ++y)
            std::memcpy(data.getLinePointer(y), spot.under->data() + row * static_cast<size_t>(y), row);
    }
    {
        juce::LowLevelGraphicsSoftwareRenderer context(scratch, d.getPosition(), juce::RectangleList<int>(d));
        juce::Graphics g(context);
        paint(g);
    }
    at = std::move(spot);
    copy_from(scratch);
}

} // namespace tessmar::gui

#else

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

} // namespace tessmar::gui

#endif
