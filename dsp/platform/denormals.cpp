/*
 * Switches the calling thread's floating-point unit to flush denormals for the lifetime of an
 * object, which must therefore be destroyed on the thread that created it. On other processors it
 * does nothing.
 */
#include "platform/denormals.h"

#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__)
#include <xmmintrin.h>
#define TESSMAR_DENORM_SSE 1
#endif

namespace fnd
{

ScopedFlushDenormals::ScopedFlushDenormals() noexcept
{
#if defined(TESSMAR_DENORM_SSE)
    _saved = _mm_getcsr();
    // The OR keeps the rounding mode and exception masks as they were.
    _mm_setcsr(static_cast<unsigned int>(_saved) | 0x8040u); // FTZ | DAZ
#elif defined(__aarch64__)
    unsigned long long fpcr;
    asm volatile("mrs %0, fpcr" : "=r"(fpcr));
    _saved = fpcr;
    asm volatile("msr fpcr, %0" ::"r"(fpcr | (1ull << 24))); // FZ
#endif
}

ScopedFlushDenormals::~ScopedFlushDenormals() noexcept
{
#if defined(TESSMAR_DENORM_SSE)
    _mm_setcsr(static_cast<unsigned int>(_saved));
#elif defined(__aarch64__)
    asm volatile("msr fpcr, %0" ::"r"(_saved));
#endif
}

} // namespace fnd
