// Internal helpers of the descriptor classes: the byte limit of display texts and the limiting of
// values, kept in one place so every descriptor applies the same rules.
#pragma once

#include <cmath>

namespace mfx
{
namespace pi
{
namespace param
{
namespace desc_util
{

// Display texts hold at most len bytes, or 1024 when len is 0 or above 1023 (the 1024-byte buffers
// of the number display).
inline long text_limit(int len)
{
    return (len >= 1 && len <= 1023) ? long(len) : 1024L;
}

// Limits v to [lo, hi]; NaN gives lo, so results always stay inside the range.
inline double limit(double v, double lo, double hi)
{
    if (!(v >= lo))
    {
        return lo;
    }
    return (v > hi) ? hi : v;
}

} // namespace desc_util
} // namespace param
} // namespace pi
} // namespace mfx
