// What the panel reads from an element's type code and its 64 layout values (FFX_Element::type and
// ::params). The engine sets both when it builds the element; the layout positions are the
// structure's, so they are written only here (tools/check-gui-ids.sh).
#pragma once

#include "command_post.h"

#include <cstdint>

namespace tessmar::panel
{

// The element types are the engine's (command_post.h): it writes them, the panel reads them.
using ::ElementType;

// Types below first_drawn or above last_drawn are not drawn; those between that are none of the
// named kinds get their title only.
constexpr bool is_drawn_type(int type) noexcept
{
    return type >= ElementType::first_drawn && type <= ElementType::last_drawn;
}

constexpr bool is_curve_display(int type) noexcept
{
    return type == ElementType::curve_follow || type == ElementType::curve_morph_mix;
}

constexpr bool is_knob_type(int type) noexcept
{
    return type >= ElementType::knob && type <= ElementType::knob_stepped;
}

// The types that keep a copy of their shape for drawing.
constexpr bool keeps_shape_cache(int type) noexcept
{
    return is_curve_display(type) || type == ElementType::title_only;
}

// The types a switch can hide or show.
constexpr bool is_hideable_type(int type) noexcept
{
    return keeps_shape_cache(type) || is_knob_type(type) || type == ElementType::button;
}

// What a visual-link source sets on its display. The kind also picks the source's link id
// (prop::visual_dst + kind) and its slot in the display's link values.
enum VisualLinkKind : int32_t
{
    link_range = 1,
    link_offset = 2,
    link_shape = 3,
};

// Positions in an element's layout values (FFX_Element::params). Several positions mean different
// things for different types.
namespace layout
{
constexpr int button_blank = 0;  // buttons: 0.5 or more, not drawn (the engine's highlight sets 0.2)
constexpr int button_corner = 6; // buttons and cells: corner radius as a fraction of the height
// Knobs: the pointer's inner and outer reach and its thickness.
constexpr int knob_inner_reach = 12;
constexpr int knob_outer_reach = 13;
constexpr int knob_thickness = 14;
// Curve displays: the meter bar's alpha, corner, width and position.
constexpr int meter_alpha = 12;
constexpr int meter_corner = 13;
constexpr int meter_width = 14;
constexpr int meter_position = 15;
// Buttons: at most 0.5 is a momentary button, above it a latching one.
constexpr int button_latching = 13;
// Button grids: extra cells, columns and rows (steps of 1/9), the cells' two padding values, the
// range switch (above 0.5: steps of 1/90), and the cell text's size and font.
constexpr int grid_extra = 15;
constexpr int grid_columns = 16;
constexpr int grid_rows = 17;
constexpr int cell_pad_x = 18;
constexpr int cell_pad_y = 19;
constexpr int grid_range = 20;
constexpr int cell_text_size = 22;
constexpr int cell_text_font = 23;
// Buttons: above 0.5, a press draws the routing overlay, from the seven outer values (the first is
// also the overlay's speed), the inner-shape flag and the seven inner values.
constexpr int overlay = 24;
constexpr int overlay_outer = 25;
constexpr int overlay_inner_shape = 32;
constexpr int overlay_inner = 33;
constexpr int overlay_values = 7;
// Knobs and steppers: the step setting (number of steps / 100; 1 or more: bipolar).
constexpr int step_setting = 48;
} // namespace layout

} // namespace tessmar::panel
