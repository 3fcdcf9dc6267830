// The waves against formulas written out directly (no phase accumulation, pow instead of the
// squarings, the drawn curves by solving each segment's Bezier in double precision).
#include "Turnix_FX_Wave_Frames.h"
#include "fast_Bezier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>
#include <numbers>

namespace
{

double clamp1(double v)
{
    return std::clamp(v, -1.0, 1.0);
}
// Moves -1..1 to 0..1, raises to the fourth power and moves back, which pulls the middle down: 0
// becomes 2 * 0.0625 - 1 = -0.875.
double m4(double y)
{
    const double t = std::clamp((y + 1.0) * 0.5, 0.0, 1.0);
    return clamp1(2.0 * std::pow(t, 4.0) - 1.0);
}
// The inverse of m4 within -1..1, pushing the middle up: 0 becomes about 0.682. The slope is
// unbounded at -1, so small rounding errors in the input grow there.
double r4(double y)
{
    const double t = std::clamp((y + 1.0) * 0.5, 0.0, 1.0);
    return clamp1(2.0 * std::pow(t, 0.25) - 1.0);
}
// Drops the sign: -1 and 1 both give 1, and 0 gives -1. A ramp from -1 to 1 therefore turns into a
// valley.
double sq(double y)
{
    return clamp1(2.0 * y * y - 1.0);
}
// Also ignores the sign, but rises steeply from 0: an input of 0.25 or -0.25 already gives 0.
double sr(double y)
{
    return clamp1(2.0 * std::sqrt(std::fabs(y)) - 1.0);
}
double sine(int i)
{
    return std::sin(2.0 * std::numbers::pi * i / 1024.0);
}
// Starts at -1, peaks at 1 on sample 512 and falls back, ending one step above -1 at sample 1023.
double tri(int i)
{
    const double x = -1.0 + i / 256.0;
    return x <= 1.0 ? x : 2.0 - x;
}
double ramp(int i)
{
    return -1.0 + i / 512.0;
}
// A quarter circle rising from -1, flat at first and steep at the end: sample 1023 is only about
// 0.912, so the wave jumps when it repeats.
double arc(int i)
{
    const double x = i / 1024.0;
    return 1.0 - 2.0 * std::sqrt(1.0 - x * x);
}
// A half ellipse from -1 up to 1 at sample 512 and down again. The max keeps the root's argument
// from going negative.
double dome(int i)
{
    const double x = -1.0 + i / 512.0;
    return 2.0 * std::sqrt(std::max(0.0, 1.0 - x * x)) - 1.0;
}
// The low part comes first and w is its length in samples, so a smaller w gives a narrower dip and
// a higher average level.
double pulse(int i, int w)
{
    return i < w ? -1.0 : 1.0;
}
// The factors passed in are multiples of 0.5, so each sine is zero at both ends of the cycle and
// the product closes without a step. The lambda copies a, b and c, since it outlives this call.
std::function<double(int)> fm(double a, double b, double c)
{
    return [=](int i)
    {
        const double th = 2.0 * std::numbers::pi * i / 1024.0;
        return std::sin(a * th) * std::sin(b * th) * std::sin(c * th);
    };
}
// Map and base are captured by value, so the returned function stays valid after the temporaries
// passed in are gone.
template <typename Map, typename Base>
std::function<double(int)> mapped(Map map, Base base)
{
    return [=](int i) { return map(base(i)); };
}

struct Frames
{
    Frames()
        : bezier(std::make_unique<fast_Bezier>())
        , frames(std::make_unique<Frame_for_Ombrel2[]>(kWaveFrameCount))
    {
        fill_wave_frames(frames.get(), bezier.get());
    }
    std::unique_ptr<fast_Bezier> bezier;
    std::unique_ptr<Frame_for_Ombrel2[]> frames;
};

// Built once, on first use, and shared by the tests to avoid refilling the set. The const covers
// the pointers but not the samples behind them, so a test must not write through frames.
const Frames& shared_frames()
{
    static const Frames f;
    return f;
}

// Drawn curve value by solving X(t) = u on the segment's Bezier (monotonic for controls in 0..1).
struct Seg
{
    // One segment from (x0, y0) to (x1, y1). c1 and c2 place the control point horizontally and
    // vertically as fractions of the segment's width and height.
    double x0, y0, c1, c2, x1, y1;
};
// Expects a non-empty list with segments in ascending x, each starting where the previous one
// ends.
double curve_value(const std::vector<Seg>& segs, double x)
{
    for (const Seg& s : segs)
    {
        // The end is exclusive, so a shared boundary belongs to the following segment and no x
        // matches twice.
        if (!(x >= s.x0 && x < s.x1))
            continue;
        const double u = (x - s.x0) / (s.x1 - s.x0);
        // X rises with t, so bisection finds the t for u. Sixty halvings narrow the interval to
        // the limit of double precision.
        double lo = 0.0, hi = 1.0;
        for (int k = 0; k < 60; ++k)
        {
            const double t = 0.5 * (lo + hi);
            // A cubic Bezier from 0 to 1 whose two inner points coincide at c1: 3 c1 t (1-t)^2 + 3
            // c1 t^2 (1-t) shortens to 3 c1 t (1-t). With c1 = c2 = 0.5, X and Y are the same
            // polynomial and the segment is a straight line.
            const double X = t * t * t + 3.0 * s.c1 * t * (1.0 - t);
            (X < u ? lo : hi) = t;
        }
        const double t = 0.5 * (lo + hi);
        const double Y = t * t * t + 3.0 * s.c2 * t * (1.0 - t);
        return s.y0 + (s.y1 - s.y0) * Y;
    }
    // Reached when x lies outside the segments. The test's largest x is 1023/1024, inside the last
    // one.
    return segs.back().y1;
}
} // namespace

TEST(WaveFrames, FormulaWavesMatchDirectMath)
{
    struct Case
    {
        int slot;
        std::function<double(int)> f;
    };
    // Slots 24 to 27 and 31 to 34 are absent because they hold drawn curves, which have no formula
    // here and are checked through their segments or their ends.
    const std::vector<Case> cases = {
        { 0, sine },
        { 1, mapped(m4, sine) },
        { 2, mapped(r4, sine) },
        { 3, tri },
        { 4, mapped(m4, tri) },
        { 5, mapped(r4, tri) },
        { 6, fm(0.5, 0.5, 1.0) },
        { 7, fm(0.5, 1.0, 2.0) },
        { 8, fm(0.5, 0.5, 2.5) },
        { 9, fm(1.0, 1.5, 1.5) },
        { 10, fm(1.0, 2.5, 2.5) },
        { 11, fm(1.5, 2.0, 2.0) },
        { 12, fm(0.5, 1.5, 2.5) },
        { 13, fm(0.5, 1.5, 3.5) },
        { 14, fm(0.5, 1.5, 4.0) },
        { 15, arc },
        { 16, mapped(m4, arc) },
        { 17, mapped(sr, arc) },
        { 18, dome },
        { 19, mapped(m4, dome) },
        { 20, mapped(sq, dome) },
        { 21, ramp },
        { 22, mapped(sq, ramp) },
        { 23, mapped(r4, ramp) },
        { 28, [](int i) { return pulse(i, 512); } },
        { 29, [](int i) { return pulse(i, 256); } },
        { 30, [](int i) { return pulse(i, 128); } },
        { 35, [](int i) { return pulse(i, 64); } },
        { 36, [](int i) { return pulse(i, 32); } },
        { 37, [](int i) { return pulse(i, 16); } },
        { 38, [](int i) { return pulse(i, 4); } },
    };
    const auto& fr = shared_frames();
    for (const auto& c : cases)
    {
        double worst = 0.0;
        int at = 0;
        for (int i = 0; i < kWaveFrameSize; ++i)
        {
            const double e = std::fabs(fr.frames[static_cast<size_t>(c.slot)][i] - c.f(i));
            if (e > worst)
                worst = e, at = i;
        }
        // Single-precision rounding, and the fourth root's steep start near -1.
        EXPECT_LT(worst, 2e-5) << "slot " << c.slot << " sample " << at;
    }
}

TEST(WaveFrames, PulsesAreExactAndEveryWaveIsInRange)
{
    const auto& fr = shared_frames();
    // Each pair is a slot and the number of samples at -1 that open its cycle.
    const int widths[][2] = { { 28, 512 }, { 29, 256 }, { 30, 128 }, { 35, 64 }, { 36, 32 }, { 37, 16 }, { 38, 4 } };
    for (const auto& w : widths)
        for (int i = 0; i < kWaveFrameSize; ++i)
            ASSERT_EQ(fr.frames[static_cast<size_t>(w[0])][i], i < w[1] ? -1.0f : 1.0f) << w[0] << " " << i;
    for (int k = 0; k < kWaveFrameCount; ++k)
    {
        // Both start outside the legal range, on the wrong side, so the first sample replaces
        // them.
        float lo = 2.0f, hi = -2.0f;
        for (int i = 0; i < kWaveFrameSize; ++i)
        {
            const float v = fr.frames[static_cast<size_t>(k)][i];
            // This must come before the min and max, which would skip a NaN and leave the range
            // looking normal.
            ASSERT_TRUE(std::isfinite(v));
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        EXPECT_GE(lo, -1.0f) << k;
        EXPECT_LE(hi, 1.0f) << k;
        // A frame left at one constant value has a spread of 0 and would pass the two range checks
        // alone.
        EXPECT_GT(hi - lo, 0.1f) << "wave " << k << " is not filled";
    }
}

TEST(WaveFrames, DrawnCurvesFollowTheirSegmentsAndClose)
{
    // Curve 13 ("Saw 7") and curve 17 ("Squ 7"), written out again here.
    const std::vector<Seg> saw7 = { { 0, 0.49832, 0.5, 0.5, 0.622841, 0.01489 },
                                    { 0.622841, 0.01489, 0.49842, 1, 0.652908, 0.76479 },
                                    { 0.652908, 0.76479, 0.10431, 0, 1, 0.49832 } };
    // Like the table above, it ends at the y it started from, 0.49715, so the cycle closes.
    const std::vector<Seg> squ7 = {
        { 0, 0.49715, 0.24024, 1, 0.0497777, 0.97816 },      { 0.0497777, 0.97816, 0.5, 0.5, 0.47242, 0.97045 },
        { 0.47242, 0.97045, 0.62031, 0, 0.494892, 0.0947 },  { 0.494892, 0.0947, 0.059, 1, 0.581358, 0.03274 },
        { 0.581358, 0.03274, 0.50683, 0, 0.951812, 0.0476 }, { 0.951812, 0.0476, 0.8301, 0.02366, 1, 0.49715 }
    };
    const auto& fr = shared_frames();
    const struct
    {
        int slot;
        const std::vector<Seg>* segs;
    } cases[] = { { 27, &saw7 }, { 34, &squ7 } };
    for (const auto& c : cases)
    {
        double sum = 0.0, worst = 0.0;
        for (int i = 0; i < kWaveFrameSize; ++i)
        {
            const double y = curve_value(*c.segs, i / 1024.0);
            const double s = clamp1(2.0 * y - 1.0);
            // The curve's y in 0..1 is moved to -1..1, then squared with its sign kept: y = 0.25
            // gives -0.5 and finally -0.25.
            const double e = std::fabs(fr.frames[static_cast<size_t>(c.slot)][i] - s * std::fabs(s));
            sum += e;
            worst = std::max(worst, e);
        }
        // The evaluator is table-driven: close on average, and never far off.
        EXPECT_LT(sum / kWaveFrameSize, 2e-3) << c.slot;
        // The single worst sample gets a wider limit than the mean because on a steep segment a
        // tiny error in x becomes a large one in y.
        EXPECT_LT(worst, 3e-2) << c.slot;
    }
    // Every drawn wave is one cycle: its last sample sits next to its first.
    for (int slot : { 24, 25, 26, 27, 31, 32, 33, 34 })
    {
        const auto& f = fr.frames[static_cast<size_t>(slot)];
        EXPECT_NEAR(f[kWaveFrameSize - 1], f[0], 0.05f) << slot;
    }
    // The wave starts at the curve's first y, mapped: (2 y0 - 1) |2 y0 - 1|.
    EXPECT_NEAR(fr.frames[27][0], -0.00336 * 0.00336, 1e-5);
}

TEST(WaveFrames, BasicShapesByIdAndTheIdsThatLeaveAFrame)
{
    auto bezier = std::make_unique<fast_Bezier>();
    Frame_for_Ombrel2 frame;
    const auto& fr = shared_frames();

    // Ids that name a wave of the set give that wave.
    const int same[][2] = { { 10, 24 }, { 13, 27 }, { 14, 31 }, { 17, 34 }, { 18, 28 }, { 21, 35 },
                            { 23, 37 }, { 27, 38 }, { 30, 15 }, { 31, 16 }, { 32, 17 }, { 33, 15 },
                            { 34, 16 }, { 39, 18 }, { 40, 19 }, { 41, 18 } };
    for (const auto& s : same)
    {
        // 7 is outside the range of any wave, so a sample that the call fails to write can't match
        // by chance.
        std::fill(std::begin(frame), std::end(frame), 7.0f);
        Init_Frame_To_Basic_Shape(bezier.get(), &frame, s[0]);
        for (int i = 0; i < kWaveFrameSize; ++i)
            ASSERT_EQ(frame[i], fr.frames[static_cast<size_t>(s[1])][i]) << "id " << s[0] << " sample " << i;
    }

    // The fourth root of the arc, and the bowl (the arc's mirror, a half cycle later) with its maps.
    Init_Frame_To_Basic_Shape(bezier.get(), &frame, 35);
    // The frame still holds the dome from the last id above, so a call that wrote nothing would
    // fail here.
    for (int i = 0; i < kWaveFrameSize; ++i)
        ASSERT_NEAR(frame[i], r4(arc(i)), 2e-5) << i;
    const auto bowl = [](int i)
    {
        // Shifts the arc by half a cycle: sample 0 becomes m = 1024 and x = 0, the bottom at -1,
        // and sample 511 reaches x of about 0.998 and a value near 0.875.
        const int m = i < 512 ? i + 1024 : i;
        const double x = -1.0 + (m - 512) / 512.0;
        // Only sample 512 has x equal to -1. The formula alone would give 1 there, but the
        // expected value is -1, between neighbours near 0.875, so the branch can't be simplified
        // away.
        return x == -1.0 ? -1.0 : 1.0 - 2.0 * std::sqrt(1.0 - x * x);
    };
    const std::pair<int, std::function<double(double)>> bowls[] = { { 36, [](double y) { return y; } },
                                                                    { 37, m4 },
                                                                    { 38, r4 } };
    for (const auto& b : bowls)
    {
        Init_Frame_To_Basic_Shape(bezier.get(), &frame, b.first);
        for (int i = 0; i < kWaveFrameSize; ++i)
            ASSERT_NEAR(frame[i], b.second(bowl(i)), 2e-5) << b.first << " " << i;
    }

    // Ids that write nothing keep the frame's contents.
    for (int id : { 24, 25, 26, 28, 9, 42, -1, 1000 })
    {
        // Refilled for each id, so every id is judged by itself. Nothing is computed on the value,
        // which makes the exact comparison valid.
        std::fill(std::begin(frame), std::end(frame), 0.25f);
        Init_Frame_To_Basic_Shape(bezier.get(), &frame, id);
        EXPECT_TRUE(std::all_of(std::begin(frame), std::end(frame), [](float v) { return v == 0.25f; })) << id;
    }

    // Noise: in range, spread out, and different on each call (even within one second).
    Frame_for_Ombrel2 other;
    Init_Frame_To_Basic_Shape(bezier.get(), &frame, 29);
    Init_Frame_To_Basic_Shape(bezier.get(), &other, 29);
    EXPECT_FALSE(std::equal(std::begin(frame), std::end(frame), std::begin(other)));
    double mean = 0.0;
    for (float v : frame)
    {
        ASSERT_GE(v, -1.0f);
        ASSERT_LT(v, 1.0f);
        mean += v;
    }
    // For evenly spread noise the mean of 1024 samples has a standard deviation of about 0.577 /
    // 32 = 0.018, so a limit of 0.1 practically never fails by chance.
    EXPECT_NEAR(mean / kWaveFrameSize, 0.0, 0.1);
}

TEST(WaveFrames, MapsAtTheirEnds)
{
    // Exact equality is possible because 0 and 1 are unchanged by the powers and roots, so the end
    // points pick up no rounding.
    EXPECT_EQ(wave_map_M4(-1.0f), -1.0f);
    EXPECT_EQ(wave_map_R4(-1.0f), -1.0f);
    EXPECT_EQ(wave_map_M4(1.0f), 1.0f);
    EXPECT_EQ(wave_map_R4(1.0f), 1.0f);
    EXPECT_EQ(wave_map_SR(0.0f), -1.0f);
    EXPECT_EQ(wave_map_SR(1.0f), 1.0f);
    EXPECT_EQ(wave_map_SR(-1.0f), 1.0f);
    EXPECT_EQ(wave_map_SQ(0.0f), -1.0f);
    EXPECT_EQ(wave_map_SQ(-1.0f), 1.0f);
    // Out-of-range inputs stay in range.
    for (float y : { -5.0f, 3.0f })
        for (auto map : { wave_map_M4, wave_map_R4, wave_map_SQ, wave_map_SR })
        {
            // Without a limit the square map would turn -5 into 2 * 25 - 1 = 49. The four maps
            // need one common signature to stand in the same braced list.
            const float v = map(y);
            EXPECT_GE(v, -1.0f);
            EXPECT_LE(v, 1.0f);
        }
}
