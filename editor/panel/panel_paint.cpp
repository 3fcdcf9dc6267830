// The panel's paint stage: the layer images at the panel's size, the element renderer, and what
// covers the whole panel (top line, cover, file-drop hints and the help line).
#include "KALP_FINAL_FX_PANEL.h"
#include "about_box.h"
#include "element_kinds.h"
#include "gui/fonts.h"
#include "panel_paint.h"
#include "panel_titles.h"
#include "preferences.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

using tessmar::panel::ElementType;

// The fast blends copy colour bytes between ARGB and RGB images, whose orders agree except on macOS.
#if defined(__x86_64__) && defined(__GNUC__) && JUCE_LITTLE_ENDIAN && !JUCE_ANDROID && !JUCE_MAC
#define TESSMAR_X86_SIMD 1
#endif

namespace paint_layer = tessmar::panel::paint_layer;

namespace tessmar::panel
{

juce::Image make_glow_sprite(int n)
{
    if (n < 1)
        return {};
    // Every pixel is written below.
    juce::Image sprite(juce::Image::ARGB, n, n, false);
    const juce::Image::BitmapData pixels(sprite, juce::Image::BitmapData::writeOnly);
    // JUCE leaves the pixels unallocated when the memory can't be had: no glow rather than a crash.
    if (pixels.data == nullptr)
        return {};
    const int centre = n / 2;
    const float half = static_cast<float>(centre);
    const float inv = half > 0.0f ? 1.0f / half : 0.0f;
    std::vector<float> dx2(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
    {
        const float dx = (static_cast<float>(i) - half) * inv;
        dx2[static_cast<size_t>(i)] = dx * dx;
    }
    const auto row_bytes = static_cast<size_t>(n) * sizeof(juce::uint32);
    for (int r = 0; r <= centre && r < n; ++r)
    {
        const float dy = (static_cast<float>(r) - half) * inv;
        auto* row = reinterpret_cast<juce::uint32*>(pixels.getLinePointer(r));
        const int columns = std::min(centre + 1, n);
        int c = 0;
#if defined(__SSE2__)
        // Four columns at once: the same IEEE operations as below, so the same bytes.
        const __m128 dy2 = _mm_set1_ps(dy * dy);
        for (; c + 4 <= columns; c += 4)
        {
            const __m128 d = _mm_sqrt_ps(_mm_mul_ps(_mm_add_ps(_mm_loadu_ps(dx2.data() + c), dy2), _mm_set1_ps(0.5f)));
            __m128 a =
                _mm_mul_ps(_mm_sub_ps(_mm_div_ps(_mm_set1_ps(1.7f), d), _mm_set1_ps(1.7f)), _mm_set1_ps(0.0055f));
            a = _mm_min_ps(_mm_max_ps(a, _mm_setzero_ps()), _mm_set1_ps(1.0f));
            const __m128i v = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(a, _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f)));
            const __m128i v2 = _mm_or_si128(v, _mm_slli_epi32(v, 8));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(row + c), _mm_or_si128(v2, _mm_slli_epi32(v2, 16)));
        }
#endif
        for (; c < columns; ++c)
        {
            const float d = std::sqrt((dx2[static_cast<size_t>(c)] + dy * dy) * 0.5f);
            // The centre divides by zero: +inf, limited to opaque.
            const float a = std::clamp((1.7f / d - 1.7f) * 0.0055f, 0.0f, 1.0f);
            const auto v = static_cast<juce::uint32>(a * 255.0f + 0.5f);
            row[c] = v * 0x01010101u; // white, premultiplied
        }
        // Columns and rows as far beyond the centre have the same squares, bit for bit.
        for (c = centre + 1; c < n; ++c)
            row[c] = row[2 * centre - c];
        if (const int mirror = 2 * centre - r; mirror != r && mirror < n)
            std::memcpy(pixels.getLinePointer(mirror), row, row_bytes);
    }
    return sprite;
}

namespace
{

// The source positions, in 1/256 pixel, that JUCE's span interpolator gives the n pixels of a span
// starting at destination coordinate `start`: the two ends mapped through the inverse transform,
// then stepped evenly in integers (a Bresenham line), each less half a source pixel.
void span_positions(float start, int n, float scale, float offset, int* out)
{
    float a = start + 0.5f;
    float b = a + static_cast<float>(n);
    a = a * scale + offset;
    b = b * scale + offset;
    const int n1 = static_cast<int>(a * 256.0f);
    const int n2 = static_cast<int>(b * 256.0f);
    int step = (n2 - n1) / n;
    int remainder = (n2 - n1) % n;
    int modulo = remainder;
    int v = n1 - 128;
    if (modulo <= 0)
    {
        modulo += n;
        remainder += n;
        --step;
    }
    modulo -= n;
    for (int i = 0; i < n; ++i)
    {
        out[i] = v;
        modulo += remainder;
        v += step;
        if (modulo > 0)
        {
            modulo -= n;
            ++v;
        }
    }
}

void blend_row_plain(juce::PixelRGB* d, const juce::PixelARGB* p, int count)
{
    for (int x = 0; x < count; ++x)
        if (p[x].getNativeARGB() != 0)
            d[x].blend(p[x]);
}

#if defined(TESSMAR_X86_SIMD)
// Four pixels at once, as PixelRGB::blend computes each byte: the layer's byte plus the
// composite's byte times (256 - alpha) shifted down by 8, limited to 255. Layer pixels are
// b, g, r, a in memory and composite pixels b, g, r.
__attribute__((target("ssse3"))) void blend_row_ssse3(juce::PixelRGB* d, const juce::PixelARGB* p, int count)
{
    static_assert(sizeof(juce::PixelRGB) == 3 && sizeof(juce::PixelARGB) == 4);
    auto* out = reinterpret_cast<juce::uint8*>(d);
    const auto* in = reinterpret_cast<const juce::uint8*>(p);
    // The layer's colour bytes and its alpha, each lined up with the composite's twelve bytes; the
    // four bytes past them get alpha 0 and colour 0, which leaves them as they are.
    const __m128i colours = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m128i alphas = _mm_setr_epi8(3, 3, 3, 7, 7, 7, 11, 11, 11, 15, 15, 15, -1, -1, -1, -1);
    const __m128i full = _mm_set1_epi16(256);
    const __m128i zero = _mm_setzero_si128();
    int x = 0;
    // Sixteen bytes are read and written back from each group's first composite byte: they stay
    // within this row's pixels while two more follow the group.
    for (; x + 6 <= count; x += 4)
    {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * x));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(s, zero)) == 0xffff)
            continue;
        __m128i* at = reinterpret_cast<__m128i*>(out + 3 * x);
        const __m128i c = _mm_loadu_si128(at);
        const __m128i a = _mm_shuffle_epi8(s, alphas);
        const __m128i lo = _mm_srli_epi16(
            _mm_mullo_epi16(_mm_unpacklo_epi8(c, zero), _mm_sub_epi16(full, _mm_unpacklo_epi8(a, zero))), 8);
        const __m128i hi = _mm_srli_epi16(
            _mm_mullo_epi16(_mm_unpackhi_epi8(c, zero), _mm_sub_epi16(full, _mm_unpackhi_epi8(a, zero))), 8);
        _mm_storeu_si128(at, _mm_adds_epu8(_mm_packus_epi16(lo, hi), _mm_shuffle_epi8(s, colours)));
    }
    blend_row_plain(d + x, p + x, count - x);
}
#endif

// One row of a layer blended onto the composite.
void blend_row(juce::PixelRGB* d, const juce::PixelARGB* p, int count)
{
#if defined(TESSMAR_X86_SIMD)
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (ssse3)
    {
        blend_row_ssse3(d, p, count);
        return;
    }
#endif
    blend_row_plain(d, p, count);
}

#if defined(TESSMAR_X86_SIMD)
// The inside of one scaled row from the row's vertical sums (three per picture pixel): each byte is
// (gx x left + fx x right + 32768) / 65536 with gx = 256 - fx, here as 256 x left + fx x (right -
// left), the same integer.
__attribute__((target("sse4.1"))) void weigh_columns_sse41(const juce::uint16* col, const int* at,
                                                           const juce::uint32* fxs, int from, int to, juce::uint8* d)
{
    const __m128i half = _mm_set1_epi32(32768);
    for (int x = from; x < to; ++x)
    {
        // The left pixel's three sums, then the right pixel's.
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(col + at[x]));
        const __m128i left = _mm_cvtepu16_epi32(v);
        const __m128i right = _mm_cvtepu16_epi32(_mm_srli_si128(v, 6));
        const __m128i sum =
            _mm_add_epi32(_mm_slli_epi32(left, 8),
                          _mm_mullo_epi32(_mm_sub_epi32(right, left), _mm_set1_epi32(static_cast<int>(fxs[x]))));
        const __m128i words = _mm_packus_epi32(_mm_srli_epi32(_mm_add_epi32(sum, half), 16), half);
        const auto bytes = static_cast<juce::uint32>(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
        std::memcpy(d + 3 * x, &bytes, 3);
    }
}
#endif

} // namespace

juce::Image scale_picture(const juce::Image& source, int w, int h)
{
    if (!source.isValid() || source.getFormat() != juce::Image::RGB || w < 1 || h < 1 ||
        (source.getWidth() == w && source.getHeight() == h))
        return source.rescaled(w, h, juce::Graphics::mediumResamplingQuality);
    // JUCE draws the picture through its inverse transform; the same floats give the same steps.
    const auto transform = juce::AffineTransform::scale(static_cast<float>(w) / static_cast<float>(source.getWidth()),
                                                        static_cast<float>(h) / static_cast<float>(source.getHeight()));
    const auto inverse = transform.inverted();
    // Its edge table hands each row over as the first pixel alone, then a span up to the last
    // pixel, which the picture covers only partly.
    std::vector<int> xs(static_cast<size_t>(w));
    span_positions(0.0f, 1, inverse.mat00, inverse.mat02, xs.data());
    if (w > 2)
        span_positions(1.0f, w - 2, inverse.mat00, inverse.mat02, xs.data() + 1);

    juce::Image out(juce::Image::RGB, w, h, false);
    {
        const juce::Image::BitmapData src(source, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData dst(out, juce::Image::BitmapData::writeOnly);
        const int max_x = source.getWidth() - 1;
        const int max_y = source.getHeight() - 1;
        const int ps = src.pixelStride;
        const int ls = src.lineStride;
        // Each destination column's left source pixel (in bytes) and weight, the same on every row.
        // The picture's columns are stepped through in order: those before `first` and from `last`
        // on lie beyond its left or right edge.
        std::vector<int> at(static_cast<size_t>(w));
        std::vector<juce::uint32> fxs(static_cast<size_t>(w));
        int first = 0, last = w - 1;
        for (int x = 0; x < w - 1; ++x)
        {
            const int lx = xs[static_cast<size_t>(x)] >> 8;
            at[static_cast<size_t>(x)] = std::clamp(lx, 0, max_x) * ps;
            fxs[static_cast<size_t>(x)] = static_cast<juce::uint32>(xs[static_cast<size_t>(x)] & 255);
            if (lx < 0)
                first = x + 1;
            else if (lx >= max_x && last == w - 1)
                last = x;
        }
        last = std::max(first, last);
        // One source row pair blended with a row's vertical weights: the bilinear sums are
        // integers, so the vertical half can be taken first for the whole row. The weights add up
        // to 256, so a sum fits 16 bits.
        // Eight more sums than the picture has, read but not used past its last pixel.
        const auto columns = static_cast<size_t>(source.getWidth() * ps);
        std::vector<juce::uint16> column(columns + 8);
#if defined(TESSMAR_X86_SIMD)
        static const bool sse41 = __builtin_cpu_supports("sse4.1");
        const bool packed = sse41 && ps == 3 && dst.pixelStride == 3;
#endif
        for (int y = 0; y < h - 1; ++y)
        {
            int hy = 0;
            span_positions(static_cast<float>(y), 1, inverse.mat11, inverse.mat12, &hy);
            const int ly = hy >> 8;
            const auto fy = static_cast<juce::uint16>(hy & 255);
            juce::uint8* d = dst.getLinePointer(y);
            const int dps = dst.pixelStride;
            if (ly >= 0 && ly < max_y)
            {
                const juce::uint8* r0 = src.getLinePointer(ly);
                const juce::uint8* r1 = r0 + ls;
                const auto gy = static_cast<juce::uint16>(256 - fy);
                juce::uint16* col = column.data();
                for (size_t i = 0; i < columns; ++i)
                    col[i] = static_cast<juce::uint16>(gy * r0[i] + fy * r1[i]);
                // Beyond the left or right edge: the vertical pair of the nearest column.
                auto edge = [&](int from, int to)
                {
                    for (int x = from; x < to; ++x)
                    {
                        const juce::uint16* c = col + at[static_cast<size_t>(x)];
                        juce::uint8* o = d + x * dps;
                        for (int k = 0; k < 3; ++k)
                            o[k] = static_cast<juce::uint8>((128u + c[k]) >> 8);
                    }
                };
                edge(0, first);
#if defined(TESSMAR_X86_SIMD)
                if (packed)
                    weigh_columns_sse41(col, at.data(), fxs.data(), first, last, d);
                else
#endif
                    for (int x = first; x < last; ++x)
                    {
                        const juce::uint16* c = col + at[static_cast<size_t>(x)];
                        const juce::uint32 fx = fxs[static_cast<size_t>(x)];
                        const juce::uint32 gx = 256 - fx;
                        juce::uint8* o = d + x * dps;
                        o[0] = static_cast<juce::uint8>((256u * 128u + gx * c[0] + fx * c[ps]) >> 16);
                        o[1] = static_cast<juce::uint8>((256u * 128u + gx * c[1] + fx * c[ps + 1]) >> 16);
                        o[2] = static_cast<juce::uint8>((256u * 128u + gx * c[2] + fx * c[ps + 2]) >> 16);
                    }
                edge(last, w - 1);
                continue;
            }
            // A top or bottom edge: the nearest row alone.
            const juce::uint8* row = src.getLinePointer(std::clamp(ly, 0, max_y));
            for (int x = 0; x < w - 1; ++x, d += dst.pixelStride)
            {
                const int hx = xs[static_cast<size_t>(x)];
                const int lx = hx >> 8;
                const auto fx = static_cast<juce::uint32>(hx & 255);
                const juce::uint8* s = row + std::clamp(lx, 0, max_x) * ps;
                if (lx >= 0 && lx < max_x)
                    for (int k = 0; k < 3; ++k)
                        d[k] = static_cast<juce::uint8>((128u + (256 - fx) * s[k] + fx * s[ps + k]) >> 8);
                else
                    for (int k = 0; k < 3; ++k)
                        d[k] = s[k];
            }
        }
    }
    // The last column and row, which the picture may cover only partly: JUCE itself draws them,
    // over black rather than over whatever memory the new image was given.
    juce::RectangleList<int> edges(juce::Rectangle<int>(w - 1, 0, 1, h));
    edges.add(juce::Rectangle<int>(0, h - 1, w, 1));
    for (const auto& r : edges)
        out.clear(r, juce::Colours::black);
    juce::Graphics g(out);
    g.reduceClipRegion(edges);
    g.setImageResamplingQuality(juce::Graphics::mediumResamplingQuality);
    g.drawImageTransformed(source, transform, false);
    return out;
}

void composite_layer(juce::Image& composite, const juce::Image& layer, juce::RectangleList<int> where)
{
    where.clipTo(composite.getBounds().getIntersection(layer.getBounds()));
    if (where.isEmpty())
        return;
    const bool rgb_from_rgb = layer.getFormat() == juce::Image::RGB;
    if (composite.getFormat() != juce::Image::RGB || (!rgb_from_rgb && layer.getFormat() != juce::Image::ARGB))
    {
        juce::Graphics g(composite);
        g.reduceClipRegion(where);
        g.drawImageAt(layer, 0, 0);
        return;
    }
    const juce::Image::BitmapData dst(composite, juce::Image::BitmapData::readWrite);
    const juce::Image::BitmapData src(layer, juce::Image::BitmapData::readOnly);
    const auto bounds = composite.getBounds().getIntersection(layer.getBounds());
    for (const auto& area : where)
    {
        // Damaged element rectangles can reach past int: limited here in 64 bits.
        const auto limit = [](int64_t v, int lo, int hi) { return static_cast<int>(std::clamp<int64_t>(v, lo, hi)); };
        const int x0 = limit(area.getX(), 0, bounds.getWidth());
        const int x1 = limit(int64_t { area.getX() } + area.getWidth(), x0, bounds.getWidth());
        const int y0 = limit(area.getY(), 0, bounds.getHeight());
        const int y1 = limit(int64_t { area.getY() } + area.getHeight(), y0, bounds.getHeight());
        for (int y = y0; y < y1; ++y)
        {
            if (rgb_from_rgb)
            {
                std::memcpy(dst.getPixelPointer(x0, y), src.getPixelPointer(x0, y),
                            static_cast<size_t>((x1 - x0) * dst.pixelStride));
                continue;
            }
            blend_row(reinterpret_cast<juce::PixelRGB*>(dst.getPixelPointer(x0, y)),
                      reinterpret_cast<const juce::PixelARGB*>(src.getPixelPointer(x0, y)), x1 - x0);
        }
    }
}

juce::String help_text(int id, bool presets_in_packs)
{
    static const char* const texts[] = {
        "Enable this option to exit the editor using the ESCAPE key.",
        "Enable this for maximum OpenGL speed. When off, FPS is capped at 35.",
        "Enable this to receive MIDI Note input from the host.",
        "Enable to show a circle when clicking in the editor (for video use).",
        "Use '=C#4' in the preset name to load with C#4, or '=25' for program change (non-VST3). Uses MIDI channel 2.",
        "Enable full OpenGL graphics; disable for a faster interface.",
        "Toggle OpenGL rendering on or off.",
        "Use the mouse wheel to control knobs.",
        "Toggle latency compensation for best Davedo Zaro detection. Plugin restart required.",
        "Enable or disable waveform graphic refresh.",
        "Hide cursor while moving knobs (may not work on Windows).",
        "Set custom export folder, current is: ",
        "Toggle glowing effect on waveform display.",
        "Enable or disable fast GUI animation.",
        "Toggle half-point glow effect.",
        "Auto-optimize morph on RORAZUV exit.",
        "Invert mouse wheel direction for zoom.",
        "Show routing when activating main modules.",
        "Increase contrast of screen labels.",
        "Right-click discrete knobs to open menu.",
        "When MIDI to Note is enabled, turn this off to avoid host automation from notes.",
        "With MIDI OUT on, LFO sends CC77 on Ch.7 to MIDI Output (VST only).",
        "Use mouse wheel to open/close zoomed Editor.",
        "Show Record path when disabling Auto-Record.",
        "About...",
        "Visit https://torv-audio.example/ for news and tutorials. Right-click: video channel.",
        "Mark this preset as favorite.                 Favorites appear in a separate list.",
        "Load next random preset (Right-click = Previous)",
        "Load the previous preset.",
        "Load the next preset.",
        "Preset list - click to browse.",
        nullptr, // 31: depends on the packs
        "Input meter.            Click to enlarge.",
        "Output meter.            Click to enlarge.",
        "LOCK controls when loading preset.                Right-click to access USER LOCK.",
        "Enable interactive help.",
        "Open settings.",
        "Enable MIDI Learn. Click a control, move a MIDI knob to assign. Shift-click to unassign.",
        "Undo last change (not Editor Undo)",
        "Redo last change (not Editor Redo)",
    };
    if (id < 0 || id >= static_cast<int>(std::size(texts)))
        return {};
    if (id == 31)
        return juce::translate(
            presets_in_packs ? "Save current preset.                        SHIFT: delete.                           "
                               "ALT: export to desktop.                           Right-click to move to another pack"
                             : "Save current preset.                            SHIFT: delete.                         "
                               "     ALT: export to desktop.");
    const juce::String text = juce::translate(texts[id]);
    return id == 11 ? text + _get_TORV_Preference_text(11) : text;
}

juce::String update_hint_text(int code)
{
    if (code <= 100)
        return {};
    const int v = code - 100;
    const juce::String version = code < 110 ? juce::translate("0.") + juce::String(v)
                                            : juce::String(v / 10) + juce::translate(".") + juce::String(v % 10);
    return juce::translate("Drop to Update to 1.") + version;
}

} // namespace tessmar::panel

juce::Rectangle<int> KALP_FINAL_FX_PANEL::bar_help_band() const
{
    using namespace tessmar::panel;
    const int w = getWidth();
    const int h = getHeight();
    const float fw = static_cast<float>(w);
    const float fh = static_cast<float>(h);
    // The lowest baseline of any element's text: its title, and its value text when it has one. The
    // lines sit centred in their box.
    float lowest = 0.0f;
    const auto lowest_line = [&](const TextBox& box, int lines, float selector)
    {
        // A box wholly below the panel shows nothing.
        if (box.area.getY() >= h)
            return;
        const float middle = static_cast<float>(box.area.getY()) + 0.5f * static_cast<float>(box.area.getHeight());
        const auto font = element_font(selector, box.font_height);
        lowest = std::max(lowest, middle + 0.5f * static_cast<float>(lines) * font.getHeight() - font.getDescent());
    };
    const size_t n = element_count();
    for (size_t i = 0; i < n; ++i)
    {
        const FFX_Element* e = (*model.FFX_List)[i];
        if (e == nullptr || e->sg_flag == 0 || !tessmar::panel::is_drawn_type(e->type) || e->label[0] == '-')
            continue;
        const Title title = title_of(e->label);
        if (title.text.isEmpty())
            continue;
        const auto c = title_centre(*e);
        lowest_line(text_box(c.x, c.y, title.characters, e->label_place[2], false, fw, fh, title.breaks),
                    1 + title.breaks, e->label_place[3]);
        if (e->type == ElementType::curve_morph_mix || e->type == ElementType::button ||
            tessmar::panel::is_knob_type(e->type))
        {
            const float vx = e->x + e->w / 2.0f + 2.0f * (e->label_place[4] - 0.5f);
            const float vy = e->y + e->h / 2.0f + 2.0f * (e->label_place[5] - 0.5f);
            lowest_line(text_box(vx, vy, title.characters, e->label_place[6], true, fw, fh), 1, e->label_place[7]);
        }
    }
    const int tallest = h / 12;
    const int shortest = std::min(tallest, std::max(9, static_cast<int>(0.018f * fh)));
    const int top = juce::jlimit(h - tallest, h - shortest, static_cast<int>(std::ceil(lowest)) + 1);
    return { 0, top, w, h - top };
}

void KALP_FINAL_FX_PANEL::FFX_OR_paint(juce::Graphics& g)
{
    using tessmar::panel::alpha_byte;
    const int w = getWidth();
    const int h = getHeight();
    if (w < 1 || h < 1)
        return;
    if (w != stage.Cached_Paint_Width || h != stage.Cached_Paint_Height)
    {
        stage.Cached_Paint_Width = w;
        stage.Cached_Paint_Height = h;
        // Layer 0 is always covered whole (picture or dark grey) before it is shown: it needs no
        // alpha and no clearing.
        for (auto& layer : stage.Layer_Image)
        {
            const bool whole = &layer == &stage.Layer_Image[paint_layer::picture];
            layer = juce::Image(whole ? juce::Image::RGB : juce::Image::ARGB, w, h, !whole);
        }
        // The composite is opaque: painting it is a copy. The first whole composite covers it.
        stage.Composite_Image = juce::Image(juce::Image::RGB, w, h, false);
        stage.Composite_Unpainted = true;
        for (auto& content : stage.Layer_Content)
            content.clear();
        stage.Background_Scaled = {};
        // The new layers are drawn by this paint; asking for another would paint the panel twice.
        mark_all_dirty();
        stage.Glow_Sprite = tessmar::panel::make_glow_sprite(prefs.Pref_Half_Glow ? h / 2 : h);
    }
    FFX_OR_render(g);

    const juce::Rectangle<int> all(0, 0, w, h);
    g.setColour(juce::Colours::darkgrey);
    g.fillRect(0, 0, w, 1);
    const auto cover = [&]
    {
        if (fades.Cover_Fade > 0.0f)
        {
            g.setColour(juce::Colours::black.withAlpha(alpha_byte(fades.Cover_Fade)));
            g.fillRect(all);
        }
    };
    cover();

    const float fh = static_cast<float>(h);
    const auto impact = [fh](float size) { return tessmar::gui::font("Impact", std::max(0.1f, size * fh)); };
    if (drops.update_code > 100 && fades.Drop_Update_Fade > 0.0f)
    {
        g.fillAll(juce::Colours::white.withAlpha(alpha_byte(fades.Drop_Update_Fade)));
        g.setColour(juce::Colours::black);
        g.setFont(impact(0.13f));
        g.drawText(tessmar::panel::update_hint_text(drops.update_code), all, juce::Justification::centred, true);
    }
    if (drops.pack && fades.Drop_Pack_Fade > 0.0f)
    {
        g.fillAll(juce::Colours::white.withAlpha(alpha_byte(fades.Drop_Pack_Fade)));
        g.setColour(juce::Colours::black);
        g.setFont(impact(0.13f));
        g.drawFittedText(juce::translate("Drop to Install Preset Pack:\n") + drops.pack_name, 0, h / 2, w, h / 6,
                         juce::Justification::centred, 2);
    }
    if (drops.preset && fades.Drop_Preset_Fade > 0.0f)
    {
        g.fillAll(juce::Colours::white.withAlpha(alpha_byte(fades.Drop_Preset_Fade)));
        g.setColour(juce::Colours::black);
        g.setFont(impact(0.13f));
        g.drawFittedText(juce::translate("Drop to Load Preset :\n") + drops.preset_name, 0, h / 3, w, h / 6,
                         juce::Justification::centredTop, 2);
        g.setFont(impact(0.08f));
        g.drawFittedText(juce::translate("Preset will be also imported into manager"), 0, h / 2, w, h / 3,
                         juce::Justification::centredBottom, 2);
    }
    if (fades.Bar_Help_Fade > 0.0f)
    {
        const auto band = bar_help_band();
        g.setColour(juce::Colours::black.withAlpha(alpha_byte(0.88f * fades.Bar_Help_Fade)));
        g.fillRect(band);
        g.setColour(juce::Colours::white.withAlpha(alpha_byte(fades.Bar_Help_Fade)));
        // Where the labels leave less room the text gets smaller and fewer lines.
        const float size = std::min(0.037f * fh, 0.8f * static_cast<float>(band.getHeight()));
        g.setFont(tessmar::gui::font("Tahoma", std::max(0.1f, size)));
        const int lines = juce::jlimit(1, 4, static_cast<int>(static_cast<float>(band.getHeight()) / (1.2f * size)));
        g.drawFittedText(tessmar::panel::help_text(help.Bar_Help_Shown, host_links.Packs_Exist), band,
                         juce::Justification::centred, lines);
    }
    cover();
}
