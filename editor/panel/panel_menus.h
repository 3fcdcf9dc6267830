// The panel's three popup menus (user locks, morph shapes, a stepped knob's choices): their items
// and the arithmetic of their choices. The panel timer opens them when a gesture has asked.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class KALP_SHAPE_Store;

namespace tessmar::panel
{

// "Lock All" 11, "Lock None" 12, "Lock Invert" 4, "Exit Lock Mode" 13 (enabled only in a lock mode),
// "Same as Lock 1" 14.
void build_lock_menu(juce::PopupMenu& menu, bool lock_mode);
// Lock groups that "Same as Lock 1" locks.
bool same_as_lock_1(int lock_group) noexcept;

// The template submenu (morph templates 20..26, or retime templates 13..16 for a retime display),
// insert 1, remove 2, start with 3 (and 4 ranged), reverse 5 and, ranged, apply range 6.
void build_morph_menu(juce::PopupMenu& menu, bool retime, bool ranged, bool can_insert, bool can_remove);
// Where "Insert This Morph" puts the copy among n shapes at morph position p, and the position of the
// inserted shape afterwards.
int morph_insert_index(int n, float p) noexcept;
float morph_insert_position(int n, int index) noexcept;
// Which of n shapes "Remove This Morph" removes at morph position p.
int morph_remove_index(int n, float p) noexcept;
// The range and offset of a display's band from its link values (-1: none, giving 1 and 0.5).
float band_range(float linked) noexcept;
float band_offset(float linked) noexcept;
// Squeezes every segment end of a shape into the band of range r and offset o.
void apply_band(KALP_SHAPE_Store& shape, float range, float offset);

// One item per name (ids from 1), the current one ticked.
void build_knob_menu(juce::PopupMenu& menu, const juce::StringArray& names, int current);
// The name a value 0..1 stands for among m names, and the value of the name with item id `id`.
int choice_index(float value, int names) noexcept;
float choice_value(int id, int names) noexcept;

} // namespace tessmar::panel
