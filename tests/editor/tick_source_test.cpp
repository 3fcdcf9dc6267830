// The editor's tick source on the real message loop.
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

// Idle ticks come every idle period, not every period and not a few times a second.
TEST(TickSource, IdleTicksComeEveryIdlePeriod)
{
    constexpr int kIdleMs = 50;
    std::vector<uint32_t> ticks;
    ticks.reserve(1024);
    TickSource source([&ticks] { ticks.push_back(juce::Time::getMillisecondCounter()); });
    source.start(1, kIdleMs);
    source.set_cadence(TickSource::Cadence::idle);
    ASSERT_EQ(source.cadence(), TickSource::Cadence::idle);
    ticks.clear();

    pump_messages(1800);
    source.stop();
    ASSERT_GE(ticks.size(), 12u) << "the idle cadence must keep ticking";
    std::vector<uint32_t> gaps;
    for (size_t i = 1; i < ticks.size(); ++i)
        gaps.push_back(ticks[i] - ticks[i - 1]);
    std::nth_element(gaps.begin(), gaps.begin() + static_cast<std::ptrdiff_t>(gaps.size() / 2), gaps.end());
    const uint32_t median = gaps[gaps.size() / 2];
    EXPECT_GE(median, static_cast<uint32_t>(kIdleMs) / 2);
    EXPECT_LE(median, static_cast<uint32_t>(2 * kIdleMs));
}

} // namespace
