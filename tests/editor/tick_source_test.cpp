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

using tessmar_test::pump_for;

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

    pump_for(1800);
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

// A timed cadence whose next due time is always one timed period on from the last keeps ticking at
// that period without the timer being restarted for each tick; a due time off that period moves the
// ticks to it.
TEST(TickSource, TimedTicksOnThePeriodAreNotArmedAgain)
{
    constexpr int kTimedMs = 11;
    std::vector<uint32_t> ticks;
    ticks.reserve(1024);
    TickSource* self = nullptr;
    uint32_t due = 0;
    int64_t late = 0;
    TickSource source(
        [&]
        {
            const uint32_t now = juce::Time::getMillisecondCounter();
            ticks.push_back(now);
            // A tick later than its due time (a loaded machine) leaves the timer's own next tick off
            // the period: that one is armed again.
            if (static_cast<int32_t>(now - due) > 1)
                ++late;
            due += kTimedMs;
            // After a stall longer than a period the next due time is already past: from now on.
            if (static_cast<int32_t>(due - now) <= 0)
                due = now + kTimedMs;
            self->set_cadence(TickSource::Cadence::timed, due);
        });
    self = &source;
    source.start(1, 30, kTimedMs);
    due = juce::Time::getMillisecondCounter() + kTimedMs;
    source.set_cadence(TickSource::Cadence::timed, due);
    ASSERT_EQ(source.cadence(), TickSource::Cadence::timed);
    EXPECT_EQ(source.current_period_ms(), kTimedMs);
    const int64_t arms_before = source.arm_count();

    pump_for(900);
    const auto on_period = ticks;
    const int64_t arms = source.arm_count() - arms_before;
    const int64_t came_late = late;
    ASSERT_GE(on_period.size(), 30u) << "the timed cadence must keep ticking";
    std::vector<uint32_t> gaps;
    for (size_t i = 1; i < on_period.size(); ++i)
        gaps.push_back(on_period[i] - on_period[i - 1]);
    std::nth_element(gaps.begin(), gaps.begin() + static_cast<std::ptrdiff_t>(gaps.size() / 2), gaps.end());
    EXPECT_EQ(gaps[gaps.size() / 2], static_cast<uint32_t>(kTimedMs));
    // Only ticks that came late move the ticks off the period.
    EXPECT_LE(arms, came_late + static_cast<int64_t>(on_period.size() / 4))
        << on_period.size() << " ticks, " << came_late << " late";

    // A due time off the period comes when asked: 5 ms from now, then every period again.
    ticks.clear();
    due = juce::Time::getMillisecondCounter() + 5;
    const uint32_t asked = due;
    source.set_cadence(TickSource::Cadence::timed, due);
    pump_for(100);
    source.stop();
    ASSERT_GE(ticks.size(), 3u);
    EXPECT_GE(static_cast<int32_t>(ticks[0] - asked), 0);
    EXPECT_LE(static_cast<int32_t>(ticks[0] - asked), 30);
}

} // namespace
