/*
 * Keeps the indices of the hovered and held parts, and raises the animation flag with them so that
 * the highlights get moved.
 */
#include "curve_selection.h"

#include "KALP_SHAPE.h"

namespace tessmar::editor
{

void CurveSelection::clear(KALP_SHAPE& shape)
{
    shape.clear_selection();
    _state.animation = true;
}

namespace
{
// The indices of the start point, the end point and the handle a part of segment `index` gives.
std::array<int32_t, 3> indices_of(CurveSelection::Part part, int index) noexcept
{
    using Part = CurveSelection::Part;
    // A handle of segment 3 gives { -1, -1, 3 }; Part::none gives -1 three times, which clears the
    // hover.
    return { part == Part::start_point ? index : -1, part == Part::end_point ? index : -1,
             part == Part::handle ? index : -1 };
}
} // namespace

void CurveSelection::hover(Part part, int index) noexcept
{
    const auto next = indices_of(part, index);
    auto& s = _state;
    // Pointer moves over the same part end here, so they don't wake the animation again. The held
    // indices in [1] are not touched.
    if (next[0] == s.hover_start[0] && next[1] == s.hover_end[0] && next[2] == s.hover_handle[0])
        return;
    s.hover_start[0] = next[0];
    s.hover_end[0] = next[1];
    s.hover_handle[0] = next[2];
    s.animation = true;
}

void CurveSelection::hold(Part part, int index) noexcept
{
    auto& s = _state;
    const auto held = indices_of(part, index);
    // All three pairs are overwritten, so one part at most is held and the hover gives way to it.
    s.hover_start = { -1, held[0] };
    s.hover_end = { -1, held[1] };
    s.hover_handle = { -1, held[2] };
    s.animation = true;
}

void CurveSelection::forget_hover() noexcept
{
    _state.hover_start = _state.hover_end = _state.hover_handle = { -1, -1 };
    _state.animation = true;
}

} // namespace tessmar::editor
