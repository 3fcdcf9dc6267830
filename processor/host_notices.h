// What the host is to hear from the engine (a program change after every value was pushed, a change
// of the plug-in's own state), told on the message thread. The thread that runs the engine only
// raises a notice: JUCE takes its listener lock to tell the host, and a wrapper's listener may post
// a message (which locks and allocates) or call into the host.
#pragma once

#include "folder_opener.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace tessmar
{

class HostNotices
{
public:
    enum : uint32_t
    {
        program_changed = 1,
        state_changed = 2
    };

    explicit HostNotices(juce::AudioProcessor& processor) noexcept
        : _processor(&processor)
    {
    }

    // [any thread]
    void raise(uint32_t notices) noexcept { _pending.fetch_or(notices, std::memory_order_release); }

    // Tells the host what was raised since the last call, once per kind. [message thread]
    void deliver()
    {
        if (_pending.load(std::memory_order_relaxed) == 0)
            return;
        const std::lock_guard<std::mutex> hold(_lock);
        const uint32_t notices = _pending.exchange(0, std::memory_order_acquire);
        if (_processor == nullptr || notices == 0)
            return;
        _processor->updateHostDisplay(juce::AudioProcessorListener::ChangeDetails {}
                                          .withProgramChanged((notices & program_changed) != 0)
                                          .withNonParameterStateChanged((notices & state_changed) != 0));
    }

    // The processor goes: nothing is told after this returns. [the processor's destructor]
    void forget_processor() noexcept
    {
        const std::lock_guard<std::mutex> hold(_lock);
        _processor = nullptr;
    }

private:
    std::atomic<uint32_t> _pending { 0 };
    std::mutex _lock; // a delivery against the processor's going
    juce::AudioProcessor* _processor;
};

// The processor's own timer on the message thread, with an editor or without one (an open editor
// runs it from its tick): the recorder's folder requests and the host's notices.
class ProcessorTimer : public juce::Timer
{
public:
    explicit ProcessorTimer(std::shared_ptr<HostNotices> notices) noexcept
        : _notices(std::move(notices))
    {
    }
    // [message thread]
    void timerCallback() override
    {
        serve_folder_request();
        _notices->deliver();
    }

private:
    const std::shared_ptr<HostNotices> _notices;
};

} // namespace tessmar
