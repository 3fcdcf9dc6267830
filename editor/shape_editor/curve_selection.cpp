#include "curve_selection.h"

#include "KALP_SHAPE.h"

namespace tessmar::editor
{

void CurveSelection::clear(KALP_SHAPE& shape)
{
    shape.clear_selection();
    _state.animation = true;
}

void CurveSelection::hover(int which, int index) noexcept
{
    const std::array<int32_t, 3> next { which == 0 ? index : -1, which == 1 ? index : -1, which == 2 ? index : -1 };
    auto& s = _state;
    if (next[0] == s.hover_start[0] && next[1] == s.hover_end[0] && next[2] == s.hover_handle[0])
        return;
    s.hover_start[0] = next[0];
    s.hover_end[0] = next[1];
    s.hover_handle[0] = next[2];
    s.animation = true;
}

void CurveSelection::hold(int which, int index) noexcept
{
    auto& s = _state;
    s.hover_start = { -1, which == 0 ? index : -1 };
    s.hover_end = { -1, which == 1 ? index : -1 };
    s.hover_handle = { -1, which == 2 ? index : -1 };
    s.animation = true;
}

void CurveSelection::forget_hover() noexcept
{
    _state.hover_start = _state.hover_end = _state.hover_handle = { -1, -1 };
    _state.animation = true;
}

} // namespace tessmar::editor
