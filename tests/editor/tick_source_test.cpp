// The editor's tick source on the real message loop: a window that is not on screen gets no vertical
// blanks, so its idle ticks come from the backup alone.
#include "message_dispatch.h"
#include "window/tick_source.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace
{

using tessmar::editor::TickSource;

void pump_messages(uint32_t ms)
{
    const uint32_t end = juce::Time::getMillisecondCounter() + ms;
    while (static_cast<int32_t>(juce::Time::getMillisecondCounter() - end) < 0)
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
}

// The backup waits a few idle periods before its first tick (vertical blanks keep pushing it out),
// then ticks every idle period: a backup left at its long first wait would tick a few times a second.
TEST(TickSource, IdleTicksComeEveryIdlePeriodWhenNoVerticalBlankComes)
{
    constexpr int kIdleMs = 50;
    juce::Component window; // on no screen: no peer, no vertical blanks
    std::vector<uint32_t> ticks;
    ticks.reserve(1024);
    TickSource source(window, [&ticks] { ticks.push_back(juce::Time::getMillisecondCounter()); });
    source.start(1, kIdleMs);
    source.set_cadence(TickSource::Cadence::idle);
    ASSERT_EQ(source.cadence(), TickSource::Cadence::idle);
    ticks.clear();

    pump_messages(1800);
    source.stop();
    ASSERT_GE(ticks.size(), 12u) << "the idle cadence must keep ticking without vertical blanks";
    std::vector<uint32_t> gaps;
    for (size_t i = 1; i < ticks.size(); ++i)
        gaps.push_back(ticks[i] - ticks[i - 1]);
    std::nth_element(gaps.begin(), gaps.begin() + static_cast<std::ptrdiff_t>(gaps.size() / 2), gaps.end());
    const uint32_t median = gaps[gaps.size() / 2];
    EXPECT_GE(median, static_cast<uint32_t>(kIdleMs) / 2);
    EXPECT_LE(median, static_cast<uint32_t>(2 * kIdleMs));
}

} // namespace
