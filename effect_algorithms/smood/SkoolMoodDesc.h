// Descriptor of the photocell phaser: an LFO-driven lamp tuning four phase-shift stages.
#pragma once

#include "common/AlgoDescBase.h"
#include "lfoblock/LfoParamBlock.h"

namespace mfx::pi::smood
{

enum Param : int
{
    Param_SPEED = 0,
    Param_WIDTH,
    Param_DEPTH,
    Param_MIX,
    Param_FDBK,
    Param_STEREO_DIF,
    Param_CROSSMIX,
    Param_PAN,
    Param_LFO_BASE,

    Param_NBR_ELT = Param_LFO_BASE + lfoblock::Pos_NBR_ELT
};

class SkoolMoodDesc : public AlgoDescBase
{
public:
    SkoolMoodDesc();
};

} // namespace mfx::pi::smood
