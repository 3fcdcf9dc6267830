/*
 * Changes a curve, held as a list of segments over 0..1, by the editor's global functions.
 * Global_Functions stores an undo copy, finds the range and sends most operations to
 * Global_Functions_ONLY_01 for the whole curve or to range_form, which works on a piece and puts
 * it back. Randomize builds patterns with random_pattern and calls back into
 * Global_Functions_ONLY_01 to smooth them. Grid, evaluator, pencil and repeat counter come from
 * the view; the random generators and their use counters live in ShapeOperations, so results
 * depend on earlier calls.
 */
#include "shape_operations.h"

#include "gui_command_ids.h"

#include "KALP_SHAPE_Store.h"
#include "SHAPE_DRAW_Data.h"
#include "SG_Sync.h"
#include "clamp01.h"
#include "gui/gui_clock.h"

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace tessmar::editor
{

namespace
{
bool exchange(ChangesManager<KALP_SHAPE>& history, std::unique_ptr<KALP_SHAPE>& edited, bool undo)
{
    // Ownership leaves `edited` for the call, and whatever `current` points to afterwards is taken
    // back, whether or not the history moved.
    KALP_SHAPE* current = edited.release();
    const bool moved = undo ? history.Undo(current) : history.Redo(current);
    edited.reset(current);
    return moved;
}

void select_rectangle(KALP_SHAPE& shape, float x, float y, float w, float h, bool with_handles)
{
    const juce::Rectangle<float> r(x, y, w, h);
    shape.Selection_Point_Select(&r, with_handles, false, false);
}

void resample(KALP_SHAPE& shape, int steps, fast_Bezier* evaluator, bool keep_vertical)
{
    KALP_SHAPE_Store store(&shape);
    if (keep_vertical)
        store.chop_on_grid_keep_vertical(steps, evaluator);
    else
        store.chop_on_grid(steps, evaluator);
    store.update_to_SHAPE(&shape);
}

void flip_horizontal(KALP_SHAPE& shape)
{
    // Mirroring turns the order round, so the list is reversed to run from left to right again: a
    // segment over 0.2..0.5 ends up over 0.5..0.8.
    std::reverse(shape.segments.begin(), shape.segments.end());
    for (auto& s : shape.segments)
    {
        if (!s)
            continue;
        const float x1 = s->x1;
        const float y1 = s->y1;
        s->x1 = 1.0f - s->x2;
        s->y1 = s->y2;
        s->x2 = 1.0f - x1;
        s->y2 = y1;
        // Both controls are measured from the segment's start towards its end (see aim_control).
        // Start and end have changed places, so each share is counted from the other side.
        s->c1 = 1.0f - s->c1;
        s->c2 = 1.0f - s->c2;
        s->normalise();
    }
}

void flip_vertical(KALP_SHAPE& shape)
{
    for (auto& s : shape.segments)
        if (s)
        {
            // c1 and c2 stay as they are: on a sloping segment c2 is the share of the way from y1
            // to y2, which moves along with the ends.
            s->y1 = clamp01(1.0f - s->y1);
            s->y2 = clamp01(1.0f - s->y2);
            s->normalise();
        }
}

bool is_flat(const KALP_SHAPE_SEGMENT& s)
{
    return s.y1 == s.y2;
}

// The curve's control for a merged run, placed at the run's middle point (mx, my).
void aim_control(KALP_SHAPE_SEGMENT& s, float mx, float my)
{
    // The point is first pulled into the segment's own box, so the shares below stay within 0..1.
    // Over x 0.2..0.6, mx = 0.3 gives c1 = 0.25. dx must be up to date, so move_end has to come
    // before this call.
    const float cx = std::clamp(mx, s.x1, s.x2);
    s.c1 = clamp01_nan0(s.dx > 0.0f ? (cx - s.x1) / s.dx : cx);
    const float lo = std::min(s.y1, s.y2);
    const float hi = std::max(s.y1, s.y2);
    const float cy = std::clamp(my, lo, hi);
    // c2 is the share of the way from y1 to y2 in both directions: falling from 0.8 to 0.2 with my
    // = 0.35 gives 1 - 0.15 / 0.6 = 0.75. A flat segment has no height to divide by and takes my
    // itself.
    if (s.y2 > s.y1)
        s.c2 = clamp01_nan0((cy - s.y1) / (s.y2 - s.y1));
    else if (s.y2 < s.y1)
        s.c2 = clamp01_nan0(1.0f - (cy - s.y2) / (s.y1 - s.y2));
    else
        s.c2 = clamp01(my);
    s.normalise();
}

// Sets a segment's end point, keeping it within 0..1 and its derived values right.
void move_end(KALP_SHAPE_SEGMENT& s, float x, float y)
{
    s.x2 = clamp01(x);
    s.y2 = clamp01(y);
    s.normalise();
}

// The step count of a random pattern for a generator synchronised to "Bar" or "MIDISHOT", taken
// from its Rate; 0 when the generator is not synchronised so.
int bar_synced_steps(float sync, float rate)
{
    const int mode = sg_sync::sync_mode_of(sync);
    if (mode != 2 && mode != 3)
        return 0;
    static constexpr std::array<int, 25> steps { 64, 64, 48, 32, 24, 24, 24, 8, 8, 6, 8, 8, 4,
                                                 4,  3,  2,  2,  2,  2,  2,  2, 2, 2, 2, 2 };
    // The array access checks no bounds, so the index has to be within 0..24.
    return steps[static_cast<size_t>(sg_sync::bar_index_of(rate))];
}
} // namespace

bool undo_shape(ChangesManager<KALP_SHAPE>& history, std::unique_ptr<KALP_SHAPE>& edited)
{
    return exchange(history, edited, true);
}

bool redo_shape(ChangesManager<KALP_SHAPE>& history, std::unique_ptr<KALP_SHAPE>& edited)
{
    return exchange(history, edited, false);
}

SelectedPoints count_selected_points(const KALP_SHAPE& shape)
{
    // Neighbouring segments share a point, so each segment counts its start alone and the last one
    // its end as well. lo and hi begin the wrong way round so that the first point sets both. They
    // reach the result from two points on; with fewer, its range keeps the defaults.
    SelectedPoints p;
    float lo = 1.0f;
    float hi = 0.0f;
    auto count = [&](float x)
    {
        ++p.count;
        lo = std::min(lo, x);
        hi = std::max(hi, x);
    };
    const KALP_SHAPE_SEGMENT* last = nullptr;
    for (const auto& s : shape.segments)
        if (s)
        {
            if (s->selected_start)
                count(s->x1);
            last = s.get();
        }
    if (last != nullptr && last->selected_end)
        count(last->x2);
    if (p.count >= 2)
    {
        p.lo = lo;
        p.hi = hi;
    }
    return p;
}

void cut_at(KALP_SHAPE& shape, float lo, float hi, fast_Bezier* evaluator, bool inside_only)
{
    // With inside_only, a bound on the edge of the curve gets no cut: lo = 0 and hi = 0.5 cut
    // once, at 0.5.
    if (!inside_only || lo > 0.0f)
        shape.Chop_Segment(lo, evaluator);
    if (!inside_only || hi < 1.0f)
        shape.Chop_Segment(hi, evaluator);
}

std::unique_ptr<KALP_SHAPE> part_between(const KALP_SHAPE& source, float lo, float hi, fast_Bezier* evaluator,
                                         bool inside_only)
{
    // The cuts are made in a copy, so `source` keeps its points. Null comes back when the piece
    // cannot be built.
    KALP_SHAPE cut(&source);
    cut_at(cut, lo, hi, evaluator, inside_only);
    bool ok = false;
    auto part = std::make_unique<KALP_SHAPE>(&cut, lo, hi, &ok);
    return ok ? std::move(part) : nullptr;
}

// Draws four start values in 0..999998, so patterns differ between objects; the other constructor
// takes the values as given, which makes random_pattern repeatable.
ShapeOperations::ShapeOperations(ShapeOperationsView& view_)
    : ShapeOperations(
          view_, { juce::Random::getSystemRandom().nextInt(999999), juce::Random::getSystemRandom().nextInt(999999),
                   juce::Random::getSystemRandom().nextInt(999999), juce::Random::getSystemRandom().nextInt(999999) })
{
}

ShapeOperations::ShapeOperations(ShapeOperationsView& view_, std::array<int64_t, 4> counters)
    : use_counter(counters)
    , view(view_)
{
    // random_pattern raises the counter before it seeds, so with a start value of 7 its first
    // pattern of that mode uses seed 8.
    for (size_t k = 0; k < 4; ++k)
        random[k].setSeed(use_counter[k]);
}

void ShapeOperations::Global_Functions(KALP_SHAPE* shape, int op)
{
    if (shape == nullptr)
        return;
    // Taken before the repair and any cut, so that undo brings back the curve exactly as it was
    // before the command.
    view.shape_history().AddPrevValue(new KALP_SHAPE(shape));
    view.post_to_window(GuiCommand::undo_snapshot_taken);
    shape->Repare_in_case_lot_of_point_mess(false);

    // With the decay or the attack pencil chosen, the randomisers refill the grid steps instead.
    const int tool = view.current_tool();
    // The comparison relies on the randomisers being neighbours in the enum, from random_reorder
    // to randomize; Randomize's kinds 0..3 are taken from the same order.
    if (op >= random_reorder && op <= randomize && (tool == 2 || tool == 3))
    {
        randomize_steps(*shape, op);
        shape->Repare_in_case_lot_of_point_mess(false);
        view.mark_for_redraw();
        view.post_to_window(GuiCommand::shape_drawn);
        return;
    }

    fast_Bezier* evaluator = view.shape_evaluator();
    const int n = shape->get_segment_count();
    SelectedPoints sel = count_selected_points(*shape);
    float lo = sel.lo;
    float hi = sel.hi;
    bool whole = sel.count == 0 || sel.count == n;
    // In block mode the block replaces the range of the selected points, and an empty block stands
    // for the full width. `whole` is then decided again below if no point is selected.
    if (view.block_mode())
    {
        std::tie(lo, hi) = view.block_range();
        whole = false;
        if (lo == hi)
        {
            lo = 0.0f;
            hi = 1.0f;
        }
    }
    if (sel.count == 0 && lo < hi)
    {
        // The cuts make sure there are points at both bounds. The rectangle reaches 0.0001 past
        // them on each side so that rounding does not lose those points: 0.25..0.5 is searched
        // from 0.2499 to 0.5001.
        cut_at(*shape, lo, hi, evaluator);
        select_rectangle(*shape, lo - 0.0001f, -0.0001f, hi - lo + 0.0002f, 1.0002f, !view.block_mode());
        const SelectedPoints again = count_selected_points(*shape);
        sel.count = again.count;
        // If nothing was caught, or as many points as there are segments, the operation treats the
        // curve as a whole. A single point leaves lo and hi as they were.
        if (again.count == 0 || again.count == shape->get_segment_count())
            whole = true;
        else if (again.count >= 2)
        {
            lo = again.lo;
            hi = again.hi;
        }
    }

    if ((op == roll_left || op == roll_right) && gui::GuiClock::modifiers().isShiftDown())
    {
        // With Shift held the whole curve rolls by one grid column, whatever is selected: 8
        // columns give a step of 0.125.
        const float d = 1.0f / static_cast<float>(grid_count(view.grid_x()));
        Global_Functions_Shift(shape, op == roll_left ? -d : d);
        shape->Repare_in_case_lot_of_point_mess(false);
        shape->SIMPLIFY(0.0f, 1.0f, view.repeat_counter(), true);
    }
    else if (whole)
        Global_Functions_ONLY_01(shape, op);
    else if (lo < hi && sel.count >= 1)
        range_form(*shape, op, lo, hi);

    // The operation may have replaced segments together with their selection marks, so the
    // selection is made again from its range.
    Reselect(shape);
    view.mark_for_redraw();
    shape->Repare_in_case_lot_of_point_mess(false);
    view.post_to_window(GuiCommand::shape_drawn);
    view.mark_shape_changed();
    view.rebuild_selection_grid();
}

void ShapeOperations::range_form(KALP_SHAPE& shape, int op, float lo, float hi)
{
    fast_Bezier* evaluator = view.shape_evaluator();
    bool ok = false;
    auto insert_part = [&](const KALP_SHAPE& part, int repairs)
    {
        shape.insert_shape_STEP_no_repare(&part, lo, hi, true);
        for (int k = 0; k < repairs; ++k)
            shape.Repare_in_case_lot_of_point_mess(false);
        view.mark_shape_changed();
    };

    // Randomisers and chop on grid work on a copy of the whole curve and insert its lo..hi piece.
    if ((op >= random_reorder && op <= randomize) || op == chop_on_grid)
    {
        // Until the cut in `shape` further down, all work is done on copies, so a failed piece
        // leaves the curve unchanged. The operation runs over the full width and the range is
        // taken out afterwards: with 8 grid columns, a range of 0.25..0.5 receives two of them,
        // not eight squeezed in.
        KALP_SHAPE copy(&shape, 0.0f, 1.0f, &ok);
        if (!ok)
            return;
        cut_at(copy, lo, hi, evaluator);
        if (op == chop_on_grid)
            resample(copy, grid_count(view.grid_x()), evaluator, true);
        else
            Randomize(&copy, op - random_reorder);
        KALP_SHAPE part(&copy, lo, hi, &ok);
        if (!ok)
            return;
        cut_at(shape, lo, hi, evaluator);
        insert_part(part, 1);
        return;
    }
    if (op == simplify)
    {
        shape.SIMPLIFY(lo, hi, 0, false);
        return;
    }
    // Relies on the enum's order as well; a value outside smooth..roll_right leaves before the
    // curve is cut.
    if (op < smooth || op > roll_right)
        return;

    cut_at(shape, lo, hi, evaluator);
    // Both heights are read before the operation changes anything. The right one is taken just
    // left of hi, so that a jump at hi gives the height before the jump.
    const float y_lo = shape.get_value_at_X_Position(lo, evaluator);
    const float y_hi = shape.get_value_at_X_Position(hi - 0.00001f, evaluator);
    KALP_SHAPE part(&shape, lo, hi, &ok);
    if (!ok)
        return;
    Global_Functions_ONLY_01(&part, op);
    if (op == smooth && part.get_segment_count() > 0)
    {
        // Bend the smoothed piece so that it meets the curve again at both ends.
        const float d0 = y_lo - part.segments.front()->y1;
        const float d1 = y_hi - part.segments.back()->y2;
        for (auto& s : part.segments)
        {
            // The correction slides from d0 at the left end to d1 at the right. With d0 = 0.1 and
            // d1 = -0.2, a point at x = 0.25 moves by 0.25 * -0.2 + 0.75 * 0.1 = 0.025.
            s->y1 = clamp01(s->y1 + d1 * clamp01(s->x1) + d0 * (1.0f - clamp01(s->x1)));
            s->y2 = clamp01(s->y2 + d1 * clamp01(s->x2) + d0 * (1.0f - clamp01(s->x2)));
            s->normalise();
        }
        // Exactly, so that the curve left of the range keeps its last point bit for bit.
        part.segments.front()->y1 = clamp01(y_lo);
        part.segments.back()->y2 = clamp01(y_hi);
        part.segments.front()->normalise();
        part.segments.back()->normalise();
    }
    insert_part(part, 2);
}

// Takes whatever curve it is given as the full 0..1 width, which is why range_form can hand it a
// cut-out piece and Randomize can use it for its smoothing passes.
void ShapeOperations::Global_Functions_ONLY_01(KALP_SHAPE* shape, int op)
{
    if (shape == nullptr)
        return;
    shape->Repare_in_case_lot_of_point_mess(false);
    fast_Bezier* evaluator = view.shape_evaluator();
    switch (op)
    {
        case smooth:
            smooth_whole(*shape);
            break;
        case double_left:
        case double_right:
            shape->function_DIV(evaluator);
            break;
        case normalize:
            shape->function_Normalize(0.0f, 1.0f);
            break;
        case mirror:
            mirror_whole(*shape);
            break;
        case flip_horizontal:
            tessmar::editor::flip_horizontal(*shape);
            break;
        case flip_vertical:
            tessmar::editor::flip_vertical(*shape);
            break;
        case random_reorder:
        case random_curve:
        case random_sequence:
        case randomize:
            Randomize(shape, op - random_reorder);
            break;
        case roll_left:
        case roll_right:
            shape->do_Shift(op == roll_right);
            break;
        case chop_on_grid:
            resample(*shape, grid_count(view.grid_x()), evaluator, true);
            break;
        case simplify:
            // Leaves without marking the shape as changed; Global_Functions does that itself after
            // the operation.
            shape->SIMPLIFY(0.0f, 1.0f, view.repeat_counter(), true);
            return;
        default:
            return;
    }
    view.mark_shape_changed();
}

void ShapeOperations::mirror_whole(KALP_SHAPE& shape)
{
    // The result holds the curve twice, so each mirror roughly doubles the segment count; a curve
    // above 256 segments is left as it is.
    if (shape.get_segment_count() > 256)
        return;
    // Both halves are filled from this copy, because the first insert already overwrites the left
    // half. A point at x = 0.2 ends up at 0.1 and, mirrored, at 0.9.
    const KALP_SHAPE copy(&shape);
    shape.Chop_Segment(0.5f, view.shape_evaluator());
    shape.insert_shape_STEP_no_repare(&copy, 0.0f, 0.5f, true);
    shape.Repare_in_case_lot_of_point_mess(false);
    // Reversed bounds insert the copy mirrored.
    shape.insert_shape_STEP_no_repare(&copy, 1.0f, 0.5f, true);
    shape.Repare_in_case_lot_of_point_mess(false);
}

void ShapeOperations::smooth_whole(KALP_SHAPE& shape)
{
    fast_Bezier* evaluator = view.shape_evaluator();
    // Each repeat can pick another step count. Counters outside 0..16 use the nearest end of the
    // table, so the -1 that Randomize leaves behind counts as 0.
    const int steps = smooth_levels[static_cast<size_t>(std::clamp(view.repeat_counter(), 0, 16))];

    float low = 0.0f;
    float high = 1.0f;
    if (shape.get_segment_count() > 0)
    {
        // Cutting corners lowers peaks and lifts dips, so the height range is noted here and
        // function_Normalize stretches the result back to it at the end.
        low = 1.0f;
        high = 0.0f;
        for (const auto& s : shape.segments)
        {
            low = std::min({ low, s->y1, s->y2 });
            high = std::max({ high, s->y1, s->y2 });
        }
    }

    resample(shape, steps, evaluator, false);
    shape.Repare_in_case_lot_of_point_mess(false);

    // Corner cutting: midpoints into every segment but the first, then every other piece goes and
    // the kept ones are joined, so the curve runs through the midpoints.
    // Each split runs on a one-segment shape: splitting in place would copy the whole list per
    // point. The copies' highlights and selections are dropped by the resampling below anyway.
    {
        KALP_SHAPE::Segment_List split;
        split.reserve(shape.segments.size() * 2);
        for (auto& s : shape.segments)
        {
            // A segment starting at 0 passes through whole and is skipped by the removal below
            // too, so the curve keeps its first piece.
            if (!(s->x1 > 0.0f))
            {
                split.push_back(std::move(s));
                continue;
            }
            KALP_SHAPE one;
            const float mx = (s->x1 + s->x2) * 0.5f;
            const float my = (s->y1 + s->y2) * 0.5f;
            // The segment is moved out, leaving a null pointer in the old list; nothing may read
            // that list until `split` replaces it.
            one.segments.push_back(std::move(s));
            one.insert_point_in_segment(0, mx, my, false);
            for (auto& part : one.segments)
                split.push_back(std::move(part));
        }
        shape.segments = std::move(split);
    }
    {
        for (auto& s : shape.segments)
            s->remove_mark = false;
        bool keep = true;
        // Walking from the right keeps the right half of each split pair. From A, B1, B2, C1, C2,
        // where A starts at 0, the pieces A, B2 and C2 remain; B2 is then stretched to the start
        // of C2, so it runs from the middle of B to the middle of C.
        for (int i = shape.get_segment_count() - 1; i >= 1; --i)
        {
            KALP_SHAPE_SEGMENT& s = *shape.segments[static_cast<size_t>(i)];
            if (!(s.x1 > 0.0f))
                continue;
            s.remove_mark = !keep;
            keep = !keep;
        }
        std::erase_if(shape.segments, [](const auto& s) { return s->remove_mark; });
    }
    for (int i = 0; i + 1 < shape.get_segment_count(); ++i)
    {
        KALP_SHAPE_SEGMENT& a = *shape.segments[static_cast<size_t>(i)];
        const KALP_SHAPE_SEGMENT& b = *shape.segments[static_cast<size_t>(i) + 1];
        if (a.x1 > 0.0f && (a.x2 != b.x1 || a.y2 != b.y1))
            move_end(a, b.x1, b.y1);
    }
    shape.Clean_Segment(false, false);
    // Drops the point next to each end of the curve, but not when five or fewer segments are left,
    // where little of the shape would remain.
    if (shape.get_segment_count() > 5)
    {
        shape.remove_point_X1(shape.get_segment_count() - 1);
        shape.remove_point_X1(1);
    }
    shape.Clean_Segment(false, false);
    shape.clear_selection();

    resample(shape, steps, evaluator, false);
    shape.Repare_in_case_lot_of_point_mess(false);

    // Runs of segments turning the same way become one curve each.
    const int n = shape.get_segment_count();
    if (n > 0)
    {
        // A 1 marks a segment that starts a new run; a 0 joins it to the run before.
        std::vector<char> brk(static_cast<size_t>(n), 0);
        auto seg = [&](int i) -> const KALP_SHAPE_SEGMENT& { return *shape.segments[static_cast<size_t>(i)]; };
        auto angle = [&](int i) { return std::atan2(seg(i).dy, seg(i).dx); };
        for (int k = 1; k < n; ++k)
        {
            const KALP_SHAPE_SEGMENT& p = seg(k - 1);
            const KALP_SHAPE_SEGMENT& q = seg(k);
            // A bend of 0.02 radians or more starts a new run. Rises of 0.2 and 0.21 over a width
            // of 0.1 differ by about 0.019 and stay together.
            bool b = std::fabs(angle(k) - angle(k - 1)) >= 0.02f;
            // The comparisons include equality, so besides peaks and dips a change between flat
            // and sloping also breaks the run. Two flat neighbours at one height would match as
            // well, and are joined again by the last test.
            if (p.y2 >= p.y1 && q.y2 <= q.y1)
                b = true;
            if (p.y2 <= p.y1 && q.y2 >= q.y1)
                b = true;
            if (is_flat(p) && is_flat(q) && p.y1 == q.y1)
                b = false;
            brk[static_cast<size_t>(k)] = b ? 1 : 0;
        }
        brk[0] = 1;
        // The last segment is a run of its own, so any run before it finds a following start
        // seg(j) to end on.
        brk[static_cast<size_t>(n - 1)] = 1;

        KALP_SHAPE::Segment_List merged;
        for (int k = 0; k < n; ++k)
        {
            if (brk[static_cast<size_t>(k)] == 0)
                continue;
            int j = k + 1;
            while (j < n && brk[static_cast<size_t>(j)] == 0)
                ++j;
            auto copy = std::make_unique<KALP_SHAPE_SEGMENT>(&seg(k), false, false);
            if (j < n && j - k >= 2)
            {
                // The end must be moved before the control is aimed, since aim_control measures
                // against the new width and height. For a run from k = 4 up to j = 8 the control
                // aims at the start of segment 6; a run of one segment is copied unchanged.
                move_end(*copy, seg(j).x1, seg(j).y1);
                const KALP_SHAPE_SEGMENT& middle = seg(k + (j - k) / 2);
                aim_control(*copy, middle.x1, middle.y1);
            }
            merged.push_back(std::move(copy));
        }
        shape.segments = std::move(merged);
    }

    shape.function_Normalize(low, high);
    shape.Repare_in_case_lot_of_point_mess(false);
}

void ShapeOperations::Global_Functions_Shift(KALP_SHAPE* shape, float d)
{
    // Written so that a NaN shift is refused too.
    if (shape == nullptr || !(d > -1.0f && d < 1.0f))
        return;
    fast_Bezier* evaluator = view.shape_evaluator();
    // A left roll by 0.125 cuts at 0.125 and a right roll by 0.125 cuts at 0.875, so the piece
    // that wraps round is as wide as the shift.
    const float cut = d < 0.0f ? -d : 1.0f - d;
    bool nothing_to_do = false;
    shape->Chop_Segment_with_index_returned(cut, evaluator, nothing_to_do);
    bool ok_a = false;
    bool ok_b = false;
    const KALP_SHAPE a(shape, 0.0f, cut, &ok_a);
    const KALP_SHAPE b(shape, cut, 1.0f, &ok_b);
    if (ok_a && ok_b)
    {
        // The piece before the cut goes to the end (left roll) or after the shift (right roll).
        const float split = d < 0.0f ? 1.0f - cut : d;
        // Both pieces were copied out before, so this insert may overwrite the curve. They keep
        // their widths: with a left roll by 0.125, a goes to 0.875..1 and b to 0..0.875.
        shape->insert_shape_STEP_no_repare(&a, split, 1.0f, false);
        shape->Repare_in_case_lot_of_point_mess(false);
        shape->insert_shape_STEP_no_repare(&b, 0.0f, split, false);
        shape->Repare_in_case_lot_of_point_mess(false);
    }
    shape->Repare_in_case_lot_of_point_mess(false);
    shape->SIMPLIFY(0.0f, 1.0f, view.repeat_counter(), true);
}

void ShapeOperations::Reselect(KALP_SHAPE* shape)
{
    if (shape == nullptr)
        return;
    const bool block = view.block_mode();
    const auto [lo, hi] = block ? view.block_range() : view.remembered_selection();
    shape->clear_selection();
    // A block of 0..0 means that there is none, so the selection just stays cleared.
    if (block && lo == 0.0f && hi == 0.0f)
    {
        view.mark_for_redraw();
        return;
    }
    // A range that ends at 1 is made slightly wider, so the curve's end point lies inside the
    // rectangle and not on its edge. Zero width selects nothing.
    const float width = hi - lo + (hi == 1.0f ? 0.0001f : 0.0f);
    if (width != 0.0f)
        select_rectangle(*shape, lo, -0.01f, width, 1.02f, !block);
    if (block)
        view.rebuild_selection_grid();
    view.mark_for_redraw();
}

void ShapeOperations::randomize_steps(KALP_SHAPE& shape, int op)
{
    juce::Random& r = *step_random;
    SHAPE_DRAW_Data& pencil = view.pencil_template();
    fast_Bezier* evaluator = view.shape_evaluator();
    const auto [p1, p2] = view.pencil_curvature();
    const int n = grid_count(view.grid_x());
    const bool shift = gui::GuiClock::modifiers().isShiftDown();
    for (int i = 0; i < n; ++i)
    {
        const float y = r.nextFloat();
        // randomize bends each step, random_curve about one in three, random_sequence about one in
        // two, and random_reorder none. The remainder tests also hold for the negative numbers
        // nextInt() can return.
        bool curved = op == randomize;
        if (op == random_curve)
            curved = r.nextInt() % 3 == 0;
        else if (op == random_sequence)
            curved = r.nextInt() % 2 == 0;
        float c1 = p1;
        float c2 = p2;
        if (curved)
        {
            c1 = r.nextFloat();
            c2 = r.nextFloat();
        }
        bool attack = view.current_tool() == 3;
        if (shift)
            attack = (r.nextInt() & 1) != 0;
        // One side takes the full length and the other none. The lengths are set before
        // update_from_current_tools, and the side that is not drawn gets -1 for its controls.
        pencil.attack_length = attack ? 1.0f : 0.0f;
        pencil.decay_length = attack ? 0.0f : 1.0f;
        pencil.update_from_current_tools();
        if (attack)
            pencil.Insert_Step(i, y, 1.0f - c1, 1.0f - c2, -1.0f, -1.0f, evaluator, 1.0f, 0.0f, &shape, n);
        else
            pencil.Insert_Step(i, y, -1.0f, -1.0f, c1, c2, evaluator, 1.0f, 0.0f, &shape, n);
    }
}

int ShapeOperations::randomize_step_count() const
{
    const auto [sync, rate] = view.sync_and_rate();
    const int synced = bar_synced_steps(sync, rate);
    return synced > 0 ? synced : grid_count(view.grid_x());
}

void ShapeOperations::random_pattern(KALP_SHAPE* shape, int mode, int steps)
{
    if (shape == nullptr || mode < 0 || mode > 3)
        return;
    shape->segments.clear();
    // The steps are drawn into an existing curve, so it starts as a single flat segment at height
    // 0 over the full width.
    shape->push_segment(new KALP_SHAPE_SEGMENT(0.0f, 0.0f, 0.5f, 0.5f, 1.0f, 0.0f));
    SHAPE_DRAW_Data& pencil = view.pencil_template();
    // The pencil belongs to the view and is changed for this pattern, so its settings are saved
    // here and put back after the last step.
    const SHAPE_DRAW_Data kept = pencil;
    pencil.peak_on_grid = true;
    juce::Random& g = random[static_cast<size_t>(mode)];
    // Seeding from a counter makes a pattern depend on its mode and on how often that mode was
    // used, not on what was drawn from the generator before.
    g.setSeed(++use_counter[static_cast<size_t>(mode)]);
    // The upper two modes use half the steps, but at least two: 16 becomes 8, and 3 becomes 2.
    if (mode >= 2)
        steps = steps < 4 ? 2 : steps / 2;
    if (mode == 1 || mode == 2)
    {
        const float u = g.nextFloat();
        pencil.decay_length = 1.0f;
        // The fourth power favours short attacks: u = 0.5 gives 0.0625.
        pencil.attack_length = std::min(u * u * u * u, 1.0f);
        pencil.update_from_current_tools();
    }

    fast_Bezier* evaluator = view.shape_evaluator();
    const int levels = grid_count(view.grid_y());
    const bool snap = view.snap_to_grid();
    float carry = -1.0f;
    for (int i = 0; i < steps; ++i)
    {
        float y = g.nextFloat();
        // Rounds to the nearest grid line: with 4 levels, 0.6 becomes floor(2.9) / 4 = 0.5.
        if (snap)
            y = std::clamp(std::floor(y * static_cast<float>(levels) + 0.5f), 0.0f, static_cast<float>(levels)) /
                static_cast<float>(levels);
        // Sets the height to 0 in about half of the steps for modes 0 and 1, and in about 18 of
        // 100 for the others.
        if (g.nextFloat() > (mode <= 1 ? 0.5f : 0.82f))
            y = 0.0f;
        std::array<float, 4> c { -1.0f, -1.0f, -1.0f, -1.0f };
        if (mode >= 1)
            for (float& v : c)
                v = std::min(g.nextFloat(), 1.0f);
        // A height carried over from the step before replaces the one just drawn, even where that
        // was set to 0.
        const float h = carry >= 0.0f ? std::min(carry, 1.0f) : y;
        if (mode >= 2)
        {
            const float k = g.nextFloat();
            const float r = 1.0f + 4.1f * k * k;
            const float d = (g.nextFloat() - 0.5f) / r;
            const float whole = std::floor(r);
            // The next step goes on from the height reached after the whole part of r. With h =
            // 0.4, k = 0.5 and a draw of 0.7, r is 2.025, d about 0.099 and carry about 0.6. For r
            // below 2 nothing is carried.
            carry = whole > 1.0f ? clamp01(h + d * whole) : -1.0f;
            pencil.Insert_Step(i, h, c[0], c[1], c[2], c[3], evaluator, r, d, shape, steps);
        }
        else
            pencil.Insert_Step(i, h, c[0], c[1], c[2], c[3], evaluator, 1.0f, 0.0f, shape, steps);
    }

    pencil = kept;

    // Neighbours flat at one height become one segment.
    for (bool merged = true; merged && shape->get_segment_count() >= 2;)
    {
        merged = false;
        for (int k = 0; k + 1 < shape->get_segment_count(); ++k)
        {
            const KALP_SHAPE_SEGMENT& a = *shape->segments[static_cast<size_t>(k)];
            const KALP_SHAPE_SEGMENT& b = *shape->segments[static_cast<size_t>(k) + 1];
            if (is_flat(a) && is_flat(b) && a.y1 == b.y1)
            {
                shape->remove_point_X1(k + 1);
                merged = true;
                // The removal changed the list, so the scan starts again from the front; the outer
                // loop ends after a pass that merges nothing.
                break;
            }
        }
    }
}

void ShapeOperations::Randomize(KALP_SHAPE* shape, int kind)
{
    if (shape == nullptr || kind < 0 || kind > 3)
        return;
    if (kind == 3)
    {
        // Kind 3 first takes fresh seeds, then picks one of the kinds 0..2.
        for (auto& g : random)
            g.setSeedRandomly();
        kind = random[0].nextInt(3);
    }
    int steps = randomize_step_count();

    if (kind == 0)
    {
        const int n = shape->get_segment_count();
        if (n == 0)
            return;
        const KALP_SHAPE copy(shape);
        std::vector<int> order(static_cast<size_t>(n));
        std::iota(order.begin(), order.end(), 0);
        // Shuffles the indices by 20 random swaps per segment, so each segment is used exactly
        // once.
        for (int k = 0; k < 20 * n; ++k)
            std::swap(order[static_cast<size_t>(random[0].nextInt(n))],
                      order[static_cast<size_t>(random[0].nextInt(n))]);
        shape->segments.clear();
        float x = 0.0f;
        for (int k = 0; k < n; ++k)
        {
            const KALP_SHAPE_SEGMENT& s = *copy.segments[static_cast<size_t>(order[static_cast<size_t>(k)])];
            const float x1 = clamp01(x);
            // Segments keep their widths and are laid end to end: widths 0.25, 0.5, 0.25 in the
            // order 1, 2, 0 give 0..0.5, 0.5..0.75 and 0.75..1. The last one ends at exactly 1, so
            // rounding leaves no gap.
            const float x2 = k == n - 1 ? 1.0f : clamp01(x + (s.x2 - s.x1));
            shape->push_segment(new KALP_SHAPE_SEGMENT(x1, s.y1, s.c1, s.c2, x2, s.y2));
            x += x2 - x1;
        }
        shape->Repare_in_case_lot_of_point_mess(false);
        return;
    }

    if (random[0].nextInt(10) >= 8)
        steps *= 2;
    int mode = 2;
    if (kind == 2)
    {
        const float f = random[2].nextFloat();
        // Mode 3 comes up half of the time, and the other three share the rest about evenly. Kind
        // 1 stays with mode 2.
        mode = f <= 0.5f ? 3 : f <= 0.67f ? 0 : f <= 0.83f ? 1 : 2;
    }

    random_pattern(shape, mode, steps);

    if (kind == 1)
    {
        const int passes = 6 + random[1].nextInt(18);
        // Starting at -1 lets the first pass smooth with counter 0. The loop includes its upper
        // bound, so 7 to 24 passes run, each with the next counter value; smooth_whole holds it at
        // 16 from there on.
        view.set_repeat_counter(-1);
        for (int k = 0; k <= passes; ++k)
        {
            view.set_repeat_counter(view.repeat_counter() + 1);
            Global_Functions_ONLY_01(shape, smooth);
        }
        const int n = shape->get_segment_count();
        const int s = n > 0 ? random[1].nextInt(n) - n / 2 : 0;
        // With 8 segments s lies in -4..3. A negative s rolls left and a positive one right, two
        // rolls more than its size, so -4 gives 6 rolls to the left; 0 gives none.
        const int rolls = s > 0 ? s + 2 : s < 0 ? -s + 2 : 0;
        for (int k = 0; k < rolls; ++k)
        {
            shape->Repare_in_case_lot_of_point_mess(false);
            shape->do_Shift(s > 0);
        }
        view.set_repeat_counter(-1);
    }

    float highest = 0.0f;
    for (const auto& s : shape->segments)
        highest = std::max({ highest, s->y1, s->y2 });
    // Stretches the pattern to full height in two of ten cases, and whenever its highest point is
    // below 0.15. The draw stands first so that random[0] advances by the same amount either way.
    if (random[0].nextInt(10) >= 8 || highest < 0.15f)
    {
        shape->Repare_in_case_lot_of_point_mess(false);
        shape->function_Normalize(0.0f, 1.0f);
        view.mark_shape_changed();
    }
}

} // namespace tessmar::editor
