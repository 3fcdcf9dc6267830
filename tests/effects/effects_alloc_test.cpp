// No allocation per sub-block once an own effect's slot is prepared: every type runs through fades,
// per-sample parameters and odd block lengths while the allocation window is open.
#include "alloc_feed.h"
#include "slot_rig.h"

#include "Export_Folder.h"
#include "Turnix_FX_DAD2.h"
#include "Turnix_FX_oldFilter.h"
#include "alloc_counter.h"
#include "test_home.h"
#include "fast_Bezier.h"
#include "Turnix_FX_Distortion.h"
#include "KALP_SHAPE_Store.h"

#include <gtest/gtest.h>

#include <cmath>

using alloc_counter::Window;
using effect_test::AllocFeed;
using slot_test::SlotRig;

// Each type gets its own rig and is settled before counting, so whatever it allocates on first use
// stays outside the count. The 3000 counted sub-blocks then have to allocate nothing at all.
TEST(OwnEffectAllocation, SteadyStateAndFadesAllocateNothing)
{
    for (int type : { 0, 1, 2, 3, 4, 5, 8, 10 })
    {
        SlotRig rig(type);
        // The last parameter of the slot is used as the on switch, whatever the number of
        // parameters the type has.
        const int on = rig.slot->NB_SG - 1;
        rig.set_per_sample(0, [](int k) { return 0.3f + 0.005f * static_cast<float>(k); });
        AllocFeed feed(rig);
        feed.settle();
        // The switch holds 1 for sub-blocks 0 to 39, 0 for 40 to 79 and so on, so fades in both
        // directions fall inside the count.
        const long count = feed.count(3000, [&](int b) { rig.set(on, (b / 40) % 2 ? 0.0f : 1.0f); });
        EXPECT_EQ(count, 0) << "type " << type;
    }
}

TEST(OwnEffectAllocation, FilterLadderAndVowelTypesAllocateNothing)
{
    // The values are type indices over 14: 3 and 9 pick ladder types, 13 the first vowel type.
    for (float type : { 3.0f / 14.0f, 9.0f / 14.0f, 13.0f / 14.0f })
    {
        SlotRig rig(1);
        rig.set(2, type);
        rig.set(9, 0.5f); // the all-pass stage runs too
        rig.set_per_sample(0, [](int k) { return 0.3f + 0.005f * static_cast<float>(k); });
        AllocFeed feed(rig, AllocFeed::Tone::mono);
        feed.settle();
        const long count = feed.count(2000, [&](int b) { rig.set(11, (b / 40) % 2 ? 0.0f : 1.0f); });
        EXPECT_EQ(count, 0) << "type value " << type;
    }
}

TEST(OwnEffectAllocation, DistortionAllocatesOnlyWhenItsCurveChanges)
{
    fast_Bezier bezier;
    for (bool x4 : { false, true })
    {
        Turnix_FX_Distortion fx(48000.0, &bezier);
        fx.set_Samplerate(48000.0);
        KALP_SHAPE_Store curve;
        curve.push_segment(new KALP_SHAPE_SEGMENT_Store(0.0f, 0.0f, 0.2f, 0.8f, 1.0f, 1.0f));
        curve.SP = 2.0f;
        const float wet = 1.0f, mix = 1.0f;
        float l[64], r[64];
        long clock = 0;
        auto run = [&](int n, bool on)
        {
            for (int i = 0; i < n; ++i, ++clock)
                l[i] = r[i] = 0.5f * std::sin(0.03f * static_cast<float>(clock));
            // The returned display curve belongs to the caller and may be null, which delete
            // accepts. A display copy made inside the window would count as an allocation too.
            delete fx.filter(l, r, &curve, 1.0f, x4, 1.0, &wet, 0, true, 0.5f, &mix, 0, on, n);
        };
        // Ten full blocks take in the first curve before the window opens; from then on the curve
        // stays unchanged.
        for (int b = 0; b < 10; ++b)
            run(64, true);
        Window w;
        // Lengths run from 1 to 64 and repeat, while the switch flips every 40 blocks. The flips
        // therefore meet different lengths: 41 at block 40, 17 at block 80, 57 at block 120.
        for (int b = 0; b < 3000; ++b)
            run(1 + b % 64, (b / 40) % 2 == 0);
        EXPECT_EQ(w.count(), 0) << "x4 " << x4;
    }
}

TEST(OwnEffectAllocation, FreezeMachineAndSeedVoiceAllocateNothing)
{
    for (int type : { 16, 91, 18 })
    {
        SlotRig rig(type, 48000.0);
        if (type == 18)
        {
            // A note and a source for every player, grains on two of them, moving scan windows.
            for (int k = 0; k < 4; ++k)
                rig.results.push_back(new WTS_Structure());
            // A note-on for note 64 with velocity 90 on MIDI channel 16, queued at sample 0 before
            // the rig is settled.
            const uint8_t note[3] = { 0x9F, 64, 90 };
            rig.midi.addEvent(note, 3, 0);
            rig.set(8, 1.0f);
            rig.set(20, 0.6f);
            rig.set(23, 0.8f);
            rig.set(114, 1.0f);
            rig.set(116, 0.95f);
            rig.set(117, 0.99f);
            rig.set_per_sample(16, [](int k) { return 0.01f * static_cast<float>(k); });
            rig.set_per_sample(28, [](int k) { return 0.6f + 0.002f * static_cast<float>(k); });
        }
        else
        {
            rig.set(type == 16 ? 16 : 17, 0.5f); // scan width
            rig.set_per_sample(type == 16 ? 15 : 16, [](int k) { return 0.01f * static_cast<float>(k); });
        }
        AllocFeed feed(rig);
        feed.settle();
        auto move = [&](int b)
        {
            if (type != 18)
            {
                // Capture cycles, the switch going off and on, and per-sample freeze moves.
                rig.set(0, (b / 300) % 2 ? 0.0f : 1.0f);
                // Off for blocks 1400 to 2099 and again from 3500 to the end, so the count
                // includes a switch-off, a return and a second switch-off.
                rig.set(type == 16 ? 51 : 54, (b / 700) % 3 == 2 ? 0.0f : 1.0f);
                // First at block 250, then every 500 blocks, parameter 0 jumps from 0 to 1 after
                // sample 30, inside a block and not at its edge.
                if (b % 500 == 250)
                    rig.set_per_sample(0, [](int k) { return k > 30 ? 1.0f : 0.0f; });
            }
            else
                rig.set(116, (b / 400) % 2 ? 0.0f : 0.95f); // grains to resampler and back
        };
        EXPECT_EQ(feed.count(4000, move), 0) << "type " << type;
    }
}

TEST(OwnEffectAllocation, RecorderCapturesAndQueuesCommandsWithoutAllocatingWhileAnExportRuns)
{
    _set_Export_Folder(juce::String(tessmar_test::fresh_home()));
    SlotRig rig(13, 48000.0);
    // Everything starts at 0, including the button parameters that press() raises later.
    for (int i = 0; i < 28; ++i)
        rig.set(i, 0.0f);
    rig.set(27, 1.0f); // on
    rig.set(0, 1.0f);  // record
    rig.set(1, 1.0f);  // spectral detection
    rig.set(2, 0.05f);
    rig.set(3, 0.1f);
    rig.set(4, 0.5f);
    rig.set(21, 1.0f);
    rig.set_per_sample(26, [](int k) { return 0.6f + 0.001f * static_cast<float>(k); });
    float l[64], r[64];
    long clock = 0;
    auto block = [&](bool loud)
    {
        for (int i = 0; i < 64; ++i, ++clock)
        {
            l[i] = loud ? 0.6f * std::sin(0.07f * static_cast<float>(clock)) : 0.0f;
            r[i] = 0.5f * l[i];
        }
        rig.run(l, r, 64);
    };
    // One block at 1 and one at 0: the return to 0 is what makes a second press of the same
    // parameter a new change.
    auto press = [&](int p)
    {
        rig.set(p, 1.0f);
        block(false);
        rig.set(p, 0.0f);
        block(false);
    };
    // Only this thread is counted, since the export does its work on another one.
    Window w(Window::Threads::this_thread);
    for (int sound = 0; sound < 6; ++sound)
    {
        // Each sound is 9600 samples (0.2 s) of sine, followed by 57600 samples (1.2 s) of
        // silence.
        for (int b = 0; b < 150; ++b)
            block(true);
        for (int b = 0; b < 900; ++b)
            block(false);
    }
    // Shows that sounds were really captured; without it a recorder that did nothing would also
    // count zero.
    EXPECT_GE(rig.slot->FX_DAD2->current_slot, 2);
    press(6);  // select all
    press(11); // export: runs on the worker
    press(12); // queued behind it
    press(11); // a second press: the folder request
    // Sound returns for 100 of every 400 blocks, so the recorder keeps getting input after the
    // export commands.
    for (int b = 0; b < 3000; ++b)
        block(b % 400 < 100);
    EXPECT_EQ(w.count(), 0);
    // The window closes before the wait, which is not part of the audio path being counted.
    w.close();
    EXPECT_TRUE(rig.slot->FX_DAD2->wait_idle(20000));
}

TEST(OwnEffectAllocation, LiveControlSendsWithoutAllocating)
{
    SlotRig rig(9, 48000.0);
    rig.set(11, 1.0f);
    Live_Key_State keys;
    rig.slot->set_Key_State(&keys);
    // Room is reserved before the window opens, because adding events can grow the buffer;
    // clearing it per block keeps that room.
    rig.midi.ensureSize(4096);
    float l[64] = {}, r[64] = {};
    Window w(Window::Threads::this_thread);
    int sent = 0;
    for (int b = 0; b < 12000; ++b)
    {
        // Taps of Page Down (start, then markers), then a long hold (next song, reset).
        keys.publish(false, b < 4000 ? b % 1000 < 30 : b < 11900);
        rig.midi.clear();
        rig.run(l, r, 1 + b % 64, false, b % 448);
        sent += rig.midi.getNumEvents();
    }
    EXPECT_EQ(w.count(), 0);
    // Proves that events were sent, so the zero count covers the sending path.
    EXPECT_GT(sent, 20);
}
