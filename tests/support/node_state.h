// Comparing two processing nodes bit for bit, for tests that run a structure twice: once with
// every value computed and once as the engine runs it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iterator>

#include "SG.h"
#include "SG_Processor.h"

namespace tessmar_test
{

inline uint32_t float_bits(float v)
{
    uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// What of a node the next sub-block and the sound can depend on: all but the values between the
// first and the last two, which a node may leave as they were when nothing reads them (compared too
// with `every_value`), and its generator's data.
inline ::testing::AssertionResult same_node_state(const SG_Processor& x, const SG_Processor& y, bool every_value)
{
    if (x.per_sample != y.per_sample || x.proc_op != y.proc_op || x.active != y.active)
        return ::testing::AssertionFailure() << "flag, operator or activity";
    const float xs[] = { x.values[0], x.in, x.out, x.follow, x.w_in, x.w_out, x.w_follow, x.follower_velocity };
    const float ys[] = { y.values[0], y.in, y.out, y.follow, y.w_in, y.w_out, y.w_follow, y.follower_velocity };
    for (size_t i = 0; i < std::size(xs); ++i)
        if (float_bits(xs[i]) != float_bits(ys[i]))
            return ::testing::AssertionFailure() << "first value, in, out, follow, working copy or velocity " << i;
    if (every_value)
        for (int i = 0; i < SG_Processor::NB_VALUES; ++i)
            if (float_bits(x.values[i]) != float_bits(y.values[i]))
                return ::testing::AssertionFailure() << "value " << i;
    if ((x.sg == nullptr) != (y.sg == nullptr))
        return ::testing::AssertionFailure() << "generator";
    if (x.sg != nullptr && std::memcmp(x.sg->data, y.sg->data, sizeof(SG_Data)) != 0)
        return ::testing::AssertionFailure() << "generator data";
    return ::testing::AssertionSuccess();
}

} // namespace tessmar_test
