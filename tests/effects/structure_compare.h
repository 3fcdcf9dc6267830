// An effect built from a structure document and run through the chain beside the effect class run
// directly on the same input.
#pragma once

#include "chain_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace effect_test
{

// Two sines on the left, one on the right, continuing from `clock`.
inline void input(float* l, float* r, long& clock)
{
    for (int i = 0; i < 64; ++i, ++clock)
    {
        const float t = static_cast<float>(clock);
        l[i] = 0.6f * std::sin(0.031f * t) + 0.2f * std::sin(0.47f * t);
        r[i] = 0.5f * std::sin(0.023f * t + 1.0f);
    }
}

// Loads a structure holding one effect of `type` into `root`.
inline void load_one_effect(chain_test::Root& root, int type)
{
    EXPECT_TRUE(root.load(chain_test::kfx("SHO=\"1\"", chain_test::effects({ chain_test::effect(0, type) }))));
}

// Renders `blocks` sub-blocks through `root` and through `direct`; returns the largest difference, and
// in `change` how far the chain moved the left channel.
inline double compare_with_direct(chain_test::Root& root, int blocks,
                                  const std::function<void(float*, float*, int)>& direct, double& change)
{
    long c1 = 0, c2 = 0;
    double diff = 0.0;
    change = 0.0;
    for (int b = 0; b < blocks; ++b)
    {
        float l[64], r[64], dl[64], dr[64], il[64];
        input(l, r, c1);
        input(dl, dr, c2);
        std::copy(l, l + 64, il);
        root.block(l, r, 64);
        direct(dl, dr, 64);
        for (int i = 0; i < 64; ++i)
        {
            EXPECT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i]));
            diff = std::max(diff, static_cast<double>(std::fabs(l[i] - dl[i])));
            diff = std::max(diff, static_cast<double>(std::fabs(r[i] - dr[i])));
            change = std::max(change, static_cast<double>(std::fabs(l[i] - il[i])));
        }
    }
    return diff;
}

} // namespace effect_test
