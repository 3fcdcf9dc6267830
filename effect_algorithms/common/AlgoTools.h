// Small laws shared by the algorithms' coefficient code.
#pragma once

#include <algorithm>

namespace mfx::pi::algo
{

// Polynomial approximation of cot(pi x) for x = f / fs, the bilinear prewarp term of most designs.
// x is kept in (0, 0.49]: a design frequency at or past Nyquist (low host rates) would otherwise
// make the filter unstable.
inline float prewarp_cot(float f, float inv_fs) noexcept
{
    float x = f * inv_fs;
    x = std::min(0.49f, std::max(1e-7f, x)); // this order also maps NaN to a finite value
    const float x2 = x * x;
    return (0.31830987f + x2 * (-1.0471976f - 0.86128545f * x2)) / x;
}

} // namespace mfx::pi::algo
