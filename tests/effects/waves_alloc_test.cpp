// No allocation per sub-block in the slots of the ring modulator, the flux, Noise Bleach and the
// wavetable effect: each runs its modes through fades, mode changes, triggers, per-sample parameters
// and odd block lengths while the allocation window is open.
#include "alloc_feed.h"
#include "slot_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using effect_test::AllocFeed;
using slot_test::SlotRig;

TEST(WaveEffectAllocation, SlotsAllocateNothingPerSubBlock)
{
    struct Case
    {
        int type;
        int mode_index;           // -1: none
        std::vector<float> modes; // values cycled through
        int moving;               // a parameter that runs per sample
    };
    const std::vector<Case> cases = {
        { 7, 5, { 1.0f / 6.0f, 3.0f / 6.0f, 5.0f / 6.0f, 2.0f / 6.0f }, 1 },
        { 11, -1, { 0.0f }, 1 },
        { 15, 0, { 1.0f / 6.0f, 3.0f / 6.0f, 5.0f / 6.0f, 4.0f / 6.0f }, 11 },
        { 12, 17, { 0.0f, 1.0f }, 0 }, // GATE pressed and released
    };
    for (const Case& c : cases)
    {
        SlotRig rig(c.type);
        const int on = rig.slot->NB_SG - 1;
        rig.set_per_sample(c.moving, [](int k) { return 0.4f + 0.003f * static_cast<float>(k); });
        if (c.type == 7)
            rig.set(3, 1.0f); // sync on: 8-sample pieces in mode 1
        AllocFeed feed(rig);
        feed.settle();
        auto move = [&](int b)
        {
            rig.set(on, (b / 40) % 2 ? 0.0f : 1.0f);
            if (c.mode_index >= 0)
                rig.set(c.mode_index, c.modes[static_cast<size_t>(b / 100) % c.modes.size()]);
            std::fill(std::begin(rig.trig), std::end(rig.trig), 0);
            if (b % 7 == 0)
                rig.trig[0] = rig.trig[66] = 0x100;
        };
        auto process = [&](float* l, float* r, int n)
        {
            if (c.type == 12)
            {
                // With the side chain, which rides its gain and receives the removed noise.
                float a3[64], a4[64];
                std::copy(l, l + n, a3);
                std::copy(r, r + n, a4);
                rig.slot->process_Stereo(l, r, a3, a4, nullptr, nullptr, rig.trig, &rig.pos, &rig.sync, &rig.offset,
                                         false, &rig.results, rig.midi, 0, 0, &rig.fine, n, false, false);
                return;
            }
            rig.run(l, r, n);
        };
        EXPECT_EQ(feed.count(3000, move, process), 0) << "type " << c.type;
    }
}
