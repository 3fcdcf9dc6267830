// Without TESSMAR_EDITOR_JUCE_INTERNALS (or off Linux) JUCE's peers paint the windows on their own and
// every call here does nothing; with it, window/juce_internals.cpp paints them.
#include "peer_painting.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tessmar::editor
{

#if !(TESSMAR_EDITOR_JUCE_INTERNALS && (JUCE_LINUX || JUCE_BSD))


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

bool PeerPainting::available() noexcept
{
    return false;
}

bool PeerPainting::paint_now(juce::Component&, const juce::Rectangle<int>&)
{
    return false;
}

bool PeerPainting::put(juce::Component&, const juce::Rectangle<int>&)
{
    return false;
}

void PeerPainting::flush() {}

int64_t PeerPainting::puts() noexcept
{
    return 0;
}

int64_t PeerPainting::sole_paints() noexcept
{
    return 0;
}

#endif

} // namespace tessmar::editor
