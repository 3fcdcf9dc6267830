// A single-producer, single-consumer queue of owned pointers with room fixed when it is made: the
// engine thread hands objects to another thread (or takes ready ones from it) without the heap.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace tessmar
{

// Pointers handed from one thread to one other thread, in order; room fixed when made. What is still
// in it when it goes is disposed of.
template <class T, class Dispose = std::default_delete<T>>
class PointerQueue
{
public:
    // The slots are written here: the producer's first push into a slot takes no page fault.
    explicit PointerQueue(size_t capacity_power_of_two)
        : _slots(new T*[capacity_power_of_two]())
        , _mask(capacity_power_of_two - 1)
    {
    }
    ~PointerQueue() { dispose_all(); }
    PointerQueue(const PointerQueue&) = delete;
    PointerQueue& operator=(const PointerQueue&) = delete;

    // [producer] false when full.
    bool push(T* p) noexcept
    {
        const uint64_t t = _tail.load(std::memory_order_relaxed);
        if (t - _head.load(std::memory_order_acquire) > _mask)
            return false;
        _slots[t & _mask] = p;
        _tail.store(t + 1, std::memory_order_release);
        return true;
    }
    // [consumer] null when empty.
    T* pop() noexcept
    {
        const uint64_t h = _head.load(std::memory_order_relaxed);
        if (h == _tail.load(std::memory_order_acquire))
            return nullptr;
        T* p = _slots[h & _mask];
        _head.store(h + 1, std::memory_order_release);
        return p;
    }
    // [producer] Disposed of at once when full.
    void push_or_dispose(T* p) noexcept
    {
        if (!push(p))
            Dispose {}(p);
    }
    // [consumer] Disposes of what it holds now; what the producer adds meanwhile stays.
    void dispose_all() noexcept
    {
        for (uint64_t n = pushed() - taken(); n > 0; --n)
            Dispose {}(pop());
    }
    // Entries pushed so far and taken so far. [any thread]
    uint64_t pushed() const noexcept { return _tail.load(std::memory_order_acquire); }
    uint64_t taken() const noexcept { return _head.load(std::memory_order_acquire); }
    size_t capacity() const noexcept { return _mask + 1; }

private:
    std::unique_ptr<T*[]> _slots;
    const uint64_t _mask;
    alignas(64) std::atomic<uint64_t> _tail { 0 };
    alignas(64) std::atomic<uint64_t> _head { 0 };
};

} // namespace tessmar
