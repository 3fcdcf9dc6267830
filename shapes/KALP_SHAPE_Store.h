// KALP_SHAPE_Store: one curve, a function from x in 0..1 to a value in 0..1, made of segments.
//
// A segment {x0, y0, c1, c2, x1, y1} runs from (x0, y0) to (x1, y1), bent by two curvature
// controls (c1 = c2 is straight, 0.5/0.5 is the neutral bend); x0 = x1 is a vertical jump.
// A well-formed curve starts at x = 0, ends at x = 1 and its segments follow each other without
// gaps or overlaps; every operation here that builds a curve leaves it so.
//
// Ownership is explicit, as the rest of the engine expects: a store owns its segment list and
// every segment in it; the list may be absent (null) only in degenerate cases that every
// operation tolerates. Neither class has virtual operations.
//
// Threads: evaluation writes `last_segment_index` and the evaluator's cache, so a store and the
// evaluator it is read through are used by one thread at a time. Evaluation never allocates.
#pragma once

#include "fast_Bezier.h"

#include <cstddef>
#include <cstdint>
#include <tuple>
#include <vector>

class KALP_SHAPE;        // editable shape (editable shapes)
struct KALP_SHAPE_Short; // the visual panel's compact copy (KALP_SHAPE_Short.h)

// One segment: six floats, in this order.
class KALP_SHAPE_SEGMENT_Store
{
public:
    KALP_SHAPE_SEGMENT_Store() = default;
    KALP_SHAPE_SEGMENT_Store(float x0_, float y0_, float c1_, float c2_, float x1_, float y1_)
        : x0(x0_)
        , y0(y0_)
        , c1(c1_)
        , c2(c2_)
        , x1(x1_)
        , y1(y1_)
    {
    }

    float x0 = 0.0f; // start position
    float y0 = 0.0f; // value at the start
    float c1 = 0.5f; // first curvature control (x of the inner control point, 0..1 of the width)
    float c2 = 0.5f; // second curvature control (y of the inner control point, 0..1 of the height)
    float x1 = 1.0f; // end position, not below x0
    float y1 = 1.0f; // value at the end
};

// A point of a curve's point list.
struct KALP_SHAPE_POINT
{
    float x = 0.0f;
    float y = 0.0f;
};

class KALP_SHAPE_Store
{
public:
    using SegmentList = std::vector<KALP_SHAPE_SEGMENT_Store*>;
    using Tuple = std::tuple<float, float, double, double>;

    // An empty store: an empty segment list, LI false, ST 0, SP 1, everything else 0.
    KALP_SHAPE_Store();
    // Deep copy: segments, LI, ST, SP, extra_values and the tuple list. A null source gives an
    // empty store.
    explicit KALP_SHAPE_Store(KALP_SHAPE_Store* source);
    // Copy blended toward the rising diagonal: depth 1 copies, 0 gives y = x with neutral controls.
    KALP_SHAPE_Store(KALP_SHAPE_Store* source, float depth);
    // Mirrored repeat (the distortion's transfer curve): point-symmetric about (0.5, 0.5), the source
    // squeezed to half height and laid down SP times per half. Only `source` and `depth` are used.
    KALP_SHAPE_Store(KALP_SHAPE_Store* source, bool unused_flag, int unused_int, float depth, float unused_float,
                     fast_Bezier* unused_evaluator);
    // From an editable shape; a null shape gives an empty store. Implemented with the editable shapes.
    explicit KALP_SHAPE_Store(KALP_SHAPE* shape);

    ~KALP_SHAPE_Store();

    KALP_SHAPE_Store(const KALP_SHAPE_Store&) = delete;
    KALP_SHAPE_Store& operator=(const KALP_SHAPE_Store&) = delete;

    // Appends a segment; the store takes ownership. Without a list the segment stays the caller's
    // (returns false then).
    bool push_segment(KALP_SHAPE_SEGMENT_Store* segment);

    // Mirrors the curve horizontally in place. An empty store is left alone.
    void function_FLIP_H();

    // The start of every segment, then the end of the last one (n + 1 points); empty for a curve
    // without segments. Null entries are skipped.
    std::vector<KALP_SHAPE_POINT> get_points_vector() const;

    // Value of the curve at x (x clamped to 0..1, NaN taken as 0); 0.5 for a curve without
    // segments. Writes last_segment_index and the evaluator's cache; never allocates.
    inline float get_value_at_X_Position(float x, fast_Bezier* evaluator);

    // Values at n positions: exactly what n calls of get_value_at_X_Position in order give, and the
    // same search hint and evaluator cache afterwards; runs of positions inside one segment are
    // evaluated together. Never allocates.
    void get_values_at_X_Positions(const float* xs, float* out, int n, fast_Bezier* evaluator);

    // Makes the editable shape a copy of this curve. Implemented with the editable shapes.
    void update_to_SHAPE(KALP_SHAPE* shape);

    // Makes this store a copy of another in place: segments, LI, ST, SP and the tuple list. Keeps
    // its own extra_values and last_segment_index. Copying a store onto itself does nothing.
    void copy_from_store(KALP_SHAPE_Store* source);

    // Fills a compact copy: its segments become this curve's, less those that start where they end;
    // ST, SP, the seven settings and the tuple list are copied. A null target does nothing.
    void copy_to_short_remove_zero_points(KALP_SHAPE_Short* target) const;
    // Replaces this curve's segments, ST, SP and tuple list by the compact copy's; LI and the seven
    // settings stay. A null source does nothing.
    void copy_from_short(const KALP_SHAPE_Short* source);

    // Grid resampling. steps < 1 or an empty position list leave the curve unchanged.
    // Regular grid of `steps` steps; a jump of more than 1/256 at or just before a grid position
    // becomes a vertical segment there.
    void chop_on_grid(int steps, fast_Bezier* evaluator);
    // Regular grid that keeps the curve's own points on grid positions (with their vertical jumps)
    // and the controls of segments spanning exactly one step. A curve without segments is left alone.
    void chop_on_grid_keep_vertical(int steps, fast_Bezier* evaluator);
    // Samples at the given ascending positions (0 .. 1) and keeps the controls of every segment that
    // runs exactly from one position to the next.
    void chop_on_grid_from_vector(const std::vector<float>& positions, fast_Bezier* evaluator);

    // What a resample works in: the sampled points, for the span after each what shapes its segment
    // (controls kept, or a sample to fit through), and the segments made. Room reserved once serves
    // every resample that fits in it.
    struct ResampleRoom
    {
        struct Mid
        {
            bool keep; // true: take over controls (a, b); false: fit through the sample (a, b)
            float a;
            float b;
        };
        std::vector<KALP_SHAPE_POINT> points;
        std::vector<Mid> mids;
        std::vector<KALP_SHAPE_SEGMENT_Store> segments;
    };
    // The segments chop_on_grid_from_vector would give the curve, into room.segments, the curve left
    // as it is; false where it would keep the curve. Allocates nothing while the room holds the result.
    bool segments_on_positions(const float* positions, size_t count, fast_Bezier* evaluator, ResampleRoom& room);

    // Number of segments (0 without a list).
    int size() const noexcept { return segments != nullptr ? static_cast<int>(segments->size()) : 0; }
    // Deletes every segment and leaves an empty list (creating one when absent).
    void clear_segments();

    SegmentList* segments = nullptr;                 // owned, segments owned, ascending x
    bool LI = false;                                 // first and last points locked together (editor); carried over
    float ST = 0.0f;                                 // phase offset
    float SP = 1.0f;                                 // phase multiplier; repetitions of the mirrored repeat
    float extra_values[7] = { 0, 0, 0, 0, 0, 0, 0 }; // kept by the curve's users; [3] = 1: rebuild
    int32_t last_segment_index = 0;                  // where the last evaluation found its position
    std::vector<Tuple> tuples;                       // carried with the curve by its users; copies copy it

private:
    float value_by_search(float x, fast_Bezier* evaluator);
};

// Inline fast path: a position strictly inside 0..1 that falls into the segment of the last call
// (the common case at audio rate). Everything else takes the full rule in value_by_search.
inline float KALP_SHAPE_Store::get_value_at_X_Position(float x, fast_Bezier* evaluator)
{
    if (x > 0.0f && x < 1.0f && segments != nullptr &&
        static_cast<size_t>(static_cast<unsigned>(last_segment_index)) < segments->size())
    {
        const KALP_SHAPE_SEGMENT_Store* h = (*segments)[static_cast<size_t>(last_segment_index)];
        if (h != nullptr && h->x0 <= x && x < h->x1)
            return evaluator->get_Y_01_from_X_01_DATA(x, h->x0, h->x1, h->y0, h->y1, h->c1, h->c2, h->x1 - h->x0,
                                                      h->y1 - h->y0);
    }
    return value_by_search(x, evaluator);
}

// Deletes a store (segments, list, tuples) when not null and nulls the pointer.
inline void delete_store(KALP_SHAPE_Store*& store)
{
    delete store;
    store = nullptr;
}
