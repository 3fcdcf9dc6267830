// Pitch helpers shared by the flux effect, the ring modulator and the wavetable effect: the stepped
// parameter decoding, the 36 scales of the unit "Scales & Modes" with their quantiser, and the
// MIDI note table with its interpolation.
#pragma once

namespace turnix_pitch
{
constexpr int kScaleRows = 38; // 0 off, 1..36 scales, 37 chromatic
constexpr int kScaleEntries = 13;

using Scale_Table = double[kScaleRows][kScaleEntries];

// Stepped value: `steps` at 1 or more, 0 at 0 or less (and for NaN), else the nearest step.
int decode_steps(float v, int steps) noexcept;

// Every row -1 (not in the scale); rows 1..36 hold their semitones and 12 (the next root).
void fill_scale_table(Scale_Table& table) noexcept;

// Semitones x quantised by scale row s: rounded for 37, nearest degree for 1..36 (ties to the lower
// degree), unchanged for 0 and unknown rows.
double quantise(double x, int s, const Scale_Table& table) noexcept;

// 440 x 2^((i - 69) / 12) for MIDI notes 0..127.
void fill_note_table(double* table128) noexcept;

// Frequency of a fractional note, linear between neighbouring table notes (held at the ends).
double note_frequency(double note, const double* table128) noexcept;
} // namespace turnix_pitch
