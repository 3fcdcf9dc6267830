// Combination operators of a processing node: after its mode has produced the 65 values of a
// sub-block, a node combines them with other signals (another generator, the mixer, its parent,
// the audio input, noise, a two-second delay, a chaotic walk, rhythmic sample-and-hold, the host
// transport) according to its operator number 0..47.
//
// Written against plain operand views rather than the node, so every operator can be checked in
// isolation against its formula. Nothing here allocates: the delay buffer is handed in by the
// node, and the random generators are engine-owned `KALP_Random48` instances.
#pragma once

#include <cstdint>

#include "KALP_Random48.h"

// Trigger-bit mask per "QUANT.TRIG" choice 0..13.
extern const int32_t KALP_TRIG_RESULT[14];

namespace sg_ops
{

constexpr int32_t NB_OPS = 48;
constexpr int32_t MAX_VALUES = 65;
constexpr int32_t DELAY_BUFFER_LEN = 192000;

enum Op : int32_t
{
    OP_THRU = 0,
    OP_ADD = 1,
    OP_ADD05 = 2,
    OP_SUB = 3,
    OP_SUB05 = 4,
    OP_MULT = 5,
    OP_MULTBI = 6,
    OP_MULTTOP = 7,
    OP_MIN = 8,
    OP_MAX = 9,
    OP_INPUT = 10,
    OP_INLVL = 11,
    OP_SUBIN = 12,
    OP_SUBLVL = 13,
    OP_CROSSFADE = 14,
    OP_CRFDSQR = 15,
    OP_DRYWET = 16,
    OP_NOISE = 17,
    OP_MULT100 = 18,
    OP_MULT10 = 19,
    OP_DERIVE = 20,
    OP_RETIME = 21,
    OP_INVERT = 22,
    OP_PLAYSTOP = 23,
    OP_DIV16 = 24,
    OP_DELAY2S = 25,
    OP_LFOSWITCH = 26,
    OP_CHAOS = 27,
    OP_MULTBI2 = 28,
    OP_RANGE_OFS = 29,
    OP_SUB_INV = 30,
    OP_PRE_RNG = 31,
    OP_LFOSWITCH2 = 32,
    OP_QUANT_TRIG = 33,
    OP_LFO_BI = 34,
    OP_LFO_BI_PCT = 35,
    OP_VELOCITY = 36,
    OP_PLUS_MINUS_1 = 37,
    OP_NOTE_NO = 38,
    OP_CF_MULT = 39,
    OP_LAST = 47 // 40..47 are reserved and do nothing
};

// Trigger bits a time-driven generator raises per sample: the curve segment under the position
// changed, a division of the cycle was crossed, or the grid cell changed.
enum TrigBit : int32_t
{
    TRIG_SEGMENT = 1,
    TRIG_HALF = 4,
    TRIG_THIRD = 8,
    TRIG_QUARTER = 16,
    TRIG_SIXTH = 32,
    TRIG_EIGHTH = 64,
    TRIG_TWELFTH = 128,
    TRIG_SIXTEENTH = 256,
    TRIG_24TH = 512,
    TRIG_32ND = 1024,
    TRIG_48TH = 2048,
    TRIG_64TH = 4096,
    TRIG_GRID_CELL = 8192
};

// Trigger word that collects the bits of the whole sub-block.
constexpr int32_t TRIG_WORD_BLOCK = 66;

// Operator number from a Proc value: 47 at 1 or more, 0 at 0 or less, else the nearest of 48 steps.
int32_t op_of(float proc) noexcept;

// One operand: a node's 65 values with its per-sample flag. Absent when `values` is null.
struct Operand
{
    const float* values = nullptr;
    int32_t per_sample = 0;

    bool present() const noexcept { return values != nullptr; }
    float first() const noexcept { return values[0]; }
    float at(int i) const noexcept { return per_sample ? values[i] : values[0]; }
};

// Everything an operator may read besides the values it replaces.
struct Inputs
{
    Operand other;                     // slot 15
    Operand mixer;                     // slot 17
    Operand parent;                    // parent node's output
    Operand parent_pre;                // parent node's values before its Range and Offset ("PRE RNG")
    float other_knob = 0.0f;           // Other follow value of the data block, used when `other` is absent
    bool mixer_sg_follow_high = false; // the Mixer node's generator publishes a follow above 0.5
    const float* left = nullptr;       // audio input of the sub-block (n samples)
    const float* right = nullptr;
    const int32_t* trig_words = nullptr; // at least 67 words
    bool playing = false;
    float note_value = 0.0f;
    float velocity = 1.0f;
    double sample_rate = 44100.0;
    KALP_Random48* noise = nullptr; // engine-owned source shared by all nodes of the engine
};

// Node state the operators keep between sub-blocks.
struct State
{
    float derive_prev = 0.5f;
    float held_trig = -1.0f;
    uint8_t playstop = 0;
    float kept_note = -1.0f;
    float* delay_buffer = nullptr; // DELAY_BUFFER_LEN floats, owned by the node
    int32_t delay_length = 0;
    int32_t delay_pos = 0;
    KALP_Random48 own_noise; // used only when no engine-wide noise source is given
};

// Applies operator `op` to values[0..n] (n = 1..64) with flag `per_sample` in place. "CHAOS" and
// "RETIME" are not handled here (the node runs them: they need the curve and the phase). "DELAY 2s"
// without a buffer in `st` passes the dry part only.
void apply(int32_t op, float* values, int32_t& per_sample, int32_t n, const Inputs& in, State& st) noexcept;

// State of the chaotic walk ("CHAOS"), kept with the generator so it survives graph rebuilds.
struct ChaosState
{
    float current = 0.0f;
    float seg_length = 0.0f;
    float amplitude = 1.0f;
    float seg_counter = 0.0f;
    float seg_start = 0.0f;
    uint8_t last_playing = 0;
    int64_t last_rounded_ppq = 0;
    int32_t countdown = -1;
    int64_t seed_base = -1;
    int64_t last_seed_index = 0;
    double last_phase_step = 0.0;
};

struct ChaosInputs
{
    Operand other;
    Operand mixer;
    bool first_segment_ends_at_zero = false;
    bool playing = false;
    bool looping = false;
    double ppq_position = 0.0;
    double bpm = 120.0;
    double sample_rate = 44100.0;
    double phase_step = 1.0 / 44100.0;
};

// The chaotic walk: a smooth random glide locked to the host's beat. `rng_seeded` tells whether the
// node's generator has been seeded yet (it is seeded with the rounded host position on first use).
// `runs` false steps every sample on its own: the plain form, the same values bit for bit.
// `ends_only`: only values 0, n - 1 and n are read afterwards, so a run of samples forms the cosines
// of those and of its last sample (the walk's state) alone; the others are left as they were.
void chaos(float* values, int32_t& per_sample, int32_t n, const ChaosInputs& in, ChaosState& cs, KALP_Random48& rng,
           bool& rng_seeded, bool runs = true, bool ends_only = false) noexcept;

} // namespace sg_ops
