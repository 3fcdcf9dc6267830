// Descriptor of the all-pass filter distortion: gain, slew rate limit, oversampling.
#pragma once

#include "common/AlgoDescBase.h"

namespace mfx::pi::distapf
{

enum Param : int
{
    Param_GAIN = 0,
    Param_SRL,
    Param_OVRSPL,

    Param_NBR_ELT
};

class DistApfDesc final : public AlgoDescBase
{
public:
    DistApfDesc();
};

} // namespace mfx::pi::distapf
