// Plain loops for the 25 vectorised block operations, the code one would write without the vector
// class, built with the same flags as the library (the compiler vectorises what it can). Same
// signatures as the table entries.
#pragma once

#include "mfx/dsp/StereoLevel.h"

namespace mix_ref
{
#define MIX_OP(name, params)
#define MIX_OPV(name, params) void name params;
#include "mfx/dsp/mix/MixOps.inc"
#undef MIX_OPV
#undef MIX_OP

// Pointers to the loops above, defined in their own translation unit like the library's table: the
// timing loops load each pointer and call through it, the same indirect call the table entries get.
// A table the compiler can see is never written would turn into direct calls.
struct Table
{
#define MIX_OP(name, params)
#define MIX_OPV(name, params) static void(*name) params;
#include "mfx/dsp/mix/MixOps.inc"
#undef MIX_OPV
#undef MIX_OP
};
} // namespace mix_ref
