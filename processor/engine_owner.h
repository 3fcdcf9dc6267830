// Keeps the engine on one thread at a time.
//
// The audio callback only tries to take ownership: when another thread holds it, that block is
// output as silence and the audio thread never waits. Message-thread entries (state save and
// restore, prepare, release) wait by yielding: the audio thread holds the engine for one block at most.
#pragma once

#include <atomic>
#include <thread>

class EngineOwner
{
public:
    // [any thread]
    bool try_acquire() noexcept
    {
        bool expected = false;
        return _busy.compare_exchange_strong(expected, true, std::memory_order_acquire, std::memory_order_relaxed);
    }

    // [any thread but the audio thread]
    void acquire() noexcept
    {
        while (!try_acquire())
            std::this_thread::yield();
    }

    // [the holding thread]
    void release() noexcept { _busy.store(false, std::memory_order_release); }

    // [any thread]
    bool is_busy() const noexcept { return _busy.load(std::memory_order_relaxed); }

    // Scoped ownership; `wait` false makes it a try. [any thread; waiting: not the audio thread]
    class Scope
    {
    public:
        Scope(EngineOwner& owner, bool wait) noexcept
            : _owner(owner)
        {
            if (wait)
            {
                _owner.acquire();
                _held = true;
            }
            else
                _held = _owner.try_acquire();
        }
        ~Scope()
        {
            if (_held)
                _owner.release();
        }
        bool held() const noexcept { return _held; }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        EngineOwner& _owner;
        bool _held = false;
    };

private:
    std::atomic<bool> _busy { false };
};
