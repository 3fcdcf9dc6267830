// Curve store: evaluation (default line, steps, backwards search, clamping), copies with and
// without depth, the horizontal mirror, the point list and the in-place copy.
#include "clamp01.h"
#include "curve_test_util.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <iterator>
#include <limits>

using namespace curves_test;

namespace
{
// Each row reads x0, y0, c1, c2, x1, y1. The middle segment has no width: it starts and ends at x
// = 0.5 and climbs from 0.2 to 0.8, so anything that divides by a segment's width has to avoid it.
const std::vector<Seg> kStep = { { 0, 0.2f, 0.5f, 0.5f, 0.5f, 0.2f },
                                 { 0.5f, 0.2f, 0.5f, 0.5f, 0.5f, 0.8f },
                                 { 0.5f, 0.8f, 0.5f, 0.5f, 1, 0.8f } };
}

TEST(CurveStore, NewStoreDefaults)
{
    KALP_SHAPE_Store s;
    // The constructor allocates the list, so a new store has an empty list rather than a null one
    // and can take segments straight away.
    ASSERT_NE(s.segments, nullptr);
    EXPECT_TRUE(s.segments->empty());
    EXPECT_FALSE(s.LI);
    EXPECT_EQ(s.ST, 0.0f);
    EXPECT_EQ(s.SP, 1.0f);
    for (float v : s.extra_values)
        EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(s.last_segment_index, 0);
    EXPECT_TRUE(s.tuples.empty());
}

TEST(CurveStore, DefaultLineIsIdentityAndClamps)
{
    // With both controls at 0.5 the segment is straight, and from (0, 0) to (1, 1) it returns its
    // input. The loop compares exactly, so even a rounding error in the last bit fails.
    auto s = make_store({ { 0, 0, 0.5f, 0.5f, 1, 1 } });
    for (int i = 0; i <= 1000; ++i)
    {
        const float x = static_cast<float>(i) / 1000.0f;
        ASSERT_EQ(s->get_value_at_X_Position(x, &evaluator()), x);
    }
    EXPECT_EQ(s->get_value_at_X_Position(-0.3f, &evaluator()), 0.0f);
    EXPECT_EQ(s->get_value_at_X_Position(1.7f, &evaluator()), 1.0f);
    EXPECT_EQ(s->get_value_at_X_Position(std::numeric_limits<float>::infinity(), &evaluator()), 1.0f);
    EXPECT_EQ(s->get_value_at_X_Position(-std::numeric_limits<float>::infinity(), &evaluator()), 0.0f);
    // NaN fails every ordered comparison, so a plain min/max clamp could let it through. Here it
    // has to count as position 0, where this line has the value 0.
    EXPECT_EQ(s->get_value_at_X_Position(std::numeric_limits<float>::quiet_NaN(), &evaluator()), 0.0f);
}

TEST(CurveStore, EmptyStoreGivesHalfEverywhere)
{
    KALP_SHAPE_Store s;
    for (float x : { -1.0f, 0.0f, 0.3f, 1.0f, 2.0f })
        EXPECT_EQ(s.get_value_at_X_Position(x, &evaluator()), 0.5f);
    KALP_SHAPE_Store no_list;
    // The list is freed by hand before the pointer is cleared, otherwise it would leak. Evaluation
    // and size() must then treat a null list like an empty one, as must the destructor at the end
    // of the test.
    delete no_list.segments;
    no_list.segments = nullptr;
    EXPECT_EQ(no_list.get_value_at_X_Position(0.4f, &evaluator()), 0.5f);
    EXPECT_EQ(no_list.size(), 0);
}

TEST(CurveStore, VerticalJumpTakesTheValueAfterIt)
{
    auto s = make_store(kStep);
    // All three segments touch x = 0.5. The search runs from the back, so the last one that starts
    // there wins and gives 0.8; just below, at 0.4999, only the first one fits and gives 0.2.
    EXPECT_EQ(s->get_value_at_X_Position(0.5f, &evaluator()), 0.8f);
    EXPECT_FLOAT_EQ(s->get_value_at_X_Position(0.4999f, &evaluator()), 0.2f);
    EXPECT_FLOAT_EQ(s->get_value_at_X_Position(0.0f, &evaluator()), 0.2f);
    EXPECT_FLOAT_EQ(s->get_value_at_X_Position(1.0f, &evaluator()), 0.8f);
}

TEST(CurveStore, SearchFindsSegmentsInAnyOrder)
{
    // Five segments with distinct straight pieces: value known in closed form.
    std::vector<Seg> segs;
    // Segment i covers i/5 to (i + 1)/5 and climbs by 0.05, while the next one starts another 0.05
    // higher. No two segments share a value, so picking the wrong one shows in the result.
    for (int i = 0; i < 5; ++i)
    {
        const float a = i / 5.0f, b = (i + 1) / 5.0f;
        segs.push_back({ a, 0.1f * i, 0.5f, 0.5f, b, 0.1f * i + 0.05f });
    }
    segs.back().x1 = 1.0f;
    auto s = make_store(segs);
    auto expected = [&](float x)
    {
        // Truncation picks the segment: x = 0.62 gives 3.1, so index 3 with u = 0.1, and the value
        // is 0.1 * 0.35 + 0.9 * 0.3 = 0.305. The min keeps x = 1 from indexing past the last
        // segment.
        int i = std::min(4, static_cast<int>(x * 5.0f));
        const Seg& g = segs[static_cast<size_t>(i)];
        const float u = (x - g.x0) / (g.x1 - g.x0);
        return u * g.y1 + (1 - u) * g.y0;
    };
    // The positions jump up and down on purpose, so the index remembered from one call is
    // sometimes too high and sometimes too low for the next.
    for (float x : { 0.1f, 0.9f, 0.3f, 0.95f, 0.05f, 0.5f, 0.45f, 0.7f, 0.1f })
    {
        SCOPED_TRACE(x);
        EXPECT_NEAR(s->get_value_at_X_Position(x, &evaluator()), expected(x), 1e-6f);
    }
    // The hint is only a hint: garbage values search from anywhere.
    for (int hint : { -7, 3, 99, std::numeric_limits<int>::min(), std::numeric_limits<int>::max() })
    {
        // A hint that is negative or past the end must be checked before it is used as an index.
        // The call then stores the segment it found: 0.62 lies in 0.6 to 0.8, which is segment 3.
        s->last_segment_index = hint;
        EXPECT_NEAR(s->get_value_at_X_Position(0.62f, &evaluator()), expected(0.62f), 1e-6f);
        EXPECT_EQ(s->last_segment_index, 3);
    }
}

TEST(CurveStore, CurvedSegmentValueMatchesTheEvaluator)
{
    auto s = make_store({ { 0, 0.1f, 0.5f, 0.5f, 0.4f, 0.3f }, { 0.4f, 0.3f, 0.9f, 0.1f, 1, 0.7f } });
    auto fb = std::make_unique<fast_Bezier>();
    const float v = s->get_value_at_X_Position(0.6f, &evaluator());
    // After x come the segment's x ends, y ends, controls, width and height. Width and height are
    // written as the same float subtractions the store has to make, because the comparison is
    // exact.
    EXPECT_EQ(v, fb->get_Y_01_from_X_01_DATA(0.6f, 0.4f, 1, 0.3f, 0.7f, 0.9f, 0.1f, 1 - 0.4f, 0.7f - 0.3f));
}

TEST(CurveStore, CopiesCarryEverything)
{
    // The fields set below get values that differ from a new store's, so one that the copy misses
    // shows up as its default.
    auto src = make_store({ { 0, 0.3f, 0.9f, 0.1f, 0.6f, 0.6f }, { 0.6f, 0.6f, 0.2f, 0.4f, 1, 0.1f } });
    src->LI = true;
    src->ST = 0.25f;
    src->SP = 3.0f;
    src->extra_values[3] = 1.0f;
    src->extra_values[6] = 0.5f;
    src->last_segment_index = 1;
    src->tuples.emplace_back(1.0f, 2.0f, 3.0, 4.0);

    KALP_SHAPE_Store copy(src.get());
    EXPECT_EQ(describe(segs_of(copy)), describe(segs_of(*src)));
    // This compares the segment pointers, not their contents. Each store needs segment objects of
    // its own, since sharing them would let a change or a deletion in one store reach the other.
    EXPECT_NE((*copy.segments)[0], (*src->segments)[0]); // deep
    EXPECT_TRUE(copy.LI);
    EXPECT_EQ(copy.ST, 0.25f);
    EXPECT_EQ(copy.SP, 3.0f);
    EXPECT_EQ(copy.extra_values[3], 1.0f);
    EXPECT_EQ(copy.extra_values[6], 0.5f);
    // The source's hint was 1, so the 0 here shows that a copy starts its own search instead of
    // taking over the old position.
    EXPECT_EQ(copy.last_segment_index, 0);
    EXPECT_EQ(copy.tuples, src->tuples);

    // copy_from_store keeps the target's extra values and search hint.
    KALP_SHAPE_Store target;
    target.push_segment(new KALP_SHAPE_SEGMENT_Store(0, 0, 0.5f, 0.5f, 1, 1));
    // 9 and 5 match neither the source nor the defaults, so the checks below can tell a kept value
    // from a copied or a reset one.
    target.extra_values[0] = 9.0f;
    target.last_segment_index = 5;
    target.copy_from_store(src.get());
    EXPECT_EQ(describe(segs_of(target)), describe(segs_of(*src)));
    EXPECT_TRUE(target.LI);
    EXPECT_EQ(target.ST, 0.25f);
    EXPECT_EQ(target.SP, 3.0f);
    EXPECT_EQ(target.extra_values[0], 9.0f);
    EXPECT_EQ(target.extra_values[3], 0.0f);
    EXPECT_EQ(target.last_segment_index, 5);
    EXPECT_EQ(target.tuples, src->tuples);

    // Onto itself, or from nothing: unchanged.
    target.copy_from_store(&target);
    target.copy_from_store(nullptr);
    // A copy that cleared its own list before reading the source would come out empty when source
    // and target are the same store.
    EXPECT_EQ(describe(segs_of(target)), describe(segs_of(*src)));

    // The cast gives the null the type of a store pointer, which selects the copying constructor.
    // That constructor must give an empty store for null.
    KALP_SHAPE_Store from_null(static_cast<KALP_SHAPE_Store*>(nullptr));
    EXPECT_EQ(from_null.size(), 0);
}

TEST(CurveStore, CopyWithDepth)
{
    auto src = make_store({ { 0, 0.3f, 0.9f, 0.1f, 1, 0.6f } });
    src->ST = 0.1f;
    // Depth 0 gives the straight identity line whatever the source looks like, and with a
    // tolerance of 0 it must do so exactly. Depth acts on the segments only, so ST is still copied
    // as it is.
    KALP_SHAPE_Store flat(src.get(), 0.0f);
    expect_segments_near(flat, { { 0, 0, 0.5f, 0.5f, 1, 1 } }, 0.0f);
    EXPECT_EQ(flat.ST, 0.1f);
    KALP_SHAPE_Store same(src.get(), 1.0f);
    expect_segments_near(same, { { 0, 0.3f, 0.9f, 0.1f, 1, 0.6f } }, 0.0f);
    // Half way: y blended toward x, controls toward 0.5.
    KALP_SHAPE_Store half(src.get(), 0.5f);
    // Worked out for depth 0.5: y0 goes from 0.3 halfway to x0 = 0, giving 0.15; y1 goes from 0.6
    // halfway to x1 = 1, giving 0.8; the controls 0.9 and 0.1 go halfway to 0.5, giving 0.7 and
    // 0.3.
    expect_segments_near(half, { { 0, 0.15f, 0.7f, 0.3f, 1, 0.8f } });
}

TEST(CurveStore, HorizontalMirror)
{
    auto a = make_store({ { 0, 0, 0.2f, 0.9f, 1, 1 } });
    a->function_FLIP_H();
    // The ends swap their heights, and each control stays in its place but becomes 1 minus itself:
    // 0.2 turns into 0.8 and 0.9 into 0.1.
    expect_segments_near(*a, { { 0, 1, 0.8f, 0.1f, 1, 0 } });

    auto b = make_store({ { 0, 0.1f, 0.5f, 0.5f, 0.25f, 0.1f }, { 0.25f, 0.1f, 0.5f, 0.5f, 1, 0.9f } });
    b->function_FLIP_H();
    // The order of the segments turns round as well. The one from 0.25 to 1 becomes the first,
    // from 0 to 0.75, and the one from 0 to 0.25 becomes the last, from 0.75 to 1, so the list
    // stays sorted by x.
    expect_segments_near(*b, { { 0, 0.9f, 0.5f, 0.5f, 0.75f, 0.1f }, { 0.75f, 0.1f, 0.5f, 0.5f, 1, 0.1f } });
    EXPECT_TRUE(well_formed(*b));

    // Mirroring twice gives the curve back; the mirrored value at x is the old value at 1 - x.
    std::mt19937 rng(7);
    for (int trial = 0; trial < 50; ++trial)
    {
        auto c = random_curve(rng, 1 + trial % 9, false);
        const auto before = segs_of(*c);
        auto m = std::make_unique<KALP_SHAPE_Store>(c.get());
        m->function_FLIP_H();
        ASSERT_TRUE(well_formed(*m));
        for (float x : { 0.13f, 0.5f, 0.77f })
            ASSERT_NEAR(m->get_value_at_X_Position(x, &evaluator()), c->get_value_at_X_Position(1 - x, &evaluator()),
                        2e-3f);
        // Taking 1 - x twice can lose the last bits of a float, so the round trip is checked to
        // 1e-6 and not for equality.
        m->function_FLIP_H();
        expect_segments_near(*m, before, 1e-6f);
    }

    KALP_SHAPE_Store empty;
    empty.function_FLIP_H();
    EXPECT_EQ(empty.size(), 0);
}

TEST(CurveStore, PointsVector)
{
    auto d = make_store({ { 0, 0, 0.5f, 0.5f, 1, 1 } });
    auto p = d->get_points_vector();
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].x, 0.0f);
    EXPECT_EQ(p[0].y, 0.0f);
    EXPECT_EQ(p[1].x, 1.0f);
    EXPECT_EQ(p[1].y, 1.0f);

    auto s = make_store(kStep);
    p = s->get_points_vector();
    // Neighbouring segments share their joint, so three segments give four points: (0, 0.2), (0.5,
    // 0.2), (0.5, 0.8) and (1, 0.8). The jump therefore shows as two points at the same x.
    ASSERT_EQ(p.size(), 4u);
    EXPECT_EQ(p[2].x, 0.5f);
    EXPECT_EQ(p[2].y, 0.8f);
    EXPECT_EQ(p[3].x, 1.0f);

    KALP_SHAPE_Store empty;
    // The rule of one point more than there are segments stops at an empty list, which gives no
    // points at all.
    EXPECT_TRUE(empty.get_points_vector().empty());
}

TEST(CurveStore, PushSegmentWithoutListLeavesOwnershipWithCaller)
{
    KALP_SHAPE_Store s;
    delete s.segments;
    s.segments = nullptr;
    auto* seg = new KALP_SHAPE_SEGMENT_Store();
    // A false return means the store did not take the segment, so the caller still has to delete
    // it. After a true return the store owns it, and deleting it as well would free it twice.
    EXPECT_FALSE(s.push_segment(seg));
    delete seg;
    // clear_segments also creates a list where there was none, which is what lets the next push
    // succeed.
    s.clear_segments();
    ASSERT_NE(s.segments, nullptr);
    EXPECT_TRUE(s.push_segment(new KALP_SHAPE_SEGMENT_Store()));
    EXPECT_EQ(s.size(), 1);
}

TEST(CurveStore, BlockEvaluationEqualsSingleCalls)
{
    // Same values bit for bit, same search hint and same evaluator cache afterwards, for phases
    // that advance, wrap, jump around, leave 0..1 or are not numbers, in blocks of a sub-block's
    // 65 positions and of the few a host block of 1 to 3 frames reads.
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> U(0.0f, 1.0f);
    const float odd[] = {
        0.0f, 1.0f, -0.2f, 1.3f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()
    };
    const size_t lengths[] = { 65, 2, 1, 3, 4, 17, 65, 2, 5, 3, 1, 2 };
    for (int trial = 0; trial < 200; ++trial)
    {
        auto curve = random_curve(rng, 1 + trial % 10);
        if (trial % 7 == 0)
            (*curve->segments)[0]->c2 = (*curve->segments)[0]->c1; // a straight one
        // Both sides start from equal copies of the curve and the evaluator and keep them through
        // all twelve blocks of a trial. A wrong hint or cache left by one block can therefore also
        // upset the blocks after it.
        auto a = std::make_unique<KALP_SHAPE_Store>(curve.get());
        auto b = std::make_unique<KALP_SHAPE_Store>(curve.get());
        auto fa = std::make_unique<fast_Bezier>(evaluator());
        auto fb = std::make_unique<fast_Bezier>(evaluator());
        float phase = U(rng);
        // Every third trial can step by up to 0.3 and so changes segment often. The others step by
        // at most 0.002, so 65 positions cover no more than about 0.13 and tend to stay in one
        // segment.
        const float step = trial % 3 == 0 ? U(rng) * 0.3f : U(rng) * 0.002f;
        for (size_t block = 0; block < std::size(lengths); ++block)
        {
            // Adding the trial number shifts the starting place in the list: trial 0 begins with
            // lengths 65, 2, 1 and trial 1 with 2, 1, 3.
            const size_t len = lengths[(block + static_cast<size_t>(trial)) % std::size(lengths)];
            std::vector<float> xs(len);
            for (float& x : xs)
            {
                x = phase;
                // The phase carries on from block to block. It stays below 1 and the step below
                // about 0.3, so subtracting 1 once is enough to wrap it.
                phase += step;
                if (phase >= 1.0f)
                    phase -= 1.0f;
            }
            if (block % 3 == 1)
                xs[static_cast<size_t>(rng() % len)] = odd[rng() % 6];
            // Multiples of 1/1023 put a position exactly on a table entry, where rounding to the
            // neighbouring entry would show. In block 10 both conditions hold, and this value may
            // replace the odd one.
            if (block % 4 == 2)
                xs[static_cast<size_t>(rng() % len)] = std::floor(U(rng) * 1023.0f) / 1023.0f;
            std::vector<float> single(len), blockwise(len);
            for (size_t i = 0; i < len; ++i)
                single[i] = a->get_value_at_X_Position(xs[i], fa.get());
            b->get_values_at_X_Positions(xs.data(), blockwise.data(), static_cast<int>(len), fb.get());
            for (size_t i = 0; i < len; ++i)
                ASSERT_EQ(std::bit_cast<uint32_t>(single[i]), std::bit_cast<uint32_t>(blockwise[i]))
                    << "trial " << trial << " block " << block << " i " << i << " x " << xs[i];
            // Equal values are not enough: the next call starts from this hint and cache, so the
            // block call must leave them just as the single calls do.
            ASSERT_EQ(a->last_segment_index, b->last_segment_index);
            ASSERT_EQ(fa->cache().entry, fb->cache().entry);
            ASSERT_EQ(fa->cache().value0, fb->cache().value0);
            ASSERT_EQ(fa->cache().value1, fb->cache().value1);
            ASSERT_EQ(fa->cache().c1, fb->cache().c1);
        }
    }
}

TEST(CurveStore, BlockRunsAtSegmentEndsAndOutsideTheUnitRangeEqualSingleCalls)
{
    // A block keeps reading one segment while its positions lie inside both the segment and
    // 0..1. Segments that reach past 0 or 1 (a stored curve may hold them), ends at -0 and exactly
    // 1, and positions placed on those ends, on 0 and 1 themselves, a step beside them, tiny
    // denormal ones and non-numbers: the same bits and search hint as single calls, for every
    // block length up to a sub-block's 65.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float tiny = std::numeric_limits<float>::denorm_min();
    const std::vector<std::vector<Seg>> curves = {
        { { -0.5f, 0.1f, 0.2f, 0.8f, 0.3f, 0.6f },
          { 0.3f, 0.6f, 0.5f, 0.5f, 0.7f, 0.2f },
          { 0.7f, 0.2f, 0.9f, 0.1f, 1.6f, 0.9f } },
        { { -0.0f, 0.4f, 0.3f, 0.6f, 0.45f, 0.7f }, { 0.45f, 0.7f, 0.7f, 0.2f, 1.0f, 0.1f } },
        { { 0.0f, 0.0f, 0.1f, 0.9f, 1.0f, 1.0f } },
    };
    for (size_t ci = 0; ci < curves.size(); ++ci)
    {
        // To these seven values the loop below adds six for each segment: both its ends and the
        // nearest float on either side of them. The first curve, with three segments, gets 7 + 18
        // = 25.
        std::vector<float> ends = { 0.0f, -0.0f, 1.0f, tiny, -tiny, nan, std::nextafter(1.0f, 0.0f) };
        for (const Seg& g : curves[ci])
            for (float e : { g.x0, g.x1 })
                for (float d : { e, std::nextafter(e, -1.0f), std::nextafter(e, 2.0f) })
                    ends.push_back(d);
        for (size_t seg = 0; seg < curves[ci].size(); ++seg)
            for (size_t special = 0; special < ends.size(); ++special)
                for (int len = 1; len <= 65; ++len)
                {
                    // A slow walk inside one segment, the special value at a place that moves
                    // through every lane and tail position.
                    const Seg& g = curves[ci][seg];
                    // Cuts the segment down to the part inside 0..1: the first curve's opening
                    // segment, -0.5 to 0.3, is walked from 0 to 0.3.
                    const float from = std::max(g.x0, 0.0f), to = std::min(g.x1, 1.0f);
                    std::vector<float> xs(static_cast<size_t>(len));
                    // The fraction runs from 0.05 to at most 0.05 + 0.9 * 64 / 65, about 0.94, so
                    // the ordinary positions stay clear of both ends and only the special value
                    // can break the run.
                    for (int i = 0; i < len; ++i)
                        xs[static_cast<size_t>(i)] = from + (to - from) * (0.05f + 0.9f * float(i) / 65.0f);
                    // The place works out as special % len: for len 4 and special 6 it is 34 % 4 =
                    // 2.
                    xs[static_cast<size_t>((len * 7 + static_cast<int>(special)) % len)] = ends[special];
                    auto a = make_store(curves[ci]);
                    auto b = make_store(curves[ci]);
                    // Both searches start at the segment being walked, so the run can begin there
                    // without first searching for it.
                    a->last_segment_index = b->last_segment_index = static_cast<int>(seg);
                    // Fresh evaluator copies for every case keep the cache of an earlier case from
                    // affecting this one.
                    auto fa = std::make_unique<fast_Bezier>(evaluator());
                    auto fb = std::make_unique<fast_Bezier>(evaluator());
                    std::vector<float> single(xs.size()), blockwise(xs.size());
                    for (size_t i = 0; i < xs.size(); ++i)
                        single[i] = a->get_value_at_X_Position(xs[i], fa.get());
                    b->get_values_at_X_Positions(xs.data(), blockwise.data(), len, fb.get());
                    for (size_t i = 0; i < xs.size(); ++i)
                        ASSERT_EQ(std::bit_cast<uint32_t>(single[i]), std::bit_cast<uint32_t>(blockwise[i]))
                            << "curve " << ci << " segment " << seg << " special " << ends[special] << " length " << len
                            << " i " << i << " x " << xs[i];
                    ASSERT_EQ(a->last_segment_index, b->last_segment_index);
                }
    }
}

TEST(CurveStore, LongFastRunsEqualSingleCalls)
{
    // Runs of 1,024 positions (several evaluator chunks) on one wide curved segment, stepping from a
    // fraction of a table entry to many entries per position: the spans that a shaper running at
    // 16 times the rate reads. Same values bit for bit and the same evaluator cache afterwards.
    const float steps[] = { 0.0003f, 0.002f, 0.004f, 0.011f, 0.05f };
    const float starts[] = { 0.0f, 0.37f, 1.0f - 1.0f / 1023.0f };
    for (float step : steps)
        for (float start : starts)
        {
            KALP_SHAPE_Store a, b;
            // Each store gets a segment object of its own, because a store owns what is pushed
            // into it.
            a.push_segment(new KALP_SHAPE_SEGMENT_Store(0.0f, 0.05f, 0.3f, 0.9f, 1.0f, 0.95f));
            b.push_segment(new KALP_SHAPE_SEGMENT_Store(0.0f, 0.05f, 0.3f, 0.9f, 1.0f, 0.95f));
            auto fa = std::make_unique<fast_Bezier>(evaluator());
            auto fb = std::make_unique<fast_Bezier>(evaluator());
            std::vector<float> xs(1024), single(1024), blockwise(1024);
            float x = start, dir = 1.0f;
            for (size_t i = 0; i < xs.size(); ++i)
            {
                // Back and forth like a loud sine, sometimes exactly on a table entry.
                xs[i] = i % 97 == 5 ? std::floor(x * 1023.0f) / 1023.0f : x;
                // x moves on independently of the rounded value stored above, so a position placed
                // on an entry does not shift the ones after it.
                x += dir * step;
                if (x >= 1.0f || x <= 0.0f)
                {
                    dir = -dir;
                    // Without the clamp an overshoot would be read as a position outside 0..1:
                    // from 0.98 a step of 0.05 reaches 1.03, which becomes 1, and the next
                    // position is 0.95.
                    x = std::clamp(x, 0.0f, 1.0f);
                }
            }
            for (size_t i = 0; i < xs.size(); ++i)
                single[i] = a.get_value_at_X_Position(xs[i], fa.get());
            b.get_values_at_X_Positions(xs.data(), blockwise.data(), 1024, fb.get());
            for (size_t i = 0; i < xs.size(); ++i)
                ASSERT_EQ(std::bit_cast<uint32_t>(single[i]), std::bit_cast<uint32_t>(blockwise[i]))
                    << "step " << step << " start " << start << " i " << i << " x " << xs[i];
            EXPECT_EQ(fa->cache().entry, fb->cache().entry);
            EXPECT_EQ(fa->cache().value0, fb->cache().value0);
            EXPECT_EQ(fa->cache().value1, fb->cache().value1);
        }
}

// The limit that evaluation and effect parameters read through, in its loop and single-value
// forms: every kind of float, with the bits it must give (a NaN of either sign and -0 become +0,
// the infinities their ends).
TEST(Limits, NanZeroLimitGivesTheBitsOfItsRuleForEveryKindOfValue)
{
    using L = std::numeric_limits<float>;
    const struct
    {
        float in;
        float out;
    } rows[] = {
        { L::quiet_NaN(), 0.0f },
        { -L::quiet_NaN(), 0.0f },
        { L::signaling_NaN(), 0.0f },
        { -L::infinity(), 0.0f },
        { -1.0f, 0.0f },
        { -L::denorm_min(), 0.0f },
        { -0.0f, 0.0f },
        { 0.0f, 0.0f },
        { L::denorm_min(), L::denorm_min() },
        { L::min(), L::min() },
        { 0.5f, 0.5f },
        { std::nextafter(1.0f, 0.0f), std::nextafter(1.0f, 0.0f) },
        { 1.0f, 1.0f },
        { std::nextafter(1.0f, 2.0f), 1.0f },
        { L::max(), 1.0f },
        { L::infinity(), 1.0f },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.in);
        // The bits are compared because -0 == +0 is true for floats and would hide a kept sign.
        // The smallest denormal has to come through unchanged, not flushed to zero.
        EXPECT_EQ(std::bit_cast<uint32_t>(clamp01_nan0(r.in)), std::bit_cast<uint32_t>(r.out));
        // The single-value form has to match the loop form on every row, so that a value does not
        // depend on which of the two a caller uses.
        EXPECT_EQ(std::bit_cast<uint32_t>(clamp01_nan0_one(r.in)), std::bit_cast<uint32_t>(r.out));
    }
}
