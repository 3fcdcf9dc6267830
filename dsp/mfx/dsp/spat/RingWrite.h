// Writing into a power-of-two ring whose first `guard` samples are repeated past its end, so that
// readers can take short runs from any position without wrapping.
#pragma once

#include "simd4f.h"

#include <algorithm>

namespace mfx::dsp::spat
{

template <typename T>
inline void copy_run(T* dst, const T* src, int n) noexcept
{
    std::copy(src, src + n, dst);
}

// Runs here are a few dozen samples: copied inline rather than through a library call.
inline void copy_run(float* dst, const float* src, int n) noexcept
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        fnd::Simd4f::loadu(src + i).storeu(dst + i);
    }
    for (; i < n; ++i)
    {
        dst[i] = src[i];
    }
}

// Writes n samples (n at most len) at pos, wrapping at len, and keeps buf[len .. len + guard) equal
// to buf[0 .. guard). buf holds len + guard samples. Returns the new write position.
template <typename T>
inline int ring_write(T* buf, int len, int guard, int pos, const T* src, int n) noexcept
{
    const int n1 = std::min(n, len - pos);
    copy_run(buf + pos, src, n1);
    copy_run(buf, src + n1, n - n1);
    if (pos < guard)
    {
        copy_run(buf + len + pos, src, std::min(n1, guard - pos));
    }
    if (n > n1)
    {
        copy_run(buf + len, src + n1, std::min(n - n1, guard));
    }
    return (pos + n) & (len - 1);
}

// A run of n samples written in place at pos instead of through ring_write: its start, or nullptr
// when it would wrap. ring_commit completes it once written and returns the new write position.
template <typename T>
inline T* ring_run(T* buf, int len, int pos, int n) noexcept
{
    return (pos + n <= len) ? buf + pos : nullptr;
}
template <typename T>
inline int ring_commit(T* buf, int len, int guard, int pos, int n) noexcept
{
    if (pos < guard)
    {
        copy_run(buf + len + pos, buf + pos, std::min(n, guard - pos));
    }
    return (pos + n) & (len - 1);
}

} // namespace mfx::dsp::spat
