#include "tick_source.h"

#if JUCE_LINUX || JUCE_BSD
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#endif

namespace tessmar::editor
{

TickSource::TickSource(juce::Component& window, std::function<void()> tick)
    : _window(window)
    , _tick(std::move(tick))
{
}

TickSource::~TickSource()
{
    stop();
}

void TickSource::start(int period_ms, int idle_period_ms)
{
    stop();
    if (period_ms < 1)
        return;
    _period_ms = period_ms;
    _idle_period_ms = idle_period_ms > period_ms ? idle_period_ms : 0;
    _idle = false;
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
    arm();
}

void TickSource::arm()
{
    const int period = current_period_ms();
    _armed_ms = juce::Time::getMillisecondCounter();
#if JUCE_LINUX || JUCE_BSD
    if (_fd >= 0)
    {
        itimerspec spec {};
        spec.it_interval.tv_sec = period / 1000;
        spec.it_interval.tv_nsec = static_cast<long>(period % 1000) * 1000000L;
        spec.it_value = spec.it_interval;
        if (timerfd_settime(_fd, 0, &spec, nullptr) == 0)
            return;
        // A timerfd that cannot be armed gives way to a JUCE timer for good.
        _hook.reset();
        juce::LinuxEventLoop::unregisterFdCallback(_fd);
        ::close(_fd);
        _fd = -1;
    }
#endif
    startTimer(period);
}

void TickSource::stop()
{
    _period_ms = 0;
    _idle = false;
    _vblank.reset();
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

void TickSource::set_idle(bool idle)
{
    if (idle == _idle || _period_ms <= 0)
        return;
    const int before = current_period_ms();
    _idle = idle;
    if (is_idle())
        _vblank = std::make_unique<juce::VBlankAttachment>(&_window, [this] { vblank(); });
    else
        _vblank.reset();
    if (current_period_ms() != before)
        arm();
}

void TickSource::timerCallback()
{
    timed_tick();
}

void TickSource::vblank()
{
    const uint32_t now = juce::Time::getMillisecondCounter();
    _last_tick_ms = now;
#if JUCE_LINUX || JUCE_BSD
    // Push the backup's next expiry out: while vertical blanks come it never wakes the thread. Once
    // half its period has gone is soon enough, and saves a system call on most vertical blanks.
    if (_fd >= 0 && now - _armed_ms >= static_cast<uint32_t>(_idle_period_ms) / 2)
        arm();
#endif
    if (_tick)
        _tick();
}

void TickSource::timed_tick()
{
    const uint32_t now = juce::Time::getMillisecondCounter();
    // While idle the timer only stands in for vertical blanks that did not come.
    if (is_idle() && now - _last_tick_ms < static_cast<uint32_t>(_idle_period_ms) / 2)
        return;
    _last_tick_ms = now;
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
#endif
    timed_tick();
}

} // namespace tessmar::editor
