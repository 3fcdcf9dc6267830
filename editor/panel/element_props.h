// Positions in an element's label-property block (FFX_Element::props) that the panel reads. The
// engine fills the block when it builds the element; -2 marks an answer not computed yet.
#pragma once

namespace tessmar::panel::prop
{
constexpr int is_bipolar = 3;          // 1: ":ISBIPOLAR:"
constexpr int is_respons = 5;          // 1: ":ISRESPONS:"
constexpr int is_this_one = 7;         // 1: ":ISTHISONE1:"
constexpr int double_click_random = 8; // 1: ":DBCLRAND:"
constexpr int no_curve_draw = 9;       // 1: ":NOCURVEDRAW:"
constexpr int allow_edit = 10;         // 1: no ":NOEDIT:"
constexpr int update_all = 15;         // 1: ":UPDATEALLPROC" (case-sensitive)
constexpr int mouse_up_default = 16;   // 1: ":MOUSEUPDEFAULT"
constexpr int is_dyna = 17;            // 1: ":ISDYNA:"
constexpr int note = 19;               // 1: "NOTE:" in the label's first part
constexpr int phase_global = 20;       // 1: ":NAME_OSC_PHASE_GLOBAL:"
constexpr int morph_source = 22;       // 1: ":MORPHMENUSRC"
constexpr int rate = 28;               // 1: "RATE" in the label's first part
constexpr int lfe = 30;                // 1: "+LFE:" or "+LFE*:" in the label's first part
constexpr int pitch24 = 31;            // 1: "PITCH24" after the first colon
constexpr int pitch1212 = 32;          // 1: "PITCH1212" after the first colon
constexpr int visual = 34;             // 1: ":VISUAL", takes part in visual links
constexpr int hide_count = 35;         // number of ":H(" groups
constexpr int hide_id = 36;            // their group id
constexpr int show_count = 37;         // number of ":S(" groups
constexpr int visual_dst = 39;         // link ids, -1 when absent
constexpr int visual_rng = 40;
constexpr int visual_ofs = 41;
constexpr int visual_shp = 42;
constexpr int in_visu = 48;     // 1: ":INVISU"
constexpr int is_display = 49;  // 1: ":ISDISPLAY"
constexpr int out_visu_1 = 50;  // 1: ":OUTVISU1"
constexpr int out_visu_2 = 51;  // 1: ":OUTVISU2"
constexpr int visual_rate = 54; // 1: the label begins with "*VISUAL RATE:"
} // namespace tessmar::panel::prop
