// JUCE's own one-message dispatch, for tests that deliver posted messages one at a time (the
// modal-loop-free build has no runDispatchLoopUntil). Declared once here: test files include several
// helpers that use it.
#pragma once

#include <juce_events/juce_events.h>

#include <cstdint>

namespace juce
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace tessmar_test
{

// Runs the message loop on this thread for `ms` milliseconds.
inline void pump_for(int ms)
{
    const uint32_t end = juce::Time::getMillisecondCounter() + static_cast<uint32_t>(ms);
    while (static_cast<int32_t>(juce::Time::getMillisecondCounter() - end) < 0)
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
}

} // namespace tessmar_test
