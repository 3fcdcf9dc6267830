// Marks reach the windows promptly through JUCE's own window peers, and nothing is painted without
// one: the editor's tick leaves the painting to them.
#include "message_dispatch.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdint>

namespace
{

using tessmar_test::pump_for;

struct CountingWindow : juce::Component
{
    void paint(juce::Graphics& g) override
    {
        ++paints;
        g.fillAll(juce::Colours::darkred);
    }
    int paints = 0;
};

// A window's mark is painted within a few display frames, and a window left without
// marks is not painted over and over (the X server may expose it once).
TEST(WindowPainting, AMarkIsPaintedOnceWithinAFewFramesAndNothingElse)
{
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "no display";
    CountingWindow window;
    window.setBounds(20, 20, 120, 80);
    window.addToDesktop(0);
    window.setVisible(true);
    pump_for(300);
    for (int round = 0; round < 5; ++round)
    {
        const int before = window.paints;
        window.repaint();
        const uint32_t asked = juce::Time::getMillisecondCounter();
        while (window.paints == before && juce::Time::getMillisecondCounter() - asked < 200)
        {
            pump_for(2);
        }
        EXPECT_GT(window.paints, before) << "round " << round;
        EXPECT_LT(juce::Time::getMillisecondCounter() - asked, 100u) << "round " << round;
        pump_for(60);
    }
    const int settled = window.paints;
    for (int i = 0; i < 30; ++i)
    {
        pump_for(10);
    }
    EXPECT_LE(window.paints - settled, 1) << "painted again and again without a mark";
    window.removeFromDesktop();
}

} // namespace
