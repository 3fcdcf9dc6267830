// A periodic callback on the message thread for the editor's tick, with idle cadences that cost
// few wake-ups.
//
// Every wake-up of the message thread costs far more than an idle tick's own work (on a virtual
// machine a bare 1 ms wake-up loop alone takes about a tenth of a core), so the tick comes every
// period only while the user works in the editor. Otherwise it comes every idle period, or, while
// the editor drives the engine itself, once at the time the next silent block is due. The tick says
// which (set_cadence). On Linux the ticks come from a timerfd that the message loop watches itself
// (JUCE's fd callbacks, which plug-in hosts serve too): one wake-up per tick, no timer thread and no
// queued message. Elsewhere, or without a timerfd, a juce::Timer. It never catches up: a stall gives
// one late tick. A timed cadence whose next due time falls on the timerfd's own period keeps it
// running as it is: a due time that moves by one period per tick re-arms nothing.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>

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
    // A change of cadence, or of the due time, re-arms the timer; so does a timed cadence whose due
    // time has been reached. A due time already reached gives a tick within a millisecond. A due time
    // the running timed period reaches next anyway re-arms nothing.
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
    // How often the timerfd was armed since start (its system call is a cost of its own).
    int64_t arm_count() const noexcept { return _arms; }
    // True while the ticks come from the message loop's own fd watch.
    bool uses_fd() const noexcept { return _fd >= 0; }

private:
    void timerCallback() override;
    void fd_ready(int fd);
    void timed_tick();
    // Arms the timed ticks: the first after `first_ms` (past the next millisecond boundary, so that
    // the millisecond counter shows it whole), then every `period_ms`.
    void arm(int first_ms, int period_ms);
    void arm_for_cadence();
    int timed_period_ms() const noexcept { return _timed_period_ms > 0 ? _timed_period_ms : _idle_period_ms; }

    // The fd callback holds this weakly: JUCE may still call a copy of it in the same round of the
    // loop after the source has gone.
    struct Hook
    {
        TickSource* owner = nullptr;
    };

    std::function<void()> _tick;
    int _period_ms = 0;
    int _idle_period_ms = 0;
    int _timed_period_ms = 0;
    Cadence _cadence = Cadence::busy;
    uint32_t _due_ms = 0;
    // While the timerfd runs a timed cadence: the millisecond its next expiry shows on the counter.
    bool _on_grid = false;
    uint32_t _next_expiry_ms = 0;
    int64_t _arms = 0;
    int _fd = -1;
    std::shared_ptr<Hook> _hook;
};

} // namespace tessmar::editor
