// Editable form of one curve: the shape editor's points, handles, selection and drag state, and the
// operations that edit, pick, drag, draw into and reshape it. Message thread only; no locks.
//
// A shape is an x-ordered list of segments covering 0..1. Segment i runs from its start point (x1, y1)
// to its end point (x2, y2) and bends toward one handle H = (x1 + c1 * dx, y1 + c2 * dy). Point i is the
// start point of segment i; the end point of the last segment is the last point. y = 0 is the bottom.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class fast_Bezier;

namespace juce
{
template <typename ValueType>
class Rectangle;
}

class KALP_SHAPE_SEGMENT
{
public:
    // Every value is clamped to 0..1 and the segment normalised; all other state takes its default.
    KALP_SHAPE_SEGMENT(float x1, float y1, float c1, float c2, float x2, float y2);
    // Copy. With rotate every point (x, y) becomes (y, 1 - x) and (c1, c2) becomes (c2, c1): a quarter
    // turn that makes the segment its own inverse function (the hit test reads x from a height with it).
    // Selection flags and selection highlights are copied only with keep_selection.
    KALP_SHAPE_SEGMENT(const KALP_SHAPE_SEGMENT* source, bool rotate, bool keep_selection);

    // Orders x1 <= x2 (heights stay in place), then recomputes dx, dy and the handle weight.
    void normalise();

    // Moves the start (XY1) or end (XY2) point: finite values are taken, snapped to a grid of
    // grid_x / grid_y divisions when that count is at least 2, then held within the limits.
    void set_XY1_with_limit(float x, float y, float x_min, float x_max, float y_min, float y_max, int grid_x,
                            int grid_y);
    void set_XY2_with_limit(float x, float y, float x_min, float x_max, float y_min, float y_max, int grid_x,
                            int grid_y);

    float x1 = 0.0f, y1 = 0.0f;
    float c1 = 0.5f, c2 = 0.5f;
    float x2 = 1.0f, y2 = 1.0f;
    float dx = 1.0f, dy = 1.0f;
    // 0 for a (nearly) flat segment, else 100 * |dx|; the handle is pickable while weight * zoom > 0.5.
    float handle_weight = 0.0f;
    bool remove_mark = false; // transient mark of Clean_Segment

    // Drawing highlights (1 = just drawn; the editor lets them fade).
    float highlight_start = 0.0f;
    float highlight_2 = 0.0f;
    float highlight_3 = 0.0f;
    float highlight_end = 0.0f;

    // Which part of this segment the running drag moves.
    bool drag_start = false;
    bool drag_end = false;
    bool drag_handle = false;
    float drag_origin_x1 = 0.0f, drag_origin_y1 = 0.0f;
    float drag_origin_x2 = 0.0f, drag_origin_y2 = 0.0f;
    float drag_origin_c1 = 0.0f, drag_origin_c2 = 0.0f;
    // Shape units per pixel of pointer travel for the running drag.
    float pixel_factor_x = 1.0f, pixel_factor_y = 1.0f;
    float limit1_x_min = 0.0f, limit1_x_max = 1.0f, limit1_y_min = 0.0f, limit1_y_max = 1.0f;
    float limit2_x_min = 0.0f, limit2_x_max = 1.0f, limit2_y_min = 0.0f, limit2_y_max = 1.0f;
    int32_t end_partner_index = -1;
    // Segment whose end point follows this start point during a drag; -1 for none.
    int32_t previous_index = -1;

    // Selection. A shared point carries its selection on the start side of the later segment;
    // selected_end matters only for the last point.
    bool selected_start = false;
    bool selected_handle = false;
    bool selected_end = false;
    float selection_highlight_start = 0.0f;
    float selection_highlight_handle = 0.0f;
    float selection_highlight_end = 0.0f;
};

class KALP_SHAPE
{
public:
    using Segment_List = std::vector<std::unique_ptr<KALP_SHAPE_SEGMENT>>;

    // Empty shape: not linked, ST 0, SP 1.
    KALP_SHAPE() = default;
    // Deep copy with selection; grabbed index, grabbed-end flag and anchor start at 0.
    explicit KALP_SHAPE(const KALP_SHAPE* source);
    // Range copy: the segments wholly inside [x_from, x_to], rescaled to 0..1. ok is false when the
    // range is empty (the whole shape is copied then) or when nothing was copied.
    KALP_SHAPE(const KALP_SHAPE* source, float x_from, float x_to, bool* ok);
    ~KALP_SHAPE() = default;

    // Copies go through the pointer constructors, which say what they keep.
    KALP_SHAPE(const KALP_SHAPE&) = delete;
    KALP_SHAPE& operator=(const KALP_SHAPE&) = delete;
    KALP_SHAPE(KALP_SHAPE&&) noexcept = default;
    KALP_SHAPE& operator=(KALP_SHAPE&&) noexcept = default;

    int get_segment_count() const { return static_cast<int>(segments.size()); }

    // Appends; the shape takes ownership.
    void push_segment(KALP_SHAPE_SEGMENT* segment);
    // Puts the segment at the front of the list (the index is not used); the shape takes ownership.
    void insert_segment(KALP_SHAPE_SEGMENT* segment, int index);

    // Value of the shape at x (clamped to 0..1); 0.5 where no segment holds x.
    float get_value_at_X_Position(float x, fast_Bezier* evaluator) const;

    // ---- points ----
    void link_unlink(int index, bool is_start);
    // Removes point index (1 <= index < n); returns whether the removed point was selected.
    bool remove_point_X1(int index);
    // Splits segment index at (x, y), fitting both parts' handles to the old curve's tangents.
    void insert_point_in_segment(int index, float x, float y, bool flag);
    // Makes x a point of the shape without changing the curve's course (after a repair pass).
    void Chop_Segment(float x, fast_Bezier* evaluator);
    // As Chop_Segment without the repair pass; nothing_to_do is true when x lies outside (0, 1) or a
    // segment already starts at x.
    void Chop_Segment_with_index_returned(float x, fast_Bezier* evaluator, bool& nothing_to_do);
    // Restores the invariants: values in 0..1, x1 <= x2, first point at x = 0, last at x = 1, neighbours
    // sharing their points. With merge_jumps, opposite neighbouring vertical jumps are merged.
    void Repare_in_case_lot_of_point_mess(bool merge_jumps);

    // ---- picking and dragging ----
    // Returns 0 nothing, 1 curve line, 2 point out_index, 3 handle out_index, 4 the last point.
    // x in shape units, y from the top; w, h the pixel size of the 0..1 square.
    int get_X_Y_From_shape(float x, float y, float w, float h, float* out_x, float* out_y, int* out_index,
                           fast_Bezier* evaluator, bool points_only, float zoom);
    void clear_selection();
    void clear_drag_flags();
    // True while any point or handle carries a drag flag.
    bool any_drag_flag() const;
    // Rectangle in shape units with y from the top.
    void Selection_Point_Select(const juce::Rectangle<float>* rectangle, bool with_handles, bool keep, bool flag);
    void Drag_Start_X1(int index, float w, float h);
    // As Drag_Start_X1 for the last point (the end of the last segment).
    void Drag_Start_X2(float w, float h);
    void Drag_Start_XC(int index, float w, float h, float zoom);
    // Moves everything whose drag flag is set by the pointer travel since the drag began (pixels, screen
    // y downwards). Returns the last moved handle's (c1, c2), else (0.5, 0.5).
    std::pair<float, float> Drag(float move_x, float move_y, int grid_x, int grid_y, bool translate, float range_start,
                                 float range_end, float tilt, float spare);

    // ---- drawing ----
    // Replaces [a, b] by source squeezed into it (mirrored into [b, a] when a > b). No repair pass.
    void insert_shape_STEP_no_repare(const KALP_SHAPE* source, float a, float b, bool mark);
    // STEP pencil: a flat level in [a, b].
    void draw_step_H(float a, float b, float height, fast_Bezier* evaluator);
    // LINE pencil: a straight ramp in [a, b] joining the pointer height with the curve on one side.
    void draw_step_Lin(float a, float b, float pointer_x, float height, fast_Bezier* evaluator);

    // ---- whole-shape operations ----
    void SIMPLIFY(float x_from, float x_to, int level, bool all);
    void function_Normalize(float low, float high);
    void function_DIV(fast_Bezier* evaluator);
    void do_Shift(bool to_right);
    void Clean_Segment(bool flag_1, bool flag_2);

    // Point being dragged.
    int32_t grabbed_index = 0;
    bool grabbed_end = false;
    float anchor_x = 0.0f, anchor_y = 0.0f;

    bool linked = false; // first and last point locked together
    float ST = 0.0f;     // phase offset
    float SP = 1.0f;     // phase multiplier

    Segment_List segments; // in x order; entries may be null and are then skipped

private:
    KALP_SHAPE_SEGMENT* seg(int i) const { return segments[static_cast<size_t>(i)].get(); }
    void drag_prepare_point(int k, float w, float h);
    // Prepares every other selected point and holds a contiguous selection within its joint limits.
    void drag_prepare_selection(int grabbed, float w, float h);
};
