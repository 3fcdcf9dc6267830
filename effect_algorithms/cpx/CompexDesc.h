// Descriptor of the compressor/expander: an RMS detector driving a two-slope, soft-knee gain curve.
#pragma once

#include "common/AlgoDescBase.h"

namespace mfx::pi::cpx
{

enum Param : int
{
    Param_RATIO_H = 0,
    Param_RATIO_L,
    Param_THRESH,
    Param_ATTACK,
    Param_RELEASE,
    Param_GAIN,
    Param_KNEE,

    Param_NBR_ELT
};

class CompexDesc : public AlgoDescBase
{
public:
    CompexDesc();
};

} // namespace mfx::pi::cpx
