// No allocation per sub-block in steady state: the global allocation functions of this binary
// count calls while a window is open, and the window covers only sub-block processing.
#include "slot_rig.h"

#include "Export_Folder.h"
#include "alloc_counter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using alloc_counter::Window;
using slot_test::SlotRig;

void sine(float* l, float* r, long& clock, int n = 64)
{
    for (int i = 0; i < n; ++i, ++clock)
    {
        l[i] = 0.4f * std::sin(0.05f * static_cast<float>(clock));
        r[i] = 0.3f * std::cos(0.031f * static_cast<float>(clock));
    }
}

} // namespace

TEST(SlotAllocation, VolumeSteadyStateIncludingFadesAndRecording)
{
    SlotRig rig(6);
    rig.set_per_sample(0, [](int k) { return 0.5f + 0.004f * static_cast<float>(k); });
    rig.set_per_sample(1, [](int k) { return 0.2f + 0.01f * static_cast<float>(k); });
    rig.set(3, 0.7f);
    rig.set(9, 1.0f);  // polarity flip
    rig.set(10, 0.3f); // 30 ms delay
    rig.set(17, 1.0f);
    rig.set(15, 1.0f); // fine volume
    rig.set(14, 0.5f);
    rig.set_per_sample(13, [](int k) { return 0.4f + 0.002f * static_cast<float>(k); });
    float l[64], r[64];
    long clock = 0;
    for (int b = 0; b < 10; ++b)
    {
        sine(l, r, clock);
        rig.run(l, r, 64, false, 0, true);
    }
    // A recording's start may allocate its buffers once, off the per-sample path.
    rig.set(6, 1.0f);
    rig.set(7, 1.0f);
    sine(l, r, clock);
    rig.run(l, r, 64);

    Window w;
    for (int b = 0; b < 2000; ++b)
    {
        rig.set(4, (b / 50) % 2 ? 0.0f : 1.0f); // on/off fades
        sine(l, r, clock);
        rig.run(l, r, 1 + b % 64, false, 0, b % 3 == 0);
    }
    EXPECT_EQ(w.count(), 0);
}

TEST(SlotAllocation, VisualiserWithoutEditorMidiEffectAndPassThrough)
{
    SlotRig vis(20);
    vis.slot->VISU_HOLDER->structure = new VISUALIZER_Structure();
    vis.slot->VISU_HOLDER->structure->FX_ID = 0;
    vis.slot->VISU_HOLDER->structure->SLOT_ID = 0;
    vis.slot->VISU_HOLDER->structure->VISUALIZER_reset(0, 0, 0, 200, 50, 2, 0.0f, 1.0f, -1, -1.0f, 1.0f, 2.0f, false);
    vis.set(0, 1.0f);
    vis.set_per_sample(2, [](int k) { return 0.1f + 0.001f * static_cast<float>(k); });

    SlotRig midi(19);
    midi.slot->set_MIDI_ENABLE(true);
    midi.midi.ensureSize(64 * 3 * 16);
    SlotRig empty(40);
    float l[64], r[64];
    long clock = 0;
    Window w;
    for (int b = 0; b < 500; ++b)
    {
        sine(l, r, clock);
        vis.run(l, r, 64, false); // no editor open
        midi.midi.clear();
        midi.set_per_sample(0, [b](int k) { return 0.3f + 0.0001f * static_cast<float>(b * 64 + k); });
        midi.run(l, r, 64);
        empty.run(l, r, 64);
    }
    EXPECT_EQ(w.count(), 0);
    EXPECT_TRUE(vis.results.empty());
}
