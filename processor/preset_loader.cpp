/*
 * Runs preset jobs on one thread that sleeps on a semaphore. The busy flag passes the job slot
 * back and forth: start() hands it to the loader, which hands it back once the entries are
 * processed and the slot is emptied.
 */
#include "preset_loader.h"

namespace tessmar
{

PresetLoader::PresetLoader(Work work)
    : _work(std::move(work))
    , _thread([this] { run(); })
{
}

PresetLoader::~PresetLoader()
{
    _quit.store(true, std::memory_order_release);
    _wake.release();
    _thread.join();
}

std::uint32_t PresetLoader::start() noexcept
{
    _busy.store(true, std::memory_order_release);
    // A semaphore post wakes the loader without taking a lock.
    _wake.release();
    return ++_started;
}

void PresetLoader::run()
{
    juce::Thread::setCurrentThreadName("Tessmar presets");
    for (;;)
    {
        _wake.acquire();
        if (_busy.load(std::memory_order_acquire))
        {
            for (int i = 0; i < _job.count; ++i)
                _work(_job, i);
            for (int i = 0; i < _job.count; ++i)
                _job.paths[size_t(i)] = {};
            _job.count = 0;
            // Counted before the busy flag drops, so whoever sees the loader idle also sees this
            // ticket finished.
            _done.fetch_add(1, std::memory_order_release);
            _busy.store(false, std::memory_order_release);
        }
        if (_quit.load(std::memory_order_acquire))
            return;
    }
}

} // namespace tessmar
