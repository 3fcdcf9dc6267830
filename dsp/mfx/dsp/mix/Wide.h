// Eight-lane versions of the constant-gain block operations marked MIX_OPW in MixOps.inc, for x86 processors with AVX. Each frame
// goes through the same operations in the same order as in the scalar versions (no fused multiply-add),
// so the results are the scalar versions' values bit for bit, and the 0 and 1 gain shortcuts are those
// of the four-lane class. Buffers need no particular alignment. Only call them where available().
#pragma once

#include "mfx/dsp/StereoLevel.h"

namespace mfx::dsp::mix
{

class Wide
{
public:
    // True on processors (and systems) that run the entries below.
    static bool available() noexcept;

#define MIX_OP(name, params)
#define MIX_OPW(name, params) static void name params noexcept;
#include "mfx/dsp/mix/MixOps.inc"
#undef MIX_OPW
#undef MIX_OP

    static void copy_1_1(float* dst, const float* src, int nbr_spl) noexcept;
};

} // namespace mfx::dsp::mix
