// The quick steps of a knob: a double click in the knob's left or right third moves it by one musical
// or grid step, and hovering there shows an arrow when such a step would move it.
#pragma once

namespace tessmar::panel
{

// An octave down or up on the 128 MIDI notes (value n / 127).
float note_step(float value, bool up) noexcept;

// The nearest of `intervals` + 1 evenly spaced grid points strictly beyond the value in the step's
// direction; a value within 0.01 of a point counts as on it. The value itself when it is already at
// that end of the range.
float grid_step(float value, int intervals, bool up) noexcept;

// Position 0..24 of a rate or pitch knob's value.
int rate_position(float value) noexcept;
// The next position of the rate table in that direction, or -1 when the position does not move.
int rate_step(int position, bool up) noexcept;

// Whether a hint arrow shows on that side of a rate or 12-semitone pitch knob.
bool rate_hint(int position, bool up) noexcept;

// n of "MORPHMENUSRC<n>" or "MORPHMENUDST<n>" in a label (tag without the number), 1..8; 0 when the
// label has no such tag.
int morph_link_number(const char* label, const char* tag) noexcept;
// Whether the label holds the tag directly followed by the number n.
bool has_morph_link(const char* label, const char* tag, int n) noexcept;

} // namespace tessmar::panel
