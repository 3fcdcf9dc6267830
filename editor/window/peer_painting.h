// Who paints the editor's windows on Linux, in a build with TESSMAR_EDITOR_JUCE_INTERNALS; in any other
// build JUCE's peers paint on their own and every call here does nothing.
//
// JUCE's Linux window peer paints what was marked from a timer of its own at the display's refresh
// rate (100 Hz when the X server reports none, as a virtual screen does). Each expiry wakes the
// message thread through JUCE's timer thread, drawn or not, and on an idle editor those wake-ups
// cost more than everything the editor does. While an editor is open its own tick paints every
// peer instead (paint_pending), and the peers' timer is set to a once-a-second backstop. The rate
// reaches a peer when it is made or moved, so the scope must begin before the editor's window
// exists. Elsewhere JUCE's peers paint on the system's own frame callbacks and this does nothing.
// Message thread only.
//
// Small areas the tick's timers mark together (the level meters) skip the peers' marks: paint_now
// renders them as the peer would and hands the pixels to the X server in one plain request, sent at
// once. JUCE's peers send their pictures through shared memory and wait for the server's notice that
// it has read one before painting again; each notice is one more wake-up of the message thread, and
// a picture sent that way waits in Xlib's buffer until the next tick flushes it. Painting an area
// through the peer walks and clips the whole hierarchy; where one opaque component covers the area
// and nothing is drawn over it, that component's own paint gives the same pixels for less.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>


namespace tessmar::editor
{

class PeerPainting
{
public:
    // The displays' refresh rate JUCE's peers time their painting from while a scope is held.
    static constexpr double kBackstopHz = 1.0;

    // The first scope sets the backstop rate; the last one gives the displays their rates back.
    // Scopes nest (two editors of one plug-in library share JUCE's windowing).
    class Scope
    {
    public:
        Scope();
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
    };

    // Paints what is marked in every peer, as the peers' own timer would: first taking the screen's
    // notices of finished shared-memory pictures, and not while one is still on its way. False when
    // a peer was left for that reason (its marks wait for the next call).
    static bool paint_pending();

    // True while a scope holds the peers' painting (always false where this does nothing).
    static bool active() noexcept;
    // Whether this build paints the windows itself at all.
    static bool available() noexcept;

    // Paints `area` of `top` (a window's component, in its own coordinates) now, through the peer's
    // own paint, and puts it on the screen without shared memory: nothing to wait for, no notice
    // back. False, with nothing done, without a scope, for an area over kMaxPutPixels, or where the
    // peer's painting is not plain pixels (scaled or transformed, a cached image on the window, a
    // screen format other than 32-bit true colour): the caller then marks it as usual.
    static bool paint_now(juce::Component& top, const juce::Rectangle<int>& area);
    // paint_now without sending: the request waits in Xlib's buffer for flush(), so that the areas of
    // one tick leave together. Where one opaque component alone draws on the whole area (a level
    // meter, with no dimming or cover over it and nothing above it), only that component paints.
    static bool put(juce::Component& top, const juce::Rectangle<int>& area);
    static void flush();

    // Larger areas go through the peers' shared memory, where a copy through the socket would cost
    // more than the server's notice.
    static constexpr int kMaxPutPixels = 1 << 16;

    // A cached image that keeps no picture and paints its component just as the component would
    // paint itself (a tool noting when components paint): painting alone looks through it.
    class PaintThrough : public juce::CachedComponentImage
    {
    };

    // The areas paint_now has put on the screen so far, and those painted by one component alone.
    static int64_t puts() noexcept;
    static int64_t sole_paints() noexcept;
};

} // namespace tessmar::editor
