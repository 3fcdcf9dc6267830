// Counts calls of the global allocation functions (every form of operator new) in a test binary
// that links alloc_counter: the library replaces them, so link it only where counting is wanted.
#pragma once

namespace alloc_counter
{

// Allocations so far in this process, every thread.
long total() noexcept;

// Allocations so far on the calling thread.
long this_thread() noexcept;

// Counts the allocations made while it is open (from construction until close()). Reopening adds to
// the count, so one window can cover only the calls under test and skip the set-up between them.
class Window
{
public:
    enum class Threads
    {
        all,
        this_thread
    };

    explicit Window(Threads threads = Threads::all) noexcept;

    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    void open() noexcept;
    void close() noexcept;
    long count() const noexcept;

private:
    long now() const noexcept;

    Threads threads_;
    bool open_ = false;
    long start_ = 0;
    long counted_ = 0;
};

} // namespace alloc_counter
