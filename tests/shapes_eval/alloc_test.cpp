// No allocation while sub-blocks are evaluated: a global operator new counter, counting only while
// the evaluation of a block runs, over the default structure driven through tempo changes,
// transport starts and stops, MIDI notes and the periodic initialisation passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "SG_DelaySpares.h"
#include "alloc_counter.h"
#include "eval_harness.h"

using namespace eval_harness;

TEST(Allocation, NoneWhileBlocksAreEvaluated)
{
    Chain ch;
    build_default_structure(ch);
    ch.build();
    long blocks = 0;
    long allocations = 0;
    for (int b = 0; b < 6000; ++b)
    {
        // Host events between blocks, as the chain sees them.
        if (b % 700 == 350)
            ch.bpm = ch.bpm == 120.0 ? 97.0 : 120.0;
        if (b % 1000 == 999)
            ch.numerator = ch.numerator == 4 ? 3 : 4;
        ch.playing = (b / 400) % 4 != 3;
        ch.held_note = (b / 90) % 2 == 0 ? 62 : -1;
        if (b % 250 == 0)
            ch.force_reinit = true;
        for (int i = 0; i < 64; ++i)
            ch.left[i] = ch.right[i] = 0.3f * float(std::sin(0.01 * (b * 64 + i)));
        const int n = (b % 13 == 0) ? 17 : 64;
        alloc_counter::Window w;
        ch.block(n);
        allocations += w.count();
        ++blocks;
    }
    EXPECT_EQ(blocks, 6000);
    EXPECT_EQ(allocations, 0);
    // The counter itself works.
    alloc_counter::Window w;
    // volatile: the compiler may otherwise drop a new/delete pair it can see whole.
    int* volatile probe = new int(3);
    w.close();
    delete probe;
    EXPECT_EQ(w.count(), 1);
}

// A node's operator knob turned to the two-second delay while blocks play (the node was built
// without a buffer). The buffer comes from the spares made beforehand on the message side: no block
// allocates. With no spare ready the node passes its values through dry until one is made, then
// delays from there. Either way its output is checked sample by sample against its own values,
// taken from a twin chain whose knob stays at "Thru".
TEST(Allocation, DelayKnobTurnedWhilePlayingTakesASpare)
{
    constexpr int kBlocks = 60, kTurn = 10, kRefill = 20, kN = 64;
    constexpr float kOther = 0.0078125f; // 2 x O x 48 kHz = 750 samples
    constexpr int kDelay = 750;
    for (const bool spare_ready : { true, false })
    {
        SCOPED_TRACE(spare_ready ? "a spare is ready" : "no spare until a refill");
        Chain live, twin;
        for (Chain* ch : { &live, &twin })
        {
            SG* g = ch->add_gen(0, 0, 1); // a time curve: new values every sample
            set_slot(g, SGC_OTHER, kOther);
            set_slot(g, SGC_MIXER, 0.5f); // wet and dry both at full
            set_slot(g, SGC_PROC, 0.0f);  // "Thru"
            ch->add_param(0, 0, 0.5f, 0, 0);
            ch->build();
        }
        SG* g = live.gens[0];
        const SG_Processor* node = live.node_of(g);
        const SG_Processor* twin_node = twin.node_of(twin.gens[0]);
        ASSERT_NE(node, nullptr);
        ASSERT_NE(twin_node, nullptr);
        ASSERT_EQ(node->delay_buffer, nullptr);

        sg_delay_spares::refill();
        std::vector<float*> held;
        if (!spare_ready)
            while (float* p = sg_delay_spares::take())
                held.push_back(p);

        std::vector<float> dry, out;
        long allocations = 0;
        int adopted_at = -1; // first sample the buffer was there
        alloc_counter::Window w;
        w.close();
        for (int b = 0; b < kBlocks; ++b)
        {
            if (b == kTurn)
            {
                set_slot(g, SGC_PROC, 25.0f / 47.0f); // "DELAY 2s"
                // The periodic forced pass takes the operator again; both chains run it.
                live.init_pass(false, false, true);
                twin.init_pass(false, false, true);
            }
            if (!spare_ready && b == kRefill)
                sg_delay_spares::refill();
            w.open();
            live.block(kN);
            w.close();
            twin.block(kN);
            if (adopted_at < 0 && node->delay_buffer != nullptr)
                adopted_at = b * kN;
            for (int i = 0; i < kN; ++i)
            {
                dry.push_back(twin_node->per_sample ? twin_node->values[i] : twin_node->values[0]);
                out.push_back(node->per_sample ? node->values[i] : node->values[0]);
            }
        }
        allocations += w.count();
        EXPECT_EQ(allocations, 0);
        EXPECT_EQ(adopted_at, (spare_ready ? kTurn : kRefill) * kN);
        EXPECT_EQ(sg_delay_spares::ready(), sg_delay_spares::COUNT - 1);

        int mismatches = 0;
        bool moved = false;
        for (int t = 0; t < kBlocks * kN; ++t)
        {
            float expected = dry[size_t(t)];
            if (t >= kTurn * kN)
            {
                const float read = t - kDelay >= adopted_at ? dry[size_t(t - kDelay)] : 0.0f;
                expected = std::min(1.0f, std::max(0.0f, read + dry[size_t(t)]));
            }
            moved = moved || dry[size_t(t)] != dry[0];
            if (out[size_t(t)] != expected && ++mismatches <= 5)
                ADD_FAILURE() << "sample " << t << ": " << out[size_t(t)] << ", expected " << expected;
        }
        EXPECT_EQ(mismatches, 0);
        EXPECT_TRUE(moved) << "the node's values must move for the delay to show";
        // The delayed part is there: some output differs from the dry values.
        bool wet = false;
        for (int t = adopted_at + kDelay; t < kBlocks * kN; ++t)
            wet = wet || out[size_t(t)] != dry[size_t(t)];
        EXPECT_TRUE(wet);
        for (float* p : held)
            delete[] p;
        sg_delay_spares::refill();
    }
}
