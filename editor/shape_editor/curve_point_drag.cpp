/*
 * Prepares the snapping of a point drag and watches the pointer for a shake that switches it. A
 * press sets snap_hold to 3 and rearms the shake detection; follow_shake then takes each pointer
 * position and flips snap_hold between 3 and 0 on a quick change of direction.
 */
#include "curve_point_drag.h"

#include <algorithm>
#include <vector>

namespace tessmar::editor
{
namespace
{
int sign_of(float v) noexcept
{
    return v > 0.0f ? 1 : (v < 0.0f ? -1 : 0);
}

// The k / n steps and one more value, ascending without duplicates.
juce::Array<float> steps_with(int n, float extra)
{
    std::vector<float> v;
    v.reserve(static_cast<size_t>(n) + 2);
    for (int k = 0; k <= n; ++k)
        v.push_back(static_cast<float>(k) / static_cast<float>(n));
    // A value that is not finite is left out, as NaN would break the ordering std::sort relies on.
    if (std::isfinite(extra))
        v.push_back(extra);
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return juce::Array<float>(v.data(), static_cast<int>(v.size()));
}
} // namespace

void CurvePointDrag::press_point(uint32_t now_ms, std::array<float, 2> point, std::array<float, 2> press, float width,
                                 float height, int columns, int rows)
{
    _state.snap_hold = 3;
    _state.shake.rearm(now_ms, press[0]);
    // The press position joins the grid steps: x = 100 of 320 with 4 columns gives 0, 0.25,
    // 0.3125, 0.5, 0.75, 1.
    _state.x_snap = steps_with(columns, width > 0.0f ? press[0] / width : 0.0f);
    _state.y_snap = steps_with(rows, height > 0.0f ? 1.0f - press[1] / height : 0.0f);
    _state.pressed_point = { point[0] * width, (1.0f - point[1]) * height };
}

void CurvePointDrag::press_end(uint32_t now_ms, float press_x) noexcept
{
    _state.snap_hold = 3;
    _state.shake.rearm(now_ms, press_x);
}

void CurvePointDrag::follow_shake(float x, uint32_t now_ms) noexcept
{
    const uint32_t t = now_ms;
    const int direction = sign_of(x - _state.shake.last_x);
    if (direction != 0 && direction == -_state.shake.last_direction)
    {
        // At least 1 ms, so two events in the same millisecond do not divide by zero.
        const float interval = static_cast<float>(std::max<uint32_t>(1, t - _state.shake.reversal_ms));
        const bool fast = std::abs(x - _state.shake.reversal_x) / interval > 0.5f;
        // From a reversal at x = 100 to one at x = 160 after 100 ms, the speed is 0.6 pixels per
        // ms, which toggles unless the last toggle was within 2000 ms. The unsigned differences
        // stay right when the clock wraps.
        if (t - _state.shake.toggle_ms > 2000 && t - _state.shake.reversal_ms < 140 && fast)
        {
            _state.snap_hold = _state.snap_hold == 3 ? 0 : 3;
            _state.shake.toggle_ms = t;
        }
        _state.shake.reversal_ms = t;
        _state.shake.reversal_x = x;
    }
    // A pause keeps the last direction, so a reversal after it is still noticed.
    if (direction != 0)
        _state.shake.last_direction = direction;
    _state.shake.last_x = x;
}

} // namespace tessmar::editor
