// A periodic callback on the message thread for the editor's tick.
#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace tessmar::editor
{

class TickSource : private juce::Timer
{
public:
    explicit TickSource(std::function<void()> tick);
    ~TickSource() override;
    TickSource(const TickSource&) = delete;
    TickSource& operator=(const TickSource&) = delete;

    void start(int period_ms);
    void stop();
    bool is_running() const noexcept { return _period_ms > 0; }
    int period_ms() const noexcept { return _period_ms; }

private:
    void timerCallback() override;

    std::function<void()> _tick;
    int _period_ms = 0;
};

} // namespace tessmar::editor
