// Page faults of the calling thread, for tests that show a step touches only memory already there.
#pragma once

#include <sys/resource.h>

#include <cstddef>

namespace tessmar_test
{

#if defined(RUSAGE_THREAD)
inline long thread_page_faults()
{
    rusage usage {};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}
#endif

// Writes deeper into the stack than the step under test reaches, so that a fault it counts is not
// the stack's.
[[gnu::noinline]] inline void touch_stack()
{
    volatile char room[64 * 1024];
    for (size_t i = 0; i < sizeof room; i += 256)
        room[i] = 0;
}

} // namespace tessmar_test
