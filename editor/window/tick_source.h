// A periodic callback on the message thread for the editor's tick, with idle cadences that cost
// few wake-ups.
//
// Every wake-up of the message thread costs far more than an idle tick's own work (on a virtual
// machine a bare 1 ms wake-up loop alone takes about a tenth of a core), so the tick comes every
// period only while the user works in the editor. Otherwise it comes every idle period, or, while
// the editor drives the engine itself, once at the time the next silent block is due. The tick says
// which (set_cadence). The ticks come from one juce::Timer; it never catches up: a stall gives one
// late tick. A timed cadence whose next due time is the running timer's next tick keeps the timer
// as it is.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>

namespace tessmar::editor
{

class TickSource : private juce::Timer
{
public:
    enum class Cadence
    {
        busy,  // every period
        idle,  // every idle period
        timed, // once when the GUI clock reaches the due time, then every timed period
    };

    explicit TickSource(std::function<void()> tick);
    ~TickSource() override;
    TickSource(const TickSource&) = delete;
    TickSource& operator=(const TickSource&) = delete;

    // Ticks every `period_ms` (busy) to begin with; `idle_period_ms` is the period of the idle
    // cadences (0: they tick every period too), and `timed_period_ms` the period after a timed
    // cadence's due time (0: the idle period).
    void start(int period_ms, int idle_period_ms = 0, int timed_period_ms = 0);
    void stop();
    // A change of cadence, or of the due time, restarts the timer; so does a timed cadence whose due
    // time has been reached. A due time already reached gives a tick within a millisecond. A due time
    // the running timed period reaches next anyway restarts nothing.
    void set_cadence(Cadence cadence, uint32_t due_ms = 0);

    bool is_running() const noexcept { return _period_ms > 0; }
    Cadence cadence() const noexcept { return _idle_period_ms > 0 ? _cadence : Cadence::busy; }
    // The period of the ticks in force.
    int current_period_ms() const noexcept
    {
        switch (cadence())
        {
            case Cadence::busy:
                return _period_ms;
            case Cadence::idle:
                return _idle_period_ms;
            case Cadence::timed:
                break;
        }
        return timed_period_ms();
    }
    // How often the timer was restarted for a new cadence or due time since start.
    int64_t arm_count() const noexcept { return _arms; }

private:
    void timerCallback() override;
    // Starts the timer: the first tick after `first_ms`, then every period of the cadence.
    void arm(int first_ms);
    void arm_for_cadence();
    int timed_period_ms() const noexcept { return _timed_period_ms > 0 ? _timed_period_ms : _idle_period_ms; }

    std::function<void()> _tick;
    int _period_ms = 0;
    int _idle_period_ms = 0;
    int _timed_period_ms = 0;
    Cadence _cadence = Cadence::busy;
    uint32_t _due_ms = 0;
    // The first tick after an arming comes off the period; the timer takes the period after it.
    bool _first_pending = false;
    // On the GUI clock, when the running timer's next tick is expected.
    uint32_t _next_ms = 0;
    int64_t _arms = 0;
};

} // namespace tessmar::editor
