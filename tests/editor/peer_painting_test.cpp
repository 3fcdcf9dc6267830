// While an editor is open its tick paints the windows: JUCE's window peers keep only a slow timer of
// their own, and a mark painted by the tick is on screen at once.
#include "message_dispatch.h"
#include "window/peer_painting.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace
{

using tessmar::editor::PeerPainting;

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

// Pumps messages until the window has painted once more; false after `limit_ms` without.
bool painted_within(CountingWindow& window, uint32_t limit_ms)
{
    const int before = window.paints;
    const uint32_t end = juce::Time::getMillisecondCounter() + limit_ms;
    while (window.paints == before && static_cast<int32_t>(juce::Time::getMillisecondCounter() - end) < 0)
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
    return window.paints != before;
}

std::vector<std::optional<double>> display_rates()
{
    std::vector<std::optional<double>> rates;
    for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
        rates.push_back(display.verticalFrequencyHz);
    return rates;
}

TEST(PeerPainting, TheTickPaintsWhileThePeersKeepASlowBackstop)
{
    if (!PeerPainting::active() && juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "no display";
    const auto before = display_rates();
    {
        PeerPainting::Scope scope;
        ASSERT_TRUE(PeerPainting::active());
        for (const auto& rate : display_rates())
            EXPECT_EQ(rate, PeerPainting::kBackstopHz);
        {
            PeerPainting::Scope nested; // a second editor
        }
        EXPECT_TRUE(PeerPainting::active());

        CountingWindow window;
        window.setBounds(20, 20, 120, 80);
        window.addToDesktop(0);
        window.setVisible(true);
        pump_for(300);

        // The peer's own timer still paints, once a second: a mark left alone shows within it.
        window.repaint();
        ASSERT_TRUE(painted_within(window, 2500)) << "the backstop must paint what nobody else does";
        // Just after the backstop's paint, a new mark waits (JUCE's own timer would paint it within
        // 10 ms) until the tick paints it, at once.
        window.repaint();
        const int waiting = window.paints;
        pump_for(300);
        EXPECT_EQ(window.paints, waiting) << "the peer painted on its own at its old rate";
        // The tick paints at once, unless the screen has not yet taken its last picture (a busy
        // machine): then at one of its next ticks, still long before the backstop.
        const uint32_t asked = juce::Time::getMillisecondCounter();
        PeerPainting::paint_pending();
        while (window.paints == waiting && juce::Time::getMillisecondCounter() - asked < 300)
        {
            pump_for(5);
            PeerPainting::paint_pending();
        }
        EXPECT_EQ(window.paints, waiting + 1) << "the tick's paint must reach the window";
        // Nothing marked: nothing painted.
        pump_for(50);
        PeerPainting::paint_pending();
        EXPECT_EQ(window.paints, waiting + 1);
        window.removeFromDesktop();
    }
    EXPECT_FALSE(PeerPainting::active());
    EXPECT_EQ(display_rates(), before) << "the displays' own rates come back with the last editor";
}

} // namespace
