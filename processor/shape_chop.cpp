// Chop and optimise: all shapes of one generator get the same point positions, so that morphing
// between neighbours needs no extra points. Step sequences are rebuilt on their common step grid;
// other shapes are cut at shared positions. The shapes are rewritten in place in room the ring's
// sender made ready, so that in the callback the work neither allocates nor frees.
#include "PluginProcessor.h"

#include "Engine_FX_Chain.h"
#include "SG.h"
#include "morph_supply.h"
#include "written_room.h"

#include <algorithm>
#include <cmath>

namespace
{

constexpr float kWidthTolerance = 0.0001f;    // this narrow or narrower: a vertical jump
constexpr float kFlatTolerance = 0.005f;      // end heights this close: a flat step
constexpr float kMultipleTolerance = 0.0001f; // a step width this close to k x the smallest
constexpr int kMaxMultiple = 8;

// No step is narrower than kWidthTolerance: a step sequence is rebuilt as at most this many steps.
constexpr int kMostSteps = static_cast<int>(1.0f / kWidthTolerance + 0.5f);
// The longest shape the callback lays from the morph supply alone: for a generator's most shapes (10),
// the curves of their pairs and its morphed curve, 29 curves of this length fit in the supply's
// segment room. Longer results take the rest from the heap.
constexpr size_t kSuppliedSegments = 4096;

// The positions of the points of shapes lo..hi into `positions`: 0, every segment start after the
// first that lies strictly inside 0..1 (once), 1, ascending.
void shared_positions(const SG::ShapeList& list, int lo, int hi, std::vector<float>& positions)
{
    positions.clear();
    positions.push_back(0.0f);
    for (int i = lo; i <= hi; ++i)
    {
        const KALP_SHAPE_Store* s = list[static_cast<size_t>(i)];
        if (s == nullptr || s->size() < 2)
            continue;
        for (size_t k = 1; k < s->segments->size(); ++k)
        {
            const KALP_SHAPE_SEGMENT_Store* g = (*s->segments)[k];
            if (g == nullptr)
                continue;
            const float x = g->x0;
            if (x > 0.0f && x < 1.0f)
                positions.push_back(x);
        }
    }
    positions.push_back(1.0f);
    // No position is NaN (it fails the test above): sorted, equal positions are neighbours.
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
}

// The shape rebuilt as `steps` flat steps, each holding the shape's value at the middle of its step,
// joined by vertical segments: its segments into `out`.
void steps_of(KALP_SHAPE_Store* shape, int steps, fast_Bezier* evaluator, std::vector<KALP_SHAPE_SEGMENT_Store>& out)
{
    out.clear();
    const float s = 1.0f / static_cast<float>(steps);
    for (int j = 0; j < steps; ++j)
    {
        const float x0 = s * static_cast<float>(j);
        const float x1 = s * static_cast<float>(j + 1);
        const float y = shape->get_value_at_X_Position(s * (static_cast<float>(j) + 0.5f), evaluator);
        out.emplace_back(x0, y, 0.5f, 0.5f, x1, y);
        if (j < steps - 1)
        {
            const float yn = shape->get_value_at_X_Position(s * (static_cast<float>(j + 1) + 0.5f), evaluator);
            out.emplace_back(x1, y, 0.5f, 0.5f, x1, yn);
        }
    }
}

// The shape's segments become `values`, written over those it holds: in the callback what it lacks
// comes from the morph supply and what it no longer needs goes back there.
void lay(KALP_SHAPE_Store& shape, const std::vector<KALP_SHAPE_SEGMENT_Store>& values)
{
    if (shape.segments == nullptr)
        shape.segments = new KALP_SHAPE_Store::SegmentList();
    tessmar::SegmentWriter writer(&shape, values.size());
    for (const KALP_SHAPE_SEGMENT_Store& v : values)
        writer.put(v);
    writer.done();
}

} // namespace

void KALPAudioProcessor::ELG_CHOP_OPTIMIZE(SG* sg, bool allPoints, bool noFallback, bool)
{
    Engine_FX_Chain* root = chain_root();
    if (sg == nullptr || sg->data == nullptr || sg->SG_LFO_SHAPE == nullptr || root == nullptr ||
        root->FAST_BEZIER == nullptr)
        return;
    SG::ShapeList& list = *sg->SG_LFO_SHAPE;
    const int n = static_cast<int>(list.size());
    if (n < 2)
        return;
    fast_Bezier* evaluator = root->FAST_BEZIER;

    // The smallest step width of all shapes.
    float w = 1.0f;
    for (const KALP_SHAPE_Store* s : list)
        if (s != nullptr && s->segments != nullptr)
            for (const KALP_SHAPE_SEGMENT_Store* g : *s->segments)
                if (g != nullptr)
                {
                    const float d = std::fabs(g->x0 - g->x1);
                    if (d > kWidthTolerance && d <= w)
                        w = d;
                }

    // Step sequences on one grid: every segment that is not a jump is flat and a whole multiple of w.
    bool steps = true;
    for (const KALP_SHAPE_Store* s : list)
    {
        if (!steps)
            break;
        if (s == nullptr || s->segments == nullptr)
            continue;
        for (const KALP_SHAPE_SEGMENT_Store* g : *s->segments)
        {
            if (g == nullptr)
                continue;
            const float d = std::fabs(g->x0 - g->x1);
            if (!(d > kWidthTolerance))
                continue;
            bool multiple = false;
            for (int k = 1; k <= kMaxMultiple && !multiple; ++k)
                multiple = std::fabs(d - static_cast<float>(k) * w) <= kMultipleTolerance;
            if (!(std::fabs(g->y0 - g->y1) <= kFlatTolerance) || !multiple)
            {
                steps = false;
                break;
            }
        }
    }

    // The shapes are rewritten in place, each from values taken while it is still whole.
    KALP_SHAPE_Store::ResampleRoom& room = _chop_room;
    std::vector<float>& positions = _chop_positions;
    const auto chop = [&](KALP_SHAPE_Store& s)
    {
        if (s.segments_on_positions(positions.data(), positions.size(), evaluator, room))
            lay(s, room.segments);
    };
    if (steps)
    {
        const int count = static_cast<int>(std::floor(1.0f / w + 0.5f));
        for (KALP_SHAPE_Store* s : list)
        {
            if (s == nullptr)
                continue;
            steps_of(s, count, evaluator, room.segments);
            lay(*s, room.segments);
            s->last_segment_index = 0;
        }
    }
    else if (!noFallback)
    {
        if (allPoints || n == 2)
        {
            shared_positions(list, 0, n - 1, positions);
            for (KALP_SHAPE_Store* s : list)
                if (s != nullptr)
                    chop(*s);
        }
        else
        {
            // Each shape with its neighbours as they are now: positions pass on in list order.
            for (int i = 0; i < n; ++i)
            {
                KALP_SHAPE_Store* s = list[static_cast<size_t>(i)];
                if (s == nullptr)
                    continue;
                const int lo = i == 0 ? 0 : i - 1;
                const int hi = i + 1 >= n ? n - 1 : i + 1;
                shared_positions(list, lo, hi, positions);
                chop(*s);
            }
        }
    }

    shape_morph_refresh(sg);
    GUI_Update_ALL_Editor(sg);
}

void KALPAudioProcessor::prepare_chop_optimize(size_t shapes)
{
    if (!_chop_room_made)
    {
        _chop_room_made = true;
        // Every segment start of every shape, and one shape's result as long as a store may hold or a
        // step sequence may become.
        using tessmar::reserve_written;
        reserve_written(_chop_positions, shapes * static_cast<size_t>(SG::max_segments_per_curve) + 2);
        const size_t result = std::max<size_t>(SG::max_segments_per_curve, 2 * kMostSteps);
        reserve_written(_chop_room.points, result + 1);
        reserve_written(_chop_room.mids, result + 1);
        reserve_written(_chop_room.segments, result);
    }
    _morph_supply.prepare_for_shapes(shapes, kSuppliedSegments);
    // The shapes laid anew, each as long as the supply makes them, and the morphed curve.
    _post_storage.reserve_generator_room(shapes + 1, (shapes + 1) * kSuppliedSegments);
}
