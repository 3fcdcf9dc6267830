// Descriptor of the all-pass phaser: a chain of first-order stages swept by an LFO, with feedback.
#pragma once

#include "common/AlgoDescBase.h"
#include "lfoblock/LfoParamBlock.h"

namespace mfx::pi::phase2
{

enum Param : int
{
    Param_SPEED = 0,
    Param_MIX,
    Param_FDBK,
    Param_NBR_STAGES,
    Param_FREQ_MIN,
    Param_FREQ_MAX,
    Param_FDBK_SRC,
    Param_LFO_BASE,

    Param_NBR_ELT = Param_LFO_BASE + lfoblock::Pos_NBR_ELT
};

class Phaser2Desc : public AlgoDescBase
{
public:
    Phaser2Desc();
};

} // namespace mfx::pi::phase2
