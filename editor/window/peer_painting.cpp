// JUCE's X window-system class is reached through the module's own opt-in header switch; the
// precompiled header is not used here, as it includes the module without it.
#if defined(__linux__) || defined(__FreeBSD__) || defined(__NetBSD__) || defined(__OpenBSD__)
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#endif
#include "peer_painting.h"

#include <juce_gui_basics/juce_gui_basics.h>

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
}

PeerPainting::Scope::~Scope()
{
    if (--scopes > 0)
        return;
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

#endif

} // namespace tessmar::editor
