// The timer service: components' timers run from one tick at their own rates, cost one wake-up
// source together, survive callbacks that start, stop or delete timers, allocate nothing per tick,
// and hand the repaints of one run to the window together.
#include "alloc_counter.h"
#include "gui/gui_clock.h"
#include "gui/repaint_batch.h"
#include "gui/tick_timer.h"
#include "repaint_counter.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace
{

using tessmar::gui::ManualGuiClock;
using tessmar::gui::TickTimer;
using tessmar::gui::TimerService;

struct Counting : TickTimer
{
    explicit Counting(int period_ms) { startTimer(period_ms); }
    void timerCallback() override
    {
        ++calls;
        if (on_call)
            on_call();
    }
    int calls = 0;
    std::function<void()> on_call;
};

// Stands in for an editor's tick while it exists.
struct Driver
{
    Driver() { TimerService::instance().add_driver(); }
    ~Driver() { TimerService::instance().remove_driver(); }
    void run_for(ManualGuiClock& clock, int ms, int step_ms)
    {
        for (int t = 0; t < ms; t += step_ms)
        {
            clock.advance(static_cast<uint32_t>(step_ms));
            TimerService::instance().run(clock.now());
        }
    }
};

std::vector<std::unique_ptr<Counting>> ten_components()
{
    std::vector<std::unique_ptr<Counting>> timers;
    for (const int period : { 15, 15, 15, 15, 30, 30, 30, 35, 35, 35 })
        timers.push_back(std::make_unique<Counting>(period));
    return timers;
}

TEST(TimerService, TenComponentsAt15And30And35MsRideOneWakeUpSource)
{
    ManualGuiClock clock;
    auto& service = TimerService::instance();
    {
        Driver tick;
        auto timers = ten_components();
        EXPECT_EQ(service.running_count(), 10);
        EXPECT_FALSE(service.runs_own_timer());
        tick.run_for(clock, 1050, 1);
        for (const auto& t : timers)
            EXPECT_EQ(t->calls, 1050 / t->getTimerInterval()) << t->getTimerInterval();
    }
    // Without a tick the service wakes itself, once for all of them, at the shortest period.
    {
        auto timers = ten_components();
        EXPECT_TRUE(service.runs_own_timer());
        for (auto& t : timers)
            t->stopTimer();
        EXPECT_FALSE(service.runs_own_timer());
    }
    EXPECT_EQ(service.running_count(), 0);
}

// The idle tick rides the window's vertical blanks, about 10 ms apart: a 15 ms timer keeps its rate
// on average, a 5 ms timer runs once per tick.
TEST(TimerService, TicksCoarserThanAPeriodKeepTheRateOnAverage)
{
    ManualGuiClock clock;
    Driver tick;
    Counting fifteen(15), five(5), seventy(70);
    tick.run_for(clock, 1050, 10);
    EXPECT_EQ(fifteen.calls, 70);
    EXPECT_EQ(five.calls, 105);
    EXPECT_EQ(seventy.calls, 15);

    // A stall runs each timer once, and the phase starts again from the late tick.
    fifteen.calls = 0;
    clock.advance(500);
    TimerService::instance().run(clock.now());
    EXPECT_EQ(fifteen.calls, 1);
    clock.advance(14);
    TimerService::instance().run(clock.now());
    EXPECT_EQ(fifteen.calls, 1);
    clock.advance(1);
    TimerService::instance().run(clock.now());
    EXPECT_EQ(fifteen.calls, 2);
}

TEST(TimerService, CallbacksMayStartStopAndDeleteTimers)
{
    ManualGuiClock clock;
    Driver tick;
    auto victim = std::make_unique<Counting>(5);
    std::unique_ptr<Counting> late;
    Counting self_stopping(5);
    self_stopping.on_call = [&]
    {
        self_stopping.stopTimer();
        victim.reset();
        late = std::make_unique<Counting>(5);
    };
    tick.run_for(clock, 5, 5);
    EXPECT_EQ(self_stopping.calls, 1);
    EXPECT_EQ(victim, nullptr);
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(late->calls, 0); // first due a period after it started
    tick.run_for(clock, 20, 5);
    EXPECT_EQ(self_stopping.calls, 1);
    EXPECT_EQ(late->calls, 4);
    EXPECT_EQ(TimerService::instance().running_count(), 1);
}

// Thousands of timers (a browser's tiles) removed in a scattered order between runs, some stopped
// and started again: every survivor keeps its rate (a removed one run would be a use after free),
// and the service wakes itself exactly while one runs.
TEST(TimerService, ManyTimersLeaveInAnyOrderAndTheRestKeepTheirRates)
{
    ManualGuiClock clock;
    auto& service = TimerService::instance();
    std::vector<std::unique_ptr<Counting>> timers;
    for (int i = 0; i < 3000; ++i)
        timers.push_back(std::make_unique<Counting>(i % 3 == 0 ? 10 : 20));
    // Every removal goes through a stride that visits the list out of order.
    for (int k = 0, i = 0; k < 2000; ++k, i = (i + 1237) % 3000)
    {
        while (timers[static_cast<size_t>(i)] == nullptr)
            i = (i + 1) % 3000;
        timers[static_cast<size_t>(i)].reset();
        if (k % 500 == 0)
        {
            Driver tick;
            tick.run_for(clock, 20, 10);
        }
    }
    // The tens that are left stop (the twenties still run), then all run at 10 ms.
    for (auto& t : timers)
        if (t != nullptr && t->getTimerInterval() == 10)
            t->stopTimer();
    EXPECT_TRUE(service.runs_own_timer());
    int left = 0;
    for (auto& t : timers)
        if (t != nullptr)
        {
            ++left;
            t->calls = 0;
            if (!t->isTimerRunning())
                t->startTimer(10);
        }
    EXPECT_EQ(left, 1000);
    EXPECT_EQ(service.running_count(), 1000);
    {
        Driver tick;
        tick.run_for(clock, 200, 10);
    }
    for (const auto& t : timers)
        if (t != nullptr)
        {
            EXPECT_EQ(t->calls, 200 / t->getTimerInterval()) << t->getTimerInterval();
        }
    for (auto& t : timers)
        if (t != nullptr)
            t->stopTimer();
    EXPECT_FALSE(service.runs_own_timer());
    timers.clear();
    EXPECT_EQ(service.running_count(), 0);
}

TEST(TimerService, AdoptedJuceTimersRunAtTheirOwnIntervalUntilReleased)
{
    struct Plain : juce::Timer
    {
        void timerCallback() override { ++calls; }
        int calls = 0;
    } plain;
    ManualGuiClock clock;
    Driver tick;
    auto& service = TimerService::instance();
    plain.startTimer(20);
    service.adopt(plain);
    service.adopt(plain);
    EXPECT_FALSE(plain.isTimerRunning());
    EXPECT_EQ(service.adopted_period_ms(plain), 20);
    tick.run_for(clock, 100, 1);
    EXPECT_EQ(plain.calls, 5);

    // It restarts itself at another interval: taken over again at that one.
    plain.startTimer(50);
    tick.run_for(clock, 100, 1);
    EXPECT_FALSE(plain.isTimerRunning());
    EXPECT_EQ(service.adopted_period_ms(plain), 50);
    EXPECT_EQ(plain.calls, 6);

    service.release(plain);
    EXPECT_TRUE(plain.isTimerRunning());
    EXPECT_EQ(plain.getTimerInterval(), 50);
    EXPECT_EQ(service.adopted_period_ms(plain), 0);
    plain.stopTimer();
}

TEST(TimerService, RunningTimersAllocatesNothing)
{
    ManualGuiClock clock;
    Driver tick;
    auto timers = ten_components();
    tick.run_for(clock, 100, 1);
    alloc_counter::Window window(alloc_counter::Window::Threads::this_thread);
    tick.run_for(clock, 2000, 1);
    window.close();
    EXPECT_EQ(window.count(), 0);
    EXPECT_GT(timers.front()->calls, 100);
}

// A window (top-level component, its requests caught) with four children; a timer's callback asks
// for areas of the children as a meter's tick does.
struct Window
{
    Window()
    {
        top.setSize(400, 100);
        for (auto* c : { &a, &b, &far, &cached })
            top.addAndMakeVisible(c);
        a.setBounds(10, 0, 100, 20);
        b.setBounds(10, 20, 100, 20);
        far.setBounds(300, 80, 100, 20);
        cached.setBounds(200, 0, 50, 50);
        top.setVisible(true);                // hidden components ask for no repaint
        top.setCachedComponentImage(window); // owned by the component
        cached.setCachedComponentImage(own);
        window->count = 0;
        own->count = 0;
        window->areas.clear();
    }
    juce::Component top, a, b, far, cached;
    tessmar_test::RepaintCounter* window = new tessmar_test::RepaintCounter(top);
    tessmar_test::RepaintCounter* own = new tessmar_test::RepaintCounter(cached);
};

TEST(TimerService, RepaintsOfOneRunGoToTheWindowTogether)
{
    using Area = juce::Rectangle<int>;
    struct Case
    {
        const char* name;
        std::function<void(Window&)> ask;
        std::vector<Area> window;
        int own;
    };
    auto& service = TimerService::instance();
    const std::vector<Case> cases = {
        { "neighbours as one area",
          [&](Window& w)
          {
              tessmar::gui::repaint_batch::repaint(w.a, { 30, 0, 8, 20 });
              tessmar::gui::repaint_batch::repaint(w.b, { 20, 0, 10, 20 });
          },
          { { 30, 0, 18, 40 } },
          0 },
        { "far apart stay apart",
          [&](Window& w)
          {
              tessmar::gui::repaint_batch::repaint(w.a, { 0, 0, 100, 20 });
              tessmar::gui::repaint_batch::repaint(w.far, { 0, 0, 100, 20 });
          },
          { { 10, 0, 100, 20 }, { 300, 80, 100, 20 } },
          0 },
        { "clipped to the child",
          [&](Window& w) {
              tessmar::gui::repaint_batch::repaint(w.b, { 90, 10, 50, 50 });
          },
          { { 100, 30, 10, 10 } },
          0 },
        { "a hidden child asks for nothing",
          [&](Window& w)
          {
              w.a.setVisible(false); // repaints where it was
              w.window->count = 0;
              w.window->areas.clear();
              tessmar::gui::repaint_batch::repaint(w.a, { 0, 0, 10, 10 });
          },
          {},
          0 },
        { "a cached image is told itself",
          [&](Window& w) {
              tessmar::gui::repaint_batch::repaint(w.cached, { 0, 0, 5, 5 });
          },
          {},
          1 },
    };
    ManualGuiClock clock;
    Driver tick;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Window w;
        Counting timer(10);
        timer.on_call = [&] { c.ask(w); };
        clock.advance(10);
        service.run(clock.now());
        ASSERT_EQ(timer.calls, 1);
        EXPECT_EQ(w.window->count, static_cast<int>(c.window.size()));
        const std::vector<Area> got(w.window->areas.begin(), w.window->areas.end());
        EXPECT_EQ(got, c.window);
        EXPECT_EQ(w.own->count, c.own);
    }

    // Outside a run each request goes out at once.
    Window w;
    tessmar::gui::repaint_batch::repaint(w.a, { 30, 0, 8, 20 });
    EXPECT_EQ(w.window->count, 1);
    tessmar::gui::repaint_batch::repaint(w.b, { 20, 0, 10, 20 });
    EXPECT_EQ(w.window->count, 2);
}

} // namespace
