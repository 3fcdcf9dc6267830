// The polyline that keeps a few points per pixel column: how few, and that no peak is lost.
#include "gui/column_polyline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace
{

std::vector<juce::Point<float>> points_of(const juce::Path& path, int* sub_paths = nullptr)
{
    std::vector<juce::Point<float>> out;
    int starts = 0;
    for (juce::Path::Iterator it(path); it.next();)
    {
        if (it.elementType == juce::Path::Iterator::startNewSubPath)
            ++starts;
        if (it.elementType == juce::Path::Iterator::startNewSubPath || it.elementType == juce::Path::Iterator::lineTo)
            out.push_back({ it.x1, it.y1 });
    }
    if (sub_paths != nullptr)
        *sub_paths = starts;
    return out;
}

} // namespace

TEST(ColumnPolyline, DenseInputKeepsFourPointsPerColumnWithItsExtremesAndEnds)
{
    // 20,000 points over 100 columns, a fast wave with one spike up and one down.
    juce::Path path;
    std::vector<juce::Point<float>> in;
    for (int i = 0; i < 20000; ++i)
    {
        const float x = 10.0f + static_cast<float>(i) * 0.005f;
        float y = 50.0f + 20.0f * std::sin(static_cast<float>(i) * 0.37f);
        if (i == 7777)
            y = -40.0f;
        if (i == 12345)
            y = 170.0f;
        in.push_back({ x, y });
    }
    {
        tessmar::gui::ColumnPolyline line(path);
        line.move_to(in.front());
        for (size_t i = 1; i < in.size(); ++i)
            line.line_to(in[i]);
    }
    int sub_paths = 0;
    const auto out = points_of(path, &sub_paths);
    EXPECT_EQ(sub_paths, 1);
    EXPECT_LE(out.size(), 4u * 101u);
    std::map<int, int> per_column;
    for (const auto& p : out)
        ++per_column[static_cast<int>(std::floor(p.x))];
    for (const auto& [column, count] : per_column)
        EXPECT_LE(count, 4) << column;
    EXPECT_EQ(out.front(), in.front());
    EXPECT_EQ(out.back(), in.back());
    // The drawn line spans what the input spans: the spikes are kept.
    EXPECT_EQ(path.getBounds(), juce::Rectangle<float>::leftTopRightBottom(10.0f, -40.0f, in.back().x, 170.0f));
    for (size_t i = 1; i < out.size(); ++i)
        EXPECT_GE(out[i].x, out[i - 1].x);
}

TEST(ColumnPolyline, SparsePointsCubicsAndBreaksPassThrough)
{
    juce::Path path;
    {
        tessmar::gui::ColumnPolyline line(path);
        line.move_to({ 0.0f, 0.0f });
        line.line_to({ 5.0f, 5.0f });
        line.move_to({ 5.0f, 5.0f }); // where the line already is: no break
        line.cubic_to({ 7.0f, 0.0f }, { 7.0f, 0.0f }, { 9.0f, 3.0f });
        line.move_to({ 20.0f, 1.0f }); // elsewhere: a new sub-path
        line.line_to({ 30.0f, 2.0f });
    }
    std::vector<int> kinds;
    for (juce::Path::Iterator it(path); it.next();)
        kinds.push_back(static_cast<int>(it.elementType));
    using I = juce::Path::Iterator;
    const std::vector<int> expected { I::startNewSubPath, I::lineTo, I::cubicTo, I::startNewSubPath, I::lineTo };
    EXPECT_EQ(kinds, expected);
    EXPECT_EQ(path.getBounds(), juce::Rectangle<float>::leftTopRightBottom(0.0f, 0.0f, 30.0f, 5.0f));
}

// With a tolerance, a smooth run keeps only the points its bends need: every input point stays within
// the tolerance (and a little) of the drawn line, a sharp corner and the ends are kept, and far fewer
// points remain than the four per column.
TEST(ColumnPolyline, AToleranceLeavesOutPointsOnStraightStretchesOnly)
{
    std::vector<juce::Point<float>> in;
    for (int i = 0; i <= 32000; ++i)
    {
        const float x = 5.0f + static_cast<float>(i) * 0.025f; // 800 columns, 40 points each
        in.push_back({ x, 400.0f + 320.0f * std::sin(6.0f * 3.14159265f * (x - 5.0f) / 800.0f) });
    }
    in[16000].y = 20.0f; // a spike one point wide
    juce::Path path;
    {
        tessmar::gui::ColumnPolyline line(path, 0.25f);
        line.move_to(in.front());
        for (size_t i = 1; i < in.size(); ++i)
            line.line_to(in[i]);
    }
    const auto out = points_of(path);
    EXPECT_EQ(out.front(), in.front());
    EXPECT_EQ(out.back(), in.back());
    EXPECT_LT(out.size(), 800u);
    EXPECT_NE(std::find(out.begin(), out.end(), in[16000]), out.end());
    // Distance of each input point from the polyline.
    size_t k = 0;
    for (const auto& p : in)
    {
        while (k + 2 < out.size() && out[k + 1].x < p.x)
            ++k;
        float best = 1.0e9f;
        for (size_t j = (k > 0 ? k - 1 : 0); j + 1 < out.size() && j <= k + 2; ++j)
        {
            const juce::Line<float> segment(out[j], out[j + 1]);
            juce::Point<float> nearest;
            best = std::min(best, segment.getDistanceFromPoint(p, nearest));
        }
        EXPECT_LE(best, 0.4f) << p.x << ", " << p.y;
    }
}
