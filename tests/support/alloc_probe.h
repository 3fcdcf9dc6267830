// The counting allocator a process can be started with (LD_PRELOAD=libtessmar-alloc-probe.so): it
// counts the malloc family's calls and frees on the threads that ask for it, and where each came from.
// A program never links it; it finds these by name (dlsym) and does nothing when they are absent.
//
// TESSMAR_ALLOC_PROBE_OUT names the file that gets the report when the process exits (with ".PID"
// added, one per process started under the probe): the totals,
// then each call site with its count and its return addresses as "module+offset" (addr2line -f -C
// -e MODULE OFFSET names them).
#pragma once

extern "C"
{
    // Counts (on) or stops counting (off) the calling thread's calls.
    using tessmar_alloc_probe_count_fn = void (*)(int on);
    // The counts so far, every counted thread.
    using tessmar_alloc_probe_totals_fn = void (*)(long* allocations, long* frees);
    // Starts the counts and the call sites afresh.
    using tessmar_alloc_probe_reset_fn = void (*)();
}

inline constexpr const char* kAllocProbeCountName = "tessmar_alloc_probe_count_this_thread";
inline constexpr const char* kAllocProbeTotalsName = "tessmar_alloc_probe_totals";
inline constexpr const char* kAllocProbeResetName = "tessmar_alloc_probe_reset";
