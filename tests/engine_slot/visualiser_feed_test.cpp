// The visualiser feed: history dimensions from the rate, the point step, snapshots of the points
// recorded since the last one, and nothing recorded without an editor.
#include "slot_rig.h"

#include "SG_Sync.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using slot_test::SlotRig;

namespace
{

enum P
{
    ACTIVE,
    MODE,
    PHASE,
    ID = 5,
    RATE = 6
};

constexpr int kFxId = 4;

// A visualiser slot whose structure the dispatcher has made for slot 0: a `width` x 50 view, range 0..1.
struct VisRig : SlotRig
{
    explicit VisRig(int width = 200)
        : SlotRig(20, 44100.0, kFxId)
    {
        auto* s = new VISUALIZER_Structure();
        s->FX_ID = kFxId;
        s->SLOT_ID = 0;
        s->ELEMENT = 3;
        s->VISUALIZER_reset(3, 10, 20, width, 50, 2, 0.0f, 1.0f, -1, -1.0f, 1.0f, 2.0f, false);
        slot->VISU_HOLDER->structure = s;
        set(ACTIVE, 1.0f);
        set(ID, 0.0f);
        set(RATE, 7.0f / 24.0f); // mult_values[7] = 1 bar
    }

    VISUALIZER_Structure& s() { return *slot->VISU_HOLDER->structure; }

    // One sub-block with the phase at `phase(sample)` (global sample index) and left = marker.
    void block(double (*phase)(long), int n = 64, bool visual = true)
    {
        set_per_sample(PHASE, [&](int k) { return static_cast<float>(phase(clock + k)); });
        float l[64], r[64];
        for (int i = 0; i < n; ++i)
        {
            l[i] = -static_cast<float>(clock + i) * 1e-5f; // stored negated: the point holds the index
            r[i] = 0.5f;
        }
        run(l, r, n, visual);
        clock += n;
    }

    long clock = 0;
};

double slow_ramp(long k)
{
    return 0.1 + static_cast<double>(k) / 132300.0;
}

} // namespace

TEST(VisualiserFeed, DimensionsAndPointStepFromTheRate)
{
    VisRig rig;
    ASSERT_DOUBLE_EQ(mult_values[7], 1.0);
    rig.block(slow_ramp);
    // t = 16, rows = 6; q = 120, f = 2 / 6, P = 132,300, s = 1 / 132,300: 132,300 / 1,200 samples.
    EXPECT_EQ(rig.s().ROWS, 6);
    EXPECT_EQ(rig.s().HIST_SIZE, 1200);
    EXPECT_EQ(rig.s().RATE_INDEX, 7);
    EXPECT_NEAR(rig.s().POINT_STEP, 110.25, 1e-3);
    EXPECT_NEAR(rig.s().DISPLAY_A, std::sqrt(1.0 / 132300.0) * 200 * 0.25, 1e-6);
    EXPECT_NEAR(rig.s().DISPLAY_B, 3.0, 1e-6);
}

TEST(VisualiserFeed, HostTempoZeroOrMissingStillGivesAFiniteStep)
{
    // Below 5 (bpm x numerator / 4) the rate falls back to one bar in 12 s.
    for (double bpm : { 0.0, -10.0, std::numeric_limits<double>::quiet_NaN() })
    {
        SCOPED_TRACE(bpm);
        VisRig rig;
        rig.pos.bpm = bpm;
        rig.block(slow_ramp);
        ASSERT_EQ(rig.s().ROWS, 6);
        // f = (1/12) / 6, P = 44,100 x 72, s = 1 / P: P / 1,200 samples per point.
        EXPECT_NEAR(rig.s().POINT_STEP, 44100.0 * 72.0 / 1200.0, 0.5);
        EXPECT_TRUE(std::isfinite(rig.s().DISPLAY_A) && std::isfinite(rig.s().DISPLAY_B));
    }
}

TEST(VisualiserFeed, SnapshotsCarryThePointsRecordedSinceTheLastOne)
{
    VisRig rig;
    std::vector<long> taken;
    for (int b = 0; b < 120; ++b)
    {
        rig.block(slow_ramp);
        for (WTS_Structure* w : rig.results)
        {
            const VISUALIZER_for_WTS_Structure& v = *w->visualizer;
            EXPECT_EQ(v.SLOT_ID, 0);
            EXPECT_EQ(v.ELEMENT, 3);
            EXPECT_EQ(v.VIEW_W, 200);
            EXPECT_EQ(v.ROWS, 6);
            ASSERT_EQ(v.POINT_COUNT, static_cast<int>(v.POINTS->size()));
            for (const auto& p : *v.POINTS)
            {
                EXPECT_EQ(p.second, -0.5f);
                taken.push_back(std::lround(p.first * 1e5));
            }
        }
        rig.clear_results();
    }
    // One point about every 110.25 samples, oldest first; the first point only sets the index.
    const long samples = 120 * 64;
    ASSERT_GE(taken.size(), 2u);
    EXPECT_NEAR(static_cast<double>(taken.size()), samples / 110.25 - 1.0, 1.5);
    for (size_t i = 1; i < taken.size(); ++i)
    {
        const long gap = taken[i] - taken[i - 1];
        EXPECT_TRUE(gap == 110 || gap == 111) << gap;
    }
}

TEST(VisualiserFeed, NothingRecordedWithoutEditorOrPerSamplePhase)
{
    VisRig rig;
    rig.block(slow_ramp, 64, false);
    EXPECT_EQ(rig.s().RATE_INDEX, -1);
    EXPECT_EQ(rig.s().HIST_A, nullptr);

    rig.set(PHASE, 0.3f); // flag 0
    float l[64] = {}, r[64] = {};
    rig.run(l, r, 64, true);
    EXPECT_EQ(rig.s().RATE_INDEX, -1);

    // "ID 1-9" step 2 or more never matches the dispatcher's slots 0 and 1.
    rig.set(ID, 2.0f / 8.0f);
    rig.block(slow_ramp);
    EXPECT_EQ(rig.s().RATE_INDEX, -1);
    rig.set(ID, 0.0f);

    // Sub-blocks of 1 or 2 samples never re-dimension.
    rig.block(slow_ramp, 2);
    EXPECT_EQ(rig.s().RATE_INDEX, -1);
    rig.block(slow_ramp, 3);
    EXPECT_EQ(rig.s().RATE_INDEX, 7);
    EXPECT_TRUE(rig.results.empty());
}

TEST(VisualiserFeed, JumpsFillTheRingAndSnapshotsStayBelow1500Points)
{
    struct Row
    {
        double to;
        int points; // 0: dropped
    };
    for (const Row row : { Row { 0.6, 901 }, Row { 0.95, 0 } })
    {
        SCOPED_TRACE(row.to);
        VisRig rig(300); // a ring of 1,800 entries, one point every 73.5 samples
        static double target;
        target = row.to;
        // Two sub-blocks at 0.1 (index 180) set the last index; then the phase jumps forward and the
        // entries in between take the held values.
        rig.block([](long) { return 0.1; });
        rig.block([](long) { return 0.1; });
        ASSERT_EQ(rig.s().LAST_INDEX, 180);
        rig.block([](long) { return target; });
        rig.block([](long) { return target; });
        int got = 0;
        for (WTS_Structure* w : rig.results)
        {
            got += w->visualizer->POINT_COUNT;
            EXPECT_LT(w->visualizer->POINT_COUNT, 1500);
        }
        EXPECT_EQ(got, row.points);
        EXPECT_EQ(rig.s().LAST_INDEX, static_cast<int>(row.to * 1800));
    }
}

TEST(VisualiserFeed, WrapFromEndToStartIsNotFilled)
{
    VisRig rig;
    rig.block([](long) { return 0.99; });
    rig.block([](long) { return 0.99; });
    rig.clear_results();
    const int last = rig.s().LAST_INDEX;
    ASSERT_EQ(last, 1188);
    rig.block([](long) { return 0.01; });
    rig.block([](long) { return 0.01; });
    for (int i = last + 1; i < 1200; ++i)
        EXPECT_EQ(rig.s().HIST_A[i], -1000.0f) << i;
    int got = 0;
    for (WTS_Structure* w : rig.results)
        got += w->visualizer->POINT_COUNT;
    EXPECT_EQ(got, 1);
}
