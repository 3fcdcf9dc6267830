// Who paints the editor's windows on Linux.
//
// JUCE's Linux window peer paints what was marked from a timer of its own at the display's refresh
// rate (100 Hz when the X server reports none, as a virtual screen does). Each expiry wakes the
// message thread through JUCE's timer thread, drawn or not, and on an idle editor those wake-ups
// cost more than everything the editor does. While an editor is open its own tick paints every
// peer instead (paint_pending), and the peers' timer is set to a once-a-second backstop. The rate
// reaches a peer when it is made or moved, so the scope must begin before the editor's window
// exists. Elsewhere JUCE's peers paint on the system's own frame callbacks and this does nothing.
// Message thread only.
#pragma once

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
};

} // namespace tessmar::editor
