// A small element list for the panel's pointer gestures: a curve display with range and offset
// knobs, a morph display with its source knob, knobs of every step kind, a 3 x 2 button grid and a
// toggle and a momentary button. The unit tests and the editor host's "panel-fixture" step use it.
#pragma once

#include "command_post.h"

#include <functional>
#include <vector>

namespace tessmar::fixture
{

// Indices of the elements in the list.
enum GestureElement
{
    curve = 0,       // type 9, slot 0, 400 x 200 px on a 1000 x 400 panel, help "Curve help"
    morph_dst = 1,   // type 10, slot 1, MORPHMENUDST1, three shapes
    range_knob = 2,  // the curve's range (0.5)
    offset_knob = 3, // the curve's offset (0.5)
    plain = 4,       // help "Gain help"
    note = 5,
    rate = 6,
    lfe = 7,
    pitch24 = 8,
    morph_src = 9, // MORPHMENUSRC1
    grid = 10,     // 3 columns x 2 rows
    toggle = 11,
    momentary = 12,
    steps30 = 13, // 30 steps (layout value 0.30)
    random = 14,  // :DBCLRAND:
    count = 15
};

// The list, each element with a host-parameter position from `position_of` (-1: none). The panel
// that adopts it gives the two displays their slots (kCurveSlot, kMorphSlot).
std::vector<FFX_Element*>* make_gesture_list(const std::function<int(int element)>& position_of);

// The display slots that the list's two displays hold.
inline constexpr int kCurveSlot = 0;
inline constexpr int kMorphSlot = 1;

} // namespace tessmar::fixture
