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
} // namespace mix_ref
