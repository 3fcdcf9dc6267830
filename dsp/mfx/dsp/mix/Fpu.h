// Scalar block operations: any alignment, one frame after another. The reference semantics of every
// block operation; the generic table points here.
#pragma once

#include "mfx/dsp/StereoLevel.h"

namespace mfx::dsp::mix
{

class Fpu
{
public:
#define MIX_OP(name, params) static void name params noexcept;
#include "mfx/dsp/mix/MixOps.inc"
#undef MIX_OP
};

} // namespace mfx::dsp::mix
