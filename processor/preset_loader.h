// Preset files are read, decoded and applied on a thread of their own: decoding a large text and
// applying its document take far longer than an audio block, and the audio thread never waits for
// a file. The engine thread fills the job slot while the loader is idle and starts it without a
// lock; the loader runs `work` for each entry of the job (the work takes the engine-owner flag
// itself to apply what it decoded).
#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <semaphore>
#include <thread>

namespace tessmar
{

class PresetLoader
{
public:
    static constexpr int kMaxPaths = 64;
    static constexpr int kDeviceBytes = 128;
    static constexpr int kPathBytes = 4096;

    struct Job
    {
        // Filled by copies (no allocation); the loader drops them when the job ends.
        std::array<juce::String, kMaxPaths> paths;
        // A load from the bar: its one path as UTF-8 text, which the loader makes the string of.
        char bar_path[kPathBytes] = {};
        int count = 0;
        bool from_midi = false;
        char device[kDeviceBytes] = {};
    };

    using Work = std::function<void(const Job& job, int entry)>;

    // [the processor's constructing thread]
    explicit PresetLoader(Work work);
    // Finishes the job under way, then ends the thread. [the processor's destroying thread]
    ~PresetLoader();

    // The job slot while no job is under way, else null. [engine thread]
    Job* free_job() noexcept { return _busy.load(std::memory_order_acquire) ? nullptr : &_job; }
    // Starts the job filled in the slot; gives its ticket. [engine thread]
    std::uint32_t start() noexcept;
    // Whether the job of `ticket` has ended. [any thread]
    bool finished(std::uint32_t ticket) const noexcept
    {
        return std::int32_t(_done.load(std::memory_order_acquire) - ticket) >= 0;
    }
    // [any thread]
    bool idle() const noexcept { return !_busy.load(std::memory_order_acquire); }

    PresetLoader(const PresetLoader&) = delete;
    PresetLoader& operator=(const PresetLoader&) = delete;

private:
    void run();

    Work _work;
    Job _job;
    std::atomic<bool> _busy { false };
    std::atomic<bool> _quit { false };
    std::uint32_t _started = 0; // engine thread only
    std::atomic<std::uint32_t> _done { 0 };
    std::counting_semaphore<> _wake { 0 };
    std::thread _thread;
};

} // namespace tessmar
