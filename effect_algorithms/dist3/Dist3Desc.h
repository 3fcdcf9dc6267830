// Descriptor of Dist 3: fourteen parameters in five groups (input, drive, bias, output, supply).
#pragma once

#include "common/AlgoDescBase.h"

namespace mfx::pi::dist3
{

enum Param : int
{
    Param_HPF_FREQ = 0,
    Param_GAIN,
    Param_SRL_IN,
    Param_CLASS,
    Param_BIAS_S,
    Param_BIAS_D,
    Param_BIAS_LPF,
    Param_BIAS_SRC,
    Param_TYPE,
    Param_SRL_OUT,
    Param_PSU_ON,
    Param_PSU_LOAD,
    Param_PSU_FREQ,
    Param_LPF_FREQ,

    Param_NBR_ELT
};

class Dist3Desc final : public AlgoDescBase
{
public:
    Dist3Desc();
};

} // namespace mfx::pi::dist3
