#include "tick_source.h"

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

void TickSource::start(int period_ms)
{
    stop();
    if (period_ms < 1)
        return;
    _period_ms = period_ms;
    startTimer(period_ms);
}

void TickSource::stop()
{
    _period_ms = 0;
    stopTimer();
}

void TickSource::timerCallback()
{
    if (_tick)
        _tick();
}

} // namespace tessmar::editor
