// A parent component that records the command ids its children post to it, the loop that delivers
// those posts, and mouse events to send to a child.
#pragma once

#include "message_dispatch.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace tessmar_test
{

class RecordingParent : public juce::Component
{
public:
    void handleCommandMessage(int id) override { ids.push_back(id); }

    // The ids received so far, and forgets them.
    std::vector<int> take()
    {
        std::vector<int> out;
        out.swap(ids);
        return out;
    }

    std::vector<int> ids;
};

// A mouse event at (x, y) in `c`, as the main mouse source would give it.
inline juce::MouseEvent mouse_at(juce::Component& c, float x = 1.0f, float y = 1.0f, juce::ModifierKeys mods = {})
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), { x, y }, mods,
                            juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, { x, y }, now,
                            1, false);
}

// Delivers the messages waiting now and those they post in turn (at most `limit`).
inline void deliver_posts(int limit = 1000)
{
    for (int i = 0; i < limit && juce::dispatchNextMessageOnSystemQueue(true); ++i)
    {
    }
}

} // namespace tessmar_test
