// Morph positions and shape indices of a shape generator's shape list.
//
// Shape k of n sits at k / (n - 1), the first at 0 and the last at 1. Computed in single precision
// with the reciprocal taken first, so that a position read back selects the same shape.
#pragma once

#include <array>
#include <cmath>
#include <vector>

namespace tessmar
{

// The morph position of shape k among n shapes; 0 for n < 1. k outside 0..n-1 is not clamped, except
// with one shape, which sits at 1 whatever k (there is no spacing to divide by).
inline float morph_position_of_index(int k, int n) noexcept
{
    if (n < 1)
        return 0.0f;
    if (k == n - 1 || n == 1)
        return 1.0f;
    if (k == 0)
        return 0.0f;
    return (1.0f / static_cast<float>(n - 1)) * static_cast<float>(k);
}

// The shape nearest to morph position p among n shapes, 0..n-1; 0 for n < 1 and for a NaN p.
inline int nearest_shape_index(float p, int n) noexcept
{
    if (n < 1 || std::isnan(p))
        return 0;
    if (p >= 1.0f)
        return n - 1;
    if (p <= 0.0f || n < 2)
        return 0;
    const float span = static_cast<float>(n - 1);
    const float k = std::floor(((1.0f / span) * 0.5f + p) * span);
    if (k >= static_cast<float>(n))
        return n - 1;
    return k < 0.0f ? 0 : static_cast<int>(k);
}

// The order for m shapes that moves the last one (old index m - 1) to position t and keeps the
// others in their order; t < 0 or t >= m - 1 leaves it last. Written into `order` (room for m).
inline void order_moving_last_to(int m, int t, int* order) noexcept
{
    if (t < 0 || t >= m - 1)
        t = m - 1;
    int k = 0;
    for (int i = 0; i < t; ++i)
        order[k++] = i;
    if (m > 0)
        order[k++] = m - 1;
    for (int i = t; i < m - 1; ++i)
        order[k++] = i;
}

inline std::vector<int> order_moving_last_to(int m, int t)
{
    std::vector<int> order(static_cast<size_t>(m > 0 ? m : 0));
    order_moving_last_to(m, t, order.data());
    return order;
}

// True when order holds each index 0..n-1 exactly once.
inline bool is_shape_permutation(const int* order, int n)
{
    if (n < 0 || (n > 0 && order == nullptr))
        return false;
    const auto check = [&](auto& seen)
    {
        for (int i = 0; i < n; ++i)
        {
            const int k = order[i];
            if (k < 0 || k >= n || seen[static_cast<size_t>(k)])
                return false;
            seen[static_cast<size_t>(k)] = true;
        }
        return true;
    };
    // The callback reorders shapes: the marks of any generator the editor makes fit on the stack.
    if (n <= 256)
    {
        std::array<bool, 256> seen {};
        return check(seen);
    }
    std::vector<bool> seen(static_cast<size_t>(n), false);
    return check(seen);
}

} // namespace tessmar
