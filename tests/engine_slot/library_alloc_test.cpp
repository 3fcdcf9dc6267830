// No allocation per sub-block in the library slots: every type whose algorithm is in the tree, through
// switch-on and switch-off fades, per-sample parameters and dry/wet, odd sub-block lengths and the
// clears that non-finite input brings.
#include "slot_rig.h"

#include "alloc_counter.h"
#include "catalogue/EffectCatalogue.h"
#include "slot/Engine_FX_Library.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(LibrarySlotAllocation, NoAllocationPerSubBlock)
{
    namespace lib = tessmar::library;
    for (int type = lib::first_type; type <= lib::last_type; ++type)
    {
        slot_test::SlotRig rig(type);
        if (rig.slot->FX_LIBRARY == nullptr)
            continue;
        SCOPED_TRACE(type);
        const lib::TypeInfo& info = *lib::type_info(type);
        rig.set_per_sample(0, [](int k) { return 0.3f + 0.002f * static_cast<float>(k); });
        rig.set_per_sample(info.dry_wet, [](int k) { return 0.4f + 0.005f * static_cast<float>(k); });
        float l[64], r[64];
        long clock = 0;
        auto fill = [&]
        {
            for (int i = 0; i < 64; ++i, ++clock)
            {
                l[i] = 0.4f * std::sin(0.05f * static_cast<float>(clock));
                r[i] = 0.3f * std::cos(0.031f * static_cast<float>(clock));
            }
        };
        rig.set(info.on, 1.0f);
        for (int b = 0; b < 8; ++b)
        {
            fill();
            rig.run(l, r, 64);
        }

        alloc_counter::Window w;
        for (int b = 0; b < 300; ++b)
        {
            rig.set(info.on, (b / 20) % 2 ? 0.0f : 1.0f);
            fill();
            // Now and then a NaN or an infinity: the clear it brings must not allocate either.
            if (b % 50 == 7)
                l[b % 5] = b % 100 == 7 ? NAN : -INFINITY;
            rig.run(l, r, 1 + (b * 13) % 64);
        }
        EXPECT_EQ(w.count(), 0);
    }
}
