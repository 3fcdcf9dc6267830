/*
 * Replaces the global operator new and delete so that each request for memory raises a
 * process-wide and a per-thread counter before malloc or aligned_alloc serves it. A window
 * measures by difference: it notes the chosen counter when it opens and adds the growth to its own
 * sum when it closes. The replacements work as a set, since delete hands its pointer straight to
 * free; deletions are not counted.
 */
#include "alloc_counter.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace
{
std::atomic<long> g_total { 0 };
// Plain thread_local: no constructor, so reading it inside operator new cannot allocate.
thread_local long t_total = 0;

// Counting comes first, so a request that then fails is counted as well. Over-aligned sizes are
// rounded up: 100 bytes at alignment 64 become 128.
void* counted_alloc(std::size_t size, std::size_t align)
{
    g_total.fetch_add(1, std::memory_order_relaxed);
    ++t_total;
    // malloc(0) may return null, which would be mistaken for exhausted memory below and throw.
    if (size == 0)
        size = 1;
    // aligned_alloc wants a size that is a multiple of the alignment.
    void* p = align > alignof(std::max_align_t) ? std::aligned_alloc(align, (size + align - 1) / align * align)
                                                : std::malloc(size);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

void* counted_alloc_nothrow(std::size_t size, std::size_t align) noexcept
{
    // The exception must be turned into null here, because leaving a noexcept function with it
    // would end the program.
    try
    {
        return counted_alloc(size, align);
    }
    catch (...)
    {
        return nullptr;
    }
}
} // namespace

long alloc_counter::total() noexcept
{
    return g_total.load(std::memory_order_relaxed);
}

long alloc_counter::this_thread() noexcept
{
    return t_total;
}

alloc_counter::Window::Window(Threads threads) noexcept
    : threads_(threads)
{
    open();
}

void alloc_counter::Window::open() noexcept
{
    // Opening an open window must not move start_, or the allocations since the first opening
    // would be lost.
    if (!open_)
    {
        start_ = now();
        open_ = true;
    }
}

void alloc_counter::Window::close() noexcept
{
    if (open_)
    {
        // Opened at 10 and closed at 13, then reopened at 20 and closed at 22, the window holds 3
        // + 2 = 5.
        counted_ += now() - start_;
        open_ = false;
    }
}

long alloc_counter::Window::count() const noexcept
{
    return counted_ + (open_ ? now() - start_ : 0);
}

long alloc_counter::Window::now() const noexcept
{
    // With this_thread, open, close and count must run on the same thread; otherwise the
    // difference mixes two threads' counters.
    return threads_ == Threads::all ? total() : this_thread();
}

void* operator new(std::size_t size)
{
    // Alignment 0 selects the plain malloc branch.
    return counted_alloc(size, 0);
}
void* operator new[](std::size_t size)
{
    return counted_alloc(size, 0);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return counted_alloc_nothrow(size, 0);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return counted_alloc_nothrow(size, 0);
}
void* operator new(std::size_t size, std::align_val_t align)
{
    return counted_alloc(size, std::size_t(align));
}
void* operator new[](std::size_t size, std::align_val_t align)
{
    return counted_alloc(size, std::size_t(align));
}
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept
{
    return counted_alloc_nothrow(size, std::size_t(align));
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept
{
    return counted_alloc_nothrow(size, std::size_t(align));
}

// Both malloc and aligned_alloc memory go back through free.
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    std::free(p);
}
