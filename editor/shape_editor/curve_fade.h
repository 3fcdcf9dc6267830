// The two ways the curve view's fades move on each timer tick, shared by the view's overlays and its
// zoom bar: toward 1 or 0 at a rate per second, or down from 1 where something else sets it.
#pragma once

#include <algorithm>

namespace tessmar::editor
{

// Moves a fade toward 1 at `rise` or toward 0 at `fall` per second; returns whether it moved.
inline bool move_fade(float& value, bool up, float rise, float fall, float dt) noexcept
{
    const float before = value;
    value = up ? std::min(1.0f, value + rise * dt) : std::max(0.0f, value - fall * dt);
    return value != before;
}

// A falling value that something else sets to 1; returns whether it moved.
inline bool fall_fade(float& value, float rate, float dt) noexcept
{
    if (value <= 0.0f)
        return false;
    value = std::max(0.0f, value - rate * dt);
    return true;
}

} // namespace tessmar::editor
