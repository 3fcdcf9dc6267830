#include "tick_source.h"

#include "gui/gui_clock.h"

#include <algorithm>

#if JUCE_LINUX || JUCE_BSD
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace tessmar::editor
{

namespace
{
// How far past a millisecond boundary a timed tick is set: the millisecond counter then already
// shows the millisecond it was due in, even after a short delay of the wake-up.
constexpr long kPastBoundaryNs = 250000;
} // namespace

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
#if JUCE_LINUX || JUCE_BSD
    const int fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd >= 0)
    {
        _fd = fd;
        _hook = std::make_shared<Hook>(Hook { this });
        std::weak_ptr<Hook> hook = _hook;
        juce::LinuxEventLoop::registerFdCallback(fd,
                                                 [hook](int ready)
                                                 {
                                                     if (const auto h = hook.lock())
                                                         h->owner->fd_ready(ready);
                                                 });
    }
#endif
    arm_for_cadence();
}

void TickSource::arm_for_cadence()
{
    switch (cadence())
    {
        case Cadence::busy:
            arm(_period_ms, _period_ms);
            break;
        case Cadence::idle:
            arm(_idle_period_ms, _idle_period_ms);
            break;
        case Cadence::timed:
        {
            const auto left = static_cast<int32_t>(_due_ms - gui::GuiClock::now_ms());
            arm(std::clamp(left, 1, _idle_period_ms), timed_period_ms());
            break;
        }
    }
}

void TickSource::arm(int first_ms, int period_ms)
{
    _on_grid = false;
    ++_arms;
#if JUCE_LINUX || JUCE_BSD
    if (_fd >= 0)
    {
        timespec now {};
        clock_gettime(CLOCK_MONOTONIC, &now);
        // From the millisecond the counter shows now, as the counter reads the same clock.
        const int64_t start_ns = static_cast<int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec / 1000000 * 1000000;
        const int64_t start_ms = start_ns / 1000000;
        const int64_t first_ns = start_ns + static_cast<int64_t>(first_ms) * 1000000LL + kPastBoundaryNs;
        itimerspec spec {};
        spec.it_value.tv_sec = static_cast<time_t>(first_ns / 1000000000LL);
        spec.it_value.tv_nsec = static_cast<long>(first_ns % 1000000000LL);
        spec.it_interval.tv_sec = period_ms / 1000;
        spec.it_interval.tv_nsec = static_cast<long>(period_ms % 1000) * 1000000L;
        if (timerfd_settime(_fd, TFD_TIMER_ABSTIME, &spec, nullptr) == 0)
        {
            // The counter's milliseconds wrap at 32 bits as the counter does. Only against the real
            // clock: a GUI clock set by hand does not follow the timerfd.
            if (cadence() == Cadence::timed && gui::GuiClock::is_system_ms())
            {
                _on_grid = true;
                _next_expiry_ms = static_cast<uint32_t>(start_ms + first_ms);
            }
            return;
        }
        // A timerfd that cannot be armed gives way to a JUCE timer for good.
        _hook.reset();
        juce::LinuxEventLoop::unregisterFdCallback(_fd);
        ::close(_fd);
        _fd = -1;
    }
#endif
    startTimer(first_ms);
}

void TickSource::stop()
{
    _period_ms = 0;
    _cadence = Cadence::busy;
    _on_grid = false;
    stopTimer();
#if JUCE_LINUX || JUCE_BSD
    if (_fd >= 0)
    {
        _hook.reset();
        juce::LinuxEventLoop::unregisterFdCallback(_fd);
        ::close(_fd);
        _fd = -1;
    }
#endif
}

void TickSource::set_cadence(Cadence cadence, uint32_t due_ms)
{
    if (_period_ms <= 0 || _idle_period_ms <= 0)
        return;
    // A timed tick whose due time has passed without the next one set (the drive could not run)
    // comes again soon rather than after the backup period.
    const bool pending = static_cast<int32_t>(due_ms - gui::GuiClock::now_ms()) > 0;
    if (cadence == _cadence && (cadence != Cadence::timed || (due_ms == _due_ms && pending)))
        return;
    // The timerfd's next expiry is the due time: it runs on as it is.
    if (cadence == Cadence::timed && _cadence == Cadence::timed && pending && _on_grid && due_ms == _next_expiry_ms)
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
    // The JUCE timer stands in for the timerfd: after the first tick it keeps the idle period.
    if (cadence() != Cadence::busy && getTimerInterval() != _idle_period_ms)
        startTimer(_idle_period_ms);
    timed_tick();
}

void TickSource::timed_tick()
{
    if (_tick)
        _tick();
}

void TickSource::fd_ready([[maybe_unused]] int fd)
{
#if JUCE_LINUX || JUCE_BSD
    // Reading clears the expirations; however many there were, one tick runs.
    uint64_t expirations = 0;
    while (::read(fd, &expirations, sizeof expirations) < 0 && errno == EINTR)
    {
    }
    if (fd != _fd)
        return;
    if (_on_grid)
        _next_expiry_ms += static_cast<uint32_t>(static_cast<uint64_t>(timed_period_ms()) * expirations);
#endif
    timed_tick();
}

} // namespace tessmar::editor
