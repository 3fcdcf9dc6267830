// A periodic callback on the message thread for the editor's tick, with an idle cadence that
// costs no wake-up of its own.
//
// Every wake-up of the message thread costs far more than an idle tick's own work (on a virtual
// machine a bare 1 ms wake-up loop alone takes about a tenth of a core), so the tick runs every
// period while the user works in the editor, and otherwise rides on the window's vertical-blank
// callbacks, which JUCE's window peer runs anyway to paint; the tick itself says which (set_idle).
// While idle a slow backup timer ticks when no vertical blank came (no window on screen). On Linux
// the timed ticks come from a timerfd that the message loop watches itself (JUCE's fd callbacks,
// which plug-in hosts serve too): one wake-up per tick, no timer thread and no queued message.
// Elsewhere, or without a timerfd, a juce::Timer. It never catches up: a stall gives one late tick.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace tessmar::editor
{

class TickSource : private juce::Timer
{
public:
    // `window`: the component whose vertical blanks carry the idle ticks.
    TickSource(juce::Component& window, std::function<void()> tick);
    ~TickSource() override;
    TickSource(const TickSource&) = delete;
    TickSource& operator=(const TickSource&) = delete;

    // Ticks every `period_ms`; while idle (0: never) on the window's vertical blanks, and every
    // `idle_period_ms` when none came for that long. Starts busy.
    void start(int period_ms, int idle_period_ms = 0);
    void stop();
    // Whether the next ticks may come at the idle period; a change re-arms the timer.
    void set_idle(bool idle);

    bool is_running() const noexcept { return _period_ms > 0; }
    bool is_idle() const noexcept { return _idle && _idle_period_ms > 0; }
    // The timed period now in force (while idle, the backup for missing vertical blanks).
    int current_period_ms() const noexcept { return is_idle() ? _idle_period_ms : _period_ms; }
    // True while the ticks come from the message loop's own fd watch.
    bool uses_fd() const noexcept { return _fd >= 0; }

private:
    void timerCallback() override;
    void fd_ready(int fd);
    void vblank();
    void timed_tick();
    void arm();

    // The fd callback holds this weakly: JUCE may still call a copy of it in the same round of the
    // loop after the source has gone.
    struct Hook
    {
        TickSource* owner = nullptr;
    };

    juce::Component& _window;
    std::function<void()> _tick;
    std::unique_ptr<juce::VBlankAttachment> _vblank;
    uint32_t _last_tick_ms = 0;
    uint32_t _armed_ms = 0; // when the timed ticks were last (re)started
    int _period_ms = 0;
    int _idle_period_ms = 0;
    bool _idle = false;
    int _fd = -1;
    std::shared_ptr<Hook> _hook;
};

} // namespace tessmar::editor
