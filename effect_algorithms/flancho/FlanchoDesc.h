// Descriptor of the flanger/chorus: one to four modulated delay taps per channel with feedback.
#pragma once

#include "common/AlgoDescBase.h"

namespace mfx::pi::flancho
{

enum Param : int
{
    Param_SPEED = 0,
    Param_DEPTH,
    Param_DELAY,
    Param_FDBK,
    Param_WF_TYPE,
    Param_WF_SHAPE,
    Param_NBR_VOICES,
    Param_PHASE_SET,
    Param_MIX,
    Param_MIX_MODE,
    Param_OVRSPL,

    Param_NBR_ELT
};

class FlanchoDesc : public AlgoDescBase
{
public:
    FlanchoDesc();
};

} // namespace mfx::pi::flancho
