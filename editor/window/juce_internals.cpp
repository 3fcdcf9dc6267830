// The editor's only reach into JUCE's unpublished internals, built with TESSMAR_EDITOR_JUCE_INTERNALS
// (off by default): shape tiles' kept pictures read the software renderer's target image, and on Linux
// the editor's tick paints its windows itself through JUCE's X window-system class while the peers'
// own timer runs as a slow backstop. Without the option nothing here is built, and the public
// fallbacks in gui/spot_pictures.cpp and window/peer_painting.cpp stand in. The X class is declared
// only when the module's header is asked for it first, so the precompiled header is not used here.
#if TESSMAR_EDITOR_JUCE_INTERNALS && \
    (defined(__linux__) || defined(__FreeBSD__) || defined(__NetBSD__) || defined(__OpenBSD__))
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#endif
#include "gui/repaint_batch.h"
#include "gui/spot_pictures.h"
#include "window/peer_painting.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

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

namespace tessmar::editor
{

#if JUCE_LINUX || JUCE_BSD

namespace
{
int scopes = 0;
// The rates the displays had before the first scope.
std::vector<std::optional<double>> saved_rates;

juce::Displays& displays()
{
    // The list is JUCE's own object, handed out read-only; its entries are plain data.
    return const_cast<juce::Displays&>(juce::Desktop::getInstance().getDisplays());
}

// What paint_now keeps between areas: the window it last checked, a graphics context of the X
// server for it, one picture, grown as needed, that the server reads through a plain put, and a
// renderer on that picture for the components that paint their parts alone.
struct Puts
{
    ::Window window = 0;
    bool usable = false;
    ::Visual* visual = nullptr;
    int depth = 0;
    ::GC gc = nullptr;
    juce::Image image;
    ::XImage* ximage = nullptr;
    // Made by this look-and-feel, for the whole picture at its own origin.
    std::unique_ptr<juce::LowLevelGraphicsContext> renderer;
    juce::WeakReference<juce::LookAndFeel> renderer_look;
    int64_t count = 0;
    int64_t sole_paints = 0;
    // The display a put has gone to since the last flush.
    ::Display* unflushed = nullptr;
};
Puts puts_state;

void release_picture(::Display* display)
{
    auto& p = puts_state;
    p.renderer.reset();
    if (p.ximage != nullptr)
    {
        p.ximage->data = nullptr; // the juce::Image owns the pixels
        juce::X11Symbols::getInstance()->xDestroyImage(p.ximage);
        p.ximage = nullptr;
    }
    p.image = {};
    if (p.gc != nullptr && display != nullptr)
        juce::X11Symbols::getInstance()->xFreeGC(display, p.gc);
    p.gc = nullptr;
    p.window = 0;
    p.usable = false;
}

// Checks a window once (one round trip to the server when it changes): its pixels must be 24-bit
// true colour laid out as JUCE's ARGB pixels are in memory, which the peers themselves then paint in.
bool check_window(::Display* display, ::Window window)
{
    auto& p = puts_state;
    if (p.window == window)
        return p.usable;
    release_picture(display);
    p.window = window;
    auto* x = juce::X11Symbols::getInstance();
    ::XWindowAttributes attributes {};
    if (x->xGetWindowAttributes(display, window, &attributes) == 0 || attributes.visual == nullptr)
        return false;
    const auto* v = attributes.visual;
    if (attributes.depth != 24 || v->red_mask != 0xff0000 || v->green_mask != 0xff00 || v->blue_mask != 0xff ||
        !juce::XWindowSystem::getInstance()->canUseARGBImages())
        return false;
    // The same settings JUCE's own puts use.
    ::XGCValues values {};
    values.function = GXcopy;
    values.plane_mask = AllPlanes;
    values.clip_mask = None;
    values.graphics_exposures = False;
    p.gc = x->xCreateGC(display, window, GCFunction | GCPlaneMask | GCClipMask | GCGraphicsExposures, &values);
    p.visual = attributes.visual;
    p.depth = attributes.depth;
    p.usable = p.gc != nullptr;
    return p.usable;
}

// A picture of at least w x h pixels, described to Xlib; false where Xlib would have to convert it.
bool ensure_picture(::Display* display, int w, int h)
{
    auto& p = puts_state;
    if (p.ximage != nullptr && p.image.getWidth() >= w && p.image.getHeight() >= h)
        return true;
    const int width = (std::max(w, p.image.getWidth()) + 31) & ~31;
    const int height = (std::max(h, p.image.getHeight()) + 31) & ~31;
    auto* x = juce::X11Symbols::getInstance();
    if (p.ximage != nullptr)
    {
        p.ximage->data = nullptr;
        x->xDestroyImage(p.ximage);
        p.ximage = nullptr;
    }
    p.renderer.reset();
    p.image = juce::Image(juce::Image::ARGB, width, height, false, juce::SoftwareImageType());
    const juce::Image::BitmapData pixels(p.image, juce::Image::BitmapData::readOnly);
    p.ximage = x->xCreateImage(display, p.visual, static_cast<unsigned>(p.depth), ZPixmap, 0,
                               reinterpret_cast<char*>(pixels.data), static_cast<unsigned>(width),
                               static_cast<unsigned>(height), 32, pixels.lineStride);
#if JUCE_LITTLE_ENDIAN
    constexpr int memory_order = LSBFirst;
#else
    constexpr int memory_order = MSBFirst;
#endif
    if (p.ximage == nullptr || p.ximage->bits_per_pixel != 32 || pixels.pixelStride != 4 ||
        p.ximage->byte_order != memory_order)
    {
        p.usable = false;
        return false;
    }
    return true;
}

// A graphics context that draws nothing and notes whether anything was drawn: it asks a component's
// paintOverChildren whether it would draw over an area. Its clip is that area, so a paint that looks
// at the clip decides as it would on the screen. Transforms, clips to shapes and layers count as
// drawing: nothing is assumed about what they would do.
class DrawProbe final : public juce::LowLevelGraphicsContext
{
public:
    explicit DrawProbe(juce::Rectangle<int> clip)
        : _state { { clip, {} } }
    {
    }
    bool drew() const noexcept { return _drew; }

    bool isVectorDevice() const override { return false; }
    void setOrigin(juce::Point<int> o) override
    {
        state().clip -= o;
        state().origin += o;
    }
    void addTransform(const juce::AffineTransform& t) override
    {
        if (t.isOnlyTranslation() && t.getTranslationX() == std::floor(t.getTranslationX()) &&
            t.getTranslationY() == std::floor(t.getTranslationY()))
            setOrigin({ static_cast<int>(t.getTranslationX()), static_cast<int>(t.getTranslationY()) });
        else
            _drew = true;
    }
    float getPhysicalPixelScaleFactor() override { return 1.0f; }
    bool clipToRectangle(const juce::Rectangle<int>& r) override
    {
        state().clip = state().clip.getIntersection(r);
        return !state().clip.isEmpty();
    }
    bool clipToRectangleList(const juce::RectangleList<int>& list) override
    {
        return clipToRectangle(list.getBounds());
    }
    void excludeClipRectangle(const juce::Rectangle<int>&) override {}
    void clipToPath(const juce::Path&, const juce::AffineTransform&) override { _drew = true; }
    void clipToImageAlpha(const juce::Image&, const juce::AffineTransform&) override { _drew = true; }
    bool clipRegionIntersects(const juce::Rectangle<int>& r) override { return state().clip.intersects(r); }
    juce::Rectangle<int> getClipBounds() const override { return _state[_depth].clip; }
    bool isClipEmpty() const override { return _state[_depth].clip.isEmpty(); }
    void saveState() override
    {
        if (_depth + 1 < kDepth)
            _state[_depth + 1] = _state[_depth];
        else
            _drew = true;
        ++_depth;
        _depth = std::min(_depth, kDepth - 1);
    }
    void restoreState() override { _depth = std::max(_depth - 1, 0); }
    void beginTransparencyLayer(float) override { _drew = true; }
    void endTransparencyLayer() override {}
    void setFill(const juce::FillType&) override {}
    void setOpacity(float) override {}
    void setInterpolationQuality(juce::Graphics::ResamplingQuality) override {}
    void fillAll() override { _drew = true; }
    void fillRect(const juce::Rectangle<int>&, bool) override { _drew = true; }
    void fillRect(const juce::Rectangle<float>&) override { _drew = true; }
    void fillRectList(const juce::RectangleList<float>&) override { _drew = true; }
    void fillPath(const juce::Path&, const juce::AffineTransform&) override { _drew = true; }
    void drawImage(const juce::Image&, const juce::AffineTransform&) override { _drew = true; }
    void drawLine(const juce::Line<float>&) override { _drew = true; }
    void setFont(const juce::Font& f) override { _font = f; }
    const juce::Font& getFont() override
    {
        // A default font is costly to make: only one that is asked for.
        if (!_font.has_value())
            _font.emplace();
        return *_font;
    }
    void drawGlyph(int, const juce::AffineTransform&) override { _drew = true; }
    bool drawTextLayout(const juce::AttributedString&, const juce::Rectangle<float>&) override
    {
        _drew = true;
        return true;
    }

private:
    struct State
    {
        juce::Rectangle<int> clip;
        juce::Point<int> origin;
    };
    static constexpr int kDepth = 8;
    State& state() noexcept { return _state[_depth]; }
    State _state[kDepth];
    int _depth = 0;
    std::optional<juce::Font> _font;
    bool _drew = false;
};

// Whether a component's painting is the plain kind a parent's painting goes through: no effect, no
// cached picture, fully opaque alpha, no transform.
bool paints_plainly(const juce::Component& c)
{
    const auto* cached = c.getCachedComponentImage();
    return c.getComponentEffect() == nullptr &&
           (cached == nullptr || dynamic_cast<const PeerPainting::PaintThrough*>(cached) != nullptr) &&
           c.getAlpha() == 1.0f && !c.isTransformed();
}

// A component that paints part of an area alone: its position in the window's top-level component
// and the part, both in top's coordinates.
struct SolePart
{
    juce::Component* component = nullptr;
    juce::Point<int> offset;
    juce::Rectangle<int> part;
};
constexpr int kMaxSoleParts = 4;

int64_t pixels_of(const juce::Rectangle<int>& r) noexcept
{
    return static_cast<int64_t>(r.getWidth()) * r.getHeight();
}

// The deepest components below `top` whose own paintings alone give `area` (in top's coordinates)
// the pixels the whole window's painting would: one opaque component holding the area, or opaque
// siblings that tile it between them (the two meters, one above the other); none when there are no
// such. JUCE paints nothing of a parent, or of the children below an opaque component, where that
// component lies, so the component is all that draws there, unless something painted after it draws
// over it: a sibling higher up at some level (any that may draw outside its bounds counts), or a
// parent's paintOverChildren (the preset bar's dimming, the frame's cover), asked through a probe.
int sole_painters(juce::Component& top, juce::Rectangle<int> area, SolePart (&parts)[kMaxSoleParts])
{
    int found = 0;
    juce::Component* c = &top;
    juce::Point<int> at;
    for (;;)
    {
        const auto local = area - at;
        juce::Component* hits[kMaxSoleParts] = {};
        int n = 0;
        for (int i = c->getNumChildComponents(); --i >= 0;)
        {
            auto* child = c->getChildComponent(i);
            if (!child->isVisible())
                continue;
            if (child->isTransformed() || child->isPaintingUnclipped())
                return found;
            if (!child->getBounds().intersects(local))
                continue;
            if (n == kMaxSoleParts)
                return found;
            hits[n++] = child;
        }
        if (n == 0)
            return found;
        DrawProbe probe(local);
        {
            juce::Graphics g(probe);
            c->paintOverChildren(g);
        }
        if (probe.drew())
            return found;
        if (n == 1 && hits[0]->getBounds().contains(local) && paints_plainly(*hits[0]))
        {
            c = hits[0];
            at += c->getPosition();
            if (c->isOpaque())
            {
                parts[0] = { c, at, area };
                found = 1;
            }
            continue;
        }
        // Several children share the area: opaque ones that do not overlap and leave nothing of it
        // to their parent each paint their own part.
        int64_t covered = 0;
        for (int i = 0; i < n; ++i)
        {
            const auto bounds = hits[i]->getBounds();
            if (!hits[i]->isOpaque() || !paints_plainly(*hits[i]))
                return found;
            for (int j = 0; j < i; ++j)
                if (hits[j]->getBounds().intersects(bounds))
                    return found;
            covered += pixels_of(bounds.getIntersection(local));
        }
        if (covered != pixels_of(local))
            return found;
        for (int i = 0; i < n; ++i)
            parts[i] = { hits[i], at + hits[i]->getPosition(), hits[i]->getBounds().getIntersection(local) + at };
        return n;
    }
}

bool put_painter(juce::Component& top, juce::Rectangle<int> area)
{
    return PeerPainting::put(top, area);
}

void put_done()
{
    PeerPainting::flush();
}
} // namespace

PeerPainting::Scope::Scope()
{
    if (scopes++ > 0)
        return;
    saved_rates.clear();
    for (auto& display : displays().displays)
    {
        saved_rates.push_back(display.verticalFrequencyHz);
        display.verticalFrequencyHz = kBackstopHz;
    }
    tessmar::gui::repaint_batch::set_painter(put_painter, put_done);
}

PeerPainting::Scope::~Scope()
{
    if (--scopes > 0)
        return;
    tessmar::gui::repaint_batch::set_painter(nullptr);
    flush();
    if (auto* windowing = juce::XWindowSystem::getInstanceWithoutCreating())
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        release_picture(windowing->getDisplay());
    }
    else
        release_picture(nullptr);
    auto& list = displays().displays;
    // A display list that JUCE refreshed in between already holds the real rates.
    if (static_cast<size_t>(list.size()) == saved_rates.size())
        for (int i = 0; i < list.size(); ++i)
            if (list.getReference(i).verticalFrequencyHz == kBackstopHz)
                list.getReference(i).verticalFrequencyHz = saved_rates[static_cast<size_t>(i)];
    saved_rates.clear();
}

bool PeerPainting::paint_pending()
{
    auto* windowing = juce::XWindowSystem::getInstanceWithoutCreating();
    if (windowing == nullptr)
        return true;
    bool all = true;
    for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
        if (auto* peer = juce::ComponentPeer::getPeer(i))
        {
            const auto window = reinterpret_cast<::Window>(peer->getNativeHandle());
            windowing->processPendingPaintsForWindow(window);
            if (windowing->getNumPaintsPendingForWindow(window) == 0)
                peer->performAnyPendingRepaintsNow();
            else
                all = false;
        }
    return all;
}

bool PeerPainting::available() noexcept
{
    return true;
}

bool PeerPainting::active() noexcept
{
    return scopes > 0;
}

bool PeerPainting::paint_now(juce::Component& top, const juce::Rectangle<int>& area)
{
    if (!put(top, area))
        return false;
    flush();
    return true;
}

bool PeerPainting::put(juce::Component& top, const juce::Rectangle<int>& area)
{
    auto* windowing = juce::XWindowSystem::getInstanceWithoutCreating();
    if (scopes == 0 || windowing == nullptr || area.isEmpty() ||
        static_cast<int64_t>(area.getWidth()) * area.getHeight() > kMaxPutPixels)
        return false;
    auto* peer = top.getPeer();
    // Where the peer's area is the component's own, unscaled, its marks are painted exactly so.
    if (peer == nullptr || &peer->getComponent() != &top || !top.isVisible() || top.isTransformed() ||
        top.getCachedComponentImage() != nullptr || peer->getPlatformScaleFactor() != 1.0 ||
        peer->getBounds().getWidth() != top.getWidth() || peer->getBounds().getHeight() != top.getHeight())
        return false;
    auto* display = windowing->getDisplay();
    const auto window = reinterpret_cast<::Window>(peer->getNativeHandle());
    const auto region = area.getIntersection(top.getLocalBounds());
    if (display == nullptr || window == 0 || region.isEmpty())
        return false;
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        if (!check_window(display, window) || !ensure_picture(display, region.getWidth(), region.getHeight()))
            return false;
    }
    auto& p = puts_state;
    const auto at_origin = region.withZeroOrigin();
    // As the peer paints a mark: a cleared picture (transparent black, all bytes zero), the area's
    // position as the origin, its own paint; or, where one opaque component alone draws there, that
    // component's paint as the peer's would reach it.
    {
        const juce::Image::BitmapData pixels(p.image, 0, 0, region.getWidth(), region.getHeight(),
                                             juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < region.getHeight(); ++y)
            std::memset(pixels.getLinePointer(y), 0, static_cast<size_t>(region.getWidth()) * 4);
    }
    SolePart parts[kMaxSoleParts];
    const int n = top.getComponentEffect() == nullptr ? sole_painters(top, region, parts) : 0;
    auto& look = top.getLookAndFeel();
    if (n == 0)
    {
        auto context = look.createGraphicsContext(p.image, -region.getPosition(), juce::RectangleList<int>(at_origin));
        peer->handlePaint(*context);
    }
    else if (p.renderer == nullptr || p.renderer_look.get() != &look)
    {
        p.renderer = look.createGraphicsContext(p.image, {}, juce::RectangleList<int>(p.image.getBounds()));
        p.renderer_look = &look;
    }
    for (int i = 0; i < n; ++i)
    {
        // As its parent would have it paint, at its position and clipped to its part: the state the
        // peer's renderer for the area would be in, from the kept one (the same origin and clip in
        // the picture) without making a renderer for every area.
        const auto& sole = parts[i];
        auto& context = *p.renderer;
        context.saveState();
        context.setOrigin(sole.offset - region.getPosition());
        context.clipToRectangle(sole.part - sole.offset);
        {
            juce::Graphics g(context);
            if (auto* cached = sole.component->getCachedComponentImage())
                cached->paint(g);
            else
                sole.component->paintEntireComponent(g, false);
        }
        context.restoreState();
        ++p.sole_paints;
    }
    juce::XWindowSystemUtilities::ScopedXLock lock;
    juce::X11Symbols::getInstance()->xPutImage(display, window, p.gc, p.ximage, 0, 0, region.getX(), region.getY(),
                                               static_cast<unsigned>(region.getWidth()),
                                               static_cast<unsigned>(region.getHeight()));
    p.unflushed = display;
    ++p.count;
    return true;
}

void PeerPainting::flush()
{
    auto& p = puts_state;
    if (p.unflushed == nullptr)
        return;
    juce::XWindowSystemUtilities::ScopedXLock lock;
    juce::X11Symbols::getInstance()->xFlush(p.unflushed);
    p.unflushed = nullptr;
}

int64_t PeerPainting::puts() noexcept
{
    return puts_state.count;
}

int64_t PeerPainting::sole_paints() noexcept
{
    return puts_state.sole_paints;
}

#endif

} // namespace tessmar::editor

#endif // TESSMAR_EDITOR_JUCE_INTERNALS
