// A morph-position change must not allocate: the morphed curve is recomputed into storage that
// Update_Morph reserved; a copy onto a curve as long reuses its segments. Counts every operator new in
// this binary while a window is open.
#include "SG.h"

#include "alloc_counter.h"
#include "curve_test_util.h"

using namespace curves_test;

TEST(MorphAllocation, PositionChangesDoNotAllocate)
{
    std::mt19937 rng(3);
    std::unique_ptr<SG> sg(SG::create_new());
    sg->clear_SG_LFO_SHAPE();
    // Shapes of very different sizes, so stepping between them changes the segment count.
    for (int n : { 1, 17, 3, 40, 2 })
        sg->SG_LFO_SHAPE->push_back(random_curve(rng, n).release());
    sg->Update_Morph();
    fast_Bezier& fb = evaluator(); // built before counting
    for (int mode : { 0, 1, 2 })
    {
        sg->data->SG_SHAPE_MORPH_MODE = mode;
        long allocations = 0;
        for (int i = 0; i <= 400; ++i)
        {
            sg->data->SGC_GUI_FOLLOW_OUT[SGC_MORPH] = static_cast<float>((i * 37) % 401) / 400.0f;
            alloc_counter::Window w;
            KALP_SHAPE_Store* m = sg->Update_SG_LFO_SHAPE_MORPHED(nullptr, false);
            // Reading it through the evaluator does not allocate either.
            volatile float v = m->get_value_at_X_Position(0.37f, &fb);
            (void)v;
            allocations += w.count();
        }
        EXPECT_EQ(allocations, 0) << "mode " << mode;
    }
}

// Copying a curve onto one of the same length or longer reuses the segments it holds: an edit of a
// long curve, copied several times a step, allocates nothing; a longer source adds only what it adds.
// Every case reads back as the source.
TEST(CopyAllocation, CopyingOntoAsManySegmentsOrMoreDoesNotAllocate)
{
    std::mt19937 rng(5);
    const auto same = [](const KALP_SHAPE_Store& a, const KALP_SHAPE_Store& b)
    {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.segments->size(); ++i)
        {
            const auto& s = *(*a.segments)[i];
            const auto& t = *(*b.segments)[i];
            if (s.x0 != t.x0 || s.y0 != t.y0 || s.c1 != t.c1 || s.c2 != t.c2 || s.x1 != t.x1 || s.y1 != t.y1)
                return false;
        }
        return a.ST == b.ST && a.SP == b.SP && a.LI == b.LI;
    };
    auto target = random_curve(rng, 2000);
    for (int n : { 2000, 1500, 3 })
    {
        auto source = random_curve(rng, n);
        source->ST = 0.01f * static_cast<float>(n % 97);
        alloc_counter::Window w;
        target->copy_from_store(source.get());
        w.close();
        EXPECT_EQ(w.count(), 0) << n;
        EXPECT_TRUE(same(*target, *source)) << n;
    }
    auto longer = random_curve(rng, 2500);
    alloc_counter::Window w;
    target->copy_from_store(longer.get());
    w.close();
    EXPECT_LE(w.count(), 2500 - 3 + 1) << "the added segments and the list's growth";
    EXPECT_TRUE(same(*target, *longer));
}
