// The curve view's whole-curve operations (smooth, double, normalise, mirror, flips, the four
// randomisers, rolls, chop on grid, simplify) and the undo exchanges of its shape history.
//
// The operations reach the view only through ShapeOperationsView, so they run on any shape and view
// state the caller provides (the curve view in the editor, a plain fixture in tests). Message thread
// only.
#pragma once

#include "ChangesManager.h"
#include "KALP_SHAPE.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <utility>

class fast_Bezier;
class SHAPE_DRAW_Data;

namespace tessmar::editor
{

// Exchanges the edited shape with the newest undo (redo) entry: the edited shape goes to the other
// list and the entry becomes the edited shape, the same object that was stored. False, with nothing
// changed, when the list is empty.
bool undo_shape(ChangesManager<KALP_SHAPE>& history, std::unique_ptr<KALP_SHAPE>& edited);
bool redo_shape(ChangesManager<KALP_SHAPE>& history, std::unique_ptr<KALP_SHAPE>& edited);

// Grid counts from presets can hold any int; the editor reads them within what it can draw.
constexpr int grid_count(int stored) noexcept
{
    return std::clamp(stored, 1, 64);
}

// What the operations read and write of the curve view.
class ShapeOperationsView
{
public:
    virtual ~ShapeOperationsView() = default;

    virtual ChangesManager<KALP_SHAPE>& shape_history() = 0;
    virtual fast_Bezier* shape_evaluator() = 0;
    virtual SHAPE_DRAW_Data& pencil_template() = 0;
    // 0 point editor, 1 line, 2 decay, 3 attack, 4 step pencil, 5 block select.
    virtual int current_tool() const = 0;
    virtual bool block_mode() const = 0;
    virtual std::pair<float, float> block_range() const = 0;
    // The last point selection made with the mouse tools.
    virtual std::pair<float, float> remembered_selection() const = 0;
    // Grid counts as stored; the operations read them limited to 1..64.
    virtual int grid_x() const = 0;
    virtual int grid_y() const = 0;
    virtual bool snap_to_grid() const = 0;
    virtual std::pair<float, float> pencil_curvature() const = 0;
    // Consecutive presses of SMOOTH or SIMPLIFY: 0, 1, 2 ...; -1 otherwise.
    virtual int repeat_counter() const = 0;
    virtual void set_repeat_counter(int value) = 0;
    // The edited generator's Sync and Rate input values.
    virtual std::pair<float, float> sync_and_rate() const = 0;

    virtual void post_to_window(int command) = 0;
    virtual void mark_for_redraw() = 0;
    virtual void mark_shape_changed() = 0;
    virtual void rebuild_selection_grid() = 0;
};

class ShapeOperations
{
public:
    enum Op : int
    {
        smooth = 1,
        double_left = 2,
        double_right = 3,
        normalize = 4,
        mirror = 5,
        flip_horizontal = 6,
        flip_vertical = 7,
        random_reorder = 8,
        random_curve = 9,
        random_sequence = 10,
        randomize = 11,
        roll_left = 12,
        roll_right = 13,
        chop_on_grid = 14,
        simplify = 15,
    };

    static constexpr std::array<int, 17> smooth_levels { 256, 224, 192, 160, 128, 112, 96, 80, 64,
                                                         56,  48,  40,  32,  24,  16,  12, 8 };

    // Each use counter starts at a random value below 999999 and seeds its generator.
    explicit ShapeOperations(ShapeOperationsView& view);
    // Given use counters, for reproducible patterns.
    ShapeOperations(ShapeOperationsView& view, std::array<int64_t, 4> counters);

    // One operation on the edited shape, its selected range or the block: an undo snapshot first
    // (posting undo_snapshot_taken), then the operation, the selection restored and shape_drawn posted.
    void Global_Functions(KALP_SHAPE* shape, int op);
    // One operation on the whole of a shape (the edited one or a range copy); other numbers do nothing.
    void Global_Functions_ONLY_01(KALP_SHAPE* shape, int op);
    // Rolls the shape by d (-1 < d < 1, negative to the left) with wrap-around, then simplifies it.
    void Global_Functions_Shift(KALP_SHAPE* shape, float d);
    // Selects the points of the remembered range (or of the block in block mode).
    void Reselect(KALP_SHAPE* shape);
    // Kind 0 re-orders the segments; 1 a random curve, 2 a random sequence, 3 either of those with
    // every generator re-seeded from the clock. Other kinds do nothing.
    void Randomize(KALP_SHAPE* shape, int kind);
    // The random step pattern of mode 0 to 3 that kinds 1 and 2 start from, drawn from the mode's
    // generator after counting up its use counter (the same count gives the same pattern).
    void random_pattern(KALP_SHAPE* shape, int mode, int steps);
    // Steps of a random pattern: the X grid count, or one from the Rate for a generator synchronised
    // to "Bar" or "MIDISHOT".
    int randomize_step_count() const;

    // Generators 1 to 4 and their use counters.
    std::array<juce::Random, 4> random;
    std::array<int64_t, 4> use_counter {};
    // The generator of step randomisation (the shared system one unless replaced).
    juce::Random* step_random = &juce::Random::getSystemRandom();

private:
    void smooth_whole(KALP_SHAPE& shape);
    void mirror_whole(KALP_SHAPE& shape);
    void chop_on_grid_whole(KALP_SHAPE& shape);
    void randomize_steps(KALP_SHAPE& shape, int op);
    void range_form(KALP_SHAPE& shape, int op, float lo, float hi);

    ShapeOperationsView& view;
};

// Points counted as selected (the start flag of every segment, the end flag of the last) and their
// x range; lo = 0 and hi = 1 when fewer than two are counted.
struct SelectedPoints
{
    int count = 0;
    float lo = 0.0f, hi = 1.0f;
};
SelectedPoints count_selected_points(const KALP_SHAPE& shape);

// Cuts the shape at lo and hi so that no segment crosses them. Each cut repairs the shape first, even
// one at 0 or 1 that inserts nothing; inside_only makes only the cuts strictly inside 0..1.
void cut_at(KALP_SHAPE& shape, float lo, float hi, fast_Bezier* evaluator, bool inside_only = false);
// The lo..hi part of a copy of source cut there, rescaled to 0..1; null when nothing lies inside.
std::unique_ptr<KALP_SHAPE> part_between(const KALP_SHAPE& source, float lo, float hi, fast_Bezier* evaluator,
                                         bool inside_only = false);

} // namespace tessmar::editor
