// Chop and optimise: all shapes of one generator get the same point positions, so that morphing
// between neighbours needs no extra points. Step sequences are rebuilt on their common step grid;
// other shapes are cut at shared positions.
#include "PluginProcessor.h"

#include "Engine_FX_Chain.h"
#include "SG.h"

#include <algorithm>
#include <cmath>

namespace
{

constexpr float kWidthTolerance = 0.0001f;    // this narrow or narrower: a vertical jump
constexpr float kFlatTolerance = 0.005f;      // end heights this close: a flat step
constexpr float kMultipleTolerance = 0.0001f; // a step width this close to k x the smallest
constexpr int kMaxMultiple = 8;

// The positions of the points of shapes lo..hi: 0, every segment start after the first that lies
// strictly inside 0..1 (once), 1, ascending.
std::vector<float> shared_positions(const SG::ShapeList& list, int lo, int hi)
{
    std::vector<float> positions { 0.0f };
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
            if (x > 0.0f && x < 1.0f && std::find(positions.begin(), positions.end(), x) == positions.end())
                positions.push_back(x);
        }
    }
    positions.push_back(1.0f);
    std::sort(positions.begin(), positions.end(), [](float a, float b) { return a < b; });
    return positions;
}

// A copy of the shape (its LI, ST, SP and tuples) rebuilt as `steps` flat steps, each holding the
// shape's value at the middle of its step, joined by vertical segments.
KALP_SHAPE_Store* rebuilt_on_steps(KALP_SHAPE_Store* shape, int steps, fast_Bezier* evaluator)
{
    auto* out = new KALP_SHAPE_Store(shape);
    out->clear_segments();
    const float s = 1.0f / static_cast<float>(steps);
    for (int j = 0; j < steps; ++j)
    {
        const float x0 = s * static_cast<float>(j);
        const float x1 = s * static_cast<float>(j + 1);
        const float y = shape->get_value_at_X_Position(s * (static_cast<float>(j) + 0.5f), evaluator);
        out->push_segment(new KALP_SHAPE_SEGMENT_Store(x0, y, 0.5f, 0.5f, x1, y));
        if (j < steps - 1)
        {
            const float yn = shape->get_value_at_X_Position(s * (static_cast<float>(j + 1) + 0.5f), evaluator);
            out->push_segment(new KALP_SHAPE_SEGMENT_Store(x1, y, 0.5f, 0.5f, x1, yn));
        }
    }
    return out;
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

    if (steps)
    {
        const int count = static_cast<int>(std::floor(1.0f / w + 0.5f));
        for (KALP_SHAPE_Store*& s : list)
        {
            if (s == nullptr)
                continue;
            KALP_SHAPE_Store* rebuilt = rebuilt_on_steps(s, count, evaluator);
            delete s;
            s = rebuilt;
        }
    }
    else if (!noFallback)
    {
        if (allPoints || n == 2)
        {
            const std::vector<float> positions = shared_positions(list, 0, n - 1);
            for (KALP_SHAPE_Store* s : list)
                if (s != nullptr)
                    s->chop_on_grid_from_vector(positions, evaluator);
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
                s->chop_on_grid_from_vector(shared_positions(list, lo, hi), evaluator);
            }
        }
    }

    shape_morph_refresh(sg);
    GUI_Update_ALL_Editor(sg);
}
