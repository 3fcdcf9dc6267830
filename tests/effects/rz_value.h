// One constant value per parameter input of an effect that takes value pairs, as a slot hands a
// parameter that does not move in the block.
#pragma once

#include "RZ_Wrapper.h"

namespace effect_test
{

struct Value
{
    float v[65];
    long ps = 0;
    explicit Value(float x = 0.0f) { set(x); }
    void set(float x)
    {
        for (float& e : v)
            e = x;
        ps = 0;
    }
    RZ_Pair pair() const { return RZ_Pair { v, ps }; }
};

} // namespace effect_test
