#include "solid_fills.h"
#include "software_renderer_state.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>

// An AVX2 build of the widest loops next to the default one, picked by the loader where the CPU has
// it; other targets (arm64, Mach-O without ifuncs) build the plain loop only. So does a
// ThreadSanitizer build: the loader runs the instrumented resolver before the sanitizer has started.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__APPLE__) && !defined(__SANITIZE_THREAD__)
#define TESSMAR_AVX2_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define TESSMAR_AVX2_CLONES
#endif

namespace tessmar::gui
{
namespace
{

using software::RectangleClip;
using software::RendererState;
using software::SavedState;

// The target's pixels when the fills can be done here: a software-rendered ARGB or RGB image,
// translated only, clipped to a list of rectangles inside the image.
struct Target
{
    explicit Target(juce::Graphics& g)
    {
        state = RendererState::of(g.getInternalContext());
        if (state == nullptr || state->clip == nullptr || !state->transform.isOnlyTranslated)
            return;
        clip = dynamic_cast<RectangleClip*>(state->clip.get());
        if (clip == nullptr)
            return;
        data.emplace(state->image, juce::Image::BitmapData::readWrite);
        if (!juce::Rectangle<int>(data->width, data->height).contains(clip->clip.getBounds()))
            return;
        if (data->pixelFormat == juce::Image::ARGB && data->pixelStride == 4)
            stride = 4;
        else if (data->pixelFormat == juce::Image::RGB && data->pixelStride == 3)
            stride = 3;
    }

    SavedState* state = nullptr;
    RectangleClip* clip = nullptr;
    std::optional<juce::Image::BitmapData> data;
    int stride = 0; // 0: leave the fill to JUCE
};

// Per byte of a run, the colour's premultiplied component to add; the pattern repeats with the
// pixel, so a 16-byte window starting at any byte of a pixel reads add[phase .. phase + 15].
template <int stride>
struct ByteFill
{
    static constexpr size_t chunk = 16 * stride;
    std::array<int16_t, chunk + 16> add {};
    uint16_t keep = 256; // 256 minus the colour's alpha
};

// JUCE's PixelARGB/PixelRGB blend of a premultiplied colour, per component:
// min(255, colour + (pixel * (256 - colour alpha)) >> 8). The components are taken in the target
// pixel's own byte order (RGB images order theirs differently on macOS).
// At alpha 255 it gives the colour, as JUCE's replacing of the pixel does.
template <int stride>
ByteFill<stride> byte_fill(juce::PixelARGB p)
{
    std::array<int16_t, 4> components {};
    std::array<uint8_t, 4> bytes {};
    if constexpr (stride == 3)
    {
        juce::PixelRGB q;
        q.set(p);
        std::memcpy(bytes.data(), &q, 3);
    }
    else
        std::memcpy(bytes.data(), &p, 4);
    std::copy(bytes.begin(), bytes.end(), components.begin());
    ByteFill<stride> f;
    f.keep = static_cast<uint16_t>(256 - p.getAlpha());
    for (size_t j = 0; j < f.add.size(); ++j)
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

using Bytes16 = uint8_t __attribute__((vector_size(16)));
using Lanes16 = int16_t __attribute__((vector_size(32)));
using Unsigned16 = uint16_t __attribute__((vector_size(32)));

// Sixteen bytes whose first one sits at `phase` within its pixel. The product fits 16 bits
// (255 * 256), so the lanes stay 16 bits wide.
template <int stride, size_t count>
Bytes16 blended16(Bytes16 bytes, size_t phase, const std::array<ByteFill<stride>, count>& fills)
{
    auto v = __builtin_convertvector(bytes, Lanes16);
    for (const auto& f : fills)
    {
        Lanes16 add;
        std::memcpy(&add, &f.add[phase], sizeof add);
        v = reinterpret_cast<Lanes16>((reinterpret_cast<Unsigned16>(v) * f.keep) >> 8) + add;
        v = v > 255 ? Lanes16 {} + static_cast<int16_t>(255) : v;
    }
    return __builtin_convertvector(v, Bytes16);
}

// One row through every fill in turn. Long rows go 16 pixels at a time in a loop the compiler
// vectorises; the rest in 16-byte windows, the last one overlapping the one before (it is computed
// from the bytes as they were).
template <int stride, size_t count>
inline __attribute__((always_inline)) void blend_row(uint8_t* p, size_t bytes,
                                                     const std::array<ByteFill<stride>, count>& fills)
{
    constexpr size_t chunk = ByteFill<stride>::chunk;
    if (bytes < 16)
    {
        for (size_t j = 0; j < bytes; ++j)
        {
            int16_t v = p[j];
            for (const auto& f : fills)
                v = blended(v, f.add[j], f.keep);
            p[j] = static_cast<uint8_t>(v);
        }
        return;
    }
    Bytes16 last;
    std::memcpy(&last, p + bytes - 16, 16);
    last = blended16<stride, count>(last, (bytes - 16) % stride, fills);
    size_t start = 0;
    for (; start + chunk <= bytes; start += chunk)
        for (size_t j = 0; j < chunk; ++j)
        {
            int16_t v = p[start + j];
            for (const auto& f : fills)
                v = blended(v, f.add[j], f.keep);
            p[start + j] = static_cast<uint8_t>(v);
        }
    for (; start + 16 <= bytes; start += 16)
    {
        Bytes16 b;
        std::memcpy(&b, p + start, 16);
        b = blended16<stride, count>(b, start % stride, fills);
        std::memcpy(p + start, &b, 16);
    }
    std::memcpy(p + bytes - 16, &last, 16);
}

// Rows of a rectangle through every fill in turn. The fills are copied so the compiler sees they
// do not alias the pixels; the AVX2 clone handles twice the bytes per instruction where it runs.
template <int stride, size_t count>
TESSMAR_AVX2_CLONES void blend_rows(uint8_t* first, size_t line_stride, size_t bytes, int rows,
                                    const ByteFill<stride>* given)
{
    std::array<ByteFill<stride>, count> fills;
    std::copy_n(given, count, fills.begin());
    for (int y = 0; y < rows; ++y)
        blend_row<stride, count>(first + static_cast<size_t>(y) * line_stride, bytes, fills);
}

// A narrow row part with its own blend per byte: the edge pixels of a fractional rectangle and the
// run between them, each of its rows in one go.
struct Segment
{
    static constexpr size_t most = 64;
    std::array<int16_t, most> add {};
    std::array<uint16_t, most> keep {};
    size_t bytes = 0;
};

inline Bytes16 segment16(Bytes16 bytes, const Segment& s, size_t at)
{
    auto v = __builtin_convertvector(bytes, Lanes16);
    Lanes16 add;
    Unsigned16 keep;
    std::memcpy(&add, &s.add[at], sizeof add);
    std::memcpy(&keep, &s.keep[at], sizeof keep);
    v = reinterpret_cast<Lanes16>((reinterpret_cast<Unsigned16>(v) * keep) >> 8) + add;
    v = v > 255 ? Lanes16 {} + static_cast<int16_t>(255) : v;
    return __builtin_convertvector(v, Bytes16);
}

// Rows of a run between two edge pixels (either may be absent, -1), each part in its own colour:
// the three parts of a fractional rectangle's inside rows in one sweep.
template <int stride>
TESSMAR_AVX2_CLONES void blend_framed_rows(uint8_t* row, size_t line_stride, int rows, int left, int run_x, int run_w,
                                           int right, const ByteFill<stride>* given)
{
    const std::array<ByteFill<stride>, 1> run { given[0] };
    const std::array<ByteFill<stride>, 1> left_fill { given[1] };
    const std::array<ByteFill<stride>, 1> right_fill { given[2] };
    const auto at = [](int x) { return static_cast<size_t>(x * stride); };
    const size_t run_bytes = at(std::max(0, run_w));
    Segment s;
    s.bytes = (left >= 0 ? stride : 0) + run_bytes + (right >= 0 ? stride : 0);
    if (s.bytes > Segment::most)
    {
        for (int y = 0; y < rows; ++y, row += line_stride)
        {
            if (left >= 0)
                blend_row<stride, 1>(row + at(left), stride, left_fill);
            if (run_w > 0)
                blend_row<stride, 1>(row + at(run_x), run_bytes, run);
            if (right >= 0)
                blend_row<stride, 1>(row + at(right), stride, right_fill);
        }
        return;
    }
    size_t n = 0;
    const auto append = [&](const ByteFill<stride>& f, size_t bytes)
    {
        for (size_t j = 0; j < bytes; ++j, ++n)
        {
            s.add[n] = f.add[j];
            s.keep[n] = f.keep;
        }
    };
    if (left >= 0)
        append(left_fill[0], stride);
    append(run[0], run_bytes);
    if (right >= 0)
        append(right_fill[0], stride);
    row += at(left >= 0 ? left : run_x);
    for (int y = 0; y < rows; ++y, row += line_stride)
    {
        if (s.bytes < 16)
        {
            for (size_t j = 0; j < s.bytes; ++j)
            {
                const auto kept = static_cast<int16_t>((row[j] * s.keep[j]) >> 8);
                row[j] = static_cast<uint8_t>(std::min<int16_t>(255, static_cast<int16_t>(s.add[j] + kept)));
            }
            continue;
        }
        Bytes16 last;
        std::memcpy(&last, row + s.bytes - 16, 16);
        last = segment16(last, s, s.bytes - 16);
        for (size_t start = 0; start + 16 <= s.bytes; start += 16)
        {
            Bytes16 b;
            std::memcpy(&b, row + start, 16);
            b = segment16(b, s, start);
            std::memcpy(row + start, &b, 16);
        }
        std::memcpy(row + s.bytes - 16, &last, 16);
    }
}

template <int stride>
void blend_rectangle(const juce::Image::BitmapData& data, juce::Rectangle<int> area, const ByteFill<stride>* fills,
                     size_t count)
{
    area = area.getIntersection({ 0, 0, data.width, data.height });
    if (area.isEmpty())
        return;
    uint8_t* first = data.getPixelPointer(area.getX(), area.getY());
    const auto line = static_cast<size_t>(data.lineStride);
    const auto bytes = static_cast<size_t>(area.getWidth() * stride);
    if (count == 1)
        blend_rows<stride, 1>(first, line, bytes, area.getHeight(), fills);
    else
        blend_rows<stride, 2>(first, line, bytes, area.getHeight(), fills);
}

template <int stride>
void fill_clip(const Target& t, std::span<const juce::Colour> colours)
{
    // Up to two fills per pass over the pixels (the view stacks two at most).
    constexpr size_t most = 2;
    for (size_t first = 0; first < colours.size(); first += most)
    {
        std::array<ByteFill<stride>, most> fills;
        const size_t n = std::min(most, colours.size() - first);
        for (size_t i = 0; i < n; ++i)
            fills[i] = byte_fill<stride>(colours[first + i].getPixelARGB());
        for (const auto& r : t.clip->clip)
            blend_rectangle<stride>(*t.data, r, fills.data(), n);
    }
}

// JUCE's solid-colour edge-table filler, with the runs blended as above and single pixels through
// JUCE's own pixel blend.
template <int stride>
struct RunFiller
{
    using Pixel = std::conditional_t<stride == 4, juce::PixelARGB, juce::PixelRGB>;

    void pixel(int x, int y, int alpha) const
    {
        reinterpret_cast<Pixel*>(data.getPixelPointer(x, y))->blend(colour, static_cast<juce::uint32>(alpha));
    }
    void rectangle(int x, int y, int w, int h, int alpha) const
    {
        auto p = colour;
        p.multiplyAlpha(alpha);
        const auto f = byte_fill<stride>(p);
        blend_rectangle<stride>(data, { x, y, w, h }, &f, 1);
    }

    const juce::Image::BitmapData& data;
    juce::PixelARGB colour;
};

// The pixels and coverages of JUCE's fill of a fractional rectangle clipped to a rectangle list:
// edges rounded to 1/256 pixel, the partial edge rows, columns and corners blended at their
// coverage, the inside at full strength.
template <int stride>
void fill_fractional(const Target& t, juce::Rectangle<float> area, juce::PixelARGB colour)
{
    const juce::RenderingHelpers::FloatRectangleRasterisingInfo f(area);
    const RunFiller<stride> r { *t.data, colour };
    for (const auto& i : t.clip->clip)
    {
        const int clip_left = i.getX(), clip_right = i.getRight(), clip_top = i.getY(), clip_bottom = i.getBottom();
        if (!(f.totalBottom > clip_top && f.totalTop < clip_bottom && f.totalRight > clip_left &&
              f.totalLeft < clip_right))
            continue;
        const int y1 = std::max(clip_top, f.top);
        const int h = std::min(f.bottom, clip_bottom) - y1;
        if (f.isOnePixelWide())
        {
            if (f.topAlpha != 0 && f.totalTop >= clip_top)
                r.pixel(f.left, f.totalTop, f.topAlpha);
            if (h > 0)
                r.rectangle(f.left, y1, 1, h, 255);
            if (f.bottomAlpha != 0 && f.bottom < clip_bottom)
                r.pixel(f.left, f.bottom, f.bottomAlpha);
            continue;
        }
        const int clipped_left = std::max(f.left, clip_left);
        const int clipped_width = std::min(f.right, clip_right) - clipped_left;
        const bool left_alpha = f.leftAlpha != 0 && f.totalLeft >= clip_left;
        const bool right_alpha = f.rightAlpha != 0 && f.right < clip_right;
        const auto edge_row = [&](int y, int alpha, int left_corner, int right_corner)
        {
            if (left_alpha)
                r.pixel(f.totalLeft, y, left_corner);
            if (clipped_width > 0)
                r.rectangle(clipped_left, y, clipped_width, 1, alpha);
            if (right_alpha)
                r.pixel(f.right, y, right_corner);
        };
        if (f.topAlpha != 0 && f.totalTop >= clip_top)
            edge_row(f.totalTop, f.topAlpha, f.getTopLeftCornerAlpha(), f.getTopRightCornerAlpha());
        if (h == 1)
            edge_row(y1, 255, f.leftAlpha, f.rightAlpha);
        else if (h > 1)
        {
            // JUCE blends the edge columns of a taller run with their coverage folded into the colour.
            const auto edge = [&](int alpha)
            {
                auto p = colour;
                p.multiplyAlpha(alpha);
                return byte_fill<stride>(p);
            };
            const std::array fills { byte_fill<stride>(colour), edge(f.leftAlpha), edge(f.rightAlpha) };
            blend_framed_rows<stride>(t.data->getLinePointer(y1), static_cast<size_t>(t.data->lineStride), h,
                                      left_alpha ? f.totalLeft : -1, clipped_left, clipped_width,
                                      right_alpha ? f.right : -1, fills.data());
        }
        if (f.bottomAlpha != 0 && f.bottom < clip_bottom)
            edge_row(f.bottom, f.bottomAlpha, f.getBottomLeftCornerAlpha(), f.getBottomRightCornerAlpha());
    }
}

} // namespace

void fill_all(juce::Graphics& g, std::span<const juce::Colour> colours)
{
    if (colours.empty())
        return;
    const Target t(g);
    if (t.stride == 4)
        return fill_clip<4>(t, colours);
    if (t.stride == 3)
        return fill_clip<3>(t, colours);
    for (const auto& c : colours)
        g.fillAll(c);
}

void fill_rect(juce::Graphics& g, juce::Rectangle<float> area)
{
    const Target t(g);
    const bool finite = std::isfinite(area.getX()) && std::isfinite(area.getY()) && std::isfinite(area.getWidth()) &&
                        std::isfinite(area.getHeight());
    if (!finite || t.stride == 0 || !t.state->fillType.isColour())
        return g.fillRect(area);
    area += t.state->transform.offset.toFloat();
    const auto colour = t.state->fillType.colour.getPixelARGB();
    if (t.stride == 4)
        return fill_fractional<4>(t, area, colour);
    fill_fractional<3>(t, area, colour);
}

namespace
{

// A list of rectangles with whole-pixel sides as the renderer's edge table covers it: per
// rectangle, edges rounded to 1/256 pixel, the first row at 255 less the part above the top, the
// rows below full, the last row at the part above the bottom. Handed row by row to a filler.
struct RectangleRows
{
    const juce::RectangleList<float>& rectangles; // device coordinates
    const juce::RectangleList<int>& clip;

    template <class Filler>
    void iterate(Filler& filler) const
    {
        for (const auto& r : rectangles)
        {
            const int x1 = juce::roundToInt(256.0f * r.getX()) >> 8;
            const int x2 = juce::roundToInt(256.0f * r.getRight()) >> 8;
            const int y1 = juce::roundToInt(256.0f * r.getY());
            const int y2 = juce::roundToInt(256.0f * r.getBottom());
            if (x2 <= x1 || y2 <= y1)
                continue;
            const int first = y1 >> 8;
            const int last = y2 >> 8;
            for (const auto& area : clip)
            {
                const int left = std::max(x1, area.getX());
                const int width = std::min(x2, area.getRight()) - left;
                if (width <= 0)
                    continue;
                const auto row = [&](int y, int level)
                {
                    if (level > 0 && y >= area.getY() && y < area.getBottom())
                    {
                        filler.setEdgeTableYPos(y);
                        filler.handleEdgeTableLine(left, width, level);
                    }
                };
                row(first, first == last ? y2 - y1 : 255 - (y1 & 255));
                const int top = std::max(first + 1, area.getY());
                const int bottom = std::min(last, area.getBottom());
                if (top < bottom)
                    filler.handleEdgeTableRectangleFull(left, top, width, bottom - top);
                if (last > first)
                    row(last, y2 & 255);
            }
        }
    }
};

// JUCE's filler for a vertical gradient: one colour per row, blended as JUCE blends it (a partial
// level scales the colour as the blend with an extra alpha does); long runs through blend_rectangle.
template <int stride>
struct VerticalGradientFiller
{
    using Pixel = std::conditional_t<stride == 4, juce::PixelARGB, juce::PixelRGB>;

    void setEdgeTableYPos(int y)
    {
        row = y;
        gradient.setY(y);
        colour = gradient.getPixel(0);
    }
    void handleEdgeTableLine(int x, int width, int level) const
    {
        auto c = colour;
        if (level < 0xff)
        {
            const auto l = static_cast<juce::uint32>(level);
            const auto rb = (l * c.getEvenBytes()) >> 8 & 0x00ff00ffu;
            const auto ag = (l * c.getOddBytes()) >> 8 & 0x00ff00ffu;
            c = juce::PixelARGB(static_cast<juce::uint8>(ag >> 16), static_cast<juce::uint8>(rb >> 16),
                                static_cast<juce::uint8>(ag), static_cast<juce::uint8>(rb));
        }
        if (width < 8)
        {
            auto* p = reinterpret_cast<Pixel*>(data.getPixelPointer(x, row));
            for (int i = 0; i < width; ++i, p = juce::addBytesToPointer(p, stride))
                p->blend(c);
            return;
        }
        const auto f = byte_fill<stride>(c);
        blend_rectangle<stride>(data, { x, row, width, 1 }, &f, 1);
    }
    void handleEdgeTableRectangleFull(int x, int y, int width, int height)
    {
        for (int end = y + height; y < end; ++y)
        {
            setEdgeTableYPos(y);
            handleEdgeTableLine(x, width, 0xff);
        }
    }

    const juce::Image::BitmapData& data;
    juce::RenderingHelpers::GradientPixelIterators::Linear gradient;
    int row = 0;
    juce::PixelARGB colour {};
};

} // namespace

std::optional<juce::Rectangle<int>> plain_clip_bounds(juce::Graphics& g)
{
    const Target t(g);
    if (t.clip == nullptr)
        return std::nullopt;
    return t.clip->clip.getBounds() - t.state->transform.offset;
}

bool fill_rect_list(juce::Graphics& g, const juce::RectangleList<float>& rectangles,
                    const juce::ColourGradient& gradient)
{
    const Target t(g);
    // The renderer fills a single rectangle another way.
    if (t.clip == nullptr || rectangles.getNumRectangles() < 2)
        return false;
    // Moved to the device as the renderer moves a list of rectangles.
    auto device = rectangles;
    device.offsetAll(t.state->transform.offset.toFloat());
    for (const auto& r : device)
        if ((juce::roundToInt(256.0f * r.getX()) & 255) != 0 || (juce::roundToInt(256.0f * r.getRight()) & 255) != 0)
            return false;
    // As the renderer prepares a gradient: moved to the device, half a pixel up and left so that it is
    // sampled at pixel centres.
    auto shade = gradient;
    const auto to_device = t.state->transform.getTransformWith({}).translated(-0.5f, -0.5f);
    shade.point1.applyTransform(to_device);
    shade.point2.applyTransform(to_device);
    RectangleRows rows { device, t.clip->clip };
    if (t.stride == 0 || std::abs(shade.point1.x - shade.point2.x) >= 0.001f)
    {
        t.state->fillWithGradient(rows, shade, {}, true);
        return true;
    }
    juce::HeapBlock<juce::PixelARGB> lookup;
    const int entries = shade.createLookupTable({}, lookup);
    if (t.stride == 4)
    {
        VerticalGradientFiller<4> filler { *t.data, { shade, {}, lookup, entries - 1 } };
        rows.iterate(filler);
    }
    else
    {
        VerticalGradientFiller<3> filler { *t.data, { shade, {}, lookup, entries - 1 } };
        rows.iterate(filler);
    }
    return true;
}

} // namespace tessmar::gui
