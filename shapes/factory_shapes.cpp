/*
 * Turns a shape id into curve segments appended to a store. Angular shapes join constant points
 * with straight pieces; smooth ones are evaluated at the ends and middle of every eighth of the x
 * range, which yields the two controls. Flattening runs last, over whatever the store then holds.
 */
#include "factory_shapes.h"

#include "KALP_SHAPE_Store.h"
#include "clamp01.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace
{

constexpr float kHalfPi = 1.5707964f;

// 0..1 onto -1..1; below 0 gives -1.
float unit_to_signed(float u)
{
    return u < 0.0f ? -1.0f : 2.0f * std::min(u, 1.0f) - 1.0f;
}

float arc(float u)
{
    const float s = unit_to_signed(u);
    return std::sqrt(std::max(0.0f, 1.0f - s * s));
}

struct Point
{
    float x, y;
};

// Equal controls keep a piece straight; neighbours with the same x give a zero-width segment, a
// vertical jump.
void push_polyline(KALP_SHAPE_Store* store, const Point* points, int count)
{
    for (int i = 0; i + 1 < count; ++i)
        store->push_segment(
            new KALP_SHAPE_SEGMENT_Store(points[i].x, points[i].y, 0.5f, 0.5f, points[i + 1].x, points[i + 1].y));
}

// One curved segment per eighth, its controls set so that the segment passes the sampled midpoint.
void push_sampled(KALP_SHAPE_Store* store, int id)
{
    // The sampled formulas turn only at quarters of the range, which are also eighth boundaries,
    // so a segment never contains a peak that the clamping of ym would cut off.
    for (int k = 0; k < 8; ++k)
    {
        const float xa = static_cast<float>(k) * 0.125f;
        const float xb = static_cast<float>(k + 1) * 0.125f;
        const float xm = (xa + xb) * 0.5f;
        const float ya = clamp01(_get_Factory_Shapes_Y(xa, id));
        const float yb = clamp01(_get_Factory_Shapes_Y(xb, id));
        const float ym = _get_Factory_Shapes_Y(xm, id);

        const float x0 = std::min(clamp01(xa), clamp01(xb));
        const float x1 = std::max(clamp01(xa), clamp01(xb));
        float c1 = std::clamp(xm, x0, x1);
        if (x1 - x0 > 0.0f)
            c1 = (c1 - x0) / (x1 - x0);

        const float d = yb - ya;
        // Share of the height change done by the midpoint, rising or falling. Shape 6 gives 0.484
        // / 0.661, about 0.73, in its first eighth and 1 - 0.73 = 0.27 in its falling last one.
        float c2 = ym;
        if (d > 0.0f)
            c2 = (std::clamp(ym, ya, yb) - ya) / d;
        else if (d < 0.0f)
            c2 = 1.0f - (std::clamp(ym, yb, ya) - yb) / std::fabs(d);

        store->push_segment(new KALP_SHAPE_SEGMENT_Store(x0, ya, clamp01(c1), clamp01(c2), x1, yb));
    }
}

} // namespace

float _get_Factory_Shapes_Y(float x, int id)
{
    switch (id)
    {
        case 2:
            return 0.5f + 0.5f * std::sin((2 * std::numbers::pi_v<float>)*x);
        case 3:
            return 0.5f + 0.5f * std::sin((2 * std::numbers::pi_v<float>)*x + kHalfPi);
        case 6:
            return arc(x);
        case 7:
        {
            // Shape 6 moved by half a cycle: 1 at both ends, 0 at x = 0.5.
            const float u = x < 0.5f ? x + 0.5f : x - 0.5f;
            const float s = 2.0f * u - 1.0f;
            return std::sqrt(std::max(0.0f, 1.0f - s * s));
        }
        case 8:
            return x < 0.5f ? 0.5f + 0.5f * arc(2.0f * x) : 0.5f - 0.5f * arc(2.0f * (x - 0.5f));
        case 9:
        {
            // Shape 8 a quarter cycle later: 0 at both ends, 1 at x = 0.5.
            const float u = x <= 0.25f ? x + 0.75f : x - 0.25f;
            return u < 0.5f ? 0.5f + 0.5f * arc(2.0f * u) : 0.5f - 0.5f * arc(2.0f * (u - 0.5f));
        }
        default:
            return 0.5f;
    }
}

void _fill_factory_shape(KALP_SHAPE_Store* store, int id, bool flatten, bool flattenToHalf)
{
    if (store == nullptr)
        return;
    switch (id)
    {
        case 0:
        {
            static constexpr Point p[] = { { 0, 0 }, { 0.5f, 0 }, { 0.5f, 1 }, { 1, 1 }, { 1, 0 } };
            push_polyline(store, p, 5);
            break;
        }
        case 1:
        {
            static constexpr Point p[] = { { 0, 0 }, { 0.25f, 0 }, { 0.25f, 1 }, { 0.75f, 1 }, { 0.75f, 0 }, { 1, 0 } };
            push_polyline(store, p, 6);
            break;
        }
        case 4:
        {
            static constexpr Point p[] = { { 0, 0 }, { 1, 1 }, { 1, 0 } };
            push_polyline(store, p, 3);
            break;
        }
        case 5:
        {
            static constexpr Point p[] = { { 0, 0.5f }, { 0.5f, 1 }, { 0.5f, 0 }, { 1, 0.5f } };
            push_polyline(store, p, 4);
            break;
        }
        case 10:
        {
            static constexpr Point p[] = { { 0, 0 }, { 0.5f, 1 }, { 1, 0 } };
            push_polyline(store, p, 3);
            break;
        }
        case 11:
        {
            static constexpr Point p[] = { { 0, 1 }, { 0.5f, 0 }, { 1, 1 } };
            push_polyline(store, p, 3);
            break;
        }
        // These ids need a formula in _get_Factory_Shapes_Y; one without it would be sampled as a
        // flat line at 0.5.
        case 2:
        case 3:
        case 6:
        case 7:
        case 8:
        case 9:
            push_sampled(store, id);
            break;
        default:
            break;
    }

    if (flatten && store->segments != nullptr)
    {
        // Only the end heights are replaced; x positions and controls stay.
        const float h = flattenToHalf ? 0.5f : 0.0f;
        for (KALP_SHAPE_SEGMENT_Store* s : *store->segments)
            if (s != nullptr)
                s->y0 = s->y1 = h;
    }
}
