// glibc's own allocator under its internal names, for a replacement of the malloc family that counts
// calls: forwarding to these needs no symbol lookup, which could itself allocate.
#pragma once

#include <cstddef>

extern "C"
{
    void* __libc_malloc(std::size_t);
    void* __libc_calloc(std::size_t, std::size_t);
    void* __libc_realloc(void*, std::size_t);
    void __libc_free(void*);
    void* __libc_memalign(std::size_t, std::size_t);
    void* __libc_valloc(std::size_t);
    void* __libc_pvalloc(std::size_t);
}
