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
    _running_periods.reserve(kReserve);
}

TimerService::Entry* TimerService::find(const TickTimer& timer) noexcept
{
    // Thousands of tiles may hold timers: the slot a timer remembers saves the search.
    if (timer._slot < _entries.size() && _entries[timer._slot].owner == &timer)
        return &_entries[timer._slot];
    for (size_t i = 0; i < _entries.size(); ++i)
        if (_entries[i].owner == &timer)
        {
            timer._slot = i;
            return &_entries[i];
        }
    return nullptr;
}

void TimerService::set_period(Entry& entry, int period_ms)
{
    const auto at = [this](int period)
    {
        return std::lower_bound(_running_periods.begin(), _running_periods.end(), period,
                                [](const std::pair<int, int>& p, int v) { return p.first < v; });
    };
    if (entry.period_ms > 0)
        if (const auto p = at(entry.period_ms); p != _running_periods.end() && p->first == entry.period_ms)
            if (--p->second <= 0)
                _running_periods.erase(p);
    entry.period_ms = period_ms;
    if (period_ms > 0)
    {
        const auto p = at(period_ms);
        if (p != _running_periods.end() && p->first == period_ms)
            ++p->second;
        else
            _running_periods.insert(p, { period_ms, 1 });
    }
}

void TimerService::compact()
{
    if (_running || _gaps == 0)
        return;
    std::erase_if(_entries, [](const Entry& e) { return e.owner == nullptr && e.adopted == nullptr; });
    _gaps = 0;
    for (size_t i = 0; i < _entries.size(); ++i)
        if (_entries[i].owner != nullptr)
            _entries[i].owner->_slot = i;
}

void TimerService::start(TickTimer& timer, int period_ms)
{
    Entry* e = find(timer);
    if (e == nullptr)
    {
        _entries.push_back(Entry { &timer, nullptr, 0, 0 });
        e = &_entries.back();
        timer._registered = true;
        timer._slot = _entries.size() - 1;
    }
    set_period(*e, period_ms);
    e->due_ms = GuiClock::now_ms() + static_cast<uint32_t>(period_ms);
    timer._period_ms = period_ms;
    update_own_timer();
}

void TimerService::stop(TickTimer& timer)
{
    if (Entry* e = find(timer))
        set_period(*e, 0);
    timer._period_ms = 0;
    update_own_timer();
}

void TimerService::remove(TickTimer& timer)
{
    timer._period_ms = 0;
    timer._registered = false;
    // A gap, erased later: a run in progress holds an index into the list, and erasing one entry at
    // a time would make removing many timers cost the square of their number.
    if (Entry* e = find(timer))
    {
        set_period(*e, 0);
        e->owner = nullptr;
        ++_gaps;
    }
    if (_gaps > _entries.size() / 2)
        compact();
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
            set_period(e, 0);
            ++_gaps;
        }
    compact();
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
    set_period(entry, std::max(1, timer.getTimerInterval()));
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
    compact();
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
    if (_drivers > 0 || _running_periods.empty())
    {
        _own.stopTimer();
        return;
    }
    const int shortest = _running_periods.front().first;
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
