// The 39 single-cycle waves shared by the ring modulator and the wavetable effect ("Sin 1" ..
// "Pul 4" of the unit "Ringmod Mode"), and the numbered basic shapes they are built from.
//
// Everything here runs once, when an effect is constructed (message thread); nothing per block.
#pragma once

class fast_Bezier;

constexpr int kWaveFrameSize = 1024; // samples per cycle; sample i is phase i / 1024
constexpr int kWaveFrameCount = 39;  // waves in slot order

using Frame_for_Ombrel2 = float[kWaveFrameSize];

// Shaping maps that derive variants from a base wave; each result is clamped to -1..1.
float wave_map_M4(float y) noexcept; // fourth power of the 0..1 position
float wave_map_R4(float y) noexcept; // fourth root of the 0..1 position
float wave_map_SQ(float y) noexcept; // 2 y^2 - 1
float wave_map_SR(float y) noexcept; // 2 sqrt(|y|) - 1

// Fills `frame` with basic shape `id`: 10..17 the drawn curves (evaluated through `evaluator`),
// 18..23 and 27 pulses, 29 time-seeded noise, 30..35 rising arcs, 36..38 bowls, 39..41 domes.
// Ids 24, 25, 26, 28 and ids outside 10..41 leave the frame unchanged. A null evaluator leaves the
// drawn curves unchanged too.
void Init_Frame_To_Basic_Shape(fast_Bezier* evaluator, Frame_for_Ombrel2* frame, int id);

// Fills frames[0 .. 38] with the 39 waves in slot order.
void fill_wave_frames(Frame_for_Ombrel2* frames, fast_Bezier* evaluator);
