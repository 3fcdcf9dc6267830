#include "tick_source.h"

#include "gui/gui_clock.h"

#include <algorithm>
#include <cstdlib>

namespace tessmar::editor
{

TickSource::TickSource(std::function<void()> tick)
    : _tick(std::move(tick))
{
}

TickSource::~TickSource()
{
    stop();
}

void TickSource::start(int period_ms, int idle_period_ms, int timed_period_ms)
{
    stop();
    if (period_ms < 1)
        return;
    _period_ms = period_ms;
    _idle_period_ms = idle_period_ms > period_ms ? idle_period_ms : 0;
    _timed_period_ms = _idle_period_ms > 0 && timed_period_ms >= period_ms ? timed_period_ms : 0;
    _cadence = Cadence::busy;
    arm_for_cadence();
}

void TickSource::arm_for_cadence()
{
    switch (cadence())
    {
        case Cadence::busy:
            arm(_period_ms);
            break;
        case Cadence::idle:
            arm(_idle_period_ms);
            break;
        case Cadence::timed:
        {
            const auto left = static_cast<int32_t>(_due_ms - gui::GuiClock::now_ms());
            arm(std::clamp(left, 1, _idle_period_ms));
            break;
        }
    }
}

void TickSource::arm(int first_ms)
{
    ++_arms;
    _first_pending = first_ms != current_period_ms();
    _next_ms = gui::GuiClock::now_ms() + static_cast<uint32_t>(first_ms);
    startTimer(first_ms);
}

void TickSource::stop()
{
    _period_ms = 0;
    _cadence = Cadence::busy;
    _first_pending = false;
    stopTimer();
}

void TickSource::set_cadence(Cadence cadence, uint32_t due_ms)
{
    if (_period_ms <= 0 || _idle_period_ms <= 0)
        return;
    // A timed tick whose due time has passed without the next one set (the drive could not run)
    // comes again soon rather than after the backup period.
    const uint32_t now = gui::GuiClock::now_ms();
    const bool pending = static_cast<int32_t>(due_ms - now) > 0;
    if (cadence == _cadence && (cadence != Cadence::timed || (due_ms == _due_ms && pending)))
        return;
    // The running timer's next tick is the due time (within the millisecond the counter rounds to):
    // it runs on as it is.
    if (cadence == Cadence::timed && _cadence == Cadence::timed && pending && !_first_pending &&
        std::abs(static_cast<int32_t>(due_ms - _next_ms)) <= 1)
    {
        _due_ms = due_ms;
        return;
    }
    _cadence = cadence;
    _due_ms = due_ms;
    arm_for_cadence();
}

void TickSource::timerCallback()
{
    if (_first_pending)
    {
        // JUCE's timer thread may count time from before a restart: a timed tick that comes early
        // waits for its due time.
        const auto left = static_cast<int32_t>(_due_ms - gui::GuiClock::now_ms());
        if (cadence() == Cadence::timed && left > 0)
        {
            startTimer(left);
            return;
        }
        _first_pending = false;
        startTimer(current_period_ms());
    }
    _next_ms = gui::GuiClock::now_ms() + static_cast<uint32_t>(current_period_ms());
    if (_tick)
        _tick();
}

} // namespace tessmar::editor
