// A parent component that records the command ids its children post to it, and the loop that
// delivers those posts.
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

// Delivers the messages waiting now and those they post in turn (at most `limit`).
inline void deliver_posts(int limit = 1000)
{
    for (int i = 0; i < limit && juce::dispatchNextMessageOnSystemQueue(true); ++i)
    {
    }
}

} // namespace tessmar_test
