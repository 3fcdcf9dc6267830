// Cheap approximations shared by the control-rate code: base-2 power and logarithm by bit tricks on
// IEEE single-precision floats.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

namespace fnd
{

class Approx
{
public:
    // 2^x: integer part into the exponent, fraction through m = f (f/3 + 2/3) + 1 (exact at the integers).
    // Arguments are held to the normal exponent range (-126..127), NaN counting as -126, so the bit
    // addition can never wrap into the sign.
    static inline float exp2(float x) noexcept
    {
        if (!(x > -126.0f))
            x = -126.0f;
        else if (x > 127.0f)
            x = 127.0f;
        const float fl = std::floor(x);
        const int32_t i = int32_t(fl);
        const float f = x - fl;
        const float m = f * (f * 0.33333334f + 0.6666667f) + 1.0f;
        int32_t bits;
        std::memcpy(&bits, &m, sizeof(bits));
        bits += int32_t(uint32_t(i) << 23);
        float r;
        std::memcpy(&r, &bits, sizeof(r));
        return r;
    }

    // log2(v) for a normal positive float: with v = m 2^e, m in [1, 2): m (2 - m/3) - 5/3 + e.
    static inline float log2(float v) noexcept
    {
        int32_t bits;
        std::memcpy(&bits, &v, sizeof(bits));
        const int32_t e = ((bits >> 23) & 255) - 127;
        bits = (bits & 0x007FFFFF) | (127 << 23);
        float m;
        std::memcpy(&m, &bits, sizeof(m));
        return m * (2.0f - m / 3.0f) - 5.0f / 3.0f + float(e);
    }
};

} // namespace fnd
