// JUCE's X window-system class is reached through the module's own opt-in header switch; the
// precompiled header is not used here, as it includes the module without it.
#if defined(__linux__) || defined(__FreeBSD__) || defined(__NetBSD__) || defined(__OpenBSD__)
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#endif
#include "peer_painting.h"

#include "gui/repaint_batch.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <optional>
#include <vector>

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
// server for it, and one picture, grown as needed, that the server reads through a plain put.
struct Puts
{
    ::Window window = 0;
    bool usable = false;
    ::Visual* visual = nullptr;
    int depth = 0;
    ::GC gc = nullptr;
    juce::Image image;
    ::XImage* ximage = nullptr;
    int64_t count = 0;
};
Puts puts_state;

void release_picture(::Display* display)
{
    auto& p = puts_state;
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

bool put_painter(juce::Component& top, juce::Rectangle<int> area)
{
    return PeerPainting::paint_now(top, area);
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
    tessmar::gui::repaint_batch::set_painter(put_painter);
}

PeerPainting::Scope::~Scope()
{
    if (--scopes > 0)
        return;
    tessmar::gui::repaint_batch::set_painter(nullptr);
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

bool PeerPainting::active() noexcept
{
    return scopes > 0;
}

bool PeerPainting::paint_now(juce::Component& top, const juce::Rectangle<int>& area)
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
    // As the peer paints a mark: a cleared picture, the area's position as the origin, its own paint.
    p.image.clear(at_origin);
    {
        auto context = top.getLookAndFeel().createGraphicsContext(p.image, -region.getPosition(),
                                                                  juce::RectangleList<int>(at_origin));
        peer->handlePaint(*context);
    }
    juce::XWindowSystemUtilities::ScopedXLock lock;
    auto* x = juce::X11Symbols::getInstance();
    x->xPutImage(display, window, p.gc, p.ximage, 0, 0, region.getX(), region.getY(),
                 static_cast<unsigned>(region.getWidth()), static_cast<unsigned>(region.getHeight()));
    x->xFlush(display);
    ++p.count;
    return true;
}

int64_t PeerPainting::puts() noexcept
{
    return puts_state.count;
}

#else

PeerPainting::Scope::Scope() = default;
PeerPainting::Scope::~Scope() = default;

bool PeerPainting::paint_pending()
{
    return true;
}

bool PeerPainting::active() noexcept
{
    return false;
}

bool PeerPainting::paint_now(juce::Component&, const juce::Rectangle<int>&)
{
    return false;
}

int64_t PeerPainting::puts() noexcept
{
    return 0;
}

#endif

} // namespace tessmar::editor
