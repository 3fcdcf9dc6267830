// Sync modes of time-driven shape generators and the conversions between a normalised rate (0..1)
// and a cycle length in seconds.
//
// Kept apart from the processing node so the tables and the pure conversions can be used (and
// tested) without a node graph. Everything here is pure and allocation-free: it runs per sub-block
// on the audio thread.
#pragma once

#include <array>
#include <cstdint>

// Bars per cycle for each bar index 0..24 ("4 Bars" .. "16th").
extern const double mult_values[25];
// Cycles per bar: the reciprocals of mult_values, same order.
extern const double mult_values_INV[25];
// Period in seconds of MIDI note n - 36 (= 8 / frequency of note n), n = 0..127.
extern const std::array<float, 128> all_Note_Second;

namespace sg_sync
{

enum Mode : int32_t
{
    MODE_NONE = 0,     // "---"
    MODE_SEC = 1,      // "Sec"
    MODE_BAR = 2,      // "Bar"
    MODE_MIDISHOT = 3, // "MIDISHOT"
    MODE_NOTE = 4      // "Note"; 5..9 "Futur1".."Futur5" behave like "Sec"
};

// Index rules: half a step is added before flooring (nearest step), saturating at both ends.
int32_t sync_mode_of(float v) noexcept;  // 0..9
int32_t bar_index_of(float v) noexcept;  // 0..24
int32_t note_index_of(float v) noexcept; // 0..127

// Cycle length in seconds of rate value v in sync mode `mode`; bar modes scale by `bar_seconds`.
double translate_01_to_seconds(float v, int32_t mode, double bar_seconds) noexcept;
// Inverse: the rate value whose cycle is nearest to `seconds` (grid-snapped in bar and note modes).
float translate_seconds_to_01(double seconds, int32_t mode, double bar_seconds) noexcept;

// Display unit of a sync mode after a re-expression; -1 = leave the unit as it is.
int32_t display_unit_of(int32_t mode) noexcept;

// Bar length the host lock derives from tempo and metre: numerator x 60 / bpm, with tempos below
// 5 bpm (or not finite) taken as 5 bpm's fallback of 12 s per beat-group and the numerator
// limited to 1..64. Always finite and positive.
double host_bar_seconds(double bpm, int32_t numerator) noexcept;

} // namespace sg_sync
