#include "tick_timer.h"

#include "gui_clock.h"
#include "repaint_batch.h"

#include <algorithm>
#include <limits>

namespace tessmar::gui
{

namespace
{
// Room for every timer an editor holds, so registering one does not move the others mid-run.
constexpr size_t kReserve = 64;

bool is_due(uint32_t now_ms, uint32_t due_ms) noexcept
{
    return static_cast<int32_t>(now_ms - due_ms) >= 0;
}
} // namespace

TimerService& TimerService::instance()
{
    // Never destroyed: timers of components that outlive JUCE's shutdown still find it, and no
    // JUCE timer of its own runs then (it stops once the last registration stops).
    static auto* service = new TimerService();
    return *service;
}

TimerService::TimerService()
{
    _entries.reserve(kReserve);
}

TimerService::Entry* TimerService::find(const TickTimer& timer) noexcept
{
    for (auto& e : _entries)
        if (e.owner == &timer)
            return &e;
    return nullptr;
}

void TimerService::start(TickTimer& timer, int period_ms)
{
    Entry* e = find(timer);
    if (e == nullptr)
    {
        _entries.push_back(Entry { &timer, nullptr, 0, 0 });
        e = &_entries.back();
        timer._registered = true;
    }
    e->period_ms = period_ms;
    e->due_ms = GuiClock::now_ms() + static_cast<uint32_t>(period_ms);
    timer._period_ms = period_ms;
    update_own_timer();
}

void TimerService::stop(TickTimer& timer)
{
    if (Entry* e = find(timer))
        e->period_ms = 0;
    timer._period_ms = 0;
    update_own_timer();
}

void TimerService::remove(TickTimer& timer)
{
    timer._period_ms = 0;
    timer._registered = false;
    if (_running)
    {
        // The run in progress holds an index into the list: leave a gap, erased when the run ends.
        if (Entry* e = find(timer))
        {
            e->owner = nullptr;
            e->period_ms = 0;
            _removed = true;
        }
    }
    else
    {
        std::erase_if(_entries, [&timer](const Entry& e) { return e.owner == &timer; });
    }
    update_own_timer();
}

void TimerService::adopt(juce::Timer& timer)
{
    for (auto& e : _entries)
        if (e.adopted == &timer)
            return;
    _entries.push_back(Entry { nullptr, &timer, 0, 0 });
    take_adopted(_entries.back(), GuiClock::now_ms());
    update_own_timer();
}

void TimerService::release(juce::Timer& timer)
{
    for (auto& e : _entries)
        if (e.adopted == &timer)
        {
            if (e.period_ms > 0 && !timer.isTimerRunning())
                timer.startTimer(e.period_ms);
            e.adopted = nullptr;
            e.period_ms = 0;
            if (_running)
                _removed = true;
        }
    if (!_running)
        std::erase_if(_entries, [](const Entry& e) { return e.owner == nullptr && e.adopted == nullptr; });
    update_own_timer();
}

int TimerService::adopted_period_ms(const juce::Timer& timer) const noexcept
{
    for (const auto& e : _entries)
        if (e.adopted == &timer)
            return e.period_ms;
    return 0;
}

void TimerService::take_adopted(Entry& entry, uint32_t now_ms)
{
    // A JUCE timer that (re)started itself runs at its own interval from here.
    juce::Timer& timer = *entry.adopted;
    if (!timer.isTimerRunning())
        return;
    entry.period_ms = std::max(1, timer.getTimerInterval());
    entry.due_ms = now_ms + static_cast<uint32_t>(entry.period_ms);
    timer.stopTimer();
}

void TimerService::run(uint32_t now_ms)
{
    if (_running)
        return;
    _running = true;
    // The repaints the callbacks ask for go to the windows together when the run ends.
    repaint_batch::open();
    bool adopted_changed = false;
    // By index: a callback may start timers (appended, first due a period later) or remove them.
    for (size_t i = 0; i < _entries.size(); ++i)
    {
        if (_entries[i].adopted != nullptr && _entries[i].adopted->isTimerRunning())
        {
            take_adopted(_entries[i], now_ms);
            adopted_changed = true;
        }
        Entry& e = _entries[i];
        if (e.period_ms <= 0 || !is_due(now_ms, e.due_ms))
            continue;
        const auto period = static_cast<uint32_t>(e.period_ms);
        // Late by a period or more: the phase starts again from now.
        e.due_ms = now_ms - e.due_ms >= period ? now_ms + period : e.due_ms + period;
        if (e.owner != nullptr)
            e.owner->timerCallback();
        else if (e.adopted != nullptr)
            e.adopted->timerCallback();
    }
    _running = false;
    repaint_batch::close();
    if (_removed)
    {
        _removed = false;
        std::erase_if(_entries, [](const Entry& e) { return e.owner == nullptr && e.adopted == nullptr; });
    }
    if (adopted_changed)
        update_own_timer();
}

void TimerService::add_driver()
{
    ++_drivers;
    update_own_timer();
}

void TimerService::remove_driver()
{
    _drivers = std::max(0, _drivers - 1);
    update_own_timer();
}

int TimerService::running_count() const noexcept
{
    return static_cast<int>(std::count_if(_entries.begin(), _entries.end(),
                                          [](const Entry& e)
                                          { return e.period_ms > 0 && (e.owner != nullptr || e.adopted != nullptr); }));
}

void TimerService::update_own_timer()
{
    int shortest = std::numeric_limits<int>::max();
    for (const auto& e : _entries)
        if (e.period_ms > 0 && (e.owner != nullptr || e.adopted != nullptr))
            shortest = std::min(shortest, e.period_ms);
    if (_drivers > 0 || shortest == std::numeric_limits<int>::max())
    {
        _own.stopTimer();
        return;
    }
    if (!_own.isTimerRunning() || _own.getTimerInterval() != shortest)
        _own.startTimer(shortest);
}

void TimerService::OwnTimer::timerCallback()
{
    _service.run(GuiClock::now_ms());
}

TickTimer::~TickTimer()
{
    if (_registered)
        TimerService::instance().remove(*this);
}

void TickTimer::startTimer(int interval_ms)
{
    TimerService::instance().start(*this, std::max(1, interval_ms));
}

void TickTimer::stopTimer()
{
    if (_registered)
        TimerService::instance().stop(*this);
    _period_ms = 0;
}

} // namespace tessmar::gui
