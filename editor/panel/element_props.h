// Positions in an element's label-property block (FFX_Element::props) that the panel reads. The
// engine fills the block when it builds the element; -2 marks an answer not computed yet.
#pragma once

namespace tessmar::panel::prop
{
constexpr int no_curve_draw = 9; // 1: ":NOCURVEDRAW:"
constexpr int allow_edit = 10;   // 1: no ":NOEDIT:"
constexpr int update_all = 15;   // 1: ":UPDATEALLPROC" (case-sensitive)
constexpr int visual = 34;       // 1: ":VISUAL", takes part in visual links
constexpr int hide_count = 35;   // number of ":H(" groups
constexpr int hide_id = 36;      // their group id
constexpr int show_count = 37;   // number of ":S(" groups
constexpr int visual_dst = 39;   // link ids, -1 when absent
constexpr int visual_rng = 40;
constexpr int visual_ofs = 41;
constexpr int visual_shp = 42;
constexpr int in_visu = 48;     // 1: ":INVISU"
constexpr int is_display = 49;  // 1: ":ISDISPLAY"
constexpr int out_visu_1 = 50;  // 1: ":OUTVISU1"
constexpr int out_visu_2 = 51;  // 1: ":OUTVISU2"
constexpr int visual_rate = 54; // 1: the label begins with "*VISUAL RATE:"
} // namespace tessmar::panel::prop
