#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cmath>

namespace tessmar::gui
{

// Builds a polyline that keeps at most four points per pixel column (the first, the lowest, the
// highest and the last point that fall in it, in the order they came), so a curve of thousands of
// segments costs the rasteriser what the view's width costs. Points are expected left to right.
class ColumnPolyline
{
public:
    explicit ColumnPolyline(juce::Path& out)
        : path(out)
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
        last_out = p;
    }

    // Starts a new sub-path at p, unless the line already ends there.
    void move_to(juce::Point<float> p)
    {
        flush();
        if (!(open && p == last_out))
            open = false;
        add(p);
    }

    void line_to(juce::Point<float> p)
    {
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
        flush();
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
        last_out = end;
    }

    // Writes out the pending column; the line stays open for more points.
    void flush()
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

private:
    void add(juce::Point<float> p) { line_to(p); }

    void emit(juce::Point<float> p)
    {
        if (!open)
        {
            path.startNewSubPath(p);
            open = true;
        }
        else if (p != last_out)
            path.lineTo(p);
        last_out = p;
    }

    juce::Path& path;
    bool open = false;
    juce::Point<float> last_out;
    float current_column = 0.0f;
    juce::Point<float> first, lowest, highest, last_in;
    int lowest_at = 0, highest_at = 0, count = 0;
};

} // namespace tessmar::gui
