// No allocation per sub-block once an own effect's slot is prepared: every type runs through fades,
// per-sample parameters and odd block lengths while the allocation window is open.
#include "slot_rig.h"

#include "alloc_counter.h"

#include <gtest/gtest.h>

#include <cmath>

using alloc_counter::Window;
using slot_test::SlotRig;

TEST(OwnEffectAllocation, SteadyStateAndFadesAllocateNothing)
{
    for (int type : { 0, 3, 4, 8 })
    {
        SlotRig rig(type);
        const int on = rig.slot->NB_SG - 1;
        rig.set_per_sample(0, [](int k) { return 0.3f + 0.005f * static_cast<float>(k); });
        float l[64], r[64];
        long clock = 0;
        auto fill = [&](int n)
        {
            for (int i = 0; i < n; ++i, ++clock)
            {
                l[i] = 0.4f * std::sin(0.05f * static_cast<float>(clock));
                r[i] = 0.3f * std::cos(0.031f * static_cast<float>(clock));
            }
        };
        for (int b = 0; b < 10; ++b)
        {
            fill(64);
            rig.run(l, r, 64);
        }
        Window w;
        for (int b = 0; b < 3000; ++b)
        {
            rig.set(on, (b / 40) % 2 ? 0.0f : 1.0f);
            const int n = 1 + b % 64;
            fill(n);
            rig.run(l, r, n);
        }
        EXPECT_EQ(w.count(), 0) << "type " << type;
    }
}
