// Shape morphing: pairs of equal segment count, the mixed curve in the stepped, eased and linear
// modes, the extra-point mapping, the cached morphed curve, and hostile positions and pairs.
#include "SG.h"

#include "curve_test_util.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

using namespace curves_test;

namespace
{
std::unique_ptr<SG> sg_with(const std::vector<std::vector<Seg>>& shapes, int mode)
{
    std::unique_ptr<SG> sg(SG::create_new());
    // Emptied first so that the list holds exactly the shapes given, and shape indices in the
    // tests match their order in the argument.
    sg->clear_SG_LFO_SHAPE();
    for (const auto& s : shapes)
        sg->SG_LFO_SHAPE->push_back(make_store(s).release());
    sg->data->SG_SHAPE_MORPH_MODE = mode;
    // Has to follow the pushes: it builds the START and END pairs from the shape list, and the
    // mixing modes read those pairs.
    sg->Update_Morph();
    return sg;
}

// Returns the generator's own cached curve, which the next call at another position rewrites in
// place. Callers must read it before calling again and must not delete it.
KALP_SHAPE_Store* morphed_at(SG& sg, float p)
{
    sg.data->SGC_GUI_FOLLOW_OUT[SGC_MORPH] = p;
    return sg.Update_SG_LFO_SHAPE_MORPHED(nullptr, false);
}

// The eased amount computed independently in double precision.
double eased(double t)
{
    // A half cosine wave from 0 to 1 that keeps 0, 0.5 and 1 where they are.
    auto S = [](double x) { return std::clamp((std::sin(x * M_PI - M_PI / 2) + 1) * 0.5, 0.0, 1.0); };
    const double c1 = S(t);
    // For t = 0.25 the first pass gives 0.1464 and the second 0.0520, so the amount is 0.55 x
    // 0.1464 + 0.45 x 0.0520 = 0.104.
    return 0.55 * c1 + 0.45 * S(c1);
}

// Both shapes have two segments joined at x = 0.5, so mixing them leaves the x positions alone and
// changes only heights and controls.
const std::vector<Seg> kLow = { { 0, 0.1f, 0.5f, 0.5f, 0.5f, 0.2f }, { 0.5f, 0.2f, 0.3f, 0.7f, 1, 0.3f } };
const std::vector<Seg> kHigh = { { 0, 0.9f, 0.5f, 0.5f, 0.5f, 0.6f }, { 0.5f, 0.6f, 0.7f, 0.1f, 1, 0.8f } };
} // namespace

TEST(Morphing, OneShapeIsCopiedAtEveryPosition)
{
    auto sg = sg_with({ kLow }, 2);
    // A single shape has no neighbour, so there is no pair to build and the curve must come from
    // the shape list itself.
    EXPECT_TRUE(sg->SG_LFO_MORPH_START->empty());
    EXPECT_TRUE(sg->SG_LFO_MORPH_END->empty());
    for (float p : { 0.0f, 0.3f, 0.5f, 1.0f, -2.0f, 5.0f })
        expect_segments_near(*morphed_at(*sg, p), kLow, 0.0f);
}

TEST(Morphing, SteppedModeSwitchesAtHalfWay)
{
    auto sg = sg_with({ kLow, kHigh }, 0);
    for (float p : { 0.0f, 0.2f, 0.4999f })
        expect_segments_near(*morphed_at(*sg, p), kLow, 0.0f);
    // The half-way position itself already belongs to the second shape.
    for (float p : { 0.5f, 0.7f, 1.0f })
        expect_segments_near(*morphed_at(*sg, p), kHigh, 0.0f);
}

TEST(Morphing, LinearModeMixesEndPoints)
{
    auto sg = sg_with({ kLow, kHigh }, 2);
    const auto m = segs_of(*morphed_at(*sg, 0.25f));
    ASSERT_EQ(m.size(), 2u);
    for (size_t i = 0; i < 2; ++i)
    {
        EXPECT_NEAR(m[i].x0, 0.75f * kLow[i].x0 + 0.25f * kHigh[i].x0, 1e-6f);
        EXPECT_NEAR(m[i].y0, 0.75f * kLow[i].y0 + 0.25f * kHigh[i].y0, 1e-6f);
        EXPECT_NEAR(m[i].x1, 0.75f * kLow[i].x1 + 0.25f * kHigh[i].x1, 1e-6f);
        EXPECT_NEAR(m[i].y1, 0.75f * kLow[i].y1 + 0.25f * kHigh[i].y1, 1e-6f);
    }
    // Controls: the absolute control point mixed, expressed in the mixed box. Segment 1:
    // control x 0.65 and 0.85 -> 0.7 (box 0.5..1 -> 0.4); control y 0.27 and 0.62 -> 0.3575 in a
    // box from 0.3 to 0.425 -> 0.46.
    EXPECT_NEAR(m[1].c1, 0.4f, 1e-5f);
    // Mixing the relative controls directly would give 0.75 x 0.7 + 0.25 x 0.1 = 0.55 here, so
    // this check tells the two rules apart. For c1 they agree, because both boxes span the same x
    // range.
    EXPECT_NEAR(m[1].c2, 0.46f, 1e-5f);
}

TEST(Morphing, EasedModeAmount)
{
    struct Row
    {
        float p;
        double approx;
    };
    for (const Row& r : { Row { 0.25f, 0.104 }, Row { 0.5f, 0.5 }, Row { 0.75f, 0.896 } })
    {
        SCOPED_TRACE(r.p);
        const float t = SG::morph_mix_amount(r.p, 1);
        EXPECT_NEAR(t, eased(r.p), 1e-6);
        EXPECT_NEAR(t, r.approx, 1e-3);
    }
    // Only mode 1 bends the amount; the linear and stepped modes get the position back unchanged.
    EXPECT_EQ(SG::morph_mix_amount(0.3f, 2), 0.3f);
    EXPECT_EQ(SG::morph_mix_amount(0.3f, 0), 0.3f);
    EXPECT_EQ(SG::morph_mix_amount(std::numeric_limits<float>::quiet_NaN(), 1), 0.0f);

    // The eased amount drives the end points.
    auto sg = sg_with({ kLow, kHigh }, 1);
    const auto m = segs_of(*morphed_at(*sg, 0.25f));
    const float t = static_cast<float>(eased(0.25));
    // With the amount near 0.104 the expected height is 0.896 x 0.1 + 0.104 x 0.9, about 0.183,
    // where a linear mix would give 0.3.
    EXPECT_NEAR(m[0].y0, (1 - t) * kLow[0].y0 + t * kHigh[0].y0, 1e-5f);
}

TEST(Morphing, ThreeShapesPickThePairAroundThePosition)
{
    // Three flat shapes at heights 0, 0.5 and 1 make the height read out equal to the morph
    // position. The position times 2 splits into pair and mix: 0.8 gives 1.6, so pair 1 at mix
    // 0.6.
    const std::vector<Seg> a = { { 0, 0, 0.5f, 0.5f, 1, 0 } };
    const std::vector<Seg> b = { { 0, 0.5f, 0.5f, 0.5f, 1, 0.5f } };
    const std::vector<Seg> c = { { 0, 1, 0.5f, 0.5f, 1, 1 } };
    auto sg = sg_with({ a, b, c }, 2);
    // p = 0.3 lies in the first pair at mix 0.6: height 0.6 x 0.5.
    EXPECT_NEAR(morphed_at(*sg, 0.3f)->get_value_at_X_Position(0.5f, &evaluator()), 0.3f, 1e-6f);
    // p = 0.8 lies in the second pair at mix 0.6: 0.5 + 0.6 x 0.5.
    EXPECT_NEAR(morphed_at(*sg, 0.8f)->get_value_at_X_Position(0.5f, &evaluator()), 0.8f, 1e-6f);
    // Exactly on a shape: a copy of it.
    expect_segments_near(*morphed_at(*sg, 0.5f), b, 0.0f);
    // Outside 0..1 and NaN: the first or last shape.
    expect_segments_near(*morphed_at(*sg, -1.0f), a, 0.0f);
    expect_segments_near(*morphed_at(*sg, 7.0f), c, 0.0f);
    expect_segments_near(*morphed_at(*sg, std::numeric_limits<float>::quiet_NaN()), a, 0.0f);
    expect_segments_near(*morphed_at(*sg, std::numeric_limits<float>::infinity()), c, 0.0f);
}

TEST(Morphing, LevelMixTakesTheAbsoluteControlHeight)
{
    const std::vector<Seg> up = { { 0, 0, 0.5f, 0.9f, 1, 1 } };
    const std::vector<Seg> down = { { 0, 1, 0.5f, 0.5f, 1, 0 } };
    auto sg = sg_with({ up, down }, 2);
    const auto m = segs_of(*morphed_at(*sg, 0.5f));
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].y0, 0.5f);
    EXPECT_EQ(m[0].y1, 0.5f);
    // Both mixed ends are at 0.5, so the box has no height to divide by and c2 keeps the absolute
    // height of the mixed control point: 0.5 x 0.9 + 0.5 x 0.5 = 0.7.
    EXPECT_NEAR(m[0].c2, 0.5f * 0.9f + 0.5f * 0.5f, 1e-6f);
}

TEST(Morphing, ExtraPointMappingExamples)
{
    // One straight segment traced with three: two zero-length segments at the start, then X.
    auto X = make_store({ { 0, 0, 0.2f, 0.7f, 1, 1 } });
    auto Y = make_store(
        { { 0, 0, 0.5f, 0.5f, 0.3f, 0.6f }, { 0.3f, 0.6f, 0.5f, 0.5f, 0.6f, 0.1f }, { 0.6f, 0.1f, 0.5f, 0.5f, 1, 1 } });
    // The result traces the first curve with as many segments as the second. The added segments
    // have zero width, both ends on one joint and controls of 0.5, so they leave the curve's
    // values as they were. The caller owns the returned curve.
    std::unique_ptr<KALP_SHAPE_Store> r(SG::Create_Morph_Extra_Point(X.get(), Y.get()));
    expect_segments_near(*r, { { 0, 0, 0.5f, 0.5f, 0, 0 }, { 0, 0, 0.5f, 0.5f, 0, 0 }, { 0, 0, 0.2f, 0.7f, 1, 1 } },
                         0.0f);

    // 2 and 4 segments sharing only their ends: mapping [0, 0, 1, 1, 2].
    auto X2 = make_store({ { 0, 0.2f, 0.1f, 0.9f, 0.4f, 0.8f }, { 0.4f, 0.8f, 0.6f, 0.3f, 1, 0.5f } });
    auto Y4 = make_store({ { 0, 0.2f, 0.5f, 0.5f, 0.1f, 0.0f },
                           { 0.1f, 0.0f, 0.5f, 0.5f, 0.5f, 1.0f },
                           { 0.5f, 1.0f, 0.5f, 0.5f, 0.7f, 0.3f },
                           { 0.7f, 0.3f, 0.5f, 0.5f, 1, 0.5f } });
    // The mapping gives, for each of the five points of Y4, the index of a point in X2. A repeated
    // index yields a zero-length segment on that point, and a step to the next index yields the X2
    // segment between them: 0-0 filler, 0-1 first segment, 1-1 filler, 1-2 second segment.
    std::unique_ptr<KALP_SHAPE_Store> r2(SG::Create_Morph_Extra_Point(X2.get(), Y4.get()));
    expect_segments_near(*r2,
                         { { 0, 0.2f, 0.5f, 0.5f, 0, 0.2f },
                           { 0, 0.2f, 0.1f, 0.9f, 0.4f, 0.8f },
                           { 0.4f, 0.8f, 0.5f, 0.5f, 0.4f, 0.8f },
                           { 0.4f, 0.8f, 0.6f, 0.3f, 1, 0.5f } },
                         0.0f);

    // Shared inner points are matched: the traced curve splits only where it must.
    auto Y3 = make_store({ { 0, 0.2f, 0.5f, 0.5f, 0.2f, 0.9f },
                           { 0.2f, 0.9f, 0.5f, 0.5f, 0.4f, 0.8f },
                           { 0.4f, 0.8f, 0.5f, 0.5f, 1, 0.5f } });
    std::unique_ptr<KALP_SHAPE_Store> r3(SG::Create_Morph_Extra_Point(X2.get(), Y3.get()));
    ASSERT_EQ(r3->size(), 3);
    // The point (0.4, 0.8) is in both curves, so the third segment is the whole second segment of
    // X2, with its own controls.
    EXPECT_EQ((*r3->segments)[2]->x0, 0.4f);
    EXPECT_EQ((*r3->segments)[2]->c1, 0.6f);
}

TEST(Morphing, PairsHaveEqualCountsAndMixesAreWellFormed)
{
    std::mt19937 rng(31);
    std::uniform_real_distribution<float> U(0.0f, 1.0f);
    for (int trial = 0; trial < 150; ++trial)
    {
        std::unique_ptr<SG> sg(SG::create_new());
        sg->clear_SG_LFO_SHAPE();
        const int n = 2 + trial % 4;
        // Shapes with an even index may contain vertical jumps and the others do not, so pairs mix
        // both kinds.
        for (int i = 0; i < n; ++i)
            sg->SG_LFO_SHAPE->push_back(random_curve(rng, 1 + static_cast<int>(U(rng) * 9), i % 2 == 0).release());
        sg->Update_Morph();
        ASSERT_EQ(sg->SG_LFO_MORPH_START->size(), static_cast<size_t>(n - 1));
        for (int k = 0; k < n - 1; ++k)
        {
            const KALP_SHAPE_Store* a = (*sg->SG_LFO_MORPH_START)[std::size_t(k)];
            const KALP_SHAPE_Store* b = (*sg->SG_LFO_MORPH_END)[std::size_t(k)];
            // Mixing works segment by segment, so both sides of a pair need the same count: that
            // of the larger of shapes k and k + 1.
            ASSERT_EQ(a->size(), b->size());
            ASSERT_EQ(a->size(), std::max((*sg->SG_LFO_SHAPE)[std::size_t(k)]->size(),
                                          (*sg->SG_LFO_SHAPE)[std::size_t(k + 1)]->size()));
            ASSERT_TRUE(well_formed(*a));
            ASSERT_TRUE(well_formed(*b));
            // The traced copy has the same values as its shape everywhere.
            for (float x : { 0.05f, 0.33f, 0.61f, 0.97f })
            {
                // Picks the side that may have been filled up. If the start already has its
                // shape's own count, the end curve is examined, otherwise the start curve; the
                // next line picks the matching shape, k + 1 or k.
                const KALP_SHAPE_Store* orig = a->size() == (*sg->SG_LFO_SHAPE)[std::size_t(k)]->size() ? b : a;
                KALP_SHAPE_Store* shape = (*sg->SG_LFO_SHAPE)[std::size_t(orig == a ? k : k + 1)];
                KALP_SHAPE_Store copy(const_cast<KALP_SHAPE_Store*>(orig));
                ASSERT_NEAR(copy.get_value_at_X_Position(x, &evaluator()),
                            shape->get_value_at_X_Position(x, &evaluator()), 1e-6f);
            }
        }
        for (int mode : { 0, 1, 2 })
        {
            sg->data->SG_SHAPE_MORPH_MODE = mode;
            for (int i = 0; i < 12; ++i)
            {
                // Positions run from -0.1 to 1.1, so some lie beyond the first and last shape.
                KALP_SHAPE_Store* m = morphed_at(*sg, U(rng) * 1.2f - 0.1f);
                ASSERT_TRUE(well_formed(*m)) << "mode " << mode;
            }
        }
    }
}

TEST(Morphing, CachedCurveAndItsKey)
{
    auto sg = sg_with({ kLow, kHigh }, 2);
    bool changed = false;
    KALP_SHAPE_Store* first = morphed_at(*sg, 0.3f);
    first->extra_values[3] = 0.0f; // a user took the curve
    // Same position, count and no dirty mark: the same object, not rebuilt.
    EXPECT_EQ(sg->Update_SG_LFO_SHAPE_MORPHED(&changed, false), first);
    // Had the curve been rebuilt, this entry would read 1 again, as it does after the position
    // change below.
    EXPECT_EQ(first->extra_values[3], 0.0f);
    EXPECT_FALSE(changed);
    // A new position rebuilds it in place and marks it for rebuild by its users.
    EXPECT_EQ(morphed_at(*sg, 0.6f), first);
    EXPECT_EQ(first->extra_values[3], 1.0f);
    // Position and shape count are the remembered key. A rebuild stores both and clears
    // morph_dirty; a later call with the same key and no dirty mark returns the curve untouched.
    EXPECT_EQ(sg->last_morph_position, 0.6f);
    EXPECT_EQ(sg->last_shape_count, 2);
    EXPECT_EQ(sg->morph_dirty, 0);
    // force sets the flag; a master-tied generator shown as kind 5 flags every rebuild.
    sg->Update_SG_LFO_SHAPE_MORPHED(&changed, true);
    EXPECT_TRUE(changed);
    // Must be reset, because the forced call left it true and the last check would then prove
    // nothing.
    changed = false;
    sg->data->SG_IS_CONNECTED_TO_MASTER = 1;
    sg->data->SG_GUI_SHOWS_AS = 5;
    // The position is still 0.6, so only this mark causes the rebuild.
    sg->morph_dirty = 1;
    sg->Update_SG_LFO_SHAPE_MORPHED(&changed, false);
    EXPECT_TRUE(changed);
    // get_Current_Morph_Mix hands out an independent copy of the same curve.
    std::unique_ptr<KALP_SHAPE_Store> mix(sg->get_Current_Morph_Mix());
    EXPECT_EQ(describe(segs_of(*mix)), describe(segs_of(*first)));
    // The copy is deleted by its unique_ptr, so it must not be the cached curve, which the
    // generator goes on using.
    EXPECT_NE(mix.get(), first);
}

TEST(Morphing, BadPairsAndEmptyListsGiveDefinedCurves)
{
    auto sg = sg_with({ kLow, kHigh }, 2);
    // With two shapes only the pair 0, 1 exists. These cover an index below zero, one just past
    // the end, two far outside, and a shape paired with itself.
    for (auto [a, b] : { std::pair { -1, 0 }, std::pair { 1, 2 }, std::pair { 5, 6 }, std::pair { 0, 0 } })
    {
        std::unique_ptr<KALP_SHAPE_Store> m(sg->get_Morph_Mix(a, b, 0.5f, 2));
        EXPECT_TRUE(well_formed(*m)) << a << "," << b;
    }
    // An amount that is not a number counts as 0, which gives the first shape of the pair.
    std::unique_ptr<KALP_SHAPE_Store> ok(sg->get_Morph_Mix(0, 1, std::numeric_limits<float>::quiet_NaN(), 1));
    expect_segments_near(*ok, kLow, 1e-6f);

    // No shapes at all: the default line.
    sg->clear_SG_LFO_SHAPE();
    sg->Update_Morph();
    expect_segments_near(*morphed_at(*sg, 0.4f), { { 0, 0, 0.5f, 0.5f, 1, 1 } }, 0.0f);
    EXPECT_EQ(sg->last_shape_count, 0);

    // Pairs gone stale (shapes added without Update_Morph): still a defined curve.
    sg->SG_LFO_SHAPE->push_back(make_store(kLow).release());
    sg->SG_LFO_SHAPE->push_back(make_store(kHigh).release());
    // A null entry in the shape list has to be tolerated both before and after Update_Morph
    // rebuilds the pairs.
    sg->SG_LFO_SHAPE->push_back(nullptr);
    EXPECT_TRUE(well_formed(*morphed_at(*sg, 0.3f)));
    sg->Update_Morph();
    EXPECT_TRUE(well_formed(*morphed_at(*sg, 0.7f)));
}

TEST(Morphing, AShapeWithoutSegmentsPairsAsTheDefaultLine)
{
    // kLow ends the first pair and starts the second, so a shape without segments is tried on
    // either side. The default line has one segment and must be filled up to the two of kLow.
    auto sg = sg_with({ {}, kLow, {} }, 2);
    ASSERT_EQ(sg->SG_LFO_MORPH_START->size(), 2u);
    for (size_t k = 0; k < 2; ++k)
    {
        EXPECT_EQ((*sg->SG_LFO_MORPH_START)[k]->size(), (*sg->SG_LFO_MORPH_END)[k]->size());
        EXPECT_TRUE(well_formed(*(*sg->SG_LFO_MORPH_START)[k]));
        EXPECT_TRUE(well_formed(*(*sg->SG_LFO_MORPH_END)[k]));
    }
    for (float p : { 0.0f, 0.2f, 0.5f, 0.8f, 1.0f })
        EXPECT_TRUE(well_formed(*morphed_at(*sg, p))) << p;
}

TEST(Morphing, GeneratorWithoutDataBlockGetsOneOnInit)
{
    // Constructed directly, where the other tests use create_new; init_SG has to supply the data
    // block and a first shape.
    SG sg;
    sg.init_SG();
    ASSERT_NE(sg.data, nullptr);
    EXPECT_EQ(sg.data->SG_PROC_ALWAYS, -1);
    EXPECT_EQ(sg.data->SG_MODE, 1);
    EXPECT_EQ(sg.shape_count(), 1);
}

namespace
{
// The mixing rule one segment at a time, as plainly as it reads: the mixed curve must hold exactly
// these bits whatever order the segments are worked through in.
Seg plain_mix(const Seg& a, const Seg& b, float u, float tm)
{
    // The order of the operations matters: the results are compared bit for bit, and regrouping
    // float sums or products can change the last bit.
    const float x0 = u * a.x0 + tm * b.x0;
    const float y0 = u * a.y0 + tm * b.y0;
    const float x1 = u * a.x1 + tm * b.x1;
    const float y1 = u * a.y1 + tm * b.y1;
    float cx = u * (a.x0 + (a.x1 - a.x0) * a.c1) + tm * (b.x0 + (b.x1 - b.x0) * b.c1);
    // Two plain comparisons let NaN through and stay defined for a reversed box, where std::clamp
    // requires its bounds in order. With x0 = 0.6, x1 = 0.3 and cx = 0.5 they give 0.6 and then
    // 0.3, and the next step keeps 0.3 because the width is not positive.
    if (cx < x0)
        cx = x0;
    if (cx > x1)
        cx = x1;
    const float c1 = x1 - x0 > 0.0f ? (cx - x0) / (x1 - x0) : cx;
    float cy = u * (a.y0 + (a.y1 - a.y0) * a.c2) + tm * (b.y0 + (b.y1 - b.y0) * b.c2);
    const float dy = y1 - y0;
    // Stays the absolute height when the mixed segment is flat, and also when dy is NaN, since
    // both comparisons below are then false.
    float c2 = cy;
    // A falling box is measured from its lower end and then inverted, which keeps the clamp bounds
    // in order. From 0.8 down to 0.4 with the control at 0.5 this gives 1 - 0.1 / 0.4 = 0.75.
    if (dy > 0.0f)
        c2 = (std::clamp(cy, y0, y1) - y0) / dy;
    else if (dy < 0.0f)
        c2 = 1.0f - (std::clamp(cy, y1, y0) - y1) / std::fabs(dy);
    // NaN, which infinite ends can produce, becomes the neutral 0.5. Negative zero is not below
    // zero, so it passes through with its sign, and the bit comparison sees that.
    auto limit = [](float v) { return std::isnan(v) ? 0.5f : (v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v)); };
    return { x0, y0, limit(c1), limit(c2), x1, y1 };
}

bool same_float(float x, float y)
{
    // Comparing bytes tells 0 from -0, which == would not. Two NaNs match whatever their bits.
    return std::memcmp(&x, &y, sizeof x) == 0 || (std::isnan(x) && std::isnan(y));
}
} // namespace

TEST(Morphing, MixedSegmentsHoldThePlainRuleBitsForEveryCountAndOddSegment)
{
    // Values that reach every choice of the rule: equal ends (vertical and flat segments),
    // falling and reversed boxes, controls outside 0..1, infinities and NaN.
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The order counts, because pick(n) draws from the first n entries: 7 are plain values in
    // 0..1, the next 4 add negative zero and values outside 0..1, and the last 4 are the tiny,
    // infinite and NaN ones.
    const float pool[] = {
        0.0f, 1.0f, 0.25f, 0.5f, 0.75f, 0.3f, 0.6f, -0.0f, -0.5f, 1.5f, 3.0f, 1e-30f, inf, -inf, nan
    };
    std::mt19937 rng(1234);
    auto pick = [&](int n) { return pool[std::uniform_int_distribution<int>(0, n - 1)(rng)]; };
    auto random_seg = [&]()
    {
        // Mostly ends in 0..1 and controls up to 3, sometimes anything of the pool; ends often shared.
        const bool any = std::uniform_int_distribution<int>(0, 3)(rng) == 0;
        const int ends = any ? int(std::size(pool)) : 7;
        const int controls = any ? int(std::size(pool)) : 11;
        // Braced initialisers are evaluated left to right, so the draws reach the fields in a
        // fixed order.
        Seg s { pick(ends), pick(ends), pick(controls), pick(controls), pick(ends), pick(ends) };
        // Half of the segments get shared ends: vertical, flat, or a single point with no extent
        // at all.
        switch (std::uniform_int_distribution<int>(0, 5)(rng))
        {
            case 0:
                s.x1 = s.x0;
                break;
            case 1:
                s.y1 = s.y0;
                break;
            case 2:
                s.x1 = s.x0, s.y1 = s.y0;
                break;
            default:
                break;
        }
        return s;
    };
    const float amounts[] = { 0.0f, 1.0f, 0.5f, nan, 1e-30f, 0.3f, -0.25f, 1.75f };

    // The two shapes make 0, 1 a valid pair of indices; the curves actually mixed are put into the
    // pair lists below.
    auto sg = sg_with({ kLow, kHigh }, 2);
    for (int count = 1; count <= 9; ++count)
        for (int extra_b : { 0, 1 })                 // B one segment longer: only the common ones are mixed
            for (int missing : { -1, 0, count - 1 }) // a missing segment in A is skipped
                for (int round = 0; round < 6; ++round)
                {
                    std::vector<Seg> sa, sb;
                    for (int i = 0; i < count; ++i)
                        sa.push_back(random_seg());
                    for (int i = 0; i < count + extra_b; ++i)
                        sb.push_back(random_seg());
                    // The two numbers after the segments are read back as ST and SP at the end; at
                    // an amount of 0.5 the mix must hold 0.45 and 2.
                    auto A = make_store(sa, 0.2f, 1.0f);
                    auto B = make_store(sb, 0.7f, 3.0f);
                    // A one-segment curve keeps its segment, so there is always something left to
                    // mix.
                    if (missing >= 0 && count > 1)
                    {
                        // The slot is set to null after the delete, so the list keeps its length
                        // with a hole in it and no dangling pointer.
                        delete (*A->segments)[std::size_t(missing)];
                        (*A->segments)[std::size_t(missing)] = nullptr;
                    }
                    // The pairs are replaced by hand, without Update_Morph, so that unequal
                    // counts, holes and odd values reach the mixing itself. The lists must be
                    // empty first for A and B to become pair 0.
                    sg->clear_SG_LFO_MORPH_START();
                    sg->clear_SG_LFO_MORPH_END();
                    sg->SG_LFO_MORPH_START->push_back(A.release());
                    sg->SG_LFO_MORPH_END->push_back(B.release());
                    for (int mode : { 1, 2 })
                        for (float t : amounts)
                        {
                            SCOPED_TRACE(testing::Message()
                                         << "count " << count << " extra " << extra_b << " missing " << missing
                                         << " round " << round << " mode " << mode << " t " << t);
                            // The expected values use the same amount function as the mix, so this
                            // test checks the mixing alone; EasedModeAmount checks the easing.
                            const float tm = SG::morph_mix_amount(t, mode);
                            const float u = 1.0f - tm;
                            std::vector<Seg> want;
                            // The expected list closes up over a hole: with three segments and the
                            // first one missing, segments 1 and 2 are expected at places 0 and 1.
                            for (int i = 0; i < count; ++i)
                                if (!(missing == i && count > 1))
                                    want.push_back(plain_mix(sa[std::size_t(i)], sb[std::size_t(i)], u, tm));
                            std::unique_ptr<KALP_SHAPE_Store> m(sg->get_Morph_Mix(0, 1, t, mode));
                            const auto got = segs_of(*m);
                            ASSERT_EQ(got.size(), want.size());
                            ASSERT_EQ(m->size(), int(want.size())); // no empty entries left behind
                            for (std::size_t i = 0; i < got.size(); ++i)
                            {
                                const float g[6] = { got[i].x0, got[i].y0, got[i].c1, got[i].c2, got[i].x1, got[i].y1 };
                                const float w[6] = { want[i].x0, want[i].y0, want[i].c1,
                                                     want[i].c2, want[i].x1, want[i].y1 };
                                for (int f = 0; f < 6; ++f)
                                    EXPECT_TRUE(same_float(g[f], w[f]))
                                        << "segment " << i << " field " << f << ": " << g[f] << " vs " << w[f];
                            }
                            EXPECT_TRUE(same_float(m->ST, u * 0.2f + tm * 0.7f));
                            EXPECT_TRUE(same_float(m->SP, u * 1.0f + tm * 3.0f));
                        }
                }
}
