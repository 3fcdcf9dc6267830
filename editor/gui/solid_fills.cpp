#include "solid_fills.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace tessmar::gui
{
namespace
{

using SavedState = juce::RenderingHelpers::SoftwareRendererSavedState;
using RectangleClip = juce::RenderingHelpers::ClipRegions<SavedState>::RectangleListRegion;

// JUCE keeps the software renderer's target image, transform and clip in a protected state stack.
// A member pointer named through a derived class reaches it without copying the renderer.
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

// Sixteen pixels of bytes at a time; per byte, the colour's premultiplied component to add.
template <int stride>
struct ByteFill
{
    static constexpr size_t chunk = 16 * stride;
    std::array<int16_t, chunk> add {};
    uint16_t keep = 256; // 256 minus the colour's alpha
};

// JUCE's PixelARGB/PixelRGB blend of a premultiplied colour, per component:
// min(255, colour + (pixel * (256 - colour alpha)) >> 8). Bytes in memory: b, g, r (, a).
template <int stride>
ByteFill<stride> byte_fill(juce::Colour colour)
{
    const auto p = colour.getPixelARGB();
    const std::array<int16_t, 4> components { p.getBlue(), p.getGreen(), p.getRed(), p.getAlpha() };
    ByteFill<stride> f;
    f.keep = static_cast<uint16_t>(256 - p.getAlpha());
    for (size_t j = 0; j < ByteFill<stride>::chunk; ++j)
        f.add[j] = components[j % stride];
    return f;
}

// (v * keep) >> 8 as the high half of (v << 8) * keep, which vector units have as one 16-bit
// instruction; the sums stay below 512, so signed 16-bit lanes hold them.
inline int16_t blended(int16_t v, int16_t add, uint16_t keep)
{
    const auto high = static_cast<uint32_t>(static_cast<uint16_t>(v << 8));
    const auto kept = static_cast<int16_t>((high * keep) >> 16);
    return std::min<int16_t>(255, static_cast<int16_t>(add + kept));
}

// One row of bytes through every fill in turn. The fills are copied so the compiler sees they do
// not alias the pixels; the AVX2 clone handles twice the bytes per instruction where it runs.
template <int stride, size_t count>
__attribute__((target_clones("avx2", "default"))) void blend_row(uint8_t* p, size_t bytes,
                                                                 const ByteFill<stride>* given)
{
    constexpr size_t chunk = ByteFill<stride>::chunk;
    std::array<ByteFill<stride>, count> fills;
    std::copy_n(given, count, fills.begin());
    size_t start = 0;
    for (; start + chunk <= bytes; start += chunk)
        for (size_t j = 0; j < chunk; ++j)
        {
            int16_t v = p[start + j];
            for (const auto& f : fills)
                v = blended(v, f.add[j], f.keep);
            p[start + j] = static_cast<uint8_t>(v);
        }
    for (size_t j = 0; start + j < bytes; ++j)
    {
        int16_t v = p[start + j];
        for (const auto& f : fills)
            v = blended(v, f.add[j], f.keep);
        p[start + j] = static_cast<uint8_t>(v);
    }
}

template <int stride>
void fill_rectangles(const juce::Image::BitmapData& data, const juce::RectangleList<int>& clip,
                     std::span<const juce::Colour> colours)
{
    // Up to three fills per pass over the pixels (the view stacks two at most).
    constexpr size_t most = 3;
    for (size_t first = 0; first < colours.size(); first += most)
    {
        std::array<ByteFill<stride>, most> fills;
        const size_t n = std::min(most, colours.size() - first);
        for (size_t i = 0; i < n; ++i)
            fills[i] = byte_fill<stride>(colours[first + i]);
        const juce::Rectangle<int> image(0, 0, data.width, data.height);
        for (const auto& r : clip)
        {
            const auto area = r.getIntersection(image);
            const auto bytes = static_cast<size_t>(area.getWidth() * stride);
            for (int y = area.getY(); y < area.getBottom(); ++y)
            {
                uint8_t* row = data.getPixelPointer(area.getX(), y);
                if (n == 1)
                    blend_row<stride, 1>(row, bytes, fills.data());
                else if (n == 2)
                    blend_row<stride, 2>(row, bytes, fills.data());
                else
                    blend_row<stride, 3>(row, bytes, fills.data());
            }
        }
    }
}

} // namespace

void fill_all(juce::Graphics& g, std::span<const juce::Colour> colours)
{
    auto* state = RendererState::of(g.getInternalContext());
    auto* clip = state != nullptr && state->clip != nullptr && state->transform.isOnlyTranslated
                     ? dynamic_cast<RectangleClip*>(state->clip.get())
                     : nullptr;
    if (clip != nullptr)
    {
        const juce::Image::BitmapData data(state->image, juce::Image::BitmapData::readWrite);
        if (data.pixelFormat == juce::Image::ARGB && data.pixelStride == 4)
            return fill_rectangles<4>(data, clip->clip, colours);
        if (data.pixelFormat == juce::Image::RGB && data.pixelStride == 3)
            return fill_rectangles<3>(data, clip->clip, colours);
    }
    for (const auto& c : colours)
        g.fillAll(c);
}

} // namespace tessmar::gui
