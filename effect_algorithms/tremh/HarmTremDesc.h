// Descriptor of the harmonic tremolo: two bands whose tremolo gains can run in anti-phase.
#pragma once

#include "common/AlgoDescBase.h"
#include "lfoblock/LfoParamBlock.h"

namespace mfx::pi::tremh
{

enum Param : int
{
    Param_SPEED = 0,
    Param_AMOUNT,
    Param_BASS,
    Param_TREBLE,
    Param_CUTOFF,
    Param_SAT,
    Param_BIAS,
    Param_TONE,
    Param_STEREO,
    Param_LFO_BASE,

    Param_NBR_ELT = Param_LFO_BASE + lfoblock::Pos_NBR_ELT
};

class HarmTremDesc : public AlgoDescBase
{
public:
    HarmTremDesc();
};

} // namespace mfx::pi::tremh
