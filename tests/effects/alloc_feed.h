// Feeds a prepared slot a steady tone for the allocation tests: ten full blocks to settle, then a
// counted run of sub-blocks 1 to 64 samples long, each after the caller's parameter moves.
#pragma once

#include "alloc_counter.h"
#include "slot_rig.h"

#include <cmath>

namespace effect_test
{

class AllocFeed
{
public:
    enum class Tone
    {
        stereo, // a different sine on each side
        mono    // the left sine on both sides
    };

    explicit AllocFeed(slot_test::SlotRig& rig, Tone tone = Tone::stereo)
        : rig_(rig)
        , tone_(tone)
    {
    }

    void settle()
    {
        for (int b = 0; b < 10; ++b)
        {
            fill(64);
            rig_.run(l, r, 64);
        }
    }

    // Allocations over `blocks` sub-blocks of 1 + b % 64 samples: `move(b)` before each, then the
    // tone, then `process(l, r, n)`.
    template <typename Move, typename Process>
    long count(int blocks, Move move, Process process)
    {
        alloc_counter::Window w;
        for (int b = 0; b < blocks; ++b)
        {
            move(b);
            const int n = 1 + b % 64;
            fill(n);
            process(l, r, n);
        }
        return w.count();
    }

    template <typename Move>
    long count(int blocks, Move move)
    {
        return count(blocks, move, [this](float* bl, float* br, int n) { rig_.run(bl, br, n); });
    }

    float l[64];
    float r[64];

private:
    void fill(int n)
    {
        for (int i = 0; i < n; ++i, ++clock_)
        {
            l[i] = 0.4f * std::sin(0.05f * static_cast<float>(clock_));
            r[i] = tone_ == Tone::mono ? l[i] : 0.3f * std::cos(0.031f * static_cast<float>(clock_));
        }
    }

    slot_test::SlotRig& rig_;
    Tone tone_;
    long clock_ = 0;
};

} // namespace effect_test
