// A morph-position change must not allocate: the morphed curve is recomputed into storage that
// Update_Morph reserved. Counts every operator new in this binary
// while a window is open.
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
