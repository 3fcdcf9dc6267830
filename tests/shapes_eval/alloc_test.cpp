// No allocation while sub-blocks are evaluated: a global operator new counter, counting only while
// the evaluation of a block runs, over the default structure driven through tempo changes,
// transport starts and stops, MIDI notes and the periodic initialisation passes.
#include <gtest/gtest.h>

#include <cmath>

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
