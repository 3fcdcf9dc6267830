// Pixel conversions of values that come from the engine's element list: NaN, infinities and huge
// values give a defined int instead of undefined behaviour.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace tessmar::panel
{

// The nearest int, limited to the int range; NaN gives 0.
inline int saturating_round(float v) noexcept
{
    if (!(v == v))
        return 0;
    constexpr float top = 2147483520.0f; // the largest float below 2^31
    if (v >= top)
        return std::numeric_limits<int>::max();
    if (v <= -top)
        return std::numeric_limits<int>::min();
    return static_cast<int>(std::lround(v));
}

} // namespace tessmar::panel
