// Descriptor of the simple oversampled distortion: gain, input high-pass cutoff, bias.
#pragma once

#include "common/AlgoDescBase.h"

namespace mfx::pi::dist1
{

enum Param : int
{
    Param_GAIN = 0,
    Param_HPF_FREQ,
    Param_BIAS,

    Param_NBR_ELT
};

class DistoSimpleDesc final : public AlgoDescBase
{
public:
    DistoSimpleDesc();
};

} // namespace mfx::pi::dist1
