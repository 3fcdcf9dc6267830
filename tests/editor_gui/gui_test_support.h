// Helpers for tests that run JUCE components on a private Xvfb screen.
#pragma once

#include "message_dispatch.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tessmar_test
{

// Runs the message loop for `ms` milliseconds.
inline void pump_messages(int ms)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(ms);
    while (juce::Time::getMillisecondCounter() < end)
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
}

// Runs the message loop until `done` holds or `ms` milliseconds pass; returns `done()`.
template <typename Pred>
bool pump_until(Pred done, int ms = 2000)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(ms);
    while (!done() && juce::Time::getMillisecondCounter() < end)
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
    return done();
}

// Pixels of an image whose alpha is above zero.
inline int covered_pixels(const juce::Image& image)
{
    int n = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt(x, y).getAlpha() > 0)
                ++n;
    return n;
}

} // namespace tessmar_test
