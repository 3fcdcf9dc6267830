// Descriptor of the tone control after a distortion: bass/treble tilt and a middle boost or cut.
#pragma once

#include "common/AlgoDescBase.h"

namespace mfx::pi::dtone1
{

enum Param : int
{
    Param_TONE = 0,
    Param_MID,
    Param_FREQ,

    Param_NBR_ELT
};

class DistToneDesc : public AlgoDescBase
{
public:
    DistToneDesc();
};

} // namespace mfx::pi::dtone1
