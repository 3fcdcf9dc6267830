// The editor's periodic work on one wake-up source.
//
// Every JUCE timer costs the message thread wake-ups and a hand-shake with JUCE's timer thread of
// its own, and the idle editor wakes the thread more than it works. So components take a TickTimer
// where they would take a juce::Timer (same calls): it registers its period and callback with the
// one TimerService of the message thread, which the editor's tick runs. While no editor ticks (a
// component alone in a test, or every editor closed), the service wakes itself with one JUCE timer
// at the shortest period it holds. Timers of JUCE's own widgets and of the processor are adopted:
// stopped and run from the service until they are given back. Message thread only.
#pragma once

#include <juce_events/juce_events.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace tessmar::gui
{

class TickTimer;

class TimerService
{
public:
    static TimerService& instance();

    // The editor's tick: runs every timer whose period has passed, each once however late. A timer
    // keeps its phase (its next run is due one period after the last due time), so ticks coarser
    // than its period still give it its rate on average. No allocation.
    void run(uint32_t now_ms);

    // A tick that calls run() regularly: while one exists the service starts no timer of its own.
    void add_driver();
    void remove_driver();

    // A JUCE timer run from here: stopped now and whenever it restarts itself, called at its own
    // interval, and started again by release(). Adopting one twice adopts it once.
    void adopt(juce::Timer& timer);
    void release(juce::Timer& timer);
    // The interval the service keeps for an adopted timer; 0 for one it does not hold.
    int adopted_period_ms(const juce::Timer& timer) const noexcept;

    // Whether the service wakes itself (no driver, and a timer runs): its one JUCE timer.
    bool runs_own_timer() const noexcept { return _own.isTimerRunning(); }
    int running_count() const noexcept;

private:
    friend class TickTimer;
    TimerService();

    struct Entry
    {
        TickTimer* owner = nullptr; // null: removed during a run, erased after it
        juce::Timer* adopted = nullptr;
        int period_ms = 0; // 0: stopped
        uint32_t due_ms = 0;
    };

    void start(TickTimer& timer, int period_ms);
    void stop(TickTimer& timer);
    void remove(TickTimer& timer);
    Entry* find(const TickTimer& timer) noexcept;
    void update_own_timer();
    void take_adopted(Entry& entry, uint32_t now_ms);
    // Every change of an entry's period goes through here, so the running periods stay counted.
    void set_period(Entry& entry, int period_ms);
    // Erases the gaps that removals left, outside a run.
    void compact();

    class OwnTimer : public juce::Timer
    {
    public:
        explicit OwnTimer(TimerService& service)
            : _service(service)
        {
        }
        void timerCallback() override;

    private:
        TimerService& _service;
    };

    std::vector<Entry> _entries;
    // How many running entries have each period, by period (the first is the own timer's interval);
    // room reserved for more periods than an editor uses, so a run does not allocate.
    std::vector<std::pair<int, int>> _running_periods;
    size_t _gaps = 0; // removed entries not yet erased
    int _drivers = 0;
    bool _running = false;
    OwnTimer _own { *this };
};

// A juce::Timer's calls on the service: the same names and meanings.
class TickTimer
{
public:
    TickTimer() = default;
    virtual ~TickTimer();
    TickTimer(const TickTimer&) = delete;
    TickTimer& operator=(const TickTimer&) = delete;

    virtual void timerCallback() = 0;

    // (Re)starts with the first call due one period from now; below 1 ms counts as 1 ms.
    void startTimer(int interval_ms);
    void stopTimer();
    bool isTimerRunning() const noexcept { return _period_ms > 0; }
    int getTimerInterval() const noexcept { return _period_ms; }

private:
    friend class TimerService;
    int _period_ms = 0;
    bool _registered = false;
    mutable size_t _slot = 0; // where the service last had its entry, checked before use
};

} // namespace tessmar::gui
