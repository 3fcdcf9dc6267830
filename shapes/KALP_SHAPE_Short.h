// KALP_SHAPE_Short: the compact copy of a curve that the visual panel keeps per curve display and
// that its input handling edits. It holds the segments' six floats plus room for the editing state
// of a drag, the curve's phase offset and multiplier, its seven settings and its tuple list.
// Conversions to and from a KALP_SHAPE_Store are the store's copy_to_short_remove_zero_points and
// copy_from_short. Message thread only.
#pragma once

#include "KALP_SHAPE_Store.h"

#include <cstdint>
#include <vector>

// One segment of a compact copy: the stored segment's six floats, then editing state.
struct KALP_SHAPE_SEGMENT_Short
{
    float x0 = 0.0f, y0 = 0.0f, c1 = 0.0f, c2 = 0.0f, x1 = 0.0f, y1 = 0.0f;

    // Editing state that a copy keeps.
    struct Kept
    {
        float f0 = 0.0f;
        uint8_t flags[4] = {};
        int32_t ints[4] = {};
        int64_t wide = 0;
        float f1 = 0.0f;
    } kept;

    // Editing state of one drag; a copy starts without it.
    struct Transient
    {
        float f[4] = {};
        uint8_t flag0 = 0;
        float g[2] = {};
        uint8_t flag1 = 0;
    } transient;
};

struct KALP_SHAPE_Short
{
    KALP_SHAPE_Short() = default;
    // Deep copy that keeps each segment's kept editing state and clears its drag state. A null
    // source gives an empty copy.
    explicit KALP_SHAPE_Short(const KALP_SHAPE_Short* source);

    std::vector<KALP_SHAPE_SEGMENT_Short> segments;
    uint8_t flag = 0;
    float ST = 0.0f; // phase offset
    float SP = 1.0f; // phase multiplier
    float settings[7] = {};
    std::vector<KALP_SHAPE_Store::Tuple> tuples;
};
