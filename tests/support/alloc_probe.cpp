// The preloadable counting allocator (alloc_probe.h): the malloc family is served by the C library's
// own entry points, and the calls of counted threads are counted per call site into a fixed table, so
// that counting allocates nothing itself.
#include "alloc_probe.h"
#include "libc_allocator.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

constexpr int kFrames = 16;
constexpr int kSkip = 2; // the probe's own frames
constexpr size_t kSites = 4096;

// One slot of the hash table. A count of 0 marks the slot as empty, and the other fields mean
// something only once it is above 0. The hash and is_free together form the key, so an allocation
// and a free with the same hash stay separate.
struct Site
{
    uint64_t hash = 0;
    bool is_free = false;
    long count = 0;
    int frames = 0;
    void* pc[kFrames] = {};
};

Site g_sites[kSites];
// Guards g_sites and g_sites_lost. It is a spin flag, which needs no memory of its own; the two
// totals are atomics and are updated outside it.
std::atomic_flag g_sites_lock = ATOMIC_FLAG_INIT;
long g_sites_lost = 0;
std::atomic<long> g_allocations { 0 };
std::atomic<long> g_frees { 0 };

// Static TLS: reading it inside malloc cannot allocate.
__attribute__((tls_model("initial-exec"))) thread_local bool t_counted = false;
// Set while this thread is inside record. If backtrace allocates, the nested malloc comes back to
// record, and without this flag it could recurse without end.
__attribute__((tls_model("initial-exec"))) thread_local bool t_inside = false;

void record(bool is_free)
{
    (is_free ? g_frees : g_allocations).fetch_add(1, std::memory_order_relaxed);
    // A nested call has already been added to the totals but gets no call site, so the site counts
    // can add up to less than the totals.
    if (t_inside)
        return;
    t_inside = true;
    void* pc[kFrames + kSkip] = {};
    // If backtrace finds fewer frames than are skipped, n is negative: the hash loop does not run
    // and the site is stored with 0 frames.
    const int n = backtrace(pc, kFrames + kSkip) - kSkip;
    uint64_t hash = is_free ? 0x9e3779b97f4a7c15ull : 0x2545f4914f6cdd1dull;
    for (int i = 0; i < n; ++i)
        hash = (hash ^ reinterpret_cast<uintptr_t>(pc[i + kSkip])) * 0x100000001b3ull;
    while (g_sites_lock.test_and_set(std::memory_order_acquire))
    {
    }
    size_t at = hash % kSites;
    size_t probes = 0;
    // Linear probing: from hash % kSites, step on, wrapping from 4095 to 0, until an empty slot or
    // the same key turns up. In a full table the search gives up after kSites steps on a slot with
    // a foreign key, and the call goes to g_sites_lost. Stopping at an empty slot is valid because
    // slots are not emptied one by one; a reset wipes the whole table.
    while (g_sites[at].count != 0 && (g_sites[at].hash != hash || g_sites[at].is_free != is_free) && probes++ < kSites)
        at = (at + 1) % kSites;
    Site& s = g_sites[at];
    if (s.count == 0)
    {
        s.hash = hash;
        s.is_free = is_free;
        s.frames = n > 0 ? n : 0;
        for (int i = 0; i < s.frames; ++i)
            s.pc[i] = pc[i + kSkip];
        s.count = 1;
    }
    else if (s.hash == hash && s.is_free == is_free)
        ++s.count;
    else
        ++g_sites_lost;
    g_sites_lock.clear(std::memory_order_release);
    t_inside = false;
}

inline void on_alloc()
{
    // This runs before the C library is called, so a request that fails is counted too.
    if (t_counted)
        record(false);
}

inline void on_free(const void* p)
{
    // Freeing null releases nothing and is not counted.
    if (t_counted && p != nullptr)
        record(true);
}

void write_all(int fd, const char* s, size_t n)
{
    while (n > 0)
    {
        // write may accept just part of the data, so the loop goes on from where it stopped and
        // gives up on an error.
        const ssize_t w = ::write(fd, s, n);
        if (w <= 0)
            return;
        s += w;
        n -= static_cast<size_t>(w);
    }
}

__attribute__((constructor)) void warm_up()
{
    // backtrace loads the unwinder on its first call, which allocates: done here, uncounted.
    void* pc[4];
    backtrace(pc, 4);
}

__attribute__((destructor)) void report()
{
    const char* path = std::getenv("TESSMAR_ALLOC_PROBE_OUT");
    if (path == nullptr || *path == '\0')
        return;
    // Every process started under the probe reports, each into its own file.
    char file[4096];
    std::snprintf(file, sizeof file, "%s.%d", path, static_cast<int>(::getpid()));
    const int fd = ::open(file, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return;
    char line[1024];
    int n = std::snprintf(line, sizeof line, "allocations %ld frees %ld sites-lost %ld\n", g_allocations.load(),
                          g_frees.load(), g_sites_lost);
    write_all(fd, line, static_cast<size_t>(n));
    for (const Site& s : g_sites)
    {
        if (s.count == 0)
            continue;
        n = std::snprintf(line, sizeof line, "site %s %ld", s.is_free ? "free" : "alloc", s.count);
        write_all(fd, line, static_cast<size_t>(n));
        for (int i = 0; i < s.frames; ++i)
        {
            Dl_info info {};
            // Subtracting the load base makes the offset independent of where the module was
            // mapped: base 0x7000 and return address 0x7125 give 0x124.
            if (dladdr(s.pc[i], &info) != 0 && info.dli_fname != nullptr)
                // The return address minus one lies inside the calling line.
                n = std::snprintf(line, sizeof line, " %s+0x%lx", info.dli_fname,
                                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(s.pc[i]) -
                                                             reinterpret_cast<uintptr_t>(info.dli_fbase) - 1));
            else
                n = std::snprintf(line, sizeof line, " ?+%p", s.pc[i]);
            write_all(fd, line, static_cast<size_t>(n));
        }
        write_all(fd, "\n", 1);
    }
    ::close(fd);
}

} // namespace

extern "C"
{

    __attribute__((visibility("default"))) void tessmar_alloc_probe_count_this_thread(int on)
    {
        // The flag is per thread and starts as false, so each thread that wants to be counted has
        // to make this call itself.
        t_counted = on != 0;
    }

    __attribute__((visibility("default"))) void tessmar_alloc_probe_totals(long* allocations, long* frees)
    {
        if (allocations != nullptr)
            *allocations = g_allocations.load(std::memory_order_relaxed);
        if (frees != nullptr)
            *frees = g_frees.load(std::memory_order_relaxed);
    }

    __attribute__((visibility("default"))) void tessmar_alloc_probe_reset()
    {
        // Holding the lock keeps another thread's record from filling a slot while the table is
        // being wiped.
        while (g_sites_lock.test_and_set(std::memory_order_acquire))
        {
        }
        for (Site& s : g_sites)
            s = Site {};
        g_sites_lost = 0;
        g_allocations.store(0, std::memory_order_relaxed);
        g_frees.store(0, std::memory_order_relaxed);
        g_sites_lock.clear(std::memory_order_release);
    }

    __attribute__((visibility("default"))) void* malloc(size_t size)
    {
        on_alloc();
        // The C library's own entry point is needed here, since calling malloc by name would come
        // straight back to this function.
        return __libc_malloc(size);
    }

    __attribute__((visibility("default"))) void* calloc(size_t count, size_t size)
    {
        on_alloc();
        return __libc_calloc(count, size);
    }

    __attribute__((visibility("default"))) void* realloc(void* p, size_t size)
    {
        // A realloc counts as one allocation and no free, even when the block moves.
        on_alloc();
        return __libc_realloc(p, size);
    }

    __attribute__((visibility("default"))) void free(void* p)
    {
        on_free(p);
        __libc_free(p);
    }

    __attribute__((visibility("default"))) void* memalign(size_t align, size_t size)
    {
        on_alloc();
        return __libc_memalign(align, size);
    }

    __attribute__((visibility("default"))) void* aligned_alloc(size_t align, size_t size)
    {
        on_alloc();
        return __libc_memalign(align, size);
    }

    __attribute__((visibility("default"))) int posix_memalign(void** out, size_t align, size_t size)
    {
        // The alignment must be a power of two no smaller than a pointer: 24 is refused because 24
        // & 23 is 16. Refused calls are not counted, and errors are returned as the result with
        // *out left untouched.
        if (align < sizeof(void*) || (align & (align - 1)) != 0)
            return EINVAL;
        on_alloc();
        void* p = __libc_memalign(align, size);
        if (p == nullptr)
            return ENOMEM;
        *out = p;
        return 0;
    }

    __attribute__((visibility("default"))) void* valloc(size_t size)
    {
        on_alloc();
        return __libc_valloc(size);
    }

    __attribute__((visibility("default"))) void* pvalloc(size_t size)
    {
        on_alloc();
        return __libc_pvalloc(size);
    }

} // extern "C"
