#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cmath>

namespace tessmar::gui
{

// Builds a polyline that keeps at most four points per pixel column (the first, the lowest, the
// highest and the last point that fall in it, in the order they came), so a curve of thousands of
// segments costs the rasteriser what the view's width costs. Points are expected left to right.
// With a tolerance above 0, a point is also left out when the line past it passes within that
// distance of it (and of every point left out before it), so a smooth stretch of many columns costs
// what its bends cost: a stroke is then at most that far from the full polyline, far less than the
// renderer's own flattening of curves.
class ColumnPolyline
{
public:
    explicit ColumnPolyline(juce::Path& out, float leave_out_within = 0.0f)
        : path(out)
        , tolerance(leave_out_within)
    {
    }
    ~ColumnPolyline() { flush(); }
    ColumnPolyline(const ColumnPolyline&) = delete;
    ColumnPolyline& operator=(const ColumnPolyline&) = delete;

    // Continues a sub-path that the caller has brought to p.
    void continue_from(juce::Point<float> p)
    {
        flush();
        open = true;
        last_out = anchor = last_given = p;
        given = true;
        pending = false;
        aimed = false;
    }

    // Starts a new sub-path at p, unless the line already ends there.
    void move_to(juce::Point<float> p)
    {
        // Where the line already is, it goes on: the pending column and stretch stay open.
        if (given && p == last_given)
            return;
        flush();
        if (!(open && p == last_out))
            open = false;
        add(p);
    }

    void line_to(juce::Point<float> p)
    {
        given = true;
        last_given = p;
        const float column = std::floor(p.x);
        if (count > 0 && column == current_column)
        {
            if (p.y < lowest.y)
                lowest = p, lowest_at = count;
            if (p.y > highest.y)
                highest = p, highest_at = count;
            last_in = p;
            ++count;
            return;
        }
        flush_column();
        current_column = column;
        first = lowest = highest = last_in = p;
        lowest_at = highest_at = 0;
        count = 1;
    }

    // A piece that is wide enough to keep its own curve: the pending column is written out first.
    void cubic_to(juce::Point<float> c1, juce::Point<float> c2, juce::Point<float> end)
    {
        flush();
        path.cubicTo(c1, c2, end);
        last_out = anchor = last_given = end;
    }

    // Writes out the pending column; the line stays open for more points.
    void flush()
    {
        flush_column();
        if (pending)
            write(held);
        pending = false;
        aimed = false;
    }

private:
    void flush_column()
    {
        if (count == 0)
            return;
        emit(first);
        const int last_at = count - 1;
        const bool low_first = lowest_at <= highest_at;
        const juce::Point<float> a = low_first ? lowest : highest, b = low_first ? highest : lowest;
        const int a_at = low_first ? lowest_at : highest_at, b_at = low_first ? highest_at : lowest_at;
        if (a_at != 0 && a_at != last_at)
            emit(a);
        if (b_at != 0 && b_at != last_at && b_at != a_at)
            emit(b);
        if (last_at > 0)
            emit(last_in);
        count = 0;
    }

    void add(juce::Point<float> p) { line_to(p); }

    void write(juce::Point<float> p)
    {
        if (!open)
        {
            path.startNewSubPath(p);
            open = true;
        }
        else if (p != last_out)
            path.lineTo(p);
        last_out = anchor = p;
        aimed = false;
    }

    // The directions from the anchor within the tolerance of every point held back so far form a
    // wedge [low, high] (angles from `aim`); a point whose direction leaves it, or that falls back
    // behind a held point, ends the straight stretch at the point held before it.
    void emit(juce::Point<float> p)
    {
        if (tolerance <= 0.0f || !open)
        {
            write(p);
            return;
        }
        for (;;)
        {
            const auto d = p - anchor;
            const float r = std::hypot(d.x, d.y);
            if (!aimed)
            {
                if (r > tolerance)
                {
                    aim = std::atan2(d.y, d.x);
                    const float half = std::asin(tolerance / r);
                    low = -half;
                    high = half;
                    reach = r;
                    aimed = true;
                }
                held = p;
                pending = true;
                return;
            }
            float angle = std::atan2(d.y, d.x) - aim;
            if (angle > juce::MathConstants<float>::pi)
                angle -= juce::MathConstants<float>::twoPi;
            else if (angle < -juce::MathConstants<float>::pi)
                angle += juce::MathConstants<float>::twoPi;
            if (r >= reach - tolerance && angle >= low && angle <= high)
            {
                if (r > tolerance)
                {
                    const float half = std::asin(tolerance / r);
                    low = std::max(low, angle - half);
                    high = std::min(high, angle + half);
                }
                reach = std::max(reach, r);
                held = p;
                return;
            }
            write(held);
            pending = false;
        }
    }

    juce::Path& path;
    float tolerance;
    bool open = false;
    juce::Point<float> last_out;
    // The simplification: the last point written, the point held back and the wedge.
    juce::Point<float> anchor, held, last_given;
    bool given = false;
    bool pending = false, aimed = false;
    float aim = 0.0f, low = 0.0f, high = 0.0f, reach = 0.0f;
    float current_column = 0.0f;
    juce::Point<float> first, lowest, highest, last_in;
    int lowest_at = 0, highest_at = 0, count = 0;
};

} // namespace tessmar::gui
