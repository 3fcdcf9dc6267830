// Runs a call that must return promptly. One that blocks on a FIFO, reads a device or walks the
// whole file system cannot be cancelled, so the binary stops with a message instead of hanging.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

namespace tessmar_test
{

inline void within_seconds(int seconds, const std::function<void()>& call, const char* what)
{
    std::packaged_task<void()> task(call);
    auto done = task.get_future();
    std::thread thread(std::move(task));
    if (done.wait_for(std::chrono::seconds(seconds)) != std::future_status::ready)
    {
        std::fprintf(stderr, "FAILED: %s did not return within %d s\n", what, seconds);
        std::fflush(stderr);
        std::_Exit(1);
    }
    thread.join();
    done.get();
}

} // namespace tessmar_test
