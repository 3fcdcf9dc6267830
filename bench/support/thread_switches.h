// Context switches of the calling thread so far: a block timed between two equal counts ran without
// the kernel switching its thread out, so its time is what the plug-in itself spent.
#pragma once

#include <sys/resource.h>

namespace tessmar_bench
{

inline long thread_switches()
{
    rusage u {};
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_nivcsw + u.ru_nvcsw;
}

} // namespace tessmar_bench
