// What a processing node needs to evaluate one sub-block: the host position, the audio input, the
// chain's trigger words, the shape-editor feed record and the scheduler's flags, gathered in one
// explicit record that the chain engine fills once per sub-block and hands to every node.
//
// Also the shape-editor feed record itself (one per chain), which the nodes fill for the generator
// that the shape editor shows.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "KALP_Random48.h"

class SG;
struct SG_Data;

// The nodes held in the current epoch whose settled result writes flags that the knob feed clears
// between host blocks: what each writes, so a sub-block that does not walk them writes it all the
// same. Engine-owned storage, sized when the nodes are built (nothing is added past `capacity`).
struct SG_Held_Writes
{
    struct Entry
    {
        SG_Data* data;
        float follow_out;
    };
    Entry* entries = nullptr;
    uint32_t count = 0;
    uint32_t capacity = 0;
    uint32_t nodes = 0; // nodes held in this epoch
    // Marks of another epoch mean nothing: one begins with every sub-block that is not quiet.
    uint32_t epoch = 1;
};

// The shape-editor feed record: owned by the chain, written by the chain (link, identity, playing
// flag) and by the processing nodes (slot values, in/out/follow, change counter).
struct SG_EDITOR_SGC_FOR_GUI_UPDATE
{
    struct Point
    {
        float x = 0.0f;
        float y = 0.0f;
    };

    uint8_t link_on = 0;                // the shape editor shows a generator (written by the chain)
    float slot_values[18] = {};         // values of the shown generator's input slots
    float slot_display_values[18] = {}; // the same, for display
    uint8_t slot_changed[18] = {};      // slot value changed since the editor last read it
    float snapped_morph_value = 0.0f;
    int32_t RK = 0; // identity of the generator shown (written by the chain)
    int32_t LV = 0;
    int32_t SG = 0;
    float in = 0.0f; // its in, out and follow (written by the nodes)
    float out = 0.0f;
    float follow = 0.0f;
    float range_values[2] = {};
    float scale = 1.0f;
    uint8_t store_present = 0;
    uint8_t playing = 0;        // host plays (written by the chain)
    int32_t change_counter = 0; // raised by the nodes whenever the shown values change
    std::vector<Point> points;  // filled by the chain for the editor's copy
};

// Everything one evaluation call reads. Filled by the chain engine per sub-block; the pointers are
// not owned and must stay valid for the call.
struct SG_Process_Context
{
    // Host position of the sub-block.
    double bpm = 120.0;
    int32_t numerator = 4;
    double ppq_position = 0.0;
    bool playing = false;
    bool looping = false;

    const float* left = nullptr; // audio input of the sub-block, n samples each
    const float* right = nullptr;
    int32_t* trig_words = nullptr; // at least 67 words: i for sample i, 66 for the whole sub-block
    int32_t n = 64;                // sub-block length 1..64

    SG_EDITOR_SGC_FOR_GUI_UPDATE* editor = nullptr;
    bool editor_linked = false; // editor set and its link on: taken once per sub-block, the walk never moves it
    std::vector<SG*>* generators = nullptr; // the structure's generators

    bool mark_changed = false;          // mark every evaluated generator's values and shape as changed
    bool visit_inputs = true;           // evaluate connected inputs
    double bar_seconds = 2.0;           // bar length from the chain (numerator x 60 / bpm)
    bool bar_usable = true;             // bar_seconds is finite and positive (tested once per sub-block)
    bool tempo_changed = false;         // tempo or metre changed: bar-locked generators lock again
    const int64_t* held_note = nullptr; // held MIDI note, -1 none; null = no note held
    bool one_second_resync = false;     // lock bar-locked generators again every second of samples
    bool read_ahead = false;            // read-ahead of the volume effect is on
    float note_value = 0.0f;            // last MIDI data byte / 127 ("NOTE NO")

    KALP_Random48* noise = nullptr; // engine-owned source of "Noise" (one sequence for all nodes)

    // Sub-blocks of at least this many samples let a node whose values are read only at the ends
    // compute those alone; above 64, every node computes every value (the plain evaluation).
    int32_t ends_only_from = 65;

    // Where the sub-block lies on the engine's grid of 64-sample cells, counted from the last
    // prepare or transport start: the cell of its first sample and that sample's place in it.
    // A drop between blocks is joined at the cells' borders only, so that where the host cuts its
    // blocks changes nothing.
    int64_t grid_cell = 0;
    int32_t grid_offset = 0;

    // Nothing outside the walk wrote generator data since the last sub-block: a slot value of a
    // node's data block moved only where the walk itself moved it, so the test for moved slots is
    // not made. With `unmarked` set, it is made all the same and each move it finds is counted there.
    bool no_outside_writes = false;
    uint32_t* unmarked = nullptr;
    // !no_outside_writes || unmarked: whether every node tests its slots for moves (set with them).
    bool test_slots = true;

    // Held subtrees: a settled node read once per sub-block, whose parent and inputs are held too,
    // is held in `held`'s epoch. In a quiet sub-block (nothing written from outside, the editor's
    // choice and the read-ahead as before) its walk would write again what it wrote, so with
    // `skip_held` it is not walked at all; with `check_held` it is walked and each word that the
    // skip would have left otherwise is counted in `unmarked`. Null `held`: nothing is held.
    SG_Held_Writes* held = nullptr;
    bool skip_held = false;
    bool check_held = false;

    // The flags taken once per sub-block from the fields above: every builder calls it once they
    // are set.
    void derive_flags() noexcept
    {
        editor_linked = editor != nullptr && editor->link_on != 0;
        bar_usable = std::isfinite(bar_seconds) && bar_seconds > 0.0;
        test_slots = !no_outside_writes || unmarked != nullptr;
    }
};
